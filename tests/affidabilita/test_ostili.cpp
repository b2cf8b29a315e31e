// Hostile input: every detection stage, and masking as a whole, must stay
// linear on adversarial texts of 1 MB.
//
// Linearity is judged by work, not by wall time: the CPU time of this thread
// on 1 MB against the sum over ten pieces of 100 KB of the same kind. A
// linear stage gives a ratio near 1, a quadratic one near 10; ratios stay
// meaningful on a loaded machine, where absolute times do not. PCRE2 skips
// start positions near the end of a subject when a character the pattern
// needs is missing, so a short subject can cost next to nothing where a long
// one costs in proportion to its length beyond that reach; and on a loaded
// machine a long subject pays more for the caches it shares. Both are bounded
// factors, while a quadratic stage's ratio grows with the number of pieces: a
// stage over the ratio is measured again as 2 MB against sixteen pieces of
// 128 KB, where a quadratic stage gives 16 and linear ones stayed under 5.2
// with twenty memory-bound processes running beside them on 15 cores.
#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "engine/stadi.h"

namespace {

using velisca::Testo;
namespace stadi = velisca::stadi;

constexpr size_t MEGA = 1 << 20;

// One comparison: `grande` characters against `pezzi` pieces of `piccolo`,
// and the ratio above which the work grows faster than the input.
struct Scala {
    size_t grande, piccolo;
    int pezzi;
    double rapporto_massimo;
};
constexpr Scala PRIMA{MEGA, MEGA / 10, 10, 3.0};
constexpr Scala CONFERMA{2 * MEGA, MEGA / 8, 16, 8.0};
// Below this CPU time on the whole text a stage is too quick for a ratio to mean anything.
constexpr double TEMPO_MINIMO = 0.03;

double cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

using velisca::banco::ripeti;

Testo a_caso(const Testo& alfabeto, size_t n, unsigned seme = 7) {
    std::mt19937 gen(seme);
    std::uniform_int_distribution<size_t> d(0, alfabeto.size() - 1);
    Testo t(n, U' ');
    for (auto& c : t) c = alfabeto[d(gen)];
    return t;
}

// Words of two to six capitals separated by single blanks: what the name
// rules gather after a role, a death line or a holder's number.
// Whole words, so that texts of every length end the same way.
Testo parole_maiuscole(size_t n, int corta = 2, int lunga = 6) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> lettera('A', 'Z'), lunghezza(corta, lunga);
    Testo t;
    while (t.size() < n) {
        if (!t.empty()) t.push_back(U' ');
        for (int i = lunghezza(gen); i > 0; --i) t.push_back(char32_t(lettera(gen)));
    }
    return t;
}

Testo senza_a_capo(size_t n) {
    Testo t = velisca::banco::documento_realistico(n + n / 8);
    for (auto& c : t)
        if (c == U'\n') c = U' ';
    t.resize(std::min(t.size(), n));
    return t;
}

struct Ingresso {
    const char* nome;
    std::function<Testo(size_t)> genera;  // about n characters
};

const std::vector<Ingresso>& ingressi() {
    static const std::vector<Ingresso> v = {
        {"cifre", [](size_t n) { return a_caso(U"0123456789", n); }},
        {"tre", [](size_t n) { return ripeti(U"3", n); }},
        {"cifre_e_spazi", [](size_t n) { return a_caso(U"0123456789 ", n); }},
        {"maiuscole", [](size_t n) { return a_caso(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ", n); }},
        {"maiuscole_cifre", [](size_t n) { return a_caso(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", n); }},
        {"parole_maiuscole", [](size_t n) { return parole_maiuscole(n); }},
        {"spazi", [](size_t n) { return a_caso(U"  \t\n\u00A0", n); }},
        {"blank", [](size_t n) { return ripeti(U" ", n); }},
        {"apostrofi", [](size_t n) { return ripeti(U"'", n); }},
        {"apostrofi_e_maiuscole", [](size_t n) { return a_caso(U"'D ", n); }},
        {"tel", [](size_t n) { return ripeti(U"Tel. ", n); }},
        {"nato_a", [](size_t n) { return ripeti(U"nato a ", n); }},
        {"nome_nato_a", [](size_t n) { return ripeti(U"ROSSI MARIO nato a ROMA il 01/01/1980 ", n); }},
        {"morte_di", [](size_t n) { return U"MORTE DI " + parole_maiuscole(n - 9); }},
        {"ruolo", [](size_t n) { return U"Legale Rappresentante " + parole_maiuscole(n - 22); }},
        {"intestatario", [](size_t n) { return U"1. " + parole_maiuscole(n - 9) + U" Rossi"; }},
        {"via", [](size_t n) { return ripeti(U"via Via VIA residente in ", n); }},
        {"ditta", [](size_t n) { return ripeti(U"ROSSI S.R. ", n); }},
        {"chiavi",
         [](size_t n) {
             return ripeti(U"REA BIC SWIFT code Tel. fax al data di nascita R.G. n. Rep. n. matricola INPS "
                           U"Codice destinatario carta d'identità documento passaporto nato il ",
                           n);
         }},
        {"gruppi", [](size_t n) { return ripeti(U"IT60 X054 2811 1010 0000 0123 457 AB 123 CD 4532 0151 ", n); }},
        {"codici_senza_controllo", [](size_t n) { return ripeti(U"RSSMRA80A01H501", n); }},
        {"date", [](size_t n) { return ripeti(U"12/12/", n); }},
        {"parole_puntate", [](size_t n) { return ripeti(U"a.", n); }},
        {"chiocciole", [](size_t n) { return ripeti(U"a.b@c", n); }},
        {"senza_a_capo", senza_a_capo},
        // What the extended recognition reads from.
        {"titoli", [](size_t n) { return ripeti(U"Egregio Sig. Dott. ", n); }},
        {"nomi_propri", [](size_t n) { return ripeti(U"Mario Giulia ANNA ", n); }},
        {"nome_virgola_nato", [](size_t n) { return ripeti(U"Mario Rossi, nato a ", n); }},
        {"etichette", [](size_t n) { return ripeti(U"Paziente: Cognome e nome: ", n); }},
        {"forme", [](size_t n) { return ripeti(U"Rossi S. r. l. & C. ", n); }},
        {"prefissi", [](size_t n) { return ripeti(U"+39 3", n); }},
        {"cell", [](size_t n) { return ripeti(U"Cell. 3", n); }},
        {"residente_via", [](size_t n) { return ripeti(U"residente a Prato, Via Roma ", n); }},
        {"blocco_indirizzo", [](size_t n) { return ripeti(U"Via Roma 1\n59100 P\n", n); }},
        {"nascita_in_parole", [](size_t n) { return ripeti(U"nato a Pisa il 1 luglio ", n); }},
        {"firme", [](size_t n) { return ripeti(U"Il Legale Rappresentante\n", n); }},
        // Residences, phones, birth data and codes in groups read word by word.
        {"designazioni", [](size_t n) { return ripeti(U"Calle Campiello Fondamenta Salizada Regione Vocabolo Contrà ", n); }},
        {"via_senza_civico", [](size_t n) { return U"residente in Via " + parole_maiuscole(n - 17); }},
        {"indirizzi_interi", [](size_t n) { return ripeti(U"Via Roma 1 scala B int. 3, 20100 Milano (MI) - ", n); }},
        {"comune_prima", [](size_t n) { return ripeti(U"Reggio nell'Emilia, in Via Po 1, ", n); }},
        {"celle_piene", [](size_t n) { return U"Telefono | Indirizzo | Data di nascita | IBAN\n" + ripeti(U"333 1234567 | ", n); }},
        {"righe_di_celle", [](size_t n) { return ripeti(U"Cellulare | Via Po 1 | 1/2/1980\n", n); }},
        {"barre", [](size_t n) { return ripeti(U"|", n); }},
        {"numeri_a_gruppi", [](size_t n) { return ripeti(U"+1 2 3 4 (5) 6 - 7 / ", n); }},
        {"cue_telefono", [](size_t n) { return ripeti(U"Tel. numero cellulare e fax T. M: ", n); }},
        {"date_in_parole", [](size_t n) { return ripeti(U"nato il giorno tre del mese di marzo dell'anno mille ", n); }},
        {"il_dopo_nascita", [](size_t n) { return ripeti(U"nata il il il nascita il ", n); }},
        {"parentesi_dopo_nome", [](size_t n) { return ripeti(U"Mario Giulia (1/2/", n); }},
        {"iban_campi", [](size_t n) { return ripeti(U"IT 60 X 05428 11101 ABI 05428 CAB C/C ", n); }},
        {"codici_spaziati", [](size_t n) { return ripeti(U"RSS MRA 80A01 H501 012 345 678 ", n); }},
        {"nomi_a_capo", [](size_t n) { return ripeti(U"la sig.ra Giulia\nMaria\nAnna\n", n); }},
        {"particelle", [](size_t n) { return ripeti(U"sig. de la Di de ", n); }},
        {"mittenti", [](size_t n) { return ripeti(U"[10:32] Giulia Ferri: ok\nDa: Marco: ", n); }},
        {"tabella", [](size_t n) { return U"Nome | Cognome | Telefono\n" + ripeti(U"Mario | Rossi | 347 1234567\n", n); }},
        {"celle", [](size_t n) { return ripeti(U"Nome | | |", n); }},
        {"ditte_virgole", [](size_t n) { return ripeti(U"Rossi, Bianchi, Verdi e ", n) + U"Neri S.r.l."; }},
        {"chiusure_ditta", [](size_t n) { return ripeti(U"Rossi & Figli e Associati Group ", n); }},
        {"tipi_di_ditta", [](size_t n) { return ripeti(U"Ditta Polisportiva Associazione Il ", n); }},
        {"etichette_ditta", [](size_t n) { return ripeti(U"Fornitore: Spett.le Ragione sociale: ", n); }},
        {"ditta_in_prosa", [](size_t n) { return ripeti(U"lavora presso la dipendente di per conto di ", n); }},
        {"blocchi_firma", [](size_t n) { return ripeti(U"Luca Rossi\nEdilnord Alfa\nTel. 0574 123456\n", n); }},
        {"risposte", [](size_t n) { return ripeti(U"Luca Rossi <a@b ha scritto Luca < ", n); }},
        {"etichette_sole", [](size_t n) { return ripeti(U"Cognome e nome\nLuca Rossi\nRSSMRA80A01H501U\n", n); }},
        {"firme_sole", [](size_t n) { return ripeti(U"Grazie.\nLuca Giulia\n", n); }},
        {"particelle_in_prosa", [](size_t n) { return ripeti(U"con Anna di Stefano de ", n); }},
        {"dopo_ditta", [](size_t n) { return ripeti(U"Alfa Beta Gamma, P.IVA con sede in ", n); }},
        {"intestazione", [](size_t n) { return parole_maiuscole(n / 2) + U"\nVia Roma 1 Tel.\n" + parole_maiuscole(n / 2); }},
    };
    return v;
}

const velisca::Engine& engine() {
    static const velisca::Engine e;
    return e;
}

const velisca::ListePersonali& liste() {
    // The extended recognition on, so that its stages are measured too.
    static const velisca::ListePersonali l{{U"Mario Rossi", U"IT60", U"3 3", U"'"}, {U"Roma"}, true};
    return l;
}

// CPU time of each stage on `t`, the stages run in pipeline order on one
// detection, as `rileva` does. A stage that hits a pattern limit is a failure.
std::vector<double> tempi_stadi(const Testo& t, const std::string& ingresso) {
    stadi::Rilevazione r{t, "tutto", &liste(), engine(), {}, {}};
    std::vector<double> tempi;
    for (const auto& s : stadi::tabella()) {
        const double a = cpu();
        try {
            s.esegui(r);
        } catch (const velisca::ErroreRegex& e) {
            ADD_FAILURE() << "stadio " << s.numero << " (" << s.nome << ") su \"" << ingresso << "\" di "
                          << t.size() << " caratteri: " << e.what();
        }
        tempi.push_back(cpu() - a);
    }
    return tempi;
}

struct Confronto {
    std::vector<double> grande, pezzi;  // per stage
};

Confronto misura(const Ingresso& in, const Scala& sc) {
    const Testo grande = in.genera(sc.grande);
    const Testo piccolo = in.genera(sc.piccolo);
    Confronto c{tempi_stadi(grande, in.nome), std::vector<double>(stadi::tabella().size(), 0.0)};
    for (int i = 0; i < sc.pezzi; ++i) {
        const auto t = tempi_stadi(piccolo, in.nome);
        for (size_t s = 0; s < t.size(); ++s) c.pezzi[s] += t[s];
    }
    return c;
}

bool lineare(double grande, double pezzi, const Scala& sc) {
    return grande < TEMPO_MINIMO || grande < sc.rapporto_massimo * pezzi;
}

TEST(Ostili, OgniStadioLineareSuUnMegabyte) {
    for (const Ingresso& in : ingressi()) {
        const Confronto c = misura(in, PRIMA);
        std::vector<size_t> sospetti;
        for (size_t s = 0; s < c.grande.size(); ++s)
            if (!lineare(c.grande[s], c.pezzi[s], PRIMA)) sospetti.push_back(s);
        if (sospetti.empty()) continue;
        // Measured twice at the larger scale; the quicker run counts, in case the machine was busy.
        const Confronto a = misura(in, CONFERMA), b = misura(in, CONFERMA);
        for (size_t s : sospetti) {
            const double grande = std::min(a.grande[s], b.grande[s]), pezzi = std::min(a.pezzi[s], b.pezzi[s]);
            const auto& stadio = stadi::tabella()[s];
            EXPECT_TRUE(lineare(grande, pezzi, CONFERMA))
                << "stadio " << stadio.numero << " (" << stadio.nome << ") su \"" << in.nome << "\": " << c.grande[s]
                << " s su 1 MB contro " << c.pezzi[s] << " s su 10 x 100 KB, " << grande << " s su 2 MB contro "
                << pezzi << " s su 16 x 128 KB";
        }
    }
}

// No text is refused for its shape: long lines of capital words (which the
// name and street rules read word by word) are masked at 2 MB, with the
// extended recognition on and off, and what a rule takes is the whole run.
TEST(Ostili, NessunTestoRifiutatoPerLaForma) {
    const size_t n = 2 * MEGA;
    const std::vector<std::pair<const char*, Testo>> testi = {
        {"parole_maiuscole", parole_maiuscole(n)},
        {"morte_di", U"MORTE DI " + parole_maiuscole(n)},
        {"ruolo", U"Legale Rappresentante " + parole_maiuscole(n)},
        {"intestatario", U"1. " + parole_maiuscole(n, 2, 2) + U" Rossi"},
    };
    const velisca::ListePersonali spento{}, acceso{{}, {}, true};
    for (const auto& [nome, t] : testi)
        for (const auto* l : {&spento, &acceso}) {
            velisca::Risultato r;
            ASSERT_NO_THROW(r = engine().oscura(t, "tutto", nullptr, l)) << nome;
            EXPECT_FALSE(r.mapping.empty()) << nome;
            EXPECT_TRUE(r.leaks.empty()) << nome;
        }
    // The death line's name is every capital word after it.
    const Testo morte = U"MORTE DI " + parole_maiuscole(n);
    const auto r = engine().oscura(morte, "persona");
    ASSERT_FALSE(r.mapping.empty());
    EXPECT_EQ(r.mapping[0].second, morte.substr(9));
    EXPECT_EQ(r.masked_text, U"MORTE DI " + r.mapping[0].first);
}

// Masking as a whole (detection, replacement, the check for leaks) on the same texts.
TEST(Ostili, OscuraLineareSuUnMegabyte) {
    const auto tempo = [](const Testo& t, const char* nome) {
        const double a = cpu();
        try {
            (void)engine().oscura(t, "tutto", nullptr, &liste());
        } catch (const velisca::ErroreRegex& e) {
            ADD_FAILURE() << "oscura su \"" << nome << "\" di " << t.size() << " caratteri: " << e.what();
        }
        return cpu() - a;
    };
    const auto misura_oscura = [&](const Ingresso& in, const Scala& sc) {
        const Testo grande = in.genera(sc.grande), piccolo = in.genera(sc.piccolo);
        std::pair<double, double> t{tempo(grande, in.nome), 0.0};
        for (int i = 0; i < sc.pezzi; ++i) t.second += tempo(piccolo, in.nome);
        return t;
    };
    for (const Ingresso& in : ingressi()) {
        const auto [grande, pezzi] = misura_oscura(in, PRIMA);
        if (lineare(grande, pezzi, PRIMA)) continue;
        const auto a = misura_oscura(in, CONFERMA), b = misura_oscura(in, CONFERMA);
        const double g = std::min(a.first, b.first), p = std::min(a.second, b.second);
        EXPECT_TRUE(lineare(g, p, CONFERMA)) << "oscura su \"" << in.nome << "\": " << grande << " s su 1 MB contro "
                                             << pezzi << " s su 10 x 100 KB, " << g << " s su 2 MB contro " << p
                                             << " s su 16 x 128 KB";
    }
}

}  // namespace
