/*
 * Turns a timeline entry, or a whole timeline, into JSON. The timeline overload converts each
 * entry through the entry overload, which in turn hands the device and display records to the two
 * file-local helpers and builds the remaining groups inline. The objects are ordered_json, so keys
 * come out in the order they are written here, and moving a line changes the printed text.
 */
#include "timeline/entry_json.hpp"

#include <cmath>

#include "platform/time_format.hpp"

namespace sysvane {

using nlohmann::ordered_json;

namespace {

// A fact the machine cannot tell is null.
ordered_json orNull(const std::optional<bool>& flag) { return flag ? ordered_json(*flag) : ordered_json(nullptr); }

// The thermal colour is reduced to the hex text of its light variant; the dark one is not carried
// into the JSON. An unknown headphone state stays distinct from false because it goes through
// orNull.
ordered_json toJson(const DeviceInfo& d) {
    return {
        {"model", d.model},
        {"modelCode", d.modelCode},
        {"systemName", d.systemName},
        {"osVersion", d.osVersion},
        {"osBuildVersion", d.osBuildVersion},
        {"thermalStateText", d.thermalStateText},
        {"thermalStateColorHex", ui::toHex(d.thermalStateColorHex.light)},
        {"uptime", d.uptime},
        {"lastReboot", d.lastReboot},
        {"areHeadphonesAttached", orNull(d.areHeadphonesAttached)},
        {"multitaskingSupported", d.multitaskingSupported},
        {"jailbroken", d.jailbroken},
        {"applePencil", d.applePencil},
        {"fiveG", d.fiveG},
        {"esim", d.esim},
        {"usbC", d.usbC},
        {"dynamicIsland", d.dynamicIsland},
    };
}

// Zoomed, captured and OLED are the three facts that may be unknown here, so each can be true,
// false or null; the other fields are written as they stand.
ordered_json toJson(const DisplayInfo& d) {
    return {
        {"screenRatio", d.screenRatio},
        {"screenDiagonal", d.screenDiagonal},
        {"ppi", d.ppi},
        {"screenBrightness", d.screenBrightness},
        {"physicalResolution", d.physicalResolution},
        {"logicalResolution", d.logicalResolution},
        {"renderScale", d.renderScale},
        {"isZoomed", orNull(d.isZoomed)},
        {"roundedDisplayCorners", d.roundedDisplayCorners},
        {"isCaptured", orNull(d.isCaptured)},
        {"isOled", orNull(d.isOled)},
        {"isRetinaHd", d.isRetinaHd},
        {"maximumFramesPerSecond", d.maximumFramesPerSecond},
    };
}

}  // namespace

// The record is copied into the JSON, so the result does not depend on the entry staying alive. A
// battery level of 0.5 is written as 0.5, while NaN or an infinity becomes null.
ordered_json toJson(const WETimelineEntry& e) {
    // Starts as an explicit object because a default ordered_json is null: with no memory figures
    // the output is {} and not null.
    ordered_json ram = ordered_json::object();
    for (const auto& [key, value] : e.RAMInfo) ram[key] = value;
    const auto& g = e.NETWORKInfo.generic;
    const auto& u = e.NETWORKInfo.dataUsage;
    return {
        {"date", platform::formatRfc3339(e.date)},
        {"RAMInfo", ram},
        {"STORAGEInfo",
         {{"used", e.STORAGEInfo.used},
          {"free", e.STORAGEInfo.free},
          {"releasable", e.STORAGEInfo.releasable},
          {"total", e.STORAGEInfo.total}}},
        {"CPUInfo",
         {{"system", e.CPUInfo.system},
          {"user", e.CPUInfo.user},
          {"idle", e.CPUInfo.idle},
          {"nice", e.CPUInfo.nice},
          {"totalUsed", e.CPUInfo.totalUsed}}},
        {"DEVICEInfo", toJson(e.DEVICEInfo)},
        {"DISPLAYInfo", toJson(e.DISPLAYInfo)},
        {"NETWORKInfo",
         {{"generic",
           {{"connectedToNetwork", g.connectedToNetwork},
            {"personalHotspotActive", g.personalHotspotActive},
            {"connectedToHotspot", g.connectedToHotspot},
            {"connectedToVpn", g.connectedToVpn},
            {"connectedToCell", g.connectedToCell},
            {"connectedToWifi", g.connectedToWifi}}},
          {"dataUsage",
           {{"wifiReceived", u.wifiReceived},
            {"wifiSent", u.wifiSent},
            {"wirelessWanDataReceived", u.wirelessWanDataReceived},
            {"wirelessWanDataSent", u.wirelessWanDataSent},
            {"wiredReceived", u.wiredReceived},
            {"wiredSent", u.wiredSent}}}}},
        // Unknown (no battery) is null rather than a level: a reader of older entries, which
        // always carry a number, reads these as before.
        {"BATTERYInfo", std::isfinite(e.BATTERYInfo) ? ordered_json(e.BATTERYInfo) : ordered_json(nullptr)},
    };
}

// Entries keep their order in the vector, and the reload date is written in the same RFC 3339 form
// as the entry dates.
ordered_json toJson(const Timeline& t) {
    // An explicit array, so a timeline without entries prints [] and not null.
    ordered_json entries = ordered_json::array();
    for (const auto& e : t.entries) entries.push_back(toJson(e));
    // The doubled braces around "after" matter: a list of key and value pairs becomes an object,
    // whereas a single pair of braces would make policy a two-element array of strings.
    return {{"entries", entries}, {"policy", {{"after", platform::formatRfc3339(t.reloadAfter)}}}};
}

}  // namespace sysvane
