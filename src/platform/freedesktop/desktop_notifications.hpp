// Delivery of due notifications to the desktop: the freedesktop `Notify` call
// on the session bus, and the deliverer that moves due requests from the
// centre's queue to the desktop (or, when no server answers, to the feed only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/notification_queue.hpp"

namespace sysvane::platform {

struct DesktopNotification {
    std::string appName = "Sysvane";
    std::uint32_t replacesId = 0;  // 0: a new notification
    std::string summary;
    std::string body;
    std::optional<std::string> soundFile;
    std::string category;
    std::string desktopEntry = "sysvane";
};

// The server's id, or why there is none.
struct NotifyResult {
    std::optional<std::uint32_t> id;
    std::string error;
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual NotifyResult notify(const DesktopNotification& notification) = 0;
};

// org.freedesktop.Notifications on the session bus (sd-bus).
class SessionBusNotifier final : public DesktopNotifier {
public:
    // How long one call may wait for the server.
    static constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
    NotifyResult notify(const DesktopNotification& notification) override;
};

// The file a sound resource name stands for: "<stem>.oga", ".ogg" or ".wav" under
// `resourceDir`/sounds (desktops play these; the name's own suffix is not one of them).
std::optional<std::filesystem::path> soundFile(const std::filesystem::path& resourceDir, std::string_view resourceName);

class NotificationDelivery {
public:
    // `log` receives one line per request that could only go to the feed; `withheldLog` one per
    // request not shown because notifications were turned off (`log` when not given).
    NotificationDelivery(NotificationQueue& queue, DesktopNotifier& notifier, std::filesystem::path resourceDir,
                         std::function<void(std::string_view)> log,
                         std::function<void(std::string_view)> withheldLog = {});

    // Delivers every request due at `now` that no other deliverer holds; returns what it delivered.
    // While notifications are turned off, due requests leave the pending list unshown.
    std::vector<DeliveredNotification> deliverDue(TimePoint now);
    // When the next pending request falls due; nothing when none is pending.
    std::optional<TimePoint> nextDue() { return queue_.nextDue(); }
    // Delivered requests, newest first.
    std::vector<DeliveredNotification> feed() { return queue_.feed(); }

private:
    NotificationQueue& queue_;
    DesktopNotifier& notifier_;
    std::filesystem::path resourceDir_;
    std::function<void(std::string_view)> log_;
    std::function<void(std::string_view)> withheldLog_;
};

}  // namespace sysvane::platform
