/*
 * Turns a signed byte count into text by picking a unit on the magnitude, scaling, and letting ICU
 * format the number for the locale. Unit names and the zero text are fixed English.
 */
#include "cleaning/memory_byte_count.hpp"

#include <array>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace sysvane {

namespace {

std::string formatNumber(double value, int maxFractionDigits, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(icu::number::Precision::maxFraction(maxFractionDigits))
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    auto formatted = formatter.formatDouble(value, status);
    std::string out;
    // If ICU reports an error the number part stays empty.
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(out);
    return out;
}

}  // namespace

std::string memoryByteCount(std::int64_t bytes, const std::string& locale) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1 || bytes == -1) return formatNumber(static_cast<double>(bytes), 0, locale) + " byte";
    // Converting before taking the absolute value keeps the most negative 64-bit count from
    // overflowing.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1024) return formatNumber(static_cast<double>(bytes), 0, locale) + " bytes";

    static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double size = 1024;
    // The first unit whose next one is larger than the value, compared on the raw value.
    while (unit + 1 < kUnits.size() && magnitude >= size * 1024) {
        size *= 1024;
        ++unit;
    }
    // For example, 1,572,864 reaches MB and gives 1.5, while 1,048,575 is one byte short and stays
    // in KB as 1,024.
    const int digits = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    double value = static_cast<double>(bytes) / size;
    // Negative amounts from GB up round halves away from zero first: -1.125 becomes -1.13, while
    // 1.125 is left to half-even and becomes 1.12.
    if (value < 0 && unit >= 2) value = std::round(value * 100) / 100;
    return formatNumber(value, digits, locale) + " " + kUnits[unit];
}

}  // namespace sysvane
