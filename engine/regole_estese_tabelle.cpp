// Tables of the extended recognition. DOCX tables and XLSX sheets reach the
// rules flattened, one line per row with the cells joined by " | " (or by
// tabs): a column's header ("Nome", "Cognome", "Telefono", "Indirizzo",
// "Data di nascita"...) is the cue for every cell under it.
#include <string>
#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

enum class Colonna { NESSUNA, PERSONA, DITTA, TELEFONO, RESIDENZA, DATA_NASCITA, LUOGO_NASCITA, IBAN, CODICE_FISCALE };

// A header in lower case, blanks single, without a final colon or period.
std::string normale(VistaTesto cella) {
    std::string s;
    for (const char32_t c : cella) {
        if (c >= 0x80) {
            s.push_back('?');  // no header word needs more than ASCII
            continue;
        }
        const char b = static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
        if (b == ' ' || b == '\t') {
            if (!s.empty() && s.back() != ' ') s.push_back(' ');
        } else {
            s.push_back(b);
        }
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == ':' || s.back() == '.' || s.back() == '*')) s.pop_back();
    return s;
}

Colonna colonna_di(VistaTesto cella) {
    static const std::vector<std::pair<std::string, Colonna>> intestazioni = [] {
        std::vector<std::pair<std::string, Colonna>> v;
        const auto aggiungi = [&](Colonna c, std::initializer_list<std::u32string_view> forme) {
            for (const auto& f : espandi(forme)) v.emplace_back(normale(f), c);
        };
        aggiungi(Colonna::PERSONA,
                 {U"nome", U"nomi", U"cognome", U"cognomi", U"nominativo", U"nominativi", U"nome e cognome",
                  U"cognome e nome", U"nome cognome", U"cognome nome", U"dipendente", U"lavorat{ore,rice}",
                  U"paziente", U"intestatari{o,a}", U"titolare", U"soci{o,a}", U"student{e,essa}", U"alunn{o,a}",
                  U"candidat{o,a}", U"partecipante", U"referente", U"contatto", U"persona", U"beneficiario",
                  U"ordinante", U"genitore", U"tutore", U"medico", U"richiedente", U"dichiarante", U"delegat{o,a}",
                  U"conduttore", U"locatore", U"proprietari{o,a}", U"ospite", U"iscritt{o,a}", U"atleta",
                  U"collaborat{ore,rice}", U"agente", U"tecnico", U"operatore", U"responsabile", U"firmatario",
                  U"erede", U"inquilino", U"condomino", U"assistit{o,a}", U"utente", U"cliente", U"committente"});
        aggiungi(Colonna::DITTA, {U"ditta", U"azienda", U"societ{à,a}", U"ragione sociale", U"denominazione",
                                  U"fornitore", U"impresa", U"datore di lavoro", U"esercente", U"ente"});
        aggiungi(Colonna::TELEFONO,
                 {U"telefono", U"tel", U"tel.", U"cellulare", U"cell", U"cell.", U"recapito", U"recapito telefonico",
                  U"mobile", U"fax", U"numero di telefono", U"n. telefono", U"n. tel", U"num. tel", U"whatsapp",
                  U"telefono cellulare", U"telefono fisso", U"recapiti"});
        aggiungi(Colonna::RESIDENZA, {U"indirizzo", U"indirizzo di residenza", U"residenza", U"domicilio",
                                      U"residente in", U"abitazione", U"via", U"indirizzo residenza"});
        aggiungi(Colonna::DATA_NASCITA, {U"data di nascita", U"data nascita", U"nato il", U"nata il", U"nato/a il",
                                         U"nascita", U"data di nascita (gg/mm/aaaa)"});
        aggiungi(Colonna::IBAN, {U"iban", U"codice iban", U"coordinate bancarie", U"iban beneficiario",
                                 U"iban ordinante", U"conto corrente"});
        aggiungi(Colonna::CODICE_FISCALE, {U"codice fiscale", U"cod. fiscale", U"c.f.", U"cf", U"cod. fisc."});
        aggiungi(Colonna::LUOGO_NASCITA, {U"luogo di nascita", U"comune di nascita", U"nato a", U"nata a",
                                          U"nato/a a", U"luogo nascita"});
        return v;
    }();
    if (cella.size() > 40) return Colonna::NESSUNA;
    const std::string n = normale(cella);
    for (const auto& [h, c] : intestazioni)
        if (h == n) return c;
    // "Nominativo dipendente", "Telefono (cellulare)": a known header and
    // more words; the longest known header that starts it. An e-mail's column
    // ("Indirizzo e-mail") is none of these.
    if (n.find("mail") != std::string::npos || n.find("pec") != std::string::npos) return Colonna::NESSUNA;
    size_t migliore = 0;
    Colonna c = Colonna::NESSUNA;
    for (const auto& [h, col] : intestazioni)
        if (h.size() > migliore && n.size() > h.size() && n.compare(0, h.size(), h) == 0 &&
            (n[h.size()] == ' ' || n[h.size()] == '(' || n[h.size()] == '/')) {
            migliore = h.size();
            c = col;
        }
    return c;
}

struct Cella {
    size_t a, b;  // stripped, [a, b)
};

// The cells of the line [a, b): split at "|" or, without one, at tabs; none
// when the line has a single cell.
std::vector<Cella> celle(VistaTesto t, size_t a, size_t b) {
    char32_t sep = U'|';
    if (t.substr(a, b - a).find(U'|') == VistaTesto::npos) {
        if (t.substr(a, b - a).find(U'\t') == VistaTesto::npos) return {};
        sep = U'\t';
    }
    std::vector<Cella> out;
    size_t i = a;
    while (i <= b) {
        size_t j = i;
        while (j < b && t[j] != sep) ++j;
        size_t x = i, y = j;
        while (x < y && (blank(t[x]) || t[x] == U'\r')) ++x;
        while (y > x && (blank(t[y - 1]) || t[y - 1] == U'\r')) --y;
        out.push_back({x, y});
        i = j + 1;
    }
    // A leading or trailing bar draws the table's border, not a cell.
    if (!out.empty() && out.front().a == out.front().b && t[a] != U'\t') out.erase(out.begin());
    if (!out.empty() && out.back().a == out.back().b) out.pop_back();
    if (out.size() < 2) return {};
    return out;
}

bool ha_cifre(VistaTesto v) {
    for (const char32_t c : v)
        if (cifra_regex(c)) return true;
    return false;
}

void cella_sotto(Rilevazione& r, Colonna c, Cella x) {
    const VistaTesto t = r.testo;
    const VistaTesto v = t.substr(x.a, x.b - x.a);
    if (v.empty() || v.size() > 120) return;
    switch (c) {
        case Colonna::PERSONA: {
            if (segue_forma(t, x.a) || ha_cifre(v)) return;
            const auto parole = pulisci(t, leggi_nome(t, x.a, 5, true), true);
            // The whole cell, or the name and what follows it (a title, an address).
            if (parole.empty()) return;
            if (segue_forma(t, parole.back().b)) return;
            r.nomi_estesi.push_back(valore(t, parole));
            return;
        }
        case Colonna::DITTA:
            if (maiuscola(v[0]) || cifra_regex(v[0])) r.aggiungi(Testo(v), "DITTA");
            return;
        case Colonna::TELEFONO: {
            size_t cifre = 0;
            for (const char32_t ch : v) {
                if (cifra_regex(ch)) ++cifre;
                else if (!(blank(ch) || ch == U'+' || ch == U'.' || ch == U'-' || ch == U'/' || ch == U'(' || ch == U')'))
                    return;
            }
            if (cifre >= 6 && cifre <= 15) r.aggiungi(Testo(v), "TEL");
            return;
        }
        case Colonna::RESIDENZA:
            if (lettera(v[0]) || cifra_regex(v[0])) r.aggiungi(Testo(v), "RESIDENZA");
            return;
        case Colonna::DATA_NASCITA:
            if (ha_cifre(v)) r.aggiungi(Testo(v), "DATA_NASCITA");
            return;
        case Colonna::LUOGO_NASCITA:
            if (maiuscola(v[0]) && !ha_cifre(v)) r.aggiungi(Testo(v), "LUOGO_NASCITA");
            return;
        case Colonna::IBAN:
        case Colonna::CODICE_FISCALE: {
            // A code in groups or in lower case, taken with its check characters right.
            Testo codice;
            for (const char32_t ch : v) {
                if (cifra_regex(ch) || (ch < 0x80 && lettera(ch))) codice.push_back(su(ch));
                else if (!(blank(ch) || ch == U'-' || ch == U'.')) return;
            }
            if (c == Colonna::IBAN ? codice.size() >= 15 && iban_valido(codice) : forma_cf(codice))
                r.aggiungi(Testo(v), c == Colonna::IBAN ? "IBAN" : "CF");
            return;
        }
        case Colonna::NESSUNA:
            return;
    }
}

}  // namespace

void tabelle(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    if (t.find(U'|') == VistaTesto::npos && t.find(U'\t') == VistaTesto::npos) return;
    std::vector<Colonna> colonne;  // the header in force, none when empty
    const auto& righe = r.indice().inizi_riga();
    for (size_t k = 0; k < righe.size(); ++k) {
        const size_t a = righe[k];
        const size_t b = k + 1 < righe.size() ? righe[k + 1] - 1 : t.size();
        const auto cs = celle(t, a, b);
        if (cs.empty()) {
            colonne.clear();
            continue;
        }
        // A header: cells without digits, at least one a known header.
        std::vector<Colonna> intestazione;
        bool nota = false, testo_breve = true;
        for (const auto& c : cs) {
            const VistaTesto v = t.substr(c.a, c.b - c.a);
            testo_breve = testo_breve && v.size() <= 40 && !ha_cifre(v);
            intestazione.push_back(colonna_di(v));
            nota = nota || intestazione.back() != Colonna::NESSUNA;
        }
        // "Nome | Mario Rossi": a form's label and its value, side by side;
        // unless the next row's first cell is no label ("Ditta | Automezzo"
        // over "Rossi Trasporti | Fiat Ducato" is a table's header).
        if (cs.size() == 2 && intestazione[0] != Colonna::NESSUNA && intestazione[1] == Colonna::NESSUNA) {
            bool testata = false;
            if (k + 1 < righe.size()) {
                const size_t a2 = righe[k + 1], b2 = k + 2 < righe.size() ? righe[k + 2] - 1 : t.size();
                const auto dopo = celle(t, a2, b2);
                testata = dopo.size() == 2 && colonna_di(t.substr(dopo[0].a, dopo[0].b - dopo[0].a)) == Colonna::NESSUNA;
            }
            if (!testata) {
                cella_sotto(r, intestazione[0], cs[1]);
                continue;
            }
            colonne = std::move(intestazione);
            continue;
        }
        if (nota && testo_breve) {
            colonne = std::move(intestazione);
            continue;
        }
        if (colonne.empty()) continue;
        // A row with one cell more or less (a merged cell, an empty last one)
        // is still read column by column.
        if (cs.size() + 1 < colonne.size() || cs.size() > colonne.size() + 1) {
            colonne.clear();
            continue;
        }
        for (size_t i = 0; i < cs.size() && i < colonne.size(); ++i) cella_sotto(r, colonne[i], cs[i]);
    }
}

}  // namespace velisca::stadi::estese
