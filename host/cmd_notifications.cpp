// sysvane notifications: the notification centre's queue, its permission
// switch, and delivery of due requests to the desktop.
#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "cli.hpp"
#include "platform/freedesktop/desktop_notifications.hpp"
#include "platform/sqlite/notification_queue.hpp"
#include "platform/text/localizer.hpp"
#include "platform/time_format.hpp"
#include "platform/log.hpp"

namespace sysvane::host {
namespace {

using platform::DeliveredNotification;
using platform::DeliveryRoute;
using platform::NotificationQueue;
using platform::NotificationQueueError;
using platform::PendingNotification;

// While following, a request another process queues is picked up within this long.
constexpr auto kFollowPoll = std::chrono::seconds(1);

// At namespace scope because a signal handler receives nothing but the signal number, and atomic
// because the handler can interrupt the loop that reads it.
std::atomic<bool> stopRequested{false};
// Does nothing but set the flag: printing, allocating or touching the queue is not allowed inside
// a signal handler. The loop in deliver() does the rest.
extern "C" void requestStop(int) { stopRequested = true; }

// The part that pending and delivered entries have in common. userInfo starts as an object, so
// that an entry without any prints {} and not null.
nlohmann::ordered_json contentJson(const platform::NotificationContent& c) {
    nlohmann::ordered_json userInfo = nlohmann::ordered_json::object();
    for (const auto& [k, v] : c.userInfo) userInfo[k] = v;
    return {{"title", c.title},
            {"body", c.body},
            {"sound", c.sound},
            {"userInfo", userInfo},
            {"category", c.categoryIdentifier},
            {"thread", c.threadIdentifier}};
}

// The identifier is set first and the content merged in after it; ordered_json keeps insertion
// order, so this is also the order of the printed keys.
nlohmann::ordered_json pendingJson(const PendingNotification& p) {
    nlohmann::ordered_json j = {{"identifier", p.request.identifier}};
    j.update(contentJson(p.request.content));
    j["acceptedAt"] = platform::formatRfc3339(p.acceptedAt);
    j["dueAt"] = platform::formatRfc3339(p.dueAt);
    return j;
}

// Built like pendingJson, but with the outcome in place of the due time. An entry has either
// serverId or reason, never both, depending on its route.
nlohmann::ordered_json deliveredJson(const DeliveredNotification& d) {
    nlohmann::ordered_json j = {{"identifier", d.identifier}};
    j.update(contentJson(d.content));
    j["acceptedAt"] = platform::formatRfc3339(d.acceptedAt);
    j["deliveredAt"] = platform::formatRfc3339(d.deliveredAt);
    j["route"] = d.route == DeliveryRoute::desktop ? "desktop" : "feed";
    if (d.route == DeliveryRoute::desktop) j["serverId"] = d.serverId;
    else j["reason"] = d.reason;
    return j;
}

std::string how(const DeliveredNotification& d) {
    if (d.route == DeliveryRoute::desktop) return "shown on the desktop (id " + std::to_string(d.serverId) + ")";
    return "kept in the feed only (" + d.reason + ")";
}

// Runs one queue operation; a store failure is the user's to see.
template <class F>
auto onQueue(F&& work) {
    try {
        // Returning the call directly also works when the operation yields nothing, as with
        // clear() and setAllowed().
        return work();
    } catch (const NotificationQueueError& e) {
        throw CommandError(e.what());
    }
}

// Makes one delivery pass and, when following, repeats it until SIGINT or SIGTERM. The delivery
// object works on the queue and the notifier, so both are declared before it and destroyed after
// it.
void deliver(Session& s, bool follow) {
    NotificationQueue queue(s.dataDir());
    platform::SessionBusNotifier notifier;
    platform::NotificationDelivery delivery(queue, notifier, text::resourceDirectory(),
                                            [](std::string_view line) { Logga::log(line); });
    // The clock is read anew on each call, so a later round finds the requests that have fallen
    // due since. Lines are printed once deliverDue has returned its whole batch.
    auto once = [&] {
        for (const auto& d : onQueue([&] { return delivery.deliverDue(s.platform().clock().now()); }))
            printOut(d.identifier + ": " + how(d) + "\n");
    };
    // This pass comes before the handlers are installed, so an interrupt during it still has its
    // earlier effect.
    once();
    if (!follow) return;
    // Cleared before the handlers go in. The other way round, a signal arriving in between would
    // be wiped out and the loop would keep running.
    stopRequested = false;
    // The earlier handlers are kept and put back after the loop.
    auto previousInt = std::signal(SIGINT, requestStop);
    auto previousTerm = std::signal(SIGTERM, requestStop);
    while (!stopRequested) {
        // Short sleeps, so a stop request is honoured at once.
        auto until = std::chrono::steady_clock::now() + kFollowPoll;
        // Measured on the steady clock, so setting the system time neither stretches nor shortens
        // the wait. A full wait is about twenty sleeps of 50 ms.
        while (!stopRequested && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The wait also ends on a stop request; without this second test one more round would be
        // delivered after it.
        if (!stopRequested) once();
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
}

// Pending requests and the feed are fetched by two separate reads, both before anything is
// printed, so a store failure leaves no partial listing.
void list(Session& s, bool json) {
    NotificationQueue queue(s.dataDir());
    auto pending = onQueue([&] { return queue.pending(); });
    auto feed = onQueue([&] { return queue.feed(); });
    if (json) {
        // Both arrays are created up front, so a reader of the JSON finds both keys even when
        // nothing is queued or delivered.
        nlohmann::ordered_json out = {{"pending", nlohmann::ordered_json::array()},
                                      {"delivered", nlohmann::ordered_json::array()}};
        for (const auto& p : pending) out["pending"].push_back(pendingJson(p));
        for (const auto& d : feed) out["delivered"].push_back(deliveredJson(d));
        return printOut(dumpJson(out));
    }
    std::ostringstream out;
    if (pending.empty() && feed.empty()) out << "No notifications.\n";
    for (const auto& p : pending)
        out << "pending    " << p.request.identifier << "  due " << platform::formatRfc3339(p.dueAt) << "\n"
            << "           " << p.request.content.title << ": " << p.request.content.body << "\n";
    for (const auto& d : feed)
        out << "delivered  " << d.identifier << "  " << platform::formatRfc3339(d.deliveredAt) << ", " << how(d) << "\n"
            << "           " << d.content.title << ": " << d.content.body << "\n";
    printOut(out.str());
}

// Each subcommand opens its own queue on the session's data directory, and does so in its
// callback, so defining the commands touches no store.
const bool registeredNotifications = registerCommand(75, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("notifications", "The notification centre: queue, permission and delivery");
    cmd->require_subcommand(1);

    auto* deliverCmd = cmd->add_subcommand("deliver", "Show the due notifications on the desktop");
    auto follow = std::make_shared<bool>(false);
    deliverCmd->add_flag("--follow", *follow, "keep delivering as requests fall due, until interrupted");
    deliverCmd->callback([session, follow] { deliver(session(), *follow); });

    auto* listCmd = cmd->add_subcommand("list", "Pending requests with their due time, and delivered ones");
    auto json = std::make_shared<bool>(false);
    listCmd->add_flag("--json", *json, "print JSON");
    listCmd->callback([session, json] { list(session(), *json); });

    // Like allow and deny below, this prints nothing on success; a store failure surfaces as a
    // command error through onQueue.
    cmd->add_subcommand("clear", "Empty the pending list and the feed")->callback([session] {
        NotificationQueue queue(session().dataDir());
        onQueue([&] { queue.clear(); });
    });
    cmd->add_subcommand("allow", "Let Sysvane's notifications through (the default)")->callback([session] {
        NotificationQueue queue(session().dataDir());
        onQueue([&] { queue.setAllowed(true); });
    });
    cmd->add_subcommand("deny", "Turn Sysvane's notifications off")->callback([session] {
        NotificationQueue queue(session().dataDir());
        onQueue([&] { queue.setAllowed(false); });
    });
});

}  // namespace
}  // namespace sysvane::host
