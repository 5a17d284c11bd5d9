// The ordered runner under -j: results in the order of the files whatever
// order they finish in, an error in its place, and work really side by side.
// The unordered one: every item once, and a failure reaching the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/parallel.h"

namespace {

struct OrderCase {
    std::size_t count;
    unsigned jobs;
    int throwAt;  // -1: no work fails
    int stopAt;   // the delivery that asks for no more; -1: none does
    std::size_t ahead = 0;  // how far one job's work may run ahead of the deliveries
};

class RunInOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunInOrderTest, DeliversInOrderAndStopsAtAnErrorOrWhenAsked)
{
    const OrderCase c = GetParam();
    std::vector<std::pair<std::size_t, std::size_t>> delivered;
    std::atomic<std::size_t> started = 0;
    auto work = [&](std::size_t i) {
        // Later files finish first.
        ++started;
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (c.count - i)));
        if (static_cast<int>(i) == c.throwAt)
            throw std::runtime_error("file " + std::to_string(i));
        return i * i;
    };
    auto deliver = [&](std::size_t i, std::size_t& r) {
        delivered.emplace_back(i, r);
        return static_cast<int>(i) != c.stopAt;
    };
    std::string error;
    try {
        cli::RunInOrder<std::size_t>(c.count, c.jobs, work, deliver, c.ahead);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    std::size_t expected = c.count;
    if (c.throwAt >= 0)
        expected = static_cast<std::size_t>(c.throwAt);
    else if (c.stopAt >= 0)
        expected = static_cast<std::size_t>(c.stopAt) + 1;
    ASSERT_EQ(delivered.size(), expected);
    for (std::size_t i = 0; i < expected; ++i)
        EXPECT_EQ(delivered[i], std::make_pair(i, i * i));
    EXPECT_EQ(error, c.throwAt < 0 ? "" : "file " + std::to_string(c.throwAt));
    if (c.jobs == 1) {
        EXPECT_EQ(started, std::min(c.count, expected + (c.throwAt >= 0 ? 1 : c.ahead)))
            << "serial work goes no further than it may run ahead";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunInOrderTest,
                         ::testing::Values(OrderCase{0, 4, -1, -1}, OrderCase{1, 4, -1, -1}, OrderCase{30, 1, -1, -1},
                                           OrderCase{30, 4, -1, -1}, OrderCase{30, 64, -1, -1},
                                           OrderCase{30, 1, 7, -1}, OrderCase{30, 4, 0, -1}, OrderCase{30, 4, 7, -1},
                                           OrderCase{30, 4, 29, -1}, OrderCase{30, 1, -1, 7},
                                           OrderCase{30, 4, -1, 0}, OrderCase{30, 4, -1, 12},
                                           OrderCase{30, 1, -1, -1, 3}, OrderCase{30, 1, 7, -1, 3},
                                           OrderCase{30, 1, -1, 7, 3}, OrderCase{30, 1, 1, -1, 40}),
                         [](const ::testing::TestParamInfo<OrderCase>& p) {
                             const OrderCase& c = p.param;
                             std::string name = std::to_string(c.count) + "files_j" + std::to_string(c.jobs);
                             if (c.throwAt >= 0)
                                 name += "_throwAt" + std::to_string(c.throwAt);
                             if (c.stopAt >= 0)
                                 name += "_stopAt" + std::to_string(c.stopAt);
                             if (c.ahead > 0)
                                 name += "_ahead" + std::to_string(c.ahead);
                             return name;
                         });

// The first file's work waits for the second's to start: it returns only if
// two run at once (and fails after a long wait rather than hanging).
TEST(RunInOrder, SeveralJobsWorkSideBySide)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool secondStarted = false;
    std::vector<bool> results;
    cli::RunInOrder<bool>(
        2, 2,
        [&](std::size_t i) {
            std::unique_lock lock(mutex);
            if (i == 1) {
                secondStarted = true;
                cv.notify_all();
                return true;
            }
            return cv.wait_for(lock, std::chrono::seconds(20), [&] { return secondStarted; });
        },
        [&](std::size_t, bool& r) {
            results.push_back(r);
            return true;
        });
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
}

// Every item done exactly once on any number of threads; what the work
// throws reaches the caller after every thread has stopped.
TEST(RunEach, EveryItemOnceAndAFailureReachesTheCaller)
{
    struct Case {
        std::size_t count;
        unsigned jobs;
        int throwAt;  // -1: none fails
    } const cases[] = {{0, 4, -1}, {1, 4, -1}, {100, 1, -1}, {100, 4, -1}, {100, 64, -1}, {100, 1, 7}, {100, 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.jobs) + " jobs, throw at " +
                     std::to_string(c.throwAt));
        std::vector<std::atomic<int>> done(c.count);
        std::atomic<int> running{0};
        std::string error;
        try {
            cli::RunEach(c.count, c.jobs, [&](std::size_t i) {
                ++running;
                ++done[i];
                --running;
                if (static_cast<int>(i) == c.throwAt)
                    throw std::runtime_error("item " + std::to_string(i));
            });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(running.load(), 0) << "no work goes on after the call";
        EXPECT_EQ(error, c.throwAt < 0 ? "" : "item " + std::to_string(c.throwAt));
        for (std::size_t i = 0; i < c.count; ++i) {
            if (c.throwAt < 0) {
                EXPECT_EQ(done[i].load(), 1) << i;
            } else {
                EXPECT_LE(done[i].load(), 1) << i;
            }
        }
    }
}

} // namespace
