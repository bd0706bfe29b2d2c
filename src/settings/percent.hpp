// Whole percentages as a person reads them: the integer part of a share × 100, computed so
// that exact inputs give exact integers. A ratio of two counts worked out in floating point
// lands a hair below its integer (57,000 of 100,000 pages gives 56.999…), and a level the
// platform reports in single precision reads below its decimal when widened (0.42f is
// 0.4199999869…); either way the truncation drops a whole percent.
#pragma once

#include <cstdint>
#include <optional>

namespace sysvane {

// part ÷ whole × 100, truncated toward zero, in whole numbers; nothing when whole ≤ 0.
std::optional<int> wholePercentOfCounts(std::int64_t part, std::int64_t whole);

// part ÷ whole × 100 rounded to the nearest whole number, halves away from zero, in whole
// numbers; nothing when whole ≤ 0.
std::optional<int> nearestPercentOfCounts(std::int64_t part, std::int64_t whole);

// The same for amounts held as doubles (storage bytes): exact while both are whole numbers
// within 2^53, the plain quotient otherwise; nothing when either is not finite or whole ≤ 0.
std::optional<int> wholePercentOfAmounts(double part, double whole);

// A level of 0…1 that the platform reported in single precision, read as the decimal the
// platform meant (its shortest form: 0.42f is "0.42"), × 100 and truncated toward zero.
// Levels outside 0…1 are kept as they are (−1 gives −100); nothing when not finite.
std::optional<int> wholePercentOfLevel(double level);

// A share already in percent (0…100, as the processor shares are), truncated toward zero and
// kept within int; nothing when it is not finite.
std::optional<int> wholePercentOfShare(double percent);

}  // namespace sysvane
