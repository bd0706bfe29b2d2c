/*
 * Keeps the one running activity as a JSON document in the data directory and decides whether it
 * may be started, changed or ended. The writing calls take a Lock before read and hold it until
 * they return, so what read found still holds when write or remove acts on it. Those three helpers
 * take no lock themselves: flock belongs to the opened file, so a second Lock inside the same call
 * would wait for the first forever. There is no timer; an overdue activity is cleared or replaced
 * when a later call meets it.
 */
#include "liveactivity/activity_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "platform/time_format.hpp"

namespace sysvane {

using Json = nlohmann::json;
using platform::TimePoint;

namespace {

constexpr const char* kFileName = "live-activity.json";
constexpr const char* kLockName = "live-activity.lock";

ActivityStoreError fault(const std::string& what) {
    return ActivityStoreError(ActivityStoreError::Reason::storeFault, what);
}

// Call this before anything else that may change errno.
std::string errnoText() { return std::strerror(errno); }

// The store keeps milliseconds; what a call returns matches what a later read gives.
TimePoint toStoredPrecision(TimePoint t) { return std::chrono::floor<std::chrono::milliseconds>(t); }

// Gives a missing key, a value that is not text and an unreadable time separate messages, all
// under the same key.
TimePoint timeAt(const Json& document, const char* key) {
    auto it = document.find(key);
    if (it == document.end()) throw ActivityCodingError(key, "missing");
    if (!it->is_string()) throw ActivityCodingError(key, "expected an RFC 3339 time text");
    auto t = platform::parseRfc3339(it->get<std::string>());
    if (!t) throw ActivityCodingError(key, "not an RFC 3339 time: \"" + it->get<std::string>() + "\"");
    return *t;
}

const Json& memberOf(const Json& document, const char* key) {
    auto it = document.find(key);
    if (it == document.end()) throw ActivityCodingError(key, "missing");
    return *it;
}

}  // namespace

// The exclusive lock every writer holds for its read-modify-write; one owner for the descriptor.
// A reader that finds no lock file takes none: nothing was ever written under it, and a read
// must not leave a file behind.
class ActivityStore::Lock {
public:
    enum class Absent { create, skip };
    explicit Lock(const std::filesystem::path& path, Absent absent = Absent::create) {
        const int create = absent == Absent::create ? O_CREAT : 0;
        // O_NOFOLLOW makes the open fail when the lock path is a symbolic link, and O_CLOEXEC
        // keeps a program started by this process from inheriting the descriptor and with it the
        // lock.
        fd_ = ::open(path.c_str(), O_RDWR | create | O_NOFOLLOW | O_CLOEXEC, 0600);
        // fd_ stays -1 here, so held() is false and the destructor has nothing to close.
        if (fd_ < 0 && errno == ENOENT && absent == Absent::skip) return;
        if (fd_ < 0) throw fault("cannot open the activity lock " + path.string() + ": " + errnoText());
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal can interrupt the wait; that is no failure, so the lock is asked for again.
            if (errno == EINTR) continue;
            // The text is taken before close, which may overwrite errno. The close is needed
            // because a destructor does not run for an object whose constructor throws.
            std::string why = errnoText();
            ::close(fd_);
            throw fault("cannot lock " + path.string() + ": " + why);
        }
    }
    ~Lock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

nlohmann::ordered_json encode(const MemoryActivity& activity) {
    nlohmann::ordered_json j;
    j["attributes"] = encode(activity.attributes);
    j["contentState"] = encode(activity.contentState);
    j["startedAt"] = platform::formatRfc3339(activity.startedAt);
    j["updatedAt"] = platform::formatRfc3339(activity.updatedAt);
    return j;
}

MemoryActivity decodeMemoryActivity(const Json& document) {
    if (!document.is_object()) throw ActivityCodingError("", "expected an object");
    MemoryActivity a;
    try {
        a.attributes = decodeAttributes(memberOf(document, "attributes"));
    } catch (const ActivityCodingError& e) {
        // Puts the outer key in front, so a bad id is reported under attributes.id.
        throw ActivityCodingError("attributes." + e.key(), e.what());
    }
    try {
        a.contentState = decodeContentState(memberOf(document, "contentState"));
    } catch (const ActivityCodingError& e) {
        throw ActivityCodingError("contentState." + e.key(), e.what());
    }
    a.startedAt = timeAt(document, "startedAt");
    a.updatedAt = timeAt(document, "updatedAt");
    return a;
}

// file_ and lockFile_ are built from dir_, which works because dir_ is declared first in the
// class. The disk is not touched yet.
ActivityStore::ActivityStore(std::filesystem::path dataDir)
    : dir_(std::move(dataDir)), file_(dir_ / kFileName), lockFile_(dir_ / kLockName) {}

// The limit itself counts as due: an activity started at 08:00:00.000 is still running at
// 15:59:59.999 and over at 16:00:00.000.
bool ActivityStore::isDue(const MemoryActivity& activity, TimePoint now) {
    return now - activity.startedAt >= kMaxActivityDuration;
}

// Returns nothing only when the file is absent. A file that is there but cannot be read or decoded
// is a storeFault, so damage is not mistaken for "none running".
std::optional<MemoryActivity> ActivityStore::read() const {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        if (ec) throw fault("cannot look for " + file_.string() + ": " + ec.message());
        return std::nullopt;
    }
    // Bounded: a document larger than any activity could be is a fault, not something to load;
    // so is a pipe or a device in the store's place.
    std::string text;
    try {
        text = platform::readOutsideFile(file_, kMaxActivityDocumentBytes);
    } catch (const platform::FileError& e) {
        throw fault(std::string("cannot read the activity store ") + e.what());
    }
    try {
        return decodeMemoryActivity(Json::parse(text));
    } catch (const Json::parse_error& e) {
        throw fault(file_.string() + " is not valid JSON: " + e.what());
    } catch (const ActivityCodingError& e) {
        throw fault(file_.string() + " does not hold an activity: " + e.what());
    }
}

void ActivityStore::write(const MemoryActivity& activity) const {
    // Written beside the store and renamed over it, so a reader sees the old document or the new one, whole.
    try {
        platform::writePrivateFile(file_, encode(activity).dump(2) + "\n");
    } catch (const platform::FileError& e) {
        throw fault(e.what());
    }
}

void ActivityStore::remove() const {
    // A file that is already gone is the wanted outcome, so ENOENT passes.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
        throw fault("cannot remove " + file_.string() + ": " + errnoText());
}

MemoryActivity ActivityStore::start(const ActivityContentState& state, TimePoint now) {
    now = toStoredPrecision(now);
    try {
        // This has to come before the lock, since O_CREAT makes the lock file but not the
        // directory around it.
        platform::makePrivateDirectories(dir_);
    } catch (const platform::FileError& e) {
        throw fault(std::string("cannot create the data directory: ") + e.what());
    }
    Lock lock(lockFile_);
    if (auto running = read()) {
        // An overdue activity does not block a start; the write below replaces its document under
        // a new id.
        if (!isDue(*running, now))
            throw ActivityStoreError(ActivityStoreError::Reason::alreadyRunning,
                                     "an activity is already running (" + running->attributes.id + "); end it first");
    }
    MemoryActivity activity{{newActivityId()}, state, now, now};
    write(activity);
    return activity;
}

MemoryActivity ActivityStore::update(const ActivityContentState& state, TimePoint now) {
    now = toStoredPrecision(now);
    Lock lock(lockFile_);
    auto running = read();
    if (running && isDue(*running, now)) {
        // The overdue document is removed before the refusal, so the caller gets notRunning and
        // the disk agrees.
        remove();
        running.reset();
    }
    if (!running) throw ActivityStoreError(ActivityStoreError::Reason::notRunning, "no activity is running");
    running->contentState = state;
    // startedAt is left alone, so updates do not extend the eight hours.
    running->updatedAt = now;
    write(*running);
    return *running;
}

MemoryActivity ActivityStore::end(TimePoint now) {
    now = toStoredPrecision(now);
    // With no directory the lock file could not be opened and the answer would be a storeFault;
    // this check gives notRunning.
    if (!std::filesystem::exists(dir_))
        throw ActivityStoreError(ActivityStoreError::Reason::notRunning, "no activity is running");
    Lock lock(lockFile_);
    auto running = read();
    // Removal comes before the due test, so an overdue activity also leaves the disk although the
    // caller is told that none was running.
    if (running) remove();
    if (!running || isDue(*running, now))
        throw ActivityStoreError(ActivityStoreError::Reason::notRunning, "no activity is running");
    return *running;
}

std::optional<MemoryActivity> ActivityStore::current(TimePoint now) {
    if (!std::filesystem::exists(dir_)) return std::nullopt;
    Lock lock(lockFile_, Lock::Absent::skip);
    auto running = read();
    // Without the lock this call must not delete, as a writer could be replacing the document. An
    // overdue activity is reported as none and its file stays.
    if (!lock.held()) {
        if (running && isDue(*running, now)) return std::nullopt;
        return running;
    }
    if (running && isDue(*running, now)) {
        remove();
        return std::nullopt;
    }
    return running;
}

// False covers three cases: no data directory, no activity, and one that still has time left.
bool ActivityStore::expireIfDue(TimePoint now) {
    if (!std::filesystem::exists(dir_)) return false;
    Lock lock(lockFile_);
    auto running = read();
    if (!running || !isDue(*running, now)) return false;
    remove();
    return true;
}

}  // namespace sysvane
