// Given names, for recognising persons in running text: the project's own
// list, the public list of Italian given names less the entries that are
// also ordinary words, and the names most common among residents born
// abroad. The lists are data files of engine/dati/, embedded at build.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/dati_incorporati.h"
#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

// The sets are asked for every capitalised word of a text: a light hash.
using Insieme = std::unordered_set<Testo, HashTesto, std::equal_to<>>;

// The entries of a list in upper case (a list's own "[section]" lines end it).
Insieme leggi(std::string_view file) {
    Insieme s;
    dati::per_righe(dati::testo(file), [&](std::string_view riga) {
        if (riga.front() == '[') return;
        s.insert(maiuscolo(da_utf8(riga)));
    });
    return s;
}

// The words of a list after its line "[sezione]" (upper case).
Insieme sezione(std::string_view file, std::string_view nome) {
    Insieme s;
    bool dentro = false;
    dati::per_righe(dati::testo(file), [&](std::string_view riga) {
        if (riga.front() == '[') dentro = riga == nome;
        else if (dentro) s.insert(maiuscolo(da_utf8(riga)));
    });
    return s;
}

const Insieme& parole_comuni() {
    static const Insieme s = leggi("parole_comuni_zxcvbn.txt");
    return s;
}

const Insieme& nomi() {
    static const Insieme s = [] {
        Insieme out = leggi("nomi_propri.txt");
        const Insieme stranieri = leggi("nomi_stranieri.txt"), cognomi = sezione("nomi_stranieri.txt", "[cognomi]"),
                      esclusi = leggi("nomi_esclusi.txt");
        for (const auto& n : stranieri)
            if (!cognomi.count(n)) out.insert(n);
        // The public list holds misspellings and words that are names only
        // now and then: an entry that is also an ordinary word, or that the
        // exclusions name, is left out.
        for (const auto& n : leggi("nomi_zxcvbn.txt"))
            if (n.size() >= 3 && std::all_of(n.begin(), n.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; }) &&
                !parole_comuni().count(n) && !esclusi.count(n))
                out.insert(n);
        // The exclusions hold for every list ("Bassano" is a town first).
        for (const auto& n : esclusi) out.erase(n);
        return out;
    }();
    return s;
}

const Insieme& ambigui() {
    static const Insieme s = leggi("nomi_ambigui.txt");
    return s;
}

// A set with a filter of its words' hashes in front: most words asked are
// not in it, and two bits in a small table say so without walking a bucket.
class InsiemeFiltrato {
public:
    explicit InsiemeFiltrato(Insieme s) : s_(std::move(s)), bit_(BIT / 64) {
        for (const auto& w : s_) {
            const uint64_t h = hash_testo(w);
            bit_[(h & (BIT - 1)) >> 6] |= uint64_t{1} << (h & 63);
            bit_[((h >> 32) & (BIT - 1)) >> 6] |= uint64_t{1} << ((h >> 32) & 63);
        }
    }
    bool contiene(VistaTesto w) const {
        const uint64_t h = hash_testo(w);
        if (!((bit_[(h & (BIT - 1)) >> 6] >> (h & 63)) & 1) || !((bit_[((h >> 32) & (BIT - 1)) >> 6] >> ((h >> 32) & 63)) & 1))
            return false;
        return s_.count(w) > 0;
    }
    const Insieme& insieme() const { return s_; }

private:
    static constexpr uint64_t BIT = uint64_t{1} << 18;
    Insieme s_;
    std::vector<uint64_t> bit_;
};

const InsiemeFiltrato& nomi_filtrati() {
    static const InsiemeFiltrato s(nomi());
    return s;
}

}  // namespace

// The first two letters of every name (A-Z), as bits: most capitalised words
// of a text are no name, and this says so without a look-up.
const std::array<uint32_t, 26>& inizi() {
    static const auto v = [] {
        std::array<uint32_t, 26> t{};
        for (const auto& n : nomi())
            if (n.size() >= 2 && n[0] >= U'A' && n[0] <= U'Z' && n[1] >= U'A' && n[1] <= U'Z')
                t[n[0] - U'A'] |= 1u << (n[1] - U'A');
        return t;
    }();
    return v;
}

bool nome_proprio(VistaTesto maiuscolo) {
    if (maiuscolo.size() >= 2 && maiuscolo[0] >= U'A' && maiuscolo[0] <= U'Z' && maiuscolo[1] >= U'A' &&
        maiuscolo[1] <= U'Z' && !((inizi()[maiuscolo[0] - U'A'] >> (maiuscolo[1] - U'A')) & 1))
        return false;
    return nomi_filtrati().contiene(maiuscolo);
}
bool nome_ambiguo(VistaTesto maiuscolo) {
    static const InsiemeFiltrato s(ambigui());
    return s.contiene(maiuscolo);
}
size_t numero_nomi_propri() { return nomi().size(); }
bool parola_comune(VistaTesto maiuscolo) {
    static const InsiemeFiltrato s(parole_comuni());
    return s.contiene(maiuscolo);
}
bool comune_italiano(VistaTesto maiuscolo) {
    static const Insieme s = [] {
        Insieme out;
        dati::per_righe(dati::testo("comuni_istat.txt"), [&](std::string_view riga) {
            Testo c = velisca::maiuscolo(da_utf8(riga));
            for (char32_t& x : c)
                if (x == U'\u2019') x = U'\'';
            out.insert(std::move(c));
        });
        return out;
    }();
    return s.count(maiuscolo) > 0;
}
bool cognome_noto(VistaTesto maiuscolo) {
    static const InsiemeFiltrato s([] {
        Insieme out = leggi("cognomi_zxcvbn.txt");
        for (const auto& c : sezione("nomi_stranieri.txt", "[cognomi]")) out.insert(c);
        return out;
    }());
    return s.contiene(maiuscolo);
}

}  // namespace velisca::stadi
