// The small trees in which the package writer holds one paragraph, shared
// string or cell at a time, their writing back as XML, and the replacement
// of values in the texts they hold: a value split over runs goes into the
// run where it starts (keeping its formatting) and is cut out of the others.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documenti/ooxml_regole.h"

namespace velisca::documenti::ooxml {

// "w:t" -> "t".
std::string_view nome_locale(std::string_view qname);

using Attributi = std::vector<std::pair<std::string, std::string>>;

// The attribute of that local name, or null.
std::string* trova_attributo(Attributi& a, std::string_view nome);

struct Nodo {
    std::string nome;  // qualified name; empty for a text node
    Attributi attributi;
    std::string testo;
    std::vector<std::unique_ptr<Nodo>> figli;
    Nodo* padre = nullptr;
    bool via = false;  // left out when written

    std::string_view loc() const { return nome_locale(nome); }
    bool e_testo() const { return nome.empty(); }
    Nodo* aggiungi(std::unique_ptr<Nodo> n) {
        n->padre = this;
        figli.push_back(std::move(n));
        return figli.back().get();
    }
    Nodo* figlio(std::string_view nome_locale) {
        for (auto& f : figli)
            if (!f->e_testo() && !f->via && f->loc() == nome_locale) return f.get();
        return nullptr;
    }
    std::string testo_interno() const {
        std::string out;
        for (const auto& f : figli)
            if (f->e_testo()) out += f->testo;
        return out;
    }
    void imposta_testo(std::string s) {
        figli.erase(std::remove_if(figli.begin(), figli.end(), [](const auto& f) { return f->e_testo(); }), figli.end());
        auto t = std::make_unique<Nodo>();
        t->testo = std::move(s);
        aggiungi(std::move(t));
    }
};

// XML text and attribute values escaped as the writer writes them; a start
// tag left open; a whole tree, without the nodes marked `via`.
void scrivi_testo(std::string& out, std::string_view s);
void scrivi_valore(std::string& out, std::string_view s);
void scrivi_apertura(std::string& out, const std::string& nome, const Attributi& a);
void scrivi_nodo(std::string& out, const Nodo& n);

// A value the text reads over the break between two paragraphs (the
// extraction joins them with a line feed): its placeholder goes at its start
// in the first, the rest of it is cut from the start of the second.
bool elabora_confine(Nodo& primo, Nodo& secondo, const Regole& regole);

// Every text of a paragraph, string or note replaced: what is shown, what was
// deleted in a tracked change, field instructions, phonetic runs, and the
// paragraphs of text boxes inside it. True when something changed.
bool elabora_testi(Nodo& radice, const Regole& regole);

}  // namespace velisca::documenti::ooxml
