// A desktop without a notification server: every call fails the same way, and is counted.
#pragma once

#include "platform/freedesktop/desktop_notifications.hpp"

namespace sysvane::testing {

class NoNotificationServer final : public platform::DesktopNotifier {
public:
    platform::NotifyResult notify(const platform::DesktopNotification&) override {
        ++calls;
        return {std::nullopt, "no session bus: test"};
    }
    int calls = 0;
};

}  // namespace sysvane::testing
