// One DOCX or workbook per part of a package that can hold text, each with
// the same person in that part only: the table that the masking tests run
// through the library and the service. Built on the test contract and
// workbook of pacchetti_prova.h, with the part added or replaced.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <string>
#include <vector>

#include "tests/dati/pacchetti_prova.h"

namespace velisca::parti {

using namespace pacchetti;

// Derives one package per row from a base file by unpacking it, swapping or adding parts and
// packing it again. apri, parte_di and cambia work on the zip, con_relazione edits the text of a
// .rels part, and the functions that return lists of Caso combine them. The base contract and
// workbook already hold the people of pacchetti_prova.h; the rows plant a further one, given by
// NOME and EMAIL, whom mappa() adds to the mapping. Each row starts from the unchanged base, so no
// row sees another's edits. A part given to cambia replaces the old one whole, so a row that must
// keep its content reads it, edits it and passes it back.
inline const std::string NOME = "Giuseppe Verdi";
inline const std::string EMAIL = "giuseppe.verdi@example.com";
// What must be in no part of the masked file, in any case (the surname is in both values).
inline const std::string TRACCIA = "verdi";

// Keeps the pairs of the base contract, whose people are still in most rows, and adds the planted
// person under the next free numbers. The constants are UTF-8 bytes while the mapping holds
// decoded text, hence da_utf8.
inline Mappatura mappa() {
    Mappatura m = mappa_docx();
    m.emplace_back(U"[NOME_3]", da_utf8(NOME));
    m.emplace_back(U"[EMAIL_2]", da_utf8(EMAIL));
    return m;
}

// Every part of a package, by name, in the package's order.
inline std::vector<std::pair<std::string, std::string>> apri(const std::string& zip) {
    // The deleter closes the reader on every way out, including the throw below.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    // libarchive reads straight from this memory and makes no copy, so `zip` must outlive the
    // reader; it does, as the caller's string.
    if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) throw std::runtime_error("zip");
    std::vector<std::pair<std::string, std::string>> out;
    archive_entry* e = nullptr;
    // Any result but ARCHIVE_OK ends the loop, the end of the archive as well as an error, so a
    // package damaged halfway gives the entries read before the damage and no exception.
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        std::string dati;
        char buf[8192];
        // A read gives at most 8192 bytes, so a larger part takes several turns; 0 means its end
        // and a negative number an error, and both stop the loop. Appending by length keeps zero
        // bytes, which images and embedded files contain.
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;) dati.append(buf, size_t(n));
        // The name is copied at once because the entry it belongs to is reused by the next header.
        out.emplace_back(archive_entry_pathname(e), std::move(dati));
    }
    return out;
}

// The package with parts replaced or added (an empty content removes a part).
inline std::string cambia(const std::string& zip, const std::map<std::string, std::string>& nuove) {
    std::vector<std::pair<std::string, std::string>> parti;
    // A working copy from which each part found in the package is struck off; what is left at the
    // end is new.
    std::map<std::string, std::string> resto = nuove;
    for (auto& [nome, dati] : apri(zip)) {
        const auto it = resto.find(nome);
        if (it == resto.end()) {
            parti.emplace_back(nome, std::move(dati));
        } else {
            // The new content takes the place of the old, so the order of the package is kept and
            // the content types stay where they were.
            if (!it->second.empty()) parti.emplace_back(nome, it->second);
            resto.erase(it);
        }
    }
    // Parts the package did not have go at the end, in order of name, since a map is walked that
    // way. They get a relationship or a content type only if the caller also passes the changed
    // .rels or [Content_Types].xml.
    for (auto& [nome, dati] : resto) parti.emplace_back(nome, dati);
    return fabbrica::zip(parti);
}

// A relationship added to a .rels part.
inline std::string con_relazione(std::string rels, const std::string& id, const std::string& tipo,
                                 const std::string& destinazione, bool esterna = false) {
    // `rels` is taken by value, so the caller's text stays as it was and can serve for other rows.
    // It must contain the closing tag: without it rfind gives npos, and the insert throws
    // std::out_of_range.
    const size_t fine = rels.rfind("</Relationships>");
    // The Id is not checked against those present, so it must be new for that part. The target is
    // passed through fabbrica::xml because a link with several parameters has an ampersand, which
    // may not stand bare in an attribute.
    rels.insert(fine, "<Relationship Id=\"" + id + "\" Type=\"" + tipo + "\" Target=\"" + fabbrica::xml(destinazione) +
                          "\"" + (esterna ? " TargetMode=\"External\"" : "") + "/>");
    return rels;
}

// The name must match the zip entry exactly, without a leading slash. The whole package is
// unpacked at each call, so the lists below read a part once and reuse it. A missing part throws
// instead of giving an empty string, which cambia would take as an order to remove.
inline std::string parte_di(const std::string& zip, const std::string& nome) {
    for (auto& [n, d] : apri(zip))
        if (n == nome) return d;
    throw std::runtime_error("parte mancante: " + nome);
}

// For parts that declare their own namespaces and do not pass through parte_w.
inline const std::string NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// One DrawingML paragraph with a single run. The text is escaped here, but the part that receives
// it must declare the a: prefix.
inline std::string testo_a(const std::string& t) { return "<a:p><a:r><a:t>" + fabbrica::xml(t) + "</a:t></a:r></a:p>"; }

// A chart whose title, series name and category labels hold the person;
// its series reads a sheet named after the person too.
inline std::string grafico() {
    // The name stands in the title, in the formula of the series and in the cached label beside
    // it, the e-mail in the title and as a category, so masking the visible title alone is not
    // enough. The formula quotes the sheet's name because it contains a blank. The axis ids 1 and
    // 2 are repeated in the bar chart and in the crossAx of each axis, and must agree.
    return std::string(XML_DECL) + "<c:chartSpace xmlns:c=\"" + NS_C + "\" xmlns:a=\"" + NS_A + "\" xmlns:r=\"" + NS_R +
           "\"><c:chart><c:title><c:tx><c:rich><a:bodyPr/>" + testo_a("Fatture di " + NOME + " " + EMAIL) +
           "</c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/>"
           "<c:order val=\"0\"/><c:tx><c:strRef><c:f>'" + NOME + "'!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/>"
           "<c:pt idx=\"0\"><c:v>Totale " + NOME + "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strLit>"
           "<c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + EMAIL + "</c:v></c:pt></c:strLit></c:cat><c:val><c:numLit>"
           "<c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>3</c:v></c:pt></c:numLit></c:val></c:ser><c:axId val=\"1\"/>"
           "<c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/>"
           "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/>"
           "<c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>";
}

// One row of the table. `parte` is a bare pointer and must be given a string literal, which lives
// as long as the program; the package owns its bytes, so rows can be copied and kept.
struct Caso {
    const char* parte;  // what the row covers
    std::string pacchetto;
    // True for a DOCX, false for a workbook.
    bool docx;
};

// Each row leaves the base contract as it is except for the parts it names. A new row needs the
// planted name or e-mail in the part it covers, or a search for TRACCIA would prove nothing about
// that part.
inline std::vector<Caso> casi_docx() {
    const std::string base = docx_completo();
    const std::string rel_doc = parte_di(base, "word/_rels/document.xml.rels");
    std::string tipi = parte_di(base, "[Content_Types].xml");
    // The row with an embedded document needs a content type for the docx extension, which the
    // contract does not declare. It goes before the first Default, so inside the Types element.
    tipi.insert(tipi.find("<Default"), "<Default Extension=\"docx\" ContentType=\"application/"
                                       "vnd.openxmlformats-officedocument.wordprocessingml.document\"/>");
    const std::string DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
    // Adds markup to the body by building a second complete contract and taking only its
    // document.xml, which then replaces that of the base. Relationships used by `extra` must come
    // in through `altre`; a document.xml passed there would be overwritten.
    const auto con_corpo = [&](const std::string& extra, const std::map<std::string, std::string>& altre = {}) {
        std::map<std::string, std::string> p = altre;
        p["word/document.xml"] = parte_di(docx_completo(corpo_docx(extra)), "word/document.xml");
        return cambia(base, p);
    };
    // Adds a part together with the relationship that leads to it from the document. `nome` is the
    // path in the zip, while `destinazione` is relative to the word folder:
    // "word/charts/chart1.xml" goes with "charts/chart1.xml". The Id can be the same in all rows
    // because each package gets just one.
    const auto con_parte = [&](const std::string& nome, const std::string& dati, const std::string& tipo_rel,
                               const std::string& destinazione) {
        return cambia(base, {{nome, dati}, {"word/_rels/document.xml.rels", con_relazione(rel_doc, "rIdNuovo", tipo_rel, destinazione)}});
    };
    // Some rows hide the values from a plain search. The link's address writes the name with a
    // plus for the blank and the e-mail with %40 for the at sign; the embedded document is a zip
    // inside the zip, to be opened in its turn. The row without relationships has parts that a
    // walk along the links would miss, one of them not XML, so a masker has to go through the
    // entries themselves.
    return {
        {"docProps/custom.xml",
         cambia(base, {{"docProps/custom.xml",
                        std::string(XML_DECL) +
                            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                            "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"" + NOME +
                            "\"><vt:lpwstr>Fatture di " + NOME + " " + EMAIL + "</vt:lpwstr></property></Properties>"}}),
         true},
        {"docProps/core.xml", cambia(base, {{"docProps/core.xml", core(NOME, "Pratica " + NOME, EMAIL)}}), true},
        {"docProps/app.xml",
         cambia(base, {{"docProps/app.xml", app("<Template>" + NOME + ".dotx</Template><HyperlinkBase>mailto:" + EMAIL +
                                                "</HyperlinkBase>")}}),
         true},
        {"customXml/item1.xml",
         cambia(base, {{"customXml/item1.xml", std::string(XML_DECL) + "<cliente tipo=\"" + NOME + "\"><nome>" + NOME +
                                                   "</nome><email>" + EMAIL + "</email></cliente>"}}),
         true},
        {"word/diagrams/data1.xml",
         con_parte("word/diagrams/data1.xml",
                   std::string(XML_DECL) + "<dgm:dataModel xmlns:dgm=\"" + DGM + "\" xmlns:a=\"" + NS_A +
                       "\"><dgm:ptLst><dgm:pt modelId=\"{1}\" type=\"doc\"><dgm:prSet phldrT=\"" + NOME +
                       "\"/><dgm:t><a:bodyPr/>" + testo_a(NOME + ", " + EMAIL) + "</dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>",
                   NS_R + "/diagramData", "diagrams/data1.xml"),
         true},
        {"word/diagrams/drawing1.xml",
         con_parte("word/diagrams/drawing1.xml",
                   std::string(XML_DECL) +
                       "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" xmlns:a=\"" +
                       NS_A + "\"><dsp:spTree><dsp:sp modelId=\"{2}\"><dsp:txBody><a:bodyPr/>" + testo_a(NOME) +
                       "</dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>",
                   "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing", "diagrams/drawing1.xml"),
         true},
        {"word/charts/chart1.xml", con_parte("word/charts/chart1.xml", grafico(), NS_R + "/chart", "charts/chart1.xml"), true},
        {"word/glossary/document.xml",
         con_parte("word/glossary/document.xml",
                   parte_w("glossaryDocument", "<w:docParts><w:docPart><w:docPartPr><w:name w:val=\"" + NOME +
                                                   "\"/></w:docPartPr><w:docPartBody><w:p>" + run("Firma: " + NOME + ", " + EMAIL) +
                                                   "</w:p></w:docPartBody></w:docPart></w:docParts>"),
                   NS_R + "/glossaryDocument", "glossary/document.xml"),
         true},
        {"w:docVar in word/settings.xml",
         cambia(base, {{"word/settings.xml", parte_w("settings", "<w:docVars><w:docVar w:name=\"" + NOME + "\" w:val=\"" +
                                                                     EMAIL + "\"/></w:docVars>")}}),
         true},
        {"w:alias e w:tag di un controllo",
         con_corpo("<w:sdt><w:sdtPr><w:alias w:val=\"" + NOME + "\"/><w:tag w:val=\"" + EMAIL +
                   "\"/></w:sdtPr><w:sdtContent><w:p>" + run("firma") + "</w:p></w:sdtContent></w:sdt>"),
         true},
        {"destinazione di un collegamento nelle relazioni",
         con_corpo("<w:p><w:hyperlink r:id=\"rIdCrm\">" + run("scheda") + "</w:hyperlink></w:p>",
                   {{"word/_rels/document.xml.rels",
                     con_relazione(rel_doc, "rIdCrm", NS_R + "/hyperlink",
                                   "https://crm.example.com/scheda?nome=Giuseppe+Verdi&email=giuseppe.verdi%40example.com", true)}}),
         true},
        {"intestazione, piè di pagina, note e commenti",
         cambia(base, {{"word/header1.xml", parte_w("hdr", "<w:p>" + run("Studio " + NOME) + "</w:p>")},
                       {"word/footer1.xml", parte_w("ftr", "<w:p>" + run(EMAIL) + "</w:p>")},
                       {"word/endnotes.xml", parte_w("endnotes", "<w:endnote w:id=\"1\"><w:p>" + run("vedi " + NOME) +
                                                                     "</w:p></w:endnote>")},
                       {"word/comments.xml",
                        parte_w("comments", "<w:comment w:id=\"0\" w:author=\"" + NOME + "\" w:initials=\"GV\"><w:p>" +
                                                run("scrivere a " + EMAIL) + "</w:p></w:comment>")}}),
         true},
        {"parti che nessuna relazione indica",
         cambia(base, {{"word/appunti.xml", std::string(XML_DECL) + "<note>" + NOME + "</note>"},
                       {"word/embeddings/vecchio.bin", "\xd0\xcf\x11\xe0 " + EMAIL},
                       {"word/_rels/appunti.xml.rels", con_relazione(rel_doc, "rIdX", NS_R + "/hyperlink",
                                                                     "mailto:" + EMAIL, true)}}),
         true},
        {"documento incorporato",
         cambia(base, {{"word/embeddings/Documento1.docx",
                        docx_completo(corpo_docx("<w:p>" + run("allegato di " + NOME) + "</w:p>"))},
                       {"word/_rels/document.xml.rels",
                        con_relazione(rel_doc, "rIdPkg", NS_R + "/package", "embeddings/Documento1.docx")},
                       {"[Content_Types].xml", tipi}}),
         true},
    };
}

// The same scheme on the workbook. Sheet, workbook and relationship texts are read once and edited
// in copies, so each row changes only what it passes to cambia.
inline std::vector<Caso> casi_xlsx() {
    const std::string base = xlsx_completo();
    const std::string rel_wb = parte_di(base, "xl/_rels/workbook.xml.rels");
    const std::string rel_s1 = parte_di(base, "xl/worksheets/_rels/sheet1.xml.rels");
    const std::string foglio1 = parte_di(base, "xl/worksheets/sheet1.xml");
    const std::string wb = parte_di(base, "xl/workbook.xml");
    // Inserts before the first occurrence of `prima_di` in a fresh copy of the first sheet. The
    // text must be there: otherwise find gives npos and the insert throws. The places matter
    // because the format fixes the order of a sheet's children: validations and links come before
    // the page margins, a drawing before the legacy one.
    const auto in_foglio = [&](const std::string& prima_di, const std::string& cosa) {
        std::string f = foglio1;
        f.insert(f.find(prima_di), cosa);
        return f;
    };
    // The frame that puts the chart on the sheet. Columns and rows count from 0, so it runs from
    // column 5, row 1 (F2) to column 10, row 15 (K16). The chart itself is named only by rIdG,
    // which the drawing's own .rels resolves.
    const std::string disegno =
        std::string(XML_DECL) +
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" xmlns:a=\"" + NS_A +
        "\" xmlns:r=\"" + NS_R + "\" xmlns:c=\"" + NS_C +
        "\"><xdr:twoCellAnchor><xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>10</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" "
        "name=\"Grafico 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/>"
        "<a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" + NS_C + "\"><c:chart r:id=\"rIdG\"/>"
        "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
    // The chart row needs an unbroken chain: the sheet names rIdD, that leads to the drawing, and
    // the drawing's rIdG leads to the chart. The unused shared strings are added as items 4 and 5,
    // so the cells that point to 0 to 3 still find theirs. The third sheet has a relationship but
    // no entry in the workbook's list, so going by that list would miss it.
    return {
        {"xl/charts/chart1.xml",
         cambia(base, {{"xl/worksheets/sheet1.xml", in_foglio("<legacyDrawing", "<drawing r:id=\"rIdD\"/>")},
                       {"xl/worksheets/_rels/sheet1.xml.rels",
                        con_relazione(rel_s1, "rIdD", NS_R + "/drawing", "../drawings/drawing1.xml")},
                       {"xl/drawings/drawing1.xml", disegno},
                       {"xl/drawings/_rels/drawing1.xml.rels",
                        relazioni({{"rIdG", NS_R + "/chart", "../charts/chart1.xml"}})},
                       {"xl/charts/chart1.xml", grafico()}}),
         false},
        {"stringhe condivise che nessuna cella usa",
         cambia(base, {{"xl/sharedStrings.xml",
                        std::string(XML_DECL) + "<sst xmlns=\"" + NS_S +
                            "\" count=\"6\" uniqueCount=\"6\"><si><t>Nome</t></si><si><t>Telefono</t></si>"
                            "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Mario </t></r><r><t>Rossi</t></r></si>"
                            "<si><t>Data</t></si><si><t>" + NOME + "</t></si><si><r><t>" + EMAIL + "</t></r></si></sst>"}}),
         false},
        {"elenco di una convalida dei dati",
         cambia(base, {{"xl/worksheets/sheet1.xml",
                        in_foglio("<pageMargins", "<dataValidations count=\"1\"><dataValidation type=\"list\" "
                                                  "allowBlank=\"1\" sqref=\"E2\"><formula1>\"" + NOME + "," + EMAIL +
                                                  "\"</formula1></dataValidation></dataValidations>")}}),
         false},
        {"nomi definiti",
         cambia(base, {{"xl/workbook.xml",
                        std::string(wb).insert(wb.find("</definedNames>"), "<definedName name=\"Referente\" comment=\"" +
                                                                               EMAIL + "\">\"" + NOME + "\"</definedName>")}}),
         false},
        {"foglio che la cartella non elenca",
         cambia(base, {{"xl/worksheets/sheet3.xml",
                        std::string(XML_DECL) + "<worksheet xmlns=\"" + NS_S + "\"><sheetData><row r=\"1\">" +
                            fabbrica::cella_testo("A1", NOME) + "</row></sheetData></worksheet>"},
                       {"xl/_rels/workbook.xml.rels",
                        con_relazione(rel_wb, "rIdS3", NS_R + "/worksheet", "worksheets/sheet3.xml")}}),
         false},
        {"collegamento di una cella",
         cambia(base, {{"xl/worksheets/sheet1.xml",
                        in_foglio("<pageMargins", "<hyperlinks><hyperlink ref=\"A2\" r:id=\"rIdL\" tooltip=\"" + NOME +
                                                  "\"/></hyperlinks>")},
                       {"xl/worksheets/_rels/sheet1.xml.rels",
                        con_relazione(rel_s1, "rIdL", NS_R + "/hyperlink", "mailto:" + EMAIL + "?subject=" + NOME, true)}}),
         false},
        {"xl/connections.xml",
         cambia(base, {{"xl/connections.xml",
                        std::string(XML_DECL) + "<connections xmlns=\"" + NS_S + "\"><connection id=\"1\" name=\"" + NOME +
                            "\" type=\"1\" refreshedVersion=\"6\"><dbPr connection=\"DSN=Clienti;UID=" + EMAIL +
                            "\" command=\"SELECT * FROM clienti\"/></connection></connections>"},
                       {"xl/_rels/workbook.xml.rels",
                        con_relazione(rel_wb, "rIdCn", NS_R + "/connections", "connections.xml")}}),
         false},
    };
}

// A DOCX whose text names nobody, with the person in one other part only:
// a chart's title (and series), or a custom property. What a route that
// masks with the text's mapping alone leaves in the file.
inline std::vector<Caso> persona_fuori_dal_testo() {
    // Starts from a plain one-paragraph document and not from the test contract, which names
    // people in its body.
    const std::string base = fabbrica::docx(fabbrica::paragrafo("Contratto di fornitura tra le parti."));
    // The chart row gives the document a new .rels part with the chart's relationship alone,
    // whatever was there before, and the body does not mention the chart. The property row instead
    // extends the root .rels, which must be kept because it leads to the main document.
    return {
        {"titolo di un grafico",
         cambia(base, {{"word/_rels/document.xml.rels",
                        relazioni({{"rIdC", NS_R + "/chart", "charts/chart1.xml"}})},
                       {"word/charts/chart1.xml", grafico()}}),
         true},
        {"proprietà personalizzata",
         cambia(base, {{"_rels/.rels", con_relazione(parte_di(base, "_rels/.rels"), "rIdCustom",
                                                     NS_R + "/custom-properties", "docProps/custom.xml")},
                       {"docProps/custom.xml", custom("Referente: " + NOME)}}),
         true},
    };
}

}  // namespace velisca::parti
