// Placements: which widget kind is shown in which family. Kept in the data
// directory as placements.json; absent, every kind × family of the catalogue.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sysvane::host {

struct Placement {
    std::string id;  // "<kind>-<family>"
    std::string kind;
    std::string family;
};

// A refused change: unknown kind, a family the kind does not offer, a duplicate, an unknown id.
class PlacementError : public std::runtime_error {
public:
    enum class Reason { invalid, duplicate, notFound, unreadable };
    PlacementError(Reason reason, const std::string& what) : std::runtime_error(what), reason(reason) {}
    Reason reason;
};

std::string placementId(const std::string& kind, const std::string& family);
// Every kind × family the catalogue offers, in catalogue order.
std::vector<Placement> defaultPlacements();

class PlacementStore {
public:
    explicit PlacementStore(std::filesystem::path dataDir);

    const std::filesystem::path& file() const { return file_; }
    // The stored list, or the defaults when nothing is stored. A file that
    // cannot be read or parsed is reported once in `problem` and reads as the defaults.
    std::vector<Placement> load(std::string* problem = nullptr) const;
    // Validated against the catalogue; written atomically. Throw PlacementError
    // (unreadable when a stored list cannot be read) or std::runtime_error
    // (write failure); nothing changes then.
    Placement add(const std::string& kind, const std::string& family);
    Placement remove(const std::string& id);
    // Changes when the file does (size and modification time); for noticing edits by another process.
    std::string stamp() const;

private:
    std::vector<Placement> loadForChange() const;
    void save(const std::vector<Placement>& list);
    std::filesystem::path dataDir_;
    std::filesystem::path file_;
};

}  // namespace sysvane::host
