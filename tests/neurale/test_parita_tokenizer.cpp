// Token for token against the reference `tokenizers` library (PyPI, in the
// test set-up's venv): small real WordPiece, Unigram and byte-level BPE
// tokenizers trained by tests/dati/genera_tokenizer.py, and the real model's
// own tokenizer.json, on a table of Italian sentences.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "neurale/tokenizer.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path PYTHON = VELISCA_PYTHON_PROVE;
const fs::path TOKENIZER_MODELLO = fs::path(VELISCA_MODELLO_VERO) / "tokenizer.json";

// The empty and blank-only entries must also match the reference, so no sentence may be dropped:
// results are paired with the sentences by index.
std::vector<std::string> frasi() {
    std::string parola_lunga;
    // The string has 10,000 characters but 11,000 bytes, since "è" takes two in UTF-8. substr(0,
    // 300) in the last sentence counts bytes: 27 repeats of 11 bytes make 297, plus "Abc", so the
    // cut falls between characters.
    for (int i = 0; i < 1000; ++i) parola_lunga += "Abcdèfghij";  // 10,000 characters, no space
    return {
        "",
        "   ",
        "\n\t \n",
        "L'avvocato Mario Rossi ha scritto a D'Angelo.",
        "l'avvocato, L'AVVOCATO, dell'Aquila, quell’uomo (apostrofo tipografico)",
        "Perché né così né più: città, università, caffè, È Ì Ò Ù à è é ì ò ù",
        "ROSSI MARIO nato a ROMA il 01/02/1970, C.F. RSSMRA70B01H501Z",
        "Importo: € 1.234,56 (milleduecentotrentaquattro/56), IVA 22%, n. 42 del 3.4.2024",
        "Scrivere a mario.rossi@example.it o a segreteria@studio-legale.it entro lunedì",
        "Grazie 😀👍🏽 per l'aiuto 🇮🇹, a presto ✨",
        "Tel. +39 333 1234567 – fax 02-12345678 — int. 7",
        "Caratteri combinati: cafe\u0301, n\u0303, e\u0300 (decomposti)",
        "Spazi  doppi,\ttabulazioni\r\ne a capo\u00a0non separabili\u2009sottili",
        "Mixed CASE parole ItalianeCon MaiuscoleInterne e sigle S.p.A. S.r.l. SNC",
        parola_lunga,
        "Parola lunga dentro: " + parola_lunga.substr(0, 300) + " e poi fine.",
    };
}

TEST(ParitaTokenizer, IdUgualiAllaLibreriaDiRiferimento) {
    // The venv is optional, so its absence skips the test instead of failing it.
    if (!fs::exists(PYTHON)) GTEST_SKIP() << PYTHON << " assente: lo prepara ./scripts/setup.sh";
    prova::CartellaTemporanea t;
    const std::vector<std::string> f = frasi();
    prova::scrivi_json(t.percorso() / "frasi.json", json(f));
    std::string comando = PYTHON.string() + " " + (fs::path(VELISCA_SORGENTI) / "tests/dati/genera_tokenizer.py").string() +
                          " " + (t.percorso() / "out").string() + " " + (t.percorso() / "frasi.json").string();
    // The real model is optional too. With its file present the script gets one more argument, and
    // the results must hold 4 entries instead of 3.
    const bool con_modello = fs::exists(TOKENIZER_MODELLO);
    if (con_modello) comando += " modello=" + TOKENIZER_MODELLO.string();
    const int st = std::system(comando.c_str());
    // std::system returns a wait status, whose exit code means something only after a normal exit.
    // The assertion stops the test here, before attesi.json is read.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << comando;
    const json attesi = json::parse(leggi_file(t.percorso() / "out" / "attesi.json"));
    EXPECT_EQ(attesi.size(), con_modello ? 4u : 3u);
    for (const auto& [nome, voce] : attesi.items()) {
        SCOPED_TRACE(nome);
        auto tok = tokenizer::Tokenizer::da_file(voce["file"].get<std::string>());
        // The loop below indexes ids by sentence, so a differing count has to stop the test.
        ASSERT_EQ(voce["ids"].size(), f.size());
        for (size_t i = 0; i < f.size(); ++i) {
            // false turns truncation off, so the ids of the long word are compared to its end.
            const tokenizer::Codifica c = tok->codifica(da_utf8(f[i]), false);
            const std::vector<int64_t> atteso = voce["ids"][i].get<std::vector<int64_t>>();
            EXPECT_EQ(c.ids, atteso) << "frase " << i << ": " << f[i].substr(0, 80);
        }
    }
}

}  // namespace
}  // namespace velisca
