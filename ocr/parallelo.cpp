// Work spread over as many threads as there are line OCR engines.
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ocr/ocr.h"

namespace velisca::ocr {

void in_parallelo(size_t n, const std::function<void(size_t)>& lavoro) {
    if (n == 0) return;
    // As many threads as engines: a thread that waited for an engine would
    // hold its page's images meanwhile (some 50 MB a page at 150 dpi, with the
    // copies the readers make), for little gain.
    const size_t fili = std::min(n, motori_massimi());
    std::atomic<size_t> prossimo{0};
    std::atomic<bool> fermo{false};
    std::mutex m;
    size_t indice_errore = std::numeric_limits<size_t>::max();
    std::exception_ptr errore;
    const auto lavora = [&] {
        while (!fermo.load()) {
            const size_t i = prossimo.fetch_add(1);
            if (i >= n) return;
            try {
                lavoro(i);
            } catch (...) {
                std::lock_guard<std::mutex> g(m);
                if (i < indice_errore) {
                    indice_errore = i;
                    errore = std::current_exception();
                }
                fermo = true;
            }
        }
    };
    std::vector<std::thread> altri;
    altri.reserve(fili - 1);
    for (size_t k = 1; k < fili; ++k) {
        try {
            altri.emplace_back(lavora);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones there take the rest
        }
    }
    lavora();
    for (std::thread& t : altri) t.join();
    if (errore) std::rethrow_exception(errore);
}

}  // namespace velisca::ocr
