#include "platform/platform.hpp"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/callback_queue.hpp"
#include "platform/notification_center.hpp"

namespace sysvane::platform {

bool versionAtLeast(const std::string& version, int major, int minor, int patch) {
    int parts[3] = {0, 0, 0};
    const char* p = version.data();
    const char* end = p + version.size();
    for (int i = 0; i < 3 && p < end; ++i) {
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc()) return false;
        p = next;
        if (p < end) {
            if (*p != '.') return false;
            ++p;
        }
    }
    if (parts[0] != major) return parts[0] > major;
    if (parts[1] != minor) return parts[1] > minor;
    return parts[2] >= patch;
}

namespace {

class UnavailableNotificationCenter final : public NotificationCenter {
public:
    void requestAuthorization(AuthorizationOptions, AuthorizationCallback completion) override {
        std::call_once(reported_, [] {
            std::fprintf(stderr, "sysvane: this platform has no notification centre; notifications are off\n");
        });
        queue_.post([completion = std::move(completion)] { completion(false, std::nullopt); });
    }
    void add(NotificationRequest, AddCallback completion) override {
        queue_.post([completion = std::move(completion)] { completion("no notification centre"); });
    }
    void waitUntilIdle() override { queue_.waitUntilIdle(); }

private:
    std::once_flag reported_;
    CallbackQueue queue_;
};

}  // namespace

NotificationCenter& unavailableNotificationCenter() {
    static UnavailableNotificationCenter centre;
    return centre;
}

}  // namespace sysvane::platform
