/*
 * Keeps one slot per placement id and works out when each may be asked again. A slot moves between
 * two states: takeDue() empties its due time and stamps the request, then answered() or failed()
 * sets the next due time. A reload pulls a due time forward or, while a request is out, leaves a
 * flag that answered() uses up.
 */
#include "serve/scheduler.hpp"

#include <algorithm>

namespace sysvane::host {

void ReloadScheduler::add(const std::string& id, const std::string& kind, MonoTime now) {
    slots_[id] = Slot{kind, now, std::nullopt, false};
}

void ReloadScheduler::remove(const std::string& id) { slots_.erase(id); }

MonoTime ReloadScheduler::earliestAllowed(const Slot& slot, MonoTime now) const {
    return slot.lastRequest ? std::max(now, *slot.lastRequest + kFloor) : now;
}

void ReloadScheduler::answered(const std::string& id, MonoTime requestedAt, MonoTime delay) {
    auto it = slots_.find(id);
    // The placement may have been removed while its request was out; the late answer is dropped.
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    // A reload asked for while the request was out still happens (after the floor).
    MonoTime wanted = slot.reloadWhileOut ? requestedAt : requestedAt + std::max(delay, MonoTime(0));
    slot.reloadWhileOut = false;
    slot.due = earliestAllowed(slot, wanted);
}

void ReloadScheduler::failed(const std::string& id, MonoTime requestedAt) { answered(id, requestedAt, kFloor); }

void ReloadScheduler::reload(Slot& slot, MonoTime now) {
    if (!slot.due) {
        slot.reloadWhileOut = true;
        return;
    }
    // The minimum keeps a reload from postponing a slot that is already due sooner.
    slot.due = std::min(*slot.due, earliestAllowed(slot, now));
}

int ReloadScheduler::reloadKind(const std::string& kind, MonoTime now) {
    int reached = 0;
    for (auto& [id, slot] : slots_) {
        if (slot.kind != kind) continue;
        reload(slot, now);
        ++reached;
    }
    return reached;
}

int ReloadScheduler::reloadAll(MonoTime now) {
    for (auto& [id, slot] : slots_) reload(slot, now);
    return static_cast<int>(slots_.size());
}

std::vector<std::string> ReloadScheduler::takeDue(MonoTime now) {
    std::vector<std::string> due;
    for (auto& [id, slot] : slots_) {
        if (slot.due && *slot.due <= now + kCoalesce) {
            due.push_back(id);
            slot.due.reset();
            // The floor counts from this moment, not from the due time, which may lie up to 5 ms
            // ahead.
            slot.lastRequest = now;
        }
    }
    return due;
}

std::optional<MonoTime> ReloadScheduler::nextDue() const {
    std::optional<MonoTime> next;
    for (const auto& [id, slot] : slots_)
        if (slot.due && (!next || *slot.due < *next)) next = slot.due;
    return next;
}

std::optional<MonoTime> ReloadScheduler::dueOf(const std::string& id) const {
    auto it = slots_.find(id);
    return it == slots_.end() ? std::nullopt : it->second.due;
}

}  // namespace sysvane::host
