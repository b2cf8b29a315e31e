// The user's recognisers: their records as "config.json" keeps them, their
// compiled form, what each finds in a text, and the stage that runs them
// after every rule of the program.
#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <optional>

#include "engine/stadi.h"

namespace velisca {

const std::vector<std::string_view> CONTROLLI = {"nessuno", "luhn", "iban", "cf", "piva"};

namespace {

// Sizes past which a record is refused: far beyond any real code or list,
// small enough that a page full of them stays a small file.
constexpr size_t MAX_NOME = 80;
constexpr size_t MAX_ESPRESSIONE = 2000;
constexpr size_t MAX_PAROLE = 500;
constexpr size_t MAX_PAROLA = 200;
constexpr size_t MAX_CONTESTO = 50;

// How a recogniser is named in a message: its name and tag, or its place.
std::string chi(size_t i, const std::string& nome, const std::string& etichetta) {
    if (!nome.empty() && !etichetta.empty()) return "il riconoscitore «" + nome + "» (" + etichetta + ")";
    if (!etichetta.empty()) return "il riconoscitore " + etichetta;
    return "il riconoscitore n. " + std::to_string(i + 1);
}

bool etichetta_valida(const std::string& e) {
    if (e.size() < 2 || e.size() > 30 || e[0] < 'A' || e[0] > 'Z') return false;
    return std::all_of(e.begin(), e.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// A list of texts of a record: each a text, blanks dropped.
std::vector<Testo> testi(const nlohmann::json& v, const std::string& chi_e, const char* campo, size_t massimo,
                         size_t lunghezza, const std::string& etichetta) {
    std::vector<Testo> out;
    if (v.is_null()) return out;
    if (!v.is_array()) throw RiconoscitoreNonValido(etichetta, chi_e + ": \"" + campo + "\" deve essere una lista di testi");
    for (const auto& x : v) {
        if (!x.is_string())
            throw RiconoscitoreNonValido(etichetta, chi_e + ": \"" + campo + "\" deve contenere solo testi");
        Testo t = strip(da_utf8(x.get_ref<const std::string&>()));
        if (t.empty()) continue;
        if (t.size() > lunghezza)
            throw RiconoscitoreNonValido(etichetta, chi_e + ": ogni voce di \"" + campo + "\" può avere al massimo " +
                                                        std::to_string(lunghezza) + " caratteri");
        out.push_back(std::move(t));
    }
    if (out.size() > massimo)
        throw RiconoscitoreNonValido(etichetta, chi_e + ": \"" + campo + "\" può avere al massimo " +
                                                    std::to_string(massimo) + " voci");
    return out;
}

const std::string& testo_di(const nlohmann::json& r, const char* campo, const std::string& chi_e,
                            const std::string& etichetta) {
    static const std::string vuoto;
    const auto it = r.find(campo);
    if (it == r.end() || it->is_null()) return vuoto;
    if (!it->is_string()) throw RiconoscitoreNonValido(etichetta, chi_e + ": \"" + campo + "\" deve essere un testo");
    return it->get_ref<const std::string&>();
}

// The words that begin and end with a letter or digit, and the others.
bool confinata(const std::vector<Testo>& pezzi) {
    return e_alfanumerico(pezzi.front().front()) && e_alfanumerico(pezzi.back().back()) &&
           parola_regex(pezzi.front().front());
}

// An alternation of the words' elastic patterns, longest first, so that the
// longer of two words that start alike is the one found. The words that begin
// and end with a letter or digit share one pair of boundaries outside the
// alternation, which lets PCRE2 skip ahead to the places where one can start.
// `quali`: 0 every word, 1 only those, 2 only the others.
Testo alternativa(std::vector<Testo> parole, int quali = 0) {
    std::stable_sort(parole.begin(), parole.end(), [](const Testo& a, const Testo& b) { return a.size() > b.size(); });
    Testo confinate, altre;
    for (const Testo& w : parole) {
        const std::vector<Testo> pezzi = dividi_spazi(w);
        if (pezzi.empty()) continue;
        if (confinata(pezzi)) {
            if (quali == 2) continue;
            if (!confinate.empty()) confinate.push_back(U'|');
            for (size_t i = 0; i < pezzi.size(); ++i) {
                if (i) confinate.append(classi::SPAZIO).append(U"+");
                confinate.append(escape_regex(pezzi[i]));
            }
        } else {
            if (quali == 1) continue;
            if (!altre.empty()) altre.push_back(U'|');
            altre.append(Engine::pattern_sorgente(w));
        }
    }
    Testo p;
    if (!confinate.empty())
        p = componi({U"(?<!", classi::PAROLA, U")(?:", confinate, U")(?!", classi::PAROLA, U")"});
    if (!altre.empty()) p = p.empty() ? componi({U"(?:", altre, U")"}) : componi({U"(?:", p, U"|", altre, U")"});
    return p;
}

// The value a check is made on: without the separators a code is often
// written with ("IT 60 X…", "4111-1111-…", "123.456.789.01").
Testo senza_separatori(VistaTesto v) {
    Testo out;
    for (char32_t c : v)
        if (!e_spazio(c) && c != U'-' && c != U'.' && c != U'/') out.push_back(c);
    return out;
}

bool supera_controllo(std::string_view controllo, VistaTesto valore) {
    if (controllo.empty() || controllo == "nessuno") return true;
    Testo v = senza_separatori(valore);
    if (controllo == "luhn") return luhn_valida(v);
    if (controllo == "iban") return iban_valido(v);
    if (controllo == "cf") return cf_valido(v);
    if (controllo == "piva") {
        if (v.size() == 13 && (v[0] | 0x20) == U'i' && (v[1] | 0x20) == U't') v.erase(0, 2);
        return piva_valida(v);
    }
    return false;
}

// Whether a context word stands among the PAROLE_CONTESTO words before `a`
// (looking back at most a few hundred characters).
bool contesto_prima(const Regex& contesto, VistaTesto testo, size_t a) {
    constexpr size_t FINESTRA = 300;
    const size_t limite = a > FINESTRA ? a - FINESTRA : 0;
    size_t i = a, parole = 0;
    while (i > limite && parole < PAROLE_CONTESTO) {
        while (i > limite && !parola_regex(testo[i - 1])) --i;
        if (i == limite) break;
        while (i > limite && parola_regex(testo[i - 1])) --i;
        ++parole;
    }
    return contesto.trova(testo.substr(i, a - i));
}

}  // namespace

std::vector<RiconoscitoreUtente> riconoscitori_da_json(const nlohmann::json& lista) {
    std::vector<RiconoscitoreUtente> out;
    if (lista.is_null()) return out;
    if (!lista.is_array()) throw RiconoscitoreNonValido("", "\"riconoscitori\" deve essere una lista");
    if (lista.size() > MAX_RICONOSCITORI)
        throw RiconoscitoreNonValido("", "al massimo " + std::to_string(MAX_RICONOSCITORI) + " riconoscitori");
    for (size_t i = 0; i < lista.size(); ++i) {
        const nlohmann::json& r = lista[i];
        if (!r.is_object()) throw RiconoscitoreNonValido("", chi(i, "", "") + " deve essere un oggetto JSON");
        RiconoscitoreUtente d;
        d.etichetta = testo_di(r, "etichetta", chi(i, "", ""), "");
        const std::string& nome = testo_di(r, "nome", chi(i, "", d.etichetta), d.etichetta);
        d.nome = a_utf8(strip(da_utf8(nome)));
        const std::string c = chi(i, d.nome, d.etichetta);
        if (!etichetta_valida(d.etichetta))
            throw RiconoscitoreNonValido(d.etichetta, c + ": l'etichetta deve avere da 2 a 30 caratteri tra lettere "
                                                          "maiuscole, cifre e «_», e cominciare con una lettera");
        if (info_tag(d.etichetta))
            throw RiconoscitoreNonValido(d.etichetta, c + ": l'etichetta " + d.etichetta +
                                                          " è già di un tipo di dato del programma, scegline un'altra");
        for (const auto& prima : out)
            if (prima.etichetta == d.etichetta)
                throw RiconoscitoreNonValido(d.etichetta, c + ": l'etichetta " + d.etichetta + " è già di «" +
                                                              prima.nome + "»");
        if (d.nome.empty()) throw RiconoscitoreNonValido(d.etichetta, c + ": manca il nome");
        if (da_utf8(d.nome).size() > MAX_NOME)
            throw RiconoscitoreNonValido(d.etichetta,
                                         c + ": il nome può avere al massimo " + std::to_string(MAX_NOME) + " caratteri");
        d.espressione = da_utf8(testo_di(r, "espressione", c, d.etichetta));
        const auto parole = r.find("parole");
        if (parole != r.end()) d.parole = testi(*parole, c, "parole", MAX_PAROLE, MAX_PAROLA, d.etichetta);
        const bool ha_espressione = !solo_spazi(d.espressione);
        if (ha_espressione == !d.parole.empty())
            throw RiconoscitoreNonValido(d.etichetta, c + (ha_espressione ? ": dai l'espressione o le parole, non tutte e due"
                                                                          : ": serve un'espressione o un elenco di parole"));
        if (!ha_espressione) d.espressione.clear();
        if (d.espressione.size() > MAX_ESPRESSIONE)
            throw RiconoscitoreNonValido(d.etichetta, c + ": l'espressione può avere al massimo " +
                                                          std::to_string(MAX_ESPRESSIONE) + " caratteri");
        const auto contesto = r.find("contesto");
        if (contesto != r.end()) d.contesto = testi(*contesto, c, "contesto", MAX_CONTESTO, MAX_PAROLA, d.etichetta);
        const std::string& controllo = testo_di(r, "controllo", c, d.etichetta);
        if (!controllo.empty()) {
            if (std::find(CONTROLLI.begin(), CONTROLLI.end(), controllo) == CONTROLLI.end())
                throw RiconoscitoreNonValido(d.etichetta, c + ": il controllo «" + controllo +
                                                              "» non esiste (nessuno, luhn, iban, cf o piva)");
            d.controllo = controllo;
        }
        if (const auto a = r.find("attivo"); a != r.end() && !a->is_null()) {
            if (!a->is_boolean()) throw RiconoscitoreNonValido(d.etichetta, c + ": \"attivo\" deve essere vero o falso");
            d.attivo = a->get<bool>();
        }
        out.push_back(std::move(d));
    }
    return out;
}

nlohmann::ordered_json riconoscitori_json(const std::vector<RiconoscitoreUtente>& v) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& d : v) {
        nlohmann::ordered_json r = {{"etichetta", d.etichetta}, {"nome", d.nome}};
        if (!d.espressione.empty()) {
            r["espressione"] = a_utf8(d.espressione);
        } else {
            r["parole"] = nlohmann::ordered_json::array();
            for (const auto& w : d.parole) r["parole"].push_back(a_utf8(w));
        }
        r["contesto"] = nlohmann::ordered_json::array();
        for (const auto& w : d.contesto) r["contesto"].push_back(a_utf8(w));
        r["controllo"] = d.controllo;
        r["attivo"] = d.attivo;
        a.push_back(std::move(r));
    }
    return a;
}

namespace {

// "\d" as the ASCII digits "[0-9]" (and "\D" as the rest): an office's
// codes are written with those, and PCRE2 tests a Unicode digit class several
// times slower, which a scan of a whole document with ten recognisers feels.
// Escapes, \Q...\E and classes are followed so that only a real \d changes.
Testo cifre_ascii(VistaTesto p) {
    Testo out;
    out.reserve(p.size() + 8);
    bool in_classe = false, letterale = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (letterale) {
            if (c == U'\\' && i + 1 < p.size() && p[i + 1] == U'E') letterale = false;
            out.push_back(c);
            continue;
        }
        if (c == U'\\' && i + 1 < p.size()) {
            const char32_t d = p[++i];
            if (d == U'd') {
                out.append(in_classe ? U"0-9" : U"[0-9]");
            } else if (d == U'D' && !in_classe) {
                out.append(U"[^0-9]");
            } else {
                if (d == U'Q') letterale = true;
                out.push_back(c);
                out.push_back(d);
            }
            continue;
        }
        if (!in_classe && c == U'[') {
            in_classe = true;
            out.push_back(c);
            // A "]" right after "[" or "[^" is a member, not the end.
            if (i + 1 < p.size() && p[i + 1] == U'^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == U']') out.push_back(p[++i]);
            continue;
        }
        // "[:alpha:]" inside a class holds no "]" that ends it.
        if (in_classe && c == U'[' && i + 1 < p.size() && p[i + 1] == U':') {
            const size_t fine = p.find(U":]", i + 2);
            if (fine != VistaTesto::npos) {
                out.append(p.substr(i, fine + 2 - i));
                i = fine + 1;
                continue;
            }
        }
        if (in_classe && c == U']') in_classe = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

namespace stadi {

Testo sorgente_riconoscitore(const RiconoscitoreUtente& r) {
    if (r.espressione.empty()) return alternativa(r.parole);
    // Rewritten only once it compiles as the user wrote it, so that a
    // compile error points into the user's own text.
    if (errore_sintassi(r.espressione, Regex::IGNORA_MAIUSCOLE)) return r.espressione;
    return cifre_ascii(r.espressione);
}

}  // namespace stadi

namespace {

RiconoscitoreCompilato compila(const RiconoscitoreUtente& d) {
    RiconoscitoreCompilato c;
    c.def = d;
    const Testo sorgente = stadi::sorgente_riconoscitore(d);
    try {
        if (sorgente.empty()) throw std::logic_error("nessuna parola utilizzabile");
        const Testo confinate = d.parole.empty() ? Testo() : alternativa(d.parole, 1);
        if (confinate.empty()) {
            c.re = std::make_shared<const Regex>(sorgente, Regex::IGNORA_MAIUSCOLE);
        } else {
            c.re = std::make_shared<const Regex>(confinate, Regex::IGNORA_MAIUSCOLE);
            for (const Testo& w : d.parole) {
                const std::vector<Testo> pezzi = dividi_spazi(w);
                if (pezzi.empty() || !confinata(pezzi)) continue;
                size_t n = 0;
                while (n < pezzi.front().size() && parola_regex(pezzi.front()[n])) ++n;
                std::string k = stadi::piega_come_indice(VistaTesto(pezzi.front()).substr(0, n));
                c.primi_byte.set(static_cast<unsigned char>(k[0]));
                c.corta = std::min(c.corta, k.size());
                c.lunga = std::max(c.lunga, k.size());
                c.prime_parole.insert(std::move(k));
            }
            const Testo altre = alternativa(d.parole, 2);
            if (!altre.empty()) c.altre = std::make_shared<const Regex>(altre, Regex::IGNORA_MAIUSCOLE);
        }
        if (!d.contesto.empty()) {
            const Testo ctx = alternativa(d.contesto);
            if (!ctx.empty()) c.contesto = std::make_shared<const Regex>(ctx, Regex::IGNORA_MAIUSCOLE | Regex::SENZA_JIT);
        }
    } catch (const std::exception&) {
        // A file edited by hand; the masking goes on without it and says so.
        c.re.reset();
        c.errore = "l'espressione non si compila";
    }
    return c;
}

}  // namespace

std::shared_ptr<const RiconoscitoriCompilati> compila_riconoscitori(const std::vector<RiconoscitoreUtente>& v) {
    // Every request reads the lists again, mostly unchanged: the last few
    // lists are kept compiled.
    static std::mutex m;
    static std::list<std::pair<std::vector<RiconoscitoreUtente>, std::shared_ptr<const RiconoscitoriCompilati>>> fatti;
    constexpr size_t TENUTI = 4;
    {
        std::lock_guard<std::mutex> l(m);
        for (auto it = fatti.begin(); it != fatti.end(); ++it)
            if (it->first == v) {
                fatti.splice(fatti.begin(), fatti, it);
                return fatti.front().second;
            }
    }
    auto c = std::make_shared<RiconoscitoriCompilati>();
    for (const auto& d : v) c->push_back(compila(d));
    std::lock_guard<std::mutex> l(m);
    fatti.emplace_front(v, c);
    if (fatti.size() > TENUTI) fatti.pop_back();
    return c;
}

namespace {

std::vector<Trovato> trova_in(const RiconoscitoreCompilato& r, VistaTesto testo, const stadi::IndiceTesto* indice) {
    std::vector<Trovato> out;
    if (!r.re) return out;
    const auto raccogli = [&](const Regex::Corrispondenza& m) {
        size_t a = m.inizio(), b = m.fine();
        while (a < b && e_spazio(testo[a])) ++a;
        while (b > a && e_spazio(testo[b - 1])) --b;
        if (a >= b) return;
        if (r.contesto && !contesto_prima(*r.contesto, testo, a)) return;
        if (!supera_controllo(r.def.controllo, testo.substr(a, b - a))) return;
        out.push_back({a, b});
    };
    if (r.prime_parole.empty()) {
        r.re->per_ogni(testo, raccogli);
        return out;
    }
    std::optional<stadi::IndiceTesto> proprio;
    if (!indice) indice = &proprio.emplace(testo);
    const std::string_view piegato = indice->piegato();
    std::vector<size_t> inizi;
    for (const auto& w : indice->parole()) {
        const size_t n = w.b - w.a;
        if (n < r.corta || n > r.lunga || !r.primi_byte[static_cast<unsigned char>(piegato[w.a])]) continue;
        if (r.prime_parole.count(piegato.substr(w.a, n))) inizi.push_back(w.a);
    }
    if (!inizi.empty()) r.re->per_ogni_tra(testo, inizi, raccogli);
    if (r.altre) {
        r.altre->per_ogni(testo, raccogli);
        // Two scans: in text order, and of two that overlap the one that starts first (or is longer).
        std::sort(out.begin(), out.end(), [](const Trovato& x, const Trovato& y) {
            return x.inizio != y.inizio ? x.inizio < y.inizio : x.fine > y.fine;
        });
        size_t fine = 0, k = 0;
        for (const auto& t : out)
            if (k == 0 || t.inizio >= fine) {
                out[k++] = t;
                fine = t.fine;
            }
        out.resize(k);
    }
    return out;
}

}  // namespace

std::vector<Trovato> trova_con(const RiconoscitoreCompilato& r, VistaTesto testo) { return trova_in(r, testo, nullptr); }

std::vector<Trovato> stadi::trova_con(const RiconoscitoreCompilato& r, VistaTesto testo, const IndiceTesto& indice) {
    return trova_in(r, testo, &indice);
}

namespace stadi {

namespace {

// After every rule of the program, so that where a rule and a recogniser
// find one value the rule's tag wins; a recogniser at a limit on this text
// adds nothing and is reported.
void riconoscitori_utente(Rilevazione& r) {
    if (!r.liste || !r.liste->riconoscitori) return;
    for (const auto& c : *r.liste->riconoscitori) {
        if (!c.def.attivo) continue;
        if (!c.re) {
            if (r.saltati) r.saltati->push_back({c.def.etichetta, c.def.nome, c.errore});
            continue;
        }
        try {
            for (const auto& t : trova_con(c, r.testo, r.indice()))
                r.aggiungi(Testo(r.testo.substr(t.inizio, t.fine - t.inizio)), c.def.etichetta);
        } catch (const ErroreRegex&) {
            if (r.saltati)
                r.saltati->push_back({c.def.etichetta, c.def.nome, "testo troppo complesso per la sua espressione"});
        }
    }
}

}  // namespace

const std::vector<Stadio>& stadi_utente() {
    static const std::vector<Stadio> t = {{1000, "riconoscitori dell'utente", &riconoscitori_utente}};
    return t;
}

}  // namespace stadi

}  // namespace velisca
