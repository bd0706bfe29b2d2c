// What the notification tests share: a log capture, and a centre that records
// what it is asked for.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notification_center.hpp"
#include "platform/log.hpp"
#include "platform/time_format.hpp"

namespace sysvane::testing {

// Noon (UTC) of the day the notification tests play on.
inline const platform::TimePoint kNoon = *platform::parseRfc3339("2026-03-02T12:00:00Z");

// Log lines written while it lives, without the time-stamp prefix.
class LogCapture {
public:
    LogCapture() {
        Logga::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            auto end = line.find("] ");
            lines_.emplace_back(end == std::string_view::npos ? line : line.substr(end + 2));
        });
    }
    ~LogCapture() { Logga::setSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Grants at once and keeps every request, in the order submitted.
class RecordingCenter final : public platform::NotificationCenter {
public:
    std::vector<platform::NotificationRequest> requests;
    void requestAuthorization(platform::AuthorizationOptions options, AuthorizationCallback completion) override {
        asked = options;
        completion(true, std::nullopt);
    }
    void add(platform::NotificationRequest request, AddCallback completion) override {
        requests.push_back(std::move(request));
        completion(std::nullopt);
    }
    void waitUntilIdle() override {}
    platform::AuthorizationOptions asked;
};

}  // namespace sysvane::testing
