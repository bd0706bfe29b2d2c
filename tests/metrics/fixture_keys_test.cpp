// Every key of the fixture document, as the samplers' readings.
#include <gtest/gtest.h>

#include "platform/fixture/fixture_platform.hpp"

namespace sysvane::platform {
namespace {

// The values are chosen to differ from the neutral ones checked in the next test, for example a
// page size of 4096 instead of 16384 and machine iPad16,6 instead of iPhone15,2. A reader that
// ignored its key would return the neutral value and fail.
TEST(FixtureKeys, EveryReadingComesFromTheDocument) {
    auto p = makeFixturePlatformFromText(R"({
        "systemName": "iPadOS", "idiom": "pad", "isiOSAppOnMac": true, "visionClassAvailable": true,
        "machine": "iPad16,6", "simulatorModelIdentifier": "iPad14,1", "osversion": "22C152",
        "boottime": {"sec": 1700000000, "usec": 250000},
        "vmStatistics64": {"free_count": 1, "active_count": 2, "inactive_count": 3, "wire_count": 4,
                           "purgeable_count": 5, "compressor_page_count": 4294967295},
        "pageSize": 4096, "physicalMemory": 8000000000,
        "cpuLoad": [[1, 2, 3, 4], [5, 6, 7, 8]],
        "volume": {"total": 100, "availableForImportantUsage": 30}, "documentsDirectory": false,
        "interfaces": [{"name": "en0", "linkLevel": true, "rxBytes": 18446744073709551615, "txBytes": 2}],
        "proxySettings": {"__SCOPED__": {"utun1": {}, "en0": {}}},
        "systemServices": {"wiFiIPAddress": "10.0.0.2", "connectedToWiFi": true, "connectedToCellNetwork": true,
                           "isPersonalHotspotActive": true, "headphonesAttached": true, "jailbroken": true},
        "radioAccessTechnology": {"0001": "CTRadioAccessTechnologyNR"},
        "thermalState": 3, "isLowPowerModeEnabled": true, "isMultitaskingSupported": false,
        "battery": {"state": 2, "level": 0.25},
        "screen": {"brightness": 0.4, "nativeBounds": [1640, 2360], "bounds": [820, 1180], "scale": 2,
                   "nativeScale": 2, "isCaptured": true, "maximumFramesPerSecond": 60, "displayCornerRadius": 18}
    })");
    auto& d = p->device();
    EXPECT_EQ(d.systemName(), "iPadOS");
    EXPECT_EQ(d.idiom(), Idiom::pad);
    EXPECT_TRUE(d.isiOSAppOnMac() && d.visionClassAvailable());
    EXPECT_EQ(d.machine(), "iPad16,6");
    EXPECT_EQ(d.simulatedMachine(), "iPad14,1");
    EXPECT_EQ(d.osBuildVersion(), "22C152");
    // Optional readings are dereferenced without a check in this test, which is valid only because
    // the document supplies them. Removing a key from the text above means removing its
    // dereference too.
    EXPECT_EQ(d.bootTime()->usec, 250000);
    EXPECT_EQ(d.thermalState(), 3);
    EXPECT_TRUE(d.isLowPowerModeEnabled());
    EXPECT_FALSE(d.isMultitaskingSupported());
    EXPECT_EQ(d.battery().state, 2);
    // 0.25 is exact in binary, so comparing the float for equality is sound.
    EXPECT_EQ(d.battery().level, 0.25f);
    auto s = d.screen();
    EXPECT_EQ(s.nativeHeight, 2360);
    EXPECT_EQ(s.width, 820);
    EXPECT_TRUE(s.isCaptured);
    EXPECT_EQ(s.displayCornerRadius, 18);

    auto& h = p->host();
    // 4294967295 is the largest value a 32-bit counter holds and must be accepted; one more is
    // rejected in the malformed cases.
    EXPECT_EQ(h.vmStatistics64()->compressor_page_count, UINT32_MAX);
    EXPECT_EQ(h.pageSize(), 4096u);
    EXPECT_EQ(h.physicalMemory(), 8000000000u);
    // Every call to cpuLoad() moves on to the next entry of the list, so these three lines depend
    // on their order, and an extra call in between would shift them. The first call gives [1, 2,
    // 3, 4] and the second [5, 6, 7, 8]. With the list used up, the third call gives the second
    // entry again, whose fourth number is nice.
    EXPECT_EQ(h.cpuLoad()->user, 1u);
    EXPECT_EQ(h.cpuLoad()->user, 5u);
    EXPECT_EQ(h.cpuLoad()->nice, 8u);  // the last reading repeats

    EXPECT_FALSE(p->volumes().documentsDirectoryExists());
    // The volume is still readable although documentsDirectory is false. The platform reports the
    // two facts separately, and it is DiskStatus that turns a missing directory into zeros.
    auto v = p->volumes().documentsVolume();
    EXPECT_EQ(v->total, 100);
    // A capacity left out of the volume object is empty, not 0, so callers can tell a missing
    // figure from a full disk.
    EXPECT_FALSE(v->available);
    EXPECT_EQ(v->availableForImportantUsage, 30);

    auto& n = p->network();
    // The largest 64-bit unsigned value must survive parsing unchanged. A double cannot hold it
    // exactly and a signed 64-bit integer cannot hold it at all.
    EXPECT_EQ(n.interfaces()->front().rxBytes, UINT64_MAX);
    // The entries under "__SCOPED__" count by their names, even though their objects are empty.
    EXPECT_EQ(n.scopedProxyInterfaces()->size(), 2u);
    auto services = n.systemServices();
    EXPECT_EQ(services.wiFiIPAddress, "10.0.0.2");
    EXPECT_TRUE(services.connectedToCellNetwork && services.isPersonalHotspotActive && services.jailbroken);
    EXPECT_EQ(n.radioAccessTechnology()->front().second, "CTRadioAccessTechnologyNR");
}

TEST(FixtureKeys, NullMeansRefusedAndMissingMeansNeutral) {
    // A null here stands for a system call that failed, so the reading is an empty optional. That
    // differs from leaving the key out, which yields a neutral value, as the empty document
    // further down shows.
    auto refused = makeFixturePlatformFromText(R"({"vmStatistics64": null, "pageSize": null, "cpuLoad": null,
        "volume": null, "interfaces": null, "systemName": null, "osversion": null, "boottime": null,
        "radioAccessTechnology": null, "proxySettings": null})");
    EXPECT_FALSE(refused->host().vmStatistics64());
    EXPECT_FALSE(refused->host().pageSize());
    EXPECT_FALSE(refused->host().cpuLoad());
    EXPECT_FALSE(refused->volumes().documentsVolume());
    EXPECT_FALSE(refused->network().interfaces());
    EXPECT_FALSE(refused->device().systemName());
    EXPECT_FALSE(refused->network().scopedProxyInterfaces());

    // null for what the machine does not have, or cannot tell.
    auto absent = makeFixturePlatformFromText(R"({"battery": null, "screen": null,
        "systemServices": {"headphonesAttached": null, "connectedToWired": true},
        "interfaces": [{"name": "en0", "kind": "wired"}, {"name": "en1"}, {"name": "pdp_ip0", "kind": "other"}]})");
    // Battery and screen are not optionals: null gives an object whose present or connected flag
    // is false, and callers have to look at that flag before using the other members.
    EXPECT_FALSE(absent->device().battery().present);
    EXPECT_FALSE(absent->device().screen().connected);
    // Null means it cannot be told and gives nullopt, whereas a missing key gives false in the
    // neutral document below.
    EXPECT_EQ(absent->network().systemServices().headphonesAttached, std::nullopt);
    EXPECT_TRUE(absent->network().systemServices().connectedToWired);
    auto kinds = *absent->network().interfaces();
    // A kind that is given is taken as written, while en1 gives none and has its kind worked out
    // from the name.
    EXPECT_EQ(kinds[0].kind, InterfaceKind::wired);
    EXPECT_EQ(kinds[1].kind, InterfaceKind::wifi);  // the phone's name
    EXPECT_EQ(kinds[2].kind, InterfaceKind::other);

    auto neutral = makeFixturePlatformFromText("{}");
    EXPECT_EQ(neutral->host().pageSize(), 16384u);
    // 6 × 1024 × 1024 × 1024 bytes.
    EXPECT_EQ(neutral->host().physicalMemory(), 6442450944u);
    EXPECT_EQ(neutral->host().vmStatistics64()->free_count, 0u);
    EXPECT_EQ(neutral->host().cpuLoad()->idle, 0u);
    EXPECT_TRUE(neutral->volumes().documentsDirectoryExists());
    // The volume itself is there and only its figures are missing, unlike "volume": null, which
    // gives no volume at all.
    EXPECT_FALSE(neutral->volumes().documentsVolume()->total);
    EXPECT_TRUE(neutral->network().interfaces()->empty());
    EXPECT_FALSE(neutral->network().systemServices().wiFiIPAddress);
    EXPECT_EQ(neutral->device().machine(), "iPhone15,2");
    EXPECT_EQ(neutral->device().systemName(), "iOS");
    EXPECT_EQ(neutral->device().idiom(), Idiom::phone);
    EXPECT_FALSE(neutral->device().osBuildVersion());
    EXPECT_FALSE(neutral->device().bootTime());
    EXPECT_FALSE(neutral->device().simulatedMachine());
    EXPECT_EQ(neutral->device().battery().state, 0);
    // Level -1 with state 0 is a battery that is present but undetermined. DeviceStatus turns this
    // into "Unknown" at 0.0, and keeps "N/A" with NaN for a battery that is not present.
    EXPECT_EQ(neutral->device().battery().level, -1.0f);
    EXPECT_TRUE(neutral->device().battery().present);
    EXPECT_TRUE(neutral->device().screen().connected);
    EXPECT_EQ(neutral->network().systemServices().headphonesAttached, false);
    EXPECT_EQ(neutral->device().screen().width, 393);
    EXPECT_EQ(neutral->device().screen().maximumFramesPerSecond, 120);
    EXPECT_TRUE(neutral->device().isMultitaskingSupported());
}

// Bad input must raise a FixtureError whose message holds the path of the offending key. The
// expected text includes the quotes, so an error that names only 'volume' does not pass for
// 'volume.total'.
TEST(FixtureKeys, MalformedValuesNameTheirKey) {
    struct Case {
        const char* json;
        const char* key;
    };
    // Beside wrong types, the rows cover limits: 4294967296 is one above a 32-bit counter, 1e300
    // does not fit a float level, and 59.9 is not a whole frame rate. A cpuLoad entry needs four
    // counters and the list at least one entry. Interface errors carry the index, so a fault in
    // the second entry reads interfaces[1], while cpuLoad errors name only the key. Null is
    // refused for machine, although systemName accepts it.
    for (auto c : std::vector<Case>{
             {R"({"vmStatistics64": {"free_count": -1}})", "'vmStatistics64.free_count'"},
             {R"({"vmStatistics64": {"wire_count": 4294967296}})", "'vmStatistics64.wire_count'"},
             {R"({"vmStatistics64": [1]})", "'vmStatistics64'"},
             {R"({"pageSize": "16k"})", "'pageSize'"},
             {R"({"physicalMemory": 1.5})", "'physicalMemory'"},
             {R"({"cpuLoad": [[1, 2, 3]]})", "'cpuLoad'"},
             {R"({"cpuLoad": []})", "'cpuLoad'"},
             {R"({"cpuLoad": [[1, 2, 3, 4294967296]]})", "'cpuLoad'"},
             {R"({"volume": {"total": "big"}})", "'volume.total'"},
             {R"({"documentsDirectory": 1})", "'documentsDirectory'"},
             {R"({"interfaces": {"en0": 1}})", "'interfaces'"},
             {R"({"interfaces": [{"name": 5}]})", "'interfaces[0].name'"},
             {R"({"interfaces": [{"name": "en0"}, {"rxBytes": -3}]})", "'interfaces[1].rxBytes'"},
             {R"({"interfaces": [{"name": "en0", "kind": "ethernet"}]})", "'interfaces[0].kind'"},
             {R"({"systemServices": {"connectedToWiFi": "yes"}})", "'systemServices.connectedToWiFi'"},
             {R"({"systemServices": {"wiFiIPAddress": 10}})", "'systemServices.wiFiIPAddress'"},
             {R"({"radioAccessTechnology": {"a": 5}})", "'radioAccessTechnology.a'"},
             {R"({"thermalState": "hot"})", "'thermalState'"},
             {R"({"isLowPowerModeEnabled": null})", "'isLowPowerModeEnabled'"},
             {R"({"battery": {"state": "charging"}})", "'battery.state'"},
             {R"({"battery": {"level": "full"}})", "'battery.level'"},
             {R"({"battery": {"level": 1e300}})", "'battery.level'"},
             {R"({"screen": {"bounds": [1]}})", "'screen.bounds'"},
             {R"({"screen": {"maximumFramesPerSecond": 59.9}})", "'screen.maximumFramesPerSecond'"},
             {R"({"idiom": "watch"})", "'idiom'"},
             {R"({"machine": null})", "'machine'"},
             {R"({"systemName": 3})", "'systemName'"},
             {R"({"osversion": 22})", "'osversion'"},
             {R"({"boottime": {"usec": 5}})", "'boottime.sec'"},
             {R"({"boottime": 5})", "'boottime'"},
             {R"({"isiOSAppOnMac": "no"})", "'isiOSAppOnMac'"},
         }) {
        try {
            makeFixturePlatformFromText(c.json, "doc.json");
            // Reached only when no exception was thrown. ADD_FAILURE records the failure without
            // leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const FixtureError& e) {
            // Only FixtureError is caught; an exception of another type ends the loop and fails
            // the test, so a parser error must not escape in its own type.
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace sysvane::platform
