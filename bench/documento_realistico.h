// A realistic Italian document mix for the benchmarks: registry extracts,
// notarial deeds, medical letters and invoices with invented people, codes
// and addresses, repeated with varied values up to the size asked.
#pragma once

#include <cstddef>
#include <string>

namespace velisca::banco {

// About `byte_circa` bytes of UTF-8 text, as UTF-32; the same seed gives the same text.
std::u32string documento_realistico(size_t byte_circa, unsigned seme = 1);

}  // namespace velisca::banco
