// The one way the host writes a JSON document as text. Strings in it may hold
// outside bytes (a file's name or contents quoted in an error, a stored value)
// that are not UTF-8; those become U+FFFD instead of throwing, so no answer,
// event or listing fails (or ends a thread) over a stray byte.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sysvane::host {

template <class Json>
std::string jsonText(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sysvane::host
