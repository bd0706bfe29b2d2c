// Notifications in the host: delivers the centre's due requests on the host's
// worker (woken on the monotonic clock), keeps the feed the API shows, and
// announces deliveries and changes of the pending list or the permission.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "platform/freedesktop/desktop_notifications.hpp"
#include "platform/sqlite/queued_notification_center.hpp"
#include "serve/clock.hpp"
#include "serve/events.hpp"

namespace sysvane::host {

class NotificationHost {
public:
    // Delivered notifications the API shows, newest first.
    static constexpr std::size_t kFeedShown = 50;

    // `notifier` must outlive the host. Without a queued centre on the platform
    // the host has nothing to deliver and says so once.
    NotificationHost(Context& ctx, const std::filesystem::path& dataDir, const MonotonicClock& clock, EventBus& events,
                     platform::DesktopNotifier& notifier);

    // Delivers what is due, announces what changed; returns the monotonic time it
    // wants to be called again (nothing: no request pending).
    std::optional<MonoTime> service();

    // {"authorization", "pending", "delivered"}
    nlohmann::ordered_json json();
    // Turns the centre's switch; returns json().
    nlohmann::ordered_json setAuthorization(bool allow);

private:
    std::string authorization();
    std::string queueStamp() const;
    std::string signature();
    void announceChanges();
    void storeFailed(const std::string& what);

    Context& ctx_;
    std::filesystem::path dataDir_;
    const MonotonicClock& clock_;
    EventBus& events_;
    platform::QueuedNotificationCenter* centre_ = nullptr;
    std::unique_ptr<platform::NotificationDelivery> delivery_;

    std::mutex mutex_;       // one service() at a time, and the fields below
    std::string stamp_;      // of the queue's files when last read
    std::string signature_;  // pending identifiers and dates, and the permission, when last announced
    std::optional<platform::TimePoint> armedFor_;  // the wall-clock due date being waited for
    MonoTime armedAt_{0};                          // ... and its monotonic deadline
    bool feedOnly_ = false;                        // the last delivery could reach no desktop server (said once)
    std::string lastStoreError_;
};

}  // namespace sysvane::host
