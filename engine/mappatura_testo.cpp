// A mapping read straight from its JSON text, in one pass: a parsed ordered
// object looks every key up among the ones before it while it is built,
// quadratic over a mapping of a hundred thousand placeholders.
#include <unordered_map>

#include "engine/engine.h"

namespace velisca {

namespace {

class LettoreMappatura : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit LettoreMappatura(Mappatura& m) : m_(m) {}
    std::string errore;

    bool null() override { return valore_non_testo(); }
    bool boolean(bool) override { return valore_non_testo(); }
    bool number_integer(number_integer_t) override { return valore_non_testo(); }
    bool number_unsigned(number_unsigned_t) override { return valore_non_testo(); }
    bool number_float(number_float_t, const string_t&) override { return valore_non_testo(); }
    bool binary(binary_t&) override { return valore_non_testo(); }
    bool string(string_t& s) override {
        if (profondita_ != 1) return non_oggetto();
        if (anteprima_) {
            anteprima_ = false;
            return true;
        }
        Testo valore = da_utf8(s);
        const auto [it, nuova] = posto_.try_emplace(chiave_, m_.size());
        // A repeated key keeps its first place and takes its last value.
        if (nuova)
            m_.emplace_back(std::move(chiave_), std::move(valore));
        else
            m_[it->second].second = std::move(valore);
        chiave_.clear();
        return true;
    }
    bool start_object(std::size_t) override {
        if (profondita_ != 0) return valore_non_testo();
        ++profondita_;
        return true;
    }
    bool key(string_t& k) override {
        anteprima_ = profondita_ == 1 && k == CHIAVE_ANTEPRIMA;
        chiave_ = da_utf8(k);
        return true;
    }
    bool end_object() override {
        --profondita_;
        return true;
    }
    bool start_array(std::size_t) override { return profondita_ == 0 ? non_oggetto() : valore_non_testo(); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        errore = "non è JSON";
        return false;
    }

private:
    bool valore_non_testo() {
        errore = profondita_ == 0 ? "la mappa non è un oggetto" : "valore della mappa non testuale";
        return false;
    }
    bool non_oggetto() {
        errore = "la mappa non è un oggetto";
        return false;
    }
    Mappatura& m_;
    int profondita_ = 0;
    bool anteprima_ = false;  // the value read next is the map file's preview
    Testo chiave_;
    std::unordered_map<Testo, size_t> posto_;
};

}  // namespace

Mappatura mappatura_da_testo(std::string_view json) {
    Mappatura m;
    LettoreMappatura l(m);
    if (!nlohmann::json::sax_parse(json, &l) || !l.errore.empty())
        throw std::invalid_argument(l.errore.empty() ? "non è JSON" : l.errore);
    return m;
}

}  // namespace velisca
