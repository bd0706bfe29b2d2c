#include "platform/linux/parsers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sysvane::platform {

namespace {

// Space, tab, newline, carriage return and NUL, as one test: this runs for every byte of every
// kernel file an entry reads.
constexpr std::uint64_t kBlanks = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | 1ull;
bool blank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((kBlanks >> u) & 1) != 0;
}
bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Space is by far the most common blank of kernel text, and anything past it is no blank.
bool blankFast(char c) { return c == ' ' || (static_cast<unsigned char>(c) < ' ' && blank(c)); }
// Kernel files pad their columns with runs of spaces: those are passed eight at a time. These
// helpers run for every field of every line, so they are inlined into the loops.
[[gnu::always_inline]] inline const char* skipBlanks(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (const std::uint64_t other = word ^ kSpaces; other != 0) {
                p += std::countr_zero(other) / 8;  // the first byte that is no space
                break;
            }
            p += 8;
        }
    }
    while (p < end && blankFast(*p)) ++p;
    return p;
}

// Decimal digits from `p` to the first non-digit, as from_chars reads an unsigned count: at least
// one digit, and nothing when the value does not fit. `p` is left after the digits.
[[gnu::always_inline]] inline std::optional<std::uint64_t> leadingUnsigned(const char*& p, const char* end) {
    const char* const start = p;
    // Nineteen digits always fit in 64 bits; only the ones after need checking.
    const char* const unchecked = end - p > 19 ? p + 19 : end;
    std::uint64_t v = 0;
    for (; p < unchecked && digit(*p); ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
    if (p == start) return std::nullopt;
    bool overflow = false;
    for (; p < end && digit(*p); ++p) {
        overflow = overflow || __builtin_mul_overflow(v, 10u, &v);
        overflow = overflow || __builtin_add_overflow(v, static_cast<unsigned>(*p - '0'), &v);
    }
    if (overflow) return std::nullopt;
    return v;
}

// Bit i is set where byte i of p[0, n) is one of Cs (n at most 64): sixteen bytes a compare.
template <char... Cs>
[[gnu::always_inline]] inline std::uint64_t bytesMask(const char* p, std::size_t n) {
#if defined(__SSE2__)
    char tail[64];
    if (n < 64) {
        std::memset(tail, 'x', sizeof tail);
        std::memcpy(tail, p, n);
        p = tail;
    }
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i hits = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Cs)) | ...);
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hits))) << (16 * i);
    }
    return n < 64 ? mask & ((std::uint64_t{1} << n) - 1) : mask;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (((p[i] == Cs) || ...)) mask |= std::uint64_t{1} << i;
    return mask;
#endif
}
// The blanks: space, tab, newline, carriage return and NUL.
std::uint64_t blankMask(const char* p, std::size_t n) { return bytesMask<' ', '\t', '\n', '\r', '\0'>(p, n); }

// Where the first columns of [p, end) start, as offsets from p; how many there are, up to `want`.
// Kernel tables pad their columns with runs of blanks of every length: a byte loop mispredicts
// at the end of each run and each number, so the columns are found from masks of 64 bytes.
std::size_t columnStarts(const char* p, const char* end, std::size_t* starts, std::size_t want) {
    std::size_t found = 0;
    std::uint64_t before = 1;  // the byte before p counts as blank
    for (std::size_t base = 0; found < want && base < static_cast<std::size_t>(end - p); base += 64) {
        const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(end - p) - base);
        const std::uint64_t blanks = blankMask(p + base, n);
        const std::uint64_t bytes = n < 64 ? (std::uint64_t{1} << n) - 1 : ~std::uint64_t{0};
        for (std::uint64_t begins = ~blanks & bytes & ((blanks << 1) | before); begins != 0 && found < want;
             begins &= begins - 1)
            starts[found++] = base + static_cast<std::size_t>(std::countr_zero(begins));
        before = blanks >> 63;
    }
    return found;
}

template <std::size_t N>
struct Fields {
    std::array<std::string_view, N> at;
    std::size_t count = 0;
};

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
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;  // no division per value
}

}  // namespace

namespace {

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

// Calls f(key, value, eol) for each line with a colon: the key is what comes before its first
// colon, the value runs from after that colon to the line's end (its newline, or the end of the
// text). The colons and newlines are found from masks of 64 bytes and taken in order: a call to
// memchr for each, two a line, cost more than all the parsing after.
template <class F>
void forEachMeminfoLine(std::string_view text, F&& f) {
    const char* const begin = text.data();
    const std::size_t n = text.size();
    std::size_t line = 0;
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t colon = kNone;  // the current line's first
    for (std::size_t base = 0; base < n; base += 64) {
        for (std::uint64_t marks = bytesMask<':', '\n'>(begin + base, std::min<std::size_t>(64, n - base)); marks != 0;
             marks &= marks - 1) {
            const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(marks));
            if (begin[at] == '\n') {
                if (colon != kNone) f(text.substr(line, colon - line), begin + colon + 1, begin + at);
                line = at + 1;
                colon = kNone;
            } else if (colon == kNone) {
                colon = at;
            }
        }
    }
    if (colon != kNone) f(text.substr(line, colon - line), begin + colon + 1, begin + n);  // no newline at the end
}

// "   value[ kB]" after a key's colon. The value must be a whole field of digits, as "12x" is no
// count; any unit but kB leaves the number as it is.
std::optional<std::uint64_t> meminfoValue(const char* q, const char* eol) {
    q = skipBlanks(q, eol);
    auto v = leadingUnsigned(q, eol);
    if (!v || (q != eol && !blank(*q))) return std::nullopt;
    q = skipBlanks(q, eol);
    const bool kB = eol - q >= 2 && q[0] == 'k' && q[1] == 'B' && (eol - q == 2 || blank(q[2]));
    return saturatingMul(*v, kB ? 1024 : 1);
}

// Length and the outer bytes: cheap, and no two figures' keys share a slot (checked as the table
// is made), so a key is compared with one figure at most.
constexpr std::size_t kFigureSlots = 256;
constexpr std::size_t keySlot(std::string_view key) {
    if (key.empty()) return 0;
    return (key.size() + static_cast<unsigned char>(key.front()) * 9u + static_cast<unsigned char>(key.back())) %
           kFigureSlots;
}

// The figure's number at its key's slot, or -1.
constexpr auto kFigureTable = [] {
    std::array<std::int8_t, kFigureSlots> table{};
    for (auto& slot : table) slot = -1;
    for (std::size_t i = 0; i < Meminfo::kFigures.size(); ++i) {
        auto& slot = table[keySlot(Meminfo::kFigures[i])];
        if (slot >= 0) throw "two figures share a slot: change keySlot";
        slot = static_cast<std::int8_t>(i);
    }
    return table;
}();
static_assert(Meminfo::kFigures.size() <= 16, "a bit per figure in present_");

// Every figure's key is 4 to 16 bytes long, so two loads from each end compare it: a call to
// memcmp cost more than the rest of the lookup.
static_assert(std::all_of(Meminfo::kFigures.begin(), Meminfo::kFigures.end(),
                          [](std::string_view key) { return key.size() >= 4 && key.size() <= 16; }));
template <class Word>
bool sameEnds(const char* a, const char* b, std::size_t size) {
    Word a0, b0, a1, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + size - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + size - sizeof(Word), sizeof(Word));
    return a0 == b0 && a1 == b1;
}

[[gnu::always_inline]] inline int figureOf(std::string_view key) {
    const int figure = kFigureTable[keySlot(key)];
    if (figure < 0) return -1;
    const std::string_view name = Meminfo::kFigures[static_cast<std::size_t>(figure)];
    if (key.size() != name.size()) return -1;
    const bool same = name.size() >= 8 ? sameEnds<std::uint64_t>(key.data(), name.data(), name.size())
                                       : sameEnds<std::uint32_t>(key.data(), name.data(), name.size());
    return same ? figure : -1;
}

}  // namespace

std::optional<std::uint64_t> Meminfo::get(std::string_view key) const {
    if (const int figure = figureOf(key); figure >= 0) {
        if ((present_ >> figure & 1u) == 0) return std::nullopt;
        return figures_[static_cast<std::size_t>(figure)];
    }
    return scan(key);
}

std::optional<std::uint64_t> Meminfo::scan(std::string_view key) const {
    std::optional<std::uint64_t> last;
    forEachMeminfoLine(text_, [&](std::string_view k, const char* value, const char* eol) {
        if (k == key)
            if (auto v = meminfoValue(value, eol)) last = v;
    });
    return last;
}

bool Meminfo::empty() const {
    bool any = false;
    forEachMeminfoLine(text_, [&](std::string_view, const char* value, const char* eol) {
        any = any || meminfoValue(value, eol).has_value();
    });
    return !any;
}

std::uint64_t Meminfo::at(std::string_view key) const {
    if (auto v = get(key)) return *v;
    throw std::out_of_range("no " + std::string(key) + " in /proc/meminfo");
}

Meminfo parseMeminfo(std::string text) {
    Meminfo out;
    out.text_ = std::move(text);
    forEachMeminfoLine(out.text_, [&](std::string_view key, const char* value, const char* eol) {
        const int figure = figureOf(key);
        if (figure < 0) return;
        if (auto v = meminfoValue(value, eol)) {  // a later count replaces an earlier one
            out.figures_[static_cast<std::size_t>(figure)] = *v;
            out.present_ = static_cast<std::uint16_t>(out.present_ | 1u << figure);
        }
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
        const char* const end = line.data() + line.size();
        std::size_t starts[9];
        const std::size_t count = columnStarts(line.data(), end, starts, 9);
        if (count < 5) return false;
        const std::string_view first(line.data() + starts[0], static_cast<std::size_t>(end - line.data()) - starts[0]);
        if (!first.starts_with("cpu") || (first.size() > 3 && !blank(first[3]))) return false;
        std::uint64_t v[8] = {};
        for (std::size_t i = 1; i < count; ++i) {
            const char* p = line.data() + starts[i];
            auto n = leadingUnsigned(p, end);
            if (!n || (p < end && !blank(*p))) return false;  // a whole column of digits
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
        // Most of the file is per-processor and interrupt lines: look at a line's first word
        // before splitting it.
        std::size_t start = 0;
        while (start < line.size() && blank(line[start])) ++start;
        const std::string_view rest = line.substr(start);
        if (!rest.starts_with("btime") || (rest.size() > 5 && !blank(rest[5]))) return false;
        auto f = fields<3>(line);
        if (f.count == 2 && f.at[0] == "btime") out = parseInteger(f.at[1]);
        return out.has_value();
    });
    return out;
}

std::vector<InterfaceRecord> parseNetDev(std::string_view text) {
    std::vector<InterfaceRecord> out;
    out.reserve(16);
    forEachLine(text, [&](std::string_view line) {
        if (line.find('|') != std::string_view::npos) return;  // the two heading lines
        // Names may hold a colon themselves ("ibr10:30"); the counters never do, so the last
        // colon ends the name.
        const char* const begin = line.data();
        const char* const end = begin + line.size();
        const auto* colon = static_cast<const char*>(::memrchr(begin, ':', line.size()));
        if (!colon) return;
        // Sixteen counters follow; only the bytes received (the first) and sent (the ninth) are
        // kept, read straight from the text. A line with fewer counters is no interface's.
        std::size_t starts[16];
        if (columnStarts(colon + 1, end, starts, 16) < 16) return;
        std::uint64_t bytes[2] = {};
        for (std::size_t field : {0, 8}) {
            const char* p = colon + 1 + starts[field];
            auto v = leadingUnsigned(p, end);
            if (!v || (p < end && !blank(*p))) return;
            bytes[field / 8] = *v;
        }
        std::string name = trim(std::string_view(begin, static_cast<std::size_t>(colon - begin)));
        if (name.empty()) return;
        out.push_back({std::move(name), true, bytes[0], bytes[1], InterfaceKind::other});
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
