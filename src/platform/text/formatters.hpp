// Formatters of the text layer: byte counts, dates and durations, written the
// way the phone platform writes them, over ICU number and date formatting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.hpp"

namespace sysvane::text {

// file and decimal count 1000 bytes per KB; memory and binary 1024.
enum class ByteCountStyle { file = 0, memory = 1, decimal = 2, binary = 3 };

// Units a byte count may use; none set means any.
enum ByteCountUnits : unsigned {
    useBytes = 1u << 0,
    useKB = 1u << 1,
    useMB = 1u << 2,
    useGB = 1u << 3,
    useTB = 1u << 4,
    usePB = 1u << 5,
    useEB = 1u << 6,
    useZB = 1u << 7,
    useYBOrHigher = 0xFF00u,
    useAll = 0xFFFFu,
};

struct ByteCountOptions {
    ByteCountStyle style = ByteCountStyle::file;
    unsigned allowedUnits = 0;
    bool allowsNonnumericFormatting = true;  // "Zero KB" for 0
    bool includesUnit = true;
    bool includesCount = true;
    bool includesActualByteCount = false;  // "… (N bytes)"
    bool isAdaptive = true;                // fraction digits by unit; else about 3 significant digits
    bool zeroPadsFractionDigits = false;
};

// "1.23 GB", "879 KB", "Zero KB"; numbers in the locale's notation, unit labels as the platform writes them.
std::string formatByteCount(std::int64_t bytes, const ByteCountOptions& options, const std::string& locale);
inline std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, const std::string& locale) {
    ByteCountOptions o;
    o.style = style;
    return formatByteCount(bytes, o, locale);
}

// The same rules for an unsigned count, such as a 64-bit traffic counter: a count past the
// signed range is written from its real value ("18.45 EB" for 2^64 - 1), never wrapped negative.
std::string formatUnsignedByteCount(std::uint64_t bytes, const ByteCountOptions& options, const std::string& locale);
inline std::string formatUnsignedByteCount(std::uint64_t bytes, ByteCountStyle style, const std::string& locale) {
    ByteCountOptions o;
    o.style = style;
    return formatUnsignedByteCount(bytes, o, locale);
}

enum class DateStyle { none, shortStyle, medium, longStyle, full };

// A date in `timeZone` (IANA name) by the locale's date and time styles, as ICU writes it.
std::string formatDate(platform::TimePoint when, DateStyle dateStyle, DateStyle timeStyle, const std::string& locale,
                       const std::string& timeZone);
// A date by an LDML pattern ("EEEE, d MMM").
std::string formatDatePattern(platform::TimePoint when, const std::string& pattern, const std::string& locale,
                              const std::string& timeZone);

// Days, hours and minutes in the abbreviated style: whole minutes (floored),
// zero units dropped, narrow units joined by a space ("3d 4h 12m"); nothing
// left gives "0m". Negative intervals count as zero.
std::string formatDurationAbbreviated(double seconds, const std::string& locale);

// Loads what formatting for one locale and zone needs: the shared number and duration
// formatters are built, and the locale's date data is loaded (date formatters themselves are
// each thread's own), so a long-running program pays for it at start rather than in its first
// round. The calling thread's short date and time formatter writes `firstDate` once: a first
// text runs code a formatter never runs again, and the text is kept for that instant.
void prepareFormatters(const std::string& locale, const std::string& timeZone, platform::TimePoint firstDate = {});

}  // namespace sysvane::text
