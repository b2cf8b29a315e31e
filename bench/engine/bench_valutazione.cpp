// Evaluation of the rules on a set of realistic Italian documents of many
// kinds (deeds, leases, invoices, e-invoice copies, medical and employment
// letters, signatures, transfers, registry extracts, court papers,
// self-declarations, CVs, delegations, letters, messages), generated here
// from templates with invented people, firms and numbers whose check
// characters are right. It prints, with the extended recognition off and
// on, the share of the values of each kind that no longer stand readable in
// the masked text, and the share of ordinary words that were masked; then it
// times the masking of the whole set both ways.
//
// Then the report by position (recall, share masked in part, over-masking,
// the context of misses) on this set, as "A", and on the sets written apart
// from the rules under bench/engine/valutazione/ (B, C, ...: insieme.jsonl),
// those that are there.
//
// VELISCA_VALUTAZIONE_CARTELLA=DIR writes the documents there as text files.
// VELISCA_VALUTAZIONE_MODELLO=DIR masks with the neural model of that folder
// too (model.onnx, config.json, tokenizer.json), loaded before the count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/engine/valutazione_insiemi.h"
#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "neurale/neurale.h"

namespace {

using velisca::Testo;

// Names kept apart from the engine's own list: some common, some rare.
const std::vector<std::string> NOMI_M = {"Mario", "Giuseppe", "Luca", "Marco", "Andrea", "Francesco", "Alessandro",
                                         "Matteo", "Lorenzo", "Davide", "Stefano", "Paolo", "Roberto", "Gennaro",
                                         "Salvatore", "Antonio", "Vincenzo", "Nicolò", "Ermete", "Loredano",
                                         "Gualberto", "Tommaso", "Federico", "Riccardo", "Carmine"};
// "Anna Maria" is one entry with a blank inside, so a person can have three words; email() turns
// that blank into a dot too.
const std::vector<std::string> NOMI_F = {"Giulia", "Francesca", "Chiara", "Sara", "Anna", "Maria", "Elena",
                                         "Valentina", "Martina", "Alessia", "Rebecca", "Sofia", "Beatrice", "Laura",
                                         "Silvia", "Federica", "Ilaria", "Dafne", "Ornella", "Assunta", "Noemi",
                                         "Giorgia", "Caterina", "Lucia", "Anna Maria"};
// Some surnames hold a blank or an apostrophe. They are recorded whole, so "De Luca" counts as
// still readable only when both words stand together in the masked text.
const std::vector<std::string> COGNOMI = {
    "Rossi", "Bianchi", "Ferrari", "Esposito", "Romano", "Colombo", "Ricci", "Marino", "Greco", "Bruno", "Gallo",
    "Conti", "De Luca", "Mancini", "Costa", "Giordano", "Rizzo", "Lombardi", "Moretti", "D'Angelo", "Fontana",
    "Caruso", "Barbieri", "Santoro", "Coppola", "Di Stefano", "Lo Russo", "Dell'Acqua", "Pellegrini", "Cattaneo",
    "Orlando", "Sartori", "Negri", "Basile", "Ferraro", "Marchetti", "Villa", "Gentile", "Leone", "Longo"};
const std::vector<std::string> CITTA = {"Roma",    "Milano", "Napoli", "Torino", "Firenze",  "Bologna", "Prato",
                                        "Bari",    "Genova", "Verona", "Padova", "Perugia",  "Pisa",    "Lucca",
                                        "Arezzo",  "Siena",  "Lecce",  "Trento", "Cagliari", "Reggio nell'Emilia",
                                        "San Giovanni Valdarno"};
// The codes follow the order of CITTA, but nascita() draws town and code independently, so a
// document can read "Roma (MI)".
const std::vector<std::string> PROVINCE = {"RM", "MI", "NA", "TO", "FI", "BO", "PO", "BA", "GE", "VR", "PD",
                                           "PG", "PI", "LU", "AR", "SI", "LE", "TN", "CA", "RE", "AR"};
const std::vector<std::string> TIPI_VIA = {"Via", "Viale", "Piazza", "Corso", "Largo", "Borgo", "Vicolo",
                                           "Località", "Contrada", "Strada", "Piazzale", "Lungomare", "Traversa"};
const std::vector<std::string> NOMI_VIA = {"Roma", "Garibaldi", "Mazzini", "Dante Alighieri", "dei Mille",
                                           "San Frediano", "XX Settembre", "Cavour", "delle Rose", "Verdi",
                                           "Santa Lucia", "del Serraglio", "Matteotti", "Marconi", "Gramsci"};
const std::vector<std::string> ATTIVITA = {"Costruzioni", "Servizi", "Impianti", "Trasporti", "Consulting",
                                           "Edilizia", "Informatica", "Alimentari", "Logistica", "Immobiliare"};
const std::vector<std::string> FORME = {"S.r.l.", "s.r.l.", "Srl", "SRL", "S.p.A.", "SpA", "S.a.s.", "S.n.c.",
                                        "S.R.L.", "srl", "& C. S.a.s.", "S.c.a.r.l."};
const std::vector<std::string> MESI = {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno",
                                       "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"};

// The kinds of value whose recall is measured.
const std::array<const char*, 10> CATEGORIE = {"persona", "ditta", "residenza", "telefono", "partita IVA",
                                               "codice fiscale", "IBAN", "e-mail", "luogo di nascita",
                                               "data di nascita"};

// A piece of a document, either ordinary text or exactly one value. The marking lets valuta() tell
// words that should stay from values that should go, without searching for them.
struct Segmento {
    std::string testo;
    int categoria;  // -1: ordinary text
};

// The text exists only as the sequence of its segments. Entries of `valori` come in the same order
// as the segments with a category of 0 or more, because e() adds to both at once; insieme_a()
// relies on this to pair them by counting.
struct Documento {
    std::string tipo;
    std::vector<Segmento> segmenti;
    // (kind, value, surname): for a person, the surname too must be gone.
    std::vector<std::tuple<int, std::string, std::string>> valori;
    // Joins the segments anew at each call, with nothing put between them, so blanks and line
    // breaks must be in the segments themselves.
    std::string testo() const {
        std::string s;
        for (const auto& g : segmenti) s += g.testo;
        return s;
    }
};

// Builds documents into `d` from a single random stream. Every draw moves the stream on, so an
// extra draw in one template changes all the documents made after it with the same seed.
struct Generatore {
    std::mt19937 rng;
    explicit Generatore(unsigned seme) : rng(seme) {}
    Documento d;

    // Both ends are included. The standard leaves the algorithm of the distribution open, so the
    // same seed may give other documents with another standard library.
    int tra(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
    template <class T>
    const T& uno(const std::vector<T>& v) {
        // The list must not be empty: the upper bound would become -1, below the lower one. The
        // result refers into the list and lives as long as it does.
        return v[static_cast<size_t>(tra(0, static_cast<int>(v.size()) - 1))];
    }
    std::string cifre(int n) { return velisca::banco::cifre_a_caso(rng, n); }
    std::string lettere(int n) { return velisca::banco::lettere_a_caso(rng, n); }

    // Adds ordinary text. A name or town passed here is not a value to find, and masking it counts
    // as over-masking unless its words also occur in a value of the document.
    void t(const std::string& s) { d.segmenti.push_back({s, -1}); }
    // Carries the surname from cognome() to the next e(), which takes it up for a person and
    // clears it for any category.
    std::string ultimo_cognome;  // of the last person made
    // Adds a value to the text and to the list of values to look for. The returned reference is
    // the argument itself, so it must not be kept when a temporary was passed; p() returns a copy.
    const std::string& e(int categoria, const std::string& v) {
        d.segmenti.push_back({v, categoria});
        d.valori.emplace_back(categoria, v, categoria == 0 ? ultimo_cognome : std::string());
        // Without this a later person given by first name alone, as in the "messaggio" template,
        // would inherit the surname of an earlier person or firm.
        ultimo_cognome.clear();
        return v;
    }

    // Values with right check characters.
    std::string codice_fiscale() {
        // The twelve letters that stand for the months in a codice fiscale, January to December;
        // the index drawn below runs from 0 to 11.
        static const std::string mesi = "ABCDEHLMPRST";
        // The day part starts at 10, so it has two digits without padding. The lengths add up to 6
        // + 2 + 1 + 2 + 1 + 3 = 15 characters, and the check character computed over them makes
        // the sixteenth.
        const std::string s = lettere(6) + cifre(2) + mesi[static_cast<size_t>(tra(0, 11))] +
                              std::to_string(tra(10, 71)) + lettere(1) + cifre(3);
        return s + velisca::banco::carattere_controllo_cf(s);
    }
    std::string partita_iva() {
        // Ten digits, to which the check digit computed from them is added as the eleventh.
        const std::string s = cifre(10);
        return s + velisca::banco::cifra_controllo_piva(s);
    }
    // One letter, ten digits for bank and branch and twelve for the account: the 23 characters
    // that follow the country code and check digits in an Italian IBAN.
    std::string iban() { return velisca::banco::iban_italiano(lettere(1) + cifre(10) + cifre(12)); }
    std::string nome() { return tra(0, 1) ? uno(NOMI_M) : uno(NOMI_F); }
    // Each call replaces the remembered surname, so a person must be recorded with p() before
    // anything else calls cognome(), ditta() included.
    std::string cognome() { return ultimo_cognome = uno(COGNOMI); }
    // Changes ASCII letters only, by the distance of 32 between the two cases. The bytes of an
    // accented letter pass through, so "Nicolò" gives "NICOLò".
    std::string maiuscolo(std::string s) {
        for (auto& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }
    // Out of six equal cases one gives "Rossi Mario", one "ROSSI MARIO" and the other four "Mario
    // Rossi".
    std::string persona() {
        const std::string n = nome(), c = cognome();
        switch (tra(0, 5)) {
            case 0: return c + " " + n;
            // The remembered surname must be in capitals as well, because valuta() and insieme_a()
            // look for it with case: "Rossi" would not be found in "ROSSI MARIO".
            case 1: ultimo_cognome = maiuscolo(c); return maiuscolo(c) + " " + maiuscolo(n);
            default: return n + " " + c;
        }
    }
    // Four shapes with equal chance, such as "Rossi Servizi Srl" or "ROSSI-BIANCHI S.R.L.". The
    // surnames come from cognome() and so overwrite the remembered one; e() then discards it,
    // since a firm has category 1.
    std::string ditta() {
        const std::string forma = uno(FORME);
        switch (tra(0, 3)) {
            case 0: return cognome() + " " + uno(ATTIVITA) + " " + forma;
            case 1: return maiuscolo(cognome() + "-" + cognome()) + " " + maiuscolo(forma);
            case 2: return cognome() + " " + forma;
            default: return uno(ATTIVITA) + " " + cognome() + " " + forma;
        }
    }
    // Three times in four the number follows a blank, as in "Via Roma 12", otherwise a comma, as
    // in "Via Roma, 12".
    std::string via() { return uno(TIPI_VIA) + " " + uno(NOMI_VIA) + (tra(0, 3) ? " " : ", ") + std::to_string(tra(1, 180)); }
    std::string citta() { return uno(CITTA); }
    std::string data_num() {
        char b[16];
        // Two times in three the form is "03/07/1980", otherwise "3.7.1980". Days stop at 28 so
        // that the date exists in any month, and the longest result, ten characters and the
        // terminator, fits the buffer.
        std::snprintf(b, sizeof b, tra(0, 2) ? "%02d/%02d/%04d" : "%d.%d.%04d", tra(1, 28), tra(1, 12), tra(1940, 2005));
        return b;
    }
    std::string data_lettere() { return std::to_string(tra(1, 28)) + " " + uno(MESI) + " " + std::to_string(tra(1940, 2005)); }
    // Together with the choice inside data_num(), 4 dates in 9 have slashes, 2 in 9 have dots and
    // 3 in 9 have the month in words.
    std::string data() { return tra(0, 2) ? data_num() : data_lettere(); }
    // Ten digits in every case, grouped in five ways, with or without the country prefix; the
    // recogniser has to cope with the grouping, not with different lengths.
    std::string cellulare() {
        const std::string p = "3" + cifre(2);
        switch (tra(0, 4)) {
            case 0: return p + " " + cifre(7);
            case 1: return "+39 " + p + " " + cifre(3) + " " + cifre(4);
            case 2: return p + "." + cifre(3) + "." + cifre(4);
            // Splits the number after two digits instead of three: with p = "347" it reads "+39 34
            // 7" followed directly by seven digits.
            case 3: return "+39 " + p.substr(0, 2) + " " + p.substr(2) + cifre(7);
            default: return p + cifre(7);
        }
    }
    // A prefix of two to four digits beginning with 0, then either a blank and six digits, as in
    // "055 123456", or a slash and seven, as in "055/1234567".
    std::string fisso() {
        const std::string p = "0" + cifre(tra(1, 3));
        return tra(0, 1) ? p + " " + cifre(6) : p + "/" + cifre(7);
    }
    std::string telefono() { return tra(0, 1) ? cellulare() : fisso(); }
    // The cues end with their own blank, so the number can follow at once. Callers add them with
    // t(), which makes their words ordinary text that should stay readable.
    std::string chiave_tel() {
        static const std::vector<std::string> k = {"Cell. ", "cellulare ", "telefono ", "Tel. ", "tel: ",
                                                    "recapito telefonico ", "Recapito: ", "il suo numero è ",
                                                    "Telefono: ", "Mobile: "};
        return uno(k);
    }
    std::string email(const std::string& chi) {
        std::string s;
        for (char c : chi) {
            if (c == ' ' || c == '\'') s.push_back('.');
            else if (c >= 'A' && c <= 'Z') s.push_back(static_cast<char>(c + 32));
            else if (static_cast<unsigned char>(c) < 0x80) s.push_back(c);
        }
        return s + "@esempio.it";
    }
    // A person with the surname recorded as a value of its own.
    std::string p(const std::string& chi) { return e(0, chi); }
    void nascita() {
        t(tra(0, 1) ? ", nato a " : " nata a ");
        // Half the time the province is part of the value, as in "Prato (PO)". Masking the town
        // alone then already breaks the whole string that valuta() looks for.
        e(8, tra(0, 1) ? citta() : citta() + " (" + uno(PROVINCE) + ")");
        t(" il ");
        e(9, data());
    }
    // The street, then its postcode and town: one residence.
    std::string via_con_comune(const std::string& tra_i_due) {
        // Street and postcode are drawn in statements of their own before the town, which fixes
        // the order of the draws. The separator becomes part of the value, so with "\n" the
        // residence spans two lines.
        const std::string v = via();
        const std::string cap = std::to_string(tra(10000, 98000));
        return v + tra_i_due + cap + " " + citta();
    }
    // A town written before the street belongs to the residence too.
    void residenza() {
        // Four equal cases: the town before the street joined by "in", the same with a comma, and
        // the street alone after two different verbs. Only what e() receives is the value; the
        // introducing words stay ordinary.
        switch (tra(0, 3)) {
            case 0: {
                t(", residente a ");
                const std::string c = citta();
                e(2, c + " in " + via());
                break;
            }
            case 1: {
                t(", residente a ");
                const std::string c = citta();
                e(2, c + ", " + via());
                break;
            }
            case 2: t(", domiciliato in "); e(2, via()); break;
            default: t(", residente in "); e(2, via()); break;
        }
    }
};

using Modello = void (*)(Generatore&);

// One entry for each kind of document, 17 in all. insieme() goes through them in turn, so adding
// or moving an entry changes which kind each document has and all the values drawn.
const std::vector<std::pair<const char*, Modello>>& modelli() {
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // `Modello`; all their state is in the generator they receive.
    static const std::vector<std::pair<const char*, Modello>> m = {
        {"atto", [](Generatore& g) {
             g.t("REPUBBLICA ITALIANA\nRep. n. " + g.cifre(5) + "\nCOMPRAVENDITA\nL'anno duemilaventitré, avanti a me dott. ");
             g.p(g.nome() + " " + g.cognome());
             // The notary's town is written as ordinary text: a rule that masks it is counted as
             // over-masking, unless the same town is drawn as a birth place or residence in this
             // deed.
             g.t(", notaio in " + g.citta() + ", sono presenti:\nil sig. ");
             g.p(g.nome() + " " + g.cognome());
             g.nascita();
             g.residenza();
             g.t(", codice fiscale ");
             g.e(5, g.codice_fiscale());
             g.t(";\nla sig.ra ");
             g.p(g.nome() + " " + g.cognome());
             g.nascita();
             g.t(".\nIl prezzo viene pagato con bonifico sul conto ");
             g.e(6, g.iban());
             g.t(". Le parti dichiarano di conoscere l'immobile.\n");
         }},
        {"locazione", [](Generatore& g) {
             g.t("CONTRATTO DI LOCAZIONE AD USO ABITATIVO\nTra ");
             g.p(g.persona());
             g.t(" (locatore)");
             g.nascita();
             g.t(" e ");
             g.p(g.persona());
             g.t(" (conduttore), residente in ");
             g.e(2, g.via());
             g.t(", si conviene quanto segue. Il canone mensile è di euro " + std::to_string(g.tra(400, 1500)) +
                 ", da versare entro il giorno cinque di ogni mese.\nPer comunicazioni: ");
             // The cue and the number are separate segments, so the measure asks for the number to
             // go and for the cue to stay.
             g.t(g.chiave_tel());
             g.e(3, g.telefono());
             g.t(".\n");
         }},
        {"fattura", [](Generatore& g) {
             g.t("FATTURA N. " + g.cifre(3) + "/2024\nCedente: ");
             // The surname inside the firm's name is not recorded separately: the firm counts as
             // masked as soon as its full name no longer stands whole.
             g.e(1, g.ditta());
             g.t(" - P.IVA ");
             g.e(4, g.partita_iva());
             g.t("\nCessionario: ");
             g.p(g.persona());
             g.t(" - C.F. ");
             g.e(5, g.codice_fiscale());
             g.t("\n");
             // The postcode and town after a street are part of the residence.
             g.e(2, g.via_con_comune(", "));
             g.t("\nPagamento: bonifico su ");
             g.e(6, g.iban());
             g.t("\nDescrizione: fornitura di materiale e posa in opera come da preventivo.\n");
         }},
        {"fattura elettronica", [](Generatore& g) {
             g.t("Copia di cortesia della fattura elettronica\nCedente/prestatore: ");
             g.e(1, g.ditta());
             g.t("\nIdentificativo fiscale ai fini IVA: ");
             // The country code belongs to the value here, so replacing only the eleven digits
             // after it is enough for the value to count as masked.
             g.e(4, "IT" + g.partita_iva());
             g.t("\nCessionario/committente: ");
             g.e(1, g.ditta());
             g.t("\nIdentificativo fiscale ai fini IVA: ");
             g.e(4, "IT" + g.partita_iva());
             g.t("\nModalità di pagamento: bonifico, scadenza a trenta giorni data fattura.\n");
         }},
        {"lettera medica", [](Generatore& g) {
             g.t("AZIENDA OSPEDALIERA - REPARTO DI MEDICINA\nLettera di dimissione\nPaziente: ");
             g.p(g.persona());
             g.t("\nData di nascita: ");
             g.e(9, g.data());
             g.t("\nLuogo di nascita: ");
             g.e(8, g.citta());
             g.t("\nRecapito: ");
             g.e(3, g.cellulare());
             g.t("\nGentile collega, dimettiamo in data odierna la paziente in oggetto, ricoverata per "
                 "dolore addominale. Si consiglia controllo ambulatoriale tra trenta giorni.\nCordiali saluti,\nDott.ssa ");
             g.p(g.nome() + " " + g.cognome());
             g.t("\n");
         }},
        {"lettera di lavoro", [](Generatore& g) {
             // The letter opens with a value, so a firm is also tried at the very start of a text,
             // with no word before it to announce it.
             g.e(1, g.ditta());
             g.t("\n\nEgregio Sig. ");
             g.p(g.nome() + " " + g.cognome());
             g.t("\n");
             // Street and town stand on two lines as on an envelope, yet form one value.
             g.e(2, g.via_con_comune("\n"));
             g.t("\n\nOggetto: lettera di assunzione\n"
                 "Con la presente le comunichiamo l'assunzione a tempo indeterminato con qualifica di impiegato, "
                 "a decorrere dal primo del mese prossimo.\n\nIl Legale Rappresentante\n");
             g.p(g.nome() + " " + g.cognome());
             g.t("\n");
         }},
        {"firma e-mail", [](Generatore& g) {
             // Kept in a variable because the same name is needed twice, in the signature and in
             // the address built from it.
             const std::string chi = g.nome() + " " + g.cognome();
             g.t("Buongiorno,\nallego la documentazione richiesta e resto a disposizione per chiarimenti.\n\n"
                 "Cordiali saluti\n");
             // Must come before ditta() below, which draws new surnames: p() would otherwise
             // record a surname that is not this person's.
             g.p(chi);
             g.t("\nUfficio acquisti - ");
             g.e(1, g.ditta());
             g.t("\nTel. ");
             g.e(3, g.fisso());
             g.t(" - Cell. ");
             g.e(3, g.cellulare());
             g.t("\n");
             // The address is in lower case, so a surname left readable in it is not held against
             // the person, whose surname is sought with case; the address is measured as a value
             // of its own.
             g.e(7, g.email(chi));
             g.t("\n");
         }},
        {"bonifico", [](Generatore& g) {
             g.t("DISPOSIZIONE DI BONIFICO\nOrdinante: ");
             g.p(g.persona());
             g.t("\nIBAN ordinante: ");
             g.e(6, g.iban());
             g.t("\nBeneficiario: ");
             g.p(g.persona());
             g.t("\nIBAN beneficiario: ");
             g.e(6, g.iban());
             g.t("\nCausale: saldo fattura n. " + g.cifre(3) + " del mese scorso\nImporto: euro " +
                 std::to_string(g.tra(50, 9000)) + ",00\n");
         }},
        {"anagrafe", [](Generatore& g) {
             g.t("COMUNE DI " + g.maiuscolo(g.citta()) + "\nCERTIFICATO DI RESIDENZA\nSi certifica che\nCognome e nome: ");
             const std::string n = g.maiuscolo(g.nome());
             const std::string c = g.maiuscolo(g.cognome());
             // cognome() left the surname in mixed case, while the certificate prints it in
             // capitals. Setting it again makes the recorded surname match the text.
             g.ultimo_cognome = c;
             g.p(c + " " + n);
             g.t("\nLuogo di nascita: ");
             g.e(8, g.citta());
             g.t("\nData di nascita: ");
             g.e(9, g.data_num());
             g.t("\nCodice fiscale: ");
             g.e(5, g.codice_fiscale());
             g.t("\nResidenza: ");
             g.e(2, g.via());
             g.t("\nIl presente certificato si rilascia in carta libera per gli usi consentiti dalla legge.\n");
         }},
        {"atto giudiziario", [](Generatore& g) {
             g.t("TRIBUNALE DI " + g.maiuscolo(g.citta()) + "\nR.G. n. " + g.cifre(4) + "/2023\nRICORSO\nPer il sig. ");
             g.p(g.nome() + " " + g.cognome());
             g.nascita();
             g.residenza();
             g.t(", rappresentato e difeso dall'avv. ");
             g.p(g.nome() + " " + g.cognome());
             g.t(" del foro di " + g.citta() + ", contro ");
             g.e(1, g.ditta());
             g.t(", in persona del legale rappresentante pro tempore. Il ricorrente espone quanto segue.\n");
         }},
        {"autocertificazione", [](Generatore& g) {
             g.t("DICHIARAZIONE SOSTITUTIVA DI CERTIFICAZIONE\nIl sottoscritto ");
             g.p(g.nome() + " " + g.cognome());
             g.nascita();
             g.residenza();
             g.t(", consapevole delle sanzioni penali previste in caso di dichiarazioni mendaci, dichiara di "
                 "essere iscritto nelle liste elettorali del proprio comune.\nRecapito telefonico: ");
             g.e(3, g.telefono());
             g.t("\nIn fede\n");
         }},
        {"curriculum", [](Generatore& g) {
             const std::string chi = g.nome() + " " + g.cognome();
             g.t("CURRICULUM VITAE\n");
             g.p(chi);
             // One label announces two values, the town and then the date, separated by a comma
             // alone.
             g.t("\nLuogo e data di nascita: ");
             g.e(8, g.citta());
             g.t(", ");
             g.e(9, g.data_num());
             g.t("\nIndirizzo di residenza: ");
             g.e(2, g.via());
             g.t("\nCellulare: ");
             g.e(3, g.cellulare());
             g.t("\nE-mail: ");
             g.e(7, g.email(chi));
             g.t("\nEsperienze: impiegato amministrativo presso ");
             g.e(1, g.ditta());
             g.t(" dal 2015 al 2022; buona conoscenza della lingua inglese.\n");
         }},
        {"delega", [](Generatore& g) {
             g.t("DELEGA\nIo sottoscritta ");
             g.p(g.nome() + " " + g.cognome());
             g.nascita();
             g.t(", delego la sig.ra ");
             g.p(g.nome() + " " + g.cognome());
             g.t(" al ritiro della documentazione a mio nome presso gli uffici comunali.\nSi allega copia del "
                 "documento di identità.\nFirma\n");
         }},
        {"messaggio", [](Generatore& g) {
             g.t("Ciao, ieri ");
             // A person by first name alone: no surname has been drawn since the last e(), so an
             // empty one is recorded and only the name itself is looked for.
             g.p(g.nome());
             g.t(" ha chiamato ");
             g.p(g.nome() + " " + g.cognome());
             g.t(" per la riunione di lunedì; dice che il suo numero è cambiato: ");
             g.e(3, g.cellulare());
             g.t(". Ci vediamo in ufficio dopo pranzo con ");
             g.p(g.nome() + " " + g.cognome());
             g.t(".\n");
         }},
        {"verbale", [](Generatore& g) {
             g.t("VERBALE DI ASSEMBLEA\nOggi si è riunita l'assemblea dei soci della società ");
             g.e(1, g.ditta());
             g.t(". Sono presenti i soci ");
             // Three people follow each other with no title such as "sig." or "dott." before them,
             // so only the sentence and the names themselves announce them.
             g.p(g.nome() + " " + g.cognome());
             g.t(" e ");
             g.p(g.nome() + " " + g.cognome());
             g.t(". Assume la presidenza ");
             g.p(g.nome() + " " + g.cognome());
             g.t(", che constata la regolare costituzione dell'assemblea e apre la discussione.\n");
         }},
        {"lettera commerciale", [](Generatore& g) {
             g.t("Spett.le\n");
             g.e(1, g.ditta());
             g.t("\nalla c.a. del dott. ");
             g.p(g.nome() + " " + g.cognome());
             g.t("\n");
             g.e(2, g.via_con_comune("\n"));
             g.t("\n\nOggetto: offerta commerciale\nFacendo seguito al colloquio telefonico, inviamo la nostra "
                 "migliore offerta per la fornitura richiesta.\nDistinti saluti\n");
             g.p(g.nome() + " " + g.cognome());
             g.t("\n");
         }},
        {"referto", [](Generatore& g) {
             g.t("REFERTO DI VISITA SPECIALISTICA\nNominativo: ");
             g.p(g.persona());
             g.t("\nnato a ");
             g.e(8, g.citta());
             g.t(" il ");
             g.e(9, g.data_lettere());
             g.t("\nMedico curante: dott. ");
             g.p(g.nome() + " " + g.cognome());
             g.t("\nEsame obiettivo nella norma. Si consiglia di proseguire la terapia in corso e di ripetere "
                 "gli esami ematici tra tre mesi.\n");
         }},
    };
    return m;
}

// Ordinary sentences with capitalised words that are no person, added to
// every document: what over-masking is measured on besides the templates.
const std::vector<std::string> FRASI = {
    "La riunione si terrà in Piazza San Marco, davanti alla Basilica.",
    "Il conto è aperto presso Banca Monte dei Paschi di Siena, filiale di Corso Italia.",
    "La causa è pendente davanti al Tribunale di Prato, sezione lavoro.",
    "Domenica scorsa il Presidente della Repubblica ha visitato l'Ospedale Santa Maria Nuova.",
    "Il Legale Rappresentante e il Direttore Generale hanno firmato il verbale.",
    "Rosa, Viola e Bianca sono i colori scelti per la facciata dell'Istituto Enrico Fermi.",
    "La Vittoria alata è esposta al Museo di Santa Giulia, vicino a Corso Vittorio Emanuele.",
    "Il Natale e la Pasqua restano giorni di chiusura per l'Agenzia delle Entrate.",
    "Gentile Cliente, la informiamo che il Servizio Clienti è aperto dal lunedì al venerdì.",
    "Il treno per Reggio Calabria parte dalla stazione di Santa Maria Novella alle nove.",
    "Marina di Pisa e Forte dei Marmi sono località balneari molto frequentate.",
    "La Corte d'Appello ha confermato la sentenza del Giudice di Pace.",
    "Come previsto dal Codice Civile, l'Assemblea approva il bilancio.",
    "Il Comune di San Giovanni Valdarno ha pubblicato il bando sul sito.",
    "Speranza e Fortuna non bastano: serve un piano, disse il Sindaco.",
};

// A single generator runs through the whole set, so each document depends on those before it, and
// a larger `quanti` with the same seed only adds documents at the end. With 17 kinds, documents 0
// and 17 are both deeds.
std::vector<Documento> insieme(size_t quanti, unsigned seme) {
    Generatore g(seme);
    std::vector<Documento> out;
    for (size_t i = 0; i < quanti; ++i) {
        const auto& [tipo, modello] = modelli()[i % modelli().size()];
        // Templates only append, so each needs an empty document to start from; the previous one
        // was moved out below.
        g.d = Documento{tipo, {}, {}};
        modello(g);
        // Both sentences are drawn independently and may be the same. They are added after the
        // template, so they do not disturb the text around its values.
        g.t(g.uno(FRASI) + " " + g.uno(FRASI) + "\n");
        out.push_back(std::move(g.d));
    }
    return out;
}

// Words of ordinary text masked: the places where a mapped value stands,
// ignoring case, between word boundaries, as masking replaces them.
struct Conteggi {
    // `trovati` counts values that masking removed, `totali` all the values met. The braces set
    // the arrays to zero, which valuta() needs because it only ever adds.
    std::array<size_t, CATEGORIE.size()> trovati{}, totali{};
    // Each count includes the next: ordinary words seen, those masked for whatever reason, and
    // those masked as a name.
    size_t parole = 0, parole_oscurate = 0, parole_oscurate_nome = 0;
};

bool carattere_parola(char32_t c) { return velisca::parola_regex(c); }

// Measures one document and adds to `c`. Recall is read from the masked text. Over-masking cannot
// be, since placeholders shift the positions, so it is worked out by finding the mapping's values
// again in the input and marking the characters they cover.
void valuta(const Documento& d, const velisca::Engine& engine, bool esteso, Conteggi& c) {
    const Testo testo = velisca::da_utf8(d.testo());
    velisca::ListePersonali l;
    l.riconoscimento_esteso = esteso;
    const velisca::Risultato r = engine.oscura(testo, "persona", nullptr, &l);
    const std::string mascherato = velisca::a_utf8(r.masked_text);
    for (const auto& [cat, v, cognome] : d.valori) {
        ++c.totali[static_cast<size_t>(cat)];
        // Looks for the whole value anywhere in the masked text. A value masked in part therefore
        // counts as masked, while one masked in one place and left whole in another counts as
        // readable.
        bool letto = mascherato.find(v) != std::string::npos;
        // A person is recognisable while the surname stands as a word.
        if (cat == 0 && !letto && !cognome.empty()) {
            // The search goes over to UTF-32 so that the neighbours tested below are whole
            // characters and not bytes of an accented letter.
            const Testo m = r.masked_text, cg = velisca::da_utf8(cognome);
            // Goes on past matches inside longer words: for "Rossi", the one in "Rossini" is
            // refused because an n follows, and the search resumes one character later.
            for (size_t p = m.find(cg); p != Testo::npos && !letto; p = m.find(cg, p + 1)) {
                const size_t f = p + cg.size();
                letto = (p == 0 || !carattere_parola(m[p - 1])) && (f == m.size() || !carattere_parola(m[f]));
            }
        }
        if (!letto) ++c.trovati[static_cast<size_t>(cat)];
        else if (std::getenv("VELISCA_VALUTAZIONE_DETTAGLI"))
            std::printf("mancato %s %s [%s]: %s\n", esteso ? "on" : "off", d.tipo.c_str(), CATEGORIE[static_cast<size_t>(cat)], v.c_str());
    }
    // Which characters masking replaced, by the mapping's values found again in the input.
    const Testo piegato = velisca::minuscolo(testo);
    // One mark for each character of the input: 0 untouched, 1 masked, 2 masked as a name.
    std::vector<char> coperto(testo.size(), 0);
    for (size_t i = 0; i < r.mapping.size(); ++i) {
        const Testo v = velisca::minuscolo(r.mapping[i].second);
        // Values that change length in lower case are skipped, as is an empty one, which would
        // match at every position.
        if (v.empty() || v.size() != r.mapping[i].second.size()) continue;
        // `mapping` and `entities` are read as parallel lists: the entity at index i gives the tag
        // of the value at index i.
        const char segno = r.entities[i].tag == "NOME" ? 2 : 1;
        for (size_t p = piegato.find(v); p != Testo::npos; p = piegato.find(v, p + 1)) {
            const size_t f = p + v.size();
            // A boundary is required only on a side where the value itself ends in a word
            // character. "Rossi" is thus refused inside "Rossini", while a value that ends in a
            // full stop may be followed by anything.
            if (carattere_parola(v.front()) && p > 0 && carattere_parola(piegato[p - 1])) continue;
            if (carattere_parola(v.back()) && f < piegato.size() && carattere_parola(piegato[f])) continue;
            // The larger mark wins, so a character covered both by a name and by another value
            // stays marked as a name in whatever order they come.
            for (size_t k = p; k < f; ++k) coperto[k] = std::max(coperto[k], segno);
        }
    }
    // Words that are also part of a value of the same document (a town named
    // as a birth place and again in a court's name) are neither ordinary nor
    // values: they are not counted.
    std::set<Testo> di_valori;
    for (const auto& [cat, v, cognome] : d.valori) {
        const Testo w = velisca::minuscolo(velisca::da_utf8(v));
        // Splits the value into runs of letters: "prato (po)" gives "prato" and "po". An empty run
        // is not stored, and the step to j + 1 passes over the character that ended it.
        for (size_t i = 0; i < w.size();) {
            size_t j = i;
            while (j < w.size() && velisca::e_lettera(w[j])) ++j;
            if (j > i) di_valori.insert(w.substr(i, j - i));
            i = j + 1;
        }
    }
    // Where the current segment begins in `testo`, in characters. The lengths add up because the
    // text is the segments joined, none of which cuts a character in two.
    size_t pos = 0;
    for (const auto& s : d.segmenti) {
        const Testo seg = velisca::da_utf8(s.testo);
        if (s.categoria < 0) {
            for (size_t i = 0; i < seg.size();) {
                if (!velisca::e_lettera(seg[i])) {
                    ++i;
                    continue;
                }
                size_t j = i;
                // Collects the strongest mark over the letters of the word, so one covered letter
                // is enough for the whole word to count as masked.
                char segno = 0;
                while (j < seg.size() && velisca::e_lettera(seg[j])) segno = std::max(segno, coperto[pos + j++]);
                // Single letters, such as the d in "d'Appello", are not counted as words. The test
                // does not depend on the masking, so `parole` comes out the same with the extended
                // recognition on and off.
                if (j - i >= 2 && !di_valori.count(velisca::minuscolo(seg.substr(i, j - i)))) {
                    ++c.parole;
                    if (segno && std::getenv("VELISCA_VALUTAZIONE_DETTAGLI"))
                        std::printf("%s %s: %s\n", esteso ? "on" : "off", d.tipo.c_str(),
                                    velisca::a_utf8(seg.substr(i, j - i)).c_str());
                    if (segno) ++c.parole_oscurate;
                    if (segno == 2) ++c.parole_oscurate_nome;
                }
                i = j;
            }
        }
        // Value segments must move the position too, or the words after them would be read against
        // the wrong marks.
        pos += seg.size();
    }
}

constexpr size_t DOCUMENTI = 340;  // twenty of each kind

// Built at the first call and then shared by the table, the report on set A and the timings, so
// they all describe the same documents.
const std::vector<Documento>& documenti() {
    static const std::vector<Documento> d = insieme(DOCUMENTI, 2026);
    return d;
}

// The engine of the evaluation: with the model of VELISCA_VALUTAZIONE_MODELLO when set.
std::unique_ptr<velisca::Engine> crea_engine() {
    const char* modello = std::getenv("VELISCA_VALUTAZIONE_MODELLO");
    // A variable that is set but empty counts as not set.
    if (!modello || !*modello) return std::make_unique<velisca::Engine>();
    auto e = std::make_unique<velisca::Engine>(std::string(modello), velisca::neurale::carica);
    // The model is loaded here, before the engine is handed out, which keeps the loading out of
    // the timed loop. On failure the process ends, so figures obtained without the model cannot
    // pass for the model's.
    if (!e->carica_neurale()) {
        std::fprintf(stderr, "modello non caricato: %s\n", e->errore_caricamento().value_or("").c_str());
        std::exit(1);
    }
    std::printf("con il modello neurale di %s\n", modello);
    return e;
}

void stampa_valutazione() {
    const auto motore = crea_engine();
    // The reference is valid only while `motore` lives, that is until the end of the function.
    const velisca::Engine& engine = *motore;
    // One set of counts for each setting. Totals and ordinary words depend on the documents alone,
    // so the table can take both from `spento`.
    Conteggi spento, acceso;
    for (const auto& d : documenti()) {
        valuta(d, engine, false, spento);
        valuta(d, engine, true, acceso);
    }
    std::printf("Valutazione su %zu documenti di %zu tipi (profilo \"persona\")\n", documenti().size(),
                modelli().size());
    std::printf("%-18s %8s %12s %12s\n", "categoria", "valori", "esteso off", "esteso on");
    // A percentage, 19 out of 20 giving 95.0; a kind with no values gives 0 instead of a division
    // by zero.
    const auto quota = [](size_t a, size_t b) { return b ? 100.0 * double(a) / double(b) : 0.0; };
    for (size_t k = 0; k < CATEGORIE.size(); ++k)
        std::printf("%-18s %8zu %11.1f%% %11.1f%%\n", CATEGORIE[k], spento.totali[k],
                    quota(spento.trovati[k], spento.totali[k]), quota(acceso.trovati[k], acceso.totali[k]));
    std::printf("%-18s %8zu %11.2f%% %11.2f%%\n", "parole comuni oscurate", spento.parole,
                quota(spento.parole_oscurate, spento.parole), quota(acceso.parole_oscurate, acceso.parole));
    std::printf("%-18s %8zu %11.2f%% %11.2f%%\n\n", "  di cui come nome", spento.parole,
                quota(spento.parole_oscurate_nome, spento.parole), quota(acceso.parole_oscurate_nome, acceso.parole));
    // The folder must already exist: the stream does not create it, and a file that fails to open
    // is passed over without a message. The names run from 001.txt to 340.txt.
    if (const char* cartella = std::getenv("VELISCA_VALUTAZIONE_CARTELLA")) {
        for (size_t i = 0; i < documenti().size(); ++i) {
            char nome[64];
            std::snprintf(nome, sizeof nome, "/%03zu.txt", i + 1);
            std::ofstream(std::string(cartella) + nome) << documenti()[i].testo();
        }
    }
}

// Set A by position: its values where its segments put them; the document's
// kind stands for the form.
std::vector<velisca::banco::DocumentoAnnotato> insieme_a() {
    std::vector<velisca::banco::DocumentoAnnotato> out;
    for (const auto& d : documenti()) {
        velisca::banco::DocumentoAnnotato a;
        a.tipo = d.tipo;
        // Counts the value segments met so far, which is also the index of their entry in
        // `d.valori`.
        size_t k = 0;
        for (const auto& s : d.segmenti) {
            const Testo seg = velisca::da_utf8(s.testo);
            if (s.categoria >= 0) {
                velisca::banco::ValoreAnnotato v;
                v.categoria = CATEGORIE[static_cast<size_t>(s.categoria)];
                v.forma = d.tipo;
                // Positions are in characters, with the end excluded. They are right only because
                // the segment is appended to `a.testo` after they are taken.
                v.inizio = a.testo.size();
                v.fine = v.inizio + seg.size();
                const std::string& cognome = std::get<2>(d.valori[k++]);
                // An empty surname would be found at position 0, hence the test for it. For "Mario
                // Rossi" starting at 100 the value is 100 to 111, p is 6 and the surname is 106 to
                // 111.
                if (const size_t p = seg.find(velisca::da_utf8(cognome)); !cognome.empty() && p != Testo::npos) {
                    v.con_cognome = true;
                    v.cognome_inizio = v.inizio + p;
                    v.cognome_fine = v.cognome_inizio + velisca::da_utf8(cognome).size();
                }
                a.valori.push_back(v);
            }
            a.testo += seg;
        }
        out.push_back(std::move(a));
    }
    return out;
}

void stampa_insiemi() {
    const auto motore = crea_engine();
    const velisca::Engine& engine = *motore;
    velisca::banco::stampa_rapporto("A", insieme_a(), engine);
    namespace fs = std::filesystem;
    const fs::path radice = VELISCA_VALUTAZIONE_INSIEMI;
    // Without that folder the report on set A is the only one printed.
    if (!fs::is_directory(radice)) return;
    std::vector<fs::path> cartelle;
    for (const auto& e : fs::directory_iterator(radice))
        if (e.is_directory() && fs::exists(e.path() / "insieme.jsonl")) cartelle.push_back(e.path());
    // A directory is listed in no fixed order; sorting keeps the reports in the same order from
    // one run to the next.
    std::sort(cartelle.begin(), cartelle.end());
    for (const auto& c : cartelle)
        velisca::banco::stampa_rapporto(c.filename().string(),
                                        velisca::banco::leggi_insieme((c / "insieme.jsonl").string()), engine);
}

// One iteration masks the whole set, so the time shown is for all the documents together.
// Conversion to UTF-32 and creation of the engine come before the loop and are not timed.
void oscura_insieme(benchmark::State& state) {
    const bool esteso = state.range(0) != 0;
    std::vector<Testo> testi;
    size_t byte = 0;
    for (const auto& d : documenti()) {
        testi.push_back(velisca::da_utf8(d.testo()));
        // Counts UTF-8 bytes, so the rate refers to the size of the text as files hold it and not
        // to its four-byte characters.
        byte += d.testo().size();
    }
    const auto motore = crea_engine();
    const velisca::Engine& engine = *motore;
    velisca::ListePersonali l;
    l.riconoscimento_esteso = esteso;
    for (auto _ : state)
        for (const auto& t : testi) benchmark::DoNotOptimize(engine.oscura(t, "persona", nullptr, &l));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
}
// Argument 0 runs with the extended recognition off, 1 with it on. Time and rate are taken from
// the wall clock, not from processor time.
BENCHMARK(oscura_insieme)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The reports come before the library reads its options, so they are printed in every run,
    // even when a filter selects no benchmark or an argument is refused below.
    stampa_valutazione();
    stampa_insiemi();
    // Pushes the reports out before the library starts writing its own results.
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
