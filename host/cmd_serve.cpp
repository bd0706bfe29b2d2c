// sysvane serve: the widget host, until SIGINT or SIGTERM.
#include <malloc.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "cli.hpp"
#include "first_start.hpp"
#include "intent_runner.hpp"
#include "metrics/device.hpp"
#include "platform/files.hpp"
#include "platform/main_actor.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/text/formatters.hpp"
#include "serve/activity_host.hpp"
#include "serve/http_api.hpp"
#include "serve/instance.hpp"
#include "serve/notification_host.hpp"
#include "platform/log.hpp"
#include "settings/shared_settings.hpp"

namespace sysvane::host {
namespace {

struct ServeOptions {
    int port = 8765;
    bool portGiven = false;
    std::string bind = "127.0.0.1";
};

// Size and modification time of the shared suite's files: a write by another
// process (the main application, `sysvane settings`) changes it. Asked at every
// picture request, so the names are made once and each file costs one stat.
std::function<std::string()> sharedSuiteStamp(const std::filesystem::path& dataDir) {
    const std::string file = platform::SqlitePreferences(dataDir).domainFile(appGroupIdentifier()).string();
    return [file = std::filesystem::path(file), wal = std::filesystem::path(file + "-wal")] {
        return platform::fileStamp(file) + ";" + platform::fileStamp(wal);
    };
}

// The host runs all day: after it has started, and again once drawing for a viewer
// has quietened down, it gives the heap's free pages back to the kernel (a picture's
// bitmaps and layouts leave megabytes free that glibc would otherwise keep).
// Checked twice a minute, on the main actor.
class HeapTrimmer {
public:
    HeapTrimmer(asio::io_context& io, const HostService& host) : timer_(io), host_(host) {}
    void start() { arm(std::chrono::seconds(8)); }
    void stop() { timer_.cancel(); }

private:
    void arm(std::chrono::seconds after) {
        timer_.expires_after(after);
        timer_.async_wait([this](const std::error_code& ec) {
            if (ec) return;
            std::size_t draws = host_.drawsDone();
            // Nothing drawn since the last look, but something since the last trim.
            if (draws == seenDraws_ && (!trimmedDraws_ || *trimmedDraws_ != draws)) {
                malloc_trim(0);
                trimmedDraws_ = draws;
            }
            seenDraws_ = draws;
            arm(std::chrono::seconds(30));
        });
    }
    asio::steady_timer timer_;
    const HostService& host_;
    std::size_t seenDraws_ = 0;
    std::optional<std::size_t> trimmedDraws_;
};

// A handler's failure on the main actor is said, and the loop goes on with the next:
// it must not end the host.
void runMainActor(asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            Logga::log(std::string("Main actor work failed: ") + e.what());
        }
    }
}

bool isLoopbackAddress(const std::string& a) { return a == "127.0.0.1" || a == "::1" || a == "localhost"; }

void serve(Session& session, const ServeOptions& o) {
    if (o.port < 0 || o.port > 65535) throw CommandError("--port is 0 to 65535");
    if (!isLoopbackAddress(o.bind))
        std::fprintf(stderr,
                     "sysvane: warning: listening on %s makes the host reachable from other machines; anyone who "
                     "learns the token can run cleans and change settings\n",
                     o.bind.c_str());
    const auto& dataDir = session.dataDir();
    std::string holder;
    auto lock = InstanceLock::acquire(dataDir, &holder);
    if (!lock)
        throw CommandError("another sysvane serve is already running on " + dataDir.string() + " (" + holder +
                           "); stop it first or give --data-dir");

    // A data directory made here is 0700. One the user chose and made (--data-dir) keeps its
    // mode, since it may be a folder shared with other things; its files are 0600 whatever it
    // is, and the user is told once that others can list their names.
    if (struct stat st{}; ::stat(dataDir.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        std::fprintf(stderr,
                     "sysvane: note: other users can look into the data directory %s (mode %03o); the files in it "
                     "are private, and chmod 700 hides their names too\n",
                     safe(dataDir.string()).c_str(), static_cast<unsigned>(st.st_mode & 0777));

    // As the main application does on its first start; before anything reads the settings.
    writeFirstStartSettings(dataDir, session.options().platform == "linux");

    // A file-size limit (or a full quota) makes writes fail with an error each
    // caller reports, instead of the signal ending the host.
    std::signal(SIGXFSZ, SIG_IGN);

    // Two heap arenas are plenty for a handful of threads that mostly sleep;
    // glibc would make one per thread that allocates, up to eight per processor.
    mallopt(M_ARENA_MAX, 2);
    asio::io_context& io = platform::mainActor();
    EventBus events;
    SteadyClock clock;
    ActivityHost activity(session.context(), dataDir, events);
    platform::SessionBusNotifier notifier;
    NotificationHost notifications(session.context(), dataDir, clock, events, notifier);
    HostService host(
        session.context(), sessionServices(session), io, clock, events,
        {dataDir, sharedSuiteStamp(dataDir), [&activity](const WETimelineEntry& entry) { activity.onEntry(entry); },
         [&notifications] { return notifications.service(); },
         // The worker's formatters are built before its first round. The date it writes
         // is the one every entry shows: the last restart.
         [&session] {
             auto& context = session.context();
             auto& clock = context.platform().clock();
             text::prepareFormatters(clock.locale(), clock.timeZone(),
                                     DeviceStatus::bootTime(context).value_or(clock.now()));
         }});
    ApiOptions api;
    api.bindAddress = o.bind == "localhost" ? "127.0.0.1" : o.bind;
    api.port = o.port;
    // The usual port may be another program's, or another user's host: any free one does,
    // as serve.json tells `sysvane open` where this host listens. A port asked for by name
    // is the one a script or a bookmark expects, so it is that one or a clear failure.
    api.freePortWhenTaken = !o.portGiven;
    api.token = newToken();
    std::string sessionProblem;
    api.sessionSecret = dashboardSessionSecret(dataDir, &sessionProblem);
    if (!sessionProblem.empty()) Logga::log("The dashboard's session " + sessionProblem);
    api.dataDir = dataDir;
    api.activity = &activity;
    api.notifications = &notifications;
    HttpApi http(host, api);
    std::string error;
    if (!http.bind(&error)) throw CommandError(error);
    if (http.port() != o.port && o.port != 0)
        std::fprintf(stderr, "sysvane: port %d is in use; listening on the free port %d instead\n", o.port,
                     http.port());

    // Signals are taken from here on, before anything is announced: a SIGTERM sent as soon as
    // "listening" is printed waits for the loop below instead of ending the process unstopped.
    auto guard = asio::make_work_guard(io);
    HeapTrimmer trimmer(io, host);
    trimmer.start();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code& ec, int) {
        if (ec) return;
        Logga::log("Stopping the widget host");
        // On the main actor: a running clean ends here and gives its memory back.
        host.endRunningClean();
        trimmer.stop();
        http.stop();
        events.close();
        host.stop();
        guard.reset();
        io.stop();
    });

    // Requests already due go out before the first entry, as the worker would send them at
    // its first wake; later wakes find the queue unchanged without opening its database.
    notifications.service();
    host.start();
    std::thread listener([&] {
        try {
            http.run();
        } catch (const std::exception& e) {
            // A host that no longer listens stops, as it would on a signal, rather than run deaf.
            Logga::log(std::string("The HTTP listener failed: ") + e.what());
            std::raise(SIGTERM);
        }
    });
    for (int i = 0; i < 500 && !http.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (std::string why; !lock->publish({http.urlHost(), http.port(), api.token, static_cast<long>(::getpid())}, &why))
        Logga::log(why + "; sysvane open will not find this host");
    // The last line is the address to open (once; it does not lapse): / alone shows only how
    // to open the dashboard. The token itself is not printed: under a service manager this
    // output is a log, and serve.json (the user's alone) holds it for the user's programs.
    printOut("listening on " + http.url() + "\ndashboard " + http.newOpenUrl(std::nullopt) + "\n");

    io.restart();
    runMainActor(io);
    http.stop();
    if (listener.joinable()) listener.join();
    host.stop();
}

const bool registeredServe = registerCommand(90, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("serve", "Run the widget host and its local HTTP API until Ctrl-C");
    auto o = std::make_shared<ServeOptions>();
    auto* port = cmd->add_option("--port", o->port,
                                 "port to listen on; 0 picks a free one, as does leaving it out when 8765 is in use")
                     ->capture_default_str();
    cmd->add_option("--bind", o->bind, "address to listen on (anything but loopback is reachable from other machines)")
        ->capture_default_str();
    cmd->callback([session, o, port] {
        o->portGiven = port->count() > 0;
        serve(session(), *o);
    });
});

}  // namespace
}  // namespace sysvane::host
