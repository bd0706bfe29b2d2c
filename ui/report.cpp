/*
 * Hands problem messages to one process-wide callback, or to standard error while none is set; the
 * callback and the set of keys already reported share one mutex.
 */
#include "ui/report.hpp"

#include <cstdio>
#include <mutex>
#include <set>

namespace ui {
namespace {
std::mutex& reportMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& reporter() {
    static std::function<void(const std::string&)> r;
    return r;
}
std::set<std::string, std::less<>>& seen() {
    static std::set<std::string, std::less<>> s;
    return s;
}
}  // namespace

void setReporter(std::function<void(const std::string&)> r) {
    std::lock_guard lock(reportMutex());
    reporter() = std::move(r);
}

void report(const std::string& message) {
    std::function<void(const std::string&)> r;
    {
        std::lock_guard lock(reportMutex());
        // Copied under the lock and called after it is released, so a reporter may itself call
        // report or setReporter without deadlocking.
        r = reporter();
    }
    if (r) r(message);
    else std::fprintf(stderr, "ui: %s\n", message.c_str());
}

void reportOnce(std::string_view key, const std::string& message) {
    {
        std::lock_guard lock(reportMutex());
        if (!seen().emplace(key).second) return;
    }
    report(message);
}

}  // namespace ui
