/*
 * Runs one command-line job: argv[1] selects a row of a command table, analizza splits the rest
 * into files and options by that row, and esegui_comando passes them to the function for the
 * command. mask and batch build an Ambiente, which prepares the archive and the engine before the
 * first document; restore and redact start from a map and build none. Wrong arguments are thrown
 * as ErroreUso and other failures as other exceptions, and esegui_comando turns both into a
 * message on standard error and an exit code. Arguments and output folders are checked before the
 * long work begins.
 */
#include "launcher/riga_di_comando.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/interno.h"
#include "documenti/documenti.h"
#include "launcher/launcher.h"
#include "neurale/neurale.h"
#include "redact/redact.h"

namespace velisca::launcher {

namespace {

namespace fs = std::filesystem;

// Wrong arguments: the message and a pointer to the command's help.
class ErroreUso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Help

struct Comando {
    // Compared with the whole of argv[1], and again in esegui_comando to choose the function. A
    // new row needs its own branch there, because a name that matches none of them ends in batch.
    const char* nome;
    // Printed exactly as it stands for --help, so it carries its own final line break.
    const char* aiuto;
    std::set<std::string> con_valore;  // options that take a value
    // Empty by default, so rows without switches leave it out. analizza records a switch with an
    // empty value; its presence is what counts, not the value.
    std::set<std::string> interruttori = {};  // options without one
};

// Only text: what analizza accepts is decided by the row in comandi(), so an option added or
// renamed has to change in both places. The default profile named here is likewise set separately,
// in mask and batch.
const char* const AIUTO_MASK =
    "Uso: velisca mask FILE... [--profile P] [--exclude TAG]... [--out DIR] [--pratica NOME] [--cartella DIR]\n"
    "\n"
    "Maschera ogni FILE (PDF, DOCX, XLSX/XLSM, immagini, testo; - legge lo standard\n"
    "input) come il servizio: scrive in DIR (predefinita: la cartella corrente)\n"
    "\"{nome}.masked.txt\" con il testo mascherato e \"{nome}.map.json\" con la mappa,\n"
    "per un DOCX o XLSX anche \"{nome}.masked.docx\" / \"{nome}.masked.xlsx\" (il documento\n"
    "mascherato nel suo formato, riletto per verifica), con i nomi dell'archivio ZIP\n"
    "del lotto (a, a-2, a-3... per nomi ripetuti), e salva la mappa nell'archivio\n"
    "dell'utente. Stampa una riga per file. Con il solo - e senza --out stampa il\n"
    "testo mascherato sullo standard output e il riepilogo sullo standard error.\n"
    "\n"
    "  --profile P     profilo (persona, legale, commercialista, medico, notaio,\n"
    "                  lavoro, tutto; predefinito persona)\n"
    "  --exclude TAG   etichetta da lasciare in chiaro, anche ripetuta\n"
    "  --out DIR       cartella dei risultati (creata se manca)\n"
    "  --pratica NOME  maschera nella pratica NOME (creata se manca): un valore già\n"
    "                  noto riprende il suo segnaposto, i nuovi continuano la numerazione\n"
    "  --cartella DIR  cartella del programma e dei dati (liste personali, archivio\n"
    "                  delle mappe, pratiche); senza, i dati sono nella cartella del\n"
    "                  programma se è dell'utente, altrimenti in ~/.local/share/velisca\n"
    "\n"
    "Uscita: 0 tutto fatto, 1 qualche file non mascherato (gli altri sì), 2 argomenti errati.\n";

const char* const AIUTO_RESTORE =
    "Uso: velisca restore (--map MAPPA | --pratica NOME)... [FILE|-] [--out USCITA] [--cartella DIR]\n"
    "\n"
    "Rimette i valori reali della MAPPA nel testo di FILE (o dello standard input,\n"
    "se FILE manca o è -) e stampa il testo ripristinato sullo standard output.\n"
    "Con --out, o per un FILE DOCX o XLSX, scrive il file ripristinato dello stesso\n"
    "tipo in USCITA (predefinito: \"{nome}.ripristinato.docx\" nella cartella corrente)\n"
    "ed elenca sullo standard error i segnaposto che la mappa non conosce.\n"
    "MAPPA è un file \".map.json\"; un nome senza cartella che non esiste qui è\n"
    "cercato nell'archivio delle mappe dell'utente. Con più mappe, se un\n"
    "segnaposto del testo ha valori diversi e nessuna mappa spiega tutti i\n"
    "segnaposto del testo, non ripristina nulla e dice quali sono ambigui.\n"
    "\n"
    "  --map MAPPA     la mappa segnaposto -> valore (anche ripetuta)\n"
    "  --pratica NOME  tutta la mappa della pratica NOME\n"
    "  --out FILE      il file ripristinato\n"
    "  --cartella DIR  cartella del programma e dei dati (archivio delle mappe)\n"
    "\n"
    "Uscita: 0 fatto, 1 testo o mappa non utilizzabili, 2 argomenti errati.\n";

const char* const AIUTO_REDACT =
    "Uso: velisca redact FILE.pdf --map MAPPA [--out USCITA.pdf] [--cartella DIR]\n"
    "\n"
    "Scrive il PDF redatto (pagine come immagini, barre nere su ogni valore della\n"
    "MAPPA) in USCITA.pdf (predefinito: \"{nome}.redatto.pdf\" nella cartella\n"
    "corrente) e stampa i residui: i segnaposto i cui valori l'OCR legge ancora,\n"
    "con la pagina. I valori non sono stampati.\n"
    "\n"
    "  --map MAPPA     la mappa dello stesso documento (\".map.json\"; un nome senza\n"
    "                  cartella che non esiste qui è cercato nell'archivio)\n"
    "  --out FILE      il PDF redatto\n"
    "  --cartella DIR  cartella del programma e dei dati (archivio delle mappe)\n"
    "\n"
    "Uscita: 0 nessun residuo, 3 qualche residuo (il PDF è scritto comunque),\n"
    "1 documento o mappa non utilizzabili, 2 argomenti errati.\n";

const char* const AIUTO_BATCH =
    "Uso: velisca batch FILE... --out ARCHIVIO.zip [--oscurati ZIP] [--profile P] [--exclude TAG]... [--pratica NOME]\n"
    "       [--cartella DIR]\n"
    "\n"
    "Lo stesso ZIP del lotto del servizio: per ogni FILE \"{nome}.masked.txt\",\n"
    "\"{nome}.map.json\" e, per un PDF con dati trovati, \"{nome}.redatto.pdf\";\n"
    "\"riepilogo.json\" in fondo. I nomi dei file nascondono i valori oscurati.\n"
    "ATTENZIONE: le mappe dello ZIP contengono i valori reali: non darlo\n"
    "all'assistente. Con --oscurati si scrive anche uno ZIP con i soli file\n"
    "oscurati, senza mappe né riepilogo: è quello da condividere.\n"
    "Ogni mappa non vuota è salvata anche nell'archivio dell'utente. Stampa\n"
    "una riga per file (- legge lo standard input).\n"
    "\n"
    "  --out FILE      l'archivio ZIP completo, con le mappe\n"
    "  --oscurati FILE anche lo ZIP dei soli file oscurati, da condividere\n"
    "  --profile P     profilo (predefinito persona)\n"
    "  --exclude TAG   etichetta da lasciare in chiaro, anche ripetuta\n"
    "  --pratica NOME  maschera tutti i file nella pratica NOME (creata se manca)\n"
    "  --cartella DIR  cartella del programma e dei dati\n"
    "\n"
    "Uscita: 0 tutto fatto, 1 qualche file non mascherato (lo ZIP è scritto comunque),\n"
    "3 qualche PDF redatto con residui, 2 argomenti errati.\n";

const char* const AIUTO_GETTONE =
    "Uso: velisca gettone [--cartella DIR]\n"
    "\n"
    "Stampa il gettone di accesso di questo utente (lo crea se manca), che ogni\n"
    "richiesta /api/ al servizio deve portare nell'intestazione X-Velisca-Token;\n"
    "la pagina si apre con http://127.0.0.1:PORTA/#gettone=GETTONE.\n"
    "\n"
    "  --cartella DIR  cartella del programma\n"
    "\n"
    "Uscita: 0 fatto, 1 il gettone non si può leggere né scrivere, 2 argomenti errati.\n";

// Built at the first call and kept until the process ends, so the pointers trova_comando gives out
// stay valid. Being local, it also calls the aiuto_ functions of other sources at first use and
// not during static initialisation, whose order across sources is not fixed.
const std::vector<Comando>& comandi() {
    static const std::vector<Comando> c = {
        {"mask", AIUTO_MASK, {"--profile", "--exclude", "--out", "--pratica", "--cartella"}},
        {"restore", AIUTO_RESTORE, {"--map", "--pratica", "--out", "--cartella"}},
        {"redact", AIUTO_REDACT, {"--map", "--out", "--cartella"}},
        {"batch", AIUTO_BATCH, {"--profile", "--exclude", "--out", "--oscurati", "--pratica", "--cartella"}},
        {"pratiche", aiuto_pratiche(), {"--cartella"}, {"--si", "--tieni-mappe"}},
        {"mappe", aiuto_mappe(), {"--cartella"}},
        {"gettone", AIUTO_GETTONE, {"--cartella"}},
        {"riconoscitori", aiuto_riconoscitori(), {"--cartella", "--contesto", "--controllo"}},
    };
    return c;
}

// Exact, case-sensitive match; null for an unknown name. e_comando and esegui_comando both go
// through it, so they cannot disagree about what is a command.
const Comando* trova_comando(std::string_view nome) {
    for (const Comando& c : comandi())
        if (nome == c.nome) return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Arguments: options anywhere ("--opzione valore" or "--opzione=valore"),
// "--" ends them, "-" is standard input.

struct Argomenti {
    // In command-line order, with "-" kept as written; the commands decide what it means.
    std::vector<std::string> file;
    // Keyed by the option with its dashes, one element for each time it was given. analizza
    // creates an entry only while adding to it, so a list found here is never empty and front() in
    // una() is valid.
    std::map<std::string, std::vector<std::string>> opzioni;
    // Set by --help, but parsing goes on: "mask --help --foo" is still refused for the unknown
    // option.
    bool aiuto = false;

    // For options that make sense once. A repeated one is a usage error, so "--out a --out b" is
    // refused and neither value silently wins.
    std::optional<std::string> una(const std::string& nome) const {
        const auto it = opzioni.find(nome);
        if (it == opzioni.end()) return std::nullopt;
        if (it->second.size() > 1) throw ErroreUso(nome + " indicata più volte");
        return it->second.front();
    }
    // For options that may be repeated, in the order given; an absent option is an empty list, not
    // an error.
    std::vector<std::string> tutte(const std::string& nome) const {
        const auto it = opzioni.find(nome);
        return it == opzioni.end() ? std::vector<std::string>() : it->second;
    }
};

// Starts at 2, past the program and the command. For example "mask a.pdf --out=dir -- -b.txt"
// gives the files "a.pdf" and "-b.txt" and --out with the value "dir". Throws ErroreUso for an
// unknown option or a missing value.
Argomenti analizza(const Comando& c, int argc, char** argv) {
    Argomenti a;
    bool solo_file = false;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        // rfind with position 0 can match only at the start, so it tests for a leading dash. The
        // lone "-" has to be picked out here, before the option tests would refuse it; an empty
        // argument also counts as a file.
        if (solo_file || s == "-" || s.rfind("-", 0) != 0) {
            a.file.push_back(std::move(s));
            continue;
        }
        if (s == "--") {
            solo_file = true;
            continue;
        }
        // Recognised ahead of the table lookup, so no row has to list it. It is not seen where a
        // value is expected: in "--out --help" the second word is the value of --out.
        if (s == "--help" || s == "-h") {
            a.aiuto = true;
            continue;
        }
        std::optional<std::string> valore;
        // Splits at the first "=" only, so "--out=a=b" has the value "a=b", and "--out=" has an
        // empty value, which still counts as given. Arguments with a single dash are not split.
        if (const size_t uguale = s.find('='); uguale != std::string::npos && s.rfind("--", 0) == 0) {
            valore = s.substr(uguale + 1);
            s.resize(uguale);
        }
        // A switch counts only without a value: "--si=x" fails this test and is then refused below
        // as unknown, because --si is not among the options that take a value.
        if (!valore && c.interruttori.count(s)) {
            a.opzioni[s].push_back("");
            continue;
        }
        if (!c.con_valore.count(s)) throw ErroreUso("opzione sconosciuta: " + s);
        if (!valore) {
            if (i + 1 >= argc) throw ErroreUso("manca il valore di " + s);
            // The next argument is taken whatever it looks like, so a value may itself begin with
            // a dash. Advancing `i` keeps it from being read again as a file or an option.
            valore = argv[++i];
        }
        a.opzioni[s].push_back(std::move(*valore));
    }
    return a;
}

// ---------------------------------------------------------------------------
// Files

// Whole content of a file, or of standard input for "-".
std::string leggi_ingresso(const std::string& percorso) {
    if (percorso != "-") {
        std::error_code ec;
        // The error_code form does not throw: a path that is missing or cannot be examined gives
        // false and is left to leggi_file. Only a folder gets its own message here.
        if (fs::is_directory(percorso, ec)) throw std::runtime_error(percorso + " è una cartella, non un file");
        return leggi_file(percorso);
    }
    std::string dati;
    char buf[1 << 16];
    for (;;) {
        // A pipe may deliver less than the 65536 bytes asked for, so a short read is not the end;
        // only 0 is. A read interrupted by a signal (EINTR) is repeated, and other errors discard
        // what was read so far.
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("lettura dello standard input fallita");
        }
        dati.append(buf, static_cast<size_t>(n));
    }
    return dati;
}

// The name under which a document goes to extraction: its file name, empty for standard input.
std::string nome_caricato(const std::string& percorso) {
    // "/tmp/a.pdf" becomes "a.pdf": the folders in the path do not travel with the document.
    return percorso == "-" ? std::string() : fs::path(percorso).filename().string();
}

// Standard input is consumed by the first read, so a second "-" would find it already at its end
// and pass for an empty document. Each comparison adds 0 or 1 to the count.
void una_volta_stdin(const std::vector<std::string>& file) {
    size_t n = 0;
    for (const auto& f : file) n += f == "-";
    if (n > 1) throw ErroreUso("lo standard input (-) si può leggere una volta sola");
}

// Compares the files themselves and not the spelling, so "a.pdf", "./a.pdf" and a symbolic link to
// it are the same. An output that does not exist yet gives false, not an exception.
bool stesso_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// An output never takes the place of an input: the input would be lost.
void controlla_uscita(const fs::path& uscita, const std::vector<std::string>& ingressi) {
    // Throws at the first clash. Standard input is skipped because "-" names no file on disk.
    for (const auto& i : ingressi)
        if (i != "-" && stesso_file(uscita, i))
            throw std::runtime_error(uscita.string() + " è anche un file da leggere: non lo sovrascrivo");
}

// The folder an output goes to must be there before the work begins, not found missing after it.
void controlla_cartella_di(const fs::path& uscita) {
    // A bare name such as "x.pdf" has no parent path, and an empty path is not a directory, so the
    // current folder stands in for it.
    const fs::path cartella = uscita.has_parent_path() ? uscita.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(cartella, ec)) throw std::runtime_error("cartella inesistente: " + cartella.string());
}

// A mapping file: the path as given, or, for a bare name that is not here, the archive's file.
fs::path percorso_mappa(const std::string& nome, const app::Opzioni& o) {
    const fs::path p(nome);
    std::error_code ec;
    // A path that exists here wins over the archive, and one with a folder in it is never looked
    // up there: "a.map.json" may come from the archive, "./a.map.json" may not. When the archive
    // has no such file either, the path as given is returned, so the caller reports the name the
    // user typed.
    if (fs::exists(p, ec) || p.has_parent_path()) return p;
    const fs::path in_archivio = o.dati / "archivio" / p;
    return fs::is_regular_file(in_archivio, ec) ? in_archivio : p;
}

// The existence test is there for the message: a missing map is reported as such, under the name
// given on the command line, before any attempt to read it.
std::string testo_mappa(const std::string& nome, const app::Opzioni& o) {
    const fs::path p = percorso_mappa(nome, o);
    std::error_code ec;
    if (!fs::exists(p, ec)) throw std::runtime_error("mappa non trovata: " + nome);
    return leggi_ingresso(p.string());
}

// The caller picks the type because it decides the order of the entries: nlohmann::ordered_json
// keeps that of the file, nlohmann::json sorts by key. Only a syntax error is reworded here;
// whether the content is a usable map is checked later by those who use it.
template <class Json>
Json leggi_mappa(const std::string& nome, const app::Opzioni& o) {
    const std::string testo = testo_mappa(nome, o);
    try {
        return Json::parse(testo);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error("mappa non valida: " + nome + " non è JSON (" + e.what() + ")");
    }
}

// ---------------------------------------------------------------------------
// Progress on a terminal: one line on standard error, rewritten in place.

class Avanzamento {
public:
    // Decided once, for standard error. When that is redirected to a file or a pipe, mostra and
    // pulisci write nothing, so a log holds no control sequences.
    Avanzamento() : attivo_(::isatty(STDERR_FILENO) == 1) {}
    // Clears the line also when an exception leaves the scope, so the message that follows starts
    // on an empty line.
    ~Avanzamento() { pulisci(); }
    void mostra(const std::string& riga) {
        if (!attivo_) return;
        // The carriage return goes back to the first column and ESC[K erases to the end of the
        // line, so a shorter text leaves no remains of a longer one. No line break is written,
        // hence the explicit flush.
        std::cerr << "\r\033[K" << riga << std::flush;
        scritta_ = true;
    }
    void pulisci() {
        // To be called before anything else is printed, or that text would continue the progress
        // line. Calling it again without a new mostra does nothing.
        if (attivo_ && scritta_) std::cerr << "\r\033[K" << std::flush;
        scritta_ = false;
    }

private:
    bool attivo_;
    bool scritta_ = false;
};

// ---------------------------------------------------------------------------
// What the commands share with the service

app::Opzioni opzioni(const Argomenti& a) {
    app::Opzioni o = opzioni_predefinite();
    // --cartella is applied to the complete defaults, so what in_cartella leaves alone keeps its
    // default value.
    if (const auto c = a.una("--cartella")) o = in_cartella(std::move(o), *c);
    return o;
}

// A pratica's name as given on the command line, checked: a bad one is a usage error.
std::string nome_pratica_dato(const std::string& n) {
    // Without this translation a bad name would end in the general handler with USCITA_ERRORE,
    // instead of USCITA_USO and the pointer to the help.
    try {
        return app::nome_pratica(n);
    } catch (const app::RichiestaNonValida& e) {
        throw ErroreUso(e.what());
    }
}

// --pratica, its name checked before any work.
std::optional<std::string> pratica_scelta(const Argomenti& a) {
    const auto p = a.una("--pratica");
    if (!p) return std::nullopt;
    return nome_pratica_dato(*p);
}

// Begins with a comma because it is appended to a summary line: 1 new and 3 known give ", pratica
// «X»: 1 valore nuovo, 3 già noti". Zero takes the plural.
std::string riga_pratica(const std::string& nome, size_t nuovi, size_t noti) {
    // «Pratica «X»: …», not "in pratica", which reads as the idiom.
    return ", pratica «" + nome + "»: " + std::to_string(nuovi) + (nuovi == 1 ? " valore nuovo, " : " valori nuovi, ") +
           std::to_string(noti) + (noti == 1 ? " già noto" : " già noti");
}

// " (riconoscitori saltati: CLIENTE, PRATICA)" when some were left out of a text.
std::string riga_saltati(const Risultato& r) {
    std::string out;
    // The empty string doubles as the sign that no label has been written yet: the opening words
    // go before the first one, a comma before the others.
    for (const auto& s : r.riconoscitori_saltati) out += (out.empty() ? " (riconoscitori saltati: " : ", ") + s.etichetta;
    return out.empty() ? out : out + ")";
}

// The report is null when no pratica was used, and the empty string lets callers append the result
// without testing. The three fields are read only from an object.
std::string riga_pratica(const nlohmann::json& r) {
    if (!r.is_object()) return std::string();
    return riga_pratica(r["nome"].get<std::string>(), r["nuovi"].get<size_t>(), r["noti"].get<size_t>());
}

// The engine with the model folder the service would use, loaded before the
// first document so that its findings are the service's; the program folder
// with its archive.
struct Ambiente {
    // Members are initialised in the order they are declared below, not in the order of this list.
    // `stato` is built from `archivio` and `engine`, so it has to stay declared after them.
    explicit Ambiente(app::Opzioni o)
        : archivio(app::prepara_archivio(o)), engine(app::risolvi_modello(o), neurale::carica), stato(o, archivio, engine) {
        app::rimuovi_temporanei(stato.opzioni.dati);
        // No model folder means there is nothing to load, so the constructor ends without a
        // warning; the warning below is for a model that was found but did not load.
        if (!engine.model_dir()) return;
        Avanzamento av;
        av.mostra("caricamento del riconoscitore neurale…");
        // Loading here, and not at the first document, gives every file of the run the same
        // recognisers. A failure is not fatal: it is reported on standard error and the work goes
        // on.
        const bool caricato = engine.carica_neurale();
        av.pulisci();
        if (!caricato)
            std::cerr << "velisca: riconoscitore neurale non caricato ("
                      << engine.errore_caricamento().value_or("errore sconosciuto")
                      << "): si usano solo le regole" << std::endl;
    }
    fs::path archivio;
    Engine engine;
    app::Stato stato;
};

// The message of the failure being handled, as the service's error answers
// word it; a document's problem is the user's message as it stands, and a
// plain failure (a file that cannot be read) says just what it is.
std::string messaggio(const std::exception& e) {
    // The two casts also accept derived classes, while typeid matches std::runtime_error exactly.
    // A class derived from it therefore does not pass as a plain failure and takes the wording of
    // the service below.
    if (dynamic_cast<const FormatoNonValido*>(&e) || dynamic_cast<const RiconoscitoreNonValido*>(&e) ||
        typeid(e) == typeid(std::runtime_error))
        return e.what();
    // std::current_exception() is null outside a handler, so this function may be called only from
    // within the catch block that received `e`.
    return app::errore_per_risposta(std::current_exception()).second;
}

// Errors go to standard error, so that the standard output of mask or restore can be piped on
// without them.
void errore(const char* comando, const std::string& testo) {
    std::cerr << "velisca " << comando << ": " << testo << std::endl;
}

// Tidies the spelling for display only, "./a.txt" to "a.txt", without touching the disk. The files
// are opened by the original path.
std::string mostra_percorso(const fs::path& p) { return p.lexically_normal().string(); }

// ---------------------------------------------------------------------------
// mask

// "velisca mask -": the masked text on standard output, the summary on
// standard error; the map still goes to the archive.
int filtra(const Risultato& r, const std::string& nome, const std::optional<std::string>& salvata,
           const nlohmann::json& resoconto) {
    // The masked text goes out with nothing added, not even a final line break, so what the next
    // program in the pipe receives is exactly the text.
    std::cout << a_utf8(r.masked_text) << std::flush;
    std::cerr << nome << ": " << r.mapping.size() << " entità, " << r.leaks.size() << " perdite"
              << riga_saltati(r) << riga_pratica(resoconto) << " (archivio: " << salvata.value_or("nessuna mappa") << ")" << std::endl;
    // The stream remembers a failed write, for instance on a full disk. Without this test a
    // truncated text would end with a success code.
    return std::cout ? USCITA_OK : USCITA_ERRORE;
}

// A DOCX or workbook also masked in its own format beside the text; what the
// summary line says of it. A package that cannot be rewritten is an error
// of that file (its text and map are written all the same).
std::string scrivi_documento(const fs::path& cartella, const std::string& nome, const std::string& scelto,
                             std::string_view dati, const Mappatura& m, const std::vector<std::string>& ingressi,
                             int& esito) {
    // No value means there is no document in its own format to write for this file, and the empty
    // string leaves the summary line as it is.
    const auto d = app::maschera_per_lotto(nome, scelto, dati, m);
    if (!d) return std::string();
    // The file was to be rewritten but could not be. The failure reaches the exit code through
    // `esito`, and no exception is thrown, so mask still prints the summary line for the text and
    // map it has already written.
    if (!d->documento) {
        errore("mask", nome + ": documento mascherato non scritto: " + d->errore);
        esito = USCITA_ERRORE;
        return std::string();
    }
    const fs::path p = cartella / d->nome;
    // The name is known only once the document has been masked, so the check against the inputs
    // cannot come any earlier; it still precedes the write.
    controlla_uscita(p, ingressi);
    scrivi_file_atomico(p, d->documento->dati, 0600);
    const size_t residui = d->documento->residui.size(), immagini = d->documento->immagini;
    std::string out = ", " + mostra_percorso(p) + " (" + std::to_string(residui) + (residui == 1 ? " residuo" : " residui");
    // Residues are listed by their placeholder, so the summary line does not print the values
    // behind them.
    for (const auto& x : d->documento->residui) out += " " + a_utf8(x.ph);
    if (immagini) out += ", " + std::to_string(immagini) + (immagini == 1 ? " immagine da controllare" : " immagini da controllare");
    return out + ")";
}

int mask(const Argomenti& a) {
    // All arguments are examined before the output folder is created and the engine is built, so a
    // usage error leaves nothing behind and does not wait for the model.
    if (a.file.empty()) throw ErroreUso("indica almeno un file (o - per lo standard input)");
    una_volta_stdin(a.file);
    const std::string profilo = a.una("--profile").value_or("persona");
    const std::vector<std::string> esclusi = a.tutte("--exclude");
    const fs::path cartella = a.una("--out").value_or(".");
    const auto pratica = pratica_scelta(a);
    // As a filter in a pipe: the masked text on standard output, nothing written.
    const bool filtro = a.file.size() == 1 && a.file.front() == "-" && !a.una("--out");
    const app::Opzioni o = opzioni(a);
    // Has to come before Ambiente, whose constructor loads the neural recogniser, and before any
    // thread starts.
    usa_librerie_del_programma(o);

    std::error_code ec;
    // The error code is not examined by itself: the folder test that follows covers both a failed
    // creation and a path that exists but is a plain file.
    if (!filtro) fs::create_directories(cartella, ec);
    if (!filtro && !fs::is_directory(cartella, ec))
        throw std::runtime_error("impossibile usare la cartella " + cartella.string());
    Ambiente amb(o);

    Avanzamento av;
    // Names already taken in this run: `stems_usati` for the output folder, `salvati` for the
    // archive. They live outside the loop so that two inputs with the same file name do not end up
    // under one name.
    std::set<std::string> stems_usati, salvati;
    // Moves only from USCITA_OK to USCITA_ERRORE; a later success does not reset it, so one failed
    // file is enough for the exit code.
    int esito = USCITA_OK;
    for (size_t i = 0; i < a.file.size(); ++i) {
        const std::string& percorso = a.file[i];
        const std::string caricato = nome_caricato(percorso);
        const std::string nome = app::nome_base(caricato);
        av.mostra("[" + std::to_string(i + 1) + "/" + std::to_string(a.file.size()) + "] " + nome + "…");
        // The handler is inside the loop, so a file that fails is reported and the remaining ones
        // are still masked.
        try {
            const std::string dati = leggi_ingresso(percorso);
            // The file form of POST /api/mask.
            nlohmann::json resoconto;
            // Saved as the service saves it, the map's name the one written; a
            // nameless document as "testo".
            std::optional<std::string> salvata;
            // A document from standard input has no file name, so its map is archived under
            // "testo".
            const std::string per_archivio = filtro || caricato.empty() ? "testo" : caricato;
            const EsitoFile e = app::oscura_file(
                amb.stato, dati, nome, profilo, esclusi, nullptr, pratica, &resoconto,
                [&](const Risultato& r) -> std::optional<std::string> {
                    // With nothing found there is no map worth keeping: the archive gets no file
                    // and the summary says "nessuna mappa".
                    if (r.mapping.empty()) return std::nullopt;
                    return app::salva_in_archivio(amb.archivio, app::nome_per_archivio(per_archivio, salvati), r.mapping,
                                                  r.masked_text);
                },
                // A value only a chart or a property of a DOCX holds is masked too, as the service masks it.
                &salvata, app::con_altre_parti(amb.stato, dati, nome, profilo, esclusi, nullptr));
            av.pulisci();
            // A message stands for a document that was not masked. The result is dereferenced only
            // past this point.
            if (e.messaggio) {
                errore("mask", nome + ": " + *e.messaggio);
                esito = USCITA_ERRORE;
                continue;
            }
            const Risultato& r = *e.risultato;
            // Returning from inside the loop skips no file, because `filtro` requires "-" to be
            // the only argument.
            if (filtro) return filtra(r, nome, salvata, resoconto);
            // Named as the batch's ZIP entries, without the values they hide.
            const std::string scelto = app::stem_libero(app::stem_oscurato(app::stem(nome), r.mapping), stems_usati);
            const fs::path testo = cartella / (scelto + ".masked.txt"), mappa = cartella / (scelto + ".map.json");
            // Both names are checked before the first write, so a clash with an input does not
            // leave a text without its map.
            controlla_uscita(testo, a.file);
            controlla_uscita(mappa, a.file);
            // Mode 0600 keeps the results readable by the user alone; the map beside the text
            // holds the real values.
            scrivi_file_atomico(testo, a_utf8(r.masked_text), 0600);
            scrivi_file_atomico(mappa, json_file(mappatura_json(r.mapping)), 0600);
            // Comes after the text and the map, so a document that cannot be rewritten does not
            // cost the user those two files.
            const std::string documento = scrivi_documento(cartella, nome, scelto, dati, r.mapping, a.file, esito);
            std::cout << nome << ": " << r.mapping.size() << " entità, " << r.leaks.size() << " perdite"
                      << riga_saltati(r) << riga_pratica(resoconto) << " -> " << mostra_percorso(testo) << ", " << mostra_percorso(mappa)
                      << documento
                      << " (archivio: " << salvata.value_or("nessuna mappa") << ")" << std::endl;
        } catch (const std::exception& ex) {
            // The progress line may still be on the terminal when an exception arrives, so it is
            // cleared before the error is printed.
            av.pulisci();
            errore("mask", nome + ": " + messaggio(ex));
            esito = USCITA_ERRORE;
        }
    }
    return esito;
}

// ---------------------------------------------------------------------------
// restore

int restore(const Argomenti& a) {
    const std::vector<std::string> mappe = a.tutte("--map");
    const auto pratica = pratica_scelta(a);
    if (mappe.empty() && !pratica) throw ErroreUso("manca --map MAPPA (o --pratica NOME)");
    if (a.file.size() > 1) throw ErroreUso("un solo testo da ripristinare alla volta");
    // Without FILE the text comes from standard input, so "restore --map m.json" works at the end
    // of a pipe.
    const std::string percorso = a.file.empty() ? "-" : a.file.front();
    const app::Opzioni o = opzioni(a);
    const std::string caricato = nome_caricato(percorso);
    const auto out = a.una("--out");
    // Chooses between two ways of working. A file is written when --out is given or when the input
    // is a package that can be rewritten, even without --out; otherwise the text goes to standard
    // output. A file is restored from one source only: one --map plus a --pratica counts as two
    // and is refused.
    if (out || documenti::pacchetto_riscrivibile(caricato)) {
        // The same kind of file back, values restored, from one source.
        if (mappe.size() + (pratica ? 1 : 0) != 1)
            throw ErroreUso("per ripristinare un file serve una sola --map o una --pratica");
        const fs::path uscita = out ? fs::path(*out) : fs::path(documenti::nome_con_suffisso(caricato, "ripristinato"));
        controlla_uscita(uscita, a.file);
        // The destination is settled before the map and the document are read, so a missing folder
        // is reported without waiting for input.
        controlla_cartella_di(uscita);
        const Mappatura m = pratica ? app::mappa_pratica(o.dati, *pratica)
                                    : mappatura_da_json(leggi_mappa<nlohmann::ordered_json>(mappe.front(), o));
        const documenti::DocumentoScritto d =
            documenti::ripristina_documento(leggi_ingresso(percorso), caricato.empty() ? "documento" : caricato, m);
        scrivi_file_atomico(uscita, d.dati, 0600);
        std::cerr << mostra_percorso(uscita) << std::endl;
        // Unknown placeholders do not count as a failure: the file is already written, they are
        // listed for the user, and the exit code stays USCITA_OK.
        if (!d.sconosciuti.empty()) {
            std::string elenco;
            for (const Testo& ph : d.sconosciuti) elenco += (elenco.empty() ? "" : ", ") + a_utf8(ph);
            errore("restore", "segnaposto non nella mappa: " + elenco);
        }
        return USCITA_OK;
    }
    // All maps are read before the text, so a missing or malformed one is reported without first
    // consuming standard input.
    std::vector<nlohmann::json> lette;
    for (const auto& m : mappe) lette.push_back(leggi_mappa<nlohmann::json>(m, o));
    // Text files are read as the masking reads them (UTF-8, else Windows-1252).
    const Testo testo = documenti::decodifica(leggi_ingresso(percorso));
    // With a single map no two sources can disagree, so the choice made by scegli_mappa is not
    // needed.
    if (lette.size() == 1 && !pratica) {
        std::cout << a_utf8(app::ripristina_testo(testo, lette.front())) << std::flush;
        return std::cout ? USCITA_OK : USCITA_ERRORE;
    }
    // Several sources: never a value guessed between two of them.
    if (testo.empty()) throw std::runtime_error("servono il testo e la mappa");
    std::vector<Mappatura> fonti;
    // `lette` follows the order of `mappe`, so the index that fails also names the file in the
    // message. The map of the pratica is added only after the loop and does not disturb that
    // match.
    for (size_t i = 0; i < lette.size(); ++i) {
        try {
            fonti.push_back(mappatura_da_json(lette[i]));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("mappa non valida (" + mappe[i] + "): " + e.what());
        }
    }
    if (pratica) fonti.push_back(app::mappa_pratica(o.dati, *pratica));
    const SceltaRipristino scelta = scegli_mappa(testo, fonti);
    // The test comes before any output: when no map is chosen, standard output stays empty and the
    // message lists the placeholders in dispute.
    if (!scelta.mappa) {
        std::string elenco;
        for (const auto& x : scelta.ambigui) elenco += (elenco.empty() ? "" : ", ") + a_utf8(x);
        throw std::runtime_error("segnaposto ambigui: " + elenco +
                                 " hanno valori diversi nelle mappe indicate e nessuna le spiega tutti; nulla è ripristinato");
    }
    std::cout << a_utf8(Engine::ripristina(testo, *scelta.mappa)) << std::flush;
    return std::cout ? USCITA_OK : USCITA_ERRORE;
}

// ---------------------------------------------------------------------------
// redact

int redact(const Argomenti& a) {
    if (a.file.size() != 1) throw ErroreUso("indica un solo PDF da redigere");
    const auto mappa = a.una("--map");
    if (!mappa) throw ErroreUso("manca --map MAPPA");
    const std::string& percorso = a.file.front();
    const app::Opzioni o = opzioni(a);
    // As in mask, called ahead of the work, while no thread has been started here yet.
    usa_librerie_del_programma(o);
    const std::string caricato = nome_caricato(percorso);
    const nlohmann::ordered_json m = leggi_mappa<nlohmann::ordered_json>(*mappa, o);
    // The default name hides the values the map holds; a map that is not
    // valid is refused by the redaction itself, below.
    std::optional<Mappatura> valori;
    try {
        valori = redact::mappa_da_json(m);
    } catch (const redact::MappaNonValida&) {
    }
    // With an unreadable list of values the pointer is null, and the default name is made from the
    // file name alone. An explicit --out makes no use of that name.
    const fs::path uscita = a.una("--out").value_or(app::nome_redatto(caricato, valori ? &*valori : nullptr));
    controlla_uscita(uscita, a.file);
    controlla_cartella_di(uscita);

    const std::string dati = leggi_ingresso(percorso);
    Avanzamento av;
    const std::string base = app::nome_base(caricato);
    av.mostra("redazione di " + base + "…");
    // The callback receives the pages done and the total while the redaction runs, so it replaces
    // the first progress line with one such as "3/12 pagine".
    const redact::Redazione r = app::redigi_documento(caricato, dati, m, [&](size_t fatte, size_t pagine) {
        av.mostra("redazione di " + base + ": " + std::to_string(fatte) + "/" + std::to_string(pagine) + " pagine…");
    });
    av.pulisci();
    // Written before the residues are looked at, so the PDF exists also when some remain; the exit
    // code is what tells the two cases apart.
    scrivi_file_atomico(uscita, r.pdf, 0600);

    std::cout << mostra_percorso(uscita) << ": ";
    if (r.residui.empty()) std::cout << "nessun residuo" << std::endl;
    else std::cout << r.residui.size() << (r.residui.size() == 1 ? " residuo" : " residui") << std::endl;
    // Page numbers start from 1 for the reader, and 0 marks an entry that belongs to no page.
    // Entries with a page show the placeholder and not the value.
    for (const redact::Residuo& x : r.residui) {
        if (x.pagina == 0) std::cout << "  " << a_utf8(x.value) << std::endl;  // verification could not run
        else std::cout << "  pagina " << x.pagina << ": " << a_utf8(x.ph) << std::endl;
    }
    // Residues have a code of their own, so a script can tell a PDF that was written but needs
    // checking from a command that failed.
    return r.residui.empty() ? USCITA_OK : USCITA_RESIDUI;
}

// ---------------------------------------------------------------------------
// batch

int batch(const Argomenti& a) {
    if (a.file.empty()) throw ErroreUso("indica almeno un file (o - per lo standard input)");
    una_volta_stdin(a.file);
    const auto out = a.una("--out");
    if (!out) throw ErroreUso("manca --out ARCHIVIO.zip");
    const auto pratica = pratica_scelta(a);
    const std::string profilo = a.una("--profile").value_or("persona");
    const std::vector<std::string> esclusi = a.tutte("--exclude");
    const app::Opzioni o = opzioni(a);
    usa_librerie_del_programma(o);
    // Both destinations are checked before the documents are read and the model is loaded, since
    // the ZIP is written only at the very end.
    controlla_uscita(*out, a.file);
    controlla_cartella_di(*out);
    const auto oscurati = a.una("--oscurati");
    if (oscurati) {
        if (fs::path(*oscurati) == fs::path(*out)) throw ErroreUso("--oscurati deve essere un file diverso da --out");
        controlla_uscita(*oscurati, a.file);
        controlla_cartella_di(*oscurati);
    }

    // Every document is read before any work, as the endpoint receives them.
    std::vector<std::string> dati;
    dati.reserve(a.file.size());
    // Unlike mask, which reports an unreadable file and goes on, an input that cannot be read here
    // ends the whole command before any masking, and no ZIP is written.
    for (const auto& f : a.file) dati.push_back(leggi_ingresso(f));
    // Filled only once `dati` has its final size, so the elements it is built from are not moved
    // by a growing vector. `dati` has to outlive the call to maschera_lotto.
    std::vector<app::DocumentoLotto> documenti;
    for (size_t i = 0; i < a.file.size(); ++i) documenti.push_back({nome_caricato(a.file[i]), dati[i]});

    Ambiente amb(o);
    Avanzamento av;
    // Shared by the two callbacks: the first stores the label of the current document, the second
    // adds the page count to it.
    std::string corrente;
    const app::Lotto lotto = app::maschera_lotto(
        amb.stato, documenti, profilo, esclusi,
        [&](size_t i, const std::string& nome) {
            // `i` counts from 0, so the first of three documents is shown as "[1/3]".
            corrente = "[" + std::to_string(i + 1) + "/" + std::to_string(documenti.size()) + "] " + nome;
            av.mostra(corrente + "…");
        },
        [&](size_t fatte, size_t pagine) {
            av.mostra(corrente + ": redazione, " + std::to_string(fatte) + "/" + std::to_string(pagine) + " pagine…");
        },
        pratica, oscurati.has_value());
    av.pulisci();
    // Written whatever happened to the single documents; their errors are in the summary and are
    // reported in the loop below.
    scrivi_file_atomico(*out, lotto.zip, 0600);
    if (oscurati) scrivi_file_atomico(*oscurati, lotto.zip_oscurati, 0600);

    int esito = USCITA_OK;
    bool residui = false;
    // Each entry holds either "errore" or the counts, so the error is tested first and the counts
    // are not read for a failed document.
    for (const auto& voce : lotto.riepilogo) {
        const std::string nome = voce["file"].get<std::string>();
        if (voce.contains("errore")) {
            errore("batch", nome + ": " + voce["errore"].get<std::string>());
            esito = USCITA_ERRORE;
            continue;
        }
        std::cout << nome << ": " << voce["entita"].get<size_t>() << " entità, " << voce["leaks"].get<size_t>()
                  << " perdite";
        // The two counts are read only when a pratica was chosen, the same condition under which
        // it was passed to maschera_lotto.
        if (pratica) std::cout << riga_pratica(*pratica, voce["nuovi"].get<size_t>(), voce["noti"].get<size_t>());
        // Null means there is no residue count to show for this document and prints nothing. A
        // count of 0 is printed but leaves `residui` unchanged.
        if (!voce["residui_pdf"].is_null()) {
            const size_t n = voce["residui_pdf"].get<size_t>();
            std::cout << ", " << n << " residui nel PDF redatto";
            residui = residui || n > 0;
        }
        std::cout << std::endl;
    }
    std::cout << mostra_percorso(*out) << ": " << documenti.size()
              << " file, con le mappe dei valori reali: non darlo all'assistente" << std::endl;
    if (oscurati) std::cout << mostra_percorso(*oscurati) << ": solo i file oscurati, da condividere" << std::endl;
    // A document that failed outranks residues: with one failed file and one PDF with 2 residues
    // the result is USCITA_ERRORE, and the residues show only in the printed lines.
    return esito != USCITA_OK ? esito : residui ? USCITA_RESIDUI : USCITA_OK;
}

// The token a script sends to the running service: the service's own file.
int gettone(const Argomenti& a) {
    // This command takes no files, so a stray word is refused instead of being ignored.
    if (!a.file.empty()) throw ErroreUso("argomento inatteso: " + a.file.front());
    std::cout << app::prepara_gettone(app::file_gettone(opzioni(a))) << std::endl;
    return USCITA_OK;
}

}  // namespace

bool e_comando(std::string_view nome) { return trova_comando(nome) != nullptr; }

// Adjacent literals form one constant string, which main's help appends after its own lines. It is
// not derived from comandi(), so a new command must be added here by hand.
const char* uso_comandi() {
    return "  mask FILE... [--profile P] [--exclude TAG]... [--out DIR]\n"
           "                     maschera i file e salva le mappe\n"
           "  restore --map MAPPA [FILE|-] [--out USCITA]\n"
           "                     ripristina i valori reali in un testo\n"
           "  redact FILE.pdf --map MAPPA [--out USCITA.pdf]\n"
           "                     scrive il PDF redatto e ne stampa i residui\n"
           "  batch FILE... --out ARCHIVIO.zip\n"
           "                     lo ZIP del lotto: testi, mappe, PDF redatti, riepilogo\n"
           "  pratiche [elimina NOME...]\n"
           "                     elenca le pratiche (o le elimina)\n"
           "  mappe [elimina NOME...]\n"
           "                     elenca le mappe dell'archivio (o le elimina)\n"
           "  gettone            stampa il gettone di accesso per gli script che usano l'API\n"
           "  riconoscitori [prova ESPRESSIONE TESTO]\n"
           "                     elenca i riconoscitori dell'utente (o prova un'espressione)\n"
           "  (COMANDO --help per i dettagli)\n";
}

int esegui_comando(int argc, char** argv) {
    // The table row gives the accepted options, the help text and the name used in every message
    // below, so it is looked up before the arguments are parsed.
    const Comando* c = argc >= 2 ? trova_comando(argv[1]) : nullptr;
    if (!c) return USCITA_USO;
    try {
        // Parsed inside the try block, so an unknown option gets the same message and exit code as
        // a usage error thrown by the command itself.
        const Argomenti a = analizza(*c, argc, argv);
        // Tested before the command runs, so "batch --help" prints the help without complaining
        // about missing files.
        if (a.aiuto) {
            std::cout << c->aiuto;
            return USCITA_OK;
        }
        const std::string nome = c->nome;
        if (nome == "mask") return mask(a);
        if (nome == "restore") return restore(a);
        if (nome == "redact") return redact(a);
        if (nome == "gettone") return gettone(a);
        // These say a wrong argument with std::invalid_argument.
        try {
            if (nome == "pratiche")
                return comando_pratiche(a.file, opzioni(a), a.opzioni.count("--si") > 0,
                                        a.opzioni.count("--tieni-mappe") > 0);
            if (nome == "mappe") return comando_mappe(a.file, opzioni(a));
            if (nome == "riconoscitori")
                return comando_riconoscitori(a.file, opzioni(a).dati, a.tutte("--contesto"),
                                             a.una("--controllo").value_or(""));
        } catch (const std::invalid_argument& e) {
            // The inner handler covers only these three commands. A std::invalid_argument that
            // escapes from mask, restore, redact or batch goes to the general handler instead and
            // gives USCITA_ERRORE.
            throw ErroreUso(e.what());
        }
        return batch(a);
    } catch (const ErroreUso& e) {
        // ErroreUso is itself a std::exception, so this handler has to stand before the general
        // one, which would otherwise take it and lose the hint and USCITA_USO.
        errore(c->nome, e.what());
        std::cerr << "(velisca " << c->nome << " --help per l'uso)" << std::endl;
        return USCITA_USO;
    } catch (const std::exception& e) {
        // Called while the exception is still being handled, as messaggio requires.
        errore(c->nome, messaggio(e));
        return USCITA_ERRORE;
    }
}

}  // namespace velisca::launcher
