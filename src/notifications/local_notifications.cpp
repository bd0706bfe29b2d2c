/*
 * Decides whether a thermal or a memory-use notification is due and hands it to the platform's
 * notification centre. evaluateLocalNotifications checks the switches and the hour, then runs one
 * evaluator per kind, which goes through its gap, its own switch and a fresh reading before it
 * calls scheduleNotification. From there the work continues in callbacks: authorization, adding
 * the request, saving the date. That stored date links one evaluation to the next, as the gap
 * check reads it.
 */
#include "notifications/local_notifications.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <variant>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "metrics/memory.hpp"
#include "platform/notification_center.hpp"
#include "platform/log.hpp"

namespace sysvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kRamGap = 45min;
constexpr auto kTemperatureGap = 15min;
constexpr int kFirstHour = 7;  // notifications from 07:00
constexpr int kLastHour = 22;  // to 22:59

std::string bundle() { return std::string(platform::kAppBundleIdentifier); }

// The hour (0-23) of `when` in the platform's zone.
int localHour(Context& ctx, platform::TimePoint when) {
    auto& clock = ctx.platform().clock();
    std::string zone = clock.timeZone();
    // The caller owns the zone ICU creates. An unknown identifier yields a GMT zone, not null, so
    // getOffset still has a zone to ask.
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    double ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false marks ms as UTC, not local wall time. Both offsets come back in milliseconds and
    // add straight onto it.
    tz->getOffset(ms, false, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;  // an unknown zone reads as GMT, as ICU itself does
    auto local = static_cast<std::int64_t>(ms) + raw + dst;
    constexpr std::int64_t msPerHour = 3600 * 1000;
    // Rounds down on both sides of the epoch, where plain division would round towards zero: local
    // = -1 gives -(3600000 / 3600000) = -1, which the next line turns into hour 23.
    std::int64_t hours = local >= 0 ? local / msPerHour : -((-local + msPerHour - 1) / msPerHour);
    return static_cast<int>(((hours % 24) + 24) % 24);
}

// True when the own domain holds a date under `key` less than `gap` before `now`.
bool tooSoon(Context& ctx, std::string_view key, platform::TimePoint now, std::chrono::minutes gap) {
    // A missing value, or one that is not a date, counts as no earlier notification. The
    // comparison below is strict, so with a 45-minute gap exactly 45 minutes is enough; a date
    // later than now gives a negative figure and still holds the notification back.
    auto stored = ctx.settings().localObject(key);
    if (!stored) return false;
    const auto* date = std::get_if<platform::TimePoint>(&*stored);
    if (!date) return false;
    double minutes = std::chrono::duration<double>(now - *date).count() / 60.0;
    return minutes < static_cast<double>(gap.count());
}

void evaluateThermal(Context& ctx, platform::TimePoint now) {
    if (tooSoon(ctx, keys::lastTempLocalNotificationDate, now, kTemperatureGap)) return;
    if (!ctx.settings().boolValue(keys::tempLocalNotification)) return;
    // The chosen states are stored encoded; a value that is absent, undecodable or not a list of
    // integers ends the evaluation silently.
    auto decoded = SharedSettings::fromData(ctx.settings().object(keys::tempLocalNotificationThermalState));
    if (!decoded) return;
    const auto* states = std::get_if<std::vector<std::int64_t>>(&*decoded);
    if (!states) return;
    int state = ctx.platform().device().thermalState();
    // Only exact membership counts: with 2 alone in the list, state 3 sends nothing.
    if (std::find(states->begin(), states->end(), state) == states->end()) return;

    const auto& text = ctx.text();
    // The empty user info is what makes scheduleNotification treat this as the temperature kind.
    LocalNotifications::shared().scheduleNotification(
        ctx, temperatureNotificationIdentifier(), text.text("home_THERMALSTATE"),
        text.format("notification_TEMPTEXT", thermalStateName(ctx, state)), {});
}

void evaluateMemory(Context& ctx, platform::TimePoint now) {
    if (tooSoon(ctx, keys::lastRamLocalNotificationDate, now, kRamGap)) return;
    if (!ctx.settings().boolValue(keys::ramLocalNotification)) return;
    auto stats = getVMStatistics64(ctx);
    std::optional<double> percent = stats ? usedMemoryPercent(memoryBreakdown(ctx, *stats)) : std::nullopt;
    if (!percent) {
        // Shared by all calls in the process; exchange returns the former value, so only the first
        // failure is logged, even with several threads.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) Logga::log("Memory-use notification skipped: no memory figures");
        return;
    }
    // The rounded figure meets the threshold but the text shows the unrounded one: at a threshold
    // of 80, 79.5 notifies and reads "79.5%", while 79.4 does not.
    if (std::round(*percent) < ctx.settings().ramNotificationThreshold()) return;

    const auto& text = ctx.text();
    LocalNotifications::shared().scheduleNotification(ctx, ramNotificationIdentifier(), text.text("welcome_TITLE1"),
                                                      text.format("notification_RAMTEXT", percentText(*percent)),
                                                      {{kRamInfoKey, *percent}});
}

}  // namespace

std::string ramNotificationIdentifier() { return "notification." + bundle() + ".ram"; }
std::string temperatureNotificationIdentifier() { return "notification." + bundle() + ".temp"; }
std::string ramNotificationCategory() { return "notification.category.ram." + bundle(); }
std::string temperatureNotificationCategory() { return "notification.category.temp." + bundle(); }
std::string ramNotificationThread() { return "notification.thread.ram." + bundle(); }
std::string temperatureNotificationThread() { return "notification.thread.temp." + bundle(); }

// The figure is widened to long double before the multiplication, since a saturated byte count
// times 100 would overflow int64.
std::optional<double> usedMemoryPercent(const RAMInfo& breakdown) {
    auto used = breakdown.find("used");
    auto total = breakdown.find("total");
    if (used == breakdown.end() || total == breakdown.end() || total->second <= 0) return std::nullopt;
    // used × 100 first, then one division: a whole percentage stays whole, so a threshold of
    // 57 is reached at exactly 57 % (used ÷ total × 100 gives 56.999…).
    return static_cast<double>(static_cast<long double>(used->second) * 100 / static_cast<long double>(total->second));
}

std::string percentText(double percent) {
    char buffer[64];
    // One decimal is always written: 57 becomes "57.0%".
    std::snprintf(buffer, sizeof buffer, "%3.1f%%", percent);
    return buffer;
}

std::string thermalStateName(Context& ctx, int state) {
    const char* key = state == 3 ? "home_CRITICAL" : state == 2 ? "home_SERIUS" : "home_FAIR";
    return text::lowerCased(ctx.text().text(key));
}

LocalNotifications& LocalNotifications::shared() {
    static LocalNotifications instance;
    return instance;
}

// Returns before the outcome is known. A refusal or a failed add saves no date, so the gap does
// not start and a later evaluation can try again.
void LocalNotifications::scheduleNotification(Context& ctx, const std::string& identifier, const std::string& title,
                                              const std::string& body, const std::map<std::string, double>& userInfo) {
    auto& centre = ctx.platform().notifications();
    auto& clock = ctx.platform().clock();
    // The callbacks outlive this call: they hold the centre's platform objects, never the context.
    SharedSettings settings = ctx.settings();
    platform::NotificationRequest request;
    request.identifier = identifier;
    request.content.title = title;
    request.content.body = body;
    request.content.sound = kNotificationSound;
    request.content.userInfo = userInfo;
    // The key's presence alone decides the kind, and with it the category, the thread and which
    // date is saved.
    bool isRam = userInfo.count(kRamInfoKey) > 0;
    request.content.categoryIdentifier = isRam ? ramNotificationCategory() : temperatureNotificationCategory();
    request.content.threadIdentifier = isRam ? ramNotificationThread() : temperatureNotificationThread();
    request.trigger = {kNotificationDelaySeconds, false};

    centre.requestAuthorization({true, true}, [&centre, &clock, settings, isRam, request = std::move(request)](
                                                  bool granted, const std::optional<std::string>& error) {
        // A denial is the user's choice and stays quiet; a failure to ask is not.
        if (error) Logga::log(*error);
        if (!granted) return;
        centre.add(request, [&clock, settings, isRam](const std::optional<std::string>& error) {
            if (error) return Logga::log(*error);
            // The clock is read again here, so the gap runs from the successful add, not from the
            // evaluation. Until then tooSoon still sees the previous date.
            settings.saveLocal(platform::PreferenceValue(clock.now()),
                               isRam ? keys::lastRamLocalNotificationDate : keys::lastTempLocalNotificationDate);
            Logga::log("Notifica locale registrata correttamente");
        });
    });
}

void evaluateLocalNotifications(Context& ctx) {
    // Both kinds turned off (as they are until the user turns one on) decide it at
    // once: every entry asks, and nothing below (the zone's hour, the dates of the
    // last notifications in the store) could change the answer.
    if (!ctx.settings().boolValue(keys::tempLocalNotification) && !ctx.settings().boolValue(keys::ramLocalNotification))
        return;
    auto now = ctx.platform().clock().now();
    if (!ctx.settings().boolValue(keys::allLocalNotification)) {
        int hour = localHour(ctx, now);
        if (hour < kFirstHour || hour > kLastHour) return;
    }
    // Both kinds are judged against the same instant and independently, so one pass can schedule
    // both.
    evaluateThermal(ctx, now);
    evaluateMemory(ctx, now);
}

}  // namespace sysvane
