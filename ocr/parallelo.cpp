// Work spread over as many threads as there are line OCR engines.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ocr/ocr.h"

namespace velisca::ocr {

void a_passi(size_t n, const std::function<bool(size_t, size_t)>& passo) {
    if (n == 0) return;
    // As many threads as engines: a thread that waited for an engine would
    // keep its own share of the allocator's memory for nothing. An item
    // begun and waiting for a thread holds only its own data (a page's
    // pixels, some 9 MB); half as many again as engines may be open, enough
    // for the engines freed by a round of passes to begin the last pages
    // while the others verify.
    const size_t fili = std::min(n, motori_massimi());
    const size_t aperti_massimi = motori_massimi() + (motori_massimi() + 1) / 2;
    struct Aperto {
        size_t indice, passo;
    };
    std::mutex m;
    std::condition_variable cv;
    size_t prossimo = 0;  // next item to begin
    size_t aperti = 0;    // items begun and not finished, running or waiting
    std::deque<Aperto> pronti;  // further steps waiting for a thread
    bool fermo = false;
    size_t indice_errore = std::numeric_limits<size_t>::max();
    std::exception_ptr errore;

    const auto lavora = [&] {
        std::unique_lock<std::mutex> l(m);
        for (;;) {
            if (fermo) {
                // Items after the failing one are given up; those before it
                // go on, as they would have finished before it one by one.
                const auto via = std::remove_if(pronti.begin(), pronti.end(),
                                                [&](const Aperto& a) { return a.indice > indice_errore; });
                aperti -= size_t(pronti.end() - via);
                pronti.erase(via, pronti.end());
            }
            Aperto a{};
            if (!fermo && prossimo < n && aperti < aperti_massimi) {
                // A new item first: it has its whole path ahead of it, where
                // a begun one has its last steps, so the work ends sooner.
                a = {prossimo++, 0};
                ++aperti;
            } else if (!pronti.empty()) {
                a = pronti.front();
                pronti.pop_front();
            } else if (aperti == 0 && (fermo || prossimo >= n)) {
                cv.notify_all();
                return;
            } else {
                cv.wait(l);
                continue;
            }
            l.unlock();
            bool ancora = false;
            std::exception_ptr fallito;
            try {
                ancora = passo(a.indice, a.passo);
            } catch (...) {
                fallito = std::current_exception();
            }
            l.lock();
            if (fallito) {
                --aperti;
                if (a.indice < indice_errore) {
                    indice_errore = a.indice;
                    errore = fallito;
                }
                fermo = true;
            } else if (ancora) {
                pronti.push_back({a.indice, a.passo + 1});
            } else {
                --aperti;
            }
            cv.notify_all();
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

void in_parallelo(size_t n, const std::function<void(size_t)>& lavoro) {
    a_passi(n, [&](size_t i, size_t) {
        lavoro(i);
        return false;
    });
}

}  // namespace velisca::ocr
