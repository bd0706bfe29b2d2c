#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

}  // namespace
}  // namespace sysvane::platform
