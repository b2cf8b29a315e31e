// "velisca riconoscitori": the user's recognisers as config.json keeps them,
// and what a pattern would mask in a text before it is saved as one.
#include <iostream>
#include <map>

#include "app/interno.h"
#include "launcher/riga_di_comando.h"

namespace velisca::launcher {

namespace fs = std::filesystem;

namespace {

// Joins with ", " and converts each item to UTF-8 for the terminal; an empty vector gives an empty
// string.
std::string elenco(const std::vector<Testo>& v) {
    std::string out;
    for (const auto& t : v) out += (out.empty() ? "" : ", ") + a_utf8(t);
    return out;
}

int elenca(const fs::path& dati) {
    const ListePersonali l = app::liste(dati);
    // A missing list and an empty one get the same message, and the test also guards the
    // dereference in the loop below.
    if (!l.riconoscitori || l.riconoscitori->empty()) {
        std::cout << "nessun riconoscitore (si aggiungono dalla vista Liste)" << std::endl;
        return USCITA_OK;
    }
    for (const auto& c : *l.riconoscitori) {
        const auto& d = c.def;
        // The expression wins when there is one; the words are shown only if it is empty. Context
        // and check are printed only when set, so the number of tab-separated columns varies from
        // line to line.
        std::cout << d.etichetta << "\t" << d.nome << "\t"
                  << (d.espressione.empty() ? "parole: " + elenco(d.parole) : "espressione: " + a_utf8(d.espressione));
        if (!d.contesto.empty()) std::cout << "\tcontesto: " << elenco(d.contesto);
        if (d.controllo != "nessuno") std::cout << "\tcontrollo: " << d.controllo;
        std::cout << "\t" << (d.attivo ? "attivo" : "spento");
        if (!c.errore.empty()) std::cout << " (" << c.errore << ")";
        std::cout << std::endl;
    }
    return USCITA_OK;
}

}  // namespace

// Of the statuses listed, comando_riconoscitori itself returns only 0: a refused expression and
// wrong arguments leave it as exceptions.
const char* aiuto_riconoscitori() {
    return
    "Uso: velisca riconoscitori [--cartella DIR]\n"
    "     velisca riconoscitori prova ESPRESSIONE TESTO [--contesto PAROLA]... [--controllo C]\n"
    "\n"
    "Senza argomenti elenca i riconoscitori dell'utente (vista Liste): etichetta,\n"
    "nome, espressione o parole, contesto, controllo, attivo o spento. \"prova\"\n"
    "mostra che cosa l'espressione mascherebbe nel testo, con un segnaposto per\n"
    "valore, dopo le stesse verifiche del salvataggio (maiuscole e minuscole sono\n"
    "uguali salvo (?-i) nell'espressione).\n"
    "\n"
    "  --contesto PAROLA  una parola che deve stare entro 5 parole prima del valore\n"
    "  --controllo C      nessuno, luhn, iban, cf o piva\n"
    "  --cartella DIR     cartella del programma e dei dati\n"
    "\n"
    "Uscita: 0 fatto, 1 espressione rifiutata, 2 argomenti errati.\n";
}

int comando_riconoscitori(const std::vector<std::string>& argomenti, const fs::path& dati,
                          const std::vector<std::string>& contesto, const std::string& controllo) {
    if (argomenti.empty()) return elenca(dati);
    if (argomenti.front() != "prova") throw std::invalid_argument("comando sconosciuto: " + argomenti.front() + " (solo prova)");
    if (argomenti.size() != 3) throw std::invalid_argument("servono l'espressione e il testo: prova ESPRESSIONE TESTO");
    // The trial definition goes through the JSON parser instead of filling the structure by hand.
    // The parser takes a list, hence the array of one element and the [0] that takes it back out.
    nlohmann::json def = {{"etichetta", "PROVA"}, {"nome", "prova"}, {"espressione", argomenti[1]},
                          {"contesto", contesto}, {"controllo", controllo.empty() ? "nessuno" : controllo}};
    const RiconoscitoreUtente d = riconoscitori_da_json(nlohmann::json::array({def}))[0];
    // Must come before compiling and searching: a pattern that would be refused throws here,
    // before anything is printed.
    verifica_riconoscitore(d);
    const auto c = compila_riconoscitori({d});
    const Testo testo = da_utf8(argomenti[2]);
    const std::vector<Trovato> trovati = trova_con((*c)[0], testo);
    // As a masking would: one placeholder per value, the text with them.
    std::map<Testo, std::string> numeri;
    Testo mascherato;
    // End of the part of testo already copied into mascherato. The loop relies on matches that
    // come in text order and do not overlap. With matches at 3-5 and 9-11, it copies 0-3, a
    // placeholder, 5-9 and another placeholder, leaving fatto at 11.
    size_t fatto = 0;
    for (const auto& t : trovati) {
        const Testo v = testo.substr(t.inizio, t.fine - t.inizio);
        const Testo k = chiave_valore(v);
        // The number is computed before the insertion, so the first value gets [PROVA_1]. A key
        // already present keeps its placeholder and does not enlarge the map: keys A, B, A give 1,
        // 2, 1. Only the first spelling found for a key is printed.
        auto [it, nuovo] = numeri.try_emplace(k, "[PROVA_" + std::to_string(numeri.size() + 1) + "]");
        if (nuovo) std::cout << it->second << "\t" << a_utf8(v) << std::endl;
        mascherato += testo.substr(fatto, t.inizio - fatto) + da_utf8(it->second);
        fatto = t.fine;
    }
    // Adds the text after the last match, or the whole text when nothing was found; in that case
    // too the exit status is 0.
    mascherato += testo.substr(fatto);
    if (trovati.empty()) std::cout << "nessun valore trovato" << std::endl;
    std::cout << std::endl << a_utf8(mascherato) << std::endl;
    return USCITA_OK;
}

}  // namespace velisca::launcher
