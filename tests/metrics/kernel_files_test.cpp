// Kernel files kept open: released when their device goes away, bounded, never blocking.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/files.hpp"
#include "platform/linux/kernel_files.hpp"
#include "support/run_command.hpp"

namespace sysvane::platform {
namespace {

using sysvane::testing::ScratchDir;

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

void put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(KernelFiles, DescriptorsOfVanishedDevicesAreReleased) {
    ScratchDir root;
    const auto rx = root.path() / "sys/class/net/usb0/statistics/rx_bytes";
    const auto battery = root.path() / "sys/class/power_supply/BAT1/capacity";
    KernelFiles files(root.path());
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        // A tethered phone and a hot-swapped battery come and go between readings.
        put(rx, std::to_string(i));
        put(battery, "50");
        ASSERT_EQ(files.read("sys/class/net/usb0/statistics/rx_bytes"), std::to_string(i));
        ASSERT_EQ(files.read("sys/class/power_supply/BAT1/capacity"), "50");
        std::filesystem::remove_all(root.path() / "sys/class/net/usb0");
        std::filesystem::remove_all(root.path() / "sys/class/power_supply/BAT1");
        ASSERT_FALSE(files.read("sys/class/net/usb0/statistics/rx_bytes"));
        ASSERT_FALSE(files.read("sys/class/power_supply/BAT1/capacity"));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(KernelFiles, DevicesPipesAndRunawayFilesReadAsAbsent) {
    ScratchDir root;
    std::filesystem::create_directories(root.path() / "proc");
    ASSERT_EQ(::mkfifo((root.path() / "proc/meminfo").c_str(), 0600), 0);     // would block a plain open
    std::filesystem::create_symlink("/dev/zero", root.path() / "proc/stat");  // would grow without end
    put(root.path() / "sys/class/power_supply/BAT0/uevent", std::string(kKernelFileLimit + 1, 'x'));
    KernelFiles files(root.path());
    EXPECT_FALSE(files.read("proc/meminfo"));
    EXPECT_FALSE(files.read("proc/stat"));
    EXPECT_FALSE(files.read("sys/class/power_supply/BAT0/uevent"));
}

// One sampling pass asks some sources several times; the live machine answers
// once per pass, a sysroot's tree (which its owner may change at once) every time.
TEST(KernelFiles, APassReadingIsSharedOnlyWithinOnePassOnTheLiveMachine) {
    PassReading<int> reading;
    int reads = 0;
    auto read = [&] { return ++reads; };
    EXPECT_EQ(reading.get(true, read), 1);
    EXPECT_EQ(reading.get(true, read), 1);
    EXPECT_EQ(reading.get(false, read), 2);
    std::this_thread::sleep_for(kPassSpan + std::chrono::milliseconds(20));
    EXPECT_EQ(reading.get(true, read), 3);
}

// /proc/stat serves two sources in one pass: the live kernel is asked once (its counters
// move between any two reads), a sysroot's file is read again each time.
TEST(KernelFiles, APassTextIsReadOnceOnTheLiveMachineOnly) {
    KernelFiles live("/");
    ASSERT_TRUE(live.live());
    auto first = live.readForPass("proc/stat");
    ASSERT_TRUE(first);
    EXPECT_EQ(live.readForPass("proc/stat"), first);

    ScratchDir root;
    put(root.path() / "proc/stat", "cpu  1 2 3 4\nbtime 100\n");
    KernelFiles tree(root.path());
    EXPECT_EQ(tree.readForPass("proc/stat"), "cpu  1 2 3 4\nbtime 100\n");
    put(root.path() / "proc/stat", "cpu  5 6 7 8\nbtime 100\n");
    EXPECT_EQ(tree.readForPass("proc/stat"), "cpu  5 6 7 8\nbtime 100\n");
}

}  // namespace
}  // namespace sysvane::platform
