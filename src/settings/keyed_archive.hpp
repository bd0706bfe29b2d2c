// The keyed-archive format the main application writes its archived settings in:
// a binary property list in the keyed archiver's layout ($archiver, $version,
// $top.root, $objects). Three roots matter here: a colour, a list of integers
// and a byte string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/preferences.hpp"
#include "ui/color.hpp"

namespace sysvane {

// What a keyed archive can hold for this system: a colour, a list of integers, a byte string.
using ArchivedValue = std::variant<ui::Color, std::vector<std::int64_t>, platform::Bytes>;

namespace keyed_archive {

enum class Status {
    ok,
    notArchive,  // not a binary plist, not in the archiver's layout, or broken inside (bad references)
    noRoot,      // a well-formed archive whose root is nil or missing
    otherKind,   // a well-formed archive of something else (a string, a dictionary, a list of texts...)
};

struct Decoded {
    Status status = Status::notArchive;
    std::optional<ArchivedValue> value;  // set exactly when status is ok
};

// Never throws; any input gives one of the statuses.
Decoded decode(std::span<const std::uint8_t> bytes);

// The archive of a value, written the way the platform writes it (a colour as
// UIColor with float32 components, -Double keys where float32 is not exact,
// NSColorSpace and NSRGB; a list as NSArray of numbers; bytes inline as NSData).
// Nothing for what has no archived form here: a colour that differs between
// light and dark appearance, or a component that is not finite or exceeds float range.
std::optional<platform::Bytes> encode(const ArchivedValue& value);

}  // namespace keyed_archive
}  // namespace sysvane
