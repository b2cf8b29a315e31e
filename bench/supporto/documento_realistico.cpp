/*
 * Builds a long Italian text out of randomly chosen building blocks, and cuts text into display
 * lines. One generator object holds the random engine, and each value is drawn from it, so adding
 * or removing a draw changes what comes after. Small helpers make single values, section builders
 * join them into whole documents, and the main loop appends sections until the requested size is
 * reached, then converts the UTF-8 result to UTF-32. The check functions complete random codes so
 * that their arithmetic holds.
 */
#include "bench/supporto/documento_realistico.h"

#include <array>
#include <random>
#include <string>
#include <vector>

#include "comune/comune.h"

namespace velisca::banco {

namespace {

const std::vector<std::string> COGNOMI = {"ROSSI", "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO", "COLOMBO",
                                          "RICCI", "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI", "DE LUCA",
                                          "MANCINI", "COSTA", "GIORDANO", "RIZZO", "LOMBARDI", "MORETTI",
                                          "D'ANGELO", "FONTANA", "CARUSO", "BARBIERI", "SANTORO"};
const std::vector<std::string> NOMI = {"Mario", "Giuseppe", "Anna", "Maria", "Luca", "Francesca", "Marco",
                                       "Giulia", "Paolo", "Chiara", "Andrea", "Sara", "Stefano", "Elena",
                                       "Roberto", "Laura", "Davide", "Silvia", "Matteo", "Valentina"};
const std::vector<std::string> CITTA = {"Roma", "Milano", "Napoli", "Torino", "Firenze", "Bologna",
                                        "Prato", "Bari", "Genova", "Verona", "Padova", "Perugia"};
const std::vector<std::string> VIE = {"Via Roma", "Via Garibaldi", "Corso Italia", "Piazza Duomo",
                                      "Via Mazzini", "Viale Europa", "Via Dante Alighieri", "Via Verdi"};
const std::vector<std::string> PROSA = {
    "Le parti convengono che il presente accordo ha efficacia dalla data di sottoscrizione e si rinnova "
    "tacitamente di anno in anno salvo disdetta da comunicarsi con preavviso di almeno sessanta giorni.",
    "Il paziente riferisce dolore toracico da circa tre giorni, non irradiato, senza dispnea. All'esame "
    "obiettivo i parametri vitali risultano nella norma e l'addome si presenta trattabile.",
    "Si precisa che la porta d'ingresso dell'immobile e' stata sostituita e che il conduttore si impegna a "
    "mantenere i locali in buono stato, salvo il normale deperimento d'uso.",
    "La societa' ha per oggetto il commercio all'ingrosso di materiali edili, la progettazione e la "
    "realizzazione di opere di ristrutturazione, nonche' ogni attivita' connessa.",
    "In data odierna si e' proceduto alla verifica della documentazione contabile relativa all'esercizio "
    "precedente, rilevando la regolarita' delle scritture e la corrispondenza dei saldi.",
};

// Holds the only random state of a document. Each draw changes rng, so one object gives one
// sequence of values and must not be used by two threads at once.
struct Generatore {
    std::mt19937 rng;
    explicit Generatore(unsigned seme) : rng(seme) {}

    template <class T>
    const T& uno(const std::vector<T>& v) {
        // v must not be empty: size() - 1 would wrap round to the largest size_t. The reference
        // returned points into v.
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    }
    int tra(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
    std::string cifre(int n) { return cifre_a_caso(rng, n); }
    std::string lettere(int n) { return lettere_a_caso(rng, n); }
    // The parts add up to the 15 characters the check function reads: 6 letters, 2 digits, a month
    // letter, 2 digits, 1 letter and 3 digits. The check letter makes 16. tra(0, 11) covers
    // exactly the twelve letters of mesi.
    std::string codice_fiscale() {
        static const std::string mesi = "ABCDEHLMPRST";
        std::string s = lettere(6) + cifre(2) + mesi[static_cast<size_t>(tra(0, 11))] + cifre(2) + lettere(1) +
                        cifre(3);
        return s + carattere_controllo_cf(s);
    }
    std::string partita_iva() {
        const std::string s = cifre(10);
        return s + cifra_controllo_piva(s);
    }
    // One letter and 22 digits make a 23-character BBAN; with "IT" and two check digits the result
    // has 27 characters.
    std::string iban() { return iban_italiano(lettere(1) + cifre(10) + cifre(12)); }
    std::string persona() { return uno(COGNOMI) + " " + uno(NOMI); }
    std::string data() {
        char b[16];
        // Days stop at 28 so that the date exists in any month.
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", tra(1, 28), tra(1, 12), tra(1940, 2005));
        return b;
    }
    std::string cap() { return std::to_string(tra(10, 98)) + cifre(3); }
    std::string cellulare() { return "3" + cifre(2) + " " + cifre(7); }

    std::string visura() {
        std::string s = "CAMERA DI COMMERCIO INDUSTRIA ARTIGIANATO E AGRICOLTURA\nREGISTRO IMPRESE - VISURA ORDINARIA\n";
        const std::string ditta = uno(COGNOMI) + " " + (tra(0, 1) ? "COSTRUZIONI" : "SERVIZI") + " S.R.L.";
        s += "Denominazione: " + ditta + "\nCodice fiscale e n. iscr. al Registro Imprese: " + partita_iva() +
             "\nPartita IVA: " + partita_iva() + "\nNumero REA: " + (tra(0, 1) ? "MI" : "RM") + " - " + cifre(6) +
             "\nIndirizzo Sede legale: " + uno(CITTA) + " (" + lettere(2) + ") " + uno(VIE) + " " +
             std::to_string(tra(1, 200)) + " CAP " + cap() + "\nPEC: " + "amministrazione." +
             std::to_string(tra(1, 999)) + "@pec.esempio.it\n\nTitolari di cariche o qualifiche\n";
        // The upper bound is drawn again at each test. As it is never below 1 or above 3, the
        // extract names at least one person and at most three.
        for (int i = 1; i <= tra(1, 3); ++i) {
            const std::string cognome = uno(COGNOMI), nome = uno(NOMI);
            s += std::to_string(i) + ". " + cognome + " " + nome + "\nLegale Rappresentante\n" + cognome + " " +
                 nome + "\nNato a " + uno(CITTA) + " il " + data() + "\nCodice fiscale: " + codice_fiscale() +
                 "\nResidente in " + uno(CITTA) + "\n" + uno(VIE) + " " + std::to_string(tra(1, 99)) + "\nCAP " +
                 cap() + "\n\n";
        }
        return s;
    }
    std::string atto() {
        const std::string a = persona(), b = persona();
        return "REPUBBLICA ITALIANA\nRep. n. " + cifre(5) + " Racc. n. " + cifre(4) +
               "\nCOMPRAVENDITA IMMOBILIARE\nL'anno duemilaventi, il giorno dodici del mese di marzo, in " +
               uno(CITTA) + ", innanzi a me Notaio " + persona() + ", sono presenti:\n" + a + " nato a " +
               uno(CITTA) + " il " + data() + ", residente in " + uno(VIE) + " n. " + std::to_string(tra(1, 90)) +
               ", codice fiscale " + codice_fiscale() + ";\n" + b + " nata a " + uno(CITTA) + " il " + data() +
               ", codice fiscale " + codice_fiscale() +
               ".\nL'immobile e' censito al Catasto Fabbricati del Comune di " + uno(CITTA) + " al foglio " +
               std::to_string(tra(1, 99)) + ", particella " + std::to_string(tra(1, 999)) + ", subalterno " +
               std::to_string(tra(1, 30)) + ". Il prezzo di euro " + std::to_string(tra(50, 900)) +
               ".000,00 viene corrisposto mediante bonifico sul conto IBAN " + iban() + ".\n" + uno(PROSA) + "\n\n";
    }
    std::string lettera_medica() {
        return "AZIENDA OSPEDALIERA - REPARTO DI CARDIOLOGIA\nLettera di dimissione\nPaziente: " + persona() +
               "\nData di nascita: " + data() + "\nTessera sanitaria: 80380" + cifre(15) + "\nRecapito: Tel. " +
               cellulare() + "\nGentile collega, dimettiamo in data " + data() + " il paziente in oggetto.\n" +
               uno(PROSA) + "\n" + uno(PROSA) + "\nCordiali saluti,\nDott. " + persona() + "\n\n";
    }
    std::string fattura() {
        return "FATTURA N. " + cifre(3) + "/2024 del " + data() + "\nCedente: " + uno(COGNOMI) +
               " SERVIZI S.R.L. - P.IVA " + partita_iva() + "\nCessionario: " + persona() + " - C.F. " +
               codice_fiscale() + "\n" + uno(VIE) + " " + std::to_string(tra(1, 99)) + ", " + cap() + " " +
               uno(CITTA) + "\nCodice destinatario SDI: " + lettere(7) + "\nEmail: " + "cliente" +
               std::to_string(tra(1, 9999)) + "@esempio.it\nPagamento: bonifico IBAN " + iban() + "\n" +
               "Carta: 4111 1111 1111 1111\n" + uno(PROSA) + "\n\n";
    }
};

}  // namespace

std::string cifre_a_caso(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng)));
    return s;
}

std::string lettere_a_caso(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + std::uniform_int_distribution<int>(0, 25)(rng)));
    return s;
}

// s needs at least 15 characters, digits or capitals only, since each becomes an index into the
// table. Counting from one, odd places go through the table and even places add their plain value;
// a digit counts like the letter of the same rank, 0 like A. Fifteen times 'A' gives 8 * 1 + 7 * 0
// = 8, hence 'I'.
char carattere_controllo_cf(const std::string& s) {
    static const std::array<int, 26> dispari = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18,
                                                20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int somma = 0;
    for (size_t i = 0; i < 15; ++i) {
        const char c = s[i];
        const int v = (c >= '0' && c <= '9') ? c - '0' : c - 'A';
        somma += (i % 2 == 0) ? dispari[static_cast<size_t>(v)] : v;
    }
    return static_cast<char>('A' + somma % 26);
}

// This is the Luhn sum: every second digit is doubled, and 9 is taken off a double above 9. For
// "1234567890" the plain digits add up to 25 and the doubled ones to 4 + 8 + 3 + 7 + 0 = 22; 47
// needs 3 more to reach a multiple of ten, so the result is '3'.
char cifra_controllo_piva(const std::string& s) {
    int somma = 0;
    for (int i = 0; i < 10; ++i) {
        int d = s[static_cast<size_t>(i)] - '0';
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        somma += d;
    }
    // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten.
    return static_cast<char>('0' + (10 - somma % 10) % 10);
}

std::string iban_italiano(const std::string& bban) {
    // Check digits by mod 97 over the BBAN followed by "IT00", letters as numbers.
    std::string numerico;
    // Letters become two digits, A as 10 up to Z as 35, so "IT00" adds 182900. The BBAN must hold
    // only digits and capitals, as the next loop takes each character for a digit.
    for (char c : bban + "IT00") numerico += (c >= 'A' && c <= 'Z') ? std::to_string(c - 'A' + 10) : std::string(1, c);
    int resto = 0;
    // Reducing at each digit keeps the value below 970, so a number of any length fits in an int.
    for (char c : numerico) resto = (resto * 10 + (c - '0')) % 97;
    // resto lies between 0 and 96, so the check value lies between 2 and 98 and may need the
    // leading zero.
    const int controllo = 98 - resto;
    return std::string("IT") + (controllo < 10 ? "0" : "") + std::to_string(controllo) + bban;
}

std::u32string documento_realistico(size_t byte_circa, unsigned seme) {
    Generatore g(seme);
    std::string s;
    s.reserve(byte_circa + 4096);
    // Sections are added whole, so the text can run past byte_circa by part of the last one; the
    // spare reserve is for that. A size of zero gives an empty text. The sections are plain ASCII,
    // with apostrophes for accents, so bytes and characters count the same.
    while (s.size() < byte_circa) {
        switch (g.tra(0, 4)) {
            case 0: s += g.visura(); break;
            case 1: s += g.atto(); break;
            case 2: s += g.lettera_medica(); break;
            case 3: s += g.fattura(); break;
            default: s += g.uno(PROSA) + " " + g.uno(PROSA) + "\n\n"; break;
        }
    }
    return da_utf8(s);
}

// colonne must be at least 1, as it is the step of the inner loop. A newline at the end of the
// text yields one last empty line: "abcde\n" with colonne 2 gives "ab", "cd", "e" and "". An empty
// text gives one empty line.
std::vector<std::string> righe_a_colonne(const std::u32string& testo, size_t colonne) {
    std::vector<std::string> righe;
    size_t inizio = 0;
    while (inizio <= testo.size()) {
        size_t fine = testo.find(U'\n', inizio);
        if (fine == std::u32string::npos) fine = testo.size();
        const std::u32string riga = testo.substr(inizio, fine - inizio);
        for (size_t i = 0; i < riga.size() || i == 0; i += colonne) righe.push_back(a_utf8(riga.substr(i, colonne)));
        inizio = fine + 1;
    }
    return righe;
}

}  // namespace velisca::banco
