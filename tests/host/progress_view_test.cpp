// The progress view of `sysvane clean` and `intent run`: text from any thread,
// written by the drawing thread alone, whole lines at a time.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/allocate_memory.hpp"
#include "platform/log.hpp"
#include "platform/memory_blocks.hpp"
#include "progress_view.hpp"
#include "support/manual_timers.hpp"

namespace sysvane::host {
namespace {

// Every write with the thread that made it.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::string>> writes;
    ProgressView::Writer writer() {
        return [this](std::string_view text) {
            std::lock_guard lock(mutex);
            writes.emplace_back(std::this_thread::get_id(), std::string(text));
        };
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& [thread, text] : writes) out += text;
        return out;
    }
};

struct Cleaner {
    testing::ManualTimers timers;
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner{timers, blocks};
};

// What reached the output, as lines, with the terminal's "go to the start of
// the line and clear it" taken out; a bar is the text between two of those.
std::vector<std::string> pieces(const std::string& out) {
    std::vector<std::string> result;
    std::string current;
    auto end = [&] {
        if (!current.empty()) result.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < out.size();) {
        if (out.compare(i, 4, "\r\033[K") == 0) {
            end();
            i += 4;
        } else if (out[i] == '\n') {
            end();
            ++i;
        } else {
            current += out[i++];
        }
    }
    end();
    return result;
}

// One thread moves the progress while three others log; the test's thread
// runs the drawing io_context. Every write comes from the test's thread, and
// every line arrives whole, each thread's in its order. Writing from the
// caller's thread instead (what a progress callback once did) fails the first
// check; writing part of a line per call fails the second.
TEST(ProgressView, TextFromSeveralThreadsIsWrittenWholeByTheDrawingThreadAlone) {
    constexpr int kSteps = 200;
    constexpr int kLoggers = 3;
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain output");
        asio::io_context drawing;
        Cleaner c;
        platform::IntentProgress progress;
        progress.setTotalUnitCount(kSteps);
        Recorder recorder;
        {
            ProgressView view(drawing, &progress, c.cleaner, terminal, recorder.writer());
            auto guard = asio::make_work_guard(drawing);
            std::vector<std::thread> threads;
            threads.emplace_back([&] {
                for (int i = 1; i <= kSteps; ++i) progress.setCompletedUnitCount(i);
            });
            for (int t = 0; t < kLoggers; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < kSteps; ++i)
                        Logga::log("logger " + std::to_string(t) + " line " + std::to_string(i) + " end");
                });
            std::thread closer([&] {
                for (auto& thread : threads) thread.join();
                asio::post(drawing, [&] { guard.reset(); });
            });
            drawing.run();
            closer.join();
        }

        std::lock_guard lock(recorder.mutex);
        ASSERT_FALSE(recorder.writes.empty());
        for (const auto& [thread, text] : recorder.writes) {
            EXPECT_EQ(thread, std::this_thread::get_id()) << text;
            // Plain output: whole lines only. Terminal: each write ends on a line or a whole bar.
            if (!terminal) {
                EXPECT_EQ(text.back(), '\n') << text;
            }
        }
        std::string out;
        for (const auto& [thread, text] : recorder.writes) out += text;
        std::vector<int> nextLine(kLoggers, 0);
        int lastStep = 0;
        const std::regex logLine(R"((?:\[[^\]]+\])+ logger (\d) line (\d+) end)");
        const std::regex progressLine(R"(progress (\d+)/200)");
        // Before the first progress change a bar has no label.
        const std::regex barLine(R"(\[[# ]{30}\] (?:(\d+)/200 )?)");
        for (const auto& piece : pieces(out)) {
            std::smatch m;
            if (std::regex_match(piece, m, logLine)) {
                int t = std::stoi(m[1]), i = std::stoi(m[2]);
                EXPECT_EQ(i, nextLine[t]) << piece;
                nextLine[t] = i + 1;
            } else if (std::regex_match(piece, m, terminal ? barLine : progressLine)) {
                int step = m[1].matched ? std::stoi(m[1]) : 0;
                EXPECT_GE(step, lastStep) << piece;
                lastStep = step;
            } else {
                ADD_FAILURE() << "a torn or foreign piece of output: '" << piece << "'";
            }
        }
        EXPECT_EQ(nextLine, std::vector<int>(kLoggers, kSteps));
        EXPECT_EQ(lastStep, kSteps);
        if (terminal) {
            EXPECT_TRUE(out.ends_with("\r\033[K")) << "the bar is cleared at the end";
        }
    }
}

// A line handed over while the drawing thread is not running is written when
// the view closes; the wake-up posted for it finds the view gone and writes
// nothing (under ASan, reaching the view would fail here).
TEST(ProgressView, WhatIsQueuedIsWrittenAtCloseAndALateWakeUpDoesNothing) {
    asio::io_context drawing;
    Cleaner c;
    Recorder recorder;
    {
        ProgressView view(drawing, nullptr, c.cleaner, false, recorder.writer());
        std::thread([&] { view.line("from a worker"); }).join();
        EXPECT_EQ(recorder.all(), "");
    }
    EXPECT_EQ(recorder.all(), "from a worker\n");
    EXPECT_EQ(drawing.run(), 1u);
    EXPECT_EQ(recorder.all(), "from a worker\n");
}

// A write that fails (standard output on a full disk) stops the writing and is
// handed back to the caller on the drawing thread, not thrown through the loop.
TEST(ProgressView, AFailedWriteStopsTheOutputAndIsRethrown) {
    asio::io_context drawing;
    Cleaner c;
    int calls = 0;
    ProgressView view(drawing, nullptr, c.cleaner, false, [&](std::string_view) {
        ++calls;
        throw std::runtime_error("disk full");
    });
    asio::post(drawing, [&] {
        view.line("one");
        view.line("two");
    });
    EXPECT_NO_THROW(drawing.run());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(view.rethrowFailure(), std::runtime_error);
}

}  // namespace
}  // namespace sysvane::host
