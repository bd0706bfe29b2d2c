// Byte counts as the platform's byte-count formatter writes them (adaptive
// digits, half-even rounding, "Zero KB", upper-case units).
#pragma once

#include <cstdint>
#include <string>

namespace sysvane {

// file: 1000 bytes per KB (storage); memory: 1024 (memory).
enum class ByteCountStyle { file, memory, decimal, binary };

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, const std::string& locale = "en_US");

}  // namespace sysvane
