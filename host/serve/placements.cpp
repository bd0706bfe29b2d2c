/*
 * Reads, checks and rewrites the placement list. No list is kept in memory between calls: a change
 * loads the list, edits that copy and writes it back whole. Plain reading falls back to the
 * catalogue's defaults when the file is unusable, while a change is refused in that case.
 */
#include "serve/placements.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "entry/catalogue.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"

namespace sysvane::host {

namespace {
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxPlacements = 256;
}  // namespace

// The id is derived and not written to the file; load builds it again from kind and family, so a
// change of its form changes the id of every stored placement.
std::string placementId(const std::string& kind, const std::string& family) { return kind + "-" + family; }

std::vector<Placement> defaultPlacements() {
    std::vector<Placement> out;
    for (const WidgetRow& row : widgetTable())
        for (WidgetFamily f : row.families) {
            std::string kind(row.kind), family(toString(f));
            out.push_back({placementId(kind, family), kind, family});
        }
    return out;
}

PlacementStore::PlacementStore(std::filesystem::path dataDir)
    : dataDir_(std::move(dataDir)), file_(dataDir_ / "placements.json") {}

namespace {

// False for an unknown kind, an unknown family name, or a family the kind lacks; the first two are
// ruled out before either result is dereferenced.
bool offered(const std::string& kind, const std::string& family) {
    const WidgetRow* row = findWidget(kind);
    auto f = widgetFamilyFrom(family);
    return row && f && std::find(row->families.begin(), row->families.end(), *f) != row->families.end();
}

}  // namespace

std::vector<Placement> PlacementStore::load(std::string* problem) const {
    std::error_code ec;
    // A missing file is no problem to report, so a change may start from the defaults: the first
    // remove stores them all less one.
    if (!std::filesystem::exists(file_, ec)) return defaultPlacements();
    auto fail = [&](const std::string& why) {
        if (problem) *problem = file_.filename().string() + " " + why + "; using every kind and family";
        return defaultPlacements();
    };
    std::string text;
    try {
        text = platform::readOutsideFile(file_, kMaxFileBytes);
    } catch (const platform::FileError& e) {
        if (problem) *problem = std::string(e.what()) + "; using every kind and family";
        return defaultPlacements();
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // catches.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    // The order matters: indexing by key throws on an array or a number, so the object test comes
    // first. A missing key reads as null here and fails the array test.
    if (doc.is_discarded() || !doc.is_object() || !doc["placements"].is_array()) return fail("is not a placement list");
    std::vector<Placement> out;
    for (const auto& p : doc["placements"]) {
        if (!p.is_object() || !p["kind"].is_string() || !p["family"].is_string())
            return fail("has a malformed placement");
        std::string kind = p["kind"], family = p["family"];
        // A kind the catalogue no longer offers is skipped, not fatal.
        if (!offered(kind, family)) continue;
        std::string id = placementId(kind, family);
        // A repeated pair keeps its first position, so ids in the list are unique.
        if (std::none_of(out.begin(), out.end(), [&](const Placement& q) { return q.id == id; }))
            out.push_back({id, kind, family});
        if (out.size() >= kMaxPlacements) break;
    }
    // May be empty: a stored empty list means nothing is placed and does not bring the defaults
    // back.
    return out;
}

// A change to a list that exists but cannot be read would replace the user's
// list with the defaults plus the change: refuse instead, and leave the file.
std::vector<Placement> PlacementStore::loadForChange() const {
    std::string problem;
    auto list = load(&problem);
    if (!problem.empty()) {
        // Must match the ending load() puts on its problems. It is cut off because a refused
        // change does not use the defaults.
        const std::string fallback = "; using every kind and family";
        if (problem.ends_with(fallback)) problem.resize(problem.size() - fallback.size());
        throw PlacementError(PlacementError::Reason::unreadable,
                             problem + "; fix or remove it before changing the placements");
    }
    return list;
}

void PlacementStore::save(const std::vector<Placement>& list) {
    nlohmann::ordered_json doc;
    doc["placements"] = nlohmann::ordered_json::array();
    for (const auto& p : list) doc["placements"].push_back({{"kind", p.kind}, {"family", p.family}});
    try {
        // Comes before the write, as the data directory may not exist yet at the first save.
        platform::makePrivateDirectories(dataDir_);
        platform::writePrivateFile(file_, jsonText(doc, 2) + "\n");
    } catch (const platform::FileError& e) {
        // Rethrown as the type the header promises for a write failure, so callers need not know
        // the platform's own.
        throw std::runtime_error(e.what());
    }
}

Placement PlacementStore::add(const std::string& kind, const std::string& family) {
    // Looked up apart from offered() only so that an unknown kind gets its own message. Both
    // checks precede the load, so an invalid request is refused without touching the file.
    const WidgetRow* row = findWidget(kind);
    if (!row) throw PlacementError(PlacementError::Reason::invalid, "unknown widget kind '" + kind + "'");
    if (!offered(kind, family))
        throw PlacementError(PlacementError::Reason::invalid, kind + " does not offer the family '" + family + "'");
    auto list = loadForChange();
    std::string id = placementId(kind, family);
    if (std::any_of(list.begin(), list.end(), [&](const Placement& p) { return p.id == id; }))
        throw PlacementError(PlacementError::Reason::duplicate, "'" + id + "' is already placed");
    if (list.size() >= kMaxPlacements) throw PlacementError(PlacementError::Reason::invalid, "too many placements");
    Placement placed{id, kind, family};
    list.push_back(placed);
    // The edited list is a local copy, so when this throws there is nothing to roll back.
    save(list);
    return placed;
}

Placement PlacementStore::remove(const std::string& id) {
    auto list = loadForChange();
    auto it = std::find_if(list.begin(), list.end(), [&](const Placement& p) { return p.id == id; });
    if (it == list.end()) throw PlacementError(PlacementError::Reason::notFound, "no placement '" + id + "'");
    // Copied first, since the erase invalidates the iterator.
    Placement removed = *it;
    list.erase(it);
    save(list);
    return removed;
}

std::string PlacementStore::stamp() const { return platform::fileStamp(file_); }

}  // namespace sysvane::host
