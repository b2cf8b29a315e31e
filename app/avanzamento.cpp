// GET /api/progress?id=...: what a redaction or a batch that the page sent
// with that id is working on, so the page can say which page or file it is.
#include <httplib.h>

#include <algorithm>

#include "app/interno.h"

namespace velisca::app {

namespace {

// Holds one JSON state per request id in a map guarded by a single mutex: the working request
// writes it and the progress endpoint reads it. Seguito ties the entry to the request, adding it
// on construction and erasing it on destruction.
constexpr size_t LUNGHEZZA_ID = 64;
constexpr size_t MASSIMO_SEGUITI = 256;

bool id_valido(const std::string& id) {
    return !id.empty() && id.size() <= LUNGHEZZA_ID && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

bool Avanzamenti::inizia(const std::string& id) {
    if (!id_valido(id)) return false;
    std::lock_guard<std::mutex> g(m_);
    // A duplicate id is refused, so the second Seguito stays inactive and its destructor cannot
    // erase the first one's entry.
    if (voci_.size() >= MASSIMO_SEGUITI || voci_.count(id)) return false;
    voci_[id] = nlohmann::json::object();
    return true;
}

void Avanzamenti::imposta(const std::string& id, nlohmann::json stato) {
    std::lock_guard<std::mutex> g(m_);
    const auto it = voci_.find(id);
    if (it != voci_.end()) it->second = std::move(stato);
}

void Avanzamenti::togli(const std::string& id) {
    std::lock_guard<std::mutex> g(m_);
    voci_.erase(id);
}

std::optional<nlohmann::json> Avanzamenti::leggi(const std::string& id) const {
    std::lock_guard<std::mutex> g(m_);
    const auto it = voci_.find(id);
    if (it == voci_.end()) return std::nullopt;
    // Returned as a copy, usable after the lock is released.
    return it->second;
}

Seguito::Seguito(Avanzamenti& a, std::string id) : a_(a), id_(std::move(id)) { attivo_ = a_.inizia(id_); }

Seguito::~Seguito() {
    if (attivo_) a_.togli(id_);
}

void Seguito::imposta(nlohmann::json stato) const {
    if (attivo_) a_.imposta(id_, std::move(stato));
}

void registra_rotte_avanzamento(httplib::Server& s, Stato& st) {
    s.Get("/api/progress", [&st](const httplib::Request& req, httplib::Response& res) {
        const std::optional<nlohmann::json> stato =
            req.has_param("id") ? st.avanzamenti.leggi(req.get_param_value("id")) : std::nullopt;
        nlohmann::json j = stato ? *stato : nlohmann::json::object();
        // Set last, so it overrides an "attivo" in the stored state; an unknown id answers
        // {"attivo":false}.
        j["attivo"] = stato.has_value();
        res.set_content(j.dump(-1, ' ', true), "application/json");
    });
}

}  // namespace velisca::app
