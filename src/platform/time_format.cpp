/*
 * Converts between TimePoint and RFC 3339 text. Writing floors to milliseconds and fills a fixed
 * template in UTC. Reading walks the text once from left to right through two small helpers
 * sharing one index, then validates the fields, applies the offset and checks the range before
 * going to the finer unit.
 */
#include "platform/time_format.hpp"

#include <cctype>
#include <chrono>

namespace sysvane::platform {

std::string formatRfc3339(TimePoint when) {
    using namespace std::chrono;
    // Floor, not a cast, so times before 1970 round towards the past and the time of day stays
    // non-negative: one nanosecond before the epoch is 1969-12-31T23:59:59.999Z.
    auto ms = floor<milliseconds>(when);
    auto days = floor<std::chrono::days>(ms);
    year_month_day ymd{days};
    hh_mm_ss time{ms - days};
    // Written digit by digit: every entry writes two dates, and printf's parsing of its pattern
    // was most of the cost. A TimePoint's years (1677 to 2262) always take four digits.
    std::string out = "0000-00-00T00:00:00.000Z";
    // Fills `width` digits from right to left, so short values get leading zeros: 7 in width 2
    // writes "07".
    auto put = [&](std::size_t at, long value, int width) {
        for (int k = width - 1; k >= 0; --k, value /= 10)
            out[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<int>(ymd.year()), 4);
    put(5, static_cast<unsigned>(ymd.month()), 2);
    put(8, static_cast<unsigned>(ymd.day()), 2);
    put(11, static_cast<long>(time.hours().count()), 2);
    put(14, static_cast<long>(time.minutes().count()), 2);
    put(17, static_cast<long>(time.seconds().count()), 2);
    put(20, static_cast<long>(time.subseconds().count()), 3);
    return out;
}

std::optional<TimePoint> parseRfc3339(std::string_view s, bool* outOfRange) {
    using namespace std::chrono;
    if (outOfRange) *outOfRange = false;
    std::size_t i = 0;
    // Needs exactly n digits; a sign, a space or the end of the text gives nothing.
    auto digits = [&](int n) -> std::optional<int> {
        int v = 0;
        for (int k = 0; k < n; ++k, ++i) {
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // Advances only on a match and ignores case, so "t" and "z" are accepted as well.
    auto lit = [&](char c) {
        if (i < s.size() && (s[i] == c || std::tolower(static_cast<unsigned char>(s[i])) == std::tolower(c))) {
            ++i;
            return true;
        }
        return false;
    };
    auto y = digits(4);
    if (!y || !lit('-')) return std::nullopt;
    auto mo = digits(2);
    if (!mo || !lit('-')) return std::nullopt;
    auto d = digits(2);
    if (!d || !lit('T')) return std::nullopt;
    auto h = digits(2);
    if (!h || !lit(':')) return std::nullopt;
    auto mi = digits(2);
    if (!mi || !lit(':')) return std::nullopt;
    auto se = digits(2);
    if (!se) return std::nullopt;
    nanoseconds fraction{0};
    if (lit('.')) {
        long long value = 0, scale = 1000000000;
        std::size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            // The scale falls to a tenth per digit: ".25" adds 2 * 100000000 and 5 * 10000000,
            // giving 250000000 ns. Digits after the ninth are read but dropped.
            if (scale > 1) {
                scale /= 10;
                value += (s[i] - '0') * scale;
            }
            ++i;
        }
        if (i == start) return std::nullopt;
        fraction = nanoseconds(value);
    }
    minutes offset{0};
    if (lit('Z')) {
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        auto oh = digits(2);
        if (!oh || !lit(':')) return std::nullopt;
        auto om = digits(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        // Minutes ahead of UTC, subtracted below: 12:00+02:00 becomes 10:00Z.
        offset = minutes(sign * (*oh * 60 + *om));
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // ok() rejects dates such as 30 February. Second 60 is allowed for leap seconds and rolls over
    // into the next minute.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
    // Whole seconds first: they cannot overflow for any four-digit year, and tell whether
    // the nanoseconds of a TimePoint can hold the date (a day of margin at both ends).
    sys_seconds whole = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*se} - offset;
    constexpr auto limit = duration_cast<seconds>(TimePoint::duration::max()) - days{1};
    if (whole.time_since_epoch() > limit || whole.time_since_epoch() < -limit) {
        if (outOfRange) *outOfRange = true;
        return std::nullopt;
    }
    // The fraction is under one second, so the day of margin leaves room for it.
    return time_point_cast<TimePoint::duration>(whole) + duration_cast<TimePoint::duration>(fraction);
}

}  // namespace sysvane::platform
