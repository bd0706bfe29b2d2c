#include "platform/platform.hpp"

#include <charconv>

namespace sysvane::platform {

bool versionAtLeast(const std::string& version, int major, int minor, int patch) {
    int parts[3] = {0, 0, 0};
    const char* p = version.data();
    const char* end = p + version.size();
    for (int i = 0; i < 3 && p < end; ++i) {
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc()) return false;
        p = next;
        if (p < end) {
            if (*p != '.') return false;
            ++p;
        }
    }
    if (parts[0] != major) return parts[0] > major;
    if (parts[1] != minor) return parts[1] > minor;
    return parts[2] >= patch;
}

}  // namespace sysvane::platform
