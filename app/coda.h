// The service's request threads: started when requests come and none is
// free, up to a maximum, and ended after a while without work, so that an
// idle service holds none of them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace velisca::app {

class CodaElastica : public httplib::TaskQueue {
public:
    CodaElastica(size_t massimo, std::chrono::milliseconds riposo);
    ~CodaElastica() override;

    void enqueue(std::function<void()> lavoro) override;
    // Lets the queued work finish and waits for every thread to end.
    void shutdown() override;

    // Threads alive now (working or waiting for work).
    size_t fili() const;

private:
    void lavora();

    const size_t massimo_;
    const std::chrono::milliseconds riposo_;
    mutable std::mutex m_;
    std::condition_variable lavoro_pronto_, finiti_;
    std::deque<std::function<void()>> lavori_;
    size_t vivi_ = 0, liberi_ = 0;
    bool chiusa_ = false;
};

// The bounded queue of heavy jobs (office files, PDFs, batches, restores of
// files): `in_corso` run at once, `in_attesa` more wait their turn, and any
// further one is refused at once, so that a burst costs neither unbounded
// memory nor an unbounded wait. Light requests never enter it.
class Sportello {
public:
    Sportello(size_t in_corso, size_t in_attesa);
    // A turn, held until the returned value goes; nullptr when the queue is
    // full. Blocks while waiting for a running job to end.
    std::shared_ptr<void> entra();
    size_t in_corso() const { return in_corso_; }
    size_t in_attesa() const { return in_attesa_; }
    // Jobs running and waiting now.
    std::pair<size_t, size_t> adesso() const;

private:
    void esci();

    const size_t in_corso_, in_attesa_;
    mutable std::mutex m_;
    std::condition_variable libero_;
    size_t attivi_ = 0, attesi_ = 0;
};

// Jobs at once for this machine: one per two cores and per 2 GiB of memory,
// from 1 to 8.
size_t lavori_per_la_macchina();

}  // namespace velisca::app
