// Byte counts in the memory style (multiples of 1,024, with a unit), as the
// clean dialog shows the released amount.
#pragma once

#include <cstdint>
#include <string>

namespace sysvane {

// "Zero KB", "1 byte", "999 bytes", "879 KB", "1.5 MB", "1.15 GB" (en_US);
// numbers follow the locale's grouping and decimal mark, rounded half-even.
std::string memoryByteCount(std::int64_t bytes, const std::string& locale);

}  // namespace sysvane
