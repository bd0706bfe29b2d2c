#include "settings/number_text.hpp"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace sysvane {

namespace {
// One C locale for the life of the process; strtod_l never looks at the global one.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

std::optional<double> parseNumberText(std::string_view text) {
    if (text.empty() || isSpace(text.front())) return std::nullopt;
    // strtod needs a terminated string; a NUL inside the text then stops it short
    // of the end, which the length check below refuses.
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

}  // namespace sysvane
