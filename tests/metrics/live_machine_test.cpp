// The live machine: figures cross-checked against independent tools read at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "metrics/cpu.hpp"
#include "metrics/disk.hpp"
#include "metrics/memory.hpp"
#include "metrics/network.hpp"
#include "platform/interface_names.hpp"
#include "platform/linux/linux_platform.hpp"

namespace sysvane {
namespace {

std::string shellOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
}

struct Live {
    std::unique_ptr<platform::Platform> platform = platform::makeLinuxPlatform({"/", std::string("en_US")});
    Context ctx{*platform, SYSVANE_RESOURCE_DIR};
};

constexpr std::int64_t MiB = 1 << 20;

// MemTotal - MemAvailable of /proc/meminfo as this test reads it.
std::int64_t kernelUsed() {
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    std::int64_t value = 0, total = -1, available = -1;
    while (in >> key >> value) {
        if (key == "MemTotal:") total = value * 1024;
        if (key == "MemAvailable:") available = value * 1024;
        std::getline(in, unit);
    }
    return total < 0 || available < 0 ? -1 : total - available;
}

TEST(LiveMachine, MemoryAgreesWithTheKernelAndFree) {
    Live live;
    const std::int64_t before = kernelUsed();
    if (before < 0) GTEST_SKIP() << "this kernel publishes no MemAvailable";
    auto stats = getVMStatistics64(live.ctx);
    ASSERT_TRUE(stats);
    const auto page = static_cast<std::int64_t>(*live.platform->host().pageSize());
    const auto physical = live.platform->host().physicalMemory();
    RAMInfo on = memoryBreakdownOf(*stats, static_cast<std::uint64_t>(page), physical, true);
    RAMInfo off = memoryBreakdownOf(*stats, static_cast<std::uint64_t>(page), physical, false);
    const std::int64_t after = kernelUsed();

    // Inactive hidden: used is MemTotal - MemAvailable within a page per counter. Other engineers
    // share this machine, so the figure is bracketed by a reading before and one after.
    EXPECT_GE(on["used"], std::min(before, after) - 2 * page);
    EXPECT_LE(on["used"], std::max(before, after) + 2 * page);
    EXPECT_EQ(off["used"] - on["used"], on["inactive"]);
    for (const RAMInfo* b : {&on, &off})
        for (const auto& [key, value] : *b) EXPECT_GE(value, 0) << key;

    // free -b: "Mem:  total used free shared buff/cache available"; procps 4 counts
    // used = total - available too.
    std::istringstream free(shellOutput("free -b"));
    std::string line;
    std::int64_t total = -1, used = -1;
    while (std::getline(free, line))
        if (line.rfind("Mem:", 0) == 0) std::istringstream(line.substr(4)) >> total >> used;
    ASSERT_GT(total, 0) << "free -b gave no Mem: line";
    EXPECT_EQ(on["total"], total);
    EXPECT_NEAR(static_cast<double>(on["used"]), static_cast<double>(used), 256.0 * MiB);
}

TEST(LiveMachine, StorageAgreesWithDf) {
    Live live;
    if (!live.platform->volumes().documentsDirectoryExists()) GTEST_SKIP() << "no home directory";
    auto caps = live.platform->volumes().documentsVolume();
    ASSERT_TRUE(caps);
    const char* home = std::getenv("HOME");
    std::string dir = std::filesystem::is_directory(std::string(home ? home : "/") + "/Documents")
                          ? std::string(home) + "/Documents"
                          : std::string(home ? home : "/");
    // df -B1 --output=size,used,avail,pcent DIR
    std::istringstream df(shellOutput("df -B1 --output=size,used,avail,pcent '" + dir + "' | tail -1"));
    std::int64_t size = -1, used = -1, avail = -1, percent = -1;
    df >> size >> used >> avail >> percent;
    ASSERT_GT(size, 0);
    // The total is what the user can have: df's Used + Avail, no more than its Size (the
    // blocks reserved for root are left out). Used, Avail and Use% read as df's.
    const std::int64_t total = DiskStatus::totalSpace(live.ctx);
    EXPECT_LE(total, size);
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(used + avail), 512.0 * MiB);
    EXPECT_NEAR(static_cast<double>(DiskStatus::usedSpace(live.ctx)), static_cast<double>(used), 512.0 * MiB);
    EXPECT_NEAR(static_cast<double>(*caps->available), static_cast<double>(avail), 512.0 * MiB);
    // df rounds its percentage up; a whole percent of slack covers the writes in between.
    EXPECT_NEAR(100.0 * static_cast<double>(DiskStatus::usedSpace(live.ctx)) / static_cast<double>(total),
                static_cast<double>(percent), 1.5);
    EXPECT_EQ(DiskStatus::releasableSpace(live.ctx), 0);  // no purgeable store on Linux
}

TEST(LiveMachine, TrafficAgreesWithSysfsStatistics) {
    // The four totals straight from sysfs, and how many interfaces each group has.
    struct Totals {
        std::uint64_t wifiRx = 0, wifiTx = 0, wiredRx = 0, wiredTx = 0, cellRx = 0, cellTx = 0;
        int interfaces = 0;
    };
    auto sysfs = [] {
        Totals t;
        auto read = [](const std::filesystem::path& file) {
            std::ifstream in(file);
            std::uint64_t v = 0;
            in >> v;
            return v;
        };
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
            std::string deviceType;
            std::ifstream uevent(entry.path() / "uevent");
            for (std::string line; std::getline(uevent, line);)
                if (line.starts_with("DEVTYPE=")) deviceType = line.substr(8);
            const bool wireless = std::filesystem::exists(entry.path() / "wireless") ||
                                  std::filesystem::exists(entry.path() / "phy80211");
            auto kind = platform::linuxInterfaceKind(entry.path().filename().string(), wireless, deviceType);
            if (kind == platform::InterfaceKind::other) continue;
            ++t.interfaces;
            auto rx = read(entry.path() / "statistics/rx_bytes");
            auto tx = read(entry.path() / "statistics/tx_bytes");
            (kind == platform::InterfaceKind::wifi    ? t.wifiRx
             : kind == platform::InterfaceKind::wired ? t.wiredRx
                                                      : t.cellRx) += rx;
            (kind == platform::InterfaceKind::wifi    ? t.wifiTx
             : kind == platform::InterfaceKind::wired ? t.wiredTx
                                                      : t.cellTx) += tx;
        }
        return t;
    };
    Live live;
    Totals before = sysfs();
    // Without a Wi-Fi, wired or cellular interface every figure is 0 on both sides, which
    // would prove nothing.
    if (before.interfaces == 0) GTEST_SKIP() << "no Wi-Fi, wired or cellular interface on this machine";
    DataUsageInfo ours = NetworkStatus::dataUsageTotals(live.ctx);
    Totals after = sysfs();
    EXPECT_GT(after.wifiRx + after.wifiTx + after.wiredRx + after.wiredTx + after.cellRx + after.cellTx, 0u)
        << "interfaces without any traffic";
    for (auto [low, mine, high, name] :
         {std::tuple{before.wifiRx, ours.wifiReceived, after.wifiRx, "Wi-Fi received"},
          std::tuple{before.wifiTx, ours.wifiSent, after.wifiTx, "Wi-Fi sent"},
          std::tuple{before.wiredRx, ours.wiredReceived, after.wiredRx, "wired received"},
          std::tuple{before.wiredTx, ours.wiredSent, after.wiredTx, "wired sent"},
          std::tuple{before.cellRx, ours.wirelessWanDataReceived, after.cellRx, "cellular received"},
          std::tuple{before.cellTx, ours.wirelessWanDataSent, after.cellTx, "cellular sent"}}) {
        EXPECT_LE(low, mine) << name;
        EXPECT_LE(mine, high) << name;
    }
}

TEST(LiveMachine, ProcessorShareSeesACoreKeptBusy) {
    CpuStatus::reset();
    Live live;
    CpuStatus::cpuInfo(live.ctx);  // the average since boot; the next reading covers the busy spell

    auto cpuSeconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    };
    auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        volatile std::uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    CPUInfo busy = CpuStatus::cpuInfo(live.ctx);
    stop = true;
    spinner.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double ours = 100.0 * (cpuSeconds() - cpuStart) / (wall * std::thread::hardware_concurrency());

    EXPECT_NEAR(busy.system + busy.user + busy.idle + busy.nice, 100.0, 1e-6);
    CpuStatus::reset();
    // On a machine so loaded that the spinner hardly ran there is nothing to compare against.
    if (ours <= 5.0) GTEST_SKIP() << "the spinner got " << ours << " % of the machine; it is overloaded";
    // Our own spinning is part of what the whole machine used; ticks are 10 ms, hence the slack.
    EXPECT_GE(busy.totalUsed, ours * 0.85 - 3.0) << "this process alone used " << ours << " %";
}

}  // namespace
}  // namespace sysvane
