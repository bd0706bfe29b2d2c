/*
 * Writes a byte count as a number and a unit. It picks the largest unit that fits, scales the
 * value and lets ICU round and write it for the locale; the unit labels stay English.
 */
#include "presentation/byte_count.hpp"

#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdlib>

namespace sysvane {

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, const std::string& locale) {
    if (bytes == 0) return "Zero KB";
    const double base = (style == ByteCountStyle::file || style == ByteCountStyle::decimal) ? 1000.0 : 1024.0;
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Converted to double before fabs, so the most negative 64-bit value does not overflow.
    double magnitude = std::fabs(static_cast<double>(bytes));
    std::string unit;
    double value = static_cast<double>(bytes);
    int fraction = 0;
    if (bytes == 1 || bytes == -1) {
        unit = "byte";
    } else if (magnitude < base) {
        unit = "bytes";
    } else {
        // The first unit whose next-larger unit exceeds the raw value; EB is the cap.
        int k = 0;
        double size = base;
        // With base 1000, 1500000 reaches 1000 * 1000 but not 1000 times that, so size ends at
        // 1000000 and the text is "1.5 MB".
        while (k < 5 && magnitude >= size * base) {
            size *= base;
            ++k;
        }
        unit = units[k];
        value = static_cast<double>(bytes) / size;
        fraction = k == 0 ? 0 : k == 1 ? 1 : 2;
        // Negative values from GB up are rounded half away from zero first: -1.125 becomes -1.13,
        // while 1.125 goes through half-even to 1.12.
        if (k >= 2 && value < 0) value = std::round(value * 100) / 100;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                       .precision(icu::number::Precision::maxFraction(fraction))
                                       .roundingMode(UNUM_ROUND_HALFEVEN)
                                       .formatDouble(value, status)
                                       .toString(status);
    std::string number;
    // If ICU fails, the value is still written, as a plain whole number.
    if (U_FAILURE(status)) number = std::to_string(static_cast<long long>(std::llround(value)));
    else formatted.toUTF8String(number);
    return number + " " + unit;
}

}  // namespace sysvane
