// Numbers held as text, read with the C library's conversion in the C locale.
#pragma once

#include <optional>
#include <string_view>

namespace sysvane {

// The whole text as one floating-point number in strtod's C-locale syntax
// (decimal, hexadecimal, "inf", "nan", ...), whatever the process locale is.
// Nothing when the text is empty, starts with white space, or has anything
// after the number. Out-of-range values come back as strtod gives them
// (infinity, or a value rounded toward zero).
std::optional<double> parseNumberText(std::string_view text);

}  // namespace sysvane
