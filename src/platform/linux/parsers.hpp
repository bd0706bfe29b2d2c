// Pure parsers of kernel text: each takes what a file holds and returns the reading, so they
// are tested on captured text without a machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace sysvane::platform {

std::string trim(std::string_view text);
std::string firstLine(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);  // decimal, blanks around allowed
std::optional<std::uint64_t> parseHex(std::string_view text);     // "0x1303"

// /proc/meminfo: every "Key: value [kB]" line, in bytes; a line whose value is no whole count is
// none. A key given twice reads as its last value that is a count.
class Meminfo {
public:
    std::optional<std::uint64_t> get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key).has_value(); }
    std::uint64_t at(std::string_view key) const;  // std::out_of_range when absent
    bool empty() const { return values_.empty(); }

private:
    friend Meminfo parseMeminfo(std::string_view text);
    // In the file's order: some fifty short keys, so a lookup walks them from the end.
    std::vector<std::pair<std::string, std::uint64_t>> values_;
};
Meminfo parseMeminfo(std::string_view text);

// The kernel's estimate of the memory that can be claimed without swapping: MemAvailable, or
// MemFree + Inactive(file) + SReclaimable on kernels before 3.14; nothing without MemFree.
// The sampler's free figures and the cleaner's safety floor both stand on it.
std::optional<std::uint64_t> availableMemory(const Meminfo& m);

// The six page counts from /proc/meminfo (nothing without MemFree). Free and inactive are cut
// from the kernel's estimate of available memory (see the definition), so that used memory agrees
// with free(1); active is the kernel's active list; wired is what it cannot page out (unevictable
// and locked pages, its unreclaimable slab, stacks, page tables and per-CPU areas); purgeable is
// the slab it may drop at will (reclaimable caches); compressed is the zswap pool. Counts past
// 32 bits are capped.
std::optional<VMStatistics64> vmStatisticsFromMeminfo(const Meminfo& m, std::uint64_t pageSize);

// The total "cpu" line of /proc/stat: user and nice as they are; system with the time spent on
// interrupts; idle with the time spent waiting for I/O. Steal time belongs to other guests and is
// left out. Each counter modulo 2^32, as the phone's counters wrap.
std::optional<CpuLoadTicks> parseCpuLine(std::string_view stat);
// "btime" of /proc/stat: boot time in seconds since 1970.
std::optional<std::int64_t> parseBootTime(std::string_view stat);

// /proc/net/dev: one link-level record per interface with its 64-bit byte counters.
std::vector<InterfaceRecord> parseNetDev(std::string_view text);

// A volume's capacities from its statvfs counts (blocks of frsize bytes). The total is what this
// user can have, used + available: the blocks reserved for root are neither free to the user nor
// used by anyone, so counting them as used would put a near-empty disk at 5 % or more. Used,
// available and their ratio then read as df's Used, Avail and Use%; the total is smaller than
// df's Size by the reserved blocks. Linux keeps no store of space it would free for an important
// write, so the capacity for important use is the available space itself. Byte counts past the
// signed 64-bit range are capped.
VolumeCapacities capacitiesFromStatvfs(std::uint64_t blocks, std::uint64_t freeBlocks, std::uint64_t availableBlocks,
                                       std::uint64_t blockSize);

// An IPv4 address in network byte order as dotted decimal ("192.168.1.4"), as inet_ntop writes
// it; written here, as inet_ntop goes through sprintf, a tenth of an entry's time.
std::string ipv4Text(std::uint32_t networkOrder);

// os-release: KEY=value lines, values unquoted.
std::map<std::string, std::string> parseOsRelease(std::string_view text);
// The distribution's name without a trailing " GNU/Linux" or " Linux" ("Debian GNU/Linux" ->
// "Debian"): every name here is a Linux, and the short name leaves room for the version.
std::string distributionName(std::string_view osReleaseName);

// Desktop or handheld, from the DMI chassis type or the device tree's chassis-type.
struct FormFactor {
    Idiom idiom = Idiom::mac;
    bool desktop = true;
};
FormFactor formFactorFromDmi(int chassisType);
FormFactor formFactorFromDeviceTree(std::string_view chassisType);

// One thermal zone: its temperature and trip points, in millidegrees Celsius.
struct ThermalTrip {
    std::string type;  // active, passive, hot, critical
    std::int64_t temp = 0;
};
struct ThermalZone {
    std::int64_t temp = 0;
    std::vector<ThermalTrip> trips;
};
// 0 nominal, 1 fair (past an active trip: fans run), 2 serious (past a passive trip: the kernel
// throttles), 3 critical (past a hot or critical trip); the worst zone counts.
int thermalStateOf(const std::vector<ThermalZone>& zones);

// One power supply's attributes (the files of /sys/class/power_supply/NAME).
struct PowerSupply {
    std::string type;    // Battery, Mains, USB, ...
    std::string scope;   // "Device" for a peripheral's own battery
    std::string status;  // Charging, Discharging, Full, Not charging, Unknown
    std::optional<std::int64_t> present, capacity, energyNow, energyFull, chargeNow, chargeFull;
};
// The system battery: level from capacity, else energy or charge now over full; several batteries
// weigh by their full charge. State: charging wins, then discharging; full or plugged-in
// "not charging" reads full. No system battery: not present (undetermined, level -1).
BatteryReading batteryFrom(const std::vector<PowerSupply>& supplies);

// The preferred mode of a DRM connector: the first line of "modes" ("1920x1200").
std::optional<std::pair<int, int>> preferredMode(std::string_view modes);
// The refresh rate of an EDID's first detailed timing, in whole hertz.
std::optional<int> refreshRateFromEdid(std::string_view edid);

}  // namespace sysvane::platform
