#include "app/coda.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace velisca::app {

CodaElastica::CodaElastica(size_t massimo, std::chrono::milliseconds riposo)
    : massimo_(massimo < 1 ? 1 : massimo), riposo_(riposo) {}

CodaElastica::~CodaElastica() { shutdown(); }

void CodaElastica::enqueue(std::function<void()> lavoro) {
    std::unique_lock<std::mutex> l(m_);
    lavori_.push_back(std::move(lavoro));
    // A new thread only when the waiting ones are fewer than the work queued.
    if (lavori_.size() > liberi_ && vivi_ < massimo_) {
        try {
            std::thread(&CodaElastica::lavora, this).detach();
            ++vivi_;
        } catch (const std::system_error&) {
            // No thread to be had now: the work waits for one that ends its
            // own, or runs here when there is none at all.
            if (vivi_ == 0) {
                auto solo = std::move(lavori_.back());
                lavori_.pop_back();
                l.unlock();
                solo();
                return;
            }
        }
    }
    l.unlock();
    lavoro_pronto_.notify_one();
}

void CodaElastica::lavora() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        ++liberi_;
        lavoro_pronto_.wait_for(l, riposo_, [this] { return !lavori_.empty() || chiusa_; });
        --liberi_;
        if (lavori_.empty()) break;  // closed, or idle for the whole rest
        auto lavoro = std::move(lavori_.front());
        lavori_.pop_front();
        l.unlock();
        lavoro();
        l.lock();
    }
    --vivi_;
    finiti_.notify_all();
}

void CodaElastica::shutdown() {
    std::unique_lock<std::mutex> l(m_);
    chiusa_ = true;
    lavoro_pronto_.notify_all();
    finiti_.wait(l, [this] { return vivi_ == 0; });
}

size_t CodaElastica::fili() const {
    std::lock_guard<std::mutex> l(m_);
    return vivi_;
}

Sportello::Sportello(size_t in_corso, size_t in_attesa) : in_corso_(std::max<size_t>(1, in_corso)), in_attesa_(in_attesa) {}

std::shared_ptr<void> Sportello::entra() {
    std::unique_lock<std::mutex> l(m_);
    if (attivi_ >= in_corso_) {
        if (attesi_ >= in_attesa_) return nullptr;
        ++attesi_;
        libero_.wait(l, [this] { return attivi_ < in_corso_; });
        --attesi_;
    }
    ++attivi_;
    // A pointer to nothing whose deleter gives the turn back.
    return std::shared_ptr<void>(static_cast<void*>(this), [](void* p) { static_cast<Sportello*>(p)->esci(); });
}

void Sportello::esci() {
    {
        std::lock_guard<std::mutex> g(m_);
        --attivi_;
    }
    libero_.notify_one();
}

std::pair<size_t, size_t> Sportello::adesso() const {
    std::lock_guard<std::mutex> g(m_);
    return {attivi_, attesi_};
}

size_t lavori_per_la_macchina() {
    const size_t core = std::max(1u, std::thread::hardware_concurrency());
    const long pagine = ::sysconf(_SC_PHYS_PAGES), pagina = ::sysconf(_SC_PAGESIZE);
    const size_t gib = pagine > 0 && pagina > 0 ? size_t(pagine) * size_t(pagina) >> 30 : 2;
    return std::clamp<size_t>(std::min(core / 2, gib / 2), 1, 8);
}

}  // namespace velisca::app
