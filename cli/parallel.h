#pragma once
// Work on several files at once whose results still come out one by one, in
// the order of the files, so that what a batch prints and returns does not
// depend on how many threads did it.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

// Runs work(i) for every i in [0, count) on up to `jobs` threads and hands
// each result to deliver(i, result) on the calling thread in the order of i,
// as soon as it and every result before it are there; deliver returns false
// to take no more, as a serial loop would break. One job does it all on the
// calling thread. What work throws reaches the caller in its place in the
// order; the work already started is waited for first. With one job, work
// runs up to ahead items ahead of deliver, as several threads would; with
// more, each thread calls idle once it finds no more work.
template <class Result, class Work, class Deliver>
void RunInOrder(std::size_t count, unsigned jobs, Work work, Deliver deliver, std::size_t ahead = 0,
                const std::function<void()>& idle = {})
{
    jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count));
    if (jobs <= 1) {
        std::deque<std::pair<std::size_t, Result>> waiting;
        for (std::size_t i = 0; i < count || !waiting.empty();) {
            if (i < count && waiting.size() <= ahead) {
                try {
                    waiting.emplace_back(i, work(i));
                } catch (...) {
                    // In its place: what came before it is delivered first.
                    for (auto& [index, result] : waiting)
                        if (!deliver(index, result))
                            break;
                    throw;
                }
                ++i;
                continue;
            }
            auto& [index, result] = waiting.front();
            if (!deliver(index, result))
                return;
            waiting.pop_front();
        }
        return;
    }
    // A file of a batch may take a few microseconds: taking one and handing
    // its result over cost no lock, and the calling thread is woken only for
    // the result it waits for.
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    const auto slots = std::make_unique<Slot[]>(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};      // the next index a thread takes
    std::atomic<std::size_t> awaited{None};  // the result the calling thread sleeps for
    std::atomic<bool> stopping{false};     // the caller gave up: take no more

    auto worker = [&] {
        while (!stopping.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                break;
            Slot& slot = slots[i];
            try {
                slot.result.emplace(work(i));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done.store(true);
            if (awaited.load() == i) {
                std::lock_guard lock(mutex);
                ready.notify_one();
            }
        }
        if (idle)
            idle();
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::exception_ptr failure;
    bool more = true;
    for (std::size_t i = 0; i < count && more && !failure; ++i) {
        Slot& slot = slots[i];
        if (!slot.done.load()) {
            std::unique_lock lock(mutex);
            awaited.store(i);
            ready.wait(lock, [&] { return slot.done.load(); });
            awaited.store(None);
        }
        try {
            if (slot.error)
                std::rethrow_exception(slot.error);
            more = deliver(i, *slot.result);
        } catch (...) {
            failure = std::current_exception();
        }
        slot.result.reset();
    }
    stopping.store(true);
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs work(i) for every i in [0, count) on up to `jobs` threads, the
// calling thread one of them, in no particular order; returns when all are
// done. The first thing work throws reaches the caller once every thread
// has stopped; no new i is begun after it.
template <class Work>
void RunEach(std::size_t count, unsigned jobs, Work work)
{
    jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count));
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                next.store(count);
            }
        }
    };
    std::vector<std::thread> threads;
    if (jobs > 1)
        threads.reserve(jobs - 1);
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cli
