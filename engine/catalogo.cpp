/*
 * Defines the engine's fixed tables of tags, profiles and words, with two lookups that scan them
 * in order. `PROFILI` copies `BASE` while static objects are being initialised, so `BASE` must
 * stay defined above it. The lookups return pointers or references into the tables, which remain
 * valid while the program runs normally.
 */
#include "engine/engine.h"

namespace velisca {

const std::vector<InfoTag> TAGS = {
    {"NOME", "Nome persona", "persona"},
    {"CF", "Codice fiscale", "persona"},
    {"DATA_NASCITA", "Data di nascita", "persona"},
    {"LUOGO_NASCITA", "Luogo di nascita", "persona"},
    {"RESIDENZA", "Residenza", "persona"},
    {"DOC_ID", "Documento identità", "persona"},
    {"TESSERA_SAN", "Tessera sanitaria", "persona"},
    {"EMAIL", "Email / PEC", "contatto"},
    {"TEL", "Telefono", "contatto"},
    {"IBAN", "IBAN", "finanza"},
    {"BIC", "BIC / SWIFT", "finanza"},
    {"CARTA", "Carta di credito", "finanza"},
    {"PIVA", "Partita IVA", "impresa"},
    {"REA", "Numero REA", "impresa"},
    {"DITTA", "Denominazione", "impresa"},
    {"TARGA", "Targa", "persona"},
    {"PERSONALE", "Lista personale", "persona"},
    {"RG", "Rif. giudiziario", "documento"},
    {"REPERTORIO", "Repertorio/raccolta", "documento"},
    {"MATRICOLA", "Matricola INPS/INAIL", "impresa"},
    {"SDI", "Codice SDI", "impresa"},
    {"CATASTO", "Dati catastali", "immobile"},
    {"INDIRIZZO", "Indirizzo", "immobile"},
    {"DATA", "Data generica", "documento"},
    {"CAP", "CAP", "immobile"},
};

const std::set<std::string> BASE = {"RG", "CAP", "DATA", "CATASTO", "INDIRIZZO", "REPERTORIO"};

namespace {
// Works on a copy, so `BASE` is untouched: removing "RG" leaves the other five tags excluded.
std::set<std::string> base_meno(const std::string& tag) {
    std::set<std::string> s = BASE;
    s.erase(tag);
    return s;
}
}  // namespace

// Sets list what a profile leaves out, so "legale" keeps RG active and "tutto" excludes nothing.
// "medico" has its own three, which leaves CAP, DATA and INDIRIZZO active. "persona" must stay
// first because `escludi_profilo` falls back to the first row.
const std::vector<std::pair<std::string, std::set<std::string>>> PROFILI = {
    {"persona", BASE},
    {"legale", base_meno("RG")},
    {"commercialista", BASE},
    {"medico", {"RG", "CATASTO", "REPERTORIO"}},
    {"notaio", base_meno("REPERTORIO")},
    {"lavoro", BASE},
    {"tutto", {}},
};

const std::set<Testo> STOP = {
    U"DE", U"DI", U"IN", U"DEI", U"DEL", U"NEI", U"PER", U"SAS", U"SNC", U"SPA",
    U"SRL", U"VIA", U"ATTI", U"NUDA", U"SEDE", U"SUCC", U"CAUSA", U"DELLA", U"DELLE", U"MORTE",
    U"COMUNE", U"FOGLIO", U"PIAZZA", U"CATASTO", U"PASSAGGI", U"PROPRIETA", U"USUFRUTTO",
    U"PARTICELLA", U"SUBALTERNO",
};

// Entries match exactly: "SIG" is found but "SIG." is not, while "DOTT.SSA" needs its inner dot.
const std::set<Testo> TITOLI = {
    U"DR", U"AVV", U"EGR", U"ING", U"RAG", U"SIG", U"SSA", U"ARCH", U"DOTT", U"GENT",
    U"GEOM", U"PROF", U"SPETT", U"MARITO", U"MOGLIE", U"SIGNOR", U"GENTILE", U"SIGNORA",
    U"SIGNORINA", U"DOTT.SSA",
};

const std::set<Testo> RUOLI = {
    U"ATTORE", U"NOTAIO", U"PERITO", U"CUSTODE", U"ESPERTO", U"GIUDICE", U"SINDACO",
    U"TECNICO", U"AVVOCATO", U"CURATORE", U"DEBITORE", U"DELEGATO", U"GEOMETRA", U"LOCATORE",
    U"TITOLARE", U"CONVENUTO", U"CREDITORE", U"INGEGNERE", U"SCRIVENTE", U"TRIBUNALE",
    U"VENDITORE", U"ACQUIRENTE", U"ARCHITETTO", U"CONDUTTORE", U"RESISTENTE", U"RICORRENTE",
    U"VENDITRICE", U"PROPRIETARIO", U"RESPONSABILE", U"AMMINISTRATORE",
};

// The comparison is case-sensitive, so "cf" gives nullptr although "CF" exists.
const InfoTag* info_tag(std::string_view tag) {
    for (const auto& t : TAGS)
        if (t.tag == tag) return &t;
    return nullptr;
}

// Names are compared exactly, so "Legale" misses its row and gets the first profile's set, which
// excludes RG.
const std::set<std::string>& escludi_profilo(std::string_view profilo) {
    for (const auto& [nome, escludi] : PROFILI)
        if (nome == profilo) return escludi;
    return PROFILI.front().second;
}

}  // namespace velisca
