// The command line with pratiche: mask and batch into one, restore from one
// or from several maps without guessing, list and delete pratiche and maps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/supporto/documenti_pratica.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;

// What one run of the program left behind. stato keeps -1 when the program did not exit by itself,
// for example when a signal ended it, so that case cannot be taken for a real exit status.
struct Esito {
    int stato = -1;
    std::string out, err;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// missing output shows up as a failed comparison or search, not as an exception.
std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real executable as a child process against a folder of its own. Calls within one test
// share programma_, so what one run saves there is what the next run finds; nothing is carried
// over in memory between them.
class RigaPratiche : public ::testing::Test {
protected:
    void SetUp() override {
        programma_ = t_.percorso() / "programma";
        fs::create_directories(programma_);
        std::ofstream(t_.percorso() / "atto.txt") << prova::ATTO;
        std::ofstream(t_.percorso() / "lettera1.txt") << prova::LETTERA_1;
        std::ofstream(t_.percorso() / "lettera2.txt") << prova::LETTERA_2;
    }

    // The program with `argomenti` (and this program folder), in the test's folder.
    Esito velisca(std::vector<std::string> argomenti, const std::string& ingresso = "") {
        // The subcommand must stay the first argument after the program's path, so the folder
        // option goes at the end. The vector is taken by value because it is changed here.
        argomenti.insert(argomenti.begin(), prova::eseguibile().string());
        argomenti.push_back("--cartella");
        argomenti.push_back(programma_.string());
        // Plain files stand in for pipes: the child can write any amount without blocking on a
        // reader, and an empty ingresso gives it end of file at once. The temporary stream closes
        // at the end of its statement, so the input is on disk before the fork.
        const fs::path in = t_.percorso() / ".in", out = t_.percorso() / ".out", err = t_.percorso() / ".err";
        std::ofstream(in, std::ios::binary) << ingresso;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Opened before the chdir, so these paths resolve as they do in the parent, which
            // reads the two outputs back.
            const int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(i, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // The child leaves with _exit, never by returning, or a second copy of the test run
            // would carry on. 126 means the folder could not be entered, 127 that the program
            // could not be started.
            if (::chdir(t_.percorso().c_str()) != 0) ::_exit(126);
            ::setenv("HOME", (t_.percorso() / "home").c_str(), 1);
            // av points into the strings of argomenti, which must not change until execv; execv
            // also needs the closing null pointer.
            std::vector<char*> av;
            for (auto& a : argomenti) av.push_back(a.data());
            av.push_back(nullptr);
            ::execv(av[0], av.data());
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // Read only after waitpid has returned, when the child has finished writing.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, leggi(out), leggi(err)};
    }
    // Same base as the child's working folder: "fuori/x" given as an argument and file("fuori/x")
    // name the same file.
    fs::path file(const std::string& n) const { return t_.percorso() / n; }

    prova::CartellaTemporanea t_;
    fs::path programma_;
};

// Temporaries of writes killed half-way hold real values: the command line
// removes them when it starts, and deleting a pratica removes its own.
TEST_F(RigaPratiche, TemporaneiAbbandonatiTolti) {
    const fs::path pratiche = programma_ / "pratiche", archivio = programma_ / "archivio";
    fs::create_directories(pratiche);
    fs::create_directories(archivio);
    // Neither temporary has a finished file beside it: both folders are otherwise empty, so the
    // cleaning cannot depend on finding the target.
    const fs::path della_pratica = pratiche / ".Caso.pratica.json.00000000000000aa.tmp",
                   della_mappa = archivio / ".20260101-101010_atto.txt.map.json.00000000000000bb.tmp";
    for (const auto& p : {della_pratica, della_mappa}) std::ofstream(p) << R"({"[NOME_1]": "Mario Rossi"})";
    const Esito m = velisca({"mask", "atto.txt", "--pratica", "Caso", "--out", "uscita"});
    ASSERT_EQ(m.stato, 0) << m.err;
    EXPECT_FALSE(fs::exists(della_pratica));
    EXPECT_FALSE(fs::exists(della_mappa));

    // Put back after the first run removed it, now that the pratica exists. The check sees that
    // the file is gone after the deletion, whichever step of that run took it.
    std::ofstream(della_pratica) << R"({"[NOME_1]": "Mario Rossi"})";
    const Esito e = velisca({"pratiche", "elimina", "Caso"});
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_FALSE(fs::exists(della_pratica));
    EXPECT_FALSE(fs::exists(pratiche / "Caso.pratica.json"));
}

// A large pratica masked into by the service, then by the command line on
// the same folder, then by the service again: the service's second masking
// knows what the command line added (it does not go on from what it wrote
// itself), so no placeholder stands for two values.
TEST_F(RigaPratiche, ServizioERigaDiComandoSullaStessaPraticaGrande) {
    // The map holds [EMAIL_1] to [EMAIL_2500], so the first new address must become [EMAIL_2501].
    constexpr int VOCI = 2500;
    fs::create_directories(programma_ / "pratiche");
    {
        // The ordered type keeps the entries in numeric order; the default one would sort the keys
        // as text, with [EMAIL_10] before [EMAIL_2].
        nlohmann::ordered_json mappa = nlohmann::ordered_json::object();
        for (int i = 1; i <= VOCI; ++i)
            mappa["[EMAIL_" + std::to_string(i) + "]"] = "persona" + std::to_string(i) + "@example.it";
        std::ofstream(programma_ / "pratiche" / "Condivisa.pratica.json")
            << nlohmann::ordered_json{{"nome", "Condivisa"}, {"mappa", mappa}, {"documenti", nlohmann::json::array()}}.dump();
    }
    prova::OpzioniServizio o;
    // The same folder that velisca() passes to each run, which is what makes the two processes
    // share the pratica.
    o.argomenti = {"--cartella", programma_.string()};
    o.copia_dati = false;
    prova::ServizioDiProva s(o);
    // An ASSERT cannot be used in a lambda that returns a value, so a failed request is recorded
    // with EXPECT. With no reply at all the result is a null JSON value.
    const auto maschera = [&](const std::string& testo) {
        auto r = s.client().Post("/api/mask", nlohmann::json{{"text", testo}, {"pratica", "Condivisa"}}.dump(),
                                 "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "");
        return r ? nlohmann::json::parse(r->body) : nlohmann::json();
    };
    // The reply maps the values of this text alone, not the 2500 already in the pratica.
    EXPECT_EQ(maschera("Scrive a@nuovo.it")["mapping"], (nlohmann::json{{"[EMAIL_2501]", "a@nuovo.it"}}));

    std::ofstream(file("b.txt")) << "Scrive b@nuovo.it";
    const Esito e = velisca({"mask", "b.txt", "--pratica", "Condivisa", "--out", "uscita"});
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(nlohmann::json::parse(leggi(file("uscita/b.map.json"))), (nlohmann::json{{"[EMAIL_2502]", "b@nuovo.it"}}));

    // The new address comes first in the text, yet b keeps the 2502 given by the command line and
    // c gets 2503. A service going on from its own last state, which ended at 2501, would have
    // given 2502 to c as well.
    const nlohmann::json terza = maschera("Scrive c@nuovo.it e b@nuovo.it");
    EXPECT_EQ(terza["mapping"], (nlohmann::json{{"[EMAIL_2502]", "b@nuovo.it"}, {"[EMAIL_2503]", "c@nuovo.it"}}));
    EXPECT_EQ(terza["pratica"]["noti"], 1);
    auto p = s.client().Get("/api/pratiche/Condivisa");
    ASSERT_TRUE(p && p->status == 200);
    const nlohmann::json pratica = nlohmann::json::parse(p->body);
    // 2500 entries plus a, b and c; the document list started empty and gained one item per
    // masking.
    EXPECT_EQ(pratica["voci"], VOCI + 3);
    EXPECT_EQ(pratica["documenti"].size(), 3u);
}

TEST_F(RigaPratiche, MascheraLottoRipristinaInUnaPratica) {
    Esito e = velisca({"mask", "atto.txt", "lettera1.txt", "--pratica", "Caso Rossi", "--out", "fuori"});
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_NE(e.out.find("atto.txt: 6 entità, 0 perdite, pratica «Caso Rossi»: 6 valori nuovi, 0 già noti"),
              std::string::npos) << e.out;
    EXPECT_NE(e.out.find("lettera1.txt: 5 entità, 0 perdite, pratica «Caso Rossi»: 0 valori nuovi, 5 già noti"),
              std::string::npos) << e.out;
    // A separate process, so the five known values can only come from the saved pratica.
    e = velisca({"batch", "lettera2.txt", "--pratica", "Caso Rossi", "--out", "lotto.zip"});
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_NE(e.out.find("pratica «Caso Rossi»: 3 valori nuovi, 5 già noti"), std::string::npos) << e.out;
    for (const char* f : {"fuori/atto.masked.txt", "fuori/lettera1.masked.txt"})
        for (const char* ph : {"[NOME_1]", "[DITTA_1]", "[IBAN_1]"})
            EXPECT_NE(leggi(file(f)).find(ph), std::string::npos) << f << " " << ph;

    e = velisca({"pratiche"});
    ASSERT_EQ(e.stato, 0) << e.err;
    // rfind from position 0 can match only at the start, so this is a prefix test; what follows
    // the last tab is left open. The 9 entries are 6 from the deed plus 3 from the second letter.
    EXPECT_EQ(e.out.rfind("Caso Rossi\t9 voci\t3 documenti\t", 0), 0u) << e.out;

    e = velisca({"restore", "--pratica", "Caso Rossi"}, "[NOME_2] scrive per [NOME_1] a [DITTA_1].");
    ASSERT_EQ(e.stato, 0) << e.err;
    // The two full stops are right: one ends the company's value, the other the sentence.
    EXPECT_EQ(e.out, "Anna Bianchi scrive per Mario Rossi a EDILNORD S.R.L..");
}

TEST_F(RigaPratiche, RipristinoDaPiuMappeNonIndovina) {
    // Two maskings outside any pratica: each counts from 1, so [NOME_1]
    // is Mario Rossi in one map and Anna Bianchi in the other.
    ASSERT_EQ(velisca({"mask", "atto.txt", "lettera2.txt", "--out", "fuori"}).stato, 0);
    const std::string a = "fuori/atto.map.json", b = "fuori/lettera2.map.json";
    // Both maps know the one placeholder and disagree on it. The run must fail with nothing on
    // standard output, so that no guessed text can be taken for a result.
    Esito e = velisca({"restore", "--map", a, "--map", b}, "Gentile [NOME_1],");
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_NE(e.err.find("segnaposto ambigui: [NOME_1]"), std::string::npos) << e.err;
    // Only the deed's map knows [CF_1]: it explains the whole text.
    e = velisca({"restore", "--map", a, "--map", b}, "Gentile [NOME_1], codice [CF_1].");
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(e.out, "Gentile Mario Rossi, codice RSSMRA80A01H501U.");
    // One map alone: as always.
    e = velisca({"restore", "--map", b}, "Gentile [NOME_1],");
    EXPECT_EQ(e.out, "Gentile Anna Bianchi,");
}

TEST_F(RigaPratiche, NomiNonUsabiliEdEliminazioni) {
    // A path that climbs out, a separator, a leading dot and an empty name. Status 2 goes with
    // refused arguments in these tests, status 1 with a request that could not be carried out in
    // full.
    for (const std::string cattivo : {"../fuori", "a/b", ".nascosta", ""}) {
        const Esito e = velisca({"mask", "atto.txt", "--pratica", cattivo, "--out", "fuori"});
        EXPECT_EQ(e.stato, 2) << cattivo;
        EXPECT_NE(e.err.find("nome di pratica non valido"), std::string::npos) << e.err;
    }
    // A bad name must be refused before anything is written. The archive may exist if it is empty;
    // exists comes first because is_empty throws on a missing path.
    EXPECT_FALSE(fs::exists(file("fuori")));
    EXPECT_FALSE(fs::exists(programma_ / "archivio") && !fs::is_empty(programma_ / "archivio"));

    ASSERT_EQ(velisca({"mask", "atto.txt", "--pratica", "Da togliere", "--out", "fuori"}).stato, 0);
    Esito e = velisca({"mappe"});
    ASSERT_EQ(e.stato, 0);
    // The file name is the first tab-separated field of the listing, which has one map here.
    const std::string mappa = e.out.substr(0, e.out.find('\t'));
    EXPECT_TRUE(fs::exists(programma_ / "archivio" / mappa)) << e.out;

    // A name that fails does not stop the others: the existing pratica is deleted and the status
    // is still 1. The same holds for the maps below, where the failing name comes first.
    e = velisca({"pratiche", "elimina", "Da togliere", "Nessuna"});
    EXPECT_EQ(e.stato, 1);
    EXPECT_NE(e.out.find("eliminata: Da togliere"), std::string::npos);
    EXPECT_NE(e.err.find("pratica non trovata: Nessuna"), std::string::npos);
    EXPECT_FALSE(fs::exists(programma_ / "pratiche" / "Da togliere.pratica.json"));

    e = velisca({"mappe", "elimina", "../atto.txt", mappa});
    EXPECT_EQ(e.stato, 1);
    EXPECT_FALSE(fs::exists(programma_ / "archivio" / mappa));
    EXPECT_TRUE(fs::exists(file("atto.txt")));
    EXPECT_EQ(velisca({"pratiche", "rinomina"}).stato, 2);
}

// Deleting a pratica takes the saved maps that hold only its values, as
// DELETE /api/pratiche/<nome>?mappe=1 does: after asking (an empty answer
// is yes, no answer keeps them), at once with --si, never with
// --tieni-mappe; a map with other values always stays; what went is said.
TEST_F(RigaPratiche, EliminaConLeSueMappe) {
    // risposta is the whole standard input of the run: "\n" is an empty line, "" is end of file
    // with no answer. chiede and tolte are the expected outcome: whether the question appears and
    // whether the maps go.
    struct Caso {
        const char* cosa;
        std::vector<std::string> opzioni;
        std::string risposta;
        bool chiede, tolte;
    };
    const Caso casi[] = {
        {"risposta vuota", {}, "\n", true, true},
        {"sì", {}, "si\n", true, true},
        {"no", {}, "n\n", true, false},
        {"nessuna risposta", {}, "", true, false},
        {"--si", {"--si"}, "", false, true},
        {"--tieni-mappe", {"--tieni-mappe"}, "", false, false},
    };
    const fs::path archivio = programma_ / "archivio";
    // A sorted set of names, so that two states of the archive compare directly whatever order the
    // folder is read in.
    const auto mappe = [&] {
        std::set<std::string> out;
        for (const auto& p : prova::file_mappa(archivio)) out.insert(p.filename().string());
        return out;
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        // Cases that keep their maps would leave them for the next one and upset the counts. The
        // pratica needs no such reset, since each case ends by deleting it.
        fs::remove_all(archivio);
        ASSERT_EQ(velisca({"mask", "atto.txt", "lettera1.txt", "--pratica", "Caso", "--out", "fuori"}).stato, 0);
        // Taken before the unrelated masking below, so it holds just the two maps of the pratica.
        // Removing these names from the later listing of three leaves the one that must survive.
        const std::set<std::string> sue = mappe();
        ASSERT_EQ(sue.size(), 2u);
        std::ofstream(file("altra.txt")) << "Scrivere a zeta.neri@example.net";
        ASSERT_EQ(velisca({"mask", "altra.txt", "--out", "fuori"}).stato, 0);
        std::set<std::string> altre = mappe();
        for (const auto& n : sue) altre.erase(n);
        ASSERT_EQ(altre.size(), 1u);

        std::vector<std::string> arg = {"pratiche", "elimina", "Caso"};
        arg.insert(arg.end(), c.opzioni.begin(), c.opzioni.end());
        const Esito e = velisca(arg, c.risposta);
        ASSERT_EQ(e.stato, 0) << e.err;
        EXPECT_FALSE(fs::exists(programma_ / "pratiche" / "Caso.pratica.json"));
        // Compares presence with expectation, so it also fails when the question appears in a case
        // that should not ask.
        EXPECT_EQ(e.err.find("Eliminare anche quelle? [S/n]") != std::string::npos, c.chiede) << e.err;
        EXPECT_EQ(e.out.rfind("eliminata: Caso\n", 0), 0u) << e.out;
        std::set<std::string> attese = altre;
        if (!c.tolte) attese.insert(sue.begin(), sue.end());
        EXPECT_EQ(mappe(), attese);
        if (c.tolte) {
            // With two names in the set, begin and rbegin are both of them, and the message must
            // list them in name order.
            EXPECT_NE(e.out.find("eliminate con essa le mappe: " + *sue.begin() + ", " + *sue.rbegin()), std::string::npos)
                << e.out;
        } else {
            EXPECT_NE(e.out.find("restano nell'archivio le mappe con i suoi valori"), std::string::npos) << e.out;
        }
    }
    EXPECT_EQ(velisca({"pratiche", "--si"}).stato, 2);
    // The pratica is already gone by now, yet the status is 2 and not the 1 of a missing name:
    // contradictory options are refused first.
    EXPECT_EQ(velisca({"pratiche", "elimina", "Caso", "--si", "--tieni-mappe"}).stato, 2);
}

}  // namespace
}  // namespace velisca
