/*
 * Compares versions, checks version, time zone and locale names, and supplies the notification
 * centre for platforms that have none. The checks keep no state. The centre is one shared object
 * that answers through a callback queue, so callers get their refusal asynchronously, as they
 * would a real answer.
 */
#include "platform/platform.hpp"
#include "platform/names.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/callback_queue.hpp"
#include "platform/notification_center.hpp"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

namespace sysvane::platform {

// Parts left out count as zero, so "18" satisfies 18.0.0. The first differing part decides:
// "17.4.1" fails against 17.5.0 because 4 is below 5, whatever the patch.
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

bool isVersion(std::string_view version) {
    int parts = 0;
    const char* p = version.data();
    const char* end = p + version.size();
    while (true) {
        unsigned value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        // Parsing as unsigned rejects a minus sign; an empty part fails here too, as after the dot
        // in "18.".
        if (ec != std::errc() || next == p) return false;
        ++parts;
        p = next;
        if (p == end) return parts <= 3;
        if (*p != '.' || parts == 3) return false;
        ++p;
    }
}

bool knownTimeZone(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool system = false;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), canonical, system, status);
    // ICU also accepts custom offsets such as "GMT+5" without an error; the system flag tells a
    // listed zone from those.
    return U_SUCCESS(status) && system;
}

bool usableLocale(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '@' && c != '=' && c != '.')
            return false;
    icu::Locale locale(name.c_str());
    if (locale.isBogus()) return false;
    // ICU builds a locale from unknown language codes too; an empty three-letter code gives them
    // away.
    const char* iso3 = locale.getISO3Language();
    return iso3 && *iso3;
}

namespace {

class UnavailableNotificationCenter final : public NotificationCenter {
public:
    void requestAuthorization(AuthorizationOptions, AuthorizationCallback completion) override {
        std::call_once(reported_, [] {
            std::fprintf(stderr, "sysvane: this platform has no notification centre; notifications are off\n");
        });
        // No error is passed, since this is a refusal and not a failed question.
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
