// The notification centre's durable queue, one SQLite database in the data
// directory:
//
//   <dataDir>/notifications/queue.sqlite
//
// It holds the pending requests (one per identifier), the feed of delivered
// ones (the most recent kFeedLimit), the id the desktop gave the last one shown
// per identifier, and the centre's own permission switch. Every operation opens
// the database, runs one transaction and closes it again, so several processes
// (the command line, the widget host) can share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/notification_center.hpp"

namespace sysvane::platform {

// The store failed (cannot be opened, busy past the timeout, I/O, corruption).
class NotificationQueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PendingNotification {
    NotificationRequest request;
    TimePoint acceptedAt;
    TimePoint dueAt;
};

enum class DeliveryRoute {
    desktop,  // shown by the desktop's notification server
    feed,     // no server could be reached: kept in the feed only
};

struct DeliveredNotification {
    std::string identifier;
    NotificationContent content;
    TimePoint acceptedAt;
    TimePoint deliveredAt;
    DeliveryRoute route = DeliveryRoute::feed;
    std::uint32_t serverId = 0;  // the desktop's id; 0 for the feed
    std::string reason;          // why it went to the feed only
};

class NotificationQueue {
public:
    // Delivered entries kept for the feed; older ones are dropped as new ones come.
    static constexpr int kFeedLimit = 200;
    // A claim older than this belongs to a deliverer that died; the request is offered again.
    static constexpr std::chrono::seconds kClaimTimeout{60};

    // An empty `dataDir` keeps the queue in memory for the object's life.
    explicit NotificationQueue(std::filesystem::path dataDir);
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    static std::filesystem::path file(const std::filesystem::path& dataDir) {
        return dataDir / "notifications" / "queue.sqlite";
    }

    // Stores the request, due `trigger.seconds` after `now`, replacing a pending one of the same identifier.
    void accept(const NotificationRequest& request, TimePoint now);

    // The centre's permission switch: true unless the user turned notifications off.
    bool allowed();
    // The switch as stored: nothing until it was first set (or the centre first asked).
    std::optional<bool> permission();
    void setAllowed(bool allowed);

    // Pending requests, soonest due first.
    std::vector<PendingNotification> pending();
    std::optional<TimePoint> nextDue();
    // Claims the requests due at `now` that no live deliverer holds; each must then be
    // passed to delivered(). A request another deliverer claimed is not returned.
    std::vector<PendingNotification> claimDue(TimePoint now);
    // Records the delivery of a claimed request and removes it from the pending list,
    // unless a newer request of its identifier replaced it meanwhile.
    void delivered(const PendingNotification& request, TimePoint when, DeliveryRoute route, std::uint32_t serverId,
                   const std::string& reason);
    // Removes a claimed request that will not be shown, without a feed entry, unless a newer
    // request of its identifier replaced it meanwhile.
    void withheld(const PendingNotification& request);
    // The feed, newest first.
    std::vector<DeliveredNotification> feed();
    // The desktop's id of the last notification shown with this identifier.
    std::optional<std::uint32_t> lastShownId(const std::string& identifier);
    // Empties the pending list and the feed.
    void clear();

public:
    struct Db;  // a connection (defined where it is used)

private:
    std::unique_ptr<Db> open();
    template <class Work>
    auto withDb(Work&& work);
    // For a read: `empty` without opening anything while no queue file exists, so that
    // looking creates nothing.
    template <class Result, class Work>
    Result reading(Result empty, Work&& work);

    std::filesystem::path dataDir_;
    std::unique_ptr<Db> memory_;  // the one connection of an in-memory queue
    std::mutex mutex_;            // one operation at a time per object
};

}  // namespace sysvane::platform
