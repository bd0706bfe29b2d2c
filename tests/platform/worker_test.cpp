#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sysvane::platform {
namespace {

TEST(Worker, RunsJobsInOrderOffTheCallersThread) {
    Worker worker;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> done{0};
    std::thread::id ran;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(worker.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            ran = std::this_thread::get_id();
            ++done;
        }));
    while (done < 3) std::this_thread::yield();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(ran, std::this_thread::get_id());
}

TEST(Worker, AJobThatThrowsEndsOnlyItself) {
    Worker worker;
    std::atomic<int> done{0};
    ASSERT_TRUE(worker.post([] { throw std::runtime_error("a failed job"); }));
    ASSERT_TRUE(worker.post([&] { ++done; }));
    for (int i = 0; i < 500 && done == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(done.load(), 1);
}

TEST(Worker, ShutdownWaitsForTheRunningJobDropsTheRestAndRefusesNewOnes) {
    std::atomic<bool> started{false}, finished{false}, secondRan{false};
    auto worker = std::make_unique<Worker>();
    worker->post([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    worker->post([&] { secondRan = true; });
    while (!started) std::this_thread::yield();
    worker->shutdown();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(worker->post([&] { secondRan = true; }));
    worker.reset();
    EXPECT_FALSE(secondRan);
}

// A job that blocks until its token stops (what a stalled download does with
// it) holds shutdown only until it notices; the token is the job's own for
// good, so shutdown never starts it again.
TEST(Worker, ShutdownStopsTheTokenOfTheRunningJob) {
    Worker worker;
    std::atomic<bool> started{false}, sawStop{false};
    std::stop_token token = worker.stopToken();
    EXPECT_FALSE(token.stop_requested());
    ASSERT_TRUE(worker.post([&, token] {
        started = true;
        // Bounded, so a shutdown that never stops the token fails instead of hanging.
        for (int i = 0; i < 10000 && !token.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = token.stop_requested();
    }));
    while (!started) std::this_thread::yield();
    worker.shutdown();
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(worker.stopToken().stop_requested());
    worker.shutdown();  // a second time is harmless
}

}  // namespace
}  // namespace sysvane::platform
