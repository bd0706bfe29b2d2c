/*
 * Shows due notification requests on the desktop through the session bus and tells the queue what
 * became of each. deliverDue() claims the due requests, turns each into a DesktopNotification,
 * hands it to the notifier and records the outcome. Bus failures come back as a NotifyResult
 * without an id rather than as exceptions, so a request the desktop did not take is still
 * recorded, with the feed as its route.
 */
#include "platform/freedesktop/desktop_notifications.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/freedesktop/sdbus_library.hpp"

namespace sysvane::platform {

namespace {

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

std::string errnoText(int r) { return std::strerror(r < 0 ? -r : r); }

}  // namespace

NotifyResult SessionBusNotifier::notify(const DesktopNotification& n) {
    try {
        // Loaded before the first sd_bus call, so that a library that cannot be opened becomes an
        // error result here.
        sdBusLibrary();
    } catch (const std::runtime_error& e) {
        return {std::nullopt, e.what()};
    }
    sd_bus* raw = nullptr;
    // DBUS_SESSION_BUS_ADDRESS, else the user's bus under XDG_RUNTIME_DIR.
    int r = sd_bus_open_user(&raw);
    // Owned before r is checked; when opening fails raw stays null and the deleter is not run.
    Bus bus(raw);
    if (r < 0) return {std::nullopt, "no session bus: " + errnoText(r)};

    sd_bus_message* rawCall = nullptr;
    r = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    Message call(rawCall);
    // s carries the first negative code past all later steps, starting with a failed creation of
    // the call in r, so one check of built covers the whole message.
    auto built = [&]() -> int {
        int s = r;
        // Notify takes susssasa{sv}i; these are the application name, the id to replace, the icon,
        // the summary and the body.
        if (s >= 0)
            s = sd_bus_message_append(call.get(), "susss", n.appName.c_str(), n.replacesId, "", n.summary.c_str(),
                                      n.body.c_str());
        // An array count of 0: no actions are offered.
        if (s >= 0) s = sd_bus_message_append(call.get(), "as", 0);
        if (s >= 0) s = sd_bus_message_open_container(call.get(), 'a', "{sv}");
        auto hint = [&](const char* key, const std::string& value) {
            if (s >= 0) s = sd_bus_message_append(call.get(), "{sv}", key, "s", value.c_str());
        };
        if (n.soundFile) hint("sound-file", *n.soundFile);
        if (!n.category.empty()) hint("category", n.category);
        if (!n.desktopEntry.empty()) hint("desktop-entry", n.desktopEntry);
        if (s >= 0) s = sd_bus_message_close_container(call.get());
        // An expiry of -1 leaves the display time to the notification server.
        if (s >= 0) s = sd_bus_message_append(call.get(), "i", -1);
        return s;
    }();
    if (built < 0) return {std::nullopt, "cannot build the Notify call: " + errnoText(built)};

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    r = sd_bus_call(bus.get(), call.get(), kCallTimeoutUsec, &error, &rawReply);
    Message reply(rawReply);
    if (r < 0) {
        std::string text = error.name
                               ? std::string(error.name) + (error.message ? std::string(": ") + error.message : "")
                               : "Notify failed: " + errnoText(r);
        // Freed only now, because text had to copy the name and message this releases.
        sd_bus_error_free(&error);
        return {std::nullopt, text};
    }
    std::uint32_t id = 0;
    r = sd_bus_message_read(reply.get(), "u", &id);
    if (r < 0) return {std::nullopt, "the notification server's answer is not an id: " + errnoText(r)};
    return {id, {}};
}

std::optional<std::filesystem::path> soundFile(const std::filesystem::path& resourceDir,
                                               std::string_view resourceName) {
    std::filesystem::path name(resourceName);
    // Only a plain file name maps to a resource; anything with a folder in it is not ours.
    if (name.has_parent_path() || name.stem().empty() || name.stem().string().front() == '.') return std::nullopt;
    // Only the stem of the resource name counts: "notificationSound.caf" is looked up as
    // sounds/notificationSound.oga, then .ogg, then .wav, and the first regular file wins.
    for (const char* suffix : {".oga", ".ogg", ".wav"}) {
        auto candidate = resourceDir / "sounds" / (name.stem().string() + suffix);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            // The server is another process with its own working directory, so a relative path
            // could miss the file there.
            auto absolute = std::filesystem::absolute(candidate, ec);
            return ec ? candidate : absolute.lexically_normal();
        }
    }
    return std::nullopt;
}

// The fallback reads the member log_, since the parameter log has been moved from by then; log_
// must therefore stay declared before withheldLog_.
NotificationDelivery::NotificationDelivery(NotificationQueue& queue, DesktopNotifier& notifier,
                                           std::filesystem::path resourceDir, std::function<void(std::string_view)> log,
                                           std::function<void(std::string_view)> withheldLog)
    : queue_(queue),
      notifier_(notifier),
      resourceDir_(std::move(resourceDir)),
      log_(std::move(log)),
      withheldLog_(withheldLog ? std::move(withheldLog) : log_) {}

std::vector<DeliveredNotification> NotificationDelivery::deliverDue(TimePoint now) {
    std::vector<DeliveredNotification> out;
    auto due = queue_.claimDue(now);
    if (due.empty()) return out;
    // Turned off by the user since the request was accepted: it is shown nowhere, and does
    // not wait to be shown once notifications are on again (its moment has passed).
    if (!queue_.allowed()) {
        for (const auto& p : due) {
            queue_.withheld(p);
            if (withheldLog_)
                withheldLog_("Notification " + p.request.identifier + " not shown: notifications are turned off");
        }
        return out;
    }
    for (const auto& p : due) {
        DesktopNotification n;
        // Reusing the id last shown under this identifier replaces that notification instead of
        // stacking a second one; 0 asks for a new one.
        n.replacesId = queue_.lastShownId(p.request.identifier).value_or(0);
        n.summary = p.request.content.title;
        n.body = p.request.content.body;
        if (!p.request.content.sound.empty()) {
            // Without a matching file soundFile stays unset, and notify() then sends no sound-file
            // hint.
            if (auto file = soundFile(resourceDir_, p.request.content.sound)) n.soundFile = file->string();
        }
        n.category = p.request.content.categoryIdentifier;
        NotifyResult result = notifier_.notify(n);
        DeliveredNotification d;
        d.identifier = p.request.identifier;
        d.content = p.request.content;
        d.acceptedAt = p.acceptedAt;
        d.deliveredAt = now;
        if (result.id) {
            d.route = DeliveryRoute::desktop;
            d.serverId = *result.id;
        } else {
            d.route = DeliveryRoute::feed;
            d.reason = result.error;
            if (log_) log_("Notification " + d.identifier + " kept in the feed only: " + d.reason);
        }
        // Must come before the move below, which may empty d.reason.
        queue_.delivered(p, now, d.route, d.serverId, d.reason);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace sysvane::platform
