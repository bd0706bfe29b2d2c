// The kernel-file parsers, over text captured from real machines (tests/data/metrics).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "metrics/disk.hpp"
#include "metrics/memory.hpp"
#include "platform/linux/parsers.hpp"

namespace sysvane::platform {
namespace {

using Counters = std::pair<std::uint64_t, std::uint64_t>;

std::string captured(const std::string& relative) {
    std::ifstream in(std::string(SYSVANE_TEST_DATA_DIR) + "/metrics/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LinuxParsers, MeminfoInBytes) {
    auto m = parseMeminfo(captured("node_exporter/proc/meminfo"));
    EXPECT_EQ(m.at("MemTotal"), 3831959552u);
    EXPECT_EQ(m.at("MemFree"), 230883328u);
    EXPECT_EQ(m.at("Active(anon)"), 2068484096u);
    EXPECT_EQ(m.at("HugePages_Total"), 0u);  // a count, not kB
    EXPECT_EQ(m.at("Hugepagesize"), 2097152u);
    EXPECT_EQ(m.at("VmallocTotal"), 35184372087808u);
    EXPECT_FALSE(m.contains("MemAvailable"));
    EXPECT_TRUE(parseMeminfo("garbage\nMemFree: lots kB\n").empty());
    EXPECT_THROW(m.at("MemAvailable"), std::out_of_range);
    EXPECT_EQ(parseMeminfo("MemFree: 1 kB\nMemFree: 2 kB\n").at("MemFree"), 2048u);  // the last one stands
    // Only a whole field of digits is a count; a last line may lack its newline or end in CR.
    auto odd = parseMeminfo("A: 12x kB\nB:\nC: 7 kBx\nD:\t9\r\nE: 3 kB");
    EXPECT_FALSE(odd.contains("A"));
    EXPECT_FALSE(odd.contains("B"));
    EXPECT_EQ(odd.at("C"), 7u);  // an unknown unit leaves the number as it is
    EXPECT_EQ(odd.at("D"), 9u);
    EXPECT_EQ(odd.at("E"), 3072u);
}

// A lookup finds the last value of a key that is a count, whether an entry asks for the key or
// not, in short files and long (with lines of padding past 64 bytes), and a copy stands on its own.
TEST(LinuxParsers, MeminfoLookupsLongFilesAndCopies) {
    for (int lines : {3, 60, 128, 129, 400}) {
        std::string text = "Dup: 1 kB\n: 5\nMemFree: 1 kB\nZswap: 4 kB\n";
        for (int i = 0; i < lines; ++i) text += "Key" + std::to_string(i) + ": " + std::to_string(i) + " kB\n";
        text += "Dup: 2 kB\nLate: 7 kB\nLate: 8x kB\n";  // a line that is no count does not hide the one before
        // Keys a figure's key begins or ends: none of them is that figure.
        text += "MemFree: 2 kB\nMemFree: 3x kB\nZswap:\nMemFreeX: 9 kB\nMemFre: 9 kB\nInactive(anon): 9 kB\n";
        text +=
            "Key:with: colons: 6 kB\n" + std::string(70, ' ') + "PageTables" + ":" + std::string(70, ' ') + "11 kB\n";
        platform::Meminfo copy;
        {
            auto m = parseMeminfo(text);
            copy = m;
        }
        EXPECT_EQ(copy.get("Dup"), 2048u) << lines;
        EXPECT_EQ(copy.get(""), 5u) << lines;
        EXPECT_EQ(copy.get("Late"), 7168u) << lines;
        EXPECT_EQ(copy.get("Key0"), 0u) << lines;
        EXPECT_EQ(copy.get("Key" + std::to_string(lines - 1)), static_cast<std::uint64_t>(lines - 1) * 1024) << lines;
        EXPECT_FALSE(copy.contains("Key" + std::to_string(lines))) << lines;
        EXPECT_FALSE(copy.contains("Ke")) << lines;
        EXPECT_EQ(copy.get("MemFree"), 2048u) << lines;
        EXPECT_EQ(copy.get("Zswap"), 4096u) << lines;
        EXPECT_FALSE(copy.contains("Inactive(file)")) << lines;
        EXPECT_EQ(copy.get("Inactive(anon)"), 9216u) << lines;
        EXPECT_FALSE(copy.contains("Key:with")) << lines;    // the first colon ends the key
        EXPECT_FALSE(copy.contains("Key")) << lines;         // "with: colons: 6 kB" is no count
        EXPECT_FALSE(copy.contains("PageTables")) << lines;  // leading blanks are part of the key
    }
    // Counts at the edge of 64 bits: the largest is kept, one more is no count.
    auto edge = parseMeminfo("A: 18446744073709551615\nB: 18446744073709551616\nC: 18014398509481984 kB\n");
    EXPECT_EQ(edge.get("A"), UINT64_MAX);
    EXPECT_FALSE(edge.contains("B"));
    EXPECT_EQ(edge.get("C"), UINT64_MAX);  // saturates rather than wraps
}

TEST(LinuxParsers, PageCountsFromMeminfo) {
    // No MemAvailable on that kernel: available = MemFree + Inactive(file) + SReclaimable.
    auto s = vmStatisticsFromMeminfo(parseMeminfo(captured("node_exporter/proc/meminfo")), 4096);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->inactive_count, 145676u / 4);                                 // Inactive(file), kB / 4
    EXPECT_EQ(s->free_count, (225472u + 145676u + 44772u) / 4 - 145676u / 4);  // available - inactive
    EXPECT_EQ(s->active_count, 2287017984u / 4096);
    // Unevictable + SUnreclaim + KernelStack + PageTables.
    EXPECT_EQ(s->wire_count, (32768u + 55459840u + 5939200u + 77017088u) / 4096);
    EXPECT_EQ(s->purgeable_count, 45846528u / 4096);  // SReclaimable
    EXPECT_EQ(s->compressor_page_count, 0u);          // no zswap on that machine

    auto z = vmStatisticsFromMeminfo(parseMeminfo(captured("procfs/proc/meminfo")), 4096);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->compressor_page_count, 22951936u / 4096);                                // Zswap, whole pages
    EXPECT_EQ(z->wire_count, (0u + 70799360u + 1654784u + 5414912u + 26804224u) / 4096);  // with Percpu

    auto d = vmStatisticsFromMeminfo(parseMeminfo(captured("debian12/proc/meminfo")), 4096);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->inactive_count, 944352u / 4);
    EXPECT_EQ(d->free_count, 23059596u / 4 - 944352u / 4);  // MemAvailable - Inactive(file)

    EXPECT_FALSE(vmStatisticsFromMeminfo(parseMeminfo("MemTotal: 100 kB\n"), 4096));  // no MemFree
    EXPECT_FALSE(vmStatisticsFromMeminfo(parseMeminfo("MemFree: 100 kB\n"), 0));
    // More pages than 32 bits hold are capped, not wrapped; sums of huge figures saturate.
    auto huge = vmStatisticsFromMeminfo(parseMeminfo("MemFree: 35184372087808 kB\n"), 4096);
    EXPECT_EQ(huge->free_count, UINT32_MAX);
    auto wrapped =
        vmStatisticsFromMeminfo(parseMeminfo("MemFree: 18014398509481983 kB\nInactive(file): 18014398509481983 kB\n"
                                             "Unevictable: 18014398509481983 kB\nSUnreclaim: 18014398509481983 kB\n"),
                                4096);
    // A wrapped sum would make available small and cap inactive to it.
    EXPECT_EQ(wrapped->inactive_count, UINT32_MAX);
    EXPECT_EQ(wrapped->wire_count, UINT32_MAX);
}

// Every source of /proc/meminfo text the tests hold, with the kernel's own "available" figure.
struct MeminfoCase {
    const char* name;
    std::string text;
};

std::vector<MeminfoCase> meminfoCases() {
    return {
        {"node_exporter (no MemAvailable)", captured("node_exporter/proc/meminfo")},
        {"procfs (no MemAvailable, warm cache)", captured("procfs/proc/meminfo")},
        {"debian12", captured("debian12/proc/meminfo")},
        // Under pressure the estimate can fall below the inactive file list.
        {"available below Inactive(file)",
         "MemTotal: 4096000 kB\nMemFree: 40000 kB\nMemAvailable: 100000 kB\nInactive(file): 300000 kB\n"},
        {"no Inactive(file): the whole inactive list", "MemTotal: 8000 kB\nMemFree: 1000 kB\nInactive: 3000 kB\n"},
    };
}

std::uint64_t kernelAvailable(const platform::Meminfo& m) {
    if (m.contains("MemAvailable")) return m.at("MemAvailable");
    auto get = [&](const char* key) { return m.contains(key) ? m.at(key) : 0; };
    return get("MemFree") + (m.contains("Inactive(file)") ? get("Inactive(file)") : get("Inactive")) +
           get("SReclaimable");
}

TEST(LinuxMemory, UsedAgreesWithTheKernelsAvailableEstimate) {
    for (const auto& c : meminfoCases()) {
        for (std::uint64_t page : {4096u, 16384u, 65536u}) {
            SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(page));
            auto m = parseMeminfo(c.text);
            auto stats = vmStatisticsFromMeminfo(m, page);
            ASSERT_TRUE(stats);
            const auto total = m.at("MemTotal");
            RAMInfo on = memoryBreakdownOf(*stats, page, total, true);
            RAMInfo off = memoryBreakdownOf(*stats, page, total, false);

            // The cleaner's safety floor stands on the same estimate.
            EXPECT_EQ(availableMemory(m), kernelAvailable(m));
            // Inactive hidden: used is MemTotal - MemAvailable, within a page per counter.
            const auto expected = static_cast<std::int64_t>(total - kernelAvailable(m));
            EXPECT_NEAR(static_cast<double>(on["used"]), static_cast<double>(expected), 2.0 * page);
            // Shown: the inactive file cache counts as used on top.
            EXPECT_EQ(off["used"] - on["used"], on["inactive"]);
            EXPECT_LE(on["used"], off["used"]);
            for (const RAMInfo* b : {&on, &off}) {
                ASSERT_EQ(b->size(), 10u);
                for (const auto& [key, value] : *b) EXPECT_GE(value, 0) << key;
                EXPECT_EQ(b->at("free+inactive") - b->at("free"), b->at("inactive"));
                EXPECT_EQ(b->at("pressure"), b->at("wire") + b->at("compressor"));
                EXPECT_LE(b->at("free+inactive"), b->at("total"));
            }
            EXPECT_EQ(off["used"] + off["free"], off["total"]);
            EXPECT_EQ(on["used"] + on["free+inactive"], on["total"]);

            // The memory-use notification's percentage is read from the same figures.
            auto percent = memoryUsedPercent(on);
            ASSERT_TRUE(percent);
            EXPECT_NEAR(*percent, 100.0 * static_cast<double>(expected) / static_cast<double>(total),
                        100.0 * 2.0 * static_cast<double>(page) / static_cast<double>(total));
        }
    }
}

TEST(LinuxMemory, PressureCapsInactiveAtTheAvailableEstimate) {
    auto m = parseMeminfo(
        "MemTotal: 4096000 kB\nMemFree: 40000 kB\nMemAvailable: 100000 kB\n"
        "Inactive(file): 300000 kB\n");
    auto s = vmStatisticsFromMeminfo(m, 4096);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->free_count, 0u);
    EXPECT_EQ(s->inactive_count, 25000u);  // 100000 kB, not the 300000 kB of the list
}

TEST(LinuxMemory, UsedPercentNeedsBothFigures) {
    EXPECT_FALSE(memoryUsedPercent({}));
    EXPECT_FALSE(platform::availableMemory(parseMeminfo("MemTotal: 100 kB\n")));
    EXPECT_FALSE(memoryUsedPercent({{"used", 5}}));
    EXPECT_FALSE(memoryUsedPercent({{"used", 5}, {"total", 0}}));
    EXPECT_DOUBLE_EQ(*memoryUsedPercent({{"used", 965}, {"total", 1000}}), 96.5);
}

TEST(LinuxParsers, CpuLineAndBootTime) {
    auto t = parseCpuLine(captured("procfs/proc/stat"));
    ASSERT_TRUE(t);
    // cpu  301854 612 111922 8979004 3552 2 3944 0 0 0
    EXPECT_EQ(t->user, 301854u);  // 3018.54 s at 100 Hz
    EXPECT_EQ(t->nice, 612u);
    EXPECT_EQ(t->system, 111922u + 2u + 3944u);
    EXPECT_EQ(t->idle, 8979004u + 3552u);
    EXPECT_EQ(parseBootTime(captured("procfs/proc/stat")), 1418183276);
    EXPECT_EQ(parseBootTime(captured("node_exporter/proc/stat")), 1418183276);

    struct Case {
        const char* text;
        bool parses;
    };
    for (auto c :
         std::vector<Case>{{"cpu  1 2 3 4\n", true},
                           {"cpu0 1 2 3 4 5\n", false},
                           {"cpu  1 2 x 4 5\n", false},
                           {"cpu 1 2\n", false},
                           {"cpux 1 2 3 4\n", false},
                           {"cpu  1 2 3 4 5x\n", false},
                           {"cpu  1 2 3 4 5 6 7 8 x\n", true},  // the columns past the eighth are not read
                           {"cpu0 1 2 3 4 5\ncpu  1 2 3 4\n", true},
                           {"\t cpu\t1                                                            2 3 4\r\n", true},
                           {"", false}})
        EXPECT_EQ(parseCpuLine(c.text).has_value(), c.parses) << c.text;
    // Counters past 2^32 wrap as the phone's do.
    auto wrapped = parseCpuLine("cpu  4294967306 0 0 0 0 0 0 0\n");
    EXPECT_EQ(wrapped->user, 10u);
}

TEST(LinuxParsers, NetDevCounters) {
    auto list = parseNetDev(captured("node_exporter/proc/net/dev"));
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> by;
    for (const auto& r : list) {
        EXPECT_TRUE(r.linkLevel);
        by[r.name] = {r.rxBytes, r.txBytes};
    }
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(by["eth0"], Counters(68210035552u, 9315587528u));
    EXPECT_EQ(by["wlan0"], Counters(10437182923u, 2851649360u));
    EXPECT_EQ(by["tun0"], Counters(1888u, 67120u));
    EXPECT_EQ(by["ibr10:30"], Counters(0u, 0u));  // a colon inside the name
    EXPECT_EQ(by["flannel.1"], Counters(18144009813u, 20758990068u));
    EXPECT_EQ(by["\xF0\x9F\x92\xA9"
                 "0"],
              Counters(57750104u, 404570255u));

    auto procfs = parseNetDev(captured("procfs/proc/net/dev"));
    bool found = false;
    for (const auto& r : procfs)
        if (r.name == "eth0") {
            found = true;
            EXPECT_EQ(r.rxBytes, 874354587u);
            EXPECT_EQ(r.txBytes, 563352563u);
        }
    EXPECT_TRUE(found);
}

// Lines the counters are read straight from: odd names, counters at the edge of 64 bits, and
// lines that are no interface's.
TEST(LinuxParsers, NetDevLines) {
    const std::string head =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
        "drop fifo colls carrier compressed\n";
    const std::string rest7 = " 2 0 0 0 0 0 0 ";  // the seven counters after each byte count
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, Counters>> record;
    };
    const std::vector<Case> cases = {
        {"  eth0: 1" + rest7 + "9" + rest7, {{"eth0", {1, 9}}}},
        {"eth0:1" + rest7 + "9" + rest7, {{"eth0", {1, 9}}}},  // no blank after the colon
        {"ibr10:30: 7" + rest7 + "8" + rest7, {{"ibr10:30", {7, 8}}}},
        {"\tveth a:b: 3" + rest7 + "4" + rest7 + "\r", {{"veth a:b", {3, 4}}}},
        {"lo: 18446744073709551615" + rest7 + "18446744073709551615" + rest7, {{"lo", {UINT64_MAX, UINT64_MAX}}}},
        {"lo: 18446744073709551616" + rest7 + "1" + rest7, std::nullopt},  // does not fit
        {"lo: 1" + rest7 + "18446744073709551616" + rest7, std::nullopt},
        {"lo: 00012" + rest7 + "0" + rest7, {{"lo", {12, 0}}}},
        // A long skipped column holding a control byte and bytes past ASCII is still one column.
        {"lo: 1 12345678901\x01"
         "2345\xC3\xA9 0 0 0 0 0 0 9" +
             rest7,
         {{"lo", {1, 9}}}},
        {"lo: 1 1234567\x7F 0 0 0 0 0 0 9" + rest7, {{"lo", {1, 9}}}},
        // Padding that runs past 64 bytes, and a column that straddles them.
        {"lo:" + std::string(70, ' ') + "5" + rest7 + "6" + rest7, {{"lo", {5, 6}}}},
        {"lo:" + std::string(60, ' ') + "123456789" + rest7 + "6" + std::string(130, '\t') + rest7,
         {{"lo", {123456789, 6}}}},
        {"lo: 1" + rest7 + "2" + rest7 + "99 98", {{"lo", {1, 2}}}},  // more columns than today's
        {"lo: 1" + rest7 + "2 0 0 0 0 0 0", std::nullopt},            // fifteen counters
        {"lo: 1" + rest7 + "2 0 0 0 0 0 0 x", {{"lo", {1, 2}}}},      // the unread columns are not checked
        {"lo: 12x" + rest7 + "2" + rest7, std::nullopt},
        {"lo: -1" + rest7 + "2" + rest7, std::nullopt},
        {"lo: +1" + rest7 + "2" + rest7, std::nullopt},
        {"lo: 1" + rest7 + "2x" + rest7, std::nullopt},
        {"   : 1" + rest7 + "2" + rest7, std::nullopt},  // no name
        {"lo 1" + rest7 + "2" + rest7, std::nullopt},    // no colon
        {"lo: 1 |" + rest7 + "2" + rest7, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const std::string& tail : {std::string("\n"), std::string()}) {  // a last line may lack its newline
            auto list = parseNetDev(head + c.line + tail);
            if (!c.record) {
                EXPECT_TRUE(list.empty()) << c.line;
                continue;
            }
            ASSERT_EQ(list.size(), 1u) << c.line;
            EXPECT_EQ(list[0].name, c.record->first) << c.line;
            EXPECT_EQ(Counters(list[0].rxBytes, list[0].txBytes), c.record->second) << c.line;
        }
    }
}

// Only a line whose first word is btime holds the boot time, and only with exactly one value.
TEST(LinuxParsers, BootTimeLines) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> boot;
    };
    for (const auto& c : std::vector<Case>{{"cpu  1 2 3 4\nbtime 1418183276\nprocesses 5\n", 1418183276},
                                           {"  btime\t42", 42},
                                           {"btimex 42\nbtime 7\n", 7},
                                           {"btime 1 2\nbtime 3\n", 3},
                                           {"btime x\nbtime 9\n", 9},
                                           {"btime 5\nbtime 6\n", 5},
                                           {"btime -5\n", -5},
                                           {"xbtime 5\nbtime\n", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(parseBootTime(c.text), c.boot) << c.text;
}

TEST(LinuxParsers, Ipv4TextAsInetNtopWritesIt) {
    for (const char* address :
         {"0.0.0.0", "255.255.255.255", "10.0.0.2", "192.168.100.1", "172.20.10.4", "1.22.133.4"}) {
        in_addr in{};
        ASSERT_EQ(::inet_pton(AF_INET, address, &in), 1) << address;
        EXPECT_EQ(ipv4Text(in.s_addr), address);
    }
}

TEST(LinuxParsers, OsReleaseAndSmallValues) {
    auto os = parseOsRelease(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME='Debian GNU/Linux'\n"
        "VERSION_ID=\"12\"\n# comment\nID=debian\nBAD LINE\nQ=\"a \\\"b\\\"\"\n");
    EXPECT_EQ(os["NAME"], "Debian GNU/Linux");
    EXPECT_EQ(os["VERSION_ID"], "12");
    EXPECT_EQ(os["ID"], "debian");
    EXPECT_EQ(os["Q"], "a \"b\"");
    // The widget's system name is short enough to leave the version readable.
    for (auto [name, shortName] : std::vector<std::pair<const char*, const char*>>{{"Debian GNU/Linux", "Debian"},
                                                                                   {"Fedora Linux", "Fedora"},
                                                                                   {"Ubuntu", "Ubuntu"},
                                                                                   {"Linux Mint", "Linux Mint"},
                                                                                   {"Linux", "Linux"},
                                                                                   {" Linux", " Linux"},
                                                                                   {"", ""}})
        EXPECT_EQ(distributionName(name), shortName) << name;
    EXPECT_EQ(parseHex(captured("node_exporter/sys/class/net/eth0/flags")), 0x1303u);
    EXPECT_EQ(parseInteger(captured("procfs/sys/class/thermal/thermal_zone1/temp")), -44000);
    EXPECT_FALSE(parseInteger(" 12x "));
    EXPECT_FALSE(parseHex(""));
    EXPECT_EQ(trim(captured("procfs/sys/class/dmi/id/product_name")), "PowerEdge R6515");
}

TEST(LinuxParsers, FormFactors) {
    struct Case {
        int chassis;
        Idiom idiom;
        bool desktop;
    };
    for (auto c : std::vector<Case>{{3, Idiom::mac, true},
                                    {10, Idiom::mac, true},
                                    {23, Idiom::mac, true},
                                    {11, Idiom::phone, false},
                                    {30, Idiom::pad, false},
                                    {32, Idiom::pad, false},
                                    {2, Idiom::mac, true}}) {
        auto f = formFactorFromDmi(c.chassis);
        EXPECT_EQ(f.idiom, c.idiom) << c.chassis;
        EXPECT_EQ(f.desktop, c.desktop) << c.chassis;
    }
    EXPECT_EQ(formFactorFromDeviceTree(std::string("handset\0", 8)).idiom, Idiom::phone);
    EXPECT_EQ(formFactorFromDeviceTree("tablet").idiom, Idiom::pad);
    EXPECT_TRUE(formFactorFromDeviceTree("laptop").desktop);
}

TEST(LinuxParsers, ThermalStateFromTripPoints) {
    struct Case {
        std::vector<ThermalZone> zones;
        int state;
    };
    const std::vector<ThermalTrip> trips = {
        {"active", 50000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}};
    for (const auto& c : std::vector<Case>{
             {{}, 0},
             {{{12376, {}}}, 0},  // a zone without trip points
             {{{-44000, trips}}, 0},
             {{{49999, trips}}, 0},
             {{{50000, trips}}, 1},
             {{{85000, trips}}, 2},
             {{{96000, trips}}, 3},
             {{{110000, {{"critical", 105000}}}}, 3},
             {{{40000, trips}, {90000, trips}}, 2},  // the worst zone
             {{{40000, {{"passive", 0}}}}, 0},       // an unset passive limit
         })
        EXPECT_EQ(thermalStateOf(c.zones), c.state);
}

TEST(LinuxParsers, BatteryFromSupplies) {
    auto battery = [](std::string status, std::optional<std::int64_t> capacity) {
        PowerSupply s;
        s.type = "Battery";
        s.status = std::move(status);
        s.capacity = capacity;
        return s;
    };
    PowerSupply mains;
    mains.type = "Mains";
    PowerSupply mouse = battery("Discharging", 5);
    mouse.scope = "Device";

    struct Case {
        std::vector<PowerSupply> supplies;
        int state;
        float level;
    };
    PowerSupply energy = battery("Charging", std::nullopt);
    energy.energyNow = 49450000;
    energy.energyFull = 50060000;
    PowerSupply charge = battery("Full", std::nullopt);
    charge.chargeNow = 3000;
    charge.chargeFull = 3000;
    PowerSupply absent = battery("Unknown", 50);
    absent.present = 0;
    PowerSupply big = battery("Discharging", 100);
    big.energyFull = 300;
    PowerSupply small = battery("Discharging", 0);
    small.energyFull = 100;
    for (const auto& c : std::vector<Case>{
             {{}, 0, -1.0f},
             {{mains, mouse}, 0, -1.0f},
             {{mains, battery("Discharging", 81)}, 1, 0.81f},
             {{battery("Charging", 50)}, 2, 0.5f},
             {{battery("Full", 100)}, 3, 1.0f},
             {{battery("Not charging", 80)}, 3, 0.8f},
             {{battery("Unknown", 40)}, 0, 0.4f},
             {{energy}, 2, static_cast<float>(49450000.0 / 50060000.0)},
             {{charge}, 3, 1.0f},
             {{absent}, 0, -1.0f},
             {{big, small}, 1, 0.75f},  // weighed by full charge
             {{battery("Charging", 20), battery("Discharging", 60)}, 2, 0.4f},
         }) {
        auto r = batteryFrom(c.supplies);
        EXPECT_EQ(r.state, c.state);
        EXPECT_FLOAT_EQ(r.level, c.level);
    }
}

TEST(LinuxParsers, DisplayModesAndEdid) {
    EXPECT_EQ(preferredMode(captured("procfs/sys/class/drm/card1-DP-5/modes")), std::make_pair(1920, 1200));
    EXPECT_FALSE(preferredMode(captured("procfs/sys/class/drm/card1-DP-1/modes")));  // disconnected: empty
    EXPECT_EQ(preferredMode("1920x1080i\n"), std::make_pair(1920, 1080));
    EXPECT_FALSE(preferredMode("x1080\n"));
    // The captured EDID was mangled by its archive: not an EDID.
    EXPECT_FALSE(refreshRateFromEdid(captured("procfs/sys/class/drm/card1-DP-5/edid")));

    // A minimal valid EDID block with a 1920x1080 detailed timing at 148.5 MHz: 60 Hz.
    std::string edid(128, '\0');
    const unsigned char head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) edid[i] = static_cast<char>(head[i]);
    const unsigned char timing[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40};
    for (int i = 0; i < 8; ++i) edid[54 + i] = static_cast<char>(timing[i]);
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += static_cast<unsigned char>(edid[i]);
    edid[127] = static_cast<char>((256 - sum % 256) % 256);
    EXPECT_EQ(refreshRateFromEdid(edid), 60);
    edid[127] = static_cast<char>(edid[127] + 1);
    EXPECT_FALSE(refreshRateFromEdid(edid));  // bad checksum
}

// The volume's total is what the user can have (used + available): with the storage figures'
// own formulas, used, free and the used share come out as df's Used, Avail and Use% (df rounds
// its percentage up), whatever the blocks reserved for root.
TEST(LinuxParsers, VolumeCapacitiesReadAsDf) {
    struct Case {
        const char* what;
        std::uint64_t blocks, freeBlocks, availableBlocks, blockSize;
        std::int64_t dfUsed, dfAvail;
        int dfPercent;
    };
    const std::int64_t K = 4096;
    for (const auto& c : std::vector<Case>{
             // The machine of the report: df said 22.95 GB used of 270.5 GB; the reserve made it 190.8 GB used.
             {"large reserve", 66040039, 60437012, 19458008, 4096, 5603027 * K, 19458008 * K, 23},
             {"ext4, 5 % reserved", 1000000, 600000, 550000, 4096, 400000 * K, 550000 * K, 43},
             {"no reserve", 1000000, 600000, 600000, 1024, 400000 * 1024, 600000 * 1024, 40},
             {"full for users, root's reserve left", 1000000, 50000, 0, 4096, 950000 * K, 0, 100},
             {"empty", 1000, 1000, 1000, 4096, 0, 1000 * K, 0},
         }) {
        const VolumeCapacities caps = capacitiesFromStatvfs(c.blocks, c.freeBlocks, c.availableBlocks, c.blockSize);
        ASSERT_TRUE(caps.total && caps.available && caps.availableForImportantUsage) << c.what;
        EXPECT_EQ(*caps.total, c.dfUsed + c.dfAvail) << c.what;
        EXPECT_LE(*caps.total, static_cast<std::int64_t>(c.blocks * c.blockSize)) << c.what;  // never above df's Size
        for (bool desktop : {true, false}) {
            const std::int64_t free = DiskStatus::freeSpaceOf(caps, desktop, false);
            const std::int64_t releasable = DiskStatus::releasableSpaceOf(caps);
            const std::int64_t used = DiskStatus::usedSpaceOf(*caps.total, free, releasable, desktop, false);
            EXPECT_EQ(used, c.dfUsed) << c.what;
            EXPECT_EQ(free, c.dfAvail) << c.what;
            EXPECT_EQ(releasable, 0) << c.what;
            if (*caps.total == 0) continue;
            const double percent = 100.0 * static_cast<double>(used) / static_cast<double>(*caps.total);
            EXPECT_LE(c.dfPercent - percent, 1.0) << c.what;  // df's is rounded up
            EXPECT_GE(c.dfPercent - percent, 0.0) << c.what;
        }
    }

    // Counts a file system should never report: nothing used, nothing above the free count
    // available, and sizes past the signed range capped.
    auto odd = capacitiesFromStatvfs(100, 200, 300, 4096);
    EXPECT_EQ(*odd.available, 200 * 4096);
    EXPECT_EQ(*odd.total, 200 * 4096);
    auto huge = capacitiesFromStatvfs(UINT64_MAX / 2, 0, 0, 4096);
    EXPECT_EQ(*huge.total, INT64_MAX);
    EXPECT_EQ(*huge.available, 0);
}

}  // namespace
}  // namespace sysvane::platform
