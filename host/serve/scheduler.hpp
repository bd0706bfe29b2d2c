// When each placement's provider is asked for its next timeline. Pure
// bookkeeping on a monotonic clock; the host calls it under its own lock.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serve/clock.hpp"

namespace sysvane::host {

class ReloadScheduler {
public:
    // No placement is asked more often than this, whatever its policy says.
    static constexpr MonoTime kFloor = std::chrono::seconds(1);
    // Requests falling due this close together are served as one batch.
    static constexpr MonoTime kCoalesce = std::chrono::milliseconds(5);

    // A new placement is due at once.
    void add(const std::string& id, const std::string& kind, MonoTime now);
    void remove(const std::string& id);
    bool contains(const std::string& id) const { return slots_.count(id) != 0; }

    // The provider answered a request made at `requestedAt`: the next one is
    // `delay` later (the timeline's reload date minus its entry's date), but
    // never sooner than the floor after the last request.
    void answered(const std::string& id, MonoTime requestedAt, MonoTime delay);
    // The request failed: try again after the floor.
    void failed(const std::string& id, MonoTime requestedAt);

    // Reload by kind, and reload of everything: due now, or once the floor allows.
    // Returns how many placements were reached.
    int reloadKind(const std::string& kind, MonoTime now);
    int reloadAll(MonoTime now);

    // Every placement due by now (or within the coalescing window after it),
    // marked as asked at `now`; each stays out of the schedule until answered.
    std::vector<std::string> takeDue(MonoTime now);
    // The earliest due time of any placement not being asked; nothing when none.
    std::optional<MonoTime> nextDue() const;
    std::optional<MonoTime> dueOf(const std::string& id) const;

private:
    struct Slot {
        std::string kind;
        std::optional<MonoTime> due;  // empty while a request is out
        std::optional<MonoTime> lastRequest;
        bool reloadWhileOut = false;  // a reload came while a request was out
    };
    MonoTime earliestAllowed(const Slot& slot, MonoTime now) const;
    void reload(Slot& slot, MonoTime now);

    std::map<std::string, Slot> slots_;
};

}  // namespace sysvane::host
