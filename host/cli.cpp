#include "cli.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/fixture/fixture_platform.hpp"
#include "platform/http.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/worker.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/log.hpp"

namespace sysvane::host {

namespace {
std::vector<std::pair<int, CommandSetup>>& registry() {
    static std::vector<std::pair<int, CommandSetup>> commands;
    return commands;
}
}  // namespace

bool registerCommand(int order, CommandSetup setup) {
    registry().emplace_back(order, std::move(setup));
    return true;
}

void setupCommands(CLI::App& app, SessionAccess session) {
    auto& commands = registry();
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, setup] : commands) setup(app, session);
}

std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "sysvane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "sysvane";
}

Session::Session(const GlobalOptions& options) : options_(options) {
    dataDir_ = options.dataDir.empty() ? defaultDataDir() : std::filesystem::path(options.dataDir);
    std::optional<std::string> locale;
    if (!options.locale.empty()) locale = options.locale;
    const bool fixture = options.platform != "linux";
    if (!fixture) {
        platform_ = platform::makeLinuxPlatform({options.sysroot, locale, dataDir_});
    } else if (options.platform.rfind("fixture:", 0) == 0) {
        std::string file = options.platform.substr(8);
        if (file.empty()) throw CommandError("--platform fixture:FILE needs a file");
        try {
            platform_ = platform::makeFixturePlatform(file, {locale, dataDir_});
        } catch (const platform::FixtureError& e) {
            throw CommandError(e.what());
        }
    } else {
        throw CommandError("unknown platform '" + options.platform + "': use linux or fixture:FILE");
    }
    context_ = std::make_unique<Context>(*platform_);
    // The backends the logic reaches through the context. A fixture run cleans
    // simulated blocks, so it never claims the machine's memory.
    context_->setHttpClient(platform::makeCurlHttpClient());
    if (fixture) {
        static platform::SimulatedMemoryBlocks simulated;
        context_->setMemoryBlocks(simulated);
    } else {
        context_->setMemoryBlocks(platform::systemMemoryBlocks());
    }
    Logga::setClock(&platform_->clock());
}

Session::~Session() {
    // A download still running reads the context: it ends before the context does.
    platform::mainActorWorker().shutdown();
    Logga::setClock(nullptr);
}

void printOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string dumpJson(const nlohmann::ordered_json& value) { return value.dump(2) + "\n"; }

}  // namespace sysvane::host
