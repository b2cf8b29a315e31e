// The command line (velisca mask, restore, redact, batch) run as the real
// executable on real documents, in the program folder of a real service that
// gets the same inputs over HTTP: outputs, map files, messages and exit
// statuses must be the service's.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/dati/pacchetti_prova.h"
#include "tests/dati/parti_prova.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/redact/pdf_prova.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using prova::CartellaTemporanea;
using prova::ServizioDiProva;
using prova_pdf::crea_pdf;
using prova_pdf::PaginaProva;
using prova_pdf::Scritta;

// ---------------------------------------------------------------------------
// Running the executable

struct Esecuzione {
    // Remains -1 when the child did not exit by itself, for example after a signal.
    int stato = -1;
    std::string out, err;
};

// Tests fill this by position, as in {qui(), s().home(), {}, true}, so the order of the fields
// matters.
struct Ambiente {
    fs::path cwd, home;
    // Applied after HOME is set and PII_OCR is removed, so an entry here overrides both.
    std::map<std::string, std::string> variabili;
    bool terminale = false;  // standard error on a pseudo-terminal
};

// Runs the executable with its three streams redirected and returns when both outputs have closed
// and the child has ended. A thread feeds standard input while this one polls the outputs, so
// large data in either direction cannot leave parent and child waiting for each other.
Esecuzione esegui(const std::vector<std::string>& argomenti, const Ambiente& amb, const std::string& ingresso = "") {
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out)) throw std::runtime_error("pipe");
    // `openpty` puts the master in err[0] and the slave in err[1], the same places as a pipe's
    // reading and writing ends, so the code below serves both cases. Both calls return 0 on
    // success.
    if (amb.terminale ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) : ::pipe(err))
        throw std::runtime_error("pipe");
    std::vector<std::string> arg = {prova::eseguibile().string()};
    arg.insert(arg.end(), argomenti.begin(), argomenti.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The originals must go once duplicated: a child still holding in[1] would keep its own
        // standard input open and never see its end. The parent closes its copies of the child's
        // ends for the same reason, or its reads would never finish.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        // 126 tells a missing working directory from 127, a failed start. `_exit` leaves the
        // parent's exit handlers and buffered output alone.
        if (::chdir(amb.cwd.c_str()) != 0) ::_exit(126);
        ::setenv("HOME", amb.home.c_str(), 1);
        ::unsetenv("PII_OCR");
        // PII_OCR was removed just above, so a setting of the machine running the tests does not
        // reach the command; a test that wants one passes it here.
        for (const auto& [k, v] : amb.variabili) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> av;
        // `execv` wants writable pointers. They point into the strings of `arg`, which must not
        // change between here and the call.
        for (auto& s : arg) av.push_back(s.data());
        av.push_back(nullptr);
        ::execv(av[0], av.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // With an empty `ingresso` the loop does not run and the descriptor closes at once, so the
    // command reads an immediate end of input. The thread holds a reference to `ingresso`, hence
    // the join before returning.
    std::thread scrittore([fd = in[1], &ingresso] {
        size_t fatti = 0;
        while (fatti < ingresso.size()) {
            // A write to a pipe may take only part of the data, so `fatti` advances by what was
            // accepted and the next round sends the rest.
            const ssize_t n = ::write(fd, ingresso.data() + fatti, ingresso.size() - fatti);
            if (n <= 0) break;
            fatti += size_t(n);
        }
        ::close(fd);
    });
    Esecuzione e;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* dest[2] = {&e.out, &e.err};
    // Counts the outputs still open; the loop ends at 0, when standard output and standard error
    // have both reached their end.
    int aperti = 2;
    while (aperti > 0) {
        if (::poll(p, 2, -1) < 0) break;
        for (int k = 0; k < 2; ++k) {
            // A pipe whose writer has gone may report POLLHUP without POLLIN. Testing for POLLIN
            // alone would then miss the end and spin for ever.
            if (p[k].fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = ::read(p[k].fd, buf, sizeof buf);  // a terminal's end gives EIO
            if (n > 0) {
                dest[k]->append(buf, size_t(n));
            } else {
                ::close(p[k].fd);
                // `poll` ignores negative descriptors, so this output drops out of the next rounds
                // while the other one goes on.
                p[k].fd = -1;
                --aperti;
            }
        }
    }
    scrittore.join();
    int st = 0;
    ::waitpid(pid, &st, 0);
    // WEXITSTATUS has a meaning just for a normal exit, so any other end is reported as -1.
    e.stato = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return e;
}

// Makes the missing folders on the way, so tests can name nested paths directly. The stream closes
// within the statement, and a command started next finds the whole file.
void scrivi(const fs::path& p, const std::string& dati) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << dati;
}

// A file that does not exist reads as an empty string and raises no error, so a test that needs
// the file to be there has to compare it with something non-empty or check for it separately.
std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists bare names, without descending into subfolders. With the error code a missing folder gives
// an empty set instead of an exception.
std::set<std::string> nomi_file(const fs::path& cartella) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cartella, ec)) out.insert(e.path().filename().string());
    return out;
}

// "20261221-010025_contratto.pdf.map.json" -> "contratto.pdf.map.json".
std::string senza_stampa(const std::string& nome) { return nome.size() > 16 ? nome.substr(16) : nome; }

// Splits at newlines without an empty last line: "a\nb\n" and "a\nb" both give {"a", "b"}. Empty
// lines in the middle are kept, and an empty string gives no lines.
std::vector<std::string> righe(const std::string& s) {
    std::vector<std::string> out;
    size_t da = 0;
    for (size_t a; (a = s.find('\n', da)) != std::string::npos; da = a + 1) out.push_back(s.substr(da, a - da));
    if (da < s.size()) out.push_back(s.substr(da));
    return out;
}

// ---------------------------------------------------------------------------
// ZIP entries (names, modes, contents)

struct Voce {
    std::string nome;
    unsigned modo = 0;
    std::string dati;
    bool operator==(const Voce&) const = default;
};

// Unpacks a ZIP held in memory, keeping the entries in their stored order. The batch tests rely on
// that order when they take the last entry as the summary or compare two archives position by
// position.
std::vector<Voce> voci_zip(const std::string& z) {
    // Copied into a string because the pointer `setlocale` returns may be overwritten by the next
    // call, and the value is needed again at the end.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    // libarchive converts entry names through the LC_CTYPE locale; without a UTF-8 one, a name
    // such as "Relazione è.txt" could come back null.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::vector<Voce> out;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    // The reader works on the bytes of `z` in place, so `z` must stay alive for the whole loop.
    EXPECT_EQ(archive_read_open_memory(a.get(), z.data(), z.size()), ARCHIVE_OK);
    archive_entry* e = nullptr;
    // Stops at the first result other than ARCHIVE_OK, whether that is the end of the archive or
    // an error, so a damaged archive shows up as missing entries.
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        Voce v;
        const char* n = archive_entry_pathname_utf8(e);
        // A name that cannot be converted comes back null and is stored as empty, since building a
        // string from null is undefined.
        v.nome = n ? n : "";
        v.modo = archive_entry_perm(e);
        char buf[65536];
        la_ssize_t k;
        while ((k = archive_read_data(a.get(), buf, sizeof buf)) > 0) v.dati.append(buf, size_t(k));
        out.push_back(std::move(v));
    }
    std::setlocale(LC_CTYPE, locale.c_str());
    return out;
}

// A PDF less its time of writing (/CreationDate) and its identifier (/ID), made from it.
std::string senza_tempo(const std::string& pdf) {
    // Both expressions are static so they are built once. Each field is blanked rather than
    // removed: whatever date stands between the parentheses, the result is /CreationDate(), equal
    // in two files written at different moments.
    static const std::regex tempo(R"(/CreationDate\([^)]*\))"), id(R"(/ID\[<[0-9A-Fa-f]*><[0-9A-Fa-f]*>\])");
    return std::regex_replace(std::regex_replace(pdf, tempo, "/CreationDate()"), id, "/ID[]");
}

// ---------------------------------------------------------------------------
// Documents

const std::string LETTERA =
    "Spett.le Zanardelli S.r.l.,\n"
    "il sottoscritto, codice fiscale RSSMRA85T10A562S, residente in Via Garibaldi 12, 20121 Milano,\n"
    "chiede il rimborso sull'IBAN IT60X0542811101000000123456.\n"
    "Per contatti: mario.rossi@example.com, cellulare 347 123 4567.\n";

// Puts values both in paragraphs and in table cells, so masking must reach the tax number and the
// telephone in the table as well as the running text.
std::string docx_contratto() {
    return fabbrica::docx(fabbrica::paragrafo("Contratto di locazione") +
                          fabbrica::paragrafo("Locatore: codice fiscale VRDLCU80A01H501U") +
                          fabbrica::paragrafo("Recapito: luca.verdi@example.org") +
                          fabbrica::tabella({{{"Conduttore"}, {"partita IVA 01234567897"}},
                                             {{"Telefono"}, {"02 1234 5678"}}}));
}

// Two identical pages: every value has to be covered twice, and the progress test can count 1/2
// and 2/2.
std::string pdf_verbale() {
    PaginaProva p;
    p.scritte = {{"Verbale di consegna dell'immobile di via Roma 3.", 72, 760, 12},
                 {"Per comunicazioni scrivere a anna.bianchi@example.it entro il mese.", 72, 740, 12},
                 {"Codice fiscale del conduttore: BNCNNA75M41F205X.", 72, 720, 12}};
    return crea_pdf({p, p});
}

// A fiscal code in the text layer, and the same code broken over three lines
// of a picture, the middle one a short piece: no line or pair of lines holds
// the value, so no bar covers them, and verification, which reads across
// lines, still finds the code there.
std::string pdf_con_residuo() {
    // The image is drawn for an area of 595 by 150, the same size at which it is placed on the
    // page below, so its text is not stretched. The code is RSSMRA85 + T10 + A562S, one piece per
    // line.
    const auto figura = prova_pdf::immagine_di_testo(
        {{"Documento allegato, codice RSSMRA85", 40, 120, 22}, {"T10", 40, 85, 22}, {"A562S rilasciato in copia", 40, 50, 22}},
        595, 150, 150.0 / 72.0);
    PaginaProva p;
    p.scritte = {{"Dichiarazione del contribuente per l'anno in corso.", 72, 760, 12},
                 {"Codice fiscale: RSSMRA85T10A562S", 72, 740, 12}};
    // The picture starts at height 400 and is 150 high, so it ends at 550, well clear of the text
    // lines at 760 and 740.
    p.figure = {prova_pdf::Figura{figura, 0, 400, 595, 150}};
    return crea_pdf({p});
}

// Windows-1252: "è" is 0xE8.
const std::string VECCHIO = "Il debitore \xE8 il sig. Neri, codice fiscale NRELGU70C12F205K, tel. 333 9876543.\n";

// Reads from the source tree, so it does not depend on the working directory. A wrong name gives
// an empty string, as `leggi` does.
std::string dati_prova(const std::string& nome) { return leggi(fs::path(VELISCA_SORGENTI) / "tests" / "dati" / nome); }

// ---------------------------------------------------------------------------
// The suite: one service; every test runs the command in a fresh folder.

class RigaDiComando : public prova::ConServizio<RigaDiComando> {
protected:
    // The service lives through the whole suite, so its archive and lists are emptied before each
    // test; otherwise maps of one test would upset the counts of the next. The working folder is
    // new each time.
    void SetUp() override {
        svuota_archivio();
        togli_liste();
        lavoro_ = std::make_unique<CartellaTemporanea>();
    }
    // The reference belongs to the current folder and is no longer valid after another `SetUp`.
    const fs::path& qui() const { return lavoro_->percorso(); }

    // The command with the service's program folder and HOME (the folder's
    // option right after the command's name, before the arguments under test).
    Esecuzione velisca(std::vector<std::string> argomenti, const std::string& ingresso = "") const {
        // Needs the command's name as the first argument. Because the program folder is the
        // service's own, maps saved by the command land in the same archive that the tests inspect
        // through `s()`.
        argomenti.insert(argomenti.begin() + 1, {"--cartella", s().programma().string()});
        return esegui(argomenti, {qui(), s().home(), {}}, ingresso);
    }

    // The map files now in the archive, name -> content, taken out of it, so
    // that a save of the service within the same second cannot replace them.
    static std::map<std::string, std::string> prendi_mappe() {
        // Emptying the archive also resets the count, so a later check of how many maps there are
        // concerns what was saved since this call.
        std::map<std::string, std::string> out;
        for (const auto& p : prova::file_mappa(s().archivio())) {
            out[p.filename().string()] = leggi(p);
            fs::remove(p);
        }
        return out;
    }

    // Unlike `prendi_mappe`, leaves the files where they are, so it can be called repeatedly and
    // the files can still be opened by name.
    static std::set<std::string> mappe() {
        std::set<std::string> out;
        for (const auto& p : prova::file_mappa(s().archivio())) out.insert(p.filename().string());
        return out;
    }

    // POST /api/mask, file form, as the page sends it.
    static std::pair<int, json> maschera(const std::string& nome, const std::string& dati, const std::string& profilo,
                                         const std::vector<std::string>& esclusi) {
        httplib::MultipartFormDataItems parti = {{"file", dati, nome, "application/octet-stream"},
                                                 {"profile", profilo, "", ""}};
        // Several exclusions are sent as the same field repeated, one part per tag, matching the
        // repeated --exclude of the command line.
        for (const auto& t : esclusi) parti.push_back({"exclude_tags", t, "", ""});
        auto r = s().client().Post("/api/mask", parti);
        EXPECT_TRUE(r);
        // EXPECT_TRUE does not leave the function, so a failed request must return here before the
        // answer is used. Status 0 matches none of the statuses callers expect.
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body)};
    }

    // Held by pointer so that `SetUp` can replace the folder, even in the middle of a test.
    std::unique_ptr<CartellaTemporanea> lavoro_;
};

// ---------------------------------------------------------------------------
// mask

TEST_F(RigaDiComando, MaskComeIlServizio) {
    // The names differ before the extension, so each document keeps its plain output name:
    // contratto.docx gives contratto.masked.txt and contratto.map.json without a number added.
    const std::vector<std::pair<std::string, std::string>> documenti = {
        {"lettera.txt", LETTERA},
        {"contratto.docx", docx_contratto()},
        {"verbale.pdf", pdf_verbale()},
        {"vecchio.txt", VECCHIO},
        {"scansione.png", dati_prova("testo_italiano.png")},  // OCR, or its unavailability, on both sides
    };
    struct Opzioni {
        std::string profilo;
        std::vector<std::string> esclusi;
    };
    // The second variant checks that profile and exclusions reach the masking in the same way from
    // both sides.
    const Opzioni varianti[] = {{"persona", {}}, {"legale", {"EMAIL", "TEL"}}};
    for (const Opzioni& o : varianti) {
        SCOPED_TRACE(o.profilo);
        // Called again by hand for the second variant, which would otherwise find the first one's
        // files in "esiti" and its maps in the archive. It also clears the lists, so the
        // always-list has to be sent after it.
        SetUp();
        // Personal lists reach both: the always-list masks the firm's name.
        auto c = s().client().Post("/api/config", R"({"sempre": ["Zanardelli"], "mai": []})", "application/json");
        ASSERT_TRUE(c);
        ASSERT_EQ(c->status, 200);
        std::vector<std::string> arg = {"mask"};
        for (const auto& [nome, dati] : documenti) {
            scrivi(qui() / "in" / nome, dati);
            arg.push_back("in/" + nome);
        }
        arg.insert(arg.end(), {"--profile", o.profilo, "--out", "esiti"});
        for (const auto& t : o.esclusi) arg.insert(arg.end(), {"--exclude", t});
        // All documents go through one run of the command, while the service gets them one at a
        // time in the loop below.
        const Esecuzione e = velisca(arg);
        // Must come before the first call to `maschera`, which saves maps of the same names in the
        // same archive.
        const std::map<std::string, std::string> dal_comando = prendi_mappe();

        std::map<std::string, std::string> riga_di;
        // Keyed by what stands before the first colon, the document's name: "lettera.txt: ..."
        // goes under "lettera.txt".
        for (const auto& r : righe(e.out)) riga_di[r.substr(0, r.find(':'))] = r;
        bool errori = false;
        for (const auto& [nome, dati] : documenti) {
            SCOPED_TRACE(nome);
            // Cuts at the last dot, as the expected output names do: "vecchio.txt" gives
            // "vecchio".
            const std::string stem = nome.substr(0, nome.rfind('.'));
            const auto [stato, r] = maschera(nome, dati, o.profilo, o.esclusi);
            // A refusal is not a failure of this test as long as both sides refuse. It is how the
            // picture behaves where no OCR is available.
            if (stato != 200) {  // the same message, and nothing written
                errori = true;
                EXPECT_NE(e.err.find("velisca mask: " + nome + ": " + r["error"].get<std::string>() + "\n"),
                          std::string::npos)
                    << e.err;
                EXPECT_FALSE(fs::exists(qui() / "esiti" / (stem + ".masked.txt")));
                continue;
            }
            // The service's answer is the reference: the text must match byte for byte, the map as
            // JSON, so the layout of the map file does not matter here.
            EXPECT_EQ(leggi(qui() / "esiti" / (stem + ".masked.txt")), r["masked_text"].get<std::string>());
            const std::string mappa = leggi(qui() / "esiti" / (stem + ".map.json"));
            EXPECT_EQ(json::parse(mappa), r["mapping"]);
            EXPECT_FALSE(r["mapping"].empty());
            // `rfind` with position 0 looks just at the beginning, so this is a prefix test; what
            // follows the two counts on the line is checked further down.
            EXPECT_EQ(riga_di[nome].rfind(nome + ": " + std::to_string(r["mapping"].size()) + " entità, " +
                                              std::to_string(r["leaks"].size()) + " perdite",
                                          0),
                      0u)
                << e.out;
            // The archive holds the command's map file under the service's name, with the same bytes.
            ASSERT_TRUE(r["map_saved"].is_string());
            const std::string del_servizio = r["map_saved"];
            // The two saves may fall in different seconds, so names are compared without the
            // stamp: eight digits, a dash, six digits and an underscore make the 16 characters
            // dropped.
            auto trovato = std::find_if(dal_comando.begin(), dal_comando.end(), [&](const auto& n) {
                return senza_stampa(n.first) == senza_stampa(del_servizio);
            });
            ASSERT_NE(trovato, dal_comando.end()) << del_servizio;
            EXPECT_EQ(trovato->second, leggi(s().archivio() / del_servizio));
            // The archived file and the one in "esiti" are compared through `mappa_archiviata`,
            // not byte by byte.
            EXPECT_EQ(prova::mappa_archiviata(trovato->second), prova::mappa_archiviata(mappa));
            // The printed line has to give the archived name in full, stamp included, since that
            // is the name `restore` can be given.
            EXPECT_NE(riga_di[nome].find(trovato->first), std::string::npos);
            // The map holds the real values, so its owner alone may read or write it.
            EXPECT_EQ(fs::status(qui() / "esiti" / (stem + ".map.json")).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        // A single refused document makes the whole run end with 1, even though the others were
        // written.
        EXPECT_EQ(e.stato, errori ? 1 : 0) << e.err;
        // The always-list term went through the same lists.
        EXPECT_EQ(leggi(qui() / "esiti" / "lettera.masked.txt").find("Zanardelli"), std::string::npos);
    }
}

TEST_F(RigaDiComando, MaskStandardInputENomiDelLotto) {
    // Three inputs share the stem "a": two files of the same name in different folders, and a
    // DOCX. All outputs go to one folder, so they would overwrite each other without numbering.
    const std::string testo = "Contatto: luca@example.net, telefono 347 123 4567";
    scrivi(qui() / "uno" / "a.txt", testo);
    scrivi(qui() / "due" / "a.txt", "Fiscale RSSMRA85T10A562S");
    scrivi(qui() / "a.docx", fabbrica::docx(fabbrica::paragrafo("Contatto: anna.verdi@example.org")));
    // Neither "nuova" nor "nuova/cartella" exists beforehand; the command has to make both levels.
    const Esecuzione e = velisca({"mask", "-", "uno/a.txt", "due/a.txt", "a.docx", "--out", "nuova/cartella"}, LETTERA);
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(righe(e.out).size(), 4u) << e.out;
    // Every mapping kept in the archive, standard input's as "testo" as a
    // nameless upload's, the two "a.txt" under two names.
    std::multiset<std::string> salvate;
    for (const auto& n : mappe()) salvate.insert(senza_stampa(n));
    // A multiset, so two maps with the same name after the stamp would show as a duplicate instead
    // of merging. Archive names keep the extension, so a.docx does not collide with a.txt and
    // needs no number.
    EXPECT_EQ(salvate, (std::multiset<std::string>{"testo.map.json", "a.txt.map.json", "a-2.txt.map.json",
                                                   "a.docx.map.json"}));

    // The names of the batch's entries for the same uploads.
    auto b = s().client().Post("/api/mask_batch",
                               httplib::MultipartFormDataItems{{"files", LETTERA, "", ""},
                                                               {"files", testo, "a.txt", ""},
                                                               {"files", "Fiscale RSSMRA85T10A562S", "a.txt", ""},
                                                               {"files", leggi(qui() / "a.docx"), "a.docx", ""}});
    ASSERT_TRUE(b);
    ASSERT_EQ(b->status, 200);
    std::set<std::string> del_lotto;
    // The summary is the one entry of the service's ZIP that mask has no counterpart for, so it is
    // left out of the comparison.
    for (const Voce& v : voci_zip(b->body))
        if (v.nome != "riepilogo.json") del_lotto.insert(v.nome);
    EXPECT_EQ(nomi_file(qui() / "nuova" / "cartella"), del_lotto);
    // Output names drop the extension, so a.txt, a.txt and a.docx all compete for "a" and the
    // third gets "a-3", although the archive needed a number just for the second a.txt. The check
    // also keeps the comparison above from passing on two empty sets.
    EXPECT_TRUE(del_lotto.count("documento.masked.txt") && del_lotto.count("a-3.map.json"));

    // Standard input is a nameless upload: read as text, its map file named "testo".
    const auto [stato, r] = maschera("", LETTERA, "persona", {});
    ASSERT_EQ(stato, 200);
    EXPECT_EQ(r["filename"], "documento");
    EXPECT_EQ(leggi(qui() / "nuova" / "cartella" / "documento.masked.txt"), r["masked_text"].get<std::string>());
}

// Two runs on files of one name, and the service between them, within one
// second: each keeps its map in the archive, under the name its line gives.
TEST_F(RigaDiComando, MaskDiFileConLoStessoNomeNonSovrascriveLaMappa) {
    // Captures the name between "(archivio: " and the closing parenthesis of the summary line.
    const std::regex archivio(R"(\(archivio: ([^)]+)\))");
    std::map<std::string, std::string> attese;  // map file -> the e-mail it must hold
    // Rounds 0 and 2 use the command, round 1 the service. Each command run writes in its own
    // folder, so the archive is the one place where the three maps can clash.
    for (int i = 0; i < 3; ++i) {
        const std::string email = "persona" + std::to_string(i) + "@example.it";
        if (i == 1) {
            // The service saves the same name as the command line.
            const auto [stato, r] = maschera("nota.txt", "Scrive " + email, "persona", {});
            ASSERT_EQ(stato, 200);
            // Keyed by the reported file name, so two answers giving the same name leave fewer
            // than three entries, which the size check below detects.
            attese[r["map_saved"].get<std::string>()] = email;
            continue;
        }
        const fs::path cartella = qui() / std::to_string(i);
        scrivi(cartella / "nota.txt", "Scrive " + email);
        const Esecuzione e = velisca({"mask", (cartella / "nota.txt").string(), "--out", cartella.string()});
        ASSERT_EQ(e.stato, 0) << e.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(e.out, m, archivio)) << e.out;
        attese[m[1].str()] = email;
    }
    ASSERT_EQ(attese.size(), 3u) << "two answers named one file";
    // Three names reported and three files present: nothing was replaced and nothing was saved
    // under a name that was not told.
    EXPECT_EQ(mappe().size(), 3u);
    for (const auto& [nome, email] : attese) {
        const json j = json::parse(prova::mappa_archiviata(leggi(s().archivio() / nome)));
        // Each e-mail is different, so a map holding exactly its own one shows that the name told
        // belongs to that document and not to another save.
        ASSERT_EQ(j.size(), 1u) << nome;
        EXPECT_EQ(j.begin().value(), email) << nome;
    }
}

// A DOCX masked beside its text, and the assistant's DOCX brought back.
TEST_F(RigaDiComando, MaskERestoreDiUnDocx) {
    const std::string originale = pacchetti::docx_completo();
    scrivi(qui() / "contratto.docx", originale);
    const Esecuzione m = velisca({"mask", "contratto.docx", "--out", "esiti"});
    ASSERT_EQ(m.stato, 0) << m.err;
    // The line also reports what the written DOCX still shows and the pictures that masking cannot
    // judge, here none and one.
    EXPECT_NE(m.out.find("esiti/contratto.masked.docx (0 residui, 1 immagine da controllare)"), std::string::npos) << m.out;
    const std::string mascherato = leggi(qui() / "esiti" / "contratto.masked.docx");
    const json mappa = json::parse(leggi(qui() / "esiti" / "contratto.map.json"));
    ASSERT_FALSE(mappa.empty());
    // The name passed along tells the extractor the format by its extension; it need not be the
    // name of a file on disk.
    const std::string testo = a_utf8(estrai_testo(mascherato, "contratto.docx"));
    // A value of the text has its placeholder there; one that only the
    // properties or another part held is in no part of the written document.
    // (A part's piece of a longer value, "Mario Ro", goes with the longer one.)
    const std::string originale_testo = a_utf8(estrai_testo(originale, "contratto.docx"));
    // Tells whether another, strictly longer value of the map contains this one. "Mario Ro" inside
    // "Mario Rossi" is such a case: the text shows the longer value's placeholder, so the shorter
    // one's must not be required.
    const auto in_uno_piu_lungo = [&](const std::string& v) {
        for (const auto& [k, altro] : mappa.items())
            if (altro.get<std::string>().size() > v.size() && altro.get<std::string>().find(v) != std::string::npos)
                return true;
        return false;
    };
    // No value may remain in the extracted text. The placeholder is required just for values that
    // the original text contained, because the map also lists values found in other parts.
    for (const auto& [ph, valore] : mappa.items()) {
        EXPECT_EQ(testo.find(valore.get<std::string>()), std::string::npos) << ph;
        if (originale_testo.find(valore.get<std::string>()) != std::string::npos && !in_uno_piu_lungo(valore))
            EXPECT_NE(testo.find(ph), std::string::npos) << ph << " " << valore;
        // Searches the raw content of every part, including those the extraction does not show. A
        // value split by markup would escape this search, which is why the extracted text is
        // checked too.
        for (const auto& [nome, dati] : parti::apri(mascherato))
            EXPECT_EQ(dati.find(valore.get<std::string>()), std::string::npos) << ph << " in " << nome;
    }
    // The DOCX and the text file come from the same masking, so they must carry the same
    // placeholders at the same points.
    EXPECT_EQ(testo, leggi(qui() / "esiti" / "contratto.masked.txt"));

    const Esecuzione r = velisca({"restore", "--map", "esiti/contratto.map.json", "esiti/contratto.masked.docx", "--out",
                                  "risposta.docx"});
    ASSERT_EQ(r.stato, 0) << r.err;
    // A value spread over a tab may come back with a blank in its place.
    const auto senza_tab = [](Testo t) {
        std::replace(t.begin(), t.end(), U'\t', U' ');
        return t;
    };
    // Compares extracted text, not bytes: the restored package has been rewritten and need not be
    // identical to the original file.
    EXPECT_EQ(senza_tab(estrai_testo(leggi(qui() / "risposta.docx"), "a.docx")), senza_tab(estrai_testo(originale, "a.docx")));
    // Without --out a package goes beside, named after it; unknown placeholders are told.
    const std::string noto = mappa.items().begin().key();
    scrivi(qui() / "nuova.docx", fabbrica::docx(fabbrica::paragrafo(noto + " e [IBAN_9]")));
    const Esecuzione n = velisca({"restore", "--map", "esiti/contratto.map.json", "nuova.docx"});
    ASSERT_EQ(n.stato, 0) << n.err;
    // An unknown placeholder is a notice and not an error: the status stays 0 and [IBAN_9] is left
    // in the text as it was.
    EXPECT_NE(n.err.find("velisca restore: segnaposto non nella mappa: [IBAN_9]\n"), std::string::npos) << n.err;
    EXPECT_EQ(a_utf8(estrai_testo(leggi(qui() / "nuova.ripristinato.docx"), "a.docx")),
              mappa[noto].get<std::string>() + " e [IBAN_9]");
}

// A person that only a chart or a custom property of a DOCX holds, through
// mask and batch: in no part of the DOCX written, in the map written and in
// the archive's, counted in the line; the batch's ZIP is the service's.
TEST_F(RigaDiComando, MaskEBatchDiUnaPersonaFuoriDalTesto) {
    // Looks for the trace in every part of the package after lowering the letters, so a different
    // capitalisation counts as well. The trace itself must be lower case to be found.
    const auto con_la_persona = [](const std::string& zip) {
        for (const auto& [nome, dati] : parti::apri(zip)) {
            std::string basso = dati;
            // The cast to unsigned char is needed because `tolower` is undefined for the negative
            // values that bytes of UTF-8 text can have as char.
            for (char& c : basso) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (basso.find(parti::TRACCIA) != std::string::npos) return true;
        }
        return false;
    };
    // Requires the full name as one whole value of the map; a map with just a fragment of it does
    // not count.
    const auto ha_la_persona = [](const std::string& testo) {
        const json mappa = json::parse(testo);
        for (const auto& [ph, v] : mappa.items())
            if (v == parti::NOME) return true;
        return false;
    };
    for (const parti::Caso& caso : parti::persona_fuori_dal_testo()) {
        SCOPED_TRACE(caso.parte);
        // Makes sure the person really is in the input. Without this the checks that she is gone
        // from the output could pass on a package that never held her.
        ASSERT_TRUE(con_la_persona(caso.pacchetto));
        scrivi(qui() / "contratto.docx", caso.pacchetto);
        const Esecuzione m = velisca({"mask", "contratto.docx", "--out", "esiti"});
        ASSERT_EQ(m.stato, 0) << m.err;
        EXPECT_FALSE(con_la_persona(leggi(qui() / "esiti" / "contratto.masked.docx")));
        const std::string mappa = leggi(qui() / "esiti" / "contratto.map.json");
        EXPECT_TRUE(ha_la_persona(mappa)) << mappa;
        // The number on the line must be the size of the map written, so values found outside the
        // text are counted too.
        EXPECT_NE(m.out.find("contratto.docx: " + std::to_string(json::parse(mappa).size()) + " entità"), std::string::npos)
            << m.out;
        EXPECT_NE(m.out.find("contratto.masked.docx (0 residui)"), std::string::npos) << m.out;
        // Taking the maps out lets the batch below be checked for exactly one map of its own.
        auto archiviate = prendi_mappe();
        ASSERT_EQ(archiviate.size(), 1u);
        EXPECT_NE(archiviate.begin()->second.find(parti::NOME), std::string::npos);

        const Esecuzione b = velisca({"batch", "contratto.docx", "--out", "lotto.zip"});
        ASSERT_EQ(b.stato, 0) << b.err;
        const std::vector<Voce> voci = voci_zip(leggi(qui() / "lotto.zip"));
        std::map<std::string, std::string> per_nome;
        for (const auto& v : voci) per_nome[v.nome] = v.dati;
        // Asserted before the entry is read: `operator[]` makes an empty string for a missing
        // name, and an empty string would satisfy nothing useful.
        ASSERT_TRUE(per_nome.count("contratto.masked.docx"));
        EXPECT_FALSE(con_la_persona(per_nome["contratto.masked.docx"]));
        EXPECT_TRUE(ha_la_persona(per_nome["contratto.map.json"])) << per_nome["contratto.map.json"];
        archiviate = prendi_mappe();
        ASSERT_EQ(archiviate.size(), 1u);
        EXPECT_NE(archiviate.begin()->second.find(parti::NOME), std::string::npos);
        auto r = s().client().Post("/api/mask_batch",
                                   httplib::MultipartFormDataItems{{"files", caso.pacchetto, "contratto.docx", ""}});
        ASSERT_TRUE(r && r->status == 200);
        // A name that the command's ZIP lacks gives an empty string here, so a missing entry shows
        // up as a difference.
        for (const auto& v : voci_zip(r->body)) EXPECT_EQ(per_nome[v.nome], v.dati) << v.nome;
        // The service saved a map too; it is removed so that the next case starts from an empty
        // archive.
        prendi_mappe();
    }
}

TEST_F(RigaDiComando, MaskDocumentiNonUtilizzabili) {
    // Each is refused for a different reason: no content, an unsupported extension in capitals,
    // encryption, a broken package, binary data and blanks alone. The binary string is given its
    // length, 13, because it contains zero bytes at which a plain literal would end.
    const std::vector<std::pair<std::string, std::string>> cattivi = {
        {"vuoto.txt", ""},
        {"VERBALE.DOC", "qualcosa"},
        {"cifrato.pdf", dati_prova("cifrato.pdf")},
        {"rotto.docx", "PK non proprio"},
        {"binario.dat", std::string("\xff\xfe\x00\x00\x01\x02\x03\xff\xfe\x00\x00\x00\xfe", 13)},
        {"bianco.txt", "  \n\t \n"},
    };
    std::vector<std::string> arg = {"mask"};
    for (const auto& [nome, dati] : cattivi) {
        scrivi(qui() / nome, dati);
        arg.push_back(nome);
    }
    scrivi(qui() / "buono.txt", LETTERA);
    // Position 3 falls after "mask" and the first two bad files, so the good document has failures
    // both before and after it.
    arg.insert(arg.begin() + 3, "buono.txt");
    // This file is never written. Its message concerns reading from disk, so it is checked against
    // fixed text and not against the service.
    arg.push_back("manca.txt");
    const Esecuzione e = velisca(arg);
    EXPECT_EQ(e.stato, 1);
    // The good one among them is done all the same.
    EXPECT_EQ(righe(e.out).size(), 1u) << e.out;
    // The one line on standard output belongs to the good document; all refusals go to standard
    // error.
    EXPECT_EQ(e.out.rfind("buono.txt: ", 0), 0u);
    EXPECT_EQ(mappe().size(), 1u);
    for (const auto& [nome, dati] : cattivi) {
        SCOPED_TRACE(nome);
        const auto [stato, r] = maschera(nome, dati, "persona", {});
        // The service has to refuse the document too, otherwise there is no error text to compare
        // with.
        ASSERT_EQ(stato, 400);
        EXPECT_NE(e.err.find("velisca mask: " + nome + ": " + r["error"].get<std::string>() + "\n"),
                  std::string::npos)
            << e.err;
    }
    EXPECT_NE(e.err.find("velisca mask: manca.txt: impossibile leggere manca.txt"), std::string::npos) << e.err;
    EXPECT_EQ(nomi_file(qui()).count("vuoto.masked.txt"), 0u);
}

TEST_F(RigaDiComando, MaskNonSovrascriveUnIngresso) {
    // "x" would be masked into "x.masked.txt", which is also an input not yet read.
    scrivi(qui() / "x", "mail luca@example.net");
    // The two contents differ, so it can be told whether the second file was overwritten by the
    // masked first one.
    scrivi(qui() / "x.masked.txt", "mail anna@example.net");
    const Esecuzione e = velisca({"mask", "x", "x.masked.txt"});
    // The clash fails just the first document: the second is still processed, but the run ends
    // with 1.
    EXPECT_EQ(e.stato, 1);
    EXPECT_NE(e.err.find("x.masked.txt è anche un file da leggere"), std::string::npos) << e.err;
    EXPECT_EQ(leggi(qui() / "x.masked.txt"), "mail anna@example.net");
    // Its stem is "x.masked", and adding ".masked.txt" to it gives this name.
    EXPECT_TRUE(fs::exists(qui() / "x.masked.masked.txt"));
}

TEST_F(RigaDiComando, AvanzamentoSoloSuTerminale) {
    scrivi(qui() / "a.txt", LETTERA);
    scrivi(qui() / "b.txt", VECCHIO);
    // Built by hand because `velisca` offers no terminal; the same arguments then serve both runs,
    // and the kind of standard error is all that changes.
    const std::vector<std::string> arg = {"mask", "--cartella", s().programma().string(), "a.txt", "b.txt"};
    const Esecuzione t = esegui(arg, {qui(), s().home(), {}, true});
    ASSERT_EQ(t.stato, 0) << t.err;
    // \r goes back to the start of the line and \033[K erases it to the end, so each message
    // replaces the one before, even a longer one.
    EXPECT_NE(t.err.find("\r\033[K[1/2] a.txt…"), std::string::npos) << t.err;
    EXPECT_NE(t.err.find("\r\033[K[2/2] b.txt…"), std::string::npos) << t.err;
    EXPECT_TRUE(t.err.ends_with("\r\033[K")) << t.err;  // the line is cleared at the end
    EXPECT_EQ(righe(t.out).size(), 2u) << t.out;          // the summary is not mixed into it
    // With a pipe the progress must vanish altogether, control sequences included, or scripts that
    // read standard error would see it as messages.
    const Esecuzione p = esegui(arg, {qui(), s().home(), {}, false});
    EXPECT_EQ(p.stato, 0);
    EXPECT_TRUE(p.err.empty()) << p.err;
}

// ---------------------------------------------------------------------------
// Usage, help and the exit status of wrong arguments

// A script talking to the running service reads its token with the command.
TEST_F(RigaDiComando, GettoneDelServizio) {
    const Esecuzione e = velisca({"gettone"});
    ASSERT_EQ(e.stato, 0) << e.err;
    EXPECT_EQ(e.out, s().gettone() + "\n");
    // A client made here sends the token just printed, so the 200 below depends on that output
    // being right.
    httplib::Client c("127.0.0.1", s().porta());
    // Drops the final newline, which is not part of the token and has no place in a header.
    c.set_default_headers({{"X-Velisca-Token", e.out.substr(0, e.out.size() - 1)}});
    const auto r = c.Get("/api/maps");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The command takes no arguments of its own, so an extra one is a usage error.
    EXPECT_EQ(velisca({"gettone", "altro"}).stato, 2);
}

TEST_F(RigaDiComando, UsoEAiuto) {
    struct Caso {
        std::vector<std::string> arg;
        std::string messaggio;
    };
    // In the case with "--out", "x", "--out=y" the two spellings must count as the same option,
    // and in the one ending in --profile there is no next argument to take as its value.
    const Caso casi[] = {
        {{"mask"}, "indica almeno un file"},
        {{"mask", "-", "-"}, "una volta sola"},
        {{"mask", "a.txt", "--profile"}, "manca il valore di --profile"},
        {{"mask", "a.txt", "--bogus"}, "opzione sconosciuta: --bogus"},
        {{"mask", "a.txt", "--out", "x", "--out=y"}, "--out indicata più volte"},
        {{"restore", "a.txt"}, "manca --map MAPPA"},
        {{"restore", "--map", "m.json", "a.txt", "b.txt"}, "un solo testo"},
        {{"redact", "a.pdf"}, "manca --map MAPPA"},
        {{"redact", "a.pdf", "b.pdf", "--map", "m.json"}, "un solo PDF"},
        {{"batch", "a.txt"}, "manca --out ARCHIVIO.zip"},
        {{"batch", "--out", "z.zip"}, "indica almeno un file"},
    };
    // This is the one input that exists. The other names, such as m.json and a.pdf, do not, and
    // still the message is about usage: arguments are checked before any file is opened.
    scrivi(qui() / "a.txt", LETTERA);
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.arg.front() + " " + c.messaggio);
        const Esecuzione e = velisca(c.arg);
        // Status 2 is kept for wrong arguments, so a caller can tell it from 1, a document that
        // failed.
        EXPECT_EQ(e.stato, 2);
        EXPECT_NE(e.err.find("velisca " + c.arg.front() + ": "), std::string::npos) << e.err;
        EXPECT_NE(e.err.find(c.messaggio), std::string::npos) << e.err;
        EXPECT_NE(e.err.find("velisca " + c.arg.front() + " --help"), std::string::npos);
    }
    EXPECT_TRUE(mappe().empty());
    // A refused command line leaves nothing behind, neither a map in the archive nor a file here.
    EXPECT_EQ(nomi_file(qui()), std::set<std::string>{"a.txt"});

    for (const std::string comando : {"mask", "restore", "redact", "batch"}) {
        // The folder option comes before --help here, so help has to win over the other options,
        // print to standard output and count as success.
        const Esecuzione e = velisca({comando, "--help"});
        EXPECT_EQ(e.stato, 0);
        EXPECT_EQ(e.out.rfind("Uso: velisca " + comando + " ", 0), 0u) << e.out;
        EXPECT_NE(e.out.find("Uscita: "), std::string::npos);
        EXPECT_TRUE(e.err.empty()) << e.err;
    }
    // Run through `esegui` because `velisca` would add the folder option after the first argument,
    // which here is not a command.
    const Esecuzione g = esegui({"--help"}, {qui(), s().home(), {}});
    EXPECT_EQ(g.stato, 0);
    for (const std::string comando : {"serve", "mask FILE", "restore --map", "redact FILE.pdf", "batch FILE"})
        EXPECT_NE(g.out.find("  " + comando), std::string::npos) << g.out;
}

// ---------------------------------------------------------------------------
// restore

TEST_F(RigaDiComando, RestoreComeIlServizio) {
    // An ordered object, so the map is written and sent with the placeholders in this order and
    // not sorted by key.
    const ordered_json mappa = {{"[NOME_1]", "Mario Rossi"},
                                {"[CF_1]", "RSSMRA85T10A562S"},
                                {"[EMAIL_1]", "mario.rossi@example.com"}};
    scrivi(qui() / "m.map.json", mappa.dump(2));
    // The assistant's answer, with placeholders as assistants mangle them.
    const std::string risposta =
        "Gentile [NOME_1], il codice [cf_1] risulta corretto; scriva a EMAIL_1 o a [ EMAIL_1 ].\n"
        "Cordiali saluti, NOME_1 — è tutto.\n";
    scrivi(qui() / "risposta.txt", risposta);
    // The service's restored text is the reference for all the forms below.
    auto r = s().client().Post("/api/restore", json({{"text", risposta}, {"mapping", mappa}}).dump(),
                               "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string atteso = json::parse(r->body)["restored"];
    // If the service had changed nothing, a command that merely copied its input would pass too.
    ASSERT_NE(atteso, risposta);

    // From a file, from standard input named or implied, and with a map named from the archive.
    scrivi(s().archivio() / "20260101-000000_lettera.txt.map.json", mappa.dump(2));
    // In the third form no text is named, so standard input is implied. The map of the last form
    // exists in the archive alone, so its bare name has to be looked up there.
    const std::vector<std::vector<std::string>> forme = {
        {"restore", "--map", "m.map.json", "risposta.txt"},
        {"restore", "--map", "m.map.json", "-"},
        {"restore", "--map=m.map.json"},
        {"restore", "risposta.txt", "--map", "20260101-000000_lettera.txt.map.json"},
    };
    for (const auto& f : forme) {
        SCOPED_TRACE(f.back());
        const Esecuzione e = velisca(f, risposta);
        EXPECT_EQ(e.stato, 0) << e.err;
        // Exact equality: the command may not add a newline of its own to the restored text.
        EXPECT_EQ(e.out, atteso);
        EXPECT_TRUE(e.err.empty()) << e.err;
    }
}

TEST_F(RigaDiComando, RestoreErrori) {
    struct Caso {
        std::string mappa;  // file content; empty: no file
        std::string testo;
        std::string messaggio;  // empty: the service's
    };
    const Caso casi[] = {
        {R"({"CF": "RSSMRA85T10A562S"})", "il codice CF", ""},  // a key that is no placeholder
        {R"({"[CF_1]": 5})", "il codice [CF_1]", ""},           // a value that is not text
        {R"(["[CF_1]"])", "il codice [CF_1]", ""},              // not an object
        {R"({"[CF_1]": "RSSMRA85T10A562S"})", "", ""},           // no text
        {"non json", "il codice [CF_1]", "mappa non valida: m.map.json non è JSON"},
        {"", "il codice [CF_1]", "mappa non trovata: m.map.json"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.mappa);
        std::error_code ec;
        // Removes the map of the previous case. The last case has no content and so must find no
        // file; the error code absorbs the first round, when there is nothing to remove.
        fs::remove(qui() / "m.map.json", ec);
        if (!c.mappa.empty()) scrivi(qui() / "m.map.json", c.mappa);
        std::string messaggio = c.messaggio;
        if (messaggio.empty()) {
            // The map is pasted in as it stands, so the service receives even an array or a wrong
            // value unchanged, while the text is escaped by `dump`. The case that is not JSON
            // never gets here, since it carries its own message.
            auto r = s().client().Post(
                "/api/restore", R"({"text": )" + json(c.testo).dump() + R"(, "mapping": )" + c.mappa + "}",
                "application/json");
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 400);
            messaggio = json::parse(r->body)["error"];
        }
        const Esecuzione e = velisca({"restore", "--map", "m.map.json", "-"}, c.testo);
        EXPECT_EQ(e.stato, 1);
        // On failure standard output stays empty, so a script that redirects it does not take a
        // partial text for the answer.
        EXPECT_TRUE(e.out.empty()) << e.out;
        EXPECT_EQ(e.err.rfind("velisca restore: " + messaggio, 0), 0u) << e.err;
    }
}

// ---------------------------------------------------------------------------
// redact

// The residuals as the command prints them: "[PH]" per line, in order.
std::vector<std::string> residui_stampati(const std::string& out) {
    std::vector<std::string> phs;
    // Matches a whole line: "  pagina 2: [CF_1]" gives "[CF_1]". The summary line does not fit and
    // is skipped.
    static const std::regex riga(R"(^  pagina [0-9]+: (\S+)$)");
    for (const auto& r : righe(out)) {
        std::smatch m;
        // The line saying that OCR is unavailable names no placeholder and is recorded as "?", so
        // that it can be compared with the service's list.
        if (std::regex_match(r, m, riga)) phs.push_back(m[1]);
        else if (r == "  verifica OCR non disponibile su questo sistema") phs.push_back("?");
    }
    return phs;
}

struct RispostaRedazione {
    int stato = 0;
    // Stays -1 unless the service answers 200, so a refusal is not mistaken for a redaction
    // without residuals.
    int residui = -1;
    std::vector<std::string> phs;
    std::string corpo;
};

RispostaRedazione redigi(const ServizioDiProva& s, const std::string& nome, const std::string& pdf,
                         const std::string& mappa) {
    // The map travels as a plain form field with its text unchanged, which lets the error tests
    // send maps that are not valid.
    auto r = s.client().Post("/api/redact", httplib::MultipartFormDataItems{{"file", pdf, nome, "application/pdf"},
                                                                            {"mapping", mappa, "", ""}});
    RispostaRedazione out;
    EXPECT_TRUE(r);
    if (!r) return out;
    out.stato = r->status;
    out.corpo = r->body;
    // The two headers are read just for a 200 answer: on an error they would be empty, and `stoi`
    // throws on an empty string.
    if (r->status == 200) {
        out.residui = std::stoi(r->get_header_value("X-Residui"));
        for (const auto& x : json::parse(r->get_header_value("X-Residui-Dettaglio"))) out.phs.push_back(x);
    }
    return out;
}

// Masks the document with the command and redacts it with the command and with the service.
void confronta_redazione(const fs::path& qui, const ServizioDiProva& s, const Ambiente& amb, const std::string& pdf,
                         int stato_atteso) {
    scrivi(qui / "verbale.pdf", pdf);
    const std::vector<std::string> cartella = {"--cartella", s.programma().string()};
    // Adds the folder option at the end. This helper also serves a test outside the fixture, with
    // a service of its own, so it cannot use `velisca`.
    auto con = [&](std::vector<std::string> a) {
        a.insert(a.end(), cartella.begin(), cartella.end());
        return a;
    };
    // The map comes from the command's own masking and is then given to both redactions, so they
    // look for the same values.
    const Esecuzione m = esegui(con({"mask", "verbale.pdf"}), amb);
    // An ASSERT here leaves just this function; the calling test goes on with its next statement.
    ASSERT_EQ(m.stato, 0) << m.err;
    const std::string mappa = leggi(qui / "verbale.map.json");
    const RispostaRedazione atteso = redigi(s, "verbale.pdf", pdf, mappa);
    ASSERT_EQ(atteso.stato, 200) << atteso.corpo;

    const Esecuzione e = esegui(con({"redact", "verbale.pdf", "--map", "verbale.map.json"}), amb);
    EXPECT_EQ(e.stato, stato_atteso) << e.out << e.err;
    // Ties the exit status to the service's count: 0 residuals give 0, any other number gives 3.
    // The line above pins the status the test expects, so both sides failing to see a residual is
    // noticed as well.
    EXPECT_EQ(e.stato, atteso.residui == 0 ? 0 : 3);
    EXPECT_EQ(residui_stampati(e.out), atteso.phs) << e.out;
    // Stops at "residu" so that the singular "1 residuo" and the plural "2 residui" both fit.
    EXPECT_EQ(e.out.rfind(atteso.residui == 0 ? "verbale.redatto.pdf: nessun residuo"
                                              : "verbale.redatto.pdf: " + std::to_string(atteso.residui) + " residu",
                          0),
              0u)
        << e.out;
    // The values themselves are not printed.
    const json valori = json::parse(mappa);
    // Residuals are named by placeholder, because the output may end up in logs.
    for (const auto& voce : valori.items()) EXPECT_EQ(e.out.find(voce.value().get<std::string>()), std::string::npos);
    // Image pages only, as many as the input's and the service's.
    const pdf::Documento red = pdf::Documento::apri(leggi(qui / "verbale.redatto.pdf"));
    const pdf::Documento del_servizio = pdf::Documento::apri(atteso.corpo);
    ASSERT_EQ(red.pagine(), pdf::Documento::apri(pdf).pagine());
    EXPECT_EQ(red.pagine(), del_servizio.pagine());
    // No characters in any page means that the text layer is gone, so a covered value cannot be
    // selected or copied from under its bar.
    for (int i = 0; i < red.pagine(); ++i) EXPECT_EQ(red.pagina(i).caratteri(), 0);
}

TEST_F(RigaDiComando, RedactComeIlServizio) {
    confronta_redazione(qui(), s(), {qui(), s().home(), {}}, pdf_verbale(), 0);
}

// The code in the text layer is covered, but the one broken over the picture's lines is still
// found by verification, hence status 3.
TEST_F(RigaDiComando, RedactConResidui) {
    confronta_redazione(qui(), s(), {qui(), s().home(), {}}, pdf_con_residuo(), 3);
}

TEST_F(RigaDiComando, RedactAvanzamentoPerPaginaSoloSuTerminale) {
    scrivi(qui() / "verbale.pdf", pdf_verbale());
    // One value is enough to have something to redact, so the map is written by hand and no
    // masking is needed first.
    scrivi(qui() / "m.map.json", R"({"[EMAIL_1]": "anna.bianchi@example.it"})");
    const std::vector<std::string> arg = {"redact", "verbale.pdf", "--map", "m.map.json", "--cartella",
                                          s().programma().string()};
    const Esecuzione t = esegui(arg, {qui(), s().home(), {}, true});
    ASSERT_EQ(t.stato, 0) << t.err;
    // The first message has no count because it precedes the first finished page; the other two
    // follow the document's two pages.
    for (const char* riga : {"\r\033[Kredazione di verbale.pdf…", "\r\033[Kredazione di verbale.pdf: 1/2 pagine…",
                             "\r\033[Kredazione di verbale.pdf: 2/2 pagine…"})
        EXPECT_NE(t.err.find(riga), std::string::npos) << t.err;
    EXPECT_TRUE(t.err.ends_with("\r\033[K")) << t.err;
    // Compared whole, so progress text leaking into standard output would be noticed.
    EXPECT_EQ(t.out, "verbale.redatto.pdf: nessun residuo\n");
    const Esecuzione p = esegui(arg, {qui(), s().home(), {}, false});
    EXPECT_EQ(p.stato, 0);
    EXPECT_TRUE(p.err.empty()) << p.err;
}

TEST_F(RigaDiComando, RedactErrori) {
    const std::string pdf = pdf_verbale();
    const std::string mappa = R"({"[EMAIL_1]": "anna.bianchi@example.it"})";
    struct Caso {
        std::string nome, dati, mappa;
    };
    const Caso casi[] = {
        {"verbale.txt", pdf, mappa},                   // not a PDF by name
        {"verbale.pdf", pdf, "{}"},                    // nothing to redact
        {"verbale.pdf", pdf, "[]"},
        {"rotto.pdf", "%PDF-1.4 rotto", mappa},        // PDFium refuses it
        {"cifrato.pdf", dati_prova("cifrato.pdf"), mappa},
        {"verbale.pdf", pdf, R"({"[EMAIL_1]": 7})"},   // a value that is not text
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome + " " + c.mappa);
        scrivi(qui() / c.nome, c.dati);
        scrivi(qui() / "m.map.json", c.mappa);
        const RispostaRedazione r = redigi(s(), c.nome, c.dati, c.mappa);
        // The service must refuse the same input first, since its message is what the command has
        // to print.
        ASSERT_EQ(r.stato, 400);
        const Esecuzione e = velisca({"redact", c.nome, "--map", "m.map.json", "--out", "uscita.pdf"});
        EXPECT_EQ(e.stato, 1);
        // The whole of standard error is compared: one line with the service's message and nothing
        // else.
        EXPECT_EQ(e.err, "velisca redact: " + json::parse(r.corpo)["error"].get<std::string>() + "\n");
        EXPECT_FALSE(fs::exists(qui() / "uscita.pdf"));
    }
    // A missing output folder is found before the work.
    scrivi(qui() / "m.map.json", mappa);
    // Everything else is in order here, so the missing folder is the sole reason to stop.
    Esecuzione e = velisca({"redact", "verbale.pdf", "--map", "m.map.json", "--out", "manca/uscita.pdf"});
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.err, "velisca redact: cartella inesistente: manca\n");
    e = velisca({"batch", "verbale.pdf", "--out", "manca/lotto.zip"});
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.err, "velisca batch: cartella inesistente: manca\n");
    // Batch saves maps while it works, so an empty archive shows that it stopped before masking
    // anything.
    EXPECT_TRUE(mappe().empty());
    // The output never replaces the input.
    e = velisca({"redact", "verbale.pdf", "--map", "m.map.json", "--out", "./verbale.pdf"});
    EXPECT_EQ(e.stato, 1);
    // "./verbale.pdf" is spelled differently from the input but is the same file, so comparing the
    // two arguments as text would not be enough.
    EXPECT_NE(e.err.find("è anche un file da leggere"), std::string::npos) << e.err;
    EXPECT_EQ(leggi(qui() / "verbale.pdf"), pdf);
}

// ---------------------------------------------------------------------------
// batch

TEST_F(RigaDiComando, BatchComeIlServizio) {
    // Three documents share the stem "a", one is empty and one has an accented name and
    // Windows-1252 text, so numbering, failures and encodings are all compared in a single ZIP.
    const std::vector<std::pair<std::string, std::string>> documenti = {
        {"a.pdf", pdf_verbale()},
        {"a.docx", docx_contratto()},
        {"cartella/a.txt", LETTERA},
        {"vuoto.txt", ""},
        {"Relazione è.txt", VECCHIO},
    };
    std::vector<std::string> arg = {"batch"};
    // The same profile and exclusion go to the command below; they have to match or the masked
    // texts would differ.
    httplib::MultipartFormDataItems parti = {{"profile", "legale", "", ""}, {"exclude_tags", "TEL", "", ""}};
    for (const auto& [nome, dati] : documenti) {
        scrivi(qui() / nome, dati);
        arg.push_back(nome);
        parti.push_back({"files", dati, nome, "application/octet-stream"});
    }
    arg.insert(arg.end(), {"--out", "lotto.zip", "--profile", "legale", "--exclude", "TEL"});
    const Esecuzione e = velisca(arg);
    EXPECT_EQ(e.stato, 1) << e.err;  // the empty file
    // Taken before the service runs, which saves maps of the same names.
    const std::map<std::string, std::string> dal_comando = prendi_mappe();

    auto r = s().client().Post("/api/mask_batch", parti);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::vector<Voce> attese = voci_zip(r->body);
    const std::vector<Voce> voci = voci_zip(leggi(qui() / "lotto.zip"));
    ASSERT_EQ(voci.size(), attese.size());
    // Compares position by position, so the order of the entries counts as well as their names and
    // contents.
    for (size_t i = 0; i < voci.size(); ++i) {
        SCOPED_TRACE(attese[i].nome);
        EXPECT_EQ(voci[i].nome, attese[i].nome);
        // The mode is stored in the ZIP, so extracted files, maps included, are readable by their
        // owner alone.
        EXPECT_EQ(voci[i].modo, 0600u);
        // A PDF carries the time it was written, in its information and its identifier.
        const bool uguali = attese[i].nome.ends_with(".pdf") ? senza_tempo(voci[i].dati) == senza_tempo(attese[i].dati)
                                                             : voci[i].dati == attese[i].dati;
        EXPECT_TRUE(uguali);
    }
    ASSERT_FALSE(voci.empty());
    // The summary is the last entry, after the documents' files.
    const json riepilogo = json::parse(voci.back().dati);
    ASSERT_EQ(riepilogo.size(), documenti.size());
    // The summary has one record per input in the order given, failed ones included, so the empty
    // file keeps position 3.
    EXPECT_EQ(riepilogo[3], json({{"file", "vuoto.txt"}, {"errore", "il file è vuoto"}}));
    EXPECT_TRUE(riepilogo[0]["residui_pdf"].is_number_integer());
    EXPECT_EQ(fs::status(qui() / "lotto.zip").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // One line per document: successes on standard output, failures on standard error.
    const auto linee = righe(e.out);
    // Four documents done and the closing line make five; the empty file is reported on standard
    // error instead.
    ASSERT_EQ(linee.size(), 5u) << e.out;
    EXPECT_EQ(linee[0].rfind("a.pdf: " + std::to_string(riepilogo[0]["entita"].get<int>()) + " entità, ", 0), 0u);
    EXPECT_NE(linee[0].find("residui nel PDF redatto"), std::string::npos);
    // The document was given as "cartella/a.txt", but the line shows the bare name.
    EXPECT_EQ(linee[2].rfind("a.txt: ", 0), 0u);
    // Position 3 here is position 4 in the summary, because the failed file has no line on
    // standard output.
    EXPECT_EQ(linee[3].rfind("Relazione è.txt: ", 0), 0u);
    // The count is of the documents given, the failed one included, not of the entries in the ZIP.
    EXPECT_EQ(linee[4], "lotto.zip: 5 file, con le mappe dei valori reali: non darlo all'assistente");
    EXPECT_EQ(e.err, "velisca batch: vuoto.txt: il file è vuoto\n");

    // The archive got the command's maps as it got the service's.
    std::map<std::string, std::string> nostre, loro;
    // Stamps are removed so that the two sets can be compared as name and content. Equal names
    // would merge, so the size check below also shows that the four maps have different names.
    for (const auto& [n, testo] : dal_comando) nostre[senza_stampa(n)] = testo;
    for (const auto& [n, testo] : prendi_mappe()) loro[senza_stampa(n)] = testo;
    EXPECT_EQ(nostre.size(), 4u);
    EXPECT_EQ(nostre, loro);
}

// The full ZIP holds the real values in its maps, and says so; --oscurati
// also writes the ZIP to share: the masked files alone, named without values.
TEST_F(RigaDiComando, BatchSoloFileOscurati) {
    // The same person appears in the text and in the file's name, so the name of the entry has to
    // be masked too.
    const std::string testo = "Il signor Mario Rossi, codice fiscale RSSMRA80A01H501U, firma con Anna Bianchi.";
    scrivi(qui() / "lettera di Mario Rossi.txt", testo);
    scrivi(qui() / "verbale.pdf", pdf_verbale());
    const Esecuzione e =
        velisca({"batch", "lettera di Mario Rossi.txt", "verbale.pdf", "--out", "tutto.zip", "--oscurati", "da condividere.zip"});
    // Whether the PDF leaves residuals is not the matter here, so 0 and 3 are both accepted; 1 or
    // 2 would mean that a document or the arguments failed.
    ASSERT_EQ(e.stato == 0 || e.stato == 3, true) << e.err;
    EXPECT_NE(e.out.find("tutto.zip: 2 file, con le mappe dei valori reali: non darlo all'assistente"), std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("da condividere.zip: solo i file oscurati, da condividere"), std::string::npos) << e.out;
    std::vector<std::string> tutti, oscurati;
    for (const Voce& v : voci_zip(leggi(qui() / "tutto.zip"))) tutti.push_back(v.nome);
    for (const Voce& v : voci_zip(leggi(qui() / "da condividere.zip"))) {
        oscurati.push_back(v.nome);
        EXPECT_EQ(v.modo, 0600u);
        // Searches the raw bytes of every entry to be shared for the surname that the letter
        // contains.
        EXPECT_EQ(v.dati.find("Rossi"), std::string::npos) << v.nome;
    }
    std::vector<std::string> attesi;
    // The shared ZIP should be the full one without maps and summary, in the same order, so the
    // expected list is derived from the full one.
    for (const auto& n : tutti)
        if (!n.ends_with(".map.json") && n != "riepilogo.json") attesi.push_back(n);
    EXPECT_EQ(oscurati, attesi);
    ASSERT_FALSE(oscurati.empty());
    // The letter was the first input, so its file comes first, with a placeholder where the
    // person's name stood.
    EXPECT_EQ(oscurati.front(), "lettera di [NOME_2].masked.txt");
    EXPECT_EQ(std::count_if(tutti.begin(), tutti.end(), [](const std::string& n) { return n.ends_with(".map.json"); }), 2);

    // With one path for both, the ZIP to share and the one with the real values would overwrite
    // each other, so this is refused as a usage error.
    const Esecuzione stesso = velisca({"batch", "verbale.pdf", "--out", "x.zip", "--oscurati", "x.zip"});
    EXPECT_EQ(stesso.stato, 2);
    EXPECT_NE(stesso.err.find("--oscurati deve essere un file diverso da --out"), std::string::npos) << stesso.err;
}

TEST_F(RigaDiComando, BatchUscite) {
    // All done, no residuals: 0. A PDF whose redaction still shows a value: 3.
    scrivi(qui() / "a.txt", LETTERA);
    Esecuzione e = velisca({"batch", "a.txt", "--out", "uno.zip"});
    EXPECT_EQ(e.stato, 0) << e.err;
    scrivi(qui() / "verbale.pdf", pdf_con_residuo());
    e = velisca({"batch", "a.txt", "verbale.pdf", "--out", "due.zip"});
    const json riepilogo = json::parse(voci_zip(leggi(qui() / "due.zip")).back().dati);
    ASSERT_EQ(riepilogo.size(), 2u);
    // Checked before the number is read, since `get<int>` throws if the field holds text or null.
    ASSERT_TRUE(riepilogo[1]["residui_pdf"].is_number_integer()) << riepilogo.dump();
    EXPECT_GT(riepilogo[1]["residui_pdf"].get<int>(), 0);
    // Both documents were processed, so this is not the 1 of a failure: 3 says that the files
    // exist but a redacted PDF still shows a value.
    EXPECT_EQ(e.stato, 3) << e.err;
    // Standard input as one of the documents; an unreadable path stops everything first.
    e = velisca({"batch", "-", "manca.pdf", "--out", "tre.zip"}, LETTERA);
    EXPECT_EQ(e.stato, 1);
    EXPECT_NE(e.err.find("impossibile leggere manca.pdf"), std::string::npos) << e.err;
    // An empty document is reported and the batch goes on, but a path that cannot be read stops it
    // before any ZIP is written, even though standard input was usable.
    EXPECT_FALSE(fs::exists(qui() / "tre.zip"));
    e = velisca({"batch", "-", "--out", "tre.zip"}, LETTERA);
    EXPECT_EQ(e.stato, 0) << e.err;
    // Standard input has no file name, so its entry is called "documento", as for a nameless
    // upload.
    EXPECT_EQ(voci_zip(leggi(qui() / "tre.zip")).front().nome, "documento.masked.txt");
}

// ---------------------------------------------------------------------------
// Without an OCR engine: the record that says verification could not run is
// a residual for the command as for the service.

TEST(RigaDiComandoSenzaOcr, IlResiduoDellaVerificaMancata) {
    prova::OpzioniServizio o;
    o.ambiente["PII_OCR"] = "vision";  // an engine this system does not have
    ServizioDiProva s(o);
    CartellaTemporanea qui;
    // `esegui` removes an inherited PII_OCR, so the command gets the setting through its own
    // environment, matching the one given to the service.
    const Ambiente amb{qui.percorso(), s.home(), {{"PII_OCR", "vision"}}};
    // The same PDF gives 0 in the normal redaction test; here the missing verification alone
    // raises the status to 3.
    confronta_redazione(qui.percorso(), s, amb, pdf_verbale(), 3);
    // Uses verbale.pdf and the map that `confronta_redazione` left in the folder, so it must come
    // after that call.
    const Esecuzione e = esegui({"redact", "verbale.pdf", "--map", "verbale.map.json", "--out", "r.pdf", "--cartella",
                                 s.programma().string()},
                                amb);
    // One record for the whole document, although it has two pages, hence the singular.
    EXPECT_EQ(e.out, "r.pdf: 1 residuo\n  verifica OCR non disponibile su questo sistema\n");
}

// With a model in the user folder the service loads it, and so does the
// command: the recogniser's names are masked by both.
TEST(RigaDiComandoNeurale, IlModelloDelServizio) {
    if (!prova::python_onnx_disponibile()) GTEST_SKIP() << "python3-onnx/numpy assenti: niente modelli";
    // `casa` serves as HOME and holds the model; `qui` is the working directory and must still be
    // empty at the end.
    CartellaTemporanea casa, qui;
    const fs::path modello = casa.percorso() / ".velisca" / "model-onnx";
    // The order matters: the vocabulary has 5 places before these pieces, so "Mario" is token 5,
    // "Rossi" 6 and "parola" 7, 8 in all. The model below labels tokens 5 and 6, so moving a piece
    // would label the wrong word.
    const std::vector<std::string> pezzi = {"Mario", "Rossi", "parola"};
    prova::genera_modello(modello, {{"etichette", {"O", "B-FULLNAME", "I-FULLNAME"}},
                                    {"vocabolario", 5 + pezzi.size()},
                                    {"token", {{"5", {{"etichetta", "B-FULLNAME"}, {"score", 0.99}}},
                                               {"6", {{"etichetta", "I-FULLNAME"}, {"score", 0.99}}}}}});
    // Must be built from the same list as the model, or words and labels would no longer
    // correspond.
    prova::scrivi_json(modello / "tokenizer.json", prova::tokenizer_wordpiece(pezzi));
    prova::OpzioniServizio o;
    o.ambiente["HOME"] = casa.percorso().string();
    ServizioDiProva s(o);
    bool pronto = false;
    // The model may load after the service starts to answer, so its state is polled for up to 200
    // rounds of 50 ms, about 10 seconds. A failed request counts as not ready.
    for (int i = 0; i < 200 && !pronto; ++i) {
        auto h = s.client().Get("/api/health");
        pronto = h && json::parse(h->body).value("neural", false);
        if (!pronto) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pronto) << s.uscita();

    const std::string testo = "Il cliente Mario Rossi ha firmato.";
    auto r = s.client().Post("/api/mask", json{{"text", testo}}.dump(), "application/json");
    ASSERT_TRUE(r);
    const json atteso = json::parse(r->body);
    // Confirms that the service really masks the name before its answer is used as the reference
    // for the command.
    ASSERT_EQ(atteso["masked_text"], "Il cliente [NOME_1] ha firmato.");
    // HOME is the folder with the model, the same as the service's, so the command finds it
    // without an option.
    const Esecuzione e =
        esegui({"mask", "--cartella", s.programma().string(), "-"}, {qui.percorso(), casa.percorso(), {}}, testo);
    ASSERT_EQ(e.stato, 0) << e.err;
    // A filter: the masked text on standard output, the summary on standard
    // error, no file here, the map in the archive.
    EXPECT_EQ(e.out, atteso["masked_text"].get<std::string>());
    EXPECT_NE(e.err.find("documento: 1 entità, 0 perdite (archivio: "), std::string::npos) << e.err;
    // The result went to standard output, so neither a text nor a map with real values may be left
    // in the working directory.
    EXPECT_TRUE(fs::is_empty(qui.percorso()));
    const auto mappe = prova::file_mappa(s.archivio());
    ASSERT_FALSE(mappe.empty());
    // The archive holds maps from the service and from the command for the same text, and each
    // must equal the service's mapping.
    for (const auto& m : mappe) EXPECT_EQ(json::parse(prova::mappa_archiviata(leggi(m))), atteso["mapping"]);
}

}  // namespace
}  // namespace velisca
