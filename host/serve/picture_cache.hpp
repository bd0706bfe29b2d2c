// The host's drawn pictures, kept for the next viewer that asks for the same
// variant. Bounded by the bytes it holds, across every placement, so a client
// that asks for many scales cannot make the host keep gigabytes: the pictures
// used longest ago go first. Not thread-safe; the host guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sysvane::host {

class PictureCache {
public:
    using Bytes = std::shared_ptr<const std::string>;

    explicit PictureCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    // The picture of `key` drawn under `basis`; a placement's pictures from an
    // older basis are dropped here, as no viewer is shown them again.
    Bytes find(const std::string& id, const std::string& basis, const std::string& key);
    // Kept only while `basis` is still the placement's (a newer entry may have
    // arrived while it was drawn) and it fits the budget at all.
    void store(const std::string& id, const std::string& basis, const std::string& key, Bytes bytes);
    void erase(const std::string& id);

    // The basis of a placement's pictures, when it has any.
    std::optional<std::string> basisWithPictures(const std::string& id) const;
    // Moves a placement's pictures from `from` to `to` (a new entry that draws the
    // same); false when they are no longer under `from`.
    bool carryOver(const std::string& id, const std::string& from, const std::string& to);

    std::size_t bytes() const { return bytes_; }
    std::size_t budget() const { return budget_; }
    std::size_t placementsWithPictures() const;

private:
    struct Item {
        Bytes bytes;
        std::uint64_t lastUse = 0;
    };
    struct Placement {
        std::string basis;
        std::map<std::string, Item> items;
    };
    void dropItems(Placement& p);
    bool evictOldest();

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t uses_ = 0;
    std::map<std::string, Placement> placements_;
};

}  // namespace sysvane::host
