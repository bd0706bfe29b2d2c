/*
 * Posts each call to callbacks_ as a job that works on the durable queue and then calls the
 * completion, passing a NotificationQueueError on as text.
 */
#include "platform/sqlite/queued_notification_center.hpp"

namespace sysvane::platform {

QueuedNotificationCenter::QueuedNotificationCenter(Clock& clock, std::shared_ptr<NotificationQueue> queue,
                                                   QueuedCenterOptions options)
    : clock_(clock), queue_(std::move(queue)), options_(std::move(options)) {}

// Posted jobs capture this, so they must finish while the members they use still exist.
QueuedNotificationCenter::~QueuedNotificationCenter() { callbacks_.waitUntilIdle(); }

void QueuedNotificationCenter::requestAuthorization(AuthorizationOptions, AuthorizationCallback completion) {
    callbacks_.post([this, completion = std::move(completion)] {
        if (options_.authorization) return completion(*options_.authorization, std::nullopt);
        bool granted = false;
        std::optional<std::string> error;
        try {
            // The first question is answered with the default (on) and the answer kept,
            // as a person accepting the system's prompt: from then on it is a decision.
            auto stored = queue_->permission();
            if (!stored) queue_->setAllowed(true);
            // Set only after storing succeeded; if either call throws, the answer stays false and
            // carries the error.
            granted = stored.value_or(true);
        } catch (const NotificationQueueError& e) {
            error = e.what();
        }
        // Outside the try, so an exception from the callback is not mistaken for a store failure.
        completion(granted, error);
    });
}

void QueuedNotificationCenter::add(NotificationRequest request, AddCallback completion) {
    callbacks_.post([this, request = std::move(request), completion = std::move(completion)] {
        if (options_.submitError) return completion(options_.submitError);
        std::optional<std::string> error;
        try {
            // The clock is read when the job runs, so the trigger's interval counts from then.
            queue_->accept(request, clock_.now());
        } catch (const NotificationQueueError& e) {
            error = e.what();
        }
        completion(error);
    });
}

}  // namespace sysvane::platform
