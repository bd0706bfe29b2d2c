/*
 * Pins the text that the byte count, date and duration formatters return for fixed input. Each
 * call names its locale, and each date call its time zone, so the results do not follow the
 * machine's own settings. The byte count tests go from the plain styles to rounding and then to
 * single options.
 */
#include <gtest/gtest.h>

#include "platform/text/formatters.hpp"
#include "platform/time_format.hpp"

namespace sysvane::text {
namespace {

// The file style divides by 1000 and the memory style by 1024: 900000 is 900 KB in one and 878.9,
// shown as 879 KB, in the other. KB gets no decimals, MB at most one and GB two, with trailing
// zeros dropped. The unit is chosen before rounding, so 999999 reads 1,000 KB and not 1 MB.
// Negative counts choose their unit by size and keep the sign.
TEST(ByteCountFormatter, PlatformExamplesInFileAndMemoryStyles) {
    struct Case {
        std::int64_t bytes;
        const char* file;
        const char* memory;
    };
    for (auto c : std::vector<Case>{{0, "Zero KB", "Zero KB"},
                                    {1, "1 byte", "1 byte"},
                                    {2, "2 bytes", "2 bytes"},
                                    {999, "999 bytes", "999 bytes"},
                                    {1000, "1 KB", "1,000 bytes"},
                                    {1024, "1 KB", "1 KB"},
                                    {900000, "900 KB", "879 KB"},
                                    {1500000, "1.5 MB", "1.4 MB"},
                                    {1572864, "1.6 MB", "1.5 MB"},
                                    {12345678, "12.3 MB", "11.8 MB"},
                                    {123456789, "123.5 MB", "117.7 MB"},
                                    {1234567898, "1.23 GB", "1.15 GB"},
                                    {4294967296, "4.29 GB", "4 GB"},
                                    {17179869184, "17.18 GB", "16 GB"},
                                    {1000000000000, "1 TB", "931.32 GB"},
                                    {-1234567898, "-1.23 GB", "-1.15 GB"},
                                    {-1, "-1 byte", "-1 byte"},
                                    {999999, "1,000 KB", "977 KB"}}) {
        EXPECT_EQ(formatByteCount(c.bytes, ByteCountStyle::file, "en_US"), c.file) << c.bytes;
        EXPECT_EQ(formatByteCount(c.bytes, ByteCountStyle::memory, "en_US"), c.memory) << c.bytes;
    }
}

TEST(ByteCountFormatter, DecimalAndBinaryMatchFileAndMemoryAndRoundHalfEven) {
    EXPECT_EQ(formatByteCount(900000, ByteCountStyle::decimal, "en_US"), "900 KB");
    EXPECT_EQ(formatByteCount(900000, ByteCountStyle::binary, "en_US"), "879 KB");
    // Half-even: 1.5 KB and 2.5 KB both round to 2.
    EXPECT_EQ(formatByteCount(1500, ByteCountStyle::file, "en_US"), "2 KB");
    // 2.5 is the value that tells half-even from rounding half up, which would give 3.
    EXPECT_EQ(formatByteCount(2500, ByteCountStyle::file, "en_US"), "2 KB");
}

TEST(ByteCountFormatter, OptionsAndLocale) {
    ByteCountOptions gb;
    gb.allowedUnits = useGB;
    EXPECT_EQ(formatByteCount(0, gb, "en_US"), "Zero KB");  // the zero text ignores the unit set
    EXPECT_EQ(formatByteCount(10'000'000, gb, "en_US"), "0.01 GB");
    // Reuses the options above: with the words for zero switched off, the unit limit applies to
    // zero too.
    gb.allowsNonnumericFormatting = false;
    EXPECT_EQ(formatByteCount(0, gb, "en_US"), "0 GB");

    ByteCountOptions plain;
    plain.allowsNonnumericFormatting = false;
    EXPECT_EQ(formatByteCount(0, plain, "en_US"), "0 bytes");
    ByteCountOptions noUnit;
    noUnit.includesUnit = false;
    EXPECT_EQ(formatByteCount(0, noUnit, "en_US"), "0");
    EXPECT_EQ(formatByteCount(1500000, noUnit, "en_US"), "1.5");

    ByteCountOptions several;
    several.allowedUnits = useMB | useGB;
    EXPECT_EQ(formatByteCount(500'000, several, "en_US"), "0.5 MB");  // below every unit: the smallest
    EXPECT_EQ(formatByteCount(2'500'000'000, several, "en_US"), "2.5 GB");

    ByteCountOptions padded;
    // Padding fills up to the decimals of the unit: two for GB, one for MB.
    padded.zeroPadsFractionDigits = true;
    EXPECT_EQ(formatByteCount(2'000'000'000, padded, "en_US"), "2.00 GB");
    EXPECT_EQ(formatByteCount(3'000'000, padded, "en_US"), "3.0 MB");

    ByteCountOptions fixed;
    // Three significant digits now replace the fixed decimals per unit, so 1020 keeps its 1.02
    // where the adaptive form would give 1 KB.
    fixed.isAdaptive = false;
    EXPECT_EQ(formatByteCount(1020, fixed, "en_US"), "1.02 KB");
    EXPECT_EQ(formatByteCount(12'345'678, fixed, "en_US"), "12.3 MB");

    ByteCountOptions actual;
    actual.includesActualByteCount = true;
    EXPECT_EQ(formatByteCount(1'500'000, actual, "en_US"), "1.5 MB (1,500,000 bytes)");
    // A count already shown in bytes is not repeated in brackets.
    EXPECT_EQ(formatByteCount(12, actual, "en_US"), "12 bytes");

    EXPECT_EQ(formatByteCount(1'500'000, ByteCountStyle::file, "de_DE"), "1,5 MB");
    EXPECT_EQ(formatByteCount(1'234'567'898, ByteCountStyle::memory, "de_DE"), "1,15 GB");
    EXPECT_EQ(formatByteCount(1'234'567'898'000, ByteCountStyle::file, "de_DE"), "1,23 TB");
}

TEST(DateFormatter, ShortStylesAndPatterns) {
    auto t = *platform::parseRfc3339("2026-03-01T14:05:00Z");
    EXPECT_EQ(formatDate(t, DateStyle::shortStyle, DateStyle::shortStyle, "en_US", "UTC"), "3/1/26, 2:05\u202FPM");
    EXPECT_EQ(formatDate(t, DateStyle::shortStyle, DateStyle::shortStyle, "de_DE", "Europe/Berlin"), "01.03.26, 15:05");
    EXPECT_EQ(formatDatePattern(t, "EEEE, dd MMMM", "en_US", "UTC"), "Sunday, 01 March");
    EXPECT_EQ(formatDatePattern(t, "EEE d MMM HH:mm", "en_US", "America/New_York"), "Sun 1 Mar 09:05");
}

TEST(DurationFormatter, AbbreviatedDaysHoursMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut off, not rounded: 12 minutes 59 seconds gives 12m. Units that are zero are
    // left out, 0m remains when nothing else does, and a negative duration reads 0m.
    for (auto c : std::vector<Case>{{(3 * 86400) + (4 * 3600) + (12 * 60) + 59, "3d 4h 12m"},
                                    {3600 + 10, "1h"},
                                    {86400 + 31 * 60, "1d 31m"},
                                    {59, "0m"},
                                    {0, "0m"},
                                    {-5, "0m"},
                                    {400 * 86400.0, "400d"},
                                    {401 * 86400.0 + 23 * 3600, "401d 23h"},
                                    {3 * 86400.0 + 60, "3d 1m"}})
        EXPECT_EQ(formatDurationAbbreviated(c.seconds, "en_US"), c.text) << c.seconds;
    // Another locale keeps texts of its own.
    EXPECT_EQ(formatDurationAbbreviated(3 * 86400.0 + 60, "de_DE"), formatDurationAbbreviated(3 * 86400.0 + 60, "de"));
    // Guards the equality above, which would also hold if both German forms fell back to the
    // English text.
    EXPECT_NE(formatDurationAbbreviated(3 * 86400.0 + 60, "de_DE"), "3d 1m");
}

}  // namespace
}  // namespace sysvane::text
