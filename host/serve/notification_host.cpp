#include "serve/notification_host.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/time_format.hpp"
#include "serve/host_service.hpp"

namespace sysvane::host {

using nlohmann::ordered_json;
using platform::NotificationQueueError;

namespace {
constexpr MonoTime kRetry = std::chrono::seconds(1);
constexpr MonoTime kStoreRetry = std::chrono::seconds(5);
}  // namespace

NotificationHost::NotificationHost(Context& ctx, const std::filesystem::path& dataDir, const MonotonicClock& clock,
                                   EventBus& events, platform::DesktopNotifier& notifier)
    : ctx_(ctx), dataDir_(dataDir), clock_(clock), events_(events) {
    centre_ = dynamic_cast<platform::QueuedNotificationCenter*>(&ctx.platform().notifications());
    if (!centre_) {
        Logga::log("This platform has no notification queue: the host delivers no notifications");
        return;
    }
    // No per-request line for the feed: service() says once when the desktop cannot be reached.
    // A request not shown because notifications were turned off is said each time.
    delivery_ =
        std::make_unique<platform::NotificationDelivery>(centre_->queue(), notifier, ctx.resourceDir(), nullptr,
                                                         [](std::string_view line) { Logga::log(std::string(line)); });
    // What the first service() compares with: changes from here on are announced.
    try {
        signature_ = signature();
    } catch (const NotificationQueueError& e) {
        storeFailed(e.what());
    }
}

std::string NotificationHost::queueStamp() const {
    auto file = platform::NotificationQueue::file(dataDir_);
    return platform::fileStamp(file) + ";" + platform::fileStamp(file.string() + "-wal");
}

std::string NotificationHost::authorization() {
    if (!centre_) return "denied";
    if (auto fixed = centre_->fixedAuthorization()) return *fixed ? "allowed" : "denied";
    auto stored = centre_->queue().permission();
    if (!stored) return "notDetermined";
    return *stored ? "allowed" : "denied";
}

void NotificationHost::storeFailed(const std::string& what) {
    // Said once per distinct failure, in the log and on the event stream.
    if (what == lastStoreError_) return;
    lastStoreError_ = what;
    Logga::log("Notification queue: " + what);
    events_.publish({{"type", "error"}, {"source", "notifications"}, {"message", what}});
}

std::string NotificationHost::signature() {
    std::string out = authorization();
    for (const auto& p : centre_->queue().pending())
        out += "|" + p.request.identifier + "@" + std::to_string(p.dueAt.time_since_epoch().count());
    return out;
}

void NotificationHost::announceChanges() {
    std::string now = signature();
    if (now == signature_) return;
    signature_ = std::move(now);
    events_.publish({{"type", "notificationsChanged"}});
}

std::optional<MonoTime> NotificationHost::service() {
    if (!centre_) return std::nullopt;
    // A timeline request may have just handed the centre a request; let it be stored.
    centre_->waitUntilIdle();
    std::lock_guard lock(mutex_);
    MonoTime mono = clock_.now();
    platform::TimePoint wall = ctx_.platform().clock().peek();
    std::string stamp = queueStamp();
    bool armedDue = armedFor_ && mono >= armedAt_;
    if (stamp == stamp_ && !armedDue && !(armedFor_ && wall >= *armedFor_)) {
        if (!armedFor_) return std::nullopt;
        return armedAt_;
    }
    try {
        // Due dates are wall-clock; the wait for one runs on the monotonic clock, so a
        // wall clock set back does not hold back a request already waited for.
        platform::TimePoint deliverAt = wall;
        if (armedDue) deliverAt = std::max(wall, *armedFor_);
        auto delivered = delivery_->deliverDue(deliverAt);
        for (const auto& d : delivered) {
            if (d.route == platform::DeliveryRoute::feed && !feedOnly_) {
                feedOnly_ = true;
                Logga::log("Notifications go to the host's feed only until a desktop notification server answers: " +
                           d.reason);
            } else if (d.route == platform::DeliveryRoute::desktop && feedOnly_) {
                feedOnly_ = false;
                Logga::log("Notifications reach the desktop again");
            }
            events_.publish({{"type", "notificationDelivered"},
                             {"identifier", d.identifier},
                             {"title", d.content.title},
                             {"body", d.content.body}});
        }
        announceChanges();
        auto next = delivery_->nextDue();
        stamp_ = queueStamp();
        lastStoreError_.clear();
        if (!next) {
            armedFor_.reset();
            return std::nullopt;
        }
        if (armedFor_ != next) {
            armedFor_ = next;
            armedAt_ = mono + std::max(MonoTime(0), std::chrono::duration_cast<MonoTime>(*next - wall));
        }
        // Due but not delivered (another deliverer holds it): look again after a pause, never in a loop.
        return armedAt_ > mono ? armedAt_ : mono + kRetry;
    } catch (const NotificationQueueError& e) {
        storeFailed(e.what());
        // Try again a little later rather than at once.
        return mono + kStoreRetry;
    }
}

ordered_json NotificationHost::json() {
    ordered_json out{
        {"authorization", "denied"}, {"pending", ordered_json::array()}, {"delivered", ordered_json::array()}};
    if (!centre_) return out;
    // Read under the lock service() delivers under, so a request being delivered
    // is never shown both pending and delivered.
    std::lock_guard lock(mutex_);
    try {
        out["authorization"] = authorization();
        for (const auto& p : centre_->queue().pending())
            out["pending"].push_back({{"identifier", p.request.identifier},
                                      {"title", p.request.content.title},
                                      {"body", p.request.content.body},
                                      {"fireDate", platform::formatRfc3339(p.dueAt)}});
        auto feed = centre_->queue().feed();
        for (std::size_t i = 0; i < feed.size() && i < kFeedShown; ++i)
            out["delivered"].push_back({{"identifier", feed[i].identifier},
                                        {"title", feed[i].content.title},
                                        {"body", feed[i].content.body},
                                        {"deliveredAt", platform::formatRfc3339(feed[i].deliveredAt)}});
    } catch (const NotificationQueueError& e) {
        throw HostError(500, std::string("the notification queue cannot be read: ") + e.what());
    }
    return out;
}

ordered_json NotificationHost::setAuthorization(bool allow) {
    if (!centre_) throw HostError(503, "this platform has no notification centre");
    try {
        centre_->queue().setAllowed(allow);
    } catch (const NotificationQueueError& e) {
        events_.publish({{"type", "error"}, {"source", "notifications"}, {"message", e.what()}});
        throw HostError(500, std::string("the permission cannot be stored: ") + e.what());
    }
    {
        std::lock_guard lock(mutex_);
        try {
            announceChanges();
        } catch (const NotificationQueueError& e) {
            storeFailed(e.what());
        }
    }
    return json();
}

}  // namespace sysvane::host
