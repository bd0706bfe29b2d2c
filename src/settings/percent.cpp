/*
 * Turns counts, byte amounts, single-precision levels and ready-made percentages into int
 * percentages, holding results beyond int's range at INT_MIN or INT_MAX. Counts are worked out in
 * 128-bit integers, so nothing is rounded before the final division. Amounts join that path when
 * both are whole doubles below 2^53. Levels are read from their decimal digits instead of being
 * multiplied.
 */
#include "settings/percent.hpp"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

namespace sysvane {

namespace {

// The bounds are tested before the cast because converting an out-of-range floating value to int
// is undefined. NaN would pass both tests, so callers refuse non-finite input first.
int clampToInt(long double value) {
    if (value >= INT_MAX) return INT_MAX;
    if (value <= INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

__extension__ typedef __int128 Wide;  // count × 200 never overflows it

constexpr double kExactLimit = 9007199254740992.0;  // 2^53: every whole double below it is exact

}  // namespace

std::optional<int> wholePercentOfCounts(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return std::nullopt;
    const Wide percent = static_cast<Wide>(part) * 100 / whole;  // truncates toward zero
    if (percent >= INT_MAX) return INT_MAX;
    if (percent <= INT_MIN) return INT_MIN;
    return static_cast<int>(percent);
}

std::optional<int> nearestPercentOfCounts(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return std::nullopt;
    // Widened before negating, since the lowest int64 has no positive counterpart in 64 bits.
    const Wide magnitude = part < 0 ? -static_cast<Wide>(part) : static_cast<Wide>(part);
    // Adding whole before dividing by twice whole adds one half: 1 of 8 gives (200 + 8) / 16 = 13,
    // and -1 of 8 gives -13.
    const Wide nearest = (magnitude * 200 + whole) / (static_cast<Wide>(whole) * 2);
    const Wide percent = part < 0 ? -nearest : nearest;
    if (percent >= INT_MAX) return INT_MAX;
    if (percent <= INT_MIN) return INT_MIN;
    return static_cast<int>(percent);
}

std::optional<int> wholePercentOfAmounts(double part, double whole) {
    if (!std::isfinite(part) || !std::isfinite(whole) || !(whole > 0)) return std::nullopt;
    if (std::trunc(part) == part && std::trunc(whole) == whole && std::fabs(part) < kExactLimit && whole < kExactLimit)
        return wholePercentOfCounts(static_cast<std::int64_t>(part), static_cast<std::int64_t>(whole));
    return clampToInt(std::trunc(static_cast<long double>(part) / whole * 100));
}

std::optional<int> wholePercentOfLevel(double level) {
    if (!std::isfinite(level)) return std::nullopt;
    if (std::fabs(level) > FLT_MAX) return level > 0 ? INT_MAX : INT_MIN;  // beyond single precision
    const float reported = static_cast<float>(level);
    // The shortest fixed form that reads back to the same float: the digits the platform meant.
    char digits[64];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, reported, std::chars_format::fixed);
    if (ec != std::errc()) return clampToInt(std::trunc(static_cast<long double>(reported) * 100));
    const char* p = digits;
    const bool negative = *p == '-';
    if (negative) ++p;
    long long percent = 0;
    for (; p < end && *p != '.'; ++p) {
        percent = percent * 10 + (*p - '0');
        // Stopping here keeps a long run of digits from overflowing percent, and leaves room for
        // the × 100 below.
        if (percent > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    percent *= 100;
    if (p < end) ++p;  // the point
    // Takes two decimals and drops the rest: "0.299" gives 20 + 9 = 29, while "0.5" runs out of
    // digits and gives 50 + 0.
    for (int scale = 10; scale >= 1; scale /= 10) percent += (p < end ? *p++ - '0' : 0) * scale;
    return clampToInt(negative ? -percent : percent);
}

std::optional<int> wholePercentOfShare(double percent) {
    if (!std::isfinite(percent)) return std::nullopt;
    return clampToInt(std::trunc(percent));
}

}  // namespace sysvane
