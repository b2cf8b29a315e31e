// Provisioning of the neural model, through the real service: which folder is
// used, the download from a loopback server into the partial file, unpacking
// plain and compressed tar archives, hostile archives, the failure line and
// the three health fields.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "comune/comune.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca::prova {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The reason for the failure follows this prefix on the same line. Tests count the prefix to
// require exactly one line, or require that it is absent.
const std::string RIGA_FALLITO = "[velisca] download modello ONNX fallito: ";

// ---------------------------------------------------------------------------
// Tar archives made here, with libarchive.

struct VoceTar {
    // The defaults let the tables below name just what matters. For links the content stays empty
    // and the target is the fourth argument, as in {"model-onnx/su", 'l', "", "../../"}.
    VoceTar(std::string n, char t = 'f', std::string c = {}, std::string l = {}, mode_t m = 0644)
        : nome(std::move(n)), tipo(t), contenuto(std::move(c)), collegamento(std::move(l)), modo(m) {}
    std::string nome;
    char tipo = 'f';  // f file, d folder, l symbolic link, h hard link, c character device, p named pipe
    std::string contenuto;
    // A symbolic link's target is relative to the link's own folder ("leggimi.txt"), while a hard
    // link's target is a path within the archive ("model-onnx/leggimi.txt").
    std::string collegamento;
    mode_t modo = 0644;
};

// Builds the archive in memory and returns its bytes. A filter name other than the three below,
// such as the empty string, adds no compression and gives a plain tar.
std::string crea_tar(const std::vector<VoceTar>& voci, const std::string& filtro = "gzip") {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (filtro == "gzip") archive_write_add_filter_gzip(a);
    else if (filtro == "bzip2") archive_write_add_filter_bzip2(a);
    else if (filtro == "xz") archive_write_add_filter_xz(a);
    std::string out;
    // libarchive hands its output to this callback in blocks, and each one is appended to out
    // through the user pointer. For that reason out must stay alive and in place until the archive
    // has been closed.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* d, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(d)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& v : voci) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, v.nome.c_str());
        archive_entry_set_perm(e, v.modo);
        archive_entry_set_mtime(e, 1700000000, 0);
        switch (v.tipo) {
            case 'f':
                archive_entry_set_filetype(e, AE_IFREG);
                // The size has to be known before the header is written, because tar stores it
                // there and a reader uses it to find the next entry.
                archive_entry_set_size(e, static_cast<la_int64_t>(v.contenuto.size()));
                break;
            case 'd': archive_entry_set_filetype(e, AE_IFDIR); break;
            case 'l':
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, v.collegamento.c_str());
                break;
            case 'h':
                // In tar a hard link is a regular entry that carries a target and no body, hence
                // the size of zero.
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, v.collegamento.c_str());
                archive_entry_set_size(e, 0);
                break;
            case 'c':
                archive_entry_set_filetype(e, AE_IFCHR);
                // The device numbers are just recorded in the header. No device node is created
                // here, so building this archive needs no privileges.
                archive_entry_set_rdev(e, makedev(1, 3));
                break;
            case 'p': archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a string.
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (v.tipo == 'f' && !v.contenuto.empty()) archive_write_data(a, v.contenuto.data(), v.contenuto.size());
        archive_entry_free(e);
    }
    // Closing writes the end-of-archive blocks and flushes the compressor through the callback.
    // Before this call out may still be incomplete.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// ---------------------------------------------------------------------------
// The vendor's server, on a loopback port.

class ServerModello {
public:
    // blocca_a_meta sends the first half and waits for rilascia(), and corto breaks off at the
    // same point. errore_404 and rinvio act on the main path alone, so /altro/model-onnx.tar still
    // delivers the archive in those modes.
    enum class Modo { normale, blocca_a_meta, corto, errore_404, rinvio };

    // The constructor returns once the server is listening, so a service started next can connect
    // at once and the destructor has a running server to stop.
    ServerModello() {
        const auto servi = [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the mode is looked at, so error replies and redirects count as well:
            // a redirect that is followed adds two.
            ++richieste_;
            if (modo_ == Modo::errore_404 && req.path == "/model-onnx.tar") {
                res.status = 404;
                return;
            }
            if (modo_ == Modo::rinvio && req.path == "/model-onnx.tar") {
                res.status = 302;
                res.set_header("Location", rinvio_);
                return;
            }
            // The provider runs after this handler has returned, so it captures its own copy of
            // the bytes instead of referring to a local.
            const std::string dati = archivio_;
            const size_t meta = dati.size() / 2;
            // The full length is announced even in the modes that stop halfway, which lets the
            // client tell a short transfer from a complete one.
            res.set_content_provider(dati.size(), "application/x-tar",
                                     [this, dati, meta](size_t da, size_t quanto, httplib::DataSink& sink) {
                                         // Returning false makes the HTTP library give up the
                                         // response, so the client receives fewer bytes than
                                         // announced.
                                         if (modo_ == Modo::corto && da >= meta) return false;
                                         if (modo_ == Modo::blocca_a_meta && da >= meta) {
                                             std::unique_lock<std::mutex> l(m_);
                                             // The predicate lets the wait end at once if the
                                             // release came first, and the mutex is free during
                                             // the wait so that rilascia() can take it. The limit
                                             // of 60 seconds keeps a test that fails before
                                             // releasing from hanging.
                                             cv_.wait_for(l, 60s, [this] { return rilasciato_; });
                                         }
                                         size_t n = std::min(quanto, size_t{4096});
                                         // Clips the chunk so that one offset falls exactly on the
                                         // middle. With 10000 bytes the chunks start at 0 (4096
                                         // bytes) and 4096 (904 bytes), and the next call has da
                                         // equal to 5000, where the tests above take effect.
                                         if ((modo_ == Modo::corto || modo_ == Modo::blocca_a_meta) && da < meta)
                                             n = std::min(n, meta - da);
                                         sink.write(dati.data() + da, n);
                                         return true;
                                     });
        };
        s_.Get("/model-onnx.tar", servi);
        s_.Get("/altro/model-onnx.tar", servi);
        // Binding happens before the thread starts, so porta_ is already set when url() is first
        // called and the tests need no fixed port.
        porta_ = s_.bind_to_any_port("127.0.0.1");
        t_ = std::thread([this] { s_.listen_after_bind(); });
        while (!s_.is_running()) std::this_thread::sleep_for(5ms);
    }
    ~ServerModello() {
        // The release has to come first: a handler still held at the middle would keep the server
        // thread, and with it the join, waiting until its time limit.
        rilascia();
        s_.stop();
        t_.join();
    }
    // Call this while no transfer is running. Handlers read archivio_ and rinvio_ without a lock,
    // and just modo_ is atomic; the tests set the server up before they start the service.
    void imposta(std::string archivio, Modo modo = Modo::normale, std::string rinvio = {}) {
        archivio_ = std::move(archivio);
        modo_ = modo;
        rinvio_ = std::move(rinvio);
    }
    void rilascia() {
        std::lock_guard<std::mutex> l(m_);
        // Set under the mutex so that a handler about to wait cannot miss the notification. It is
        // not reset, so after one release later transfers from this server are no longer held.
        rilasciato_ = true;
        cv_.notify_all();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/model-onnx.tar"; }
    int porta() const { return porta_; }
    int richieste() const { return richieste_; }

private:
    httplib::Server s_;
    std::thread t_;
    int porta_ = 0;
    std::string archivio_;
    std::atomic<Modo> modo_{Modo::normale};
    std::string rinvio_;
    // Atomic because the server's handler threads increment it while the test thread polls it.
    std::atomic<int> richieste_{0};
    std::mutex m_;
    std::condition_variable cv_;
    bool rilasciato_ = false;
};

// Without a 200 reply the result is an empty object, so the default passed to value() decides.
// Callers pick the default that reads as "not yet" or as a failure.
json salute(const ServizioDiProva& s) {
    auto r = s.client().Get("/api/health");
    if (!r || r->status != 200) return json::object();
    return json::parse(r->body);
}

bool attendi(const std::function<bool()>& condizione, std::chrono::seconds limite = 60s) {
    // A steady clock keeps the limit correct even if the system time is changed during the wait.
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fine) {
        if (condizione()) return true;
        std::this_thread::sleep_for(25ms);
    }
    // One last look after the limit, so a condition that became true during the final sleep still
    // counts.
    return condizione();
}

// The preparation is over when the flag is down and the folder is either
// set (and loading was attempted) or not.
bool preparazione_finita(const ServizioDiProva& s, const std::string& attesa_in_uscita = "") {
    // A missing reply reads as "still arriving", so a service that is not up yet does not look
    // finished. The flag and the output are read separately, and a test that expects a line in the
    // output passes it here to wait for both.
    return attendi([&] {
        const json h = salute(s);
        return h.value("neural_in_arrivo", true) == false &&
               (attesa_in_uscita.empty() || s.uscita().find(attesa_in_uscita) != std::string::npos);
    });
}

size_t conta(const std::string& testo, const std::string& cosa) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches would be counted too: "aa"
    // occurs twice in "aaa".
    for (size_t p = testo.find(cosa); p != std::string::npos; p = testo.find(cosa, p + 1)) ++n;
    return n;
}

mode_t permessi(const fs::path& p) {
    // lstat looks at the entry itself and does not follow a symbolic link.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // The mask keeps the set-user-id, set-group-id and sticky bits, so a file left with 04600 does
    // not pass for 0600.
    return st.st_mode & 07777;
}

// The files of a real model folder, made by the generator.
struct ModelloVero {
    std::string onnx, tokenizer, config;
};

// The model is generated at the first call and shared by later tests in the same process. Callers
// run RICHIEDI_PYTHON_ONNX first, because the generator needs Python with onnx.
const ModelloVero& modello_vero() {
    static const ModelloVero m = [] {
        CartellaTemporanea t;
        const std::vector<std::string> pezzi = {"Mario", "Rossi", "parola"};
        // Five ids come before the words, so Mario is 5, Rossi is 6 and parola is 7 in a
        // vocabulary of 8. The two labelled tokens are therefore the first name and the surname,
        // and parola gets no entity label.
        genera_modello(t.percorso(), {{"etichette", {"O", "B-FULLNAME", "I-FULLNAME"}},
                                      {"vocabolario", 5 + pezzi.size()},
                                      {"token", {{"5", {{"etichetta", "B-FULLNAME"}, {"score", 0.99}}},
                                                 {"6", {{"etichetta", "I-FULLNAME"}, {"score", 0.99}}}}}});
        ModelloVero v;
        // The contents are kept as strings, so the tests that use them depend on no folder left on
        // disk.
        v.onnx = leggi_file(t.percorso() / "model.onnx");
        v.config = leggi_file(t.percorso() / "config.json");
        v.tokenizer = tokenizer_wordpiece(pezzi).dump();
        return v;
    }();
    return m;
}

std::vector<VoceTar> voci_modello_vero() {
    const auto& m = modello_vero();
    return {{"model-onnx/", 'd', "", "", 0755},
            {"model-onnx/model.onnx", 'f', m.onnx},
            {"model-onnx/tokenizer.json", 'f', m.tokenizer},
            {"model-onnx/config.json", 'f', m.config}};
}

// A model folder whose model.onnx is not a model: extraction can be checked
// without the generator, and loading fails.
std::vector<VoceTar> voci_modello_finto() {
    // Such a model still counts as found, so the tests that use it expect neural false together
    // with neural_atteso true.
    return {{"model-onnx/model.onnx", 'f', "non è un modello"}, {"model-onnx/config.json", 'f', "{}"}};
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper it
// would leave the test running.
#define RICHIEDI_PYTHON_ONNX()                 \
    if (!python_onnx_disponibile()) GTEST_SKIP() << "python3-onnx/numpy assenti: niente modelli"

OpzioniServizio con_url(const std::string& url, std::map<std::string, std::string> altro = {}) {
    OpzioniServizio o;
    o.ambiente = std::move(altro);
    // Written after altro is moved in, so the url argument wins over an entry with the same name
    // in altro.
    o.ambiente["VELISCA_MODEL_ONNX_URL"] = url;
    return o;
}

void verifica_campi(const json& h, bool neural, bool atteso, bool in_arrivo) {
    // The default is the opposite of what is expected, here and below, so a field missing from the
    // reply fails the check instead of passing unnoticed.
    EXPECT_EQ(h.value("neural", !neural), neural) << h.dump();
    EXPECT_EQ(h.value("neural_atteso", !atteso), atteso) << h.dump();
    EXPECT_EQ(h.value("neural_in_arrivo", !in_arrivo), in_arrivo) << h.dump();
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(Modello, PrimoAvvioScaricaEstraeECarica) {
    RICHIEDI_PYTHON_ONNX();
    ServerModello server;
    std::vector<VoceTar> voci = voci_modello_vero();
    // Entries whose modes are too open (06777, 0777) and one too closed (0): all of them must end
    // up as 0600 or 0700. The hard link comes after leggimi.txt because its target has to exist
    // when the link is created.
    voci.push_back({"model-onnx/leggimi.txt", 'f', "ciao", "", 06777});
    voci.push_back({"model-onnx/chiuso.txt", 'f', "ciao", "", 0});
    voci.push_back({"model-onnx/sotto/", 'd', "", "", 0777});
    voci.push_back({"model-onnx/collegamento", 'l', "", "leggimi.txt"});
    voci.push_back({"model-onnx/rigido", 'h', "", "model-onnx/leggimi.txt"});
    // Holding the transfer at the middle gives the test a stable moment to look at the health
    // fields, the partial file and masking without the model.
    server.imposta(crea_tar(voci), ServerModello::Modo::blocca_a_meta);

    ServizioDiProva s(con_url(server.url()));
    const fs::path utente = s.home() / ".velisca";
    // A request seen by the server proves that the download has begun, so the checks that follow
    // cannot run before it.
    ASSERT_TRUE(attendi([&] { return server.richieste() > 0; }));
    // While the archive arrives.
    json h = salute(s);
    verifica_campi(h, false, true, true);
    EXPECT_TRUE(fs::exists(utente / "model-onnx.tar.part"));
    // Masking works meanwhile, without the recogniser.
    auto r = s.client().Post("/api/mask", json{{"text", "Il cliente Mario Rossi"}}.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["neural"], false);

    server.rilascia();
    // neural turns true after unpacking and loading, so from here on the files can be examined
    // without another wait.
    ASSERT_TRUE(attendi([&] { return salute(s).value("neural", false); })) << s.uscita();
    verifica_campi(salute(s), true, true, false);
    EXPECT_FALSE(fs::exists(utente / "model-onnx.tar.part"));
    EXPECT_TRUE(fs::is_regular_file(utente / "model-onnx" / "model.onnx"));
    EXPECT_EQ(s.uscita().find(RIGA_FALLITO), std::string::npos) << s.uscita();
    // The user's alone, whatever the archive says.
    EXPECT_EQ(permessi(utente / "model-onnx" / "leggimi.txt"), 0600u);
    EXPECT_EQ(permessi(utente / "model-onnx" / "chiuso.txt"), 0600u);
    EXPECT_EQ(permessi(utente / "model-onnx" / "model.onnx"), 0600u);
    EXPECT_EQ(permessi(utente / "model-onnx" / "sotto"), 0700u);
    EXPECT_TRUE(fs::is_symlink(utente / "model-onnx" / "collegamento"));
    // Reading the text through the hard link shows that it was joined to leggimi.txt and not
    // created as an empty file, since its own entry has no body.
    EXPECT_EQ(leggi_file(utente / "model-onnx" / "rigido"), "ciao");

    r = s.client().Post("/api/mask", json{{"text", "Il cliente Mario Rossi ha firmato."}}.dump(), "application/json");
    ASSERT_TRUE(r);
    const json esito = json::parse(r->body);
    EXPECT_EQ(esito["neural"], true);
    // One placeholder for both words shows that the B- and I- labels were joined into a single
    // name.
    EXPECT_EQ(esito["masked_text"], "Il cliente [NOME_1] ha firmato.");
    // A single request for the whole run: the held transfer was waited for, not restarted.
    EXPECT_EQ(server.richieste(), 1);
}

// The URL ends in .tar and the content type is application/x-tar in all four rounds, so nothing
// but the bytes tells the service which compression was used.
TEST(Modello, CompressioniRiconosciuteDalContenuto) {
    ServerModello server;
    for (const std::string filtro : {"", "gzip", "bzip2", "xz"}) {
        SCOPED_TRACE(filtro.empty() ? "tar" : filtro);
        server.imposta(crea_tar(voci_modello_finto(), filtro));
        ServizioDiProva s(con_url(server.url()));
        ASSERT_TRUE(preparazione_finita(s));
        EXPECT_TRUE(fs::is_regular_file(s.home() / ".velisca" / "model-onnx" / "model.onnx"));
        EXPECT_FALSE(fs::exists(s.home() / ".velisca" / "model-onnx.tar.part"));
        // Found but not loadable: the page may still expect it, it never comes this run.
        verifica_campi(salute(s), false, true, false);
        // A model that arrives and then fails to load is not a failed download, so the failure
        // line must stay absent.
        EXPECT_EQ(s.uscita().find(RIGA_FALLITO), std::string::npos) << s.uscita();
    }
}

// The files of the downloaded model are created 0600 and its folders 0700
// in the data folder, whatever modes the vendor's archive carries (0644,
// 0755, set-user-id, none at all).
TEST(Modello, FileDelModelloSoloDellUtente) {
    ServerModello server;
    std::vector<VoceTar> voci = {{"model-onnx/", 'd', "", "", 0755}};
    for (auto& v : voci_modello_finto()) voci.push_back(v);  // 0644
    voci.push_back({"model-onnx/eseguibile", 'f', "x", "", 06777});
    voci.push_back({"model-onnx/chiuso", 'f', "x", "", 0});
    voci.push_back({"model-onnx/sotto/", 'd', "", "", 0777});
    voci.push_back({"model-onnx/sotto/dati.bin", 'f', "x", "", 0664});
    server.imposta(crea_tar(voci));
    ServizioDiProva s(con_url(server.url()));
    ASSERT_TRUE(preparazione_finita(s));
    const fs::path m = s.home() / ".velisca" / "model-onnx";
    // Expected modes after extraction, relative to the model folder. The "." row checks that
    // folder itself, which the archive lists as 0755.
    const std::pair<const char*, mode_t> attesi[] = {
        {"model.onnx", 0600}, {"config.json", 0600}, {"eseguibile", 0600}, {"chiuso", 0600},
        {"sotto/dati.bin", 0600}, {"sotto", 0700}, {".", 0700},
    };
    for (const auto& [nome, modo] : attesi) EXPECT_EQ(permessi(m / nome), unsigned(modo)) << nome;
}

// Each round places one entry that must be refused between two ordinary ones. The files then show
// that extraction got as far as the bad entry and stopped there.
TEST(Modello, ArchiviOstiliFermanoLEstrazione) {
    ServerModello server;
    struct Caso {
        const char* nome;
        std::vector<VoceTar> voci;
        std::string voce_rifiutata;
    };
    // Gives the absolute-path case a target that the test can inspect afterwards, apart from the
    // service's home folder.
    CartellaTemporanea fuori_radice;
    const std::string fuori_assoluto = (fuori_radice.percorso() / "assoluto.txt").string();
    const std::vector<Caso> casi = {
        {"voce con ..", {{"../fuori.txt", 'f', "x"}}, "../fuori.txt"},
        {"voce che risale dall'interno", {{"model-onnx/../../fuori.txt", 'f', "x"}}, "model-onnx/../../fuori.txt"},
        {"nome assoluto", {{fuori_assoluto, 'f', "x"}}, fuori_assoluto},
        {"collegamento assoluto", {{"model-onnx/etc", 'l', "", "/etc"}}, "model-onnx/etc"},
        {"collegamento che risale", {{"model-onnx/su", 'l', "", "../../"}}, "model-onnx/su"},
        {"collegamento rigido fuori", {{"model-onnx/rigido", 'h', "", "../fuori.txt"}}, "model-onnx/rigido"},
        {"collegamento rigido assoluto", {{"model-onnx/passwd", 'h', "", "/etc/passwd"}}, "model-onnx/passwd"},
        {"file di dispositivo", {{"model-onnx/nullo", 'c'}}, "model-onnx/nullo"},
        {"pipe con nome", {{"model-onnx/tubo", 'p'}}, "model-onnx/tubo"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // prima.txt must survive and the model.onnx added last must not appear. If the refused
        // entry were merely skipped, model.onnx would be there and this test would fail.
        std::vector<VoceTar> voci = {{"model-onnx/prima.txt", 'f', "scritto prima"}};
        voci.insert(voci.end(), c.voci.begin(), c.voci.end());
        voci.push_back({"model-onnx/model.onnx", 'f', "mai scritto"});
        server.imposta(crea_tar(voci));
        ServizioDiProva s(con_url(server.url()));
        // Waits for the failure line as well as the flag, because the checks below read the
        // refused name from the output.
        ASSERT_TRUE(preparazione_finita(s, RIGA_FALLITO)) << s.uscita();
        const std::string out = s.uscita();
        EXPECT_EQ(conta(out, RIGA_FALLITO), 1u) << out;
        EXPECT_NE(out.find("voce rifiutata nell'archivio: " + c.voce_rifiutata), std::string::npos) << out;
        // neural_atteso is false here, unlike after a failed load, because no model.onnx reached
        // the folder.
        verifica_campi(salute(s), false, false, false);
        // Entries before the refused one stay; nothing after it, nothing outside.
        const fs::path utente = s.home() / ".velisca";
        EXPECT_EQ(leggi_file(utente / "model-onnx" / "prima.txt"), "scritto prima");
        EXPECT_FALSE(fs::exists(utente / "model-onnx" / "model.onnx"));
        // Both climbing names lead here: from .velisca, "../fuori.txt" and
        // "model-onnx/../../fuori.txt" each resolve to fuori.txt in the home folder.
        EXPECT_FALSE(fs::exists(s.home() / "fuori.txt"));
        EXPECT_FALSE(fs::exists(fuori_assoluto));
        // symlink_status examines the link itself. A plain exists() follows links, so one whose
        // target is missing would look as if it had not been created.
        for (const char* n : {"etc", "su", "rigido", "passwd", "nullo", "tubo"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(utente / "model-onnx" / n))) << n;
    }
}

// Whatever goes wrong on the way, the outcome must be the same: one failure line with its own
// reason, three false fields, no model folder and a service that still masks.
TEST(Modello, TrasferimentiFallitiUnaRigaECampiFalsi) {
    ServerModello server;
    const std::string archivio = crea_tar(voci_modello_finto());
    struct Caso {
        const char* nome;
        ServerModello::Modo modo;
        std::string url;
        std::string nel_messaggio;
    };
    const int chiusa = porta_libera();
    // Plain http works towards the loopback address, as the other tests show. The example.com rows
    // require that it is refused for another host, both when set directly and when reached through
    // a redirect.
    const std::vector<Caso> casi = {
        {"trasferimento corto", ServerModello::Modo::corto, server.url(), "trasferimento interrotto"},
        {"errore del server", ServerModello::Modo::errore_404, server.url(), "HTTP 404"},
        {"server irraggiungibile", ServerModello::Modo::normale,
         "http://127.0.0.1:" + std::to_string(chiusa) + "/model-onnx.tar", "errore di rete"},
        {"http verso un altro host", ServerModello::Modo::normale, "http://example.com/model-onnx.tar", "serve https"},
        {"rinvio verso http esterno", ServerModello::Modo::rinvio, server.url(), "non ammesso"},
        {"archivio illeggibile", ServerModello::Modo::normale, server.url(), "illeggibile"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // The redirect target is passed in every round but is used in rinvio mode alone. The 5000
        // equal letters arrive as a complete transfer, so that case fails on reading the archive
        // and not on the network.
        server.imposta(std::string(c.nome) == "archivio illeggibile" ? std::string(5000, 'x') : archivio, c.modo,
                       "http://example.com/model-onnx.tar");
        ServizioDiProva s(con_url(c.url));
        ASSERT_TRUE(preparazione_finita(s, RIGA_FALLITO)) << s.uscita();
        const std::string out = s.uscita();
        EXPECT_EQ(conta(out, RIGA_FALLITO), 1u) << out;
        const size_t p = out.find(RIGA_FALLITO);
        // The search starts at the failure line, so the same words printed earlier cannot satisfy
        // it.
        EXPECT_NE(out.find(c.nel_messaggio, p), std::string::npos) << out;
        verifica_campi(salute(s), false, false, false);
        // No folder may be left behind, since a later start could otherwise take it for a model.
        EXPECT_FALSE(fs::exists(s.home() / ".velisca" / "model-onnx"));
        // The service keeps serving.
        auto r = s.client().Post("/api/mask", json{{"text", "Scrivere a mario.rossi@example.it"}}.dump(),
                                 "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
}

TEST(Modello, UnAvvioFallitoSiRiprovaAlSuccessivo) {
    ServerModello server;
    // The home folder outlives each service, and passing it as HOME makes the three starts see the
    // same files. The inner blocks end one service before the next begins.
    CartellaTemporanea home;
    server.imposta(crea_tar(voci_modello_finto()), ServerModello::Modo::corto);
    {
        ServizioDiProva s(con_url(server.url(), {{"HOME", home.percorso().string()}}));
        ASSERT_TRUE(preparazione_finita(s, RIGA_FALLITO));
    }
    // The mode goes back to normale through the default argument, so the second start receives the
    // whole archive.
    server.imposta(crea_tar(voci_modello_finto()));
    {
        ServizioDiProva s(con_url(server.url(), {{"HOME", home.percorso().string()}}));
        ASSERT_TRUE(preparazione_finita(s));
        EXPECT_EQ(s.uscita().find(RIGA_FALLITO), std::string::npos) << s.uscita();
        EXPECT_TRUE(fs::exists(home.percorso() / ".velisca" / "model-onnx" / "model.onnx"));
        EXPECT_FALSE(fs::exists(home.percorso() / ".velisca" / "model-onnx.tar.part"));
    }
    // One cut transfer and one complete transfer. A retry within the first run would make this
    // three.
    EXPECT_EQ(server.richieste(), 2);
    // Once model.onnx is there, no start downloads again.
    {
        ServizioDiProva s(con_url(server.url(), {{"HOME", home.percorso().string()}}));
        ASSERT_TRUE(preparazione_finita(s));
        // The stored file is not a real model, so neural stays false, yet its presence is enough
        // to keep neural_atteso true and to prevent a download.
        verifica_campi(salute(s), false, true, false);
    }
    EXPECT_EQ(server.richieste(), 2);
}

TEST(Modello, RinvioSeguito) {
    ServerModello server;
    // The Location is a path without a host, so the client has to resolve it against the server it
    // came from. The handler redirects the main path alone, so the second request gets the archive
    // and the count below is two.
    server.imposta(crea_tar(voci_modello_finto()), ServerModello::Modo::rinvio, "/altro/model-onnx.tar");
    ServizioDiProva s(con_url(server.url()));
    ASSERT_TRUE(preparazione_finita(s));
    EXPECT_EQ(s.uscita().find(RIGA_FALLITO), std::string::npos) << s.uscita();
    EXPECT_TRUE(fs::exists(s.home() / ".velisca" / "model-onnx" / "model.onnx"));
    EXPECT_EQ(server.richieste(), 2);
}

TEST(Modello, ArchivioSenzaModelloNessunaRiga) {
    ServerModello server;
    // model.onnx sits at the top level instead of in model-onnx/. The archive unpacks without
    // error, so there is no failure line, but no model is found and neural_atteso is false.
    server.imposta(crea_tar({{"altro/leggimi.txt", 'f', "x"}, {"model.onnx", 'f', "fuori posto"}}));
    ServizioDiProva s(con_url(server.url()));
    ASSERT_TRUE(preparazione_finita(s));
    verifica_campi(salute(s), false, false, false);
    EXPECT_EQ(s.uscita().find(RIGA_FALLITO), std::string::npos) << s.uscita();
    EXPECT_FALSE(fs::exists(s.home() / ".velisca" / "model-onnx.tar.part"));
}

// Which folder the engine gets: a downloaded model wins over the program's
// "model"; a program "model" counts only with its config.json. A program
// model without model.onnx (a general pipeline folder) is not supported: it
// is found, fails to load, and nothing is downloaded.
TEST(Modello, RisoluzioneDellaCartella) {
    RICHIEDI_PYTHON_ONNX();
    ServerModello server;
    server.imposta(crea_tar(voci_modello_finto()));
    const auto& vero = modello_vero();
    struct Caso {
        const char* nome;
        bool scaricato, programma_config;
        bool neural, atteso;
        int richieste;
    };
    // In the first row the program's folder has no model.onnx, so neural can be true only through
    // the downloaded one. In the last row the missing config.json causes one download, whose
    // model.onnx cannot be loaded: neural false, neural_atteso true.
    const std::vector<Caso> casi = {
        {"scaricato e del programma", true, true, true, true, 0},
        {"solo del programma, senza model.onnx", false, true, false, true, 0},
        {"del programma senza config.json", false, false, false, true, 1},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // The server is shared by all rounds, so requests are counted as a difference from this
        // value.
        const int prima = server.richieste();
        CartellaTemporanea home, programma;
        if (c.scaricato) {
            const fs::path d = home.percorso() / ".velisca" / "model-onnx";
            fs::create_directories(d);
            std::ofstream(d / "model.onnx", std::ios::binary) << vero.onnx;
            std::ofstream(d / "tokenizer.json") << vero.tokenizer;
            std::ofstream(d / "config.json") << vero.config;
        }
        fs::create_directories(programma.percorso() / "model");
        // The weights file is present in every round, so config.json alone decides whether the
        // program's folder counts.
        std::ofstream(programma.percorso() / "model" / "pytorch_model.bin") << "pesi";
        if (c.programma_config) std::ofstream(programma.percorso() / "model" / "config.json") << vero.config;
        OpzioniServizio o = con_url(server.url(), {{"HOME", home.percorso().string()}});
        o.argomenti = {"--cartella", programma.percorso().string()};
        ServizioDiProva s(o);
        // The flag can drop before loading has finished, so where a working model is expected the
        // wait goes on until neural is true.
        ASSERT_TRUE(attendi([&] {
            const json h = salute(s);
            return !h.value("neural_in_arrivo", true) && (!c.neural || h.value("neural", false));
        }));
        std::this_thread::sleep_for(200ms);  // a load that would wrongly succeed has time to show
        verifica_campi(salute(s), c.neural, c.atteso, false);
        EXPECT_EQ(server.richieste() - prima, c.richieste);
    }
}

TEST(Modello, SenzaLibreriaOnnxRuntimeSiMaschera) {
    RICHIEDI_PYTHON_ONNX();
    ServerModello server;
    // The archive holds a working model, so the library path that does not exist is what keeps
    // neural false in this test.
    server.imposta(crea_tar(voci_modello_vero()));
    ServizioDiProva s(con_url(server.url(), {{"VELISCA_ORT_LIBRARY", "/nessuna/libonnxruntime.so"}}));
    ASSERT_TRUE(preparazione_finita(s));
    std::this_thread::sleep_for(200ms);
    // The model folder is complete, so neural_atteso stays true even though the runtime cannot be
    // loaded.
    verifica_campi(salute(s), false, true, false);
    auto r = s.client().Post("/api/mask", json{{"text", "Scrivere a mario.rossi@example.it"}}.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const json esito = json::parse(r->body);
    EXPECT_EQ(esito["neural"], false);
    EXPECT_EQ(esito["masked_text"], "Scrivere a [EMAIL_1]");
}

}  // namespace velisca::prova

namespace velisca::prova {

// HTTPS peers are checked: a server whose certificate nobody vouches for gets
// no download, even on this machine.
TEST(Modello, CertificatoNonFidatoRifiutato) {
    CartellaTemporanea t;
    const fs::path cert = t.percorso() / "cert.pem", chiave = t.percorso() / "chiave.pem";
    // The certificate and key are created for this run and valid for one day, so no key has to be
    // stored with the tests. Both output streams are discarded and the exit status alone decides
    // whether to skip.
    const std::string comando = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
                                chiave.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) GTEST_SKIP() << "openssl assente";
    httplib::SSLServer server(cert.c_str(), chiave.c_str());
    // This check stands before the thread is started: leaving the test with a thread still
    // joinable would end the whole program.
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> richieste{0};
    server.Get("/model-onnx.tar", [&](const httplib::Request&, httplib::Response& res) {
        ++richieste;
        res.set_content(crea_tar(voci_modello_finto()), "application/x-tar");
    });
    const int porta = server.bind_to_any_port("127.0.0.1");
    std::thread filo([&] { server.listen_after_bind(); });
    ServizioDiProva s(con_url("https://127.0.0.1:" + std::to_string(porta) + "/model-onnx.tar"));
    // The result is kept and asserted after the join, because an ASSERT that returned earlier
    // would destroy a running std::thread and call std::terminate.
    const bool finita = preparazione_finita(s, RIGA_FALLITO);
    server.stop();
    filo.join();
    ASSERT_TRUE(finita) << s.uscita();
    EXPECT_NE(s.uscita().find("errore di rete: certificato del server non verificato"), std::string::npos) << s.uscita();
    // The connection must fail during the TLS handshake, before any HTTP request reaches the
    // handler.
    EXPECT_EQ(richieste.load(), 0);
    verifica_campi(salute(s), false, false, false);
}

}  // namespace velisca::prova
