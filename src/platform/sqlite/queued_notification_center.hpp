// The notification centre over the durable queue: a request is accepted once
// it is stored, and becomes due its trigger's interval later. Delivery to the
// desktop is someone else's job (the deliverer reads the same queue).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/callback_queue.hpp"
#include "platform/notification_center.hpp"
#include "platform/sqlite/notification_queue.hpp"

namespace sysvane::platform {

struct QueuedCenterOptions {
    // Set: the permission answer, whatever the queue's switch says (fixtures). Unset: the switch.
    std::optional<bool> authorization;
    // Set: every submission fails with this text and nothing is stored (fixtures).
    std::optional<std::string> submitError;
};

class QueuedNotificationCenter final : public NotificationCenter {
public:
    // `clock` must outlive the centre; the centre's callbacks finish before it is destroyed.
    QueuedNotificationCenter(Clock& clock, std::shared_ptr<NotificationQueue> queue, QueuedCenterOptions options = {});
    ~QueuedNotificationCenter() override;

    void requestAuthorization(AuthorizationOptions options, AuthorizationCallback completion) override;
    void add(NotificationRequest request, AddCallback completion) override;
    void waitUntilIdle() override { callbacks_.waitUntilIdle(); }

    NotificationQueue& queue() { return *queue_; }
    // The permission a fixture fixes, whatever the switch says; nothing on a real platform.
    std::optional<bool> fixedAuthorization() const { return options_.authorization; }

private:
    Clock& clock_;
    std::shared_ptr<NotificationQueue> queue_;
    QueuedCenterOptions options_;
    CallbackQueue callbacks_;  // last: destroyed (and drained) first
};

}  // namespace sysvane::platform
