// A realistic Italian document mix for the benchmarks: registry extracts,
// notarial deeds, medical letters and invoices with invented people, codes
// and addresses, repeated with varied values up to the size asked.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace velisca::banco {

// About `byte_circa` bytes of UTF-8 text, as UTF-32; the same seed gives the same text.
std::u32string documento_realistico(size_t byte_circa, unsigned seme = 1);

// The lines of `testo`, each cut into pieces of at most `colonne`
// characters (an empty line stays one empty line), as UTF-8: what a page of
// the document shows.
std::vector<std::string> righe_a_colonne(const std::u32string& testo, size_t colonne);

// `n` random digits, or capitals A-Z, from `rng`.
std::string cifre_a_caso(std::mt19937& rng, int n);
std::string lettere_a_caso(std::mt19937& rng, int n);

// Check characters of invented values: the fiscal code's letter over its
// first 15 characters, the VAT number's last digit over its first ten, and
// the two check digits of an Italian IBAN with the given BBAN.
char carattere_controllo_cf(const std::string& primi_15);
char cifra_controllo_piva(const std::string& prime_10);
std::string iban_italiano(const std::string& bban);

// `pezzo` repeated to exactly `n` characters (the last copy cut): the
// hostile texts of the benchmarks and of the robustness tests.
inline std::u32string ripeti(const std::u32string& pezzo, size_t n) {
    std::u32string t;
    t.reserve(n + pezzo.size());
    while (t.size() < n) t += pezzo;
    t.resize(n);
    return t;
}

}  // namespace velisca::banco
