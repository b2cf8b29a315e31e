// The service's request threads: started when requests come and none is
// free, up to a maximum, and ended after a while without work, so that an
// idle service holds none of them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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

}  // namespace velisca::app
