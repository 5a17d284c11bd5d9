#pragma once
// Work on several files at once whose results still come out one by one, in
// the order of the files, so that what a batch prints and returns does not
// depend on how many threads did it.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cli {

// Runs work(i) for every i in [0, count) on up to `jobs` threads and hands
// each result to deliver(i, result) on the calling thread in the order of i,
// as soon as it and every result before it are there; deliver returns false
// to take no more, as a serial loop would break. One job does it all on the
// calling thread. What work throws reaches the caller in its place in the
// order; the work already started is waited for first.
template <class Result, class Work, class Deliver>
void RunInOrder(std::size_t count, unsigned jobs, Work work, Deliver deliver)
{
    jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count));
    if (jobs <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = work(i);
            if (!deliver(i, result))
                return;
        }
        return;
    }
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t next = 0;   // the next index a thread takes
    bool stopping = false;  // the caller gave up: take no more

    auto worker = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(mutex);
                if (stopping || next == count)
                    return;
                i = next++;
            }
            Slot local;
            try {
                local.result.emplace(work(i));
            } catch (...) {
                local.error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            slots[i].result = std::move(local.result);
            slots[i].error = local.error;
            slots[i].done = true;
            ready.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::exception_ptr failure;
    bool more = true;
    for (std::size_t i = 0; i < count && more && !failure; ++i) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return slots[i].done; });
        Slot slot = std::move(slots[i]);
        lock.unlock();
        try {
            if (slot.error)
                std::rethrow_exception(slot.error);
            more = deliver(i, *slot.result);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cli
