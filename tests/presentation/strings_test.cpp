// Every localisation key the widgets, controls, intents, live activity and
// notifications use has a text in English and in German.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/localizer.hpp"

namespace sysvane {
namespace strings_test {

// Hand-kept list: a key the app starts to use is checked only once it is added here. The numbering
// has gaps (there is no welcome_TITLE5 or welcome_DETAIL5), so the names cannot be generated by
// counting.
const char* const kKeys[] = {
    "NaN",
    "YES",
    "NO",
    "WAIT",
    "DONE",
    "DATE",
    "welcome_TITLE0",
    "welcome_TITLE1",
    "welcome_TITLE2",
    "welcome_TITLE3",
    "welcome_TITLE4",
    "welcome_TITLE6",
    "welcome_TITLE7",
    "welcome_DETAIL0",
    "welcome_DETAIL1",
    "welcome_DETAIL2",
    "welcome_DETAIL3",
    "welcome_DETAIL4",
    "welcome_DETAIL7",
    "home_USED",
    "home_FREE",
    "home_ACTIVE",
    "home_INACTIVE",
    "home_WIRED",
    "home_COMPRESSOR",
    "home_PRESSURE",
    "home_RELEASABLE",
    "home_USER",
    "home_SYSTEM",
    "home_USEDCPU",
    "home_USEDRAM",
    "home_USEDSPACE",
    "home_OSVERSION",
    "home_THERMALSTATE",
    "home_THERMALSTATESHORT",
    "home_LASTREBOOT",
    "home_UPTIME",
    "home_HEADPHONESATTACHEDSHORT",
    "home_SCREENZOOM",
    "home_SCREENCAPTUREDSHORT",
    "home_FREEINGMEMORY",
    "home_RELEASEDRAM",
    "home_RELEASEDRAM_EMPTY",
    "home_UNKNOWN",
    "network_WIFI",
    "network_MOBILE",
    "network_WIRED",
    "network_CONNECTIONS",
    "network_HOTSPOT",
    "ram_CLEANRAM",
    "ram_CLEANDEEPRAM",
    "ram_CHARTRAMSHORT",
    "ram_AUTOCLEANRAMACTIVE",
    "siri_CLEANRAMSHORT",
    "siri_CLEANDEEPRAMSHORT",
    "siri_SHOWCPUCHART",
    "siri_SHOWSTORAGECHART",
    "cpu_CHARTCPUSHORT",
    "cpu_CHARTSTORAGESHORT",
    "settings_COMMUNICATIONNOTIFICATION",
    "notification_RAMTEXT",
    "notification_TEMPTEXT",
};
// Texts with a %@ placeholder for an argument. Each name must also stand in kKeys: the test looks
// these up with at(), which throws on a missing key, and relies on the loop over kKeys having
// found them first.
const char* const kFormats[] = {"home_RELEASEDRAM", "notification_RAMTEXT", "notification_TEMPTEXT"};

// The merged table of one language folder, read directly so that a missing
// German text is not hidden by the English fallback.
text::Table tableOf(const std::string& language) {
    text::Table all;
    // A missing folder makes the iterator throw, which fails the test rather than giving an empty
    // table.
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(SYSVANE_RESOURCE_DIR) / "strings" / language)) {
        std::ifstream in(file.path());
        std::stringstream s;
        s << in.rdbuf();
        text::Table t = text::parseStringsTable(s.str(), file.path().filename().string());
        // insert keeps the entry already there, so a key defined in two files keeps the text read
        // first, and the order of directory entries is unspecified.
        all.insert(t.begin(), t.end());
    }
    return all;
}

TEST(Strings, EveryKeyHasATextInEnglishAndGerman) {
    for (const char* language : {"en", "de"}) {
        text::Table table = tableOf(language);
        for (const char* key : kKeys) {
            auto it = table.find(key);
            // ASSERT rather than EXPECT, since the next line dereferences the iterator. It leaves
            // the whole test, so one missing English key also skips the German pass.
            ASSERT_NE(it, table.end()) << language << " lacks " << key;
            EXPECT_FALSE(it->second.empty()) << language << " " << key;
        }
        for (const char* key : kFormats)
            EXPECT_EQ(table.at(key).find("%@") != std::string::npos, true) << language << " " << key;
    }
}

TEST(Strings, FormatsTakeTheirArgumentInBothLanguages) {
    // Goes through Localizer, unlike the test above, so it also covers the step from a locale such
    // as de_DE to the German texts.
    text::Localizer en(SYSVANE_RESOURCE_DIR, "en_US"), de(SYSVANE_RESOURCE_DIR, "de_DE");
    EXPECT_EQ(en.format("home_RELEASEDRAM", "1.2 GB"), "1.2 GB of memory released.");
    EXPECT_EQ(de.format("notification_RAMTEXT", "97,0%"), "Die Speicherauslastung hat 97,0% erreicht.");
    EXPECT_EQ(de.text("YES"), "Ja");
}

}  // namespace strings_test
}  // namespace sysvane
