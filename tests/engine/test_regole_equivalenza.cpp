// The rule stages run their patterns only where an index of the text says a
// match can start. This test keeps the straightforward form of every stage
// (its pattern, written out here as it was, scanned over the whole text) as
// the reference, and requires the same candidates and names, in the same
// order, on realistic documents, hostile inputs and random mixes of the
// rules' keywords, codes, letter cases, spacing and unusual characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "engine/stadi.h"

namespace velisca {
namespace {

using Corr = Regex::Corrispondenza;

// ---------------------------------------------------------------------------
// The reference patterns, as the stages were first written.

namespace rif {

// Both fragments are taken from classi instead of being written out here, so a change to those
// constants moves the reference patterns along with whatever else uses them.
constexpr std::u32string_view C = classi::CONFINE;
constexpr std::u32string_view S = classi::SPAZIO;
// Decimal digits of every script count, not just 0-9, which is why pieces such as "١٢٣٤٥" belong
// in the random texts.
constexpr std::u32string_view D = U"\\p{Nd}";
// This fragment and MIN carry no brackets because they are pasted inside character classes, often
// next to other characters. The range from C0 to D9 also takes in × (D7), and the one in MIN takes
// in ÷ (F7). A name such as "ROSS×" therefore counts as capitals, and the new stages have to agree
// on that.
constexpr std::u32string_view MAI = U"A-Z\\x{C0}-\\x{D9}";
constexpr std::u32string_view MIN = U"a-z\\x{E0}-\\x{F9}";

// The name is the key by which re() finds the compiled form, and opzioni holds Regex flags joined
// with |, or 0 for none.
struct Pattern {
    const char* nome;
    Testo sorgente;
    uint32_t opzioni;
};

// The table is built on the first call and shared afterwards. Names must be unique, because re()
// fills a map with emplace, which keeps the first entry and silently ignores a later one of the
// same name. The order of the entries has no effect on the stages, which look patterns up by name.
const std::vector<Pattern>& pattern() {
    // Optional "n." between a keyword and its number, with blanks allowed around it: after "Rep."
    // it consumes " n. " and leaves the digits for the capturing group.
    static const Testo dopo_chiave = componi({S, U"*(?:n\\.?", S, U"*)?"});
    // Letter case is ignored inside this group alone. The pattern that uses it runs without the
    // ignore-case flag, so "v. le" and "VIALE" both pass as street types while the street name
    // after them must still begin with a capital.
    static const Testo via_tipo = componi({U"(?i:v\\.?", S, U"?le|viale|via|p\\.?", S, U"?zza|piazza|c\\.?", S,
                                           U"?so|corso|largo|vicolo|strada)"});
    // In the pattern "via" a blank must follow a linking word, so backtracking reaches "della"
    // even though "del" is tried first. Reordering the alternatives does not change what matches
    // there.
    static const Testo via_legame = U"(?i:di|dei|del|della|dello|degli|delle|de|la|le|lo|il|d')";
    // One word of a street name: a capital first, then letters, apostrophes and dots. Digits and
    // blanks end it, and further words are joined by the repeated part of the pattern "via".
    static const Testo via_nome = componi({U"[", MAI, U"][A-Za-z\\x{E0}-\\x{F9}'.]*"});
    // The whole house number is optional, so a street without one still matches. The suffix after
    // a slash or hyphen may have blanks around it and may be longer than a letter: in "largo
    // Augusto 3 - 20122 Milano" this part takes " 3 - 20122", the postcode included.
    static const Testo via_civico = componi({U"(?:", S, U"*,?", S, U"*(?:n\\.?", S, U"*)?\\p{Nd}+[A-Za-z]?(?:", S,
                                             U"*[/\\-]", S, U"*[A-Za-z0-9]+)?)?"});
    // Lengths follow from the counts. An IBAN is 2 letters, 2 digits and 11 to 30 further
    // characters, so 15 to 34 without blanks, and 15 is the floor used by iban(). A BIC captures
    // 6+2 or 6+2+3 characters. A card is 13 to 19 digits, each with an optional blank or hyphen
    // behind it, so a match may end in a blank and its stage strips it. Group numbers matter as
    // well: in "tel_fisso" group 1 is the prefix and group 2 the number, as regola() is told.
    static const std::vector<Pattern> p = {
        {"cf_classico",
         componi({C, U"[A-Z]{6}", D, U"{2}[ABCDEHLMPRST]", D, U"{2}[A-Z]", D, U"{3}[A-Z]", C}),
         Regex::IGNORA_MAIUSCOLE},
        {"cf", componi({C, U"[A-Z0-9]{16}", C}), Regex::IGNORA_MAIUSCOLE},
        {"piva", componi({C, D, U"{11}", C}), 0},
        {"iban", componi({C, U"[A-Z]{2}", D, U"{2}(?:", S, U"?[A-Z0-9]){11,30}", C}), 0},
        {"bic",
         componi({U"(?:BIC|SWIFT|BIC/SWIFT)(?:", S, U"*(?:code|swift))?", S, U"*[:.\\-]?", S,
                  U"*((?-i)[A-Z]{6}[A-Z0-9]{2}(?:[A-Z0-9]{3})?)", C}),
         Regex::IGNORA_MAIUSCOLE},
        {"carta", componi({C, U"(?:", D, U"[ \\-]?){13,19}", C}), 0},
        {"email", componi({C, U"[\\p{L}\\p{Nd}_.+\\-]+@[\\p{L}\\p{Nd}_\\-]+\\.[\\p{L}\\p{Nd}_.]+", C}), 0},
        {"tel",
         componi({U"(?:(?:\\+39|0039)[ .]?)?", C, U"3", D, U"{2}(?:[ ./\\-]?", D, U"){7}", C, U"|(?<=[Tt]el[.: ])",
                  S, U"*\\+?", D, U"[\\p{Nd} ./\\-]{5,14}", D}),
         0},
        {"tel_fisso",
         componi({U"(?:tel(?:efono)?|fax|recapito|numero|fisso|chiamami|cell(?:ulare)?|all[oa']|", C, U"al)", S,
                  U"*\\.?", S, U"*:?", S, U"*((?:\\+39|0039)", S, U"?)?(0", D, U"{1,3}(?:[ ./\\-]?", D,
                  U"{2,8}){1,4})"}),
         Regex::IGNORA_MAIUSCOLE},
        {"rea", componi({C, U"REA", C, U".{0,80}?([A-Z]{2}", S, U"*-", S, U"*", D, U"{5,7})"}), Regex::PUNTO_TUTTO},
        {"targa", componi({C, U"[A-Z]{2}", S, U"?", D, U"{3}", S, U"?[A-Z]{2}", C}), 0},
        {"tessera", componi({C, U"8038", D, U"{16}", C}), 0},
        {"doc_id",
         componi({U"(?:carta", S, U"+d['\\x{2019}]identit(?:\\x{E0}|a)|", C, U"C\\.?", S, U"?I\\.?E?\\.?", S,
                  U"+n|passaporto|patente|documento)[^\\n]{0,25}?", C, U"((?-i:[A-Z]{2}", S, U"?", D, U"{5,7}(?:", S,
                  U"?[A-Z]{2})?|(?=[A-Z]*", D, U")[A-Z0-9]{8,10}))", C}),
         Regex::IGNORA_MAIUSCOLE},
        {"nascita_solo_data",
         componi({U"(?:nat[oa]", S, U"+il|data", S, U"+di", S, U"+nascita", S, U"*(?::|", S, U"))", S, U"*(", D,
                  U"{1,2}[/.\\-]", D, U"{1,2}[/.\\-]", D, U"{2,4})"}),
         Regex::IGNORA_MAIUSCOLE},
        {"rg",
         componi({U"(?:R\\.?", S, U"?G\\.?|N\\.?", S, U"?R\\.?", S, U"?G\\.?|ruolo", S, U"+generale|procedimento)",
                  S, U"*(?:n\\.?", S, U"*)?(", D, U"{1,6}/", D, U"{2,4})"}),
         Regex::IGNORA_MAIUSCOLE},
        {"repertorio",
         componi({U"(?:repertorio|rep\\.|raccolta|racc\\.)", dopo_chiave, U"(", D, U"{1,3}(?:\\.", D, U"{3})+(?!", D,
                  U")(?:/", D, U"{2,4})?|", D, U"{1,7}(?:/", D, U"{2,4})?)"}),
         Regex::IGNORA_MAIUSCOLE},
        {"matricola",
         componi({U"(?:matricola", S, U"+(?:INPS|aziendale)|posizione", S, U"+(?:INAIL|assicurativa|contributiva))",
                  S, U"*:?", S, U"*(?:n\\.?", S, U"*)?(", D, U"{7,12})"}),
         Regex::IGNORA_MAIUSCOLE},
        {"sdi",
         componi({U"(?i:codice", S, U"+(?:univoco|destinatario)|SDI)", S, U"*:?", S, U"*([A-Z0-9]{6,7})", C}), 0},
        {"intestatario",
         componi({U"^", S, U"*\\p{Nd}+\\.", S, U"+(", U"(?:[", MAI, U"']{2,}[ \\t]+)+", U"[", MAI, U"][", MIN,
                  U"']+", U"(?:[ \\t]+[", MAI, U"][", MIN, U"']+)*", U")"}),
         Regex::MULTILINEA},
        {"morte", componi({U"MORTE", S, U"+DI", S, U"+((?:[", MAI, U"']{2,}", S, U"*)+)"}), 0},
        {"nome_dopo_ruolo",
         componi({U"(?:Titolare(?:", S, U"+Firmatario)?|Firmatario|Amministratore", S, U"+Unico|Legale", S,
                  U"+Rappresentante|Socio)", U"(?:[ \\t]+|[ \\t]*\\n[ \\t]*)", U"((?:[", MAI, U"']{2,}[ \\t]+)+[",
                  MAI, U"']{2,})", U"[ \\t]*$"}),
         Regex::MULTILINEA},
        {"nome_prima_di_nato",
         componi({U"^([", MAI, U"'][", MAI, U"' ]{3,59}?)", U"(?:[ \\t]+|[ \\t]*\\n[ \\t]*)", U"Nat[oa]", S, U"+a"}),
         Regex::MULTILINEA | Regex::IGNORA_MAIUSCOLE},
        {"ditta",
         componi({C, U"([", MAI, U"][", MAI, U"0-9&.' ]{2,60}?", S, U"+S\\.?", S, U"?(?:R\\.?", S, U"?L|P\\.?", S,
                  U"?A|N\\.?", S, U"?C|A\\.?", S, U"?S)\\.?)(?=", S, U"|,|\\)|$)"}),
         0},
        {"nascita",
         componi({U"nat[oa]", S, U"*a?", S, U"+([", MAI, U"' ]+?(?:", S, U"*\\([A-Z]{2}\\))?)", S, U"*il", S,
                  U"*(\\p{Nd}{1,2}/\\p{Nd}{1,2}/\\p{Nd}{4})"}),
         Regex::IGNORA_MAIUSCOLE},
        {"residenza_inline",
         componi({U"(?:residente|domiciliat[oa])", S, U"+(?:in|a|presso)?", S, U"*(", U"(?:VIA|VIALE|PIAZZA|CORSO|LARGO)",
                  S, U"+[^,;\\n]{2,50}?\\p{Nd}+[A-Z]?)"}),
         Regex::IGNORA_MAIUSCOLE},
        {"residenza",
         componi({U"residen(?:za|te)[^\\n]*\\n(?:[^\\n]*\\n){0,2}?",
                  U"((?:VIA|VIALE|PIAZZA|CORSO|LARGO|LOC\\.?|FRAZ\\.?)[^\\n]*?)", S, U"*$"}),
         Regex::MULTILINEA | Regex::IGNORA_MAIUSCOLE},
        {"prima_del_cap", componi({S, U"*CAP", C}), Regex::IGNORA_MAIUSCOLE},
        {"via_senza_civico", componi({U"([^\\n]+?)", S, U"+\\p{Nd}"}), 0},
        {"cap", componi({C, U"\\p{Nd}{5}", C}), 0},
        {"catasto",
         componi({U"(?:Foglio|Fogl\\.|Particella|Part\\.|Sub(?:alterno)?\\.?|mappale)", S, U"*(?:n\\.?", S,
                  U"*)?\\p{Nd}+"}),
         Regex::IGNORA_MAIUSCOLE},
        {"via",
         componi({C, via_tipo, S, U"+(?:", via_legame, S, U"+)*", via_nome, U"(?:", S, U"+(?:", via_nome, U"|[", MIN,
                  U"]{1,4}'", via_nome, U"|", via_legame, U"))*", via_civico, U"(?=", S, U"|,|;|\\.|\\)|$)"}),
         0},
        {"data",
         componi({C, U"\\p{Nd}{1,2}[/.\\-]\\p{Nd}{1,2}[/.\\-]\\p{Nd}{4}", C, U"|", C, U"\\p{Nd}{1,2}°?", S,
                  U"+(?:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|"
                  U"dicembre)",
                  S, U"+\\p{Nd}{4}", C}),
         Regex::IGNORA_MAIUSCOLE},
    };
    return p;
}

// An unknown name makes at() throw std::out_of_range, so a misspelt stage fails the test instead
// of comparing against nothing.
const Regex& re(const std::string& nome) {
    // Compilation happens once, on first use. The 1500 random texts and the other tests would
    // otherwise pay for compiling every pattern again at each lookup.
    static const std::map<std::string, std::unique_ptr<Regex>> compilati = [] {
        std::map<std::string, std::unique_ptr<Regex>> m;
        for (const auto& p : pattern()) m.emplace(p.nome, std::make_unique<Regex>(p.sorgente, p.opzioni));
        return m;
    }();
    return *compilati.at(nome);
}

// ---------------------------------------------------------------------------
// The reference stages: every pattern scanned over the whole text.

using Rilevazione = stadi::Rilevazione;

// Common shape of the stages that take one value per match: pick a group (0 is the whole match),
// optionally strip it, optionally check it, then record it under the tag. Matches are handled in
// text order, and candidates are compared in order, so nothing here may sort or merge them.
void regola(Rilevazione& r, const std::string& nome, const char* tag, size_t gruppo = 0, bool spoglia = false,
            bool (*valida)(VistaTesto) = nullptr) {
    re(nome).per_ogni(r.testo, [&](const Corr& m) {
        // A group inside an optional part or an untaken alternative may not have taken part in the
        // match; such a match adds no candidate.
        if (!m.ha(gruppo)) return;
        Testo v = m.gruppo(r.testo, gruppo);
        // Stripping comes before the check so that the validator and the recorded candidate see
        // the same value. For the card pattern this removes the blank that can follow the last
        // digit.
        if (spoglia) v = strip(v);
        // A null validator accepts every value.
        if (valida && !valida(v)) return;
        r.aggiungi(std::move(v), tag);
    });
}

// The pattern "cf" takes any 16 letters or digits, so plain long words and card numbers reach this
// point too. At least one digit and one letter are demanded before the code check:
// "RSSMRALPAMNHRQSY" has 16 letters and no digit, and is refused here. An empty value is refused
// as well, since both flags stay false.
bool cf_generico(VistaTesto v) {
    bool cifra = false, lettera = false;
    for (char32_t c : v) {
        cifra = cifra || e_cifra(c);
        lettera = lettera || e_lettera(c);
    }
    return cifra && lettera && cf_valido(v);
}

// The pattern is greedy and lets a blank stand before every character, so it can swallow the word
// that follows an IBAN. When the whole match fails the check, shorter prefixes are tried from the
// right until one passes. In "IT60X0542811101000000123456 AB." the match has 30 characters: 30 and
// 29 fail, 28 ends in a blank, and 27 is the valid IBAN.
void iban(Rilevazione& r) {
    const VistaTesto t = r.testo;
    size_t da = 0;
    // The search restarts from an offset in the full text, not from a cut copy, so the positions
    // in m can be used directly on t.
    while (const auto m = re("iban").cerca(t, da)) {
        const VistaTesto intero = t.substr(m->inizio(), m->fine() - m->inizio());
        // Set before the check so that every path moves forward. A match has at least 15
        // characters, hence the loop ends even when no prefix is valid, and the whole failed match
        // is then skipped.
        da = m->fine();
        if (iban_valido(intero)) {
            r.aggiungi(Testo(intero), "IBAN");
            continue;
        }
        // Here l counts blanks too, whereas the 15 of the pattern counts code characters. The
        // match is never shorter than 15, so l cannot wrap below zero.
        for (size_t l = intero.size(); l >= 15; --l) {
            // A prefix ending in a blank holds the same code as the next shorter one, which is
            // tried right after; accepting it would record the value with a trailing blank.
            if (e_spazio(intero[l - 1])) continue;
            if (iban_valido(intero.substr(0, l))) {
                r.aggiungi(Testo(intero.substr(0, l)), "IBAN");
                // The scan resumes at the end of the accepted prefix, not of the match. The
                // characters given back, "AB" in the example above, can then be the start of
                // another IBAN.
                da = m->inizio() + l;
                break;
            }
        }
    }
}

// Names are collected in r.nomi and do not become candidates here; nomi_e_pezzi() turns them into
// candidates in a later stage. Group 1 of each pattern used with this function must be the name.
void nomi(Rilevazione& r, const std::string& nome, bool filtro_ruolo = false) {
    re(nome).per_ogni(r.testo, [&](const Corr& m) {
        Testo v = strip(m.gruppo(r.testo, 1));
        // Needed for the pattern that takes the line before "Nato a": it ignores case and asks for
        // little more than letters and blanks, so a line holding a role passes for a name.
        if (filtro_ruolo) {
            const Testo u = maiuscolo(v);
            // A role word anywhere in the value discards the whole match, even when a real name
            // stands beside it.
            if (u.find(U"FIRMATARIO") != Testo::npos || u.find(U"TITOLARE") != Testo::npos) return;
        }
        r.nomi.push_back(std::move(v));
    });
}

// A lower-case piece stands as a whole word: no word character on either side.
bool parola_intera(VistaTesto testo, VistaTesto p) {
    // The piece is escaped because it can contain dots or other pattern characters. Case is
    // respected: the caller passes the lower-case form and wants to know whether exactly that form
    // occurs in the text.
    const Regex w(componi({U"(?<!", classi::PAROLA, U")", escape_regex(p), U"(?!", classi::PAROLA, U")"}));
    return w.trova(testo);
}

// Each full name is recorded first, followed by its usable pieces. A piece that also occurs in the
// text in lower case is taken for an ordinary word and left out: with "PORTA Anna" and "la porta"
// in the text, the full name and "Anna" are recorded but "PORTA" alone is not.
void nomi_e_pezzi(Rilevazione& r) {
    for (const Testo& nome : r.nomi) {
        r.aggiungi(nome, "NOME");
        size_t a = 0;
        // The index runs one past the end so that the last piece is closed like the others, and
        // the size test in the next condition keeps that extra step from reading nome[i]. For
        // "D'ANGELO Anna" the pieces are "D", "ANGELO" and "Anna".
        for (size_t i = 0; i <= nome.size(); ++i) {
            if (i < nome.size() && !e_spazio(nome[i]) && nome[i] != U'\'' && nome[i] != U'-') continue;
            const Testo pezzo = nome.substr(a, i - a);
            a = i + 1;
            // Under three characters a piece is dropped, which also removes the empty pieces
            // between adjacent separators and the "D" of "D'ANGELO". STOP and RUOLI are looked up
            // in capitals, so the case of the piece does not matter.
            if (pezzo.size() < 3 || STOP.count(maiuscolo(pezzo)) || RUOLI.count(maiuscolo(pezzo))) continue;
            if (!parola_intera(r.testo, minuscolo(pezzo))) r.aggiungi(pezzo, "NOME");
        }
    }
}

// One address line yields several values, in this order: the whole line, the part before CAP, the
// street without its number, and each five-digit code. "VIA ROMA 10 CAP 59100 PRATO (PO)" gives
// itself, "VIA ROMA 10", "VIA ROMA" and "59100".
void residenza_blocco(Rilevazione& r) {
    re("residenza").per_ogni(r.testo, [&](const Corr& m) {
        const Testo riga = strip(m.gruppo(r.testo, 1));
        r.aggiungi(riga, "RESIDENZA");
        const auto cap = re("prima_del_cap").cerca(riga);
        // The CAP pattern includes the blanks before the word, so the cut falls right after the
        // house number. Without a CAP the whole line is kept as the street part.
        const Testo via = strip(VistaTesto(riga).substr(0, cap ? cap->inizio() : riga.size()));
        // A line that begins with CAP would leave nothing before it, and an empty candidate must
        // not be recorded.
        if (!via.empty()) {
            r.aggiungi(via, "RESIDENZA");
            // The lazy group stops before the first blank that a digit follows, so everything from
            // the first number on is left out. A street with no number gives no match and adds
            // nothing.
            if (const auto senza = re("via_senza_civico").cerca_qui(via, 0))
                r.aggiungi(strip(senza->gruppo(via, 1)), "RESIDENZA");
        }
        re("cap").per_ogni(riga, [&](const Corr& c) { r.aggiungi(c.gruppo(riga), "RESIDENZA"); });
    });
}

// Stage number -> reference.
const std::map<int, std::function<void(Rilevazione&)>>& stadi() {
    // The map is iterated in ascending stage number, and confronta() depends on it: the names
    // found by stage 20 must exist before stage 23 runs. The personal list, stage 1, has no entry
    // because rileva_riferimento() covers it together with the full detection.
    static const std::map<int, std::function<void(Rilevazione&)>> s = {
        {2, [](Rilevazione& r) { regola(r, "cf_classico", "CF"); }},
        {3, [](Rilevazione& r) { regola(r, "cf", "CF", 0, false, &cf_generico); }},
        {4, [](Rilevazione& r) { regola(r, "piva", "PIVA", 0, false, &piva_valida); }},
        {5, &iban},
        {6, [](Rilevazione& r) { regola(r, "bic", "BIC", 1); }},
        {7, [](Rilevazione& r) { regola(r, "carta", "CARTA", 0, true, &luhn_valida); }},
        {8, [](Rilevazione& r) { regola(r, "email", "EMAIL"); }},
        {9, [](Rilevazione& r) { regola(r, "tel", "TEL", 0, true); }},
        {10, [](Rilevazione& r) { regola(r, "tel_fisso", "TEL", 2); }},
        {11, [](Rilevazione& r) { regola(r, "rea", "REA", 1); }},
        {12, [](Rilevazione& r) { regola(r, "targa", "TARGA"); }},
        {13, [](Rilevazione& r) { regola(r, "tessera", "TESSERA_SAN"); }},
        {14, [](Rilevazione& r) { regola(r, "doc_id", "DOC_ID", 1); }},
        {15, [](Rilevazione& r) { regola(r, "nascita_solo_data", "DATA_NASCITA", 1); }},
        {16, [](Rilevazione& r) { regola(r, "rg", "RG", 1); }},
        {17, [](Rilevazione& r) { regola(r, "repertorio", "REPERTORIO", 1); }},
        {18, [](Rilevazione& r) { regola(r, "matricola", "MATRICOLA", 1); }},
        {19, [](Rilevazione& r) { regola(r, "sdi", "SDI", 1); }},
        {20,
         [](Rilevazione& r) {
             // The four calls append to one list, and that list is compared in order, so swapping
             // them would make the test fail even with the same names found. The role filter
             // applies to the last pattern alone.
             nomi(r, "intestatario");
             nomi(r, "morte");
             nomi(r, "nome_dopo_ruolo");
             nomi(r, "nome_prima_di_nato", true);
         }},
        {21, [](Rilevazione& r) { regola(r, "ditta", "DITTA", 1, true); }},
        {23, &nomi_e_pezzi},
        {24,
         [](Rilevazione& r) {
             // Each match gives two candidates, place before date. From "nata a Prato (PO) il
             // 1/2/1990" come "Prato (PO)" and "1/2/1990", the province being part of the place
             // group.
             re("nascita").per_ogni(r.testo, [&](const Corr& m) {
                 r.aggiungi(strip(m.gruppo(r.testo, 1)), "LUOGO_NASCITA");
                 r.aggiungi(m.gruppo(r.testo, 2), "DATA_NASCITA");
             });
         }},
        {25, [](Rilevazione& r) { regola(r, "residenza_inline", "RESIDENZA", 1, true); }},
        {26, &residenza_blocco},
        {27,
         [](Rilevazione& r) {
             // Four patterns run one after the other over the whole text, so all land-register
             // values come before all addresses, then dates, then postcodes. A profile can switch
             // off each one separately, and the question is asked with the tag, which differs from
             // the pattern name: INDIRIZZO uses "via".
             for (const auto& [tag, nome] : std::vector<std::pair<const char*, const char*>>{
                      {"CATASTO", "catasto"}, {"INDIRIZZO", "via"}, {"DATA", "data"}, {"CAP", "cap"}})
                 if (!r.profilo_esclude(tag)) regola(r, nome, tag, 0, true);
         }},
    };
    return s;
}

}  // namespace rif

// ---------------------------------------------------------------------------
// Inputs.

// Pieces of text that the rules care about, and some they must not trip on:
// keywords in several cases (with "ſ" and the Kelvin sign, which match "s"
// and "k" when case is ignored), codes, numbers of every length, capitals,
// accented letters, a letter PCRE2 does not know yet (U+1123F), other
// scripts' digits, emoji.
const std::vector<std::string> PEZZI = {
    "Tel.", "tel:", "TEL.", "Tel ", "tel", "Tel.:", "telefono", "TELEFONO:", "fax", "Fax.", "recapito", "numero",
    "fisso", "FIſſO", "chiamami", "cell", "cellulare", "allo", "alla", "all'", "al", "dal", "hotel", "BIC",
    "bic", "SWIFT", "BIC/SWIFT", "swift code", "ſwift", "BIC:", "REA", "rea", "area", "Numero REA:", "CCIAA",
    "carta d'identità", "Carta d’identita", "C.I. n.", "CI n", "C.I.E. n", "c. i n", "passaporto", "patente",
    "documento", "nato il", "nata il", "NATO IL", "data di nascita:", "Data di nascita", "R.G. n.", "RG", "r. g.",
    "N.R.G.", "n. r. g.", "ruolo generale", "procedimento", "Rep. n.", "repertorio", "raccolta", "Racc.",
    "matricola INPS", "posizione INAIL", "posizione contributiva:", "codice univoco", "Codice destinatario:",
    "SDI", "sdi:", "MORTE DI", "Titolare", "Titolare Firmatario", "Firmatario", "Amministratore Unico",
    "Legale Rappresentante", "Socio", "Nato a", "nata a", "nato ad", "NATA A", "residente in", "residente a",
    "domiciliato presso", "domiciliata", "Residenza:", "residente", "RESIDENZA", "VIA", "Via", "via", "V.le",
    "v. le", "Viale", "P.zza", "p zza", "Piazza", "C.so", "c so", "Corso", "Largo", "Vicolo", "Strada", "LOC.",
    "FRAZ", "Foglio", "Fogl.", "Particella", "Part.", "Sub", "subalterno.", "mappale", "CAP", "S.R.L.", "SRL",
    "S. P. A.", "SNC", "S.A.S.", "S.r.l.", "SRLS", "S", "SPA", "ROSSI", "DE LUCA", "D'ANGELO", "Mario",
    "Anna Maria", "ÀLVARO", "NICOLÒ", "ROSS×", "Ma÷rio", "gennaio", "1°", "marzo", "Roma", "Prato (PO)",
    "12", "3", "05", "0", "333", "3331234567", "333 1234567", "333.123.4567", "333/1234567", "+39", "0039",
    "+39 333 1234567", "0039.3331234567", "0574 123456", "0574/123456", "0574-12-34-56", "59100", "00100",
    "1234/2023", "24.517", "12.345.678", "12345/6789", "80380123456789012345", "8038", "4111 1111 1111 1111",
    "4111-1111-1111-1111-", "0000000000000", "12345678901", "00000000000", "01/02/1980", "1.2.80", "1-2-2020",
    "12/3/2021", "١٢٣٤٥", "１２３４５", "RSSMRA80A01H501U", "rssmra80a01h501u", "RSSMRALPAMNHRQSY",
    "IT60X0542811101000000123456", "IT60 X054 2811 1010 0000 0123 456", "BE68539007547034", "AB123CD",
    "AB 123 CD", "CA12345AB", "AB 1234567", "ABCDITMM", "ABCDITMM123", "ABC1DEF", "PO - 123456", "MI-1234567",
    "mario.rossi@pec.it", "a.b@c.d", "x@y", "@", "𑈿", "😀", "ſ", "\u212A", "×", "÷", "°", "Ω", "_", "x_",
    // Whole phrases of the kinds the rules are written for.
    "1. ROSSI Mario", "2. DE LUCA Anna Maria", " 3.\tVERDI Carla", "1.", "MORTE DI ROSSI MARIO del 1990",
    "Legale Rappresentante\nBIANCHI ANNA MARIA", "Il sottoscritto Mario Rossi nato a", "ROSSI MARIO\nNato a Roma",
    "la ROSSI COSTRUZIONI S.R.L., con sede", "Titolare Firmatario ROSSI MARIO", "Socio ROSSI MARIO (quota 50%)",
    "residente in Via XX Settembre 5, Prato", "Residenza:\nVIA ROMA 10 CAP 59100 PRATO (PO)",
    "residente\n\nLOC. LE CASE 5 CAP 59100", "nata a Prato (PO) il 1/2/1990", "nato ad Ancona il 1/1/1970",
    "C.so Italia 5; Strada Statale 1 km 3", "largo Augusto 3 - 20122 Milano", "il 1° gennaio 2020", "Foglio 12",
    "Sub. 3", "Via Massimo d'Azeglio 3", "Via Roma 10:", "hotel 0574 12345", "dal 01/02/2020 al 03/04/2021",
    "Tel. 0574 123456 - 0574 654321", "Numero REA: PO - 123456", "REA CCIAA FI-1234567890",
    "Carta d’identità n. CA12345AB rilasciata", "BIC/SWIFT: ABCDITMM", "Codice destinatario: ABC1DEF",
    // Firm names about as long as the rule allows (61 characters before the blank).
    "SOCIETA' COOPERATIVA AGRICOLA ROSSI BIANCHI VERDI NERI S.R.L.",
    "SOCIETA' COOPERATIVA AGRICOLA ROSSI BIANCHI VERDI NERI GIALLI SRL",
    "SOCIETA' COOPERATIVA AGRICOLA ROSSI BIANCHI VERDI NERI GIALLO SPA",
    "SOCIETA' COOPERATIVA AGRICOLA ROSSI BIANCHI VERDI NERI GIALLOO SNC",
    "A234567890123456789012345678901234567890123456789012345678901 \n S.A.S.",
};
// How a document may begin: holder lines and line starts matter there.
const std::vector<std::string> INIZI = {"", "", "", " ", "\t", "\n", "1. ", " 2.\t", "\n\n3. "};
// Repeated entries weight the draw: a plain blank is 3 of the 22, a newline 2. The two empty
// strings glue neighbouring pieces together, which tests the word boundaries, and the wider blanks
// test that both sides agree on what a blank is.
const std::vector<std::string> SEPARATORI = {" ", " ", " ", "  ", "\t", "\n", "\n", "\r\n", "\u00a0", "\u2028",
                                             "\u3000", ", ", ". ", ": ", "-", "/", "(", ")", ";", "'", "", ""};

// A text is an opening followed by 5 to 154 pieces, each with a separator after it. All choices
// come from the caller's generator, so a failing trial can be reached again by running the same
// seed up to its number.
std::string a_caso(std::mt19937& rng) {
    // Gives an index from 0 to n-1, so n must not be zero, or n-1 would wrap to the largest value.
    // The standard leaves the distribution's algorithm open, so the same seed may give other texts
    // with another standard library.
    const auto tra = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string s = INIZI[tra(INIZI.size())];
    for (size_t i = 0, n = 5 + tra(150); i < n; ++i) {
        std::string p = PEZZI[tra(PEZZI.size())];
        // The two case changes are drawn independently, one time in six each, and both can hit the
        // same piece. Going up and then down does not restore every piece: in Unicode's case
        // mapping "ſ" becomes "S" and then "s".
        if (tra(6) == 0) p = a_utf8(maiuscolo(da_utf8(p)));
        if (tra(6) == 0) p = a_utf8(minuscolo(da_utf8(p)));
        s += p + SEPARATORI[tra(SEPARATORI.size())];
    }
    return s;
}

using banco::ripeti;

// ---------------------------------------------------------------------------
// Comparison.

const Engine& engine() {
    // One engine serves all tests here; it is built on first use and stays constant.
    static const Engine e;
    return e;
}

// A number missing from the table throws, so a removed or renumbered stage stops the test rather
// than passing unnoticed.
const stadi::Stadio& stadio(int numero) {
    for (const auto& s : stadi::tabella())
        if (s.numero == numero) return s;
    throw std::logic_error("stadio mancante");
}

// One line per candidate with its tag and value, used in the failure messages to show both lists
// side by side.
std::string mostra(const std::vector<Candidato>& c) {
    std::string s;
    for (const auto& x : c) s += "  " + x.tag + " «" + a_utf8(x.valore) + "»\n";
    return s;
}

// Every stage alone on `testo`, new and reference; stage 23 starts from the
// names of stage 20 plus `nomi_extra`.
void confronta(const Testo& testo, const std::string& contesto, const std::vector<Testo>& nomi_extra = {},
               const char* profilo = "tutto") {
    // Carries the names found by stage 20 to stage 23. Every other stage starts with no names.
    std::vector<Testo> nomi;
    for (const auto& [numero, riferimento] : rif::stadi()) {
        // Each stage gets a fresh state with no candidates, so a difference is reported for the
        // stage that caused it and does not spread to the following ones.
        stadi::Rilevazione nuova{testo, profilo, nullptr, engine(), {}, numero == 23 ? nomi : std::vector<Testo>{}};
        // The starting names are copied from nuova before the stage runs. Moved below the call to
        // esegui, this line would hand the reference the names already found, and the comparison
        // of stage 20 would be wrong.
        stadi::Rilevazione attesa{testo, profilo, nullptr, engine(), {}, nuova.nomi};
        stadio(numero).esegui(nuova);
        riferimento(attesa);
        // The comparison includes order and duplicates. A fatal assertion leaves only this
        // function, so each caller has to test HasFatalFailure() to stop its own loop.
        ASSERT_EQ(nuova.candidati, attesa.candidati)
            << "stadio " << numero << ", " << contesto << "\nottenuti:\n" << mostra(nuova.candidati) << "attesi:\n"
            << mostra(attesa.candidati) << "testo: «" << a_utf8(testo) << "»";
        // Checked for every stage, not just the one that collects names, so a stage that changes
        // the list by accident is caught too.
        ASSERT_EQ(nuova.nomi, attesa.nomi) << "stadio " << numero << ", " << contesto << "\ntesto: «" << a_utf8(testo)
                                           << "»";
        if (numero == 20) {
            // Both lists are equal at this point, so either could be carried on. The extra names
            // go after the found ones and reach stage 23 even when the text contains none of them.
            nomi = nuova.nomi;
            nomi.insert(nomi.end(), nomi_extra.begin(), nomi_extra.end());
        }
    }
}

TEST(RegoleEquivalenza, DocumentiRealistici) {
    // The requested size grows with the seed, from 13,000 to 36,000. Every third document runs
    // under "medico" and the rest under "tutto", so the profile-dependent stage is compared under
    // both.
    for (unsigned seme = 1; seme <= 24; ++seme) {
        const Testo t = banco::documento_realistico(12'000 + 1000 * seme, seme);
        confronta(t, "documento realistico, seme " + std::to_string(seme), {}, seme % 3 ? "tutto" : "medico");
        if (HasFatalFailure()) return;
    }
}

TEST(RegoleEquivalenza, MescolanzeACaso) {
    // The seed is fixed so that the trial number in a failure message identifies the same text at
    // the next run.
    std::mt19937 rng(2024);
    // These names aim at the splitting in stage 23: a surname that is also a common word, an
    // apostrophe, signs that lie inside the letter ranges, a letter outside the basic plane, a
    // title before the surname and a name wholly in lower case.
    const std::vector<Testo> nomi_extra = {U"ROSSI Mario", U"PORTA Anna", U"D'ANGELO Anna", U"ROSS× Mario",
                                           U"Ma÷rio X", U"𑈿ROSSI Mario", U"NOTAIO ROSSI", U"de luca"};
    for (int prova = 0; prova < 1500; ++prova) {
        const std::string s = a_caso(rng);
        std::vector<Testo> extra;
        // A trial gets 0 to 3 extra names, taken in sequence from a rotating start. Trial 7 takes
        // positions 7, 0 and 1, that is "de luca", "ROSSI Mario" and "PORTA Anna".
        for (size_t i = 0; i < static_cast<size_t>(prova % 4); ++i) extra.push_back(nomi_extra[(prova + i) % nomi_extra.size()]);
        confronta(da_utf8(s), "mescolanza " + std::to_string(prova), extra);
        if (HasFatalFailure()) return;
    }
}

// Long runs that give the prefilters many places to consider (and the
// original patterns much backtracking), kept small enough for the reference.
TEST(RegoleEquivalenza, IngressiOstili) {
    // Each input repeats what one kind of pattern begins with or consumes. The run of "3" offers a
    // possible mobile number at every position, "a.a.a." feeds the e-mail pattern a local part
    // that never reaches an @, and the IBAN ending in 457 fails its check, so iban() has to walk
    // through the prefixes.
    const std::vector<std::pair<const char*, Testo>> ingressi = {
        {"cifre", ripeti(U"0123456789", 3000)},
        {"tre", ripeti(U"3", 3000)},
        {"maiuscole", ripeti(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3000)},
        {"maiuscole e blank", ripeti(U"AB CD S ", 3000)},
        {"spazi", ripeti(U"  \t\n", 3000)},
        {"tel", ripeti(U"Tel. ", 3000)},
        {"chiavi", ripeti(U"REA BIC SWIFT code Tel. fax al data di nascita R.G. n. Rep. n. matricola INPS "
                          U"Codice destinatario carta d'identità documento passaporto nato il ",
                          3000)},
        {"gruppi", ripeti(U"IT60 X054 2811 1010 0000 0123 457 AB 123 CD 4532 0151 1283 0367 ", 3000)},
        {"parole puntate", ripeti(U"a.", 3000)},
        {"ditte", ripeti(U"LA DITTA ROSSI S R L S.P.A. ", 3000)},
        {"righe numerate", ripeti(U"\n \n1. ROSSI Mario\n", 3000)},
        {"nato", ripeti(U"ROSSI MARIO\nNato a Roma il 1/2/1990\n", 3000)},
        {"vie", ripeti(U"Via Roma 10 v. le Europa c so Italia 3/A ", 3000)},
    };
    for (const auto& [nome, t] : ingressi) {
        confronta(t, nome);
        if (HasFatalFailure()) return;
    }
}

// The whole of detection: the always-list (every term's elastic pattern
// searched in the text) and the never-list, de-duplication and ordering done
// the plain way, around the stages compared above.
std::vector<Candidato> rileva_riferimento(const Testo& testo, const char* profilo, const ListePersonali* liste) {
    // Empty text ends here, before the lists are looked at, so even a personal term yields
    // nothing.
    if (testo.empty()) return {};
    // A single state passes through all the stages, unlike in confronta(), so the names gathered
    // by one stage reach the later one that splits them.
    stadi::Rilevazione r{testo, profilo, liste, engine(), {}, {}};
    if (liste)
        for (const Testo& termine : liste->sempre) {
            // The empty test must come first because the pattern is dereferenced straight away.
            // Personal terms are recorded before any stage runs, and since the first candidate
            // with a given key is kept below, a value that a rule finds too stays tagged
            // PERSONALE.
            const Testo t = strip(termine);
            if (!t.empty() && Engine::pattern(t)->trova(testo)) r.aggiungi(t, "PERSONALE");
        }
    // The engine's own stages are used here, not the reference ones, because confronta() already
    // checks them. Number 1 is left out because the loop above does its work; running both would
    // prove nothing about the personal list.
    for (const auto& s : stadi::tabella())
        if (s.numero != 1) s.esegui(r);
    // Two values are the same when they differ only in letter case or in the amount and kind of
    // blanks: "ROSSI  mario" and "Rossi\tMario" both become "ROSSI MARIO". A value made of blanks
    // gives an empty key, which is discarded further down.
    const auto chiave = [](const Testo& v) {
        Testo k;
        for (const Testo& pezzo : dividi_spazi(v)) {
            if (!k.empty()) k.push_back(U' ');
            k.append(pezzo);
        }
        return maiuscolo(k);
    };
    // mai holds the keys of the never-list and visti those of the candidates already kept. Blank
    // terms are left out of mai.
    std::set<Testo> mai, visti;
    if (liste)
        for (const Testo& m : liste->mai)
            if (!strip(m).empty()) mai.insert(chiave(m));
    // Where the never-list's terms stand; a value with no match outside them is dropped.
    std::vector<std::pair<size_t, size_t>> spazi;
    // Every occurrence of every term is stored as a start and an end, the end being one past the
    // last character. Terms that give no pattern are skipped.
    if (liste)
        for (const Testo& m : liste->mai)
            if (const auto re = Engine::pattern(m))
                for (const auto& c : re->tutte(testo)) spazi.emplace_back(c.inizio(), c.fine());
    // With "Via Roma 10" on the never-list, the candidate "Via Roma" is dropped if it occurs
    // nowhere else, and kept if it also stands alone somewhere in the text.
    const auto solo_dentro = [&](const Testo& v) {
        const auto re = Engine::pattern(v);
        // Without a pattern or without any occurrence of a never-term nothing can lie inside one,
        // so the value is kept.
        if (!re || spazi.empty()) return false;
        const auto tutte = re->tutte(testo);
        // The emptiness test is needed because all_of is true on an empty range: a value that its
        // own pattern does not find in the text would otherwise be dropped.
        return !tutte.empty() && std::all_of(tutte.begin(), tutte.end(), [&](const auto& c) {
            // The match must fit within one single span; two adjoining spans that cover it
            // together do not count. Equal borders do count as inside.
            return std::any_of(spazi.begin(), spazi.end(),
                               [&](const auto& s) { return s.first <= c.inizio() && c.fine() <= s.second; });
        });
    };
    std::vector<Candidato> tenuti;
    for (auto& c : r.candidati) {
        const Testo k = chiave(c.valore);
        // The first candidate with a key wins and later ones are dropped whatever their tag, so
        // the order of the stages decides which tag a value gets.
        if (k.empty() || visti.count(k) || mai.count(k)) continue;
        if (solo_dentro(c.valore)) continue;
        // The key is recorded only once the candidate has passed every test.
        visti.insert(k);
        tenuti.push_back(std::move(c));
    }
    // Longer values come first, measured in characters. The sort has to be stable so that values
    // of equal length keep the order in which they were found, which is part of what the test
    // compares.
    std::stable_sort(tenuti.begin(), tenuti.end(),
                     [](const Candidato& a, const Candidato& b) { return a.valore.size() > b.valore.size(); });
    return tenuti;
}

TEST(RegoleEquivalenza, RilevaIntera) {
    std::mt19937 rng(99);
    const auto tra = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // The terms come in groups that differ only in case, blanks or the spelling of "ß", to test
    // when two of them count as the same. Others hold pattern characters, a lone apostrophe, or
    // nothing but blanks.
    const std::vector<std::string> termini = {"Rossi", "ROSSI  mario", " mario\trossi ", "Via Roma 10", "ß", "SS",
                                              "straße", "STRASSE", "(Rossi)", "3 3", "'", "", "  ", "Città",
                                              "CITTÀ", "1. ROSSI", "RSSMRA80A01H501U", "s.r.l.", "nato a"};
    for (int prova = 0; prova < 300; ++prova) {
        // The first 12 trials use realistic documents of growing size, the other 288 random mixes.
        const Testo t = prova < 12 ? banco::documento_realistico(10'000 + 1000 * prova, prova + 1) : da_utf8(a_caso(rng));
        ListePersonali liste;
        // Up to five always-terms and up to three never-terms, drawn with repetition from the same
        // list, so a term may appear twice or stand on both lists at once.
        for (size_t i = 0, n = tra(6); i < n; ++i) liste.sempre.push_back(da_utf8(termini[tra(termini.size())]));
        for (size_t i = 0, n = tra(4); i < n; ++i) liste.mai.push_back(da_utf8(termini[tra(termini.size())]));
        // Profiles alternate every three trials and missing lists every five. As 3 and 5 share no
        // factor, each profile meets both a null pointer and real lists within 15 trials.
        const char* profilo = prova % 3 == 0 ? "tutto" : prova % 3 == 1 ? "persona" : "medico";
        const ListePersonali* l = prova % 5 == 0 ? nullptr : &liste;
        const auto attesi = rileva_riferimento(t, profilo, l), ottenuti = engine().rileva(t, profilo, l);
        ASSERT_EQ(ottenuti, attesi) << "prova " << prova << "\nottenuti:\n" << mostra(ottenuti) << "attesi:\n"
                                    << mostra(attesi);
    }
}

// The indexes must see characters exactly as the patterns do, whatever
// Unicode version ICU and PCRE2 each carry.
TEST(RegoleEquivalenza, ClassiComeIPattern) {
    const Regex parola(U"[\\p{L}\\p{Nd}_]"), cifra(U"\\p{Nd}");
    // The same classes run by the interpreter instead of the JIT compiler, so that a disagreement
    // between PCRE2's two ways of matching also shows up.
    const Regex parola_i(U"[\\p{L}\\p{Nd}_]", Regex::SENZA_JIT), cifra_i(U"\\p{Nd}", Regex::SENZA_JIT);
    // One buffer is reused for more than a million characters; only its single element changes.
    Testo uno(1, U' ');
    size_t diverse = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates are not characters and cannot appear in valid UTF-32 text, so the patterns
        // are not asked about them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        uno[0] = c;
        const bool p = parola.cerca_qui(uno, 0).has_value(), d = cifra.cerca_qui(uno, 0).has_value();
        // The engine's own test and the interpreter are both measured against the JIT result, so
        // any one of the three that differs is reported.
        if (p != parola_regex(c) || d != cifra_regex(c) || p != parola_i.cerca_qui(uno, 0).has_value() ||
            d != cifra_i.cerca_qui(uno, 0).has_value()) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            // The loop goes on after a mismatch to show whether a whole range is affected, and
            // stops at the eleventh so that a broken table does not flood the output.
            if (++diverse > 10) return;
        }
    }
}

}  // namespace
}  // namespace velisca
