// Given names, for recognising persons in running text: the project's own
// list, the public list of Italian given names less the entries that are
// also ordinary words, and the names most common among residents born
// abroad. The lists are data files of engine/dati/, embedded at build.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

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
    return nomi().count(maiuscolo) > 0;
}
bool nome_ambiguo(VistaTesto maiuscolo) { return ambigui().count(maiuscolo) > 0; }
size_t numero_nomi_propri() { return nomi().size(); }
bool parola_comune(VistaTesto maiuscolo) { return parole_comuni().count(maiuscolo) > 0; }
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
    static const Insieme s = [] {
        Insieme out = leggi("cognomi_zxcvbn.txt");
        for (const auto& c : sezione("nomi_stranieri.txt", "[cognomi]")) out.insert(c);
        return out;
    }();
    return s.count(maiuscolo) > 0;
}

}  // namespace velisca::stadi
