// Two processes on one store: the main application writing while the extension
// reads, and a writer killed in the middle of its writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/keyed_archive.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::platform {
namespace {

using Mode = SqlitePreferences::Mode;
const std::string kSuite = "group.reliability";

// A value that shows whether it arrived whole: "<n>|" + a run of one letter whose
// length follows n (some long enough to spill into overflow pages) + "|<n>".
std::string valueFor(long n) {
    return std::to_string(n) + "|" +
           std::string(static_cast<std::size_t>(100 + (n * 7919) % 9000), char('a' + n % 26)) + "|" + std::to_string(n);
}

// The n a value was made from, or -1 when it is torn or foreign.
long checkValue(const std::optional<PreferenceValue>& v) {
    if (!v) return 0;
    const auto* s = std::get_if<std::string>(&*v);
    if (!s) return -1;
    auto bar = s->find('|');
    if (bar == std::string::npos) return -1;
    long n = std::stol(s->substr(0, bar));
    return *s == valueFor(n) ? n : -1;
}

ui::Color colourFor(long n) { return ui::Color(ui::Rgba{(n % 256) / 255.0, (n % 256) / 255.0, (n % 256) / 255.0, 1}); }

// Runs `body` in a child process; its exit status tells the parent how it went.
template <class F>
pid_t spawn(F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int status = 3;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return pid;
}

TEST(StoreReliability, OneProcessWritesThousandsWhileAnotherReads) {
    testing::TempDir dir;
    ASSERT_TRUE(SqlitePreferences(dir.path()).open(kSuite, Mode::create));
    constexpr long kWrites = 3000;
    constexpr int kKeys = 8;

    pid_t writer = spawn([&] {
        SqlitePreferences prefs(dir.path());
        for (long n = 1; n <= kWrites; ++n) {
            auto suite = prefs.open(kSuite, Mode::existing);  // opened per write, as the application does
            if (!suite) return 1;
            if (!suite->write("k" + std::to_string(n % kKeys), PreferenceValue(valueFor(n)))) return 2;
            if (n % 10 == 0) {
                auto colour = keyed_archive::encode(colourFor(n / 10));
                if (!colour || !suite->write("colour", PreferenceValue(*colour))) return 2;
            }
        }
        return 0;
    });
    ASSERT_GT(writer, 0);

    SqlitePreferences prefs(dir.path());
    std::vector<long> last(kKeys, 0);
    long reads = 0, errors = 0, torn = 0, backwards = 0;
    int status = -1;
    bool running = true;
    while (running) {
        running = ::waitpid(writer, &status, WNOHANG) == 0;
        auto suite = prefs.openSuite(kSuite);
        if (!suite) {
            ++errors;
            continue;
        }
        auto& sqlite = static_cast<SqliteDomain&>(*suite);
        for (int k = 0; k < kKeys; ++k) {
            std::optional<PreferenceValue> v;
            if (!sqlite.read("k" + std::to_string(k), v)) {
                ++errors;
                continue;
            }
            ++reads;
            long n = checkValue(v);
            if (n < 0) ++torn;
            else if (n < last[static_cast<std::size_t>(k)]) ++backwards;
            else last[static_cast<std::size_t>(k)] = n;
        }
        std::optional<PreferenceValue> colour;
        if (!sqlite.read("colour", colour)) ++errors;
        if (colour) {
            auto decoded = keyed_archive::decode(std::get<Bytes>(*colour));
            const auto* c = decoded.value ? std::get_if<ui::Color>(&*decoded.value) : nullptr;
            if (!c || c->light.r != c->light.b) ++torn;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(reads, 0);
    // Once the writer is done, every key holds its last value.
    auto suite = prefs.openSuite(kSuite);
    for (int k = 0; k < kKeys; ++k)
        EXPECT_EQ(checkValue(suite->object("k" + std::to_string(k))), kWrites - (kWrites - k) % kKeys) << k;
}

TEST(StoreReliability, AWriterKilledMidWriteLeavesOldOrNewValues) {
    testing::TempDir dir;
    ASSERT_TRUE(SqlitePreferences(dir.path()).open(kSuite, Mode::create));
    constexpr int kKeys = 20;
    // Each round writes every key in order with the round's value, so after a kill
    // the keys read r, ..., r, r-1, ..., r-1 (old or new, nothing in between).
    auto startWriter = [&](long firstRound) {
        return spawn([&, firstRound] {
            SqlitePreferences prefs(dir.path());
            for (long round = firstRound;; ++round)
                for (int k = 0; k < kKeys; ++k) {
                    auto suite = prefs.open(kSuite, Mode::existing);
                    if (!suite || !suite->write("k" + std::to_string(k), PreferenceValue(valueFor(round)))) return 2;
                }
        });
    };

    long nextRound = 1;
    for (int kill = 0; kill < 4; ++kill) {
        pid_t writer = startWriter(nextRound);
        ASSERT_GT(writer, 0);
        // Let it get well into its rounds, then kill it at an arbitrary point.
        SqlitePreferences watcher(dir.path());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (checkValue(watcher.openSuite(kSuite)->object("k" + std::to_string(kKeys - 1))) < nextRound + 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer makes no progress";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 * kill + 50));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        SqlitePreferences reader(dir.path());
        auto suite = reader.openSuite(kSuite);
        ASSERT_TRUE(suite) << "the store does not open after the kill";
        std::vector<long> rounds;
        for (int k = 0; k < kKeys; ++k) {
            long n = checkValue(suite->object("k" + std::to_string(k)));
            ASSERT_GT(n, 0) << "key " << k << " is torn or lost";
            rounds.push_back(n);
        }
        for (int k = 1; k < kKeys; ++k)
            EXPECT_LE(rounds[static_cast<std::size_t>(k)], rounds[static_cast<std::size_t>(k - 1)]);
        EXPECT_LE(rounds.front() - rounds.back(), 1);
        nextRound = rounds.front() + 1;
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(SqlitePreferences(dir.path()).domainFile(kSuite).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace
}  // namespace sysvane::platform
