/*
 * Turns a timeline entry into an indented, labelled block of text for the terminal, and separately
 * escapes text for HTML. The summary is built in one string stream, so the number format set at
 * its start holds for the lines after it. Missing memory figures and a missing battery reading get
 * words in place of numbers. The two functions share no state.
 */
#include "describe.hpp"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "cli.hpp"
#include "platform/time_format.hpp"

namespace sysvane::host {

// Each line starts with the caller's indent and ends with a newline, the last one included, so the
// result can be printed as it stands. The cpuSinceBoot flag changes only the wording; the figures
// are printed as given.
std::string describeEntry(const WETimelineEntry& e, const std::string& indent, bool cpuSinceBoot) {
    std::ostringstream out;
    // One decimal for floating-point values only; integers are not affected. A storage value of
    // 1.26e9 bytes prints as 1.3 GB.
    out << std::fixed << std::setprecision(1);
    out << indent << "date        " << platform::formatRfc3339(e.date) << "\n";
    out << indent << "memory      ";
    if (e.RAMInfo.empty()) {
        out << "unavailable\n";
    } else {
        // A key missing from a non-empty map counts as 0, so the line is still printed, with a
        // zero for that figure.
        auto get = [&](const char* k) {
            auto it = e.RAMInfo.find(k);
            return it == e.RAMInfo.end() ? 0 : it->second;
        };
        out << get("used") / 1048576 << " MiB used of " << get("total") / 1048576 << " MiB\n";
    }
    // Storage is divided by 1e9 (decimal GB), while memory above uses 1048576 (binary MiB), so the
    // two lines are not in related units.
    out << indent << "storage     " << e.STORAGEInfo.used / 1e9 << " GB used, " << e.STORAGEInfo.free / 1e9
        << " GB free, " << e.STORAGEInfo.releasable / 1e9 << " GB releasable, " << e.STORAGEInfo.total / 1e9
        << " GB total\n";
    out << indent << "processor   " << e.CPUInfo.totalUsed
        << (cpuSinceBoot ? " % used on average since boot" : " % used") << " (system " << e.CPUInfo.system << ", user "
        << e.CPUInfo.user << ", nice " << e.CPUInfo.nice << ", idle " << e.CPUInfo.idle << ")\n";
    // Model names and versions come from firmware and release files: escaped for the terminal.
    out << indent << "device      " << safe(e.DEVICEInfo.model) << " (" << safe(e.DEVICEInfo.modelCode) << "), "
        << safe(e.DEVICEInfo.systemName) << " " << safe(e.DEVICEInfo.osVersion) << ", thermal "
        << e.DEVICEInfo.thermalStateText << ", up " << e.DEVICEInfo.uptime << "\n";
    out << indent << "display     " << e.DISPLAYInfo.logicalResolution << " pt, " << e.DISPLAYInfo.renderScale << ", "
        << e.DISPLAYInfo.maximumFramesPerSecond << " fps\n";
    const auto& g = e.NETWORKInfo.generic;
    const auto& u = e.NETWORKInfo.dataUsage;
    out << indent << "network     " << (g.connectedToWifi ? "Wi-Fi " : "") << (g.connectedToCell ? "cellular " : "")
        << (g.connectedToVpn ? "VPN " : "") << (g.connectedToNetwork ? "connected" : "not connected") << "; Wi-Fi "
        << u.wifiReceived << " B in / " << u.wifiSent << " B out, wired " << u.wiredReceived << " B in / "
        << u.wiredSent << " B out, cellular " << u.wirelessWanDataReceived << " B in / " << u.wirelessWanDataSent
        << " B out\n";
    out << indent << "battery     ";
    // A NaN or infinite level stands for no battery. Otherwise the value is a fraction: 0.875
    // prints as 87.5 %.
    if (std::isfinite(e.BATTERYInfo)) out << e.BATTERYInfo * 100 << " %\n";
    else out << "none\n";
    return out.str();
}

// Works in one pass over the source, so the ampersands it adds are not escaped again: a<b becomes
// a&lt;b. Calling it on its own output would escape twice. Single quotes pass through unchanged.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace sysvane::host
