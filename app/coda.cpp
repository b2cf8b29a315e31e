#include "app/coda.h"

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

}  // namespace velisca::app
