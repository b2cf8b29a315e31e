// The neural recogniser: the ONNX token-classification model of a model
// folder, and the findings it adds to detection (stage 22).
#include "neurale/neurale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "neurale/onnx.h"

namespace velisca {

namespace fs = std::filesystem;

namespace neurale {

namespace {

// Turns raw text into candidate names, firms, addresses and phone numbers by labelling tokens with
// an ONNX model. The recogniser cuts the text into pieces and hands them one at a time, under a
// lock, to the model wrapper, which encodes a piece and, when it has too many tokens, splits it
// into overlapping windows. Per-token labels are merged into entities whose positions are shifted
// back from window to piece, and then from piece to the whole text. The recogniser drops untagged
// and low-scoring entities, widens names to whole words, strips titles and applies plausibility
// checks. Labels, tokenizer and session are loaded once, in the constructor, and a folder that
// cannot be used makes it throw.
class ErroreModello : public Errore {
public:
    explicit ErroreModello(const std::string& messaggio) : Errore("ErroreModello", messaggio) {}
};

// Without a truncation length in the tokenizer or a size in config.json,
// this is what the model families in use take.
constexpr size_t MASSIMO_PREDEFINITO = 512;

// Apostrophe and hyphen count as part of a word, so widening a hit inside "D'Angelo" or
// "Anna-Maria" takes the whole name; digits and dots stop it.
bool e_parola_intera(char32_t c) { return e_lettera(c) || c == U'\'' || c == U'-'; }
bool e_vuoto(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r'; }

// Trims from both ends towards the middle; when every character is in `caratteri` the two indexes
// meet and the result is empty.
Testo spoglia(VistaTesto s, VistaTesto caratteri) {
    size_t a = 0, b = s.size();
    while (a < b && caratteri.find(s[a]) != VistaTesto::npos) ++a;
    while (b > a && caratteri.find(s[b - 1]) != VistaTesto::npos) --b;
    return Testo(s.substr(a, b - a));
}

bool in_stop_o_ruoli(const Testo& maiuscola) { return STOP.count(maiuscola) || RUOLI.count(maiuscola); }

bool e_titolo(VistaTesto parola) {
    // Compared in capitals and without final dots, so "Dott." is looked up as "DOTT".
    Testo u = maiuscolo(parola);
    while (!u.empty() && u.back() == U'.') u.pop_back();
    return TITOLI.count(u) || RUOLI.count(u);
}

// How good a place the white space at `i` is to end a window: a line break,
// then the end of a sentence, then anywhere but between two capitalised
// words (which may be one name), then any white space.
int qualita_taglio(VistaTesto t, size_t i) {
    if (t[i] == U'\n') return 3;
    // Steps back over the whole run of spaces, so that in "fine.  Poi" the second space also sees
    // the full stop and scores 2.
    size_t a = i;
    while (a > 0 && e_spazio(t[a - 1])) --a;
    if (a > 0 && VistaTesto(U".;:!?").find(t[a - 1]) != VistaTesto::npos) return 2;
    size_t b = i;
    while (b < t.size() && e_spazio(t[b])) ++b;
    size_t p = a;  // start of the word before
    while (p > 0 && !e_spazio(t[p - 1])) --p;
    const auto maiuscola = [&](size_t k) {
        // A letter is a capital when lowercasing changes it, so letters of scripts without case
        // never count. The space in "Mario Rossi" therefore scores 0, the one in "Mario parla" 1.
        return k < t.size() && e_lettera(t[k]) && minuscolo(t.substr(k, 1)) != t.substr(k, 1);
    };
    const bool prima_maiuscola = p < a && maiuscola(p);
    const bool dopo_maiuscola = maiuscola(b);
    return prima_maiuscola && dopo_maiuscola ? 0 : 1;
}

// Where to end a window that may reach `limite` at most: the best white space
// in its second half, else the last white space at all, else `limite` itself
// (a single word longer than a window). The window is [pos, result).
size_t taglio_tra_parole(VistaTesto t, size_t pos, size_t limite) {
    // The search for a good cut stays above this midpoint, so that a line break near the start
    // cannot produce a tiny window.
    const size_t meta = pos + (limite - pos) / 2;
    size_t migliore = 0, ultimo = 0;
    int qualita = -1;
    // Scans backwards from `limite` and reads t[limite] itself, so `limite` must be below
    // t.size(); the caller asks for a cut only in that case. As i stays above `pos`, no white
    // space is ever found at index 0, which leaves 0 free to mean "none".
    for (size_t i = limite; i > pos; --i) {
        if (!e_spazio(t[i])) continue;
        if (!ultimo) ultimo = i;
        if (i <= meta) break;
        const int q = qualita_taglio(t, i);
        // Strictly greater, so among equal places the one nearest the limit wins. With pos 0 and
        // limite 100, a plain space at 90 and a sentence end at 70 give 70; two plain spaces at 90
        // and 70 give 90.
        if (q > qualita) {
            qualita = q;
            migliore = i;
            if (q == 3) break;
        }
    }
    if (migliore) return migliore;
    return ultimo ? ultimo : limite;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> pezzi(VistaTesto testo) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t pos = 0;
    while (pos < testo.size()) {
        size_t fine = std::min(pos + LUNGHEZZA_PEZZO, testo.size());
        // Stops before `pos`, since a piece normally begins with the line break that ended the
        // previous one, and cutting there again would give an empty piece and an endless loop. The
        // cut is made even when the rest is short: "a\nb\nc" gives [0,3) and [3,5). Without a line
        // break the piece runs its full length and may end inside a word.
        for (size_t i = fine - 1; i > pos; --i)
            if (testo[i] == U'\n') {
                fine = i;
                break;
            }
        out.push_back({pos, fine});
        pos = fine;
    }
    return out;
}

namespace {

struct Finestra {
    size_t inizio, fine;
    tokenizer::Codifica codifica;  // of the window's own text, untruncated
};

// The windows of a text whose encoding `tutto` is longer than `massimo`.
std::vector<Finestra> finestre_codificate(const tokenizer::Tokenizer& tok, VistaTesto testo, size_t massimo,
                                          const tokenizer::Codifica& tutto) {
    const size_t speciali = tok.speciali_aggiunti();
    // Room for the text's own tokens once the special ones are counted: 256 with 2 special tokens
    // leaves 254. It never drops below 1, so a window can always advance.
    const size_t posti = massimo > speciali + 1 ? massimo - speciali : 1;
    // Starts of the text's own tokens (not those the post-processor adds).
    std::vector<size_t> inizi;
    // A special token with a non-empty span was written in the text itself and still takes up
    // room, so it is kept.
    for (size_t k = 0; k < tutto.size(); ++k)
        if (!(tutto.speciali[k] && tutto.offsets[k].first == tutto.offsets[k].second))
            inizi.push_back(tutto.offsets[k].first);

    std::vector<Finestra> out;
    size_t pos = 0;
    size_t primo = 0;  // first token of `inizi` that starts at or after pos
    while (pos < testo.size()) {
        while (primo < inizi.size() && inizi[primo] < pos) ++primo;
        // The limit is the start of the first token that no longer fits: with 254 places and
        // `primo` 0 it is the start of token 254, which leaves tokens 0 to 253 in the window.
        size_t limite = primo + posti < inizi.size() ? inizi[primo + posti] : testo.size();
        for (;;) {
            size_t taglio = limite < testo.size() ? taglio_tra_parole(testo, pos, limite) : limite;
            // Several tokens may start at the same character, which can put the limit at `pos`;
            // taking one character keeps the loop moving.
            if (taglio <= pos) taglio = std::min(pos + 1, testo.size());
            tokenizer::Codifica w = tok.codifica(testo.substr(pos, taglio - pos), false);
            // A window of one character is accepted even when its encoding is too long, because it
            // cannot be cut further. The caller must therefore check the size again before running
            // the model.
            if (w.size() <= massimo || taglio == pos + 1) {
                out.push_back({pos, taglio, std::move(w)});
                pos = taglio;
                break;
            }
            // The window tokenised on its own came out longer: tighten the limit.
            size_t visti = 0, nuovo = taglio - 1;
            for (size_t k = 0; k < w.size(); ++k) {
                if (w.speciali[k] && w.offsets[k].first == w.offsets[k].second) continue;
                // True at the first token beyond the places available, whose start becomes the new
                // limit.
                if (visti++ == posti) {
                    nuovo = pos + w.offsets[k].first;
                    break;
                }
            }
            // The limit falls by at least one character each round, so the loop ends, at the
            // latest with a window of one character.
            limite = std::min(nuovo, taglio - 1);
            if (limite <= pos) limite = pos + 1;
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> finestre(const tokenizer::Tokenizer& tok, VistaTesto testo, size_t massimo) {
    const tokenizer::Codifica tutto = tok.codifica(testo, false);
    // A text that fits is returned as one span, so an empty text gives {0, 0} and not an empty
    // list.
    if (tutto.size() <= massimo) return {{0, testo.size()}};
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& f : finestre_codificate(tok, testo, massimo, tutto)) out.push_back({f.inizio, f.fine});
    return out;
}

namespace {

// The order of the parts of a name in labels that split it; 0 for other groups.
int parte_di_nome(const std::string& gruppo) {
    if (gruppo == "GIVENNAME" || gruppo == "FIRSTNAME") return 1;
    if (gruppo == "MIDDLENAME") return 2;
    if (gruppo == "SURNAME" || gruppo == "LASTNAME") return 3;
    return 0;
}

}  // namespace

Etichetta leggi_etichetta(const std::string& etichetta) {
    Etichetta out;
    std::string g = etichetta;
    // The prefix and group tests below compare capitals, so "b-per" reads like "B-PER". The cast
    // to unsigned char is needed because toupper is undefined for negative values.
    for (auto& ch : g) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (g.empty() || g == "O") return out;
    // "B-PER", "I_ORG", "S-PERSON", "E-SURNAME", BILOU's "L-"/"U-" too.
    if (g.size() > 2 && (g[1] == '-' || g[1] == '_') && std::string("BIESLU").find(g[0]) != std::string::npos) {
        const char p = g[0];
        // "I", like a label without any prefix, leaves the token inside its entity. "U-ORG"
        // becomes a single-token entity of group "ORG", which the table below maps to "DITTA".
        out.posizione = p == 'B'                ? Posizione::inizio
                        : p == 'E' || p == 'L' ? Posizione::fine
                        : p == 'S' || p == 'U' ? Posizione::singola
                                               : Posizione::dentro;
        g = g.substr(2);
    }
    out.gruppo = g;
    static const std::map<std::string, std::string> tag = {
        {"PER", "NOME"},         {"PERS", "NOME"},         {"PERSON", "NOME"},       {"FULLNAME", "NOME"},
        {"GIVENNAME", "NOME"},   {"SURNAME", "NOME"},      {"FIRSTNAME", "NOME"},    {"LASTNAME", "NOME"},
        {"MIDDLENAME", "NOME"},  {"NAME", "NOME"},         {"ORG", "DITTA"},         {"ORGANIZATION", "DITTA"},
        {"ORGANISATION", "DITTA"}, {"COMPANY", "DITTA"},   {"CORPORATION", "DITTA"}, {"TELEPHONENUM", "TEL"},
        {"STREET", "INDIRIZZO"}};
    const auto it = tag.find(g);
    if (it != tag.end()) out.tag = it->second;
    return out;
}

Testo senza_titoli(VistaTesto nome) {
    // Titles go from the two ends inwards, while one between other words stays. The words left are
    // joined with single spaces, so the result may differ from the text where line breaks or
    // double spaces stood. A name made of titles alone comes out empty and is then refused for its
    // length.
    std::vector<Testo> parole = dividi_spazi(nome);
    size_t a = 0, b = parole.size();
    while (a < b && e_titolo(parole[a])) ++a;
    while (b > a && e_titolo(parole[b - 1])) --b;
    Testo out;
    for (size_t i = a; i < b; ++i) {
        if (!out.empty()) out.push_back(U' ');
        out += parole[i];
    }
    return out;
}

bool valore_neurale_valido(VistaTesto v) {
    if (v.size() < 4 || v.size() > 60) return false;
    bool lettera = false;
    for (char32_t c : v) {
        // One digit anywhere refuses the value, which keeps codes and numbered addresses out.
        if (e_cifra(c)) return false;
        if (e_lettera(c)) lettera = true;
    }
    if (!lettera) return false;
    std::vector<Testo> token;
    Testo cur;
    for (char32_t c : v) {
        // Apostrophes and dots split words here but hyphens do not: "D'Angelo" gives "D" and
        // "Angelo", "Anna-Maria" stays one token.
        if (e_spazio(c) || c == U'\'' || c == U'.') {
            if (!cur.empty()) token.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) token.push_back(std::move(cur));
    if (token.empty()) return false;
    size_t piu_lungo = 0;
    bool tutti_stop = true;
    for (const auto& t : token) {
        piu_lungo = std::max(piu_lungo, t.size());
        if (!in_stop_o_ruoli(maiuscolo(t))) tutti_stop = false;
    }
    // At least one token needs three characters, so "A. B. C" is refused, and at least one must be
    // neither a stop word nor a role.
    return piu_lungo >= 3 && !tutti_stop;
}

// ---------------------------------------------------------------------------

struct OnnxNER::Impl {
    std::unique_ptr<tokenizer::Tokenizer> tok;
    std::unique_ptr<onnx::Sessione> sessione;
    size_t massimo = MASSIMO_PREDEFINITO;

    // Indexes missing from the config hold a default label with an empty group, which is handled
    // like "O".
    std::vector<Etichetta> lette;  // by label index, as read from config.json

    // One model call on one encoding; positions shifted by `base`.
    void esegui(const tokenizer::Codifica& c, VistaTesto testo, size_t base, std::vector<EntitaNeurale>& out) const {
        const size_t n = c.size();
        if (n == 0) return;
        const std::vector<int64_t> zeri(n, 0);
        std::vector<onnx::Sessione::Ingresso> ingressi;
        // Inputs follow the model's own names and order. The entries point into `c` and `zeri`, so
        // both must outlive the run. Token types are zeros because the text is a single segment.
        for (const auto& nome : sessione->ingressi()) {
            if (nome == "input_ids") ingressi.push_back({nome, &c.ids});
            else if (nome == "attention_mask") ingressi.push_back({nome, &c.attention_mask});
            else if (nome == "token_type_ids") ingressi.push_back({nome, &zeri});
        }
        std::vector<int64_t> forma;
        const std::vector<float> logits = sessione->esegui(ingressi, forma);
        // The row arithmetic below relies on the shape [1, tokens, labels]; any other shape would
        // read the wrong scores or run past the buffer.
        if (forma.size() != 3 || forma[0] != 1 || forma[1] != static_cast<int64_t>(n) || forma[2] <= 0)
            throw ErroreModello("il modello ha dato logits di forma inattesa");
        const size_t etichette_n = static_cast<size_t>(forma[2]);

        struct Corrente {
            std::string gruppo, tag, ultimo;  // `ultimo`: the group of its last token
            size_t start, end;
            double somma;
            size_t quanti;
        };
        std::optional<Corrente> cur;
        const auto chiudi = [&] {
            if (!cur) return;
            // `base` is added to the reported positions alone, as the word is cut from the local
            // text. The score is the mean over the tokens: 0.9 and 0.7 give 0.8.
            out.push_back({cur->gruppo, base + cur->start, base + cur->end,
                           Testo(testo.substr(cur->start, cur->end - cur->start)),
                           cur->somma / static_cast<double>(cur->quanti), cur->tag});
            cur.reset();
        };
        for (size_t t = 0; t < n; ++t) {
            const float* riga = logits.data() + t * etichette_n;
            size_t migliore = 0;
            for (size_t k = 1; k < etichette_n; ++k)
                if (riga[k] > riga[migliore]) migliore = k;
            double somma = 0;
            // Softmax probability of the best label, as 1 over the sum of exp(x - max). No
            // exponent is above 0, so large logits cannot overflow. Logits 2 and 0 give 1 / (1 +
            // e^-2), about 0.88.
            for (size_t k = 0; k < etichette_n; ++k) somma += std::exp(static_cast<double>(riga[k]) - riga[migliore]);
            const double p = 1.0 / somma;
            const auto [s, e] = c.offsets[t];
            static const Etichetta fuori;
            const Etichetta& et = migliore < lette.size() ? lette[migliore] : fuori;
            // Tokens with an empty span, such as added special ones, also end the open entity, as
            // does a label index unknown to the config.
            if (s >= e || et.gruppo.empty() || e > testo.size()) {
                chiudi();
                continue;
            }
            // Tokens of one family join. B- opens a new entity only at a new
            // word (models put B- on word pieces too) and not on the next part
            // of one name (given name, then surname); E- and S- close theirs.
            const std::string& famiglia = et.tag.empty() ? et.gruppo : et.tag;
            bool apre = et.posizione == Posizione::singola;
            // A word piece starts exactly where the last token ended, so s > end means a gap in
            // the text. B-GIVENNAME then B-SURNAME goes from part 1 to 3 and stays one name;
            // B-SURNAME then B-GIVENNAME goes from 3 to 1 and opens a second one.
            if (cur && et.posizione == Posizione::inizio && s > cur->end)
                apre = !(parte_di_nome(cur->ultimo) && parte_di_nome(et.gruppo) > parte_di_nome(cur->ultimo));
            // Families are compared by tag where there is one, so "PER" and "SURNAME" can join as
            // "NOME". Any other token starts an entity, even one labelled I- with nothing open.
            if (cur && !apre && (cur->tag.empty() ? cur->gruppo : cur->tag) == famiglia) {
                cur->ultimo = et.gruppo;
                cur->end = std::max(cur->end, e);
                cur->somma += p;
                ++cur->quanti;
            } else {
                chiudi();
                cur = Corrente{et.gruppo, et.tag, et.gruppo, s, e, p, 1};
            }
            if (et.posizione == Posizione::fine || et.posizione == Posizione::singola) chiudi();
        }
        chiudi();
    }
};

OnnxNER::OnnxNER(const fs::path& cartella) : impl_(std::make_unique<Impl>()) {
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(leggi_file(cartella / "config.json"));
    } catch (const std::exception& e) {
        throw ErroreModello(std::string("config.json del modello non leggibile: ") + e.what());
    }
    if (!config.is_object() || !config.contains("id2label") || !config["id2label"].is_object())
        throw ErroreModello("config.json del modello senza id2label");
    for (auto it = config["id2label"].begin(); it != config["id2label"].end(); ++it) {
        const std::string& k = it.key();
        // At most six digits keeps stoul from overflowing and bounds the label table to a million
        // entries, whatever the file says.
        if (k.empty() || k.size() > 6 || !std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw ErroreModello("config.json: indice di etichetta non valido: " + k);
        if (!it.value().is_string()) throw ErroreModello("config.json: etichetta non di testo per " + k);
        const size_t i = std::stoul(k);
        // Keys come in text order, "10" before "2", so the table grows only when an index lies
        // beyond its end.
        if (impl_->lette.size() <= i) impl_->lette.resize(i + 1);
        impl_->lette[i] = leggi_etichetta(it.value().get<std::string>());
    }
    impl_->tok = tokenizer::Tokenizer::da_file(cartella / "tokenizer.json");

    // The longest input: the tokenizer's own truncation and the model's size,
    // whichever is smaller (RoBERTa-family models reserve two positions).
    std::optional<size_t> massimo = impl_->tok->lunghezza_massima();
    if (config.contains("max_position_embeddings") && !config["max_position_embeddings"].is_null()) {
        size_t m = static_cast<size_t>(intero_in<ErroreModello>(config["max_position_embeddings"], 1,
                                                                std::numeric_limits<int64_t>::max(),
                                                                "config.json: max_position_embeddings non valido"));
        const std::string tipo = config.value("model_type", std::string());
        // A size of 514 becomes 512; the m > 2 test keeps the subtraction from reaching zero.
        if ((tipo.find("roberta") != std::string::npos || tipo == "camembert") && m > 2) m -= 2;
        massimo = massimo ? std::min(*massimo, m) : m;
    }
    // A missing or zero length falls back to the default, and the cap then applies: a model that
    // takes 512 runs at 256, one that takes 128 keeps 128.
    impl_->massimo = std::min(massimo && *massimo > 0 ? *massimo : MASSIMO_PREDEFINITO, FINESTRA_MASSIMA);

    impl_->sessione = std::make_unique<onnx::Sessione>(cartella / "model.onnx");
    bool ids = false;
    // Unknown inputs are refused at load time, because the run skips names it does not recognise
    // and would call the model without them.
    for (const auto& nome : impl_->sessione->ingressi()) {
        if (nome == "input_ids") ids = true;
        else if (nome != "attention_mask" && nome != "token_type_ids")
            throw ErroreModello("ingresso del modello non supportato: " + nome);
    }
    if (!ids) throw ErroreModello("il modello non ha l'ingresso input_ids");
}

OnnxNER::~OnnxNER() = default;

const tokenizer::Tokenizer& OnnxNER::tokenizer() const { return *impl_->tok; }

size_t OnnxNER::lunghezza_massima() const { return impl_->massimo; }

std::vector<EntitaNeurale> OnnxNER::operator()(VistaTesto testo) const {
    std::vector<EntitaNeurale> out;
    const tokenizer::Codifica tutto = impl_->tok->codifica(testo, false);
    if (tutto.size() <= impl_->massimo) {
        impl_->esegui(tutto, testo, 0, out);
        return out;
    }
    // Too long for one call: the text is cut into cores, and each core runs
    // with some context on either side, so a name at a cut is read whole.
    // An entity belongs to the core it starts in: found once.
    const size_t margine = impl_->massimo >= 64 ? impl_->massimo / 8 : 0;
    std::vector<size_t> inizi;  // starts of the text's own tokens
    for (size_t k = 0; k < tutto.size(); ++k)
        if (!(tutto.speciali[k] && tutto.offsets[k].first == tutto.offsets[k].second)) inizi.push_back(tutto.offsets[k].first);
    std::vector<EntitaNeurale> della_finestra;
    for (const auto& f : finestre_codificate(*impl_->tok, testo, impl_->massimo - 2 * margine, tutto)) {
        size_t a = f.inizio, b = f.fine;
        if (margine) {
            // Index of the first token starting at or after the core; the context begins `margine`
            // tokens before it, or at the first token when there are fewer.
            const size_t k = static_cast<size_t>(std::lower_bound(inizi.begin(), inizi.end(), f.inizio) - inizi.begin());
            if (k > 0) {
                a = inizi[k > margine ? k - margine : 0];
                while (a < f.inizio && !e_spazio(testo[a])) ++a;  // from a word's start
            }
            const size_t j = static_cast<size_t>(std::lower_bound(inizi.begin(), inizi.end(), f.fine) - inizi.begin());
            if (j + margine < inizi.size()) {
                b = inizi[j + margine];
                while (b > f.fine && !e_spazio(testo[b])) --b;  // to a word's end
            } else {
                b = testo.size();
            }
        }
        tokenizer::Codifica c;
        // Without added context `c` stays empty, and the branch below then reuses the encoding
        // made when the window was cut.
        if (a != f.inizio || b != f.fine) c = impl_->tok->codifica(testo.substr(a, b - a), false);
        // Context can also push the encoding over the limit, since text encoded on its own may
        // split differently; the core then runs without it. A core that is itself too long is
        // encoded again, this time without asking for the untruncated form.
        if (c.size() == 0 || c.size() > impl_->massimo) {
            a = f.inizio;
            b = f.fine;
            c = f.codifica.size() <= impl_->massimo ? f.codifica : impl_->tok->codifica(testo.substr(a, b - a));
        }
        della_finestra.clear();
        // Passing `a` as the base gives positions in `testo`, which the test on the core's bounds
        // below needs. With cores [0,800) and [800,1500), a name at 795 to 806 is kept by the
        // first, end included, and dropped by the second.
        impl_->esegui(c, testo.substr(a, b - a), a, della_finestra);
        for (auto& e : della_finestra)
            if (e.start >= f.inizio && e.start < f.fine) out.push_back(std::move(e));
    }
    return out;
}

}  // namespace neurale

// ---------------------------------------------------------------------------
// The recogniser the engine runs at stage 22.

namespace neurale {
namespace {

class RiconoscitoreOnnx : public Riconoscitore {
public:
    explicit RiconoscitoreOnnx(const fs::path& cartella) {
        std::error_code ec;
        // The error_code overload does not throw, so a missing or unreadable path ends in the
        // message below.
        if (!fs::is_regular_file(cartella / "model.onnx", ec))
            throw ErroreModello("la cartella " + cartella.string() +
                                " non contiene model.onnx: sono supportati solo i modelli ONNX");
        onnx_ = std::make_unique<OnnxNER>(cartella);
    }

    std::vector<Candidato> nomi(VistaTesto testo) const override {
    std::vector<Candidato> out;
    static constexpr VistaTesto SPOGLIA_TEL = U" .,;:\n\r\t";
    static constexpr VistaTesto SPOGLIA_NOME = U" .,;:'-\n\r\t";
    for (const auto& [inizio, fine] : neurale::pezzi(testo)) {
        const VistaTesto pezzo = testo.substr(inizio, fine - inizio);
        // A blank piece cannot hold a finding, so the model call is saved.
        if (strip(pezzo).empty()) continue;
        std::vector<neurale::EntitaNeurale> entita;
        {
            // The lock covers the model call alone; the checks that follow work on local data.
            std::lock_guard<std::mutex> l(lock_);
            entita = (*onnx_)(pezzo);
        }
        for (const auto& e : entita) {
            // Groups without a tag in the program are dropped here; a score equal to the threshold
            // passes.
            if (e.tag.empty() || e.score < neurale::SOGLIA) continue;
            const std::string& tag = e.tag;
            size_t s = inizio + e.start, f = std::min(inizio + e.end, testo.size());
            while (s < f && neurale::e_vuoto(testo[s])) ++s;
            while (f > s && neurale::e_vuoto(testo[f - 1])) --f;
            if (s >= f) continue;
            if (tag == "TEL") {
                const Testo v = neurale::spoglia(testo.substr(s, f - s), SPOGLIA_TEL);
                const auto cifre = std::count_if(v.begin(), v.end(), e_cifra);
                // "+39 02 1234567" has 11 digits in 14 characters and passes. Numbers are not
                // widened to whole words, and the `continue` skips the name checks, which refuse
                // digits.
                if (cifre >= 6 && cifre <= 15 && v.size() <= 25) out.push_back({v, tag});
                continue;
            }
            while (s > 0 && neurale::e_parola_intera(testo[s - 1])) --s;
            while (f < testo.size() && neurale::e_parola_intera(testo[f])) ++f;
            // The widening above reads the whole text and not just the piece, so a word split by a
            // forced cut is completed. It can also pull in a quote or hyphen at the edge, hence
            // the trimming before titles are compared word by word.
            const Testo v = neurale::senza_titoli(neurale::spoglia(testo.substr(s, f - s), SPOGLIA_NOME));
            if (neurale::valore_neurale_valido(v)) out.push_back({v, tag});
        }
    }
    return out;
    }

private:
    std::unique_ptr<OnnxNER> onnx_;
    mutable std::mutex lock_;  // the model runs one piece at a time
};

}  // namespace

std::unique_ptr<Riconoscitore> carica(const std::string& cartella) {
    return std::make_unique<RiconoscitoreOnnx>(cartella);
}

}  // namespace neurale
}  // namespace velisca
