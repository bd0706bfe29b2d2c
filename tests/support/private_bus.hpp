// A private session bus for tests: dbus-daemon on a socket in a temporary
// folder, a small notification server on it, and the session address pointed
// at it while a scope lives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"

// POSIX leaves this declaration to the program; the daemon is started with the test's own
// environment.
extern char** environ;

namespace sysvane::testing {

using namespace std::chrono_literals;

// A session bus of its own: dbus-daemon on a socket in a temporary folder, with no
// service directories (nothing is activated behind the test's back); stopped and
// reaped with the object.
class PrivateBus {
public:
    // Leaves address() empty when the daemon cannot be started or does not print its address in
    // time, so a test can check that before using the bus.
    explicit PrivateBus(const std::filesystem::path& dir) {
        auto config = dir / "session.conf";
        // The unnamed stream is flushed and closed at the end of this statement, before the daemon
        // reads the file.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                 "<allow user=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon's standard output becomes the pipe, which is where --print-address=1 writes.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string configArg = "--config-file=" + config.string();
        // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal and reap.
        const char* argv[] = {"dbus-daemon", configArg.c_str(),   "--nofork",
                              "--nopidfile", "--print-address=1", nullptr};
        int rc = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        // The parent's write end is closed next; if it stayed open, a daemon that died would not
        // cause an end of file and the loop below would run until its deadline.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The address line, within five seconds.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        char buffer[512];
        // The address may arrive in pieces, so reading goes on until the newline. Polling in steps
        // of 100 ms lets the deadline be noticed even when nothing arrives.
        while (address_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            address_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // Without a newline the text may be only part of an address, so it is thrown away.
        if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
        else address_.clear();
    }
    ~PrivateBus() {
        // This guard matters: kill() with -1 would signal every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // 50 waits of 20 ms give the daemon about a second to end by itself before it is killed.
        // Either way waitpid reaps it, so no zombie remains.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// One Notify call as it came over the bus. String hints keep their text; a hint of another type
// keeps only its signature, so a byte is recorded as "<y>".
struct ReceivedCall {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string icon, summary, body;
    std::map<std::string, std::string> hints;
    std::int32_t timeout = 0;
};

// org.freedesktop.Notifications with one method, Notify, answering ids from 100 up.
class NotificationServer {
public:
    // ready() turns true only after the connection, the object and the name are all in place;
    // after an earlier return no thread runs.
    explicit NotificationServer(const std::string& address) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        // As a bus client the connection says Hello when it starts, without which it could not own
        // a name.
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        // Static because sd-bus keeps a pointer to the table instead of copying it.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServer::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     vtable, this) < 0)
            return;
        // The name is requested after the object is added, so a client that finds the name also
        // finds Notify behind it.
        if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) return;
        ready_ = true;
        // From here on only this thread uses bus_, since an sd-bus connection must not be used
        // from two threads at once.
        thread_ = std::thread([this] {
            while (!stop_) {
                int r = sd_bus_process(bus_, nullptr);
                if (r < 0) break;
                if (r == 0) sd_bus_wait(bus_, 50'000);  // bounded: the stop flag is seen within 50 ms
            }
        });
    }
    ~NotificationServer() {
        // The thread has to be joined before the connection is closed, as it may still be inside
        // sd_bus_process or sd_bus_wait.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }
    std::vector<ReceivedCall> calls() {
        // Returns a copy made under the lock, because the bus thread may append while the test
        // looks at the list.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Runs on the bus thread. Each read moves a cursor through the message, so the arguments must
    // be taken in signature order, and the unused actions array has to be skipped to reach the
    // hints.
    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* server = static_cast<NotificationServer*>(self);
        ReceivedCall c;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        int r = sd_bus_message_read(m, "susss", &app, &c.replacesId, &icon, &summary, &body);
        if (r < 0) return r;
        // The strings belong to the message, so they are copied before it goes away.
        c.appName = app;
        c.icon = icon;
        c.summary = summary;
        c.body = body;
        if ((r = sd_bus_message_skip(m, "as")) < 0) return r;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
        // Gives 0 at the end of the array, and a negative number on an error, which is returned
        // after the loop.
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
            const char* contents = nullptr;
            if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
            if (std::string(contents) == "s") {
                const char* value = nullptr;
                if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
                c.hints[key] = value;
            } else {
                if ((r = sd_bus_message_skip(m, "v")) < 0) return r;
                c.hints[key] = "<" + std::string(contents) + ">";
            }
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        if ((r = sd_bus_message_read(m, "i", &c.timeout)) < 0) return r;
        std::uint32_t id;
        {
            std::lock_guard lock(server->mutex_);
            server->calls_.push_back(c);
            // The size already counts this call, so the first gets 100 + 1 - 1 = 100 and the
            // second 101. A replacing call gets a new id too.
            id = 100 + static_cast<std::uint32_t>(server->calls_.size()) - 1;
        }
        return sd_bus_reply_method_return(m, "u", id);
    }

    sd_bus* bus_ = nullptr;
    std::atomic<bool> stop_{false};
    bool ready_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<ReceivedCall> calls_;
};

// Points the session-bus notifier at `address` while it lives.
class SessionAddress {
public:
    // The environment belongs to the whole process, so two of these alive at once would compete
    // for the same variable.
    explicit SessionAddress(const std::string& address) { env_.set("DBUS_SESSION_BUS_ADDRESS", address); }

private:
    ScopedEnv env_;
};

}  // namespace sysvane::testing
