// "velisca riconoscitori": the list of config.json's recognisers, "prova" of
// a pattern with its refusals, wrong arguments, and the summary line of a
// masking that left one out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "comune/comune.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Esito {
    // The value -1 stays apart from the exit statuses a program can return, so a child killed by a
    // signal never looks like an expected result.
    int stato = -1;
    std::string out, err;
};

class RigaRiconoscitori : public ::testing::Test {
protected:
    // The command on this test's program folder, its input from `ingresso`.
    Esito velisca(std::vector<std::string> argomenti, const std::string& ingresso = "") {
        // The folder option goes in right after the command's name, so `argomenti` must hold at
        // least that name: {"mask", "-"} runs as mask --cartella FOLDER -.
        argomenti.insert(argomenti.begin() + 1, {"--cartella", cartella.percorso().string()});
        const fs::path in = lavoro.percorso() / "in", out = lavoro.percorso() / "out", err = lavoro.percorso() / "err";
        // The temporary stream closes at the end of the statement, so the input is complete on
        // disk before the child opens it.
        std::ofstream(in, std::ios::binary) << ingresso;
        std::vector<std::string> arg = {prova::eseguibile().string()};
        arg.insert(arg.end(), argomenti.begin(), argomenti.end());
        const pid_t pid = ::fork();
        // The child reads and writes plain files instead of pipes. The parent can therefore just
        // wait and read them afterwards, with no risk of either side blocking on a full pipe.
        if (pid == 0) {
            const int a = ::open(in.c_str(), O_RDONLY), b = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      c = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(a, 0);
            ::dup2(b, 1);
            ::dup2(c, 2);
            ::setenv("HOME", lavoro.percorso().c_str(), 1);
            // 126 means the folder change failed and 127 that the program did not start. `_exit`
            // keeps the child from running the test process's exit handlers or flushing its
            // buffers twice.
            if (::chdir(lavoro.percorso().c_str()) != 0) ::_exit(126);
            std::vector<char*> av;
            for (auto& s : arg) av.push_back(s.data());
            av.push_back(nullptr);
            ::execv(av[0], av.data());
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // The files are read after `waitpid`, when the child has written all its output.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, leggi_file(out), leggi_file(err)};
    }
    // Each `velisca` call is a new process, so a configuration written here counts from the next
    // call on.
    void config(const json& j) { std::ofstream(cartella.percorso() / "config.json") << j.dump(2); }

    // `cartella` is the program folder, where config.json goes; `lavoro` is the HOME, the working
    // directory and the place of the three redirected streams.
    prova::CartellaTemporanea cartella, lavoro;
};

TEST_F(RigaRiconoscitori, ElencoDelleListe) {
    auto e = velisca({"riconoscitori"});
    EXPECT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(e.out, "nessun riconoscitore (si aggiungono dalla vista Liste)\n");
    // In these braces a list becomes an object when each element is a pair that starts with a
    // string; {"cliente", "cod."} holds plain strings and stays an array.
    config({{"sempre", json::array()},
            {"riconoscitori",
             {{{"etichetta", "CLIENTE"}, {"nome", "Codice cliente"}, {"espressione", "CL-\\d{6}"}, {"contesto", {"cliente", "cod."}},
               {"controllo", "luhn"}},
              {{"etichetta", "PROGETTO"}, {"nome", "Progetti"}, {"parole", {"Aurora", "Fenice"}}, {"attivo", false}}}}});
    e = velisca({"riconoscitori"});
    EXPECT_EQ(e.stato, 0) << e.err;
    // Columns are split by tabs and an absent property leaves no empty column. The first entry has
    // no "attivo" and is listed as active; the second sets it to false and reads "spento".
    EXPECT_EQ(e.out,
              "CLIENTE\tCodice cliente\tespressione: CL-\\d{6}\tcontesto: cliente, cod.\tcontrollo: luhn\tattivo\n"
              "PROGETTO\tProgetti\tparole: Aurora, Fenice\tspento\n");
}

TEST_F(RigaRiconoscitori, ProvaDiUnEspressione) {
    struct Caso {
        std::vector<std::string> argomenti;
        int stato;
        std::string out, err;  // err: a part of it
    };
    // Status 1 is a refused pattern or check, 2 a wrong command line. In the first case cl-004512
    // shares the placeholder of CL-004512, so case is ignored. In the second, the Luhn sum of
    // 4111111111111111 is 30, a multiple of 10, while the number ending in 2 gives 31 and stays in
    // the text.
    const std::vector<Caso> casi = {
        {{"riconoscitori", "prova", "CL-\\d{6}", "Il cliente CL-004512 e cl-004512, poi CL-000001."},
         0,
         "[PROVA_1]\tCL-004512\n[PROVA_2]\tCL-000001\n\nIl cliente [PROVA_1] e [PROVA_1], poi [PROVA_2].\n",
         ""},
        {{"riconoscitori", "prova", "\\b\\d{16}\\b", "carta 4111111111111111 o 4111111111111112", "--controllo", "luhn",
          "--contesto", "carta"},
         0,
         "[PROVA_1]\t4111111111111111\n\ncarta [PROVA_1] o 4111111111111112\n",
         ""},
        {{"riconoscitori", "prova", "ZZ\\d", "niente qui"}, 0, "nessun valore trovato\n\nniente qui\n", ""},
        {{"riconoscitori", "prova", "(a+)+$", "aaa"}, 1, "", "l'espressione rallenta più che in proporzione"},
        {{"riconoscitori", "prova", "CL-(\\d", "x"}, 1, "", "non si compila alla fine: manca una parentesi chiusa"},
        {{"riconoscitori", "prova", "x", "x", "--controllo", "mod11"}, 1, "", "il controllo «mod11» non esiste"},
        {{"riconoscitori", "prova", "x"}, 2, "", "servono l'espressione e il testo"},
        {{"riconoscitori", "elimina"}, 2, "", "comando sconosciuto: elimina (solo prova)"},
        {{"riconoscitori", "--parole", "x"}, 2, "", "opzione sconosciuta: --parole"},
    };
    for (const auto& c : casi) {
        const Esito e = velisca(c.argomenti);
        EXPECT_EQ(e.stato, c.stato) << c.argomenti[2] << "\n" << e.err;
        if (c.stato == 0) EXPECT_EQ(e.out, c.out) << c.argomenti[2];
        // An empty `err` is found in every string, so successful cases put no demand on standard
        // error here.
        EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
    }
}

TEST_F(RigaRiconoscitori, MaskDiceQualeHaSaltato) {
    config({{"riconoscitori",
             {{{"etichetta", "CLIENTE"}, {"nome", "Codice cliente"}, {"espressione", "CL-\\d{6}"}},
              {{"etichetta", "LENTO"}, {"nome", "Lento"}, {"espressione", "(a+)+$"}}}}});
    // Forty "a" followed by "!" is the worst input for (a+)+$: a backtracking matcher would try
    // about 2^39 ways to split the run before giving up.
    const Esito e = velisca({"mask", "-"}, "Cliente CL-004512 " + std::string(40, 'a') + "!");
    // A skipped recogniser does not fail the command: the other one still masks its code, and the
    // summary on standard error names the one left out.
    EXPECT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(e.out, "Cliente [CLIENTE_1] " + std::string(40, 'a') + "!");
    EXPECT_NE(e.err.find("(riconoscitori saltati: LENTO)"), std::string::npos) << e.err;
}

}  // namespace
}  // namespace velisca
