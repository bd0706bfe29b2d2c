/*
 * Keeps drawn pictures per placement, each placement under one basis at a time, with bytes_ always
 * the sum of the sizes held. A find sets the basis that a later store must match, so for a new id
 * it has to come first. Both stamp a picture from one shared counter, and eviction follows that
 * order across all placements.
 */
#include "serve/picture_cache.hpp"

namespace sysvane::host {

void PictureCache::dropItems(Placement& p) {
    for (const auto& [key, item] : p.items) bytes_ -= item.bytes->size();
    p.items.clear();
}

PictureCache::Bytes PictureCache::find(const std::string& id, const std::string& basis, const std::string& key) {
    // Creates the placement even on a miss, which is what lets the store that follows be accepted.
    auto& p = placements_[id];
    if (p.basis != basis) {
        dropItems(p);
        p.basis = basis;
    }
    auto it = p.items.find(key);
    if (it == p.items.end()) return nullptr;
    it->second.lastUse = ++uses_;
    return it->second.bytes;
}

void PictureCache::store(const std::string& id, const std::string& basis, const std::string& key, Bytes bytes) {
    auto found = placements_.find(id);
    if (found == placements_.end() || found->second.basis != basis || !bytes || bytes->size() > budget_) return;
    auto& items = found->second.items;
    // The old size comes off first: replacing 30 bytes by 40 in a total of 100 gives 110, not 140.
    if (auto old = items.find(key); old != items.end()) {
        bytes_ -= old->second.bytes->size();
        items.erase(old);
    }
    bytes_ += bytes->size();
    items[key] = {std::move(bytes), ++uses_};
    // The new picture has the highest lastUse and fits the budget alone, so the loop ends before
    // reaching it.
    while (bytes_ > budget_ && evictOldest()) {
    }
}

// A linear look: the cache holds a few hundred pictures at most, and only a
// store past the budget looks.
bool PictureCache::evictOldest() {
    Placement* oldestIn = nullptr;
    std::map<std::string, Item>::iterator oldest;
    for (auto& [id, p] : placements_)
        for (auto it = p.items.begin(); it != p.items.end(); ++it)
            if (!oldestIn || it->second.lastUse < oldest->second.lastUse) {
                oldestIn = &p;
                oldest = it;
            }
    if (!oldestIn) return false;
    bytes_ -= oldest->second.bytes->size();
    oldestIn->items.erase(oldest);
    return true;
}

void PictureCache::erase(const std::string& id) {
    auto it = placements_.find(id);
    if (it == placements_.end()) return;
    dropItems(it->second);
    placements_.erase(it);
}

std::optional<std::string> PictureCache::basisWithPictures(const std::string& id) const {
    auto it = placements_.find(id);
    if (it == placements_.end() || it->second.items.empty()) return std::nullopt;
    return it->second.basis;
}

bool PictureCache::carryOver(const std::string& id, const std::string& from, const std::string& to) {
    auto it = placements_.find(id);
    if (it == placements_.end() || it->second.basis != from) return false;
    // Only the label changes; a late store still drawn under `from` is now refused.
    it->second.basis = to;
    return true;
}

std::size_t PictureCache::placementsWithPictures() const {
    std::size_t n = 0;
    for (const auto& [id, p] : placements_) n += !p.items.empty();
    return n;
}

}  // namespace sysvane::host
