// The table of device models: one row per model, found by hardware identifier.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sysvane {

enum class DeviceFamily { none, mediaPlayer, phone, tablet, speaker };

// Model flags.
enum ModelFlag : unsigned {
    kDynamicIsland = 1u << 0,     // I
    kWirelessCharging = 1u << 1,  // W
    kFiveG = 1u << 2,             // 5
    kUsbC = 1u << 3,              // U
    kStylus = 1u << 4,            // S
};

struct DeviceModelRow {
    std::string_view key;          // the model's name in this table ("iPhone14Pro")
    std::string_view identifiers;  // hardware identifiers, separated by spaces
    std::string_view description;  // product name as the maker publishes it
    DeviceFamily family;
    double diagonal;  // inches; -1 when unknown
    double ratioWidth, ratioHeight;
    int ppi;  // -1 when unknown
    unsigned flags;
};

std::span<const DeviceModelRow> deviceModelTable();

// The model a device is: a row of the table, an unlisted identifier, or a simulator wrapping
// another model (which then answers with that model's values).
class DeviceModel {
public:
    // `simulated` is the identifier a simulator wraps; nothing on real hardware.
    static DeviceModel lookup(std::string_view identifier, const std::optional<std::string>& simulated = std::nullopt);

    const DeviceModelRow* row() const { return row_; }  // null when unlisted
    bool isSimulator() const { return simulator_; }
    const std::string& identifier() const { return identifier_; }

    std::string description() const;
    // The description with typographic characters replaced, safe for any font.
    std::string safeDescription() const;
    DeviceFamily family() const { return row_ ? row_->family : DeviceFamily::none; }
    double diagonal() const { return row_ ? row_->diagonal : -1; }
    double ratioWidth() const { return row_ ? row_->ratioWidth : -1; }
    double ratioHeight() const { return row_ ? row_->ratioHeight : -1; }
    std::optional<int> ppi() const { return row_ ? std::optional<int>(row_->ppi) : std::nullopt; }
    bool has(ModelFlag flag) const { return row_ && (row_->flags & flag) != 0; }

    // The fixed lists; membership compares display names, so an unlisted model is in none.
    bool withoutFastCharging() const;
    bool withoutEsim() const;
    bool withoutOled() const;

private:
    const DeviceModelRow* row_ = nullptr;
    bool simulator_ = false;
    std::string identifier_;
    std::string wrapped_;
};

}  // namespace sysvane
