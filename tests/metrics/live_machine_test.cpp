// The live machine: figures cross-checked against independent tools read at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "metrics/cpu.hpp"
#include "metrics/disk.hpp"
#include "metrics/memory.hpp"
#include "metrics/network.hpp"
#include "platform/interface_names.hpp"
#include "platform/linux/linux_platform.hpp"

namespace sysvane {
namespace {

std::string run(const std::string& command) {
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

TEST(LiveMachine, MemoryAgreesWithFree) {
    Live live;
    auto stats = getVMStatistics64(live.ctx);
    ASSERT_TRUE(stats);
    RAMInfo m = memoryBreakdown(live.ctx, *stats);
    // free -b: "Mem:  total used free shared buff/cache available"
    std::istringstream free(run("free -b"));
    std::string line;
    std::int64_t total = -1, freeBytes = -1;
    while (std::getline(free, line))
        if (line.rfind("Mem:", 0) == 0) std::istringstream(line.substr(4)) >> total >> freeBytes >> freeBytes;
    ASSERT_GT(total, 0) << "free -b gave no Mem: line";
    EXPECT_EQ(m["total"], total);
    // Free memory moves between the two readings; other engineers share this machine.
    EXPECT_NEAR(static_cast<double>(m["free"]), static_cast<double>(freeBytes), 256.0 * MiB);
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
    // df -B1 --output=size,avail DIR
    std::istringstream df(run("df -B1 --output=size,avail '" + dir + "' | tail -1"));
    std::int64_t size = -1, avail = -1;
    df >> size >> avail;
    ASSERT_GT(size, 0);
    EXPECT_EQ(DiskStatus::totalSpace(live.ctx), size);
    EXPECT_NEAR(static_cast<double>(*caps->available), static_cast<double>(avail), 512.0 * MiB);
    EXPECT_EQ(DiskStatus::releasableSpace(live.ctx), 0);  // no purgeable store on Linux
}

TEST(LiveMachine, TrafficAgreesWithSysfsStatistics) {
    auto sysfsTotal = [] {
        std::uint64_t rx = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
            std::string name = entry.path().filename();
            if (platform::interfaceGroup(name) != platform::InterfaceGroup::wifi) continue;
            std::ifstream in(entry.path() / "statistics/rx_bytes");
            std::uint64_t v = 0;
            if (in >> v) rx += v;
        }
        return rx;
    };
    Live live;
    std::uint64_t before = sysfsTotal();
    std::uint64_t ours = NetworkStatus::dataUsageTotals(live.ctx).wifiReceived;
    std::uint64_t after = sysfsTotal();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);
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

    // Our own spinning is part of what the whole machine used; ticks are 10 ms, hence the slack.
    EXPECT_GE(busy.totalUsed, ours * 0.85 - 3.0) << "this process alone used " << ours << " %";
    EXPECT_GT(ours, 5.0) << "the spinner hardly ran; the machine is overloaded";
    EXPECT_NEAR(busy.system + busy.user + busy.idle + busy.nice, 100.0, 1e-6);
    CpuStatus::reset();
}

}  // namespace
}  // namespace sysvane
