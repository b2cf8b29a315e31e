// Paragraphs, strings and cells as small trees: written back as XML, and
// their texts replaced channel by channel (shown, deleted, instructions,
// phonetic), a value over several runs going into the first of them.
#include "documenti/ooxml_alberi.h"

namespace velisca::documenti::ooxml {

std::string_view nome_locale(std::string_view qname) {
    const size_t c = qname.find(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

std::string* trova_attributo(Attributi& a, std::string_view nome) {
    for (auto& [k, v] : a)
        if (nome_locale(k) == nome) return &v;
    return nullptr;
}

void scrivi_testo(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(ch);
        }
    }
}

void scrivi_valore(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(ch);
        }
    }
}

void scrivi_apertura(std::string& out, const std::string& nome, const Attributi& a) {
    out += '<';
    out += nome;
    for (const auto& [k, v] : a) {
        out += ' ';
        out += k;
        out += "=\"";
        scrivi_valore(out, v);
        out += '"';
    }
}

void scrivi_nodo(std::string& out, const Nodo& n) {
    if (n.via) return;
    if (n.e_testo()) {
        scrivi_testo(out, n.testo);
        return;
    }
    scrivi_apertura(out, n.nome, n.attributi);
    const bool vuoto = std::all_of(n.figli.begin(), n.figli.end(),
                                   [](const auto& f) { return f->via || (f->e_testo() && f->testo.empty()); });
    if (vuoto) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& f : n.figli) scrivi_nodo(out, *f);
    out += "</" + n.nome + ">";
}

namespace {

// The text of one paragraph (or string, or note) in its channels: what is
// shown, what was deleted in a tracked change, and field instructions. Tabs
// and breaks inside runs count as blanks, so that a value spread over them
// is still found, and go with the value when it is replaced.
struct Pezzo {
    Nodo* nodo;  // a text node, or the tab/break element
    Testo testo;
    bool virtuale;
};

struct Canale {
    std::vector<Pezzo> pezzi;
};

enum { VISIBILE, CANCELLATO, ISTRUZIONE, FONETICO, N_CANALI };

void raccogli(Nodo& n, Nodo& radice, Canale* canali, bool fonetico, std::vector<Nodo*>& annidati) {
    for (auto& f : n.figli) {
        Nodo& x = *f;
        if (x.e_testo()) {
            const std::string_view el = n.loc();
            int k = -1;
            if (el == "t") k = fonetico ? FONETICO : VISIBILE;
            else if (el == "delText") k = CANCELLATO;
            else if (el == "instrText") k = ISTRUZIONE;
            if (k >= 0 && !x.testo.empty()) canali[k].pezzi.push_back({&x, da_utf8(x.testo), false});
            continue;
        }
        const std::string_view el = x.loc();
        if (el == "p" && &x != &radice) {
            annidati.push_back(&x);  // a text box's paragraph: a text of its own
            continue;
        }
        if (n.loc() == "r" && (el == "tab" || el == "br" || el == "cr")) {
            canali[VISIBILE].pezzi.push_back({&x, el == "tab" ? Testo(U"\t") : Testo(U"\n"), true});
            continue;
        }
        raccogli(x, radice, canali, fonetico || el == "rPh", annidati);
    }
}

// Replaced values go into the piece where they start, with that run's
// formatting; the rest of them is cut out of the pieces that follow.
bool applica_sostituti(Canale& c, const std::vector<Sostituto>& s);

bool applica_canale(Canale& c, const Regole& regole) {
    if (c.pezzi.empty()) return false;
    Testo tutto;
    for (const auto& p : c.pezzi) tutto += p.testo;
    return applica_sostituti(c, regole.trova(tutto));
}

bool applica_sostituti(Canale& c, const std::vector<Sostituto>& s) {
    if (s.empty()) return false;
    size_t g = 0, k = 0;
    Testo pendente;  // a replacement that started on a tab or break
    Pezzo* ultimo_reale = nullptr;
    for (auto& p : c.pezzi) {
        Testo nuovo = p.virtuale ? Testo() : std::move(pendente);
        if (!p.virtuale) pendente.clear();
        bool toccato = false;
        for (char32_t ch : p.testo) {
            while (k < s.size() && s[k].fine <= g) ++k;
            if (k < s.size() && s[k].inizio <= g) {
                toccato = true;
                if (g == s[k].inizio) (p.virtuale ? pendente : nuovo) += s[k].con;
            } else {
                nuovo.push_back(ch);
            }
            ++g;
        }
        if (p.virtuale) {
            if (toccato && p.nodo) p.nodo->via = true;
            continue;
        }
        ultimo_reale = &p;
        if (!toccato && nuovo == p.testo) continue;
        p.nodo->testo = a_utf8(nuovo);
        p.testo = std::move(nuovo);
        Nodo* t = p.nodo->padre;
        if (t && (t->nome.rfind("w:", 0) == 0 || t->nome == "t") && !trova_attributo(t->attributi, "space"))
            t->attributi.emplace_back("xml:space", "preserve");
    }
    if (!pendente.empty() && ultimo_reale) ultimo_reale->nodo->testo += a_utf8(pendente);
    return true;
}

}  // namespace

bool elabora_confine(Nodo& primo, Nodo& secondo, const Regole& regole) {
    Canale a[N_CANALI], b[N_CANALI];
    std::vector<Nodo*> annidati;
    raccogli(primo, primo, a, false, annidati);
    raccogli(secondo, secondo, b, false, annidati);
    Canale& c = a[VISIBILE];
    if (c.pezzi.empty() || b[VISIBILE].pezzi.empty()) return false;
    Testo tutto;
    for (const auto& p : c.pezzi) tutto += p.testo;
    const size_t confine = tutto.size();
    c.pezzi.push_back({nullptr, Testo(U"\n"), true});
    for (auto& p : b[VISIBILE].pezzi) {
        tutto += p.testo;
        c.pezzi.push_back(std::move(p));
    }
    tutto.insert(confine, 1, U'\n');
    std::vector<Sostituto> s = regole.trova(tutto);
    s.erase(std::remove_if(s.begin(), s.end(), [&](const Sostituto& x) { return x.inizio >= confine || x.fine <= confine + 1; }),
            s.end());
    return applica_sostituti(c, s);
}

bool elabora_testi(Nodo& radice, const Regole& regole) {
    Canale canali[N_CANALI];
    std::vector<Nodo*> annidati;
    raccogli(radice, radice, canali, false, annidati);
    bool cambiato = false;
    for (auto& c : canali) cambiato = applica_canale(c, regole) || cambiato;
    for (Nodo* a : annidati) cambiato = elabora_testi(*a, regole) || cambiato;
    return cambiato;
}

}  // namespace velisca::documenti::ooxml
