// DOCX and workbook text, and packages that must be refused: damaged ZIPs,
// XML bombs, inflation bombs, impossible cells.
#include <gtest/gtest.h>

#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/documenti/messaggio_errore.h"

namespace velisca {
namespace {

using namespace fabbrica;

// Feeds DOCX and XLSX packages built in memory to estrai_testo and compares the whole result, so
// separators, blank lines and order are fixed along with the words. Accepted packages come back as
// UTF-32 text, which most tests turn into UTF-8 with a_utf8 before comparing. Refused ones go
// through messaggio, and the error text is matched against the wrapper sentence built here around
// a short reason. Each test builds its own input, so they share no state and can run in any order.
std::string illeggibile(const char* tipo) { return std::string("documento illeggibile o corrotto (") + tipo + ")"; }

TEST(Docx, ParagrafiPrimaDelleRigheDiTabella) {
    const std::string corpo = paragrafo("Primo paragrafo") +
                              tabella({{{"Nome"}, {"Codice fiscale"}}, {{"Mario Rossi"}, {"RSSMRA80A01H501U"}}}) +
                              paragrafo("") + paragrafo("Ultimo paragrafo");
    // The table stands second in the body but its rows come last, after every paragraph. The empty
    // paragraph is kept, which is where the blank line between the first and last paragraphs comes
    // from.
    EXPECT_EQ(a_utf8(estrai_testo(docx(corpo), "atto.docx")),
              "Primo paragrafo\n\nUltimo paragrafo\nNome | Codice fiscale\nMario Rossi | RSSMRA80A01H501U");
}

TEST(Docx, TestoDeiParagrafiEDelleCelle) {
    const std::string corpo =
        // Runs, tabs and breaks inside runs; a hyperlink's runs; tab stops in
        // the paragraph properties are not text.
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>Via</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> Roma </w:t><w:br/><w:t>12</w:t></w:r>"
        "<w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>"
        // Deleted text, a drawing's text box and field codes are left out.
        "<w:p><w:r><w:t>tenuto</w:t></w:r><w:del><w:r><w:delText>tolto</w:delText></w:r></w:del>"
        "<w:r><w:drawing><wp:inline xmlns:wp=\"urn:wp\"><w:txbxContent><w:p><w:r><w:t>casella</w:t></w:r></w:p>"
        "</w:txbxContent></wp:inline></w:drawing></w:r>"
        "<w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:t>!</w:t></w:r></w:p>"
        // A content control at body level still holds body paragraphs.
        "<w:sdt><w:sdtContent><w:p><w:r><w:t>nel controllo</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        // A cell with two paragraphs breaks its row's line; a nested table is not the cell's text.
        + tabella({{{"riga uno", "riga due"}, {"B"}}}) +
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>esterna</w:t></w:r></w:p>" + tabella({{{"annidata"}}}) +
        "</w:tc></w:tr></w:tbl>";
    // The first line is Via, a tab, " Roma " with its spaces preserved, a newline from the break,
    // then 12 and link joined without a gap. If the tab stop in the properties counted, the text
    // would open with a tab. The two-paragraph cell puts its newline before the separator: "riga
    // uno", newline, "riga due | B".
    EXPECT_EQ(a_utf8(estrai_testo(docx(corpo), "a.docx")),
              "Via\t Roma \n12link\ntenuto!\nnel controllo\nriga uno\nriga due | B\nesterna");
}

TEST(Docx, PacchettiDaRifiutare) {
    // Used twice: cut up for the damaged archives below, and read whole at the end to show that
    // the cuts, not the content, cause the refusals.
    const std::string buono = docx(paragrafo("testo"));
    // lol2 is ten copies of lol and lol3 ten of lol2, so the one reference would expand to 100
    // copies, 300 characters. That is tiny, so the refusal has to come from the XML check and not
    // from a limit on text length.
    const std::string bomba =
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
    // A ZIP is read from the directory at its end. Half a file has lost it; dropping 10 bytes cuts
    // into the closing record, which is at least 22 bytes long; dropping the first third keeps the
    // directory but leaves its offsets pointing at the wrong places. The incoherent cases are
    // sound ZIPs instead: one has no word/document.xml, the other has one whose root is not a Word
    // document.
    const std::pair<std::string, const char*> casi[] = {
        {docx("<w:p><w:r><w:t>&lol3;</w:t></w:r></w:p>", bomba), "XML non valido"},
        {docx(paragrafo("x"), "<!DOCTYPE w:document SYSTEM \"file:///etc/passwd\">"), "XML non valido"},
        {zip({{"word/document.xml", "<w:document><w:body><w:p>"}}), "XML non valido"},
        {zip({{"word/altro.xml", "<x/>"}}), "parti del documento mancanti o incoerenti"},
        {zip({{"word/document.xml", "<html><body><p>non un documento</p></body></html>"}}),
         "parti del documento mancanti o incoerenti"},
        {buono.substr(0, buono.size() / 2), "archivio ZIP danneggiato"},
        {buono.substr(0, buono.size() - 10), "archivio ZIP danneggiato"},
        {buono.substr(buono.size() / 3), "archivio ZIP danneggiato"},
        {"PK\x03\x04 non proprio", "archivio ZIP danneggiato"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(messaggio([&] { estrai_testo(caso.first, "x.docx"); }), illeggibile(caso.second));
    EXPECT_EQ(estrai_testo(buono, "x.docx"), U"testo");
}

// A package whose document is 600 MiB of blanks once inflated (about 600 KiB
// compressed).
std::string bomba_zip() {
    // The deleter is a function pointer returning int because that is the signature of
    // archive_write_free.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate");
    // Output goes to this fixed buffer, which cannot grow: 8 MiB leaves ample room for the roughly
    // 600 KiB expected. libarchive keeps the number of bytes written in usati.
    std::vector<char> buf(8 << 20);
    size_t usati = 0;
    archive_write_open_memory(a.get(), buf.data(), buf.size(), &usati);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), "word/document.xml");
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // Root and body are opened and never closed. The test still expects the size message, so
    // extraction has to give up on the byte count before the missing end tags matter.
    const std::string testa = std::string("<w:document xmlns:w=\"") + NS_W + "\"><w:body>";
    const uint64_t totale = 600ull << 20;
    // The declared size must equal what is written below, opening tags plus blanks, since
    // libarchive does not store data beyond an entry's declared size.
    archive_entry_set_size(e.get(), la_int64_t(testa.size() + totale));
    archive_write_header(a.get(), e.get());
    archive_write_data(a.get(), testa.data(), testa.size());
    const std::string spazi(1 << 20, ' ');
    // One 1 MiB block is written 600 times, so the test never holds the inflated document in
    // memory. The total is a multiple of the block, which makes the loop end exactly on it.
    for (uint64_t scritti = 0; scritti < totale; scritti += spazi.size()) archive_write_data(a.get(), spazi.data(), spazi.size());
    // Closing writes the ZIP directory, so usati is final only after this. It must also come
    // before the return because buf is destroyed before the archive handle, which by then must
    // have nothing left to write.
    archive_write_close(a.get());
    return std::string(buf.data(), usati);
}

// The same package with the sizes in its headers rewritten to say 1 KiB, so
// that only counting the inflated bytes catches it.
std::string nascondi_dimensioni(std::string z) {
    // Uncompressed size: offset 22 of a local header, 24 of a central one.
    for (size_t p = z.find("PK\x03\x04"); p != std::string::npos; p = z.find("PK\x03\x04", p + 4))
        std::memcpy(&z[p + 22], "\x00\x04\x00\x00", 4);
    // The bytes 00 04 00 00 are little-endian 0x400, that is 1024. They are patched in place, so
    // the package keeps its length and the offsets in its directory stay right.
    for (size_t p = z.find("PK\x01\x02"); p != std::string::npos; p = z.find("PK\x01\x02", p + 4))
        std::memcpy(&z[p + 24], "\x00\x04\x00\x00", 4);
    return z;
}

TEST(Docx, BombeDiDecompressione) {
    const std::string dichiarata = bomba_zip();
    // Shows that the package is small as a file, so only its inflated size can be the reason for
    // the refusal.
    ASSERT_LT(dichiarata.size(), 4u << 20);
    for (const std::string& z : {dichiarata, nascondi_dimensioni(dichiarata)}) {
        const std::string m = messaggio([&] { estrai_testo(z, "bomba.docx"); });
        // Just the start is compared because the limit itself follows "oltre". Masking must then
        // give the identical sentence, limit included.
        EXPECT_TRUE(m.starts_with("il documento si espande troppo una volta decompresso (oltre ")) << m;
        EXPECT_EQ(m, messaggio([&] { documenti::maschera_documento(z, "bomba.docx", {}); }));
    }
}

// ---------------------------------------------------------------------------

TEST(Xlsx, DueFogliConValoriECelleVuote) {
    // The shared cells hold indexes 0, 1 and 2 into the string list passed to xlsx below: Nome,
    // Importo, Città.
    const std::string foglio1 =
        riga(1, cella_condivisa("A1", 0) + cella_condivisa("B1", 1) + cella_condivisa("C1", 2)) +
        riga(2, cella_testo("A2", "Mario Rossi") + cella_testo("C2", "Prato")) +  // B2 missing
        riga(3, "<c r=\"A3\"><f>SUM(B1:B2)</f></c>") +                        // formula without result: empty row
        riga(5, cella_numero("B5", "42") + "<c r=\"C5\"><f>B5*2</f><v>84</v></c>");
    const std::string foglio2 = riga(1, cella_testo("A1", "solo una cella")) + riga(2, "");
    const std::string wb = xlsx({{"Anagrafica", foglio1}, {"Note & altro", foglio2}}, {"Nome", "Importo", "Citt\u00E0"});
    // Cells are placed by their reference, not by their order. The missing B2 leaves an empty
    // field between two separators, and row 5, which starts at B, opens with one. Row 3 has a
    // formula with no stored result and gives no line, nor do the absent row 4 and the empty row 2
    // of the second sheet.
    EXPECT_EQ(a_utf8(estrai_testo(wb, "conti.xlsx")),
              "\u2014 foglio: Anagrafica \u2014\n"
              "Nome | Importo | Citt\u00E0\n"
              "Mario Rossi |  | Prato\n"
              " | 42 | 84\n"
              "\u2014 foglio: Note & altro \u2014\n"
              "solo una cella");
}

TEST(Xlsx, FormeDeiValori) {
    struct Caso {
        std::string cella;  // the <c> element, in column A
        const char* atteso;
    };
    // The last argument of cella_numero picks the cell style, which decides between number and
    // date. Serial 1 is 1 January 1900 but 61 is 1 March, because Excel counts a 29 February 1900
    // that never existed as 60. 45000.99999999 is under a millisecond from midnight and rounds
    // into the next day; 0.75 of a day is 18:00; 1.5 days of elapsed time are 36 hours. 3000000
    // lies beyond the year 9999 and becomes an error value.
    const Caso casi[] = {
        {cella_numero("A1", "5"), "5"},
        {cella_numero("A1", "007"), "7"},
        {cella_numero("A1", "-12"), "-12"},
        {cella_numero("A1", "123456789012345678901"), "123456789012345678901"},
        {cella_numero("A1", "5.0"), "5.0"},
        {cella_numero("A1", "0.1"), "0.1"},
        {cella_numero("A1", "1E-05"), "1e-05"},
        {cella_numero("A1", "0.0001"), "0.0001"},
        {cella_numero("A1", "1e16"), "1e+16"},
        {cella_numero("A1", "1234567.125"), "1234567.125"},
        {cella_numero("A1", "2.5E+3"), "2500.0"},
        {cella_numero("A1", "-0.30000000000000004"), "-0.30000000000000004"},
        {cella_numero("A1", "45000", 1), "2023-03-15 00:00:00"},
        {cella_numero("A1", "45000.5", 2), "2023-03-15 12:00:00"},
        {cella_numero("A1", "45000.99999999", 2), "2023-03-16 00:00:00"},
        {cella_numero("A1", "0.75", 1), "18:00:00"},
        {cella_numero("A1", "1", 1), "1900-01-01 00:00:00"},
        {cella_numero("A1", "61", 1), "1900-03-01 00:00:00"},
        {cella_numero("A1", "3000000", 1), "#VALUE!"},
        {cella_numero("A1", "3.5", 3), "3.5"},          // a quoted "d" does not make a date
        {cella_numero("A1", "1.5", 4), "36:00:00"},     // elapsed time
        {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "True"},
        {"<c r=\"A1\" t=\"b\"><v>0</v></c>", "False"},
        {"<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", "#DIV/0!"},
        {"<c r=\"A1\" t=\"str\"><f>A2&amp;A3</f><v>unito</v></c>", "unito"},
        {"<c r=\"A1\" t=\"d\"><v>2024-02-29T08:30:00</v></c>", "2024-02-29 08:30:00"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>ric</t></r><r><t>co</t></r></is></c>", "ricco"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b</t></is></c>", "a\rb"},
    };
    for (const Caso& c : casi) {
        const std::string wb = xlsx({{"F", riga(1, c.cella)}});
        const std::string t = a_utf8(estrai_testo(wb, "v.xlsx"));
        EXPECT_EQ(t, std::string("\u2014 foglio: F \u2014\n") + c.atteso) << c.cella;
    }
    // The 1904 date system.
    EXPECT_EQ(estrai_testo(xlsx({{"F", riga(1, cella_numero("A1", "1", 1))}}, {}, STILI, true), "v.xlsx"),
              U"\u2014 foglio: F \u2014\n1904-01-02 00:00:00");
}

TEST(Xlsx, CartelleDaRifiutare) {
    // The entity b is eight times ten letters, only 80 characters, so here too the refusal cannot
    // be due to length.
    const std::string bomba_stringhe =
        "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&b;</t></si></sst>";
    std::string con_bomba = xlsx({{"F", riga(1, cella_condivisa("A1", 0))}}, {"x"});
    {
        // Same package with the shared strings replaced by the bomb.
        std::vector<std::pair<std::string, std::string>> voci;
        std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
        archive_read_support_format_zip(a.get());
        archive_read_open_memory(a.get(), con_bomba.data(), con_bomba.size());
        archive_entry* e = nullptr;
        while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
            std::string nome = archive_entry_pathname(e), dati;
            char b[4096];
            // Reads until 0, the end of the entry; a negative result, an error, also stops the
            // loop.
            for (la_ssize_t n; (n = archive_read_data(a.get(), b, sizeof b)) > 0;) dati.append(b, size_t(n));
            voci.emplace_back(nome, nome == "xl/sharedStrings.xml" ? bomba_stringhe : dati);
        }
        // Assigned only after the loop, because the archive reads straight from the old buffer of
        // con_bomba without copying it.
        con_bomba = zip(voci);
    }
    std::string lontane;
    // XFD is column 16384, the last one. Each row needs 16383 separators of three characters to
    // reach its single value, so 2000 short rows would yield about 98 million characters.
    for (int r = 1; r <= 2000; ++r) lontane += riga(r, cella_numero("XFD" + std::to_string(r), "1"));
    const std::string incoerente = illeggibile("parti del documento mancanti o incoerenti");
    // Whole messages are stored here, unlike in the DOCX table, because the overlong text has a
    // sentence of its own without the wrapper.
    const std::pair<std::string, std::string> casi[] = {
        {con_bomba, illeggibile("XML non valido")},
        {xlsx({{"F", riga(1, cella_numero("XFE1", "1"))}}), incoerente},  // past the last column
        {xlsx({{"F", riga(1, cella_condivisa("A1", 3))}}, {"solo una"}), incoerente},
        {xlsx({{"F", riga(1, "<c r=\"1\"><v>1</v></c>")}}), incoerente},
        {xlsx({{"F", lontane}}), documenti::testo_troppo_lungo()},  // 2000 rows of 16384 columns
        {zip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"F\" r:id=\"x\" xmlns:r=\"r\"/></sheets></workbook>"}}),
         incoerente},
        {docx(paragrafo("testo")), incoerente},
    };
    // The .xlsm name sends each package to the workbook reader. That is why the valid DOCX in the
    // last row is refused: the name decides the format, not the content.
    for (const auto& caso : casi)
        EXPECT_EQ(messaggio([&] { estrai_testo(caso.first, "x.xlsm"); }), caso.second) << caso.second;
}

}  // namespace
}  // namespace velisca
