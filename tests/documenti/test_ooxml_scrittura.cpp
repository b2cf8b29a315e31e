// Masked and restored DOCX and workbooks: what is left in every part of the
// package, the formatting kept, the proof by reading back, the refusals.
#include <gtest/gtest.h>

#include <map>

#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/dati/pacchetti_prova.h"
#include "tests/documenti/messaggio_errore.h"

namespace velisca {
namespace {

using namespace fabbrica;
using namespace pacchetti;

// Every part of a package, by name.
std::map<std::string, std::string> parti(const std::string& zip) {
    // The smart pointer frees the reader on each way out, the throw below included. libarchive
    // reads straight from the buffer of zip and takes no copy, so zip must stay alive and
    // unchanged until the loop has ended.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    // Throwing here makes the calling test fail at once. An empty map would instead let the checks
    // that look for the absence of a value pass on a package that was never read.
    if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) throw std::runtime_error("zip");
    std::map<std::string, std::string> out;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        std::string dati;
        char buf[8192];
        // The count must be signed: 0 marks the end of the entry and a negative number an error,
        // and both end the loop. The length is passed to append because pictures and embedded
        // workbooks contain zero bytes.
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;) dati.append(buf, size_t(n));
        // The entry belongs to the reader and is reused by the next header, so its name is copied
        // into the key here. Were a name to occur twice, the later part would replace the earlier
        // one.
        out[archive_entry_pathname(e)] = dati;
    }
    return out;
}

// The cast is needed because std::tolower is undefined for negative values, which bytes above 0x7F
// give where char is signed. RSSMRA80A01H501U becomes rssmra80a01h501u, so a single lowercase
// piece finds a value however it is capitalised.
std::string minuscolo_ascii(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Pieces of the values that must be nowhere in a masked package, in any part,
// in any form (a surname, the digits of the phone, the e-mail's user).
void nessun_valore(const std::string& zip, const std::vector<std::string>& pezzi) {
    // Just the data is lowered, so the pieces must be written in lowercase: "Rossi" would never
    // match. The search runs over the raw bytes of a part; a workbook embedded in a DOCX is itself
    // a compressed package, so its own bytes have to be passed in a separate call, as
    // CartellaIncorporata does.
    for (const auto& [nome, dati] : parti(zip))
        for (const auto& p : pezzi) EXPECT_EQ(minuscolo_ascii(dati).find(p), std::string::npos) << p << " in " << nome;
}

TEST(DocxMascherato, NessunValoreInNessunaParte) {
    // The extension is in capitals on purpose: the format must be recognised whatever the case of
    // the file name.
    const documenti::DocumentoScritto d = documenti::maschera_documento(docx_completo(), "Contratto.DOCX", mappa_docx());
    EXPECT_TRUE(d.residui.empty());
    EXPECT_EQ(d.immagini, 1u);
    nessun_valore(d.dati, {"rossi", "rssmra", "1234567", "bianchi", "mario.rossi"});
    const auto p = parti(d.dati);
    EXPECT_FALSE(p.count("docProps/thumbnail.png"));  // a picture of the first page
    EXPECT_TRUE(p.count("word/media/image1.png"));
    // The picture comes back byte for byte, so whatever can be read inside an image is still there
    // after masking. The count in d.immagini is what tells the caller that the result holds one.
    EXPECT_EQ(p.at("word/media/image1.png"), PNG_1X1);
}

TEST(DocxMascherato, SegnapostoNelPrimoRunEFormatoConservato) {
    const documenti::DocumentoScritto d = documenti::maschera_documento(docx_completo(), "a.docx", mappa_docx());
    const auto p = parti(d.dati);
    // This is a reference into the map p, so p has to be a named variable that lives to the end of
    // the test. The checks below compare serialised XML literally: a change in attribute order, or
    // in when xml:space is written, breaks them even if the document means the same.
    const std::string& doc = p.at("word/document.xml");
    // The bold run takes the whole placeholder, the italic one loses the rest of the name.
    EXPECT_NE(doc.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">[NOME_1]</w:t></w:r><w:r><w:rPr><w:i/>"
                       "</w:rPr><w:t xml:space=\"preserve\">, codice fiscale [CF_1].</w:t></w:r>"),
              std::string::npos);
    // Reading the result back checks the body as a whole, paragraph and cell breaks included.
    // Headers, footers, notes, the text box, deleted text and link targets do not appear in this
    // text, which is why each is looked for in its own part below.
    EXPECT_EQ(a_utf8(estrai_testo(d.dati, "a.docx")),
              "Il signor [NOME_1], codice fiscale [CF_1].\n"
              "Nome: [NOME_1]\n"
              "[NOME_1]\n"
              "[EMAIL_1] e chiama\n"
              "scrivi a [EMAIL_1]\n"
              "aggiunto\n"
              "commentato e nota\n"
              "\n"
              "\n"
              "Fine del contratto.\n"
              "Nome | Telefono | Importo\n"
              "[NOME_1] | [TEL_1] | 1.250,00");
    // The field keeps working: its instruction points at the placeholder.
    EXPECT_NE(doc.find("HYPERLINK \"mailto:[EMAIL_1]\""), std::string::npos);
    // Text deleted with change tracking is gone from the extracted text but still stands in the
    // XML, so it must be masked like the rest.
    EXPECT_NE(doc.find("<w:delText xml:space=\"preserve\">tel. [TEL_1]</w:delText>"), std::string::npos);
    EXPECT_NE(doc.find("w:author=\"[NOME_1]\""), std::string::npos);
    // Both revision authors are in the mapping and so take their own placeholders. Authors the
    // mapping does not know get a number instead, as AutoriSenzaValoreNumerati shows.
    EXPECT_NE(doc.find("w:author=\"[NOME_2]\""), std::string::npos);
    EXPECT_NE(doc.find("descr=\"Foto di [NOME_1]\""), std::string::npos);
    EXPECT_NE(doc.find("Casella: [NOME_1]"), std::string::npos);
    EXPECT_NE(p.at("word/footer1.xml").find(">tel. [TEL_1]</w:t>"), std::string::npos);
    EXPECT_NE(p.at("word/header1.xml").find("Studio - [NOME_1]"), std::string::npos);
    EXPECT_NE(p.at("word/footnotes.xml").find("Nota su [CF_1]"), std::string::npos);
    EXPECT_NE(p.at("word/comments.xml").find("Chiamare [TEL_1]"), std::string::npos);
    // Initials would still hint at the author once the name is masked. The attribute stays, with
    // an empty value.
    EXPECT_NE(p.at("word/comments.xml").find("w:initials=\"\""), std::string::npos);
    EXPECT_EQ(p.at("word/people.xml").find("presenceInfo"), std::string::npos);
    EXPECT_NE(p.at("customXml/item1.xml").find("<nome>[NOME_1]</nome><cf>[CF_1]</cf>"), std::string::npos);
    EXPECT_NE(p.at("word/settings.xml").find("w:val=\"[NOME_1]\""), std::string::npos);
    const std::string& rel = p.at("word/_rels/document.xml.rels");
    // The address alone is replaced inside the target; the scheme and the query after it are kept,
    // so that restoring can rebuild the same link.
    EXPECT_NE(rel.find("Target=\"mailto:[EMAIL_1]?subject=Contratto\""), std::string::npos);
    EXPECT_NE(rel.find("Target=\"tel:[TEL_1]\""), std::string::npos);
    // The relationship has to go together with the thumbnail part, or the package would point at a
    // part it no longer has.
    EXPECT_EQ(p.at("_rels/.rels").find("thumbnail"), std::string::npos);
    // Properties: authors and company cleared, the rest masked.
    const std::string& core = p.at("docProps/core.xml");
    EXPECT_NE(core.find("<dc:creator/>"), std::string::npos);
    EXPECT_NE(core.find("<cp:lastModifiedBy/>"), std::string::npos);
    EXPECT_NE(core.find("<dc:title>Contratto [NOME_1]</dc:title>"), std::string::npos);
    EXPECT_NE(p.at("docProps/app.xml").find("<Company/>"), std::string::npos);
    EXPECT_NE(p.at("docProps/custom.xml").find("<vt:lpwstr>[NOME_1]</vt:lpwstr>"), std::string::npos);
    // Parts without values are copied as they were.
    const auto originali = parti(docx_completo());
    EXPECT_EQ(p.at("[Content_Types].xml"), originali.at("[Content_Types].xml"));
}

// Authors outside the mapping are numbered in order of first appearance, and a repeated name keeps
// its number: Ufficio Legale is 1, Segreteria is 2, and the third insertion is 1 again. Who
// changed what can still be followed without the names.
TEST(DocxMascherato, AutoriSenzaValoreNumerati) {
    const std::string corpo = "<w:p><w:ins w:id=\"1\" w:author=\"Ufficio Legale\"><w:r><w:t>a</w:t></w:r></w:ins>"
                              "<w:ins w:id=\"2\" w:author=\"Segreteria\"><w:r><w:t>b</w:t></w:r></w:ins>"
                              "<w:ins w:id=\"3\" w:author=\"Ufficio Legale\"><w:r><w:t>c</w:t></w:r></w:ins></w:p>";
    const auto p = parti(documenti::maschera_documento(docx(corpo), "a.docx", mappa_docx()).dati);
    const std::string& doc = p.at("word/document.xml");
    EXPECT_EQ(doc.find("Ufficio"), std::string::npos);
    EXPECT_EQ(doc.find("Segreteria"), std::string::npos);
    // a2 doubles as the starting point of the last search: from there on, the first insertion can
    // no longer match, so a hit can come from the third alone.
    const size_t a1 = doc.find("w:author=\"Autore 1\""), a2 = doc.find("w:author=\"Autore 2\"");
    ASSERT_NE(a1, std::string::npos);
    ASSERT_NE(a2, std::string::npos);
    EXPECT_NE(doc.find("w:author=\"Autore 1\"", a2), std::string::npos);  // the same author, the same name
}

// A value over the break between two paragraphs, as the extracted text
// holds it: the placeholder in the first, the rest cut from the second.
TEST(DocxMascherato, ValoreTraDueParagrafi) {
    // The extracted text joins paragraphs with a line break, so the name reads "Mario", break,
    // "Rossi". Just "Rossi" is cut from the second paragraph, which is why it then begins with the
    // blank before "il 3 maggio"; the number of paragraphs stays three.
    const std::string corpo = paragrafo("firmato da Mario") + paragrafo("Rossi il 3 maggio") + paragrafo("CF RSSMRA80A01H501U");
    const documenti::DocumentoScritto d = documenti::maschera_documento(docx(corpo), "a.docx", mappa_docx());
    EXPECT_TRUE(d.residui.empty());
    EXPECT_EQ(a_utf8(estrai_testo(d.dati, "a.docx")), "firmato da [NOME_1]\n il 3 maggio\nCF [CF_1]");
}

// A value the writer cannot reach (one half in the last cell of a row, the
// other in the next row, as the extracted text joins them) is found on
// reading back and reported by its placeholder, never by its value.
TEST(XlsxMascherato, ResiduiDallaRilettura) {
    const std::string x = xlsx({{"Firme", riga(1, cella_testo("A1", "firmato da Mario")) +
                                              riga(2, cella_testo("A2", "Rossi il 3 maggio")) +
                                              riga(3, cella_testo("A3", "CF RSSMRA80A01H501U"))}});
    const documenti::DocumentoScritto d = documenti::maschera_documento(x, "a.xlsx", mappa_docx());
    // The tax code lies within one cell and is masked as usual, so the name is the single entry.
    ASSERT_EQ(d.residui.size(), 1u);
    EXPECT_EQ(d.residui[0].ph, U"[NOME_1]");
    EXPECT_GE(d.residui[0].conteggio, 1u);
    // The document is returned, not refused, and both halves of the name are still readable in it.
    // A caller must therefore look at residui before handing the result on.
    EXPECT_EQ(a_utf8(estrai_testo(d.dati, "a.xlsx")), "\u2014 foglio: Firme \u2014\nfirmato da Mario\nRossi il 3 maggio\nCF [CF_1]");
}

TEST(DocumentoMascherato, PacchettiRifiutati) {
    const std::string buono = docx(paragrafo("Mario Rossi"));
    const std::string incorporato =
        docx_completo(corpo_docx(), {{"word/embeddings/oleObject1.bin", "\xd0\xcf\x11\xe0 dati"}},
                      {{"rIdOle", NS_R + "/oleObject", "embeddings/oleObject1.bin"}});
    const std::string macro =
        docx_completo(corpo_docx(), {{"word/vbaProject.bin", "Attribute VB_Name"}},
                      {{"rIdVba", "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin"}});
    // Each pair is an input and the message it must give. Half a ZIP lacks the directory at its
    // end, so it is refused as a whole. A document type declaration is refused even in a
    // well-formed package, since an entity can hold a value outside the text. The last two
    // messages name the offending part, so the user knows what to remove.
    const std::pair<std::string, std::string> casi[] = {
        {"", "il file è vuoto"},
        {buono.substr(0, buono.size() / 2), "documento illeggibile o corrotto (archivio ZIP danneggiato)"},
        {"PK\x03\x04 non proprio", "documento illeggibile o corrotto (archivio ZIP danneggiato)"},
        {docx(paragrafo("x"), "<!DOCTYPE w:document [<!ENTITY e \"Mario Rossi\">]>"),
         "documento illeggibile o corrotto (XML non valido)"},
        {zip({{"word/document.xml", "<w:document><w:body><w:p>"}}), "documento illeggibile o corrotto (XML non valido)"},
        {incorporato, "il documento contiene una parte che non si può riscrivere con sicurezza "
                      "(word/embeddings/oleObject1.bin): togli oggetti incorporati, macro e controlli, salvalo e riprova"},
        {macro, "il documento contiene una parte che non si può riscrivere con sicurezza (word/vbaProject.bin): togli "
                "oggetti incorporati, macro e controlli, salvalo e riprova"},
    };
    // Messages are compared in full, so rewording a refusal means changing it here too.
    for (const auto& caso : casi)
        EXPECT_EQ(messaggio([&] { documenti::maschera_documento(caso.first, "a.docx", mappa_docx()); }), caso.second);
    // The bytes are a valid DOCX and just the name says PDF: the extension decides whether a
    // document can be masked in its own format.
    EXPECT_EQ(messaggio([&] { documenti::maschera_documento(buono, "a.pdf", mappa_docx()); }),
              "solo i documenti DOCX e XLSX si possono restituire mascherati nel loro formato");
}

// A chart's workbook embedded in the DOCX is masked as a workbook.
TEST(DocxMascherato, CartellaIncorporata) {
    // The workbook sits in the same folder as the OLE object refused in PacchettiRifiutati, but it
    // is a package that can be opened and rewritten, so it is masked instead of rejected.
    const std::string d = docx_completo(corpo_docx(), {{"word/embeddings/Microsoft_Excel_Worksheet.xlsx", xlsx_completo()}},
                                        {{"rIdPkg", NS_R + "/package", "embeddings/Microsoft_Excel_Worksheet.xlsx"}});
    const documenti::DocumentoScritto m = documenti::maschera_documento(d, "a.docx", mappa_docx());
    EXPECT_TRUE(m.residui.empty());
    // The part is copied, not bound to a reference, because the map returned by parti is destroyed
    // at the end of this statement.
    const std::string dentro = parti(m.dati).at("word/embeddings/Microsoft_Excel_Worksheet.xlsx");
    const std::string testo = a_utf8(estrai_testo(dentro, "x.xlsx"));
    // The phone stays readable here because the DOCX mapping has it as "333 1234567", with a
    // blank, while the cell holds 3331234567. For the same reason the pieces checked next leave
    // the number out.
    EXPECT_NE(testo.find("[NOME_1] | 3331234567 | [CF_1]"), std::string::npos) << testo;
    nessun_valore(dentro, {"rossi", "rssmra"});
    // Ripristinato, the embedded workbook has its values back too.
    const auto r = documenti::ripristina_documento(m.dati, "a.docx", mappa_docx());
    EXPECT_NE(a_utf8(estrai_testo(parti(r.dati).at("word/embeddings/Microsoft_Excel_Worksheet.xlsx"), "x.xlsx"))
                  .find("Mario Rossi"),
              std::string::npos);
}

TEST(XlsxMascherato, NessunValoreInNessunaParte) {
    const documenti::DocumentoScritto d = documenti::maschera_documento(xlsx_completo(), "Clienti.xlsx", mappa_xlsx());
    EXPECT_TRUE(d.residui.empty());
    nessun_valore(d.dati, {"rossi", "rssmra", "3331234567", "mario.rossi@"});
    const auto p = parti(d.dati);
    // The pivot cache records are a second copy of the source rows, so they are dropped whole.
    // That takes several matching changes: the content type, the relationship, the r:id in the
    // definition, and refreshOnLoad, which makes the spreadsheet program rebuild the cache on
    // opening. Leaving one out would give a dangling reference or an empty pivot table.
    EXPECT_FALSE(p.count("xl/pivotCache/pivotCacheRecords1.xml"));
    EXPECT_FALSE(p.count("docProps/thumbnail.png"));
    EXPECT_EQ(p.at("[Content_Types].xml").find("pivotCacheRecords"), std::string::npos);
    // The blank at the end of the searched text matters: it matches a Relationship element but not
    // the Relationships root, which stays in the file with no children.
    EXPECT_EQ(p.at("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels").find("Relationship "), std::string::npos);
}

TEST(XlsxMascherato, CelleFogliEFormule) {
    const documenti::DocumentoScritto d = documenti::maschera_documento(xlsx_completo(), "Clienti.xlsx", mappa_xlsx());
    const auto p = parti(d.dati);
    const std::string& wb = p.at("xl/workbook.xml");
    // A sheet name cannot hold brackets: the bare placeholder, and the references follow it.
    EXPECT_NE(wb.find("<sheet name=\"NOME_1\" sheetId=\"2\""), std::string::npos);
    // Defined names refer to sheets by name, so they must change with the sheet or they would
    // point nowhere. The same holds for the formula in sheet1 and the list of titles in
    // docProps/app.xml, both checked below.
    EXPECT_NE(wb.find("<definedName name=\"Contatto\">'NOME_1'!$A$1</definedName>"), std::string::npos);
    EXPECT_NE(wb.find("<fileSharing userName=\"\"/>"), std::string::npos);
    const std::string& s1 = p.at("xl/worksheets/sheet1.xml");
    // The phone typed as a number becomes a text cell; other numbers and the date stay numbers.
    EXPECT_NE(s1.find("<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">[TEL_1]</t></is></c>"), std::string::npos);
    EXPECT_NE(s1.find("<c r=\"B3\"><v>42</v></c>"), std::string::npos);
    // 45292 is the serial number of 2024-01-01, which is how the extracted text at the end shows
    // this cell. Its style index must survive, since the style is what makes the number a date.
    EXPECT_NE(s1.find("<c r=\"D2\" s=\"2\"><v>45292</v></c>"), std::string::npos);
    // A formula cell holds the value twice, as a literal in the formula and in the cached result.
    // Both are masked, and they agree: joining "Sig. " and "[NOME_1]" gives the cached text.
    EXPECT_NE(s1.find("<f>\"Sig. \"&amp;\"[NOME_1]\"</f><v>Sig. [NOME_1]</v>"), std::string::npos);
    // The renamed sheet has 5 in A1, so the cached 10 is still right: renaming changes the
    // reference, not the result.
    EXPECT_NE(s1.find("<f>'NOME_1'!A1*2</f><v>10</v>"), std::string::npos);
    // The codes &L and &R open the left and right sections of the header and must stay intact
    // around the placeholder.
    EXPECT_NE(s1.find("<oddHeader>&amp;L[NOME_1]&amp;RRiservato</oddHeader>"), std::string::npos);
    // The rich string keeps its first (bold) run.
    EXPECT_NE(p.at("xl/sharedStrings.xml").find("<r><rPr><b/></rPr><t xml:space=\"preserve\">[NOME_1]</t></r><r><t xml:space=\"preserve\"/></r>"),
              std::string::npos);
    EXPECT_NE(p.at("xl/comments1.xml").find("<author>[NOME_1]</author>"), std::string::npos);
    const std::string& pivot = p.at("xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_NE(pivot.find("refreshOnLoad=\"1\""), std::string::npos);
    EXPECT_EQ(pivot.find("r:id="), std::string::npos);
    // An external link keeps cached cells of another workbook, and these are removed with their
    // sheetDataSet.
    EXPECT_EQ(p.at("xl/externalLinks/externalLink1.xml").find("sheetDataSet"), std::string::npos);
    EXPECT_NE(p.at("docProps/app.xml").find("<vt:lpstr>NOME_1</vt:lpstr>"), std::string::npos);
    EXPECT_NE(p.at("xl/threadedComments/threadedComment1.xml").find("<text>Richiamare [NOME_1] al [TEL_1]</text>"),
              std::string::npos);
    // The account identifiers are emptied, but the id stays, because threaded comments refer to
    // their author through it.
    EXPECT_NE(p.at("xl/persons/person.xml").find("displayName=\"[NOME_1]\" id=\"{P1}\" userId=\"\" providerId=\"\""),
              std::string::npos);
    EXPECT_EQ(a_utf8(estrai_testo(d.dati, "c.xlsx")),
              "\u2014 foglio: Clienti \u2014\nNome | Telefono | Codice | Data\n[NOME_1] | [TEL_1] | [CF_1] | "
              "2024-01-01 00:00:00\nSig. [NOME_1] | 42 | 10 | 1.5\n\u2014 foglio: NOME_1 \u2014\n5");
}

// Masked and then restored, a document reads as it did.
TEST(DocumentoRipristinato, AndataERitorno) {
    const std::pair<std::string, Mappatura> casi[] = {{docx_completo(), mappa_docx()}, {xlsx_completo(), mappa_xlsx()}};
    for (const auto& [originale, mappa] : casi) {
        // The bytes tell which case is running: the first entry is the DOCX, so its content
        // selects that name.
        const std::string nome = originale == casi[0].first ? "a.docx" : "a.xlsx";
        const documenti::DocumentoScritto m = documenti::maschera_documento(originale, nome, mappa);
        const documenti::DocumentoScritto r = documenti::ripristina_documento(m.dati, nome, mappa);
        EXPECT_TRUE(r.sconosciuti.empty()) << nome;
        // A value spread over a tab comes back with a blank in its place.
        Testo atteso = estrai_testo(originale, nome);
        // This turns all tabs of the expected text into blanks, not just those inside a value. It
        // fits as long as the samples have no other tab, since one outside a value would come back
        // as a tab and the comparison would fail.
        std::replace(atteso.begin(), atteso.end(), U'\t', U' ');
        EXPECT_EQ(estrai_testo(r.dati, nome), atteso) << nome;
        // Equal extracted text says nothing about link targets, notes, sheet names or formulas, so
        // these are checked in their parts.
        const auto p = parti(r.dati);
        if (nome == "a.docx") {
            EXPECT_NE(p.at("word/_rels/document.xml.rels").find("Target=\"mailto:mario.rossi@example.it?subject=Contratto\""),
                      std::string::npos);
            EXPECT_NE(p.at("word/footnotes.xml").find("Nota su RSSMRA80A01H501U"), std::string::npos);
        } else {
            EXPECT_NE(p.at("xl/workbook.xml").find("<sheet name=\"Mario Rossi\""), std::string::npos);
            EXPECT_NE(p.at("xl/worksheets/sheet1.xml").find("<f>'Mario Rossi'!A1*2</f>"), std::string::npos);
            // The phone masked out of a number cell is a number again; a text stays text.
            EXPECT_NE(p.at("xl/worksheets/sheet1.xml").find("<c r=\"B2\"><v>3331234567</v></c>"), std::string::npos);
            EXPECT_NE(p.at("xl/worksheets/sheet1.xml").find("<c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                            "RSSMRA80A01H501U</t></is></c>"),
                      std::string::npos);
        }
    }
}

// An assistant's answer as an editor leaves it: a placeholder split over
// runs, in bold marks, bare, spaced; one the mapping does not know.
TEST(DocumentoRipristinato, FormeDecorateESpezzate) {
    // "[NO" and "ME_1]" sit in two runs with different formatting, so the placeholder can be
    // recognised only on the joined text of the paragraph. The asterisks and backticks around a
    // placeholder go away with it.
    const std::string corpo = "<w:p>" + run("Caro [NO") + run("ME_1]", "<w:b/>") + run(", il tuo codice è **[CF_1]**") +
                              "</w:p>" + paragrafo("Firmato NOME_1 e [ TEL _ 1 ], conto [IBAN_1]") +
                              fabbrica::tabella({{{"[NOME_1]"}, {"`[TEL_1]`"}}});
    const documenti::DocumentoScritto r = documenti::ripristina_documento(docx(corpo), "risposta.docx", mappa_docx());
    EXPECT_EQ(a_utf8(estrai_testo(r.dati, "r.docx")),
              "Caro Mario Rossi, il tuo codice è RSSMRA80A01H501U\nFirmato Mario Rossi e 333 1234567, conto [IBAN_1]\n"
              "Mario Rossi | 333 1234567");
    // The whole value lands in the run where the placeholder begins, so it takes that run's plain
    // formatting and not the bold of the second.
    EXPECT_NE(parti(r.dati).at("word/document.xml").find("<w:t xml:space=\"preserve\">Caro Mario Rossi</w:t>"),
              std::string::npos);
    // A placeholder missing from the mapping stays in the text as written and is reported, with
    // its brackets, for the caller to show.
    EXPECT_EQ(r.sconosciuti, std::vector<Testo>{U"[IBAN_1]"});
}

TEST(DocumentoRipristinato, TestoEMarkdown) {
    const std::string testo = "# Lettera\n\nGentile **[NOME_1]**, la contatteremo al `[TEL_1]`. Rif. [PRATICA_3]\n";
    // A name without an extension is handled as plain text. In all three cases the marks touching
    // a placeholder are removed, while the heading sign, which belongs to the text, is kept.
    for (const char* nome : {"risposta.md", "risposta.txt", "senza_estensione"}) {
        const documenti::DocumentoScritto r = documenti::ripristina_documento(testo, nome, mappa_docx());
        EXPECT_EQ(r.dati, "# Lettera\n\nGentile Mario Rossi, la contatteremo al 333 1234567. Rif. [PRATICA_3]\n");
        EXPECT_EQ(r.sconosciuti, std::vector<Testo>{U"[PRATICA_3]"});
    }
    // Windows-1252 in, UTF-8 out.
    EXPECT_EQ(documenti::ripristina_documento("perch\xe8 [NOME_1]", "a.txt", mappa_docx()).dati, "perch\xc3\xa8 Mario Rossi");
    EXPECT_EQ(messaggio([] { documenti::ripristina_documento("", "a.txt", {}); }), "il file è vuoto");
    EXPECT_EQ(messaggio([] { documenti::ripristina_documento("x", "a.doc", {}); }),
              "formato doc non supportato — salvalo come DOCX o TXT");
}

// Documents saved by LibreOffice (tests/dati/genera_libreoffice.sh): its own
// parts and markup, masked with nothing left, and restored as they were.
TEST(DocumentiLibreOffice, MascheratiERipristinati) {
    // The phone occurs with and without the blank, and each spelling has its own placeholder. With
    // a single one, restoring could not tell which form to write back, and the final comparison
    // would fail.
    const Mappatura m = {{U"[NOME_1]", U"Mario Rossi"},
                         {U"[CF_1]", U"RSSMRA80A01H501U"},
                         {U"[EMAIL_1]", U"mario.rossi@example.it"},
                         {U"[TEL_1]", U"333 1234567"},
                         {U"[TEL_2]", U"3331234567"}};
    // The number beside each file is the count of images expected in the masked result.
    const std::pair<const char*, size_t> casi[] = {{"contratto_libreoffice.docx", 1}, {"clienti_libreoffice.xlsx", 0}};
    for (const auto& [nome, immagini] : casi) {
        SCOPED_TRACE(nome);
        const std::string originale = leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome);
        const documenti::DocumentoScritto d = documenti::maschera_documento(originale, nome, m);
        EXPECT_TRUE(d.residui.empty());
        EXPECT_EQ(d.immagini, immagini);
        nessun_valore(d.dati, {"rossi", "rssmra", "1234567"});
        const documenti::DocumentoScritto r = documenti::ripristina_documento(d.dati, nome, m);
        // Unlike in AndataERitorno, no tab is replaced first: here the restored text must match
        // exactly.
        EXPECT_EQ(estrai_testo(r.dati, nome), estrai_testo(originale, nome));
    }
}

// The suffix goes before the extension, whose case is kept, and folders are dropped:
// "cartella/Conti 2024.XLSX" gives "Conti 2024.ripristinato.XLSX". With no extension, the suffix
// is simply appended.
TEST(DocumentoScritto, NomeConSuffisso) {
    EXPECT_EQ(documenti::nome_con_suffisso("Contratto.docx", "masked"), "Contratto.masked.docx");
    EXPECT_EQ(documenti::nome_con_suffisso("cartella/Conti 2024.XLSX", "ripristinato"), "Conti 2024.ripristinato.XLSX");
    EXPECT_EQ(documenti::nome_con_suffisso("note", "ripristinato"), "note.ripristinato");
}

}  // namespace
}  // namespace velisca
