// Standard base64 (RFC 4648, with padding), for data on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysvane::host {

std::string toBase64(const std::vector<std::uint8_t>& bytes);
// Nothing unless the text is canonical base64: the standard alphabet, padded to a
// multiple of four, no white space, no bits left over.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

}  // namespace sysvane::host
