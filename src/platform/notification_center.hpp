// The notification centre: permission, and the submission of local
// notification requests that fire once after a time interval. Completion
// callbacks run on the centre's own thread, never on the caller's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace sysvane::platform {

struct NotificationContent {
    std::string title;
    std::string body;
    // A sound resource name ("notificationSound.caf"); the backend maps it to a file.
    std::string sound;
    std::map<std::string, double> userInfo;
    std::string categoryIdentifier;
    std::string threadIdentifier;
};

// Fires once, `seconds` after the centre accepted the request.
struct TimeIntervalTrigger {
    double seconds = 0;
    bool repeats = false;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    TimeIntervalTrigger trigger;
};

// Alert and sound are the only options the extension asks for.
struct AuthorizationOptions {
    bool alert = false;
    bool sound = false;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // `granted` false when the user has turned the notifications off; `error` when the question failed.
    using AuthorizationCallback = std::function<void(bool granted, const std::optional<std::string>& error)>;
    // `error` holds the failure's description; nothing when the request was accepted.
    using AddCallback = std::function<void(const std::optional<std::string>& error)>;

    virtual void requestAuthorization(AuthorizationOptions options, AuthorizationCallback completion) = 0;
    // A request with the identifier of one still pending replaces it.
    virtual void add(NotificationRequest request, AddCallback completion) = 0;
    // Returns once every callback handed out so far (and any they started) has run.
    virtual void waitUntilIdle() = 0;
};

// The centre of a platform that has none: permission is never granted, and the
// first question says so on standard error.
NotificationCenter& unavailableNotificationCenter();

}  // namespace sysvane::platform
