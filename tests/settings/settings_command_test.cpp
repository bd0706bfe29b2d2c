// sysvane settings, run as the real binary against a fresh data directory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/shared_settings.hpp"
#include "support/temp_dir.hpp"

namespace sysvane {
namespace {

// What one run left behind. The status stays -1 unless the process exited normally, and since exit
// codes run from 0 to 255, a run killed by a signal cannot match an expected 0 or 1.
struct Outcome {
    int status = -1;
    std::string out;
};

// Two views of one directory: the binary writes and reads it as a separate process, while prefs_
// opens it inside the test. GoogleTest builds a new fixture object for each test, so settings
// stored by one test are not there in the next.
class SettingsCommand : public ::testing::Test {
protected:
    // Arguments are single-quoted for the shell; none of ours holds a quote.
    Outcome run(const std::vector<std::string>& args) {
        std::string command =
            std::string("'") + SYSVANE_BINARY + "' --data-dir '" + dir_.path().string() + "' settings";
        for (const auto& a : args) command += " '" + a + "'";
        // The pipe carries only stdout, so stderr goes to a file. The single > empties that file
        // first, so it holds the messages of the latest run alone.
        command += " 2>" + (dir_.path() / "stderr").string();
        Outcome r;
        FILE* pipe = ::popen(command.c_str(), "r");
        // Output is drained to end of file before pclose, so a child that prints more than the
        // pipe holds does not block while this side waits for it to end.
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
        int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code, so the code has to be unpacked before
        // it is compared.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    // In an assertion such as ASSERT_EQ(run(...).status, 0) << err(), the message is built only
    // after the comparison fails, so it shows the stderr of the run just made.
    std::string err() {
        std::ifstream in(dir_.path() / "stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    SharedSettings settings() { return SharedSettings(prefs_); }

    // The order of these two matters: prefs_ is initialised from dir_.path(), and it is destroyed
    // before the directory object it depends on.
    testing::TempDir dir_;
    platform::SqlitePreferences prefs_{dir_.path()};
};

// No --type is given here, so the command has to choose the stored form from the key: text for the
// interval, a boolean, an archived colour, an archived list, a date. Reading back through
// SharedSettings proves that both sides agree on it.
TEST_F(SettingsCommand, WhatItSetsTheExtensionReads) {
    ASSERT_EQ(run({"set", "refreshSeconds", "5.9"}).status, 0) << err();
    ASSERT_EQ(run({"set", "isInactiveRAMHide", "true"}).status, 0) << err();
    ASSERT_EQ(run({"set", "widgetChartsColor", "#FE9226"}).status, 0) << err();
    ASSERT_EQ(run({"set", "widgetLabelsColor", "#11223380"}).status, 0) << err();
    ASSERT_EQ(run({"set", "tempLocalNotificationThermalState", "0, 2,3"}).status, 0) << err();
    ASSERT_EQ(run({"set", "lastRamLocalNotificationDate", "2026-03-02T10:00:00Z", "--own"}).status, 0) << err();

    auto s = settings();
    EXPECT_EQ(s.refreshInterval(), 5.9);
    EXPECT_TRUE(s.boolValue(keys::isInactiveRAMHide));
    // A fraction of 0.1 would give green if no colour were stored, so getting the orange back
    // shows that the stored colour was used.
    EXPECT_EQ(s.chartsColor(0.1), *ui::Color::fromHex("FE9226"));
    EXPECT_EQ(s.labelsColor(), ui::Color::rgb255(0x11, 0x22, 0x33, 0x80 / 255.0));
    EXPECT_EQ(SharedSettings::fromData(s.object(keys::tempLocalNotificationThermalState)),
              ArchivedValue(std::vector<std::int64_t>{0, 2, 3}));
    // With --own the date must land in the process's own domain and leave the shared one without
    // the key.
    EXPECT_TRUE(std::holds_alternative<platform::TimePoint>(*s.localObject(keys::lastRamLocalNotificationDate)));
    EXPECT_EQ(s.object(keys::lastRamLocalNotificationDate), std::nullopt);
}

TEST_F(SettingsCommand, GetPrintsStoredAndDecodedValues) {
    ASSERT_EQ(run({"set", "widgetIconsColor", "#FF000080"}).status, 0) << err();
    // The type data stores the decoded bytes as they are, while archived-data wraps them in a
    // keyed archive first. That is why get describes the two differently below.
    ASSERT_EQ(run({"set", "blob", "AAEC", "--type", "data"}).status, 0) << err();
    ASSERT_EQ(run({"set", "configurations", "e30=", "--type", "archived-data"}).status, 0) << err();
    ASSERT_EQ(run({"set", "count", "42", "--type", "number"}).status, 0) << err();

    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {{"get", "widgetIconsColor"}, "colour #FF000080  red 1  green 0  blue 0  alpha 0.5019607843137255\n"},
             {{"get", "blob"}, "data (not a keyed archive), 3 bytes: AAEC\n"},
             {{"get", "blob", "--raw"}, "AAEC\n"},
             {{"get", "configurations"}, "archived data, 2 bytes: e30=\n"},
             {{"get", "count"}, "42\n"}}) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 0) << err();
        EXPECT_EQ(r.out, c.expected) << c.args[1];
    }
    auto json = nlohmann::json::parse(run({"get", "widgetIconsColor", "--json"}).out);
    EXPECT_EQ(json["type"], "data");
    EXPECT_EQ(json["archive"]["type"], "colour");
    EXPECT_EQ(json["archive"]["hex"], "#FF000080");
    // Exact equality works only if the JSON carries enough digits to restore the double: 0x80 is
    // 128, and 128 / 255 prints as 0.5019607843137255.
    EXPECT_EQ(json["archive"]["components"]["alpha"], 128 / 255.0);
    auto raw = nlohmann::json::parse(run({"get", "widgetIconsColor", "--json", "--raw"}).out);
    EXPECT_FALSE(raw.contains("archive"));
    EXPECT_EQ(raw["value"], json["value"]);

    // A known key with nothing stored is no silent success: the status is 1 and stderr names the
    // built-in default.
    auto absent = run({"get", "refreshSeconds"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(err().find("default: 2"), std::string::npos) << err();
}

// Three keys get good values first, so a refused write that still overwrote or erased something
// would show up in the comparison of the two listings. The key x starts absent, so a stray write
// would add it.
TEST_F(SettingsCommand, BadInputIsRefusedAndChangesNothing) {
    ASSERT_EQ(run({"set", "widgetChartsColor", "#00FF00"}).status, 0) << err();
    ASSERT_EQ(run({"set", "tempLocalNotificationThermalState", "1"}).status, 0) << err();
    ASSERT_EQ(run({"set", "blob", "AAEC", "--type", "data"}).status, 0) << err();
    auto before = run({"list", "--json"}).out;

    for (const auto& args :
         std::vector<std::vector<std::string>>{{"set", "widgetChartsColor", "#GG0000"},
                                               {"set", "widgetChartsColor", "#12345"},
                                               {"set", "widgetChartsColor", "red"},
                                               {"set", "tempLocalNotificationThermalState", "1,x,3"},
                                               {"set", "tempLocalNotificationThermalState", "1,,3"},
                                               {"set", "tempLocalNotificationThermalState", "99999999999999999999"},
                                               {"set", "blob", "AAE", "--type", "data"},
                                               {"set", "blob", "AA*C", "--type", "data"},
                                               {"set", "blob", "AAF=", "--type", "data"},  // bits left over
                                               {"set", "isInactiveRAMHide", "maybe"},
                                               {"set", "x", "2026-13-01T00:00:00Z", "--type", "date"},
                                               {"set", "x", "12abc", "--type", "number"},
                                               {"set", "x", "1", "--type", "float"}}) {
        auto r = run(args);
        EXPECT_NE(r.status, 0) << args[1] << " " << args[2];
        EXPECT_FALSE(err().empty()) << args[2];
        EXPECT_TRUE(r.out.empty()) << args[2];
    }
    EXPECT_EQ(run({"list", "--json"}).out, before);
    // The refusal is repeated because the list run just before it replaced the stderr file.
    EXPECT_NE(run({"set", "widgetChartsColor", "#GG0000"}).status, 0);
    EXPECT_NE(err().find("not a colour"), std::string::npos) << err();
}

TEST_F(SettingsCommand, ListMarksTheKeysTheExtensionKnows) {
    ASSERT_EQ(run({"set", "someAppOnlyKey", "hello"}).status, 0) << err();
    ASSERT_EQ(run({"set", "refreshSeconds", "10"}).status, 0) << err();
    auto list = nlohmann::json::parse(run({"list", "--json"}).out);
    EXPECT_EQ(list["domain"], appGroupIdentifier());
    std::map<std::string, nlohmann::json> byKey;
    for (const auto& k : list["keys"]) byKey[k["key"]] = k;
    EXPECT_EQ(byKey["someAppOnlyKey"]["known"], false);
    EXPECT_EQ(byKey["someAppOnlyKey"]["stored"]["value"], "hello");
    EXPECT_EQ(byKey["refreshSeconds"]["known"], true);
    EXPECT_EQ(byKey["refreshSeconds"]["kind"], "number as text");
    EXPECT_EQ(byKey["refreshSeconds"]["default"], "2");
    EXPECT_EQ(byKey["refreshSeconds"]["stored"]["value"], "10");
    // A known key that was never set is still listed, with null as its stored value.
    EXPECT_EQ(byKey["isInactiveRAMHide"]["stored"], nullptr);
    // Every shared key of the table is listed; the own domain's are not.
    EXPECT_EQ(byKey.size(), 1 + 15u);  // the unknown key and the 15 shared keys of the table
    // count() is used because operator[] would insert the very key it looks for.
    EXPECT_EQ(byKey.count("lastRamLocalNotificationDate"), 0u);

    auto own = nlohmann::json::parse(run({"list", "--own", "--json"}).out);
    EXPECT_EQ(own["domain"], "org.sysvane.app.widget");
    EXPECT_EQ(own["keys"].size(), 6u);

    ASSERT_EQ(run({"unset", "someAppOnlyKey"}).status, 0) << err();
    EXPECT_EQ(settings().object("someAppOnlyKey"), std::nullopt);
}

// There is no set before these reads, so the group's folder does not exist yet. Both list and get
// must cope with that without creating it: list says so and exits with 0, get exits with 1 as for
// an absent key.
TEST_F(SettingsCommand, ReadingNeverMakesTheGroupFolder) {
    auto r = run({"list"});
    EXPECT_EQ(r.status, 0) << err();
    EXPECT_NE(r.out.find("not created yet"), std::string::npos) << r.out;
    EXPECT_EQ(run({"get", "refreshSeconds"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(prefs_.domainFolder(appGroupIdentifier())));
}

}  // namespace
}  // namespace sysvane
