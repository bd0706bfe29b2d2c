// One host per data directory: an advisory lock on serve.lock (the kernel
// drops it when the process ends, however it ends, so a crash leaves no stale
// lock) and serve.json, readable only by the user, which tells `sysvane open`
// where the running host listens and the token it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace sysvane::host {

// The data directory cannot hold a host's lock (read-only, not ours); the message says which.
class InstanceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunningHost {
    std::string host;  // as it goes in a URL: 127.0.0.1, [::1]
    int port = 0;
    std::string token;
    long pid = 0;
};

class InstanceLock {
public:
    // Nothing when another process holds the lock; `holder` then says which host it is, when known.
    // An InstanceError when the lock cannot be made at all.
    static std::optional<InstanceLock> acquire(const std::filesystem::path& dataDir, std::string* holder = nullptr);
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

    // Writes serve.json (mode 0600); false, and `why`, when it cannot be written.
    bool publish(const RunningHost& running, std::string* why = nullptr);

private:
    InstanceLock(int fd, std::filesystem::path dataDir) : fd_(fd), dataDir_(std::move(dataDir)) {}
    int fd_ = -1;
    std::filesystem::path dataDir_;
    bool published_ = false;
};

// The secret of the dashboard's session cookie, kept in the data directory (session.key,
// mode 0600) so that a page the owner opened goes on working when the host starts again.
// Made anew when it is missing or unreadable; a fresh one for this start alone (with
// `problem` saying why) when it cannot be kept. Removing the file ends every session.
std::string dashboardSessionSecret(const std::filesystem::path& dataDir, std::string* problem = nullptr);

// The host running on this data directory, when one holds the lock and has published where it listens.
// `problem` says why, when a host holds the lock but what it published cannot be read; `held`
// whether a host holds the lock at all (one that is still starting has published nothing yet).
std::optional<RunningHost> findRunningHost(const std::filesystem::path& dataDir, std::string* problem = nullptr,
                                           bool* held = nullptr);

}  // namespace sysvane::host
