#include "serve/instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "json_text.hpp"
#include "platform/files.hpp"
#include "serve/http_api.hpp"

namespace sysvane::host {

namespace {

constexpr std::size_t kMaxInfoBytes = 4096;

// Nothing while the file is not there yet (a host still starting); `problem` says why
// when it is there and cannot be read or does not describe a host.
std::optional<RunningHost> readInfo(const std::filesystem::path& dataDir, std::string* problem) {
    auto file = dataDir / "serve.json";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::string text;
    try {
        text = platform::readOutsideFile(file, kMaxInfoBytes);
    } catch (const platform::FileError& e) {
        if (problem) *problem = e.what();
        return std::nullopt;
    }
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc["host"].is_string() || !doc["port"].is_number_integer() ||
        !doc["token"].is_string()) {
        if (problem) *problem = file.string() + ": does not say where the host listens";
        return std::nullopt;
    }
    return RunningHost{doc["host"], doc["port"], doc["token"], doc.value("pid", 0L)};
}

// The lock file's descriptor. A data directory or lock that cannot be made (a read-only
// file system, a folder of another user's) is a fault of its own, said as such: it is no
// sign of another host.
int openLockFile(const std::filesystem::path& dataDir) {
    const auto file = dataDir / "serve.lock";
    try {
        platform::makePrivateDirectories(dataDir);
    } catch (const platform::FileError& e) {
        throw InstanceError(std::string("cannot start a host here: ") + e.what());
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw InstanceError("cannot create " + file.filename().string() + " in " + dataDir.string() + ": " +
                            std::strerror(error) +
                            (error == EROFS || error == EACCES || error == EPERM
                                 ? "; a host needs a data directory it can write (--data-dir)"
                                 : ""));
    }
    return fd;
}

constexpr std::size_t kSecretChars = 64;

bool isSecret(const std::string& text) {
    return text.size() == kSecretChars && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::string dashboardSessionSecret(const std::filesystem::path& dataDir, std::string* problem) {
    const auto file = dataDir / "session.key";
    // Never through a link, and only a plain file of this user's that no one else can read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        std::optional<std::string> text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            text = platform::readOpenFile(fd, kSecretChars + 1);
        ::close(fd);
        if (text && isSecret(*text)) return *text;
    }
    // Missing, or not what this host wrote: a new one, created exclusively so that nothing
    // in the way (a link, another file) is written through.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::string secret = newToken();
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool kept = fd >= 0;
    const int openError = errno;
    if (kept) {
        kept = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
        kept = ::close(fd) == 0 && kept;
        if (!kept) std::filesystem::remove(file, ec);
    }
    if (!kept && problem)
        *problem = "cannot keep " + file.string() + " (" + std::strerror(fd >= 0 ? errno : openError) +
                   "): the dashboard must be opened again after the host restarts";
    return secret;
}

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& dataDir, std::string* holder) {
    int fd = openLockFile(dataDir);
    // `sysvane open` looks for a running host by taking the lock for an instant: a host
    // starting in that instant tries again a little later rather than giving up.
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!locked) {
        ::close(fd);
        if (holder) {
            std::string problem;
            auto info = readInfo(dataDir, &problem);
            *holder = info ? "pid " + std::to_string(info->pid) + ", http://" + info->host + ":" +
                                 std::to_string(info->port) + "/"
                      : problem.empty() ? "starting"
                                        : problem;
        }
        return std::nullopt;
    }
    // A file left by a host that ended without cleaning up describes nobody now.
    std::error_code ec;
    std::filesystem::remove(dataDir / "serve.json", ec);
    return InstanceLock(fd, dataDir);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), dataDir_(std::move(other.dataDir_)), published_(other.published_) {
    other.fd_ = -1;
    other.published_ = false;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    if (published_) {
        std::error_code ec;
        std::filesystem::remove(dataDir_ / "serve.json", ec);
    }
    ::close(fd_);  // drops the lock
}

bool InstanceLock::publish(const RunningHost& running, std::string* why) {
    nlohmann::json doc{{"host", running.host}, {"port", running.port}, {"token", running.token}, {"pid", running.pid}};
    try {
        platform::writePrivateFile(dataDir_ / "serve.json", jsonText(doc) + "\n");
    } catch (const platform::FileError& e) {
        if (why) *why = e.what();
        return false;
    }
    published_ = true;
    return true;
}

std::optional<RunningHost> findRunningHost(const std::filesystem::path& dataDir, std::string* problem, bool* held) {
    if (held) *held = false;
    std::error_code ec;
    if (!std::filesystem::exists(dataDir / "serve.lock", ec)) return std::nullopt;
    int fd = ::open((dataDir / "serve.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (held) *held = taken;
    if (!taken) return std::nullopt;
    return readInfo(dataDir, problem);
}

}  // namespace sysvane::host
