// Checks of names and versions that come from outside (fixtures, options), so a typo is
// an error or a warning instead of a quiet fallback.
#pragma once

#include <string>
#include <string_view>

namespace sysvane::platform {

// "18", "18.0", "17.4.1": one to three dot-separated whole numbers.
bool isVersion(std::string_view version);
// An IANA zone name ICU knows ("Europe/Berlin", "UTC").
bool knownTimeZone(const std::string& name);
// A locale name whose language ICU knows ("de_DE", "en"); "xx_YY" or "klingon" are not.
bool usableLocale(const std::string& name);

}  // namespace sysvane::platform
