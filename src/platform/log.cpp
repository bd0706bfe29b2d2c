#include "platform/log.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace sysvane {

namespace {

std::atomic<std::thread::id> g_mainThread{};
std::atomic<platform::Clock*> g_clock{nullptr};
// The sink is called with no lock of ours held, so a sink may log, wait for a
// thread that logs, or replace itself. Each installed sink counts the calls in
// it, so that replacing it can wait until they are over.
struct SinkSlot {
    std::function<void(std::string_view)> write;
    int inFlight = 0;  // guarded by g_sinkMutex
};
std::mutex g_sinkMutex;
std::condition_variable g_sinkDrained;
std::shared_ptr<SinkSlot> g_sink;
// The slot this thread is calling now: a line it logs from inside the sink
// goes to standard output rather than back into the sink.
thread_local const SinkSlot* t_inSink = nullptr;

void writeToStandardOutput(std::string line) {
    line += '\n';
    // One write per line, so lines from several threads never interleave inside a line.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Offset of `zone` from UTC at `when`, in seconds. An empty zone means the process default.
long zoneOffsetSeconds(const std::string& zone, std::chrono::system_clock::time_point when) {
    std::unique_ptr<icu::TimeZone> tz(zone.empty() ? icu::TimeZone::createDefault()
                                                   : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    if (!tz) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    tz->getOffset(static_cast<UDate>(ms), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

}  // namespace

void markMainThread() { g_mainThread.store(std::this_thread::get_id()); }

bool isMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

void Logga::setClock(platform::Clock* clock) { g_clock.store(clock); }

void Logga::setSink(std::function<void(std::string_view)> sink) {
    std::shared_ptr<SinkSlot> next;
    if (sink) next = std::make_shared<SinkSlot>(SinkSlot{std::move(sink), 0});
    std::unique_lock lock(g_sinkMutex);
    std::shared_ptr<SinkSlot> previous = std::exchange(g_sink, std::move(next));
    if (!previous) return;
    // Calls still inside the old sink end before this returns, so its owner may
    // go away; a sink that replaces itself does not wait for its own call.
    const int own = t_inSink == previous.get() ? 1 : 0;
    g_sinkDrained.wait(lock, [&] { return previous->inFlight <= own; });
}

std::string Logga::format(const std::optional<std::string>& tag, std::string_view message, int level) {
    if (level < 1) return std::string(message);
    const char* letter = "*";
    switch (level) {
        case 1: letter = "D"; break;
        case 2: letter = "I"; break;
        case 3: letter = "W"; break;
        case 4: letter = "E"; break;
        default: break;
    }

    platform::Clock* clock = g_clock.load();
    auto now = clock ? clock->peek() : std::chrono::system_clock::now();
    std::string zone = clock ? clock->timeZone() : std::string();
    // Local wall-clock time, printed with a "+0000" label as the line format has it.
    std::time_t local = std::chrono::system_clock::to_time_t(now) + zoneOffsetSeconds(zone, now);
    if (now.time_since_epoch().count() < 0 &&
        std::chrono::system_clock::from_time_t(std::chrono::system_clock::to_time_t(now)) > now) {
        local -= 1;  // to_time_t may round toward zero before the epoch
    }
    std::tm parts{};
    gmtime_r(&local, &parts);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &parts);

    std::string line;
    line.reserve(48 + message.size());
    line += '[';
    line += stamp;
    line += "][";
    line += letter;
    line += isMainThread() ? "|MAIN" : "|BKG";
    line += ']';
    // Logged text often carries outside text (addresses, names, error details):
    // control characters are escaped so none can forge a line or drive a terminal.
    if (tag) {
        line += " (";
        line += platform::escapeControls(*tag);
        line += ") ";
    } else {
        line += ' ';
    }
    line += platform::escapeControls(message);
    return line;
}

void Logga::log(std::string_view message) {
    std::string line = format(std::nullopt, message, 1);
    std::shared_ptr<SinkSlot> slot;
    if (!t_inSink) {
        std::lock_guard lock(g_sinkMutex);
        slot = g_sink;
        if (slot) ++slot->inFlight;
    }
    if (!slot) return writeToStandardOutput(std::move(line));

    struct Leave {
        SinkSlot& slot;
        ~Leave() {
            t_inSink = nullptr;
            {
                std::lock_guard lock(g_sinkMutex);
                --slot.inFlight;
            }
            g_sinkDrained.notify_all();
        }
    } leave{*slot};
    t_inSink = slot.get();
    slot->write(line);
}

}  // namespace sysvane
