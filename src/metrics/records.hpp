// The plain records the samplers produce and the timeline entry carries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/color.hpp"

namespace sysvane {

// Memory breakdown: ten keys to byte counts, in key order, or empty when the counters are
// unreadable. A sorted list rather than a tree: every entry makes one, and ten nodes cost ten
// allocations to make and ten to free, where the list takes one.
class RAMInfo {
public:
    using value_type = std::pair<std::string, std::int64_t>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    RAMInfo() = default;
    RAMInfo(std::initializer_list<value_type> pairs) {
        for (const auto& [key, value] : pairs) (*this)[key] = value;
    }

    iterator begin() { return pairs_.begin(); }
    iterator end() { return pairs_.end(); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }
    std::size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    void reserve(std::size_t n) { pairs_.reserve(n); }

    const_iterator find(std::string_view key) const {
        auto it = lowerBound(key);
        return it != pairs_.end() && it->first == key ? it : pairs_.end();
    }
    iterator find(std::string_view key) {
        auto it = lowerBound(key);
        return it != pairs_.end() && it->first == key ? it : pairs_.end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    std::int64_t at(std::string_view key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("no " + std::string(key) + " in the memory breakdown");
        return it->second;
    }
    std::int64_t& operator[](std::string_view key) {
        auto it = lowerBound(key);
        if (it == pairs_.end() || it->first != key) it = pairs_.emplace(it, std::string(key), 0);
        return it->second;
    }
    // Adds a key after every one there, as a breakdown is made in key order; a key out of order
    // goes to its place.
    void append(std::string_view key, std::int64_t value) {
        if (pairs_.empty() || pairs_.back().first < key) pairs_.emplace_back(std::string(key), value);
        else (*this)[key] = value;
    }
    std::size_t erase(std::string_view key) {
        auto it = find(key);
        if (it == end()) return 0;
        pairs_.erase(it);
        return 1;
    }
    void clear() { pairs_.clear(); }
    bool operator==(const RAMInfo&) const = default;

private:
    template <class Self>
    static auto lowerBound(Self& pairs, std::string_view key) {
        return std::lower_bound(pairs.begin(), pairs.end(), key,
                                [](const value_type& pair, std::string_view k) { return pair.first < k; });
    }
    const_iterator lowerBound(std::string_view key) const { return lowerBound(pairs_, key); }
    iterator lowerBound(std::string_view key) { return lowerBound(pairs_, key); }

    std::vector<value_type> pairs_;
};

struct StorageInfo {
    double used = 0;
    double free = 0;
    double releasable = 0;
    double total = 0;
};

struct CPUInfo {
    double system = 0;
    double user = 0;
    double idle = 0;
    double nice = 0;
    double totalUsed = 0;
};

struct DeviceInfo {
    std::string model;
    std::string modelCode;
    std::string systemName;
    std::string osVersion;
    std::string osBuildVersion;
    std::string thermalStateText;
    ui::Color thermalStateColorHex;
    std::string uptime;
    std::string lastReboot;
    std::optional<bool> areHeadphonesAttached = false;  // nothing: the machine cannot tell
    bool multitaskingSupported = false;
    bool jailbroken = false;
    bool applePencil = false;
    bool fiveG = false;
    bool esim = false;
    bool usbC = false;
    bool dynamicIsland = false;
};

struct DisplayInfo {
    std::string screenRatio;
    std::string screenDiagonal;
    std::string ppi;
    std::int64_t screenBrightness = 0;
    std::string physicalResolution;
    std::string logicalResolution;
    std::string renderScale;
    // Nothing where the machine cannot tell (no screen, or a system without zoom or capture state).
    std::optional<bool> isZoomed = false;
    bool roundedDisplayCorners = false;
    std::optional<bool> isCaptured = false;
    std::optional<bool> isOled = false;
    bool isRetinaHd = false;
    std::int64_t maximumFramesPerSecond = 0;
};

struct BatteryInfo {
    std::string batteryState;
    bool lowPowerMode = false;
    float batteryLevel = 0.0f;  // NaN when the machine has no battery
    bool wirelessCharging = false;
    bool fastCharging = false;
};

struct GenericInfoNetwork {
    bool connectedToNetwork = false;
    bool personalHotspotActive = false;
    bool connectedToHotspot = false;
    bool connectedToVpn = false;
    bool connectedToCell = false;
    bool connectedToWifi = false;
};

struct DataUsageInfo {
    std::uint64_t wifiReceived = 0;
    std::uint64_t wifiSent = 0;
    std::uint64_t wirelessWanDataReceived = 0;
    std::uint64_t wirelessWanDataSent = 0;
    // Wired local links (a desktop's Ethernet), kept apart so they never read as Wi-Fi.
    std::uint64_t wiredReceived = 0;
    std::uint64_t wiredSent = 0;
};

struct NetworkInfo {
    GenericInfoNetwork generic;
    DataUsageInfo dataUsage;
};

}  // namespace sysvane
