#include "platform/linux/parsers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace sysvane::platform {

namespace {

// Space, tab, newline, carriage return and NUL.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

template <std::size_t N>
struct Fields {
    std::array<std::string_view, N> at;
    std::size_t count = 0;
};

// The first N blank-separated fields of a line; count says how many there are.
template <std::size_t N>
Fields<N> fields(std::string_view line) {
    Fields<N> out;
    std::size_t i = 0;
    while (i < line.size() && out.count < N) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) out.at[out.count++] = line.substr(start, i - start);
    }
    return out;
}

// A field that is wholly decimal digits, without a sign, and fits 64 bits: "12x" is no count.
std::optional<std::uint64_t> countField(std::string_view field) {
    std::uint64_t v = 0;
    const char* const end = field.data() + field.size();
    auto [stop, ec] = std::from_chars(field.data(), end, v);
    if (field.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return v;
}

// Calls f with each line; an f that returns a bool stops the walk by returning true.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        if constexpr (std::is_same_v<decltype(f(text)), bool>) {
            if (f(text.substr(0, nl))) return;
        } else {
            f(text.substr(0, nl));
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Sums and scalings of kernel figures saturate: a corrupt or hostile file must not wrap.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

}  // namespace

std::string trim(std::string_view t) { return std::string(trimmed(t)); }

std::string firstLine(std::string_view text) { return trim(text.substr(0, text.find('\n'))); }

std::optional<std::int64_t> parseInteger(std::string_view text) {
    const std::string_view t = trimmed(text);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {

// "   value[ kB]" after a key's colon: a count, in bytes when its unit is kB; any other unit
// leaves the number as it is.
std::optional<std::uint64_t> meminfoValue(std::string_view value) {
    const auto f = fields<2>(value);
    if (f.count == 0) return std::nullopt;
    auto v = countField(f.at[0]);
    if (!v) return std::nullopt;
    return saturatingMul(*v, f.count == 2 && f.at[1] == "kB" ? 1024 : 1);
}

}  // namespace

std::optional<std::uint64_t> Meminfo::get(std::string_view key) const {
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)  // the last count of a key stands
        if (it->first == key) return it->second;
    return std::nullopt;
}

std::uint64_t Meminfo::at(std::string_view key) const {
    if (auto v = get(key)) return *v;
    throw std::out_of_range("no " + std::string(key) + " in /proc/meminfo");
}

Meminfo parseMeminfo(std::string_view text) {
    Meminfo out;
    out.values_.reserve(64);
    forEachLine(text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        if (auto v = meminfoValue(line.substr(colon + 1))) out.values_.emplace_back(line.substr(0, colon), *v);
    });
    return out;
}

namespace {

// Inactive(file) appeared with the split page lists (2.6.28); before that, the whole list.
std::uint64_t inactiveFileOf(const Meminfo& m) {
    if (auto v = m.get("Inactive(file)")) return *v;
    return m.get("Inactive").value_or(0);
}

}  // namespace

std::optional<std::uint64_t> availableMemory(const Meminfo& m) {
    if (auto v = m.get("MemAvailable")) return v;
    auto free = m.get("MemFree");
    if (!free) return std::nullopt;
    return saturatingAdd(saturatingAdd(*free, inactiveFileOf(m)), m.get("SReclaimable").value_or(0));
}

std::optional<VMStatistics64> vmStatisticsFromMeminfo(const Meminfo& m, std::uint64_t pageSize) {
    if (pageSize == 0 || !m.contains("MemFree")) return std::nullopt;
    auto get = [&](std::string_view key) -> std::uint64_t { return m.get(key).value_or(0); };
    auto pages = [&](std::uint64_t bytes) { return bytes / pageSize; };
    auto counter = [](std::uint64_t count) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
    };

    // The breakdown counts used = total - free, or total - free - inactive while inactive memory
    // is hidden. Mapping the kernel's lists literally (free = MemFree) would count the whole page
    // cache as used. Instead the pair is cut from the kernel's own estimate of what can be
    // claimed without swapping:
    //   available = MemAvailable, or MemFree + Inactive(file) + SReclaimable on kernels before
    //               3.14, which do not publish it;
    //   inactive  = Inactive(file), the file cache the kernel reclaims first, but never more than
    //               available (the estimate can fall below it under pressure);
    //   free      = available - inactive, so it never goes negative.
    // So with inactive hidden, used = MemTotal - MemAvailable (what free(1) calls used), and
    // without, the inactive file cache counts as used on top. Both are whole pages, each within
    // a page of the byte figure. Active is the kernel's active list; wired, purgeable and
    // compressed as described in the header.
    const std::uint64_t availablePages = pages(availableMemory(m).value_or(0));
    const std::uint64_t inactivePages = std::min(pages(inactiveFileOf(m)), availablePages);

    VMStatistics64 s;
    s.free_count = counter(availablePages - inactivePages);
    s.inactive_count = counter(inactivePages);
    s.active_count = counter(pages(get("Active")));
    std::uint64_t wired = 0;
    for (auto key : {"Unevictable", "SUnreclaim", "KernelStack", "PageTables", "Percpu"})
        wired = saturatingAdd(wired, get(key));
    s.wire_count = counter(pages(wired));
    s.purgeable_count = counter(pages(get("SReclaimable")));
    s.compressor_page_count = counter(pages(get("Zswap")));
    return s;
}

std::optional<CpuLoadTicks> parseCpuLine(std::string_view stat) {
    std::optional<CpuLoadTicks> out;
    // The total line comes first: the hundreds of lines after it are not walked.
    forEachLine(stat, [&](std::string_view line) {
        const auto f = fields<9>(line);
        if (f.count < 5 || f.at[0] != "cpu") return false;
        std::uint64_t v[8] = {};
        for (std::size_t i = 1; i < f.count; ++i) {
            auto n = countField(f.at[i]);
            if (!n) return false;
            v[i - 1] = *n;
        }
        // user nice system idle iowait irq softirq steal
        auto wrap = [](std::uint64_t x) { return static_cast<std::uint32_t>(x); };
        out = CpuLoadTicks{wrap(v[0]), wrap(v[2] + v[5] + v[6]), wrap(v[3] + v[4]), wrap(v[1])};
        return true;
    });
    return out;
}

std::optional<std::int64_t> parseBootTime(std::string_view stat) {
    std::optional<std::int64_t> out;
    forEachLine(stat, [&](std::string_view line) {
        const auto f = fields<3>(line);
        if (f.count == 2 && f.at[0] == "btime") out = parseInteger(f.at[1]);
        return out.has_value();
    });
    return out;
}

std::vector<InterfaceRecord> parseNetDev(std::string_view text) {
    std::vector<InterfaceRecord> out;
    forEachLine(text, [&](std::string_view line) {
        if (line.find('|') != std::string_view::npos) return;  // the two heading lines
        // Names may hold a colon themselves ("ibr10:30"); the counters never do, so the last
        // colon ends the name.
        const auto colon = line.rfind(':');
        if (colon == std::string_view::npos) return;
        // Sixteen counters follow; only the bytes received (the first) and sent (the ninth) are
        // kept. A line with fewer counters is no interface's.
        const auto f = fields<16>(line.substr(colon + 1));
        if (f.count < 16) return;
        const auto received = countField(f.at[0]), sent = countField(f.at[8]);
        if (!received || !sent) return;
        std::string name = trim(line.substr(0, colon));
        if (name.empty()) return;
        out.push_back({std::move(name), true, *received, *sent, InterfaceKind::other});
    });
    return out;
}

std::string ipv4Text(std::uint32_t networkOrder) {
    unsigned char bytes[4];
    std::memcpy(bytes, &networkOrder, 4);  // the first byte in memory is the first number
    char text[16];
    char* end = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *end++ = '.';
        end = std::to_chars(end, text + sizeof text, static_cast<unsigned>(bytes[i])).ptr;
    }
    return std::string(text, end);
}

std::string distributionName(std::string_view name) {
    for (std::string_view suffix : {" GNU/Linux", " Linux"}) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            std::string_view rest = name.substr(0, name.size() - suffix.size());
            if (rest.find_first_not_of(' ') != std::string_view::npos) return std::string(rest);
        }
    }
    return std::string(name);
}

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> out;
    forEachLine(text, [&](std::string_view raw) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') return;
        auto eq = line.find('=');
        if (eq == std::string::npos) return;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        out[line.substr(0, eq)] = value;
    });
    return out;
}

FormFactor formFactorFromDmi(int chassisType) {
    switch (chassisType) {
        case 11: return {Idiom::phone, false};  // hand held
        case 30:
        case 32: return {Idiom::pad, false};  // tablet, detachable
        default: return {Idiom::mac, true};   // desktops, laptops, servers, and the unknown
    }
}

FormFactor formFactorFromDeviceTree(std::string_view chassisType) {
    std::string t = trim(chassisType);
    if (t == "handset" || t == "watch") return {Idiom::phone, false};
    if (t == "tablet") return {Idiom::pad, false};
    return {Idiom::mac, true};
}

int thermalStateOf(const std::vector<ThermalZone>& zones) {
    int worst = 0;
    for (const auto& zone : zones) {
        for (const auto& trip : zone.trips) {
            if (trip.temp <= 0 || zone.temp < trip.temp) continue;
            int state = trip.type == "active"                             ? 1
                        : trip.type == "passive"                          ? 2
                        : (trip.type == "hot" || trip.type == "critical") ? 3
                                                                          : 0;
            worst = std::max(worst, state);
        }
    }
    return worst;
}

BatteryReading batteryFrom(const std::vector<PowerSupply>& supplies) {
    double weighted = 0, weights = 0;
    bool any = false, charging = false, discharging = false, full = true;
    for (const auto& s : supplies) {
        if (s.type != "Battery" || s.scope == "Device" || s.present.value_or(1) == 0) continue;
        std::optional<double> level;
        if (s.capacity) level = static_cast<double>(*s.capacity) / 100.0;
        else if (s.energyNow && s.energyFull && *s.energyFull > 0)
            level = static_cast<double>(*s.energyNow) / static_cast<double>(*s.energyFull);
        else if (s.chargeNow && s.chargeFull && *s.chargeFull > 0)
            level = static_cast<double>(*s.chargeNow) / static_cast<double>(*s.chargeFull);
        if (!level) continue;
        double weight = static_cast<double>(s.energyFull.value_or(s.chargeFull.value_or(1)));
        if (weight <= 0) weight = 1;
        weighted += std::clamp(*level, 0.0, 1.0) * weight;
        weights += weight;
        any = true;
        charging |= s.status == "Charging";
        discharging |= s.status == "Discharging";
        full &= s.status == "Full" || s.status == "Not charging";
    }
    if (!any) {
        BatteryReading none;
        none.present = false;
        return none;
    }
    BatteryReading r;
    r.level = static_cast<float>(weighted / weights);
    r.state = charging ? 2 : discharging ? 1 : full ? 3 : 0;
    return r;
}

VolumeCapacities capacitiesFromStatvfs(std::uint64_t blocks, std::uint64_t freeBlocks, std::uint64_t availableBlocks,
                                       std::uint64_t blockSize) {
    auto bytes = [&](std::uint64_t count) -> std::int64_t {
        std::uint64_t b;
        if (__builtin_mul_overflow(count, blockSize, &b) || b > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
        return static_cast<std::int64_t>(b);
    };
    // A file system that reports more free than all its blocks (or more available than free)
    // is taken at its smaller word: nothing is used, nothing more than free is available.
    const std::uint64_t used = blocks - std::min(freeBlocks, blocks);
    const std::uint64_t available = std::min(availableBlocks, freeBlocks);
    VolumeCapacities caps;
    caps.available = bytes(available);
    caps.total = bytes(used) > INT64_MAX - *caps.available ? INT64_MAX : bytes(used) + *caps.available;
    caps.availableForImportantUsage = caps.available;
    return caps;
}

std::optional<std::pair<int, int>> preferredMode(std::string_view modes) {
    std::string line = firstLine(modes);
    auto x = line.find('x');
    if (x == std::string::npos) return std::nullopt;
    int w = 0, h = 0;
    auto [e1, ec1] = std::from_chars(line.data(), line.data() + x, w);
    auto [e2, ec2] = std::from_chars(line.data() + x + 1, line.data() + line.size(), h);
    if (ec1 != std::errc() || ec2 != std::errc() || e1 != line.data() + x || w <= 0 || h <= 0) return std::nullopt;
    (void)e2;  // interlaced modes end in "i"
    return std::make_pair(w, h);
}

std::optional<int> refreshRateFromEdid(std::string_view edid) {
    static constexpr unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(edid[i])); };
    for (std::size_t i = 0; i < 8; ++i)
        if (b(i) != header[i]) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 128; ++i) sum += b(i);
    if (sum % 256 != 0) return std::nullopt;
    const std::size_t d = 54;  // first detailed timing descriptor
    double clock = (b(d) | (b(d + 1) << 8)) * 10000.0;
    unsigned hTotal = (b(d + 2) | ((b(d + 4) >> 4) << 8)) + (b(d + 3) | ((b(d + 4) & 0xF) << 8));
    unsigned vTotal = (b(d + 5) | ((b(d + 7) >> 4) << 8)) + (b(d + 6) | ((b(d + 7) & 0xF) << 8));
    if (clock <= 0 || hTotal == 0 || vTotal == 0) return std::nullopt;
    return static_cast<int>(std::lround(clock / (hTotal * static_cast<double>(vTotal))));
}

}  // namespace sysvane::platform
