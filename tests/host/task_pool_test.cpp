// The HTTP server's workers: made on demand up to the limit, ended when idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "serve/task_pool.hpp"

namespace sysvane::host {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

TEST(GrowingTaskPool, GrowsToTheLimitThenQueuesAndShrinksToItsCore) {
    GrowingTaskPool pool(3, 1, 50ms);
    EXPECT_EQ(pool.threads(), 0u);  // nothing made before work arrives

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0}, finished{0};
    auto blocker = [&] {
        ++running;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        ++finished;
    };
    for (int i = 0; i < 5; ++i) pool.enqueue(blocker);
    ASSERT_TRUE(eventually([&] { return running == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(running.load(), 3);  // the limit: two wait in the queue
    EXPECT_EQ(pool.threads(), 3u);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return finished == 5; }));
    EXPECT_TRUE(eventually([&] { return pool.threads() == 1u; }));  // idle extras end, the core stays

    // The kept thread serves new work without a new one being made.
    std::atomic<bool> ran{false};
    pool.enqueue([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    EXPECT_EQ(pool.threads(), 1u);
}

TEST(GrowingTaskPool, ShutdownRunsWhatIsQueuedAndWaitsForEveryThread) {
    std::atomic<int> done{0};
    {
        GrowingTaskPool pool(2, 2, 1s);
        for (int i = 0; i < 20; ++i)
            pool.enqueue([&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
        pool.shutdown();
        EXPECT_EQ(pool.threads(), 0u);
        pool.enqueue([&] { done += 100; });  // refused after shutdown
    }
    EXPECT_EQ(done.load(), 20);
}

// A job that throws ends that job only: the thread (and the process) goes on with the next.
TEST(GrowingTaskPool, AJobThatThrowsEndsOnlyItself) {
    GrowingTaskPool pool(1, 1, 50ms);
    std::atomic<int> done{0};
    pool.enqueue([] { throw std::runtime_error("a stored file with the byte \xff"); });
    pool.enqueue([&] { ++done; });
    EXPECT_TRUE(eventually([&] { return done == 1; }));
    EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace
}  // namespace sysvane::host
