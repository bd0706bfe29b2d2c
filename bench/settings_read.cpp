// One boolean read and one colour read the way views do them: open the shared
// suite, read the key, decode the archive, close. Goals: boolean under 20 µs,
// colour under 60 µs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/shared_settings.hpp"

namespace {

using namespace sysvane;

struct Store {
    std::filesystem::path dir;
    std::unique_ptr<platform::SqlitePreferences> prefs;
    std::unique_ptr<SharedSettings> settings;

    Store() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sysvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        prefs = std::make_unique<platform::SqlitePreferences>(dir);
        auto suite = prefs->open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
        // A realistic suite: every key the main application writes, not just the one read.
        suite->write(keys::isInactiveRAMHide, platform::PreferenceValue(true));
        suite->write(keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0x11, 0x22, 0x33, 0.5)));
        suite->write(keys::widgetChartsColor, *keyed_archive::encode(ui::Color::rgb255(0xFE, 0x92, 0x26)));
        suite->write(keys::refreshSeconds, platform::PreferenceValue(std::string("5")));
        for (int i = 0; i < 40; ++i)
            suite->write("appKey" + std::to_string(i), platform::PreferenceValue(std::int64_t{i}));
        suite.reset();
        settings = std::make_unique<SharedSettings>(*prefs);
    }
    ~Store() {
        settings.reset();
        prefs.reset();
        std::filesystem::remove_all(dir);
    }
};

Store& store() {
    static Store s;
    return s;
}

void BM_BooleanRead(benchmark::State& state) {
    auto& s = *store().settings;
    for (auto _ : state) benchmark::DoNotOptimize(s.boolValue(keys::isInactiveRAMHide));
}
BENCHMARK(BM_BooleanRead)->Unit(benchmark::kMicrosecond);

void BM_ColourRead(benchmark::State& state) {
    auto& s = *store().settings;
    for (auto _ : state) benchmark::DoNotOptimize(s.labelsColor());
}
BENCHMARK(BM_ColourRead)->Unit(benchmark::kMicrosecond);

void BM_ChartsColourRead(benchmark::State& state) {
    auto& s = *store().settings;
    for (auto _ : state) benchmark::DoNotOptimize(s.chartsColor(0.42));
}
BENCHMARK(BM_ChartsColourRead)->Unit(benchmark::kMicrosecond);

void BM_RefreshIntervalRead(benchmark::State& state) {
    auto& s = *store().settings;
    for (auto _ : state) benchmark::DoNotOptimize(s.refreshInterval());
}
BENCHMARK(BM_RefreshIntervalRead)->Unit(benchmark::kMicrosecond);

// The decode alone, to tell store cost from archive cost.
void BM_DecodeColourArchive(benchmark::State& state) {
    auto bytes = *keyed_archive::encode(ui::Color::rgb255(0x11, 0x22, 0x33, 0.5));
    for (auto _ : state) benchmark::DoNotOptimize(keyed_archive::decode(bytes));
}
BENCHMARK(BM_DecodeColourArchive)->Unit(benchmark::kMicrosecond);

}  // namespace
