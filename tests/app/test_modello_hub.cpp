// The neural model from a model hub, through the real service: the three
// files at a pinned commit from a loopback hub, each checked against its
// digest, a transfer cut halfway continued on the next start, a file that
// differs refused (the rules still mask), the settings refused before any
// download, and the status while the model arrives.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "comune/comune.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca::prova {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string RIGA_FALLITO = "[velisca] download modello ONNX fallito: ";
const std::string REPO = "velisca/ner-prova";
// Forty lower-case hexadecimal digits, the form the hub's route accepts. The test of unusable
// settings cuts one digit off to get a revision that is refused.
const std::string REVISIONE = "0123456789abcdef0123456789abcdef01234567";

// Gives the digest as lower-case hexadecimal, high half of each byte first: 0xa3 becomes "a3", and
// the 32 bytes become 64 characters.
std::string sha256(const std::string& dati) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(dati.data(), dati.size(), md, &n, EVP_sha256(), nullptr);
    std::string out;
    static const char* c = "0123456789abcdef";
    for (unsigned int i = 0; i < n; ++i) {
        out.push_back(c[md[i] >> 4]);
        out.push_back(c[md[i] & 15]);
    }
    return out;
}

// A model hub on a loopback port: GET /<repo>/resolve/<commit>/<file>, with
// Range requests answered by the HTTP library.
class HubDiProva {
public:
    // The files are not changed after construction, so the handler threads can read file_ without
    // a lock.
    explicit HubDiProva(std::map<std::string, std::string> file) : file_(std::move(file)) {
        // The first group may contain a slash, because the repository name has the form
        // owner/name. A revision that is not 40 lower-case hexadecimal digits does not match the
        // route, so it is not recorded in richieste_ either.
        s_.Get(R"(/(.+)/resolve/([0-9a-f]{40})/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string nome = req.matches[3];
            {
                std::lock_guard<std::mutex> l(m_);
                // Recorded before the checks, so requests answered with 404 show up as well. A
                // resumed transfer is noted with its range, for example "model.onnx bytes=500-".
                richieste_.push_back(nome + (req.has_header("Range") ? " " + req.get_header_value("Range") : ""));
            }
            if (req.matches[1] != REPO || req.matches[2] != REVISIONE || !file_.count(nome)) {
                res.status = 404;
                return;
            }
            const std::string dati = file_.at(nome);
            // The cut and the hold apply to the weights alone, so the two small files are
            // delivered whole even when the transfer is disturbed.
            const bool grande = nome == "model.onnx";
            res.set_content_provider(dati.size(), "application/octet-stream",
                                     [this, dati, grande](size_t da, size_t quanto, httplib::DataSink& sink) {
                                         const size_t meta = dati.size() / 2;
                                         if (grande && interrompi_ && da >= meta) {
                                             interrompi_ = false;  // only the first transfer is cut
                                             return false;
                                         }
                                         if (grande && trattieni_ && da >= meta) {
                                             std::unique_lock<std::mutex> l(m_);
                                             // The release sets the flag to false, so a request
                                             // that arrives later is not held at all.
                                             cv_.wait_for(l, 60s, [this] { return !trattieni_; });
                                         }
                                         size_t n = std::min(quanto, size_t{4096});
                                         // Ends a chunk exactly at the middle so that the next
                                         // call meets the tests above. A file of 1001 bytes is cut
                                         // or held after 500, the same integer division that the
                                         // resume test uses.
                                         if (grande && (interrompi_ || trattieni_) && da < meta) n = std::min(n, meta - da);
                                         sink.write(dati.data() + da, n);
                                         // Summed over all requests, so a byte sent a second time
                                         // would push the total above the file's size.
                                         if (grande) inviati_ += n;
                                         return true;
                                     });
        });
        porta_ = s_.bind_to_any_port("127.0.0.1");
        t_ = std::thread([this] { s_.listen_after_bind(); });
        while (!s_.is_running()) std::this_thread::sleep_for(5ms);
    }
    ~HubDiProva() {
        // A handler still held would make the join below wait for its time limit.
        rilascia();
        s_.stop();
        t_.join();
    }
    void interrompi_a_meta() { interrompi_ = true; }
    void trattieni_a_meta() { trattieni_ = true; }
    void rilascia() {
        std::lock_guard<std::mutex> l(m_);
        // The flag is atomic, but it is changed under the mutex all the same: otherwise a handler
        // that had just tested it could start waiting after the notification and miss it.
        trattieni_ = false;
        cv_.notify_all();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_); }
    std::vector<std::string> richieste() const {
        // Returns a copy made under the lock, because handler threads may append while the test
        // compares.
        std::lock_guard<std::mutex> l(m_);
        return richieste_;
    }
    size_t inviati_del_modello() const { return inviati_; }
    const std::map<std::string, std::string>& file() const { return file_; }

private:
    httplib::Server s_;
    std::thread t_;
    int porta_ = 0;
    std::map<std::string, std::string> file_;
    std::atomic<bool> interrompi_{false}, trattieni_{false};
    std::atomic<size_t> inviati_{0};
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> richieste_;
};

// A tiny real model: "Mario Rossi" is a person.
std::map<std::string, std::string> file_modello() {
    CartellaTemporanea t;
    const std::vector<std::string> pezzi = {"Mario", "Rossi", "parola"};
    // The labels here are B-PER and I-PER, where the archive tests use FULLNAME. The tests below
    // expect both kinds to come out as [NOME_1].
    genera_modello(t.percorso(), {{"etichette", {"O", "B-PER", "I-PER"}},
                                  {"vocabolario", 5 + pezzi.size()},
                                  {"token", {{"5", {{"etichetta", "B-PER"}, {"score", 0.99}}},
                                             {"6", {{"etichetta", "I-PER"}, {"score", 0.99}}}}}});
    return {{"model.onnx", leggi_file(t.percorso() / "model.onnx")},
            {"config.json", leggi_file(t.percorso() / "config.json")},
            {"tokenizer.json", tokenizer_wordpiece(pezzi).dump()}};
}

std::string impronte(const std::map<std::string, std::string>& file) {
    std::string out;
    // Each file gives "name=digest;", in the map's alphabetical order. The closing semicolon lets
    // a test append one more entry directly.
    for (const auto& [nome, dati] : file) out += nome + "=" + sha256(dati) + ";";
    return out;
}

// The digests and the revision are passed separately from the hub, so a test can serve good files
// and still configure values that do not fit them.
OpzioniServizio dal_hub(const HubDiProva& hub, const std::string& sha, const fs::path& home,
                        const std::string& revisione = REVISIONE) {
    OpzioniServizio o;
    o.ambiente = {{"VELISCA_MODELLO_HUB_URL", hub.url()},
                  {"VELISCA_MODELLO_REPO", REPO},
                  {"VELISCA_MODELLO_REVISIONE", revisione},
                  {"VELISCA_MODELLO_SHA256", sha},
                  // The archive is not asked for while a hub model is set.
                  {"VELISCA_MODEL_ONNX_URL", "http://127.0.0.1:9/model-onnx.tar"},
                  {"HOME", home.string()}};
    return o;
}

json salute(const ServizioDiProva& s) {
    auto r = s.client().Get("/api/health");
    if (!r || r->status != 200) return json::object();
    return json::parse(r->body);
}

bool attendi(const std::function<bool()>& condizione, std::chrono::seconds limite = 60s) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fine) {
        if (condizione()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return condizione();
}

bool preparazione_finita(const ServizioDiProva& s) {
    return attendi([&] { return salute(s).value("neural_in_arrivo", true) == false; });
}

json oscura(const ServizioDiProva& s, const std::string& testo) {
    auto r = s.client().Post("/api/mask", json{{"text", testo}}.dump(), "application/json");
    // A failed request gives an empty object, so callers use a default that makes their check
    // fail.
    return r && r->status == 200 ? json::parse(r->body) : json::object();
}

#define RICHIEDI_PYTHON_ONNX() \
    if (!python_onnx_disponibile()) GTEST_SKIP() << "python3-onnx/numpy assenti: niente modelli"

}  // namespace

TEST(ModelloHub, InArrivoPoiAttivoFileDopoFile) {
    RICHIEDI_PYTHON_ONNX();
    HubDiProva hub(file_modello());
    // Set before the service exists, so even a fast download cannot get past the middle unnoticed.
    hub.trattieni_a_meta();
    CartellaTemporanea home;
    ServizioDiProva s(dal_hub(hub, impronte(hub.file()), home.percorso()));
    const fs::path cartella = home.percorso() / ".velisca" / "model-onnx";
    ASSERT_TRUE(attendi([&] { return fs::exists(cartella / "model.onnx.part"); }));
    // Halfway: the small files are in place, the weights only as a partial file.
    const json h = salute(s);
    EXPECT_EQ(h.value("neural_in_arrivo", false), true) << h.dump();
    EXPECT_EQ(h.value("neural", true), false) << h.dump();
    // The weights stop at half, so the figure can pass 40 while the download stays unfinished. The
    // default of -1 makes a reply without the field count as not there yet.
    EXPECT_TRUE(attendi([&] { return salute(s).value("neural_percento", -1) >= 40; })) << salute(s).dump();
    EXPECT_TRUE(fs::exists(cartella / "config.json"));
    EXPECT_FALSE(fs::exists(cartella / "model.onnx"));
    EXPECT_EQ(oscura(s, "Il cliente Mario Rossi").value("neural", true), false);

    hub.rilascia();
    ASSERT_TRUE(attendi([&] { return salute(s).value("neural", false); })) << s.uscita();
    // Once nothing is arriving the field reads -1. The default of 0 makes a missing field fail.
    EXPECT_EQ(salute(s).value("neural_percento", 0), -1);
    EXPECT_FALSE(fs::exists(cartella / "model.onnx.part"));
    // On the command line too, up to the whole file.
    const std::string uscita = s.uscita();
    // The trailing 4 matches a figure in the forties, the stretch just before the hold. The next
    // search starts from this position, so 100% has to come later in the output.
    const size_t prima = uscita.find("[velisca] modello in arrivo: 4");
    EXPECT_NE(prima, std::string::npos) << uscita;
    EXPECT_NE(uscita.find("[velisca] modello in arrivo: 100%", prima), std::string::npos) << uscita;
    EXPECT_EQ(oscura(s, "Il cliente Mario Rossi ha firmato.").value("masked_text", ""), "Il cliente [NOME_1] ha firmato.");
    // The order matters: the small files come first and the weights last, each asked for once and
    // without a range.
    EXPECT_EQ(hub.richieste(), (std::vector<std::string>{"config.json", "tokenizer.json", "model.onnx"}));
}

TEST(ModelloHub, TrasferimentoInterrottoRipresoAlProssimoAvvio) {
    RICHIEDI_PYTHON_ONNX();
    HubDiProva hub(file_modello());
    hub.interrompi_a_meta();
    CartellaTemporanea home;
    const fs::path cartella = home.percorso() / ".velisca" / "model-onnx";
    const size_t dimensione = hub.file().at("model.onnx").size();
    {
        ServizioDiProva s(dal_hub(hub, impronte(hub.file()), home.percorso()));
        ASSERT_TRUE(preparazione_finita(s));
        EXPECT_NE(s.uscita().find(RIGA_FALLITO + "trasferimento interrotto"), std::string::npos) << s.uscita();
        // The partial file must stay after the failure and hold exactly what was sent, since the
        // next start continues from its size.
        EXPECT_EQ(fs::file_size(cartella / "model.onnx.part"), dimensione / 2);
        EXPECT_FALSE(salute(s).value("neural", true));
    }
    {
        ServizioDiProva s(dal_hub(hub, impronte(hub.file()), home.percorso()));
        ASSERT_TRUE(attendi([&] { return salute(s).value("neural", false); })) << s.uscita();
    }
    // The second start asked only for the rest, and the small files not again.
    EXPECT_EQ(hub.richieste(), (std::vector<std::string>{"config.json", "tokenizer.json", "model.onnx",
                                                         "model.onnx bytes=" + std::to_string(dimensione / 2) + "-"}));
    // The first half plus the rest equals the file size, so the resumed transfer repeated no byte.
    EXPECT_EQ(hub.inviati_del_modello(), dimensione);
    // Comparing the content shows that the second part was added at the right place, which the
    // byte count alone cannot tell.
    EXPECT_EQ(leggi_file(cartella / "model.onnx"), hub.file().at("model.onnx"));
}

TEST(ModelloHub, FileDiversoRifiutatoEdEliminatoLeRegoleOscurano) {
    RICHIEDI_PYTHON_ONNX();
    HubDiProva hub(file_modello());
    CartellaTemporanea home;
    std::map<std::string, std::string> attese = hub.file();
    // One extra space would not change the meaning of the JSON, but it changes the digest, so the
    // file the hub serves no longer matches.
    attese["tokenizer.json"] += " ";  // the build expects another tokenizer.json
    ServizioDiProva s(dal_hub(hub, impronte(attese), home.percorso()));
    ASSERT_TRUE(preparazione_finita(s));
    const fs::path cartella = home.percorso() / ".velisca" / "model-onnx";
    EXPECT_NE(s.uscita().find(RIGA_FALLITO + "tokenizer.json scaricato non corrisponde all'impronta attesa"),
              std::string::npos)
        << s.uscita();
    EXPECT_FALSE(fs::exists(cartella / "tokenizer.json"));
    EXPECT_FALSE(fs::exists(cartella / "tokenizer.json.part"));
    // The weights come after the tokenizer, so the refusal must stop the preparation before they
    // are put in place.
    EXPECT_FALSE(fs::exists(cartella / "model.onnx"));
    const json h = salute(s);
    EXPECT_EQ(h.value("neural", true), false);
    EXPECT_EQ(h.value("neural_atteso", true), false);
    const json r = oscura(s, "Scrivere a mario.rossi@example.it");
    EXPECT_EQ(r.value("masked_text", ""), "Scrivere a [EMAIL_1]");
    EXPECT_EQ(r.value("neural", true), false);
}

TEST(ModelloHub, ImpostazioniInutilizzabiliRifiutatePrimaDiScaricare) {
    // The contents can be trivial, because the settings have to be refused before a file is
    // requested.
    HubDiProva hub({{"config.json", "{}"}, {"tokenizer.json", "{}"}, {"model.onnx", "x"}});
    const std::string buone = impronte(hub.file());
    struct Caso {
        const char* nome;
        std::string revisione, sha, atteso;
    };
    // The third row lists config.json alone, and the first file found missing is tokenizer.json.
    // The last row appends a bad digest after a complete valid list, so a good entry for
    // model.onnx does not excuse a second, malformed one.
    const std::vector<Caso> casi = {
        {"revisione non fissata", "main", buone, "revisione del modello non fissata"},
        {"revisione corta", REVISIONE.substr(0, 39), buone, "revisione del modello non fissata"},
        {"impronta mancante", REVISIONE, "config.json=" + sha256("{}"), "manca l'impronta SHA-256 di tokenizer.json"},
        {"impronta non esadecimale", REVISIONE, buone + "model.onnx=xyz", "impronta SHA-256 non valida"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        CartellaTemporanea home;
        ServizioDiProva s(dal_hub(hub, c.sha, home.percorso(), c.revisione));
        ASSERT_TRUE(preparazione_finita(s));
        EXPECT_NE(s.uscita().find(RIGA_FALLITO + c.atteso), std::string::npos) << s.uscita();
        EXPECT_EQ(oscura(s, "Scrivere a mario.rossi@example.it").value("masked_text", ""), "Scrivere a [EMAIL_1]");
    }
    // The hub is shared by the four rounds, so one empty list at the end covers them all.
    EXPECT_TRUE(hub.richieste().empty());
}

// The real model the test set-up prepared (dslim/distilbert-NER, int8), served
// by the loopback hub: the status bar goes from "in arrivo" to "attivo", and
// a firm in prose that the rules leave is masked once the model is active.
TEST(ModelloHub, ModelloVeroDalHubFinoAdAttivo) {
    const fs::path vero = VELISCA_MODELLO_VERO;
    if (!fs::exists(vero / "model.onnx")) GTEST_SKIP() << "modello vero assente in " << vero << ": lo prepara ./scripts/setup.sh";
    std::map<std::string, std::string> file;
    for (const char* f : {"config.json", "tokenizer.json", "model.onnx"}) file[f] = leggi_file(vero / f);
    HubDiProva hub(std::move(file));
    // Holding the weights leaves time to mask the letter once without the model, which gives the
    // later result something to be compared with.
    hub.trattieni_a_meta();
    CartellaTemporanea home;
    ServizioDiProva s(dal_hub(hub, impronte(hub.file()), home.percorso()));
    ASSERT_TRUE(attendi([&] { return salute(s).value("neural_percento", -1) >= 40; })) << s.uscita();
    const json h = salute(s);
    EXPECT_EQ(h.value("neural_in_arrivo", false), true) << h.dump();
    EXPECT_EQ(h.value("neural", true), false) << h.dump();
    // A firm in prose: no legal form, no keyword for the rules.
    const std::string lettera = "Gentili signori,\nil fornitore resta Microsoft, come deciso ieri.\n";
    // This first pass proves that the rules alone leave the firm's name in the text. Without it
    // the final check could not credit the model with the masking.
    const json prima = oscura(s, lettera);
    EXPECT_EQ(prima.value("neural", true), false);
    EXPECT_NE(prima.value("masked_text", "").find("Microsoft"), std::string::npos);
    hub.rilascia();
    // The same letter is sent again once the model is active, so the difference between the two
    // replies comes from the model.
    ASSERT_TRUE(attendi([&] { return salute(s).value("neural", false); })) << s.uscita();
    const std::string dopo = oscura(s, lettera).value("masked_text", "");
    EXPECT_EQ(dopo.find("Microsoft"), std::string::npos) << dopo;
    EXPECT_NE(dopo.find("[DITTA_1]"), std::string::npos) << dopo;
}

}  // namespace velisca::prova
