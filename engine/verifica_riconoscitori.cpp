// The tests a user's recogniser passes before it is saved. Work is counted in
// PCRE2's steps, not in time, so that a busy machine refuses nothing more
// and a fast one nothing less.
#include <algorithm>
#include <set>

#include "engine/stadi.h"

namespace velisca {

namespace {

// PCRE2's compile errors a user meets most, in Italian; any other keeps
// PCRE2's own words.
std::string sintassi_in_italiano(const ErroreSintassi& e) {
    switch (e.codice) {
        case 101: return "«\\» alla fine dell'espressione";
        case 103: return "carattere non riconosciuto dopo «\\»";
        case 104: return "numeri in ordine inverso nel quantificatore {}";
        case 105: return "numero troppo grande nel quantificatore {}";
        case 106: return "manca la «]» che chiude la classe di caratteri";
        case 108: return "intervallo rovesciato nella classe di caratteri";
        case 109: return "un quantificatore (*, +, ? o {}) non segue nulla da ripetere";
        case 111: return "carattere non valido dopo «(?»";
        case 114: return "manca una parentesi chiusa";
        case 115: return "riferimento a un gruppo che non esiste";
        case 122: return "una parentesi chiusa non ha la sua aperta";
        case 125: return "un'asserzione all'indietro (?<=…) o (?<!…) deve avere lunghezza fissa";
        default: return "errore di sintassi (" + e.messaggio + ")";
    }
}

// A megabyte of ordinary Italian office text: letters, figures, dates and
// codes as they come, none of them anyone's. Built once.
const Testo& testo_ordinario() {
    static const Testo t = [] {
        static constexpr std::u32string_view FRASI[] = {
            U"Con riferimento alla vostra richiesta del 12 marzo, vi inviamo in allegato la documentazione.",
            U"Il pagamento della fattura n. 245/2023 è previsto entro trenta giorni dalla data di emissione.",
            U"La riunione si terrà presso la sede di via Garibaldi, al secondo piano, alle ore 10:30.",
            U"Si prega di confermare la partecipazione entro venerdì, indicando il numero dei presenti.",
            U"Il contratto ha durata di quattro anni e si rinnova tacitamente salvo disdetta scritta.",
            U"Per ogni chiarimento l'ufficio amministrativo resta a disposizione dal lunedì al venerdì.",
            U"L'importo complessivo, pari a euro 1.250,00, comprende l'IVA al 22% e le spese di spedizione.",
            U"Nel corso dell'assemblea sono stati approvati il bilancio e la relazione del collegio.",
            U"La merce è stata consegnata il 3/4/2024 in perfette condizioni, come da bolla allegata.",
            U"Vi ricordiamo che il termine per la presentazione delle domande scade il 30 giugno.",
            U"Art. 5 - Le parti si impegnano a mantenere riservate le informazioni ricevute.",
            U"Distinti saluti.",
            U"Oggetto: rinnovo dell'abbonamento annuale ai servizi di manutenzione degli impianti.",
            U"Il tecnico interverrà entro 48 ore dalla segnalazione, festivi esclusi.",
            U"Allegati: 1) verbale di consegna; 2) elenco dei beni; 3) planimetria dei locali.",
        };
        constexpr size_t N = sizeof(FRASI) / sizeof(FRASI[0]);
        Testo out;
        out.reserve(1 << 20);
        uint32_t stato = 12345;
        size_t in_riga = 0;
        while (out.size() < (1u << 20)) {
            stato = stato * 1103515245u + 12345u;
            out.append(FRASI[(stato >> 16) % N]);
            if (++in_riga == 4 || (stato >> 8) % 5 == 0) {
                out.append(U"\n\n");
                in_riga = 0;
            } else {
                out.push_back(U' ');
            }
        }
        out.resize(1u << 20);
        return out;
    }();
    return t;
}

// Texts made to trip up backtracking: one piece repeated and then a
// character that no repeat takes, so that a pattern that can split the run
// in many ways tries them all before it fails. The pieces are common
// characters, pairs of them and every character the pattern names.
// Single characters first, so that a refusal shows the simplest text that trips.
std::vector<Testo> pezzi_ostili(VistaTesto sorgente) {
    std::set<Testo> singoli, coppie;
    for (char32_t c : U"aZ09 -./_,:@") if (c) singoli.insert(Testo(1, c));
    for (char32_t c : sorgente)
        if (c > 0x20 && c != U'\\' && c != U'!') singoli.insert(Testo(1, c));
    for (char32_t a : U"aA0")
        for (char32_t b : U" -./,_a0")
            if (a && b && a != b) coppie.insert(Testo{a, b});
    std::vector<Testo> pezzi(singoli.begin(), singoli.end());
    pezzi.insert(pezzi.end(), coppie.begin(), coppie.end());
    return pezzi;
}

// The piece repeated, the stop, then every character the pattern names: a
// character that every match needs must be in the text, or PCRE2 sees at
// once that nothing matches and the backtracking is never tried.
Testo ripeti(VistaTesto pezzo, size_t n, VistaTesto nominati) {
    Testo t;
    t.reserve(n + pezzo.size() + 1 + nominati.size());
    while (t.size() < n) t.append(pezzo);
    t.push_back(U'!');
    t.append(nominati);
    return t;
}

Testo caratteri_nominati(VistaTesto sorgente) {
    std::set<char32_t> visti;
    Testo out;
    for (char32_t c : sorgente)
        if (c > 0x20 && c != U'\\' && visti.insert(c).second) out.push_back(c);
    return out;
}

// Two lengths of hostile text, four times apart: linear work grows about four
// times, quadratic sixteen. More than eight (and more than a little) counts
// as super-linear; more than PASSI_PER_CARATTERE steps a character at all,
// as too slow whatever the growth.
constexpr size_t CORTO = 200, LUNGO = 800;
constexpr uint64_t PASSI_PER_CARATTERE = 2000;
constexpr uint64_t CRESCITA_MASSIMA = 8;
constexpr uint64_t MARGINE = 5000;

}  // namespace

void verifica_riconoscitore(const RiconoscitoreUtente& d) {
    const std::string chi = "il riconoscitore «" + d.nome + "» (" + d.etichetta + ")";
    const auto rifiuta = [&](const std::string& perche) { throw RiconoscitoreNonValido(d.etichetta, chi + ": " + perche); };
    const Testo sorgente = stadi::sorgente_riconoscitore(d);
    if (sorgente.empty()) rifiuta("nessuna delle parole ha lettere o cifre");
    if (const auto e = errore_sintassi(sorgente, Regex::IGNORA_MAIUSCOLE)) {
        if (d.espressione.empty()) rifiuta("le parole non formano un'espressione valida (" + e->messaggio + ")");
        const std::string dove = e->posizione >= sorgente.size() ? "alla fine"
                                                                 : "al carattere " + std::to_string(e->posizione + 1);
        rifiuta("l'espressione non si compila " + dove + ": " + sintassi_in_italiano(*e));
    }
    const Regex re(sorgente, Regex::IGNORA_MAIUSCOLE);
    const std::string vuota = "l'espressione trova anche il testo vuoto: ogni parte deve chiedere almeno un carattere";
    if (re.trova(U"")) rifiuta(vuota);

    const Testo nominati = caratteri_nominati(sorgente);
    for (const Testo& pezzo : pezzi_ostili(sorgente)) {
        const Testo corto = ripeti(pezzo, CORTO, nominati), lungo = ripeti(pezzo, LUNGO, nominati);
        const LavoroScansione a = lavoro_scansione(sorgente, Regex::IGNORA_MAIUSCOLE, corto, PASSI_PER_CARATTERE * CORTO);
        const LavoroScansione b =
            a.oltre ? a : lavoro_scansione(sorgente, Regex::IGNORA_MAIUSCOLE, lungo, PASSI_PER_CARATTERE * LUNGO);
        if (a.vuota || b.vuota) rifiuta(vuota);
        if (a.oltre || b.oltre || b.passi > CRESCITA_MASSIMA * a.passi + MARGINE)
            rifiuta("l'espressione rallenta più che in proporzione su testi come «" + a_utf8(corto.substr(0, 12)) +
                    "…»: ripetizioni annidate come (a+)+ o ripetizioni all'inizio senza un confine. "
                    "Usa un confine (\\b), limita le ripetizioni ({1,20}) o togli la ripetizione annidata");
    }

    // A megabyte of ordinary text, with the limits masking has.
    const Testo& t = testo_ordinario();
    size_t coperti = 0;
    bool vuote = false;
    try {
        re.per_ogni(t, [&](const Regex::Corrispondenza& m) {
            if (m.fine() <= m.inizio()) vuote = true;
            else coperti += m.fine() - m.inizio();
        });
    } catch (const ErroreRegex&) {
        rifiuta("l'espressione supera i limiti di lavoro su un testo ordinario di 1 MB");
    }
    if (vuote) rifiuta(vuota);
    if (coperti * 2 > t.size())
        rifiuta("l'espressione è troppo generica: troverebbe più di metà di un testo qualsiasi");
}

}  // namespace velisca
