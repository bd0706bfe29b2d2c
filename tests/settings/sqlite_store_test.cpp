/*
 * Runs SqlitePreferences against real database files, with a temporary folder for each test, so no
 * state passes between them. Values go in through write() or set() and come back through object()
 * or all(), in places through a second SqlitePreferences so that the answer must come from disk.
 * Some tests go behind the store's back with a raw sqlite3 handle, to look at the file or to
 * damage it. The rest cover what happens when a domain cannot be opened or read: a null suite, an
 * empty answer or a reported reason.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/shared_settings.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::platform {
namespace {

using Mode = SqlitePreferences::Mode;

// Asks through a read-only connection of its own, so the answer reflects the file and not the
// state of the store's connection. Returns an empty string when the statement does not prepare or
// yields no row.
std::string pragma(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // Finalize comes first because sqlite3_close refuses to close a connection that still has
    // statements; finalizing a null statement does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

TEST(SqliteStore, EveryKindRoundTripsExactly) {
    testing::TempDir dir;
    // A count this large is past 2^53, where neighbouring doubles are 256 apart, so a date stored
    // as a floating-point number would lose its last digits.
    const auto when = TimePoint(std::chrono::nanoseconds(1772445600123456789LL));
    // Values that a careless conversion would change: "5.9" could turn into a number, and the text
    // with a NUL is cut to "a" if its length is not kept. The empty key stands last here, so
    // finding it first in all() shows that the order is not that of insertion.
    std::vector<std::pair<std::string, PreferenceValue>> values{
        {"bool", true},
        {"boolFalse", false},
        {"int", std::numeric_limits<std::int64_t>::min()},
        {"double", 0.1},
        {"negativeZero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"text", std::string("5.9")},
        {"emptyText", std::string()},
        {"textWithNul", std::string("a\0b", 3)},
        {"unicode", std::string("Grüße ✓")},
        {"date", when},
        {"data", Bytes{0, 1, 2, 255}},
        {"emptyData", Bytes{}},
        {"", std::string("empty key")},
    };
    {
        SqlitePreferences writer(dir.path());
        auto suite = writer.open("group.test", Mode::create);
        ASSERT_TRUE(suite);
        for (const auto& [k, v] : values) ASSERT_TRUE(suite->write(k, v)) << k;
        // Kept out of the table because NaN is unequal to itself, so the comparison loop could
        // never pass. SQLite also turns a bound NaN into NULL, so this kind needs its own check.
        ASSERT_TRUE(suite->write("nan", std::numeric_limits<double>::quiet_NaN()));
    }
    SqlitePreferences reader(dir.path());
    auto suite = reader.openSuite("group.test");
    ASSERT_TRUE(suite);
    for (const auto& [k, v] : values) {
        auto got = suite->object(k);
        ASSERT_TRUE(got) << k;
        // The kind is compared before the value, so a failure shows whether the type or only the
        // content changed.
        EXPECT_EQ(got->index(), v.index()) << k;
        EXPECT_EQ(*got, v) << k;
    }
    // -0.0 == 0.0 holds, so the loop above cannot notice a lost sign.
    EXPECT_TRUE(std::signbit(std::get<double>(*suite->object("negativeZero"))));
    EXPECT_TRUE(std::isnan(std::get<double>(*suite->object("nan"))));
    EXPECT_EQ(suite->object("absent"), std::nullopt);

    auto all = suite->all();
    // The 14 table entries and "nan" make 15.
    ASSERT_EQ(all.size(), values.size() + 1);
    EXPECT_EQ(all.front().first, "");  // in key order
    EXPECT_EQ(all.back().first, "unicode");
    // WAL mode is recorded in the database file, which is why a separate connection can see it.
    EXPECT_EQ(pragma(reader.domainFile("group.test"), "PRAGMA journal_mode"), "wal");
}

TEST(SqliteStore, OverwriteAndRemove) {
    testing::TempDir dir;
    SqlitePreferences prefs(dir.path());
    auto own = prefs.standard();
    own->set("k", PreferenceValue(std::string("text")));
    own->set("k", PreferenceValue(std::int64_t{3}));  // a new kind replaces the old
    EXPECT_EQ(prefs.standard()->object("k"), PreferenceValue(std::int64_t{3}));
    own->set("k", std::nullopt);
    own->set("never", std::nullopt);  // removing what is not there is no error
    EXPECT_EQ(prefs.standard()->object("k"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(prefs.domainFile(kExtensionBundleIdentifier)));
}

TEST(SqliteStore, SuitesThatCannotBeOpened) {
    testing::TempDir dir;
    SqlitePreferences prefs(dir.path());
    // The group's folder is the main application's to make; the extension never makes it.
    EXPECT_EQ(prefs.openSuite("group.missing"), nullptr);
    // The failed open must leave nothing behind on disk.
    EXPECT_FALSE(std::filesystem::exists(prefs.domainFolder("group.missing")));

    // A file where the folder should be.
    std::ofstream(prefs.domainFolder("group.file")) << "x";
    EXPECT_EQ(prefs.openSuite("group.file"), nullptr);

    // A database file that is not a database.
    std::filesystem::create_directories(prefs.domainFolder("group.garbage"));
    // The block is long enough to hold a database header but does not contain one. SQLite reads
    // the file lazily, so the error may only appear at the first statement, after sqlite3_open_v2
    // has succeeded.
    std::ofstream(prefs.domainFile("group.garbage")) << std::string(4096, 'x');
    EXPECT_EQ(prefs.openSuite("group.garbage"), nullptr);
    std::string why;
    EXPECT_EQ(prefs.open("group.garbage", Mode::existing, &why), nullptr);
    EXPECT_FALSE(why.empty());

    // Names that would leave the data directory, and the own domain's name.
    for (const char* name : {"", ".", "..", "../escape", "a/b", ".hidden", "group x", "group\nx"})
        EXPECT_EQ(prefs.openSuite(name), nullptr) << name;
    // "../escape" would have landed beside the temporary folder, so that is where to look.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
    // Shows that the own domain does open by its proper route, so the null below is due to the
    // name alone.
    ASSERT_TRUE(prefs.standard());
    EXPECT_EQ(prefs.openSuite(kExtensionBundleIdentifier), nullptr);
}

TEST(SqliteStore, AFolderRemovedAndMadeAgainIsSeenAfresh) {
    testing::TempDir dir;
    SqlitePreferences prefs(dir.path());
    ASSERT_TRUE(prefs.open("group.x", Mode::create)->write("k", PreferenceValue(true)));
    EXPECT_EQ(prefs.openSuite("group.x")->object("k"), PreferenceValue(true));  // a connection is pooled now

    // On POSIX systems an unlinked file lives on while a handle is open, so a stale connection
    // could still return the old true.
    std::filesystem::remove_all(prefs.domainFolder("group.x"));
    EXPECT_EQ(prefs.openSuite("group.x"), nullptr);
    ASSERT_TRUE(prefs.open("group.x", Mode::create));
    // The pooled connection still points at the removed file; it must not answer.
    EXPECT_EQ(prefs.openSuite("group.x")->object("k"), std::nullopt);
}

TEST(SqliteStore, OwnDomainThatCannotBeOpenedReadsEmpty) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "notADirectory") << "x";
    // The data directory is a regular file, so no domain folder can be made under it.
    SqlitePreferences prefs(dir.path() / "notADirectory");
    auto own = prefs.standard();
    // standard() still gives an object here, unlike openSuite(), so callers need no null check;
    // writes are dropped and reads find nothing.
    ASSERT_TRUE(own);
    own->set("k", PreferenceValue(true));
    EXPECT_EQ(own->object("k"), std::nullopt);
    EXPECT_TRUE(own->all().empty());
    SharedSettings settings(prefs);
    settings.save(PreferenceValue(true), "k");  // neither store opens: nothing happens, nothing breaks
    EXPECT_EQ(settings.localObject("k"), std::nullopt);
}

TEST(SqliteStore, RefusesASchemaFromTheFuture) {
    testing::TempDir dir;
    SqlitePreferences prefs(dir.path());
    ASSERT_TRUE(prefs.open("group.x", Mode::create));
    {
        sqlite3* db = nullptr;
        sqlite3_open(prefs.domainFile("group.x").c_str(), &db);
        sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // A new object has no connection from before the version was changed, so it has to meet the 99
    // when it opens the file.
    SqlitePreferences fresh(dir.path());
    std::string why;
    EXPECT_EQ(fresh.open("group.x", Mode::existing, &why), nullptr);
    EXPECT_NE(why.find("newer"), std::string::npos) << why;
}

TEST(SqliteStore, AReadThatFailsAfterOpeningIsReportedWithKeyAndReason) {
    struct Case {
        const char* name;
        const char* breakIt;  // run on a second connection while the domain is open
        const char* reason;   // part of SQLite's message
    };
    // Both cases strike after a successful open: root page 99999 lies far beyond the end of this
    // small file, and a dropped table leaves a valid database with nothing to query.
    const Case cases[] = {
        {"corrupt schema",
         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage=99999 WHERE name='preferences';"
         "PRAGMA schema_version=999;",  // so the open connection rereads the schema
         "malformed"},
        {"table gone", "DROP TABLE preferences;", "no such table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        SqlitePreferences prefs(dir.path());
        auto domain = prefs.open("group.x", Mode::create);
        ASSERT_TRUE(domain);
        domain->set("refreshSeconds", PreferenceValue(std::int64_t{7}));
        // Proves that the read works before the damage, so the later failure comes from breakIt.
        ASSERT_EQ(domain->object("refreshSeconds"), PreferenceValue(std::int64_t{7}));
        {
            sqlite3* db = nullptr;
            sqlite3_open(prefs.domainFile("group.x").c_str(), &db);
            char* error = nullptr;
            ASSERT_EQ(sqlite3_exec(db, c.breakIt, nullptr, nullptr, &error), SQLITE_OK) << error;
            sqlite3_close(db);
        }
        ::testing::internal::CaptureStderr();
        auto value = domain->object("refreshSeconds");
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(value, std::nullopt);  // the caller's default applies
        EXPECT_NE(err.find("'refreshSeconds'"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;

        ::testing::internal::CaptureStderr();
        // all() has no single key to name, so only the reason is looked for.
        EXPECT_TRUE(domain->all().empty());
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace sysvane::platform
