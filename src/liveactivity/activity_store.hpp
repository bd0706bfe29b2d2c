// The running activity as the main application keeps it, in the data
// directory, so that every process (the command line, the widget host, the
// dashboard) sees the same one.
//
// One small JSON document, replaced whole by rename under an exclusive lock.
// A file rather than SQLite: there is at most one activity, readers want the
// whole of it at once, and a rename gives them exactly that without a lock;
// writers take the lock so that "start only when none runs" and "update the
// one that runs" are decided on what is on disk, not on a stale read.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "liveactivity/activity_attributes.hpp"
#include "platform/platform.hpp"

namespace sysvane {

struct MemoryActivity {
    WEMemoryActivityAttributes attributes;
    ActivityContentState contentState;
    platform::TimePoint startedAt;
    platform::TimePoint updatedAt;
    bool operator==(const MemoryActivity&) const = default;
};

// The longest an activity runs; then it ends by itself.
inline constexpr std::chrono::hours kMaxActivityDuration{8};

// Refusals (start while one runs, update or end when none does) and store
// faults (unreadable or unwritable file); the message says which.
class ActivityStoreError : public std::runtime_error {
public:
    enum class Reason { alreadyRunning, notRunning, storeFault };
    ActivityStoreError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

class ActivityStore {
public:
    explicit ActivityStore(std::filesystem::path dataDir);

    // Starts one activity with a fresh id; refused while one runs.
    MemoryActivity start(const ActivityContentState& state, platform::TimePoint now);
    // Supplies a new content state to the running activity.
    MemoryActivity update(const ActivityContentState& state, platform::TimePoint now);
    // Ends the running activity and returns it.
    MemoryActivity end(platform::TimePoint now);
    // The running activity, after ending it when its 8 hours are up.
    std::optional<MemoryActivity> current(platform::TimePoint now);
    // Ends the activity when its 8 hours are up; true when it did.
    bool expireIfDue(platform::TimePoint now);

    const std::filesystem::path& file() const { return file_; }

private:
    class Lock;
    std::optional<MemoryActivity> read() const;
    void write(const MemoryActivity& activity) const;
    void remove() const;
    static bool isDue(const MemoryActivity& activity, platform::TimePoint now);

    std::filesystem::path dir_;
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
};

// The store document: attributes, content state and the two times (RFC 3339, UTC).
nlohmann::ordered_json encode(const MemoryActivity& activity);
MemoryActivity decodeMemoryActivity(const nlohmann::json& document);

}  // namespace sysvane
