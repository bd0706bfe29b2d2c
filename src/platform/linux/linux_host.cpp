#include <unistd.h>

#include "platform/linux/linux_sources.hpp"
#include "platform/linux/parsers.hpp"

namespace sysvane::platform {

std::optional<VMStatistics64> LinuxHost::vmStatistics64() {
    auto text = files_.read(meminfo_);
    auto page = pageSize();
    if (!text || !page) return std::nullopt;
    auto fields = parseMeminfo(std::move(*text));
    if (auto total = fields.get("MemTotal")) {
        std::lock_guard lock(mutex_);
        physical_ = *total;
    }
    return vmStatisticsFromMeminfo(fields, *page);
}

// The page size is the running kernel's; a captured tree is read with it too.
std::optional<std::uint64_t> LinuxHost::pageSize() {
    long size = ::sysconf(_SC_PAGESIZE);
    if (size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// Physical memory is MemTotal: what the kernel manages, as free(1) reports it.
std::uint64_t LinuxHost::physicalMemory() {
    {
        std::lock_guard lock(mutex_);
        if (physical_ != 0) return physical_;
    }
    auto text = files_.read(meminfo_);
    if (!text) return 0;
    auto total = parseMeminfo(std::move(*text)).get("MemTotal");
    if (!total) return 0;
    std::lock_guard lock(mutex_);
    physical_ = *total;
    return physical_;
}

std::optional<CpuLoadTicks> LinuxHost::cpuLoad() {
    auto text = files_.readForPass(stat_);
    if (!text) return std::nullopt;
    return parseCpuLine(*text);
}

double LinuxHost::absoluteTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace sysvane::platform
