// The masked and restored packages open in other programs: LibreOffice
// converts them to PDF, python-docx and openpyxl read back their text, table
// layout, run formatting and cell types.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "tests/dati/pacchetti_prova.h"
#include "tests/dati/parti_prova.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

using namespace pacchetti;
namespace fs = std::filesystem;

// Exit status and standard output of a shell command.
std::pair<int, std::string> comando(const std::string& riga) {
    // The pipe carries standard output only; a caller that wants error messages in the result adds
    // 2>&1 to the command.
    FILE* f = ::popen(riga.c_str(), "r");
    if (!f) return {-1, ""};
    std::string out;
    char buf[4096];
    // The output is drained to its end before pclose, so a child that prints a lot is not cut off
    // by a closed pipe.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int st = ::pclose(f);
    // pclose returns a wait status, not the exit code: an exit with 1 arrives as 256. A process
    // killed by a signal has no exit code and gives -1, the same value as a pipe that could not be
    // opened.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// A missing program makes the shell return a nonzero status, so it simply counts as not available.
bool disponibile(const std::string& prova) { return comando(prova + " >/dev/null 2>&1").first == 0; }

void scrivi(const fs::path& p, const std::string& dati) {
    // Binary mode keeps the package bytes as they are. The stream is flushed and closed on leaving
    // the function, so the file is complete before a command opens it.
    std::ofstream o(p, std::ios::binary);
    o << dati;
}

// Converts with LibreOffice in a profile of its own; the PDF must come out.
void converte_in_pdf(const fs::path& cartella, const fs::path& file) {
    // HOME and the profile both point into the test's folder, so the run neither touches the
    // user's settings nor collides with a LibreOffice already open on them. The single quotes keep
    // paths with spaces whole.
    const auto [stato, uscita] = comando("cd '" + cartella.string() + "' && HOME='" + cartella.string() +
                                         "' soffice --headless --norestore -env:UserInstallation=file://" +
                                         cartella.string() + "/profilo --convert-to pdf --outdir '" +
                                         cartella.string() + "' '" + file.string() + "' 2>&1");
    EXPECT_EQ(stato, 0) << uscita;
    // Only the last extension is replaced: contratto.masked.docx becomes contratto.masked.pdf.
    const fs::path pdf = cartella / (file.stem().string() + ".pdf");
    // The exit status alone is not taken as proof of a conversion. ASSERT leaves this function
    // only; the calling test goes on.
    ASSERT_TRUE(fs::exists(pdf)) << uscita;
    std::ifstream i(pdf, std::ios::binary);
    // Starts as five NULs, so a file that is too short fails the comparison below.
    std::string testa(5, '\0');
    i.read(testa.data(), 5);
    EXPECT_EQ(testa, "%PDF-");
    EXPECT_GT(fs::file_size(pdf), 500u);
}

nlohmann::json leggi_con(const char* script, const fs::path& file) {
    // Standard error is left out on purpose here: a Python warning mixed into the output would
    // break the JSON. If the script fails and prints nothing, parse throws and the test fails.
    const auto [stato, uscita] =
        comando("/usr/bin/python3 '" + std::string(VELISCA_SORGENTI) + "/tests/documenti/script/" + script + "' '" + file.string() + "'");
    EXPECT_EQ(stato, 0) << uscita;
    return nlohmann::json::parse(uscita);
}

TEST(Apertura, DocxMascheratoERipristinato) {
    // Probes the same interpreter that leggi_con runs, since another python3 on the path may have
    // different modules.
    if (!disponibile("command -v soffice") || !disponibile("/usr/bin/python3 -c 'import docx'"))
        GTEST_SKIP() << "LibreOffice o python3-docx mancanti: scripts/setup.sh li installa";
    prova::CartellaTemporanea c;
    const auto m = documenti::maschera_documento(docx_completo(), "contratto.docx", mappa_docx());
    scrivi(c.percorso() / "contratto.masked.docx", m.dati);
    converte_in_pdf(c.percorso(), c.percorso() / "contratto.masked.docx");

    const nlohmann::json d = leggi_con("leggi_docx.py", c.percorso() / "contratto.masked.docx");
    // The first paragraph: the placeholder in the bold run, the rest of the sentence still italic.
    const auto& p0 = d["paragrafi"][0];
    // Must stop the test on a mismatch: p0 is const, and indexing a const json array past its end
    // is undefined.
    ASSERT_EQ(p0.size(), 3u);
    EXPECT_EQ(p0[1]["testo"], "[NOME_1]");
    EXPECT_TRUE(p0[1]["grassetto"].get<bool>());
    EXPECT_FALSE(p0[1]["corsivo"].get<bool>());
    EXPECT_EQ(p0[2]["testo"], ", codice fiscale [CF_1].");
    EXPECT_TRUE(p0[2]["corsivo"].get<bool>());
    // Nested as tables, rows, cells. The amount is not in the mapping's output and must come
    // through unchanged.
    EXPECT_EQ(d["tabelle"], nlohmann::json::parse(R"([[["Nome","Telefono","Importo"],["[NOME_1]","[TEL_1]","1.250,00"]]])"));
    EXPECT_EQ(d["autore"], "");
    // Properties are treated in two ways: the author is emptied, while the title stays with only
    // the name replaced.
    EXPECT_EQ(d["titolo"], "Contratto [NOME_1]");

    // Starts from the masked bytes with the same mapping, so this is a full round trip: the name
    // must return to its run with the bold intact.
    const auto r = documenti::ripristina_documento(m.dati, "contratto.masked.docx", mappa_docx());
    scrivi(c.percorso() / "risposta.docx", r.dati);
    converte_in_pdf(c.percorso(), c.percorso() / "risposta.docx");
    const nlohmann::json dr = leggi_con("leggi_docx.py", c.percorso() / "risposta.docx");
    EXPECT_EQ(dr["paragrafi"][0][1]["testo"], "Mario Rossi");
    EXPECT_TRUE(dr["paragrafi"][0][1]["grassetto"].get<bool>());
    EXPECT_EQ(dr["tabelle"][0][1], nlohmann::json::parse(R"(["Mario Rossi","333 1234567","1.250,00"])"));
}

TEST(Apertura, XlsxMascheratoERipristinato) {
    if (!disponibile("command -v soffice") || !disponibile("/usr/bin/python3 -c 'import openpyxl'"))
        GTEST_SKIP() << "LibreOffice o python3-openpyxl mancanti: scripts/setup.sh li installa";
    prova::CartellaTemporanea c;
    const auto m = documenti::maschera_documento(xlsx_completo(), "clienti.xlsx", mappa_xlsx());
    scrivi(c.percorso() / "clienti.masked.xlsx", m.dati);
    converte_in_pdf(c.percorso(), c.percorso() / "clienti.masked.xlsx");

    const nlohmann::json x = leggi_con("leggi_xlsx.py", c.percorso() / "clienti.masked.xlsx");
    // The sheet name carries the placeholder without brackets, because Excel does not allow square
    // brackets in sheet names.
    EXPECT_EQ(x["fogli"], nlohmann::json::parse(R"(["Clienti","NOME_1"])"));
    const auto& celle = x["celle"]["Clienti"];
    // Joins value and type, so one comparison catches a cell that shows the right text but has
    // changed type.
    const auto cella = [&](const char* rif) { return celle[rif]["valore"].get<std::string>() + " " + celle[rif]["tipo"].get<std::string>(); };
    EXPECT_EQ(cella("A2"), "[NOME_1] str");
    EXPECT_EQ(cella("B2"), "[TEL_1] str");  // the phone typed as a number
    EXPECT_EQ(cella("C2"), "[CF_1] str");
    EXPECT_EQ(cella("B3"), "42 int");       // numbers with no value in them stay numbers
    EXPECT_EQ(cella("D3"), "1.5 float");
    EXPECT_EQ(cella("D2"), "2024-01-01 00:00:00 datetime");
    // The formula must follow the renamed sheet, or its reference would point at a sheet that no
    // longer exists.
    EXPECT_EQ(cella("C3"), "='NOME_1'!A1*2 formula");
    EXPECT_EQ(x["autore"], "");

    const auto r = documenti::ripristina_documento(m.dati, "clienti.masked.xlsx", mappa_xlsx());
    scrivi(c.percorso() / "clienti.xlsx", r.dati);
    converte_in_pdf(c.percorso(), c.percorso() / "clienti.xlsx");
    const nlohmann::json xr = leggi_con("leggi_xlsx.py", c.percorso() / "clienti.xlsx");
    EXPECT_EQ(xr["fogli"], nlohmann::json::parse(R"(["Clienti","Mario Rossi"])"));
    // Restoring has to undo the rename in both places, the sheet list and the formula that quotes
    // the name.
    EXPECT_EQ(xr["celle"]["Clienti"]["C3"]["valore"], "='Mario Rossi'!A1*2");
    EXPECT_EQ(xr["celle"]["Clienti"]["A2"]["valore"], "Mario Rossi");
    EXPECT_EQ(xr["celle"]["Clienti"]["B2"]["tipo"], "int");  // the phone typed as a number, a number again
}

// Every row of the office-part table, masked, converted by LibreOffice in
// one run: dropping parts and rewriting charts, SmartArt, properties and
// links leaves files that it still opens.
TEST(Apertura, OgniParteMascherataSiApre) {
    if (!disponibile("command -v soffice")) GTEST_SKIP() << "LibreOffice mancante: scripts/setup.sh lo installa";
    prova::CartellaTemporanea c;
    std::vector<parti::Caso> casi = parti::casi_docx();
    for (auto& x : parti::casi_xlsx()) casi.push_back(std::move(x));
    std::string file;
    std::vector<std::string> nomi;
    for (size_t i = 0; i < casi.size(); ++i) {
        // The index keeps the stems distinct across both formats: a DOCX and an XLSX with the same
        // stem would be converted to the same PDF.
        const std::string nome = "parte" + std::to_string(i) + (casi[i].docx ? ".docx" : ".xlsx");
        scrivi(c.percorso() / nome, documenti::maschera_documento(casi[i].pacchetto, nome, parti::mappa()).dati);
        file += " '" + (c.percorso() / nome).string() + "'";
        nomi.push_back(nome);
    }
    // All files go on one command line, so LibreOffice starts once instead of once per row.
    const auto [stato, uscita] = comando("cd '" + c.percorso().string() + "' && HOME='" + c.percorso().string() +
                                         "' soffice --headless --norestore -env:UserInstallation=file://" +
                                         c.percorso().string() + "/profilo --convert-to pdf --outdir '" +
                                         c.percorso().string() + "'" + file + " 2>&1");
    EXPECT_EQ(stato, 0) << uscita;
    // nomi and casi were filled in step, so index i gives both the file and the part to name on
    // failure. A missing PDF ends the test there, leaving later rows unchecked.
    for (size_t i = 0; i < nomi.size(); ++i) {
        SCOPED_TRACE(casi[i].parte);
        const fs::path pdf = c.percorso() / (fs::path(nomi[i]).stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << uscita;
        std::ifstream in(pdf, std::ios::binary);
        std::string testa(5, '\0');
        in.read(testa.data(), 5);
        EXPECT_EQ(testa, "%PDF-");
        EXPECT_GT(fs::file_size(pdf), 500u);
    }
}

}  // namespace
}  // namespace velisca
