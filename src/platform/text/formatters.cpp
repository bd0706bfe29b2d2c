#include "platform/text/formatters.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace sysvane::text {

namespace {

namespace number = icu::number;

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// How a count is written: bounded fraction digits, fixed (zero-padded, ungrouped) fraction digits,
// or at most three significant digits.
enum class Digits { maxFraction, fixedFraction, significant3 };

// Localized number formatters are immutable and safe to share between threads; building one is
// the expensive part, so each shape is built once per locale.
std::string formatNumber(double value, Digits digits, int fraction, const std::string& locale) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, Digits, int>, number::LocalizedNumberFormatter> cache;
    const number::LocalizedNumberFormatter* formatter;
    {
        std::lock_guard lock(mutex);
        auto key = std::make_tuple(locale, digits, fraction);
        auto it = cache.find(key);
        if (it == cache.end()) {
            auto base =
                number::NumberFormatter::withLocale(icu::Locale(locale.c_str())).roundingMode(UNUM_ROUND_HALFEVEN);
            switch (digits) {
                case Digits::maxFraction: base = base.precision(number::Precision::maxFraction(fraction)); break;
                case Digits::fixedFraction:
                    base = base.precision(number::Precision::fixedFraction(fraction)).grouping(UNUM_GROUPING_OFF);
                    break;
                case Digits::significant3: base = base.precision(number::Precision::maxSignificantDigits(3)); break;
            }
            it = cache.emplace(key, std::move(base)).first;
        }
        formatter = &it->second;  // map nodes are stable
    }
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter->formatDouble(value, status);
    if (U_FAILURE(status)) return std::to_string(value);
    return toUtf8(formatted.toString(status));
}

constexpr std::array<const char*, 9> kUnitLabels = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

double unitSize(int unit, ByteCountStyle style) {
    double base = (style == ByteCountStyle::file || style == ByteCountStyle::decimal) ? 1000.0 : 1024.0;
    return std::pow(base, unit);
}

bool allowed(unsigned units, int unit) {
    if (unit == 8) return (units & useYBOrHigher) != 0;
    return (units & (1u << unit)) != 0;
}

// The unit a value is written in: automatic (KB while below 1 MB, and so on, capped at EB), or
// the one allowed unit, or the largest allowed unit not above the value, else the smallest allowed.
int chooseUnit(double magnitude, unsigned units, ByteCountStyle style) {
    if (units == 0 || units == useAll) {
        if (magnitude < unitSize(1, style)) return 0;
        for (int u = 1; u < 6; ++u)
            if (magnitude < unitSize(u + 1, style)) return u;
        return 6;
    }
    int largest = -1, smallest = -1;
    for (int u = 0; u <= 8; ++u) {
        if (!allowed(units, u)) continue;
        if (smallest < 0) smallest = u;
        if (unitSize(u, style) <= magnitude) largest = u;
    }
    return largest >= 0 ? largest : smallest;
}

}  // namespace

namespace {

// An exact whole count, grouped in the locale's notation: a double would round counts past 2^53.
std::string formatExactCount(const std::string& digits, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    if (U_FAILURE(status)) return digits;
    return toUtf8(formatted.toString(status));
}

// The byte-count rules over a count given as its value (a double, as the unit arithmetic works on
// one anyway) and its exact decimal digits, so signed and unsigned counts share one path.
std::string formatBytes(double value, const std::string& exactDigits, const ByteCountOptions& o,
                        const std::string& locale) {
    if (value == 0 && o.allowsNonnumericFormatting && o.includesCount && o.includesUnit) return "Zero KB";

    const double magnitude = std::fabs(value);
    const int unit = chooseUnit(magnitude, o.allowedUnits, o.style);

    std::string count;
    std::string label;
    if (unit == 0) {
        count = formatNumber(value, Digits::maxFraction, 0, locale);
        label = magnitude == 1 ? "byte" : "bytes";
    } else {
        double scaled = value / unitSize(unit, o.style);
        if (o.isAdaptive) {
            int fraction = unit == 1 ? 0 : unit == 2 ? 1 : 2;
            if (unit >= 3 && scaled < 0) scaled = std::round(scaled * 100) / 100;
            count = formatNumber(scaled, o.zeroPadsFractionDigits ? Digits::fixedFraction : Digits::maxFraction,
                                 fraction, locale);
        } else if (std::fabs(scaled) >= 1000) {
            count = formatNumber(scaled, Digits::maxFraction, 0, locale);
        } else {
            count = formatNumber(scaled, Digits::significant3, 0, locale);
        }
        label = kUnitLabels[static_cast<std::size_t>(unit)];
    }

    std::string out;
    if (o.includesCount) out = count;
    if (o.includesUnit) out += (out.empty() ? "" : " ") + label;
    if (o.includesActualByteCount && unit != 0) out += " (" + formatExactCount(exactDigits, locale) + " bytes)";
    return out;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, const ByteCountOptions& o, const std::string& locale) {
    return formatBytes(static_cast<double>(bytes), std::to_string(bytes), o, locale);
}

std::string formatUnsignedByteCount(std::uint64_t bytes, const ByteCountOptions& o, const std::string& locale) {
    return formatBytes(static_cast<double>(bytes), std::to_string(bytes), o, locale);
}

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle s) {
    switch (s) {
        case DateStyle::none: return icu::DateFormat::kNone;
        case DateStyle::shortStyle: return icu::DateFormat::kShort;
        case DateStyle::medium: return icu::DateFormat::kMedium;
        case DateStyle::longStyle: return icu::DateFormat::kLong;
        case DateStyle::full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// ICU date formatters keep a calendar they mutate while formatting, so they are not shared
// between threads: each thread keeps its own, built once per locale, zone and shape, with
// the last text it made: every entry formats the same instant (the last restart) again.
struct CachedDateFormat {
    std::unique_ptr<icu::DateFormat> format;
    std::optional<double> lastMillis;
    std::string lastText;
};

CachedDateFormat& cachedDateFormat(const std::string& key, const std::function<icu::DateFormat*()>& make) {
    thread_local std::map<std::string, CachedDateFormat> cache;
    auto& slot = cache[key];
    if (!slot.format) slot.format.reset(make());
    return slot;
}

std::string formatWith(CachedDateFormat& cached, platform::TimePoint when) {
    if (!cached.format) return {};
    double millis = std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
    if (cached.lastMillis != millis) {
        icu::UnicodeString out;
        cached.format->format(millis, out);
        cached.lastText = toUtf8(out);
        cached.lastMillis = millis;
    }
    return cached.lastText;
}

icu::TimeZone* zoneNamed(const std::string& name) {
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name));
}

}  // namespace

std::string formatDate(platform::TimePoint when, DateStyle dateStyle, DateStyle timeStyle, const std::string& locale,
                       const std::string& timeZone) {
    // Every entry asks for the same shape in the same zone and locale: the last formatter used
    // is kept by those parts, so that no key is built and looked up for it.
    struct Last {
        std::string locale, timeZone;
        DateStyle date = DateStyle::none, time = DateStyle::none;
        CachedDateFormat* format = nullptr;
    };
    thread_local Last last;
    if (last.format && last.date == dateStyle && last.time == timeStyle && last.locale == locale &&
        last.timeZone == timeZone)
        return formatWith(*last.format, when);
    std::string key = "s|" + locale + "|" + timeZone + "|" + std::to_string(static_cast<int>(dateStyle)) + "|" +
                      std::to_string(static_cast<int>(timeStyle));
    auto& format = cachedDateFormat(key, [&]() -> icu::DateFormat* {
        icu::DateFormat* f = icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle),
                                                                     icu::Locale(locale.c_str()));
        if (f) f->adoptTimeZone(zoneNamed(timeZone));
        return f;
    });
    last = Last{locale, timeZone, dateStyle, timeStyle, &format};  // the cache never lets go of a formatter
    return formatWith(format, when);
}

std::string formatDatePattern(platform::TimePoint when, const std::string& pattern, const std::string& locale,
                              const std::string& timeZone) {
    std::string key = "p|" + locale + "|" + timeZone + "|" + pattern;
    auto& format = cachedDateFormat(key, [&]() -> icu::DateFormat* {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                         icu::Locale(locale.c_str()), status);
        if (U_FAILURE(status)) return nullptr;
        f->adoptTimeZone(zoneNamed(timeZone));
        return f.release();
    });
    return formatWith(format, when);
}

namespace {

// A locale's unit texts for durations. Every hour and minute text is made once, when the
// locale is first asked for: the uptime moves every minute, and formatting it anew each
// time brought a megabyte of the locale's tables and code back into memory each time.
// Days change once a day; the last day's text is kept.
struct DurationTexts {
    std::array<number::LocalizedNumberFormatter, 3> units;  // day, hour, minute
    std::array<std::string, 24> hours;
    std::array<std::string, 60> minutes;
    std::int64_t day = -1;
    std::string dayText;

    std::string write(int unit, std::int64_t n) const {
        UErrorCode status = U_ZERO_ERROR;
        auto formatted = units[static_cast<std::size_t>(unit)].formatInt(n, status);
        return U_FAILURE(status) ? std::to_string(n) : toUtf8(formatted.toString(status));
    }
};

}  // namespace

std::string formatDurationAbbreviated(double seconds, const std::string& locale) {
    static std::mutex mutex;
    static std::map<std::string, DurationTexts> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(locale);
    if (it == cache.end()) {
        auto narrow = [&](const icu::MeasureUnit& unit) {
            return number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                .unit(unit)
                .unitWidth(UNUM_UNIT_WIDTH_NARROW)
                .precision(number::Precision::integer());
        };
        DurationTexts texts;
        texts.units = {narrow(icu::MeasureUnit::getDay()), narrow(icu::MeasureUnit::getHour()),
                       narrow(icu::MeasureUnit::getMinute())};
        for (std::size_t h = 0; h < texts.hours.size(); ++h)
            texts.hours[h] = texts.write(1, static_cast<std::int64_t>(h));
        for (std::size_t m = 0; m < texts.minutes.size(); ++m)
            texts.minutes[m] = texts.write(2, static_cast<std::int64_t>(m));
        it = cache.emplace(locale, std::move(texts)).first;
    }
    DurationTexts& texts = it->second;
    const std::int64_t minutes = seconds > 0 && std::isfinite(seconds) ? static_cast<std::int64_t>(seconds / 60) : 0;
    const std::int64_t days = minutes / 1440, hours = minutes / 60 % 24, rest = minutes % 60;
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += ' ';
        out += part;
    };
    if (days != 0) {
        if (texts.day != days) {
            texts.dayText = texts.write(0, days);
            texts.day = days;
        }
        add(texts.dayText);
    }
    if (hours != 0) add(texts.hours[static_cast<std::size_t>(hours)]);
    if (rest != 0) add(texts.minutes[static_cast<std::size_t>(rest)]);
    return out.empty() ? texts.minutes[0] : out;
}

void prepareFormatters(const std::string& locale, const std::string& timeZone, platform::TimePoint firstDate) {
    for (int fraction = 0; fraction <= 2; ++fraction) {
        formatNumber(1234.5, Digits::maxFraction, fraction, locale);
        formatNumber(1234.5, Digits::fixedFraction, fraction, locale);
    }
    formatNumber(1234.5, Digits::significant3, 0, locale);
    formatExactCount("1234", locale);
    formatDate(firstDate, DateStyle::shortStyle, DateStyle::shortStyle, locale, timeZone);
    formatDurationAbbreviated(3723, locale);
}

}  // namespace sysvane::text
