#include "metrics/disk.hpp"

namespace sysvane {

std::int64_t DiskStatus::totalSpace(Context&) { return 0; }
std::int64_t DiskStatus::freeSpace(Context&) { return 0; }
std::int64_t DiskStatus::releasableSpace(Context&) { return 0; }
std::int64_t DiskStatus::usedSpace(Context&) { return 0; }

}  // namespace sysvane
