// Every part of a package that can hold text, one row each: the masked file
// holds the person in no part at all, reports no residual, and still opens
// in python-docx or openpyxl. A value left where the writer cannot reach is
// reported by the read-back, never missed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>

#include "documenti/documenti.h"
#include "tests/dati/parti_prova.h"
#include "tests/documenti/messaggio_errore.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;

std::string minuscolo_ascii(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The part that still holds the person, in its bytes or percent-encoded, or "".
std::string parte_con_traccia(const std::string& zip) {
    for (const auto& [nome, dati] : parti::apri(zip)) {
        const std::string basso = minuscolo_ascii(dati);
        if (basso.find(parti::TRACCIA) != std::string::npos) return nome;
        // Inside an embedded package the bytes are deflated: looked at as a package.
        if (nome.ends_with(".docx") || nome.ends_with(".xlsx")) {
            const std::string dentro = parte_con_traccia(dati);
            if (!dentro.empty()) return nome + "/" + dentro;
        }
    }
    return "";
}

std::pair<int, std::string> comando(const std::string& riga) {
    FILE* f = ::popen(riga.c_str(), "r");
    if (!f) return {-1, ""};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int st = ::pclose(f);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(PartiDelPacchetto, NessunaParteTieneLaPersona) {
    std::vector<parti::Caso> casi = parti::casi_docx();
    for (auto& c : parti::casi_xlsx()) casi.push_back(std::move(c));
    prova::CartellaTemporanea cartella;
    std::string file;
    int n = 0;
    for (const parti::Caso& caso : casi) {
        SCOPED_TRACE(caso.parte);
        // The row holds the person before masking, or it proves nothing.
        ASSERT_NE(parte_con_traccia(caso.pacchetto), "");
        const std::string nome = caso.docx ? "a.docx" : "a.xlsx";
        const documenti::DocumentoScritto d = documenti::maschera_documento(caso.pacchetto, nome, parti::mappa());
        EXPECT_EQ(parte_con_traccia(d.dati), "");
        EXPECT_TRUE(d.residui.empty()) << a_utf8(d.residui.empty() ? Testo() : d.residui[0].ph);
        // The masked text is still there: only the person went.
        EXPECT_NE(a_utf8(estrai_testo(d.dati, nome)).find("[NOME_1]"), std::string::npos);
        const fs::path p = cartella.percorso() / ("caso" + std::to_string(n++) + (caso.docx ? ".docx" : ".xlsx"));
        std::ofstream(p, std::ios::binary) << d.dati;
        file += " '" + p.string() + "'";
    }
    if (comando("/usr/bin/python3 -c 'import docx, openpyxl' 2>&1").first != 0) GTEST_SKIP() << "python-docx o openpyxl assenti";
    const auto [stato, uscita] =
        comando("/usr/bin/python3 -W ignore '" + std::string(VELISCA_SORGENTI) + "/tests/documenti/script/apri.py'" + file + " 2>&1");
    EXPECT_EQ(stato, 0) << uscita;
    EXPECT_EQ(uscita, "");
}

// Detection reads what the masking writes: each row's person is in the text
// of the other parts (but for orphans and unlisted sheets, which the masking
// drops unread).
TEST(PartiDelPacchetto, LetteAncheSenzaMappa) {
    std::vector<parti::Caso> casi = parti::casi_docx();
    for (auto& c : parti::casi_xlsx()) casi.push_back(std::move(c));
    for (const parti::Caso& caso : casi) {
        SCOPED_TRACE(caso.parte);
        const std::string t = a_utf8(documenti::testo_delle_parti(caso.pacchetto, caso.docx ? "a.docx" : "a.xlsx"));
        const bool orfane = std::string_view(caso.parte).starts_with("parti che nessuna") ||
                            std::string_view(caso.parte).starts_with("foglio che la cartella");
        EXPECT_EQ(t.find(parti::NOME) != std::string::npos || t.find(parti::EMAIL) != std::string::npos, !orfane);
    }
    EXPECT_EQ(documenti::testo_delle_parti("qualcosa", "a.txt"), Testo());
    EXPECT_EQ(messaggio([] { documenti::testo_delle_parti("PK\x03\x04 rotto", "a.docx"); }),
              "documento illeggibile o corrotto (archivio ZIP danneggiato)");
}

// The mapping of the text grown with what the other parts hold, numbered
// after the text's and the pratica's: a new value takes no placeholder of
// theirs, a value the pratica knows keeps its own.
TEST(PartiDelPacchetto, MappaConLeAltreParti) {
    const std::string rels = pacchetti::relazioni({{"rIdC", pacchetti::NS_R + "/chart", "charts/chart1.xml"}});
    const std::string docx = parti::cambia(fabbrica::docx(fabbrica::paragrafo("Scrivere a mario.rossi@example.it")),
                                           {{"word/_rels/document.xml.rels", rels},
                                            {"word/charts/chart1.xml", parti::grafico()}});
    const Engine engine;
    const std::vector<std::string> nessuno;
    const Mappatura testo = engine.oscura(estrai_testo(docx, "a.docx")).mapping;
    ASSERT_EQ(testo, (Mappatura{{U"[EMAIL_1]", U"mario.rossi@example.it"}}));
    const Mappatura pratica = {{U"[EMAIL_1]", U"mario.rossi@example.it"}, {U"[EMAIL_2]", U"anna.neri@example.it"}};
    const Mappatura m = con_le_altre_parti(engine, docx, "a.docx", "persona", nessuno, {}, nullptr, testo, &pratica);
    std::map<Testo, Testo> per_valore;
    for (const auto& [k, v] : m) per_valore[v] = k;
    EXPECT_EQ(per_valore[U"mario.rossi@example.it"], U"[EMAIL_1]");
    EXPECT_EQ(per_valore[da_utf8(parti::EMAIL)], U"[EMAIL_3]");
    EXPECT_FALSE(per_valore.count(U"anna.neri@example.it"));  // not in this document
    // Without a pratica the numbering follows the text's.
    const Mappatura solo = con_le_altre_parti(engine, docx, "a.docx", "persona", nessuno, {}, nullptr, testo);
    EXPECT_NE(std::find(solo.begin(), solo.end(), std::pair<Testo, Testo>(U"[EMAIL_2]", da_utf8(parti::EMAIL))), solo.end());
    // A file that is no package has nothing more.
    EXPECT_EQ(con_le_altre_parti(engine, "Scrivere a mario.rossi@example.it", "a.txt", "persona", nessuno, {}, nullptr, testo),
              testo);
}

// What masking drops is gone with everything that pointed at it: the
// content types and relationships of the written package name only parts it holds.
TEST(PartiDelPacchetto, TolteConLeLoroRelazioni) {
    std::vector<parti::Caso> casi = parti::casi_docx();
    for (auto& c : parti::casi_xlsx()) casi.push_back(std::move(c));
    for (const parti::Caso& caso : casi) {
        SCOPED_TRACE(caso.parte);
        const auto dentro = parti::apri(documenti::maschera_documento(caso.pacchetto, caso.docx ? "a.docx" : "a.xlsx",
                                                                      parti::mappa())
                                             .dati);
        std::set<std::string> nomi;
        for (const auto& [nome, dati] : dentro) nomi.insert(minuscolo_ascii(nome));
        EXPECT_FALSE(nomi.count("word/appunti.xml") || nomi.count("word/embeddings/vecchio.bin") ||
                     nomi.count("xl/worksheets/sheet3.xml"));
        for (const auto& [nome, dati] : dentro) {
            if (nome == "[Content_Types].xml") {
                for (size_t i = dati.find("PartName=\"/"); i != std::string::npos; i = dati.find("PartName=\"/", i + 1)) {
                    const std::string parte = dati.substr(i + 11, dati.find('"', i + 11) - i - 11);
                    EXPECT_TRUE(nomi.count(minuscolo_ascii(parte))) << parte;
                }
            }
            if (nome.ends_with("workbook.xml.rels")) {
                EXPECT_EQ(dati.find("sheet3.xml"), std::string::npos);
            }
        }
    }
}

// A value the writer copies as it is (a picture's text chunk, a Windows
// picture tag in UTF-16) is found when the written package is read back:
// the residual is reported, never 0.
TEST(PartiDelPacchetto, LaRiletturaVedeOgniParte) {
    std::string utf16;
    for (char c : "XPAuthor: " + parti::NOME) utf16 += std::string(1, c) + '\0';
    const std::string testo = std::string("Author") + '\0' + parti::NOME;
    const std::string zeri(4, '\0');
    const std::string casi[] = {
        zeri.substr(0, 3) + char(testo.size()) + "tEXt" + testo + zeri,
        zeri.substr(0, 3) + char(utf16.size()) + "eXIf" + utf16 + zeri,
    };
    for (const std::string& chunk : casi) {
        std::string png = pacchetti::PNG_1X1;
        png.insert(33, chunk);  // after the header chunk
        const std::string docx = parti::cambia(pacchetti::docx_completo(), {{"word/media/image1.png", png}});
        const documenti::DocumentoScritto d = documenti::maschera_documento(docx, "a.docx", parti::mappa());
        ASSERT_EQ(d.residui.size(), 1u);
        EXPECT_EQ(d.residui[0].ph, U"[NOME_3]");
        EXPECT_EQ(d.residui[0].conteggio, 1u);
    }
}

// Packages no office program writes: each refused with its own sentence, by
// the reader and the writer alike, and no message names a class of the code.
TEST(PartiDelPacchetto, PacchettiManipolati) {
    const std::string buono = pacchetti::docx_completo();
    auto voci = parti::apri(buono);
    auto doppia = voci;
    doppia.emplace_back("WORD/document.xml", voci[2].second);  // the same part, by OPC's rule without case
    auto fuori = voci;
    fuori.emplace_back("word/../../fuori.xml", "<x/>");
    auto assoluta = voci;
    assoluta.emplace_back("/etc/velisca.xml", "<x/>");
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0');
    const std::pair<std::string, std::string> casi[] = {
        {ole, "il documento è protetto da password o è nel vecchio formato di Office — togli la password o salvalo "
              "come DOCX o XLSX e riprova"},
        {fabbrica::zip(doppia), "il documento contiene due parti con lo stesso nome (WORD/document.xml): è danneggiato "
                                "o manipolato — salvalo di nuovo dal suo programma"},
        {fabbrica::zip(fuori), "il documento contiene una parte con un percorso non ammesso (word/../../fuori.xml): un "
                               "programma di Office non la scrive così — il file è stato manipolato, salvalo di nuovo "
                               "dal suo programma"},
        {fabbrica::zip(assoluta), "il documento contiene una parte con un percorso non ammesso (/etc/velisca.xml): un "
                                  "programma di Office non la scrive così — il file è stato manipolato, salvalo di "
                                  "nuovo dal suo programma"},
    };
    const Regex CLASSE(U"Errore[A-Z]|TestoTroppoLungo|FormatoNonValido|MemoriaEsaurita");
    for (const auto& caso : casi) {
        for (const char* nome : {"a.docx", "a.xlsx"}) {
            SCOPED_TRACE(nome);
            const std::string estratto = messaggio([&] { estrai_testo(caso.first, nome); });
            EXPECT_EQ(estratto, caso.second);
            EXPECT_EQ(messaggio([&] { documenti::maschera_documento(caso.first, nome, parti::mappa()); }), caso.second);
            EXPECT_EQ(messaggio([&] { documenti::ripristina_documento(caso.first, nome, parti::mappa()); }), caso.second);
            EXPECT_FALSE(CLASSE.cerca(da_utf8(estratto)).has_value()) << estratto;
        }
    }
}

}  // namespace
}  // namespace velisca
