/*
 * Checks how stored preference values become typed settings: booleans, numbers held as text,
 * archived colours, and chart colours picked by percentage band. The parameterised tests run over
 * an in-memory and a SQLite store; they put raw values straight into the group's suite, read them
 * through SharedSettings, and use a captured log to tell reported failures from silent fallbacks.
 * Reads of shared settings go to the group's suite, while save writes both that suite and the
 * process's own domain. With SQLite the group's folder must be created first, or the getters
 * return defaults. The other tests cover an unavailable suite, writes through a second store,
 * concurrent readers, and number parsing under a comma locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/memory_preferences.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/log.hpp"
#include "settings/number_text.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace sysvane {
namespace {

using platform::Bytes;
using platform::PreferenceValue;

// fromHex returns an optional that is dereferenced unchecked during static initialisation, so the
// literal must stay one it accepts.
const ui::Color kOrange = *ui::Color::fromHex("FE9226");

ui::Color rgba(double r, double g, double b, double a) { return ui::Color(ui::Rgba{r, g, b, a}); }
// The optional from encode is not checked, so pass only values an archive can hold. The label
// system colour is not one of them: toData refuses it in ArchivingFailureLogsAndGivesNothing.
Bytes archive(const ArchivedValue& v) { return *keyed_archive::encode(v); }

// Collects the log lines written during its lifetime. The sink is set for the whole process and
// cleared by the destructor, so two of these must not overlap. The mutex lets lines arrive from
// one thread while another counts them.
class LogCapture {
public:
    LogCapture() {
        Logga::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // The sink captured this, so it is removed here, before the mutex and the list it uses are
    // destroyed.
    ~LogCapture() { Logga::setSink(nullptr); }
    int count(std::string_view text) {
        std::lock_guard lock(mutex_);
        int n = 0;
        // The comparison adds 1 per matching line, so a line that holds the text twice still
        // counts once.
        for (const auto& l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

enum class Store { memory, sqlite };

// The same behaviour must hold over the in-memory store the tests use and the SQLite store.
class SharedSettingsTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        if (GetParam() == Store::memory) {
            prefs_ = std::make_unique<platform::MemoryPreferences>();
        } else {
            // Kept as the concrete type until the folder exists, because prefs_ holds the base
            // interface and the call below needs SqlitePreferences and its Mode. If that assertion
            // fails, GoogleTest does not run the test body.
            auto sqlite = std::make_unique<platform::SqlitePreferences>(dir_.path());
            // The main application provisions the group's folder.
            ASSERT_TRUE(sqlite->open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create));
            prefs_ = std::move(sqlite);
        }
        settings_ = std::make_unique<SharedSettings>(*prefs_);
    }
    // Writes past SharedSettings, so a test can store a value of the wrong type or a broken
    // archive under a known key. The suite is dereferenced unchecked, which relies on SetUp having
    // made it available.
    void put(std::string_view key, const std::optional<PreferenceValue>& v) {
        prefs_->openSuite(appGroupIdentifier())->set(key, v);
    }
    std::optional<PreferenceValue> shared(std::string_view key) {
        return prefs_->openSuite(appGroupIdentifier())->object(key);
    }
    std::optional<PreferenceValue> own(std::string_view key) { return prefs_->standard()->object(key); }

    // Members are destroyed in reverse: the log capture, then settings_, then the store it was
    // built on, and the directory last.
    testing::TempDir dir_;
    std::unique_ptr<platform::Preferences> prefs_;
    std::unique_ptr<SharedSettings> settings_;
    LogCapture log_;
};

// The lambda supplies the suffix of each test name, as in
// Stores/SharedSettingsTest.FreshInstallGivesDefaults/Sqlite. Suffixes must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Stores, SharedSettingsTest, ::testing::Values(Store::memory, Store::sqlite),
                         [](const auto& info) { return info.param == Store::memory ? "Memory" : "Sqlite"; });

TEST_P(SharedSettingsTest, FreshInstallGivesDefaults) {
    const SharedSettings& s = *settings_;
    // Walks the key table instead of naming keys, so a boolean added to the table is covered at
    // once.
    for (const auto& k : settingKeys())
        if (k.kind == SettingKind::boolean) {
            EXPECT_FALSE(s.boolValue(k.key)) << k.key;
        }
    EXPECT_EQ(s.backgroundColor(), SharedSettings::widgetBackgroundAsset());
    EXPECT_EQ(s.backgroundColor().light, (ui::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(ui::toHex(s.backgroundColor().dark), "#1C1C1EFF");
    EXPECT_EQ(s.labelsColor(), ui::system_colors::label());
    EXPECT_EQ(s.iconsColor(), ui::system_colors::label());
    // With no stored colour the fraction picks the band: 0.45 is 45 % and green, 0.60 falls in 51
    // to 67, 0.70 in 68 to 83, and 0.90 is above 83.
    EXPECT_EQ(s.chartsColor(0.45), ui::system_colors::green());
    EXPECT_EQ(s.chartsColor(0.60), ui::system_colors::yellow());
    EXPECT_EQ(s.chartsColor(0.70), kOrange);
    EXPECT_EQ(s.chartsColor(0.90), ui::system_colors::red());
    EXPECT_FALSE(s.hasCustomChartsColor());
    EXPECT_EQ(s.refreshInterval(), 2.0);
    EXPECT_EQ(s.ramNotificationThreshold(), 97.0);
    // An absent value is a normal state, so none of these reads may log.
    EXPECT_EQ(log_.size(), 0u);
}

TEST_P(SharedSettingsTest, BooleansAreTheStoredBooleanOrANonZeroNumber) {
    struct Case {
        PreferenceValue stored;
        bool expected;
    };
    // Text never counts as true, not even "true" or "1". The 0.5 case matters because a cut to an
    // integer before the test for zero would turn it into false.
    std::vector<Case> cases{{true, true},
                            {false, false},
                            {std::int64_t{5}, true},
                            {std::int64_t{0}, false},
                            {0.5, true},
                            {0.0, false},
                            {std::string("true"), false},
                            {std::string("1"), false},
                            {Bytes{1}, false},
                            {platform::TimePoint{}, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        put(keys::isInactiveRAMHide, cases[i].stored);
        EXPECT_EQ(settings_->boolValue(keys::isInactiveRAMHide), cases[i].expected) << i;
    }
}

TEST_P(SharedSettingsTest, NumbersHeldAsText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PreferenceValue stored;
        double expected;  // 2 is the default
    };
    // The whole text must be a number. Leading white space, which strtod itself would skip, gives
    // the default, as do trailing characters. Infinity passes through, so users of the interval
    // must expect it. The explicit length of 3 keeps the NUL and the 9 after it in the string;
    // without it the text would end at "5" and be valid.
    std::vector<Case> cases{
        {std::string("5.9"), 5.9},
        {std::string("80"), 80},
        {std::string("-1.5"), -1.5},
        {std::string("+3"), 3},
        {std::string(".5"), 0.5},
        {std::string("1e3"), 1000},
        {std::string("0x1p3"), 8},  // strtod's hexadecimal form
        {std::string("INF"), inf},
        {std::string("1e400"), inf},  // out of range: what strtod gives
        {std::string(""), 2},
        {std::string(" 5"), 2},
        {std::string("\t5"), 2},
        {std::string("\n5"), 2},
        {std::string("5 "), 2},
        {std::string("5s"), 2},
        {std::string("abc"), 2},
        {std::string("5,9"), 2},
        {std::string("5\0"
                     "9",
                     3),
         2},                   // a NUL inside: not the whole text
        {std::int64_t{7}, 7},  // a number reads as its text would
        {Bytes{'5'}, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        put(keys::refreshSeconds, cases[i].stored);
        EXPECT_EQ(settings_->refreshInterval(), cases[i].expected) << i;
    }
    // NaN is unequal to itself, so it cannot sit in the table above, which compares with
    // EXPECT_EQ.
    put(keys::refreshSeconds, std::string("nan"));
    EXPECT_TRUE(std::isnan(settings_->refreshInterval()));

    put(keys::usedRamPercentForNotification, std::string("80"));
    EXPECT_EQ(settings_->ramNotificationThreshold(), 80.0);
    put(keys::usedRamPercentForNotification, std::string("eighty"));
    EXPECT_EQ(settings_->ramNotificationThreshold(), 97.0);
    // Nothing is stored under this key, so the fallback passed by the caller comes back unchanged.
    EXPECT_EQ(settings_->readNumberText("someOtherKey", -4.25), -4.25);
}

TEST_P(SharedSettingsTest, StoredColoursWinOverDefaults) {
    put(keys::widgetBackgroundColor, archive(rgba(0.1, 0.2, 0.3, 1)));
    put(keys::widgetLabelsColor, archive(rgba(1, 0, 0, 0.5)));
    put(keys::widgetIconsColor, archive(kOrange));
    put(keys::widgetChartsColor, archive(rgba(0, 0, 1, 1)));
    EXPECT_EQ(settings_->backgroundColor(), rgba(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(settings_->labelsColor(), rgba(1, 0, 0, 0.5));
    EXPECT_EQ(settings_->iconsColor(), kOrange);
    EXPECT_TRUE(settings_->hasCustomChartsColor());
    // Automatic colouring would give green, red and red for these fractions; a custom colour
    // ignores the fraction, even a missing one.
    for (double f : {0.1, 0.9, -0.1}) EXPECT_EQ(settings_->chartsColor(f), rgba(0, 0, 1, 1)) << f;
    EXPECT_EQ(settings_->chartsColor(std::nullopt), rgba(0, 0, 1, 1));
}

TEST_P(SharedSettingsTest, ClearChartsColourMeansAutomatic) {
    // Clear is stored like a real colour, yet it must act as if none were set.
    put(keys::widgetChartsColor, archive(ui::system_colors::clear()));
    EXPECT_FALSE(settings_->hasCustomChartsColor());
    struct Case {
        std::optional<double> fraction;
        ui::Color expected;
    };
    // Fractions are cut toward zero before the band is chosen: 0.505 becomes 50 and stays green,
    // 0.51 becomes 51 and turns yellow, -0.105 becomes -10 and is red. A missing fraction and NaN
    // both give green. In a failure message -999 stands for the missing fraction.
    for (auto c : std::vector<Case>{{std::nullopt, ui::system_colors::green()},
                                    {0.505, ui::system_colors::green()},
                                    {0.51, ui::system_colors::yellow()},
                                    {0.84, ui::system_colors::red()},
                                    {-0.105, ui::system_colors::red()},
                                    {-0.17, kOrange},
                                    {-0.40, ui::system_colors::yellow()},
                                    {-0.9, ui::system_colors::green()},
                                    {std::nan(""), ui::system_colors::green()},
                                    {1e300, ui::system_colors::red()}})
        EXPECT_EQ(settings_->chartsColor(c.fraction), c.expected) << c.fraction.value_or(-999);
}

TEST_P(SharedSettingsTest, UnreadableColoursFallBackAndOnlyBrokenArchivesLog) {
    // Matched as a substring, so text may be added around it, but a change to this wording breaks
    // the test.
    const char* kLine = "ERRORE in funzione fromData() di Config";
    // Another kind of archive, or an object that is not data: the default, silently.
    put(keys::widgetLabelsColor, archive(std::vector<std::int64_t>{1, 2}));
    put(keys::widgetIconsColor, std::string("#FF0000"));
    // This is a valid archive that holds bytes instead of a colour, which must not be mistaken for
    // a broken one.
    put(keys::widgetChartsColor, archive(Bytes{1, 2, 3}));
    EXPECT_EQ(settings_->labelsColor(), ui::system_colors::label());
    EXPECT_EQ(settings_->iconsColor(), ui::system_colors::label());
    EXPECT_FALSE(settings_->hasCustomChartsColor());
    EXPECT_EQ(log_.count(kLine), 0);

    // Data that is no keyed archive: the default, and the line once per read.
    put(keys::widgetBackgroundColor, Bytes{'n', 'o', 'p', 'e'});
    EXPECT_EQ(settings_->backgroundColor(), SharedSettings::widgetBackgroundAsset());
    EXPECT_EQ(settings_->backgroundColor(), SharedSettings::widgetBackgroundAsset());
    EXPECT_EQ(log_.count(kLine), 2);
}

TEST_P(SharedSettingsTest, SaveWritesBothStoresAndNothingRemoves) {
    auto data = *SharedSettings::toData(Bytes{'{', '}'});
    settings_->save(data, keys::configurations);
    EXPECT_EQ(shared(keys::configurations), PreferenceValue(data));
    EXPECT_EQ(own(keys::configurations), PreferenceValue(data));
    EXPECT_EQ(SharedSettings::fromData(shared(keys::configurations)), ArchivedValue(Bytes{'{', '}'}));

    // saveLocal must leave the shared suite untouched, unlike save above.
    settings_->saveLocal(PreferenceValue(std::string("x")), "localOnly");
    EXPECT_EQ(own("localOnly"), PreferenceValue(std::string("x")));
    EXPECT_EQ(shared("localOnly"), std::nullopt);
    EXPECT_EQ(settings_->localObject("localOnly"), PreferenceValue(std::string("x")));

    // Saving an empty value removes the key from both places, so no old copy stays behind in the
    // own domain.
    settings_->save(std::nullopt, keys::configurations);
    EXPECT_EQ(shared(keys::configurations), std::nullopt);
    EXPECT_EQ(own(keys::configurations), std::nullopt);
}

TEST_P(SharedSettingsTest, ArchivingFailureLogsAndGivesNothing) {
    EXPECT_EQ(SharedSettings::toData(ui::system_colors::label()), std::nullopt);
    EXPECT_EQ(log_.count("ERRORE in funzione toData() di Config"), 1);
    // No data is not a decoding failure: the result is empty and nothing is logged.
    EXPECT_EQ(SharedSettings::fromData(std::nullopt), std::nullopt);
    EXPECT_EQ(log_.count("fromData"), 0);
}

// Both sides of each band edge are checked. From 0 upward the colours run from green to red; below
// zero they run the other way, with red nearest zero. The negative side is not the positive one
// shifted by 100: 67 is yellow, while -33 is orange.
TEST(ColorForPercentage, Bands) {
    struct Case {
        int percent;
        ui::Color expected;
    };
    const auto green = ui::system_colors::green(), yellow = ui::system_colors::yellow(), red = ui::system_colors::red();
    for (auto c : std::vector<Case>{{0, green},
                                    {50, green},
                                    {51, yellow},
                                    {67, yellow},
                                    {68, kOrange},
                                    {83, kOrange},
                                    {84, red},
                                    {100, red},
                                    {-1, red},
                                    {-16, red},
                                    {-17, kOrange},
                                    {-33, kOrange},
                                    {-34, yellow},
                                    {-50, yellow},
                                    {-51, green},
                                    {-100, green}})
        EXPECT_EQ(SharedSettings::colorForPercentage(c.percent), c.expected) << c.percent;
    EXPECT_EQ(ui::toHex(kOrange.light), "#FE9226FF");
}

// ---- a shared suite that cannot be opened ---------------------------------------

TEST(UnavailableSuite, ReadsDefaultsAndSaveStillWritesTheOwnDomain) {
    testing::TempDir dir;
    // Made unavailable by the fixture, over the in-memory and the SQLite stores...
    testing::FixtureWorld memory(R"({"sharedSuiteAvailable": false})");
    testing::FixtureWorld sqlite(R"({"sharedSuiteAvailable": false})", dir.path() / "fixture");
    // ...and for real: the group's folder was never provisioned.
    platform::SqlitePreferences missing(dir.path() / "fresh");
    SharedSettings fresh(missing);
    // A braced list in a range-for needs elements of one type, and the address of the non-const
    // fresh differs from the others, hence the cast.
    for (const SharedSettings* s :
         {&memory.context->settings(), &sqlite.context->settings(), static_cast<const SharedSettings*>(&fresh)}) {
        s->save(PreferenceValue(std::string("5")), keys::refreshSeconds);
        s->save(PreferenceValue(true), keys::isInactiveRAMHide);
        s->save(PreferenceValue(archive(rgba(0, 0, 1, 1))), keys::widgetChartsColor);
        // The 5 just saved sits in the own domain, but the getter still returns the default:
        // shared settings do not fall back to that domain.
        EXPECT_EQ(s->refreshInterval(), 2.0);
        EXPECT_FALSE(s->boolValue(keys::isInactiveRAMHide));
        EXPECT_FALSE(s->hasCustomChartsColor());
        EXPECT_EQ(s->object(keys::refreshSeconds), std::nullopt);
        EXPECT_EQ(s->localObject(keys::refreshSeconds), PreferenceValue(std::string("5")));
    }
    // Saving must not create the group's folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fresh" / appGroupIdentifier()));
}

TEST(UnavailableSuite, FixtureKeyMustBeABoolean) {
    // A string is not converted to a boolean; the fixture is rejected with an exception.
    EXPECT_THROW(platform::makeFixturePlatformFromText(R"({"sharedSuiteAvailable": "no"})", "f"),
                 platform::FixtureError);
}

// ---- no caching ---------------------------------------------------------------------

TEST(SharedSettingsStore, AWriteThroughAnotherStoreShowsAtTheNextRead) {
    testing::TempDir dir;
    platform::SqlitePreferences mainApp(dir.path());
    // The suite has to be created before the world below opens the same directory, since reads do
    // not create the folder.
    auto suite = mainApp.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
    ASSERT_TRUE(suite);
    testing::FixtureWorld world("{}", dir.path());
    const SharedSettings& s = world.context->settings();
    EXPECT_EQ(s.refreshInterval(), 2.0);
    // Each text differs from the default of 2 and from the one before it, so a value cached from
    // an earlier read would fail the comparison.
    for (const char* text : {"7", "9.5", "1"}) {
        ASSERT_TRUE(suite->write(keys::refreshSeconds, PreferenceValue(std::string(text))));
        EXPECT_EQ(s.refreshInterval(), std::strtod(text, nullptr));
    }
    ASSERT_TRUE(suite->write(keys::refreshSeconds, std::nullopt));
    EXPECT_EQ(s.refreshInterval(), 2.0);
}

// One SharedSettings is used by three readers and a writer at once. A reader may see an old or a
// new value, but never a mixture or a half-written one.
TEST(SharedSettingsStore, ThreadsReadWhileOneWrites) {
    testing::TempDir dir;
    platform::SqlitePreferences prefs(dir.path());
    ASSERT_TRUE(prefs.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create));
    SharedSettings s(prefs);
    const std::vector<ui::Color> colours{rgba(1, 0, 0, 1), rgba(0, 1, 0, 1), rgba(0.1, 0.2, 0.3, 0.4)};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                auto c = s.labelsColor();
                // Only the default, seen before the first save, or one of the three complete
                // colours is acceptable. Mismatches go into an atomic counter, which the main
                // thread checks after the join.
                if (c != ui::system_colors::label() && std::find(colours.begin(), colours.end(), c) == colours.end())
                    ++bad;
                double r = s.refreshInterval();
                // The writer stores the texts "1" to "200", so any number outside that range was
                // never written.
                if (r != 2.0 && (r < 1 || r > 200)) ++bad;
            }
        });
    for (int i = 0; i < 200; ++i) {
        s.save(PreferenceValue(archive(colours[static_cast<std::size_t>(i) % colours.size()])),
               keys::widgetLabelsColor);
        s.save(PreferenceValue(std::to_string(i + 1)), keys::refreshSeconds);
    }
    // The flag must be set before the joins, or the readers would loop forever.
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    // The last pass has i = 199 and so stores "200".
    EXPECT_EQ(s.refreshInterval(), 200.0);
}

// ---- the process locale does not matter -----------------------------------------------

// A locale whose decimal separator is a comma: installed, or built for the test.
bool useCommaLocale(const std::filesystem::path& scratch) {
    // setlocale returns null and leaves the locale as it was when a name is not installed, so the
    // names can be tried in turn.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    std::string command = "localedef -i de_DE -f UTF-8 '" + (scratch / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // LOCPATH tells the C library where to find the locale just built. It matters only while
    // setlocale loads it; the loaded locale stays in force after env goes out of scope.
    testing::ScopedEnv env;
    env.set("LOCPATH", scratch.string());
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(NumberText, IgnoresTheProcessLocale) {
    testing::TempDir dir;
    if (!useCommaLocale(dir.path())) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // Without this check the test could pass under a locale with a decimal point and prove
    // nothing.
    ASSERT_EQ(std::strtod("5,9", nullptr), 5.9);  // the locale is in force for the C library
    EXPECT_EQ(parseNumberText("5.9"), 5.9);
    EXPECT_EQ(parseNumberText("5,9"), std::nullopt);
    // The locale belongs to the whole process, so it is put back for tests that run later in it.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace sysvane
