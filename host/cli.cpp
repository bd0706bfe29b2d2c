/*
 * Builds the session that commands run in and holds the helpers they share. Commands put a setup
 * function in a static list at start-up; setupCommands later runs the list in order on the CLI
 * app. A Session settles the data directory first, then locale, platform, context and back ends,
 * and lends the platform's clock to the logger last; its destructor undoes this in the opposite
 * sense. The output helpers turn failures into CommandError, so a command needs no error handling
 * of its own for them.
 */
#include "cli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "entry/catalogue.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"

#include "platform/fixture/fixture_platform.hpp"
#include "platform/http.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/log.hpp"
#include "platform/notification_center.hpp"

namespace sysvane::host {

namespace {
// A function-local static is built on first use, so command files may register from their own
// static initialisers in whatever order those run.
std::vector<std::pair<int, CommandSetup>>& registry() {
    static std::vector<std::pair<int, CommandSetup>> commands;
    return commands;
}
}  // namespace

// The result is always true; it exists so that a namespace-scope constant can be initialised by
// the call, which makes registration happen before main.
bool registerCommand(int order, CommandSetup setup) {
    registry().emplace_back(order, std::move(setup));
    return true;
}

void setupCommands(CLI::App& app, SessionAccess session) {
    auto& commands = registry();
    // Stable, so equal numbers keep their registration order: 75, 10, 60, 60 becomes 10, 60, 60,
    // 75 with the two 60s unswapped.
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, setup] : commands) setup(app, session);
}

// An empty variable counts as unset. Without a usable HOME the result is relative,
// ./.local/share/sysvane under the current directory.
std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "sysvane";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "sysvane";
}

// A throw from here means the destructor never runs. The logger's clock is therefore set in the
// last statement, when nothing can fail any more and leave it pointing into a destroyed platform.
Session::Session(const GlobalOptions& options) : options_(options) {
    // An empty --data-dir must not quietly mean the real user data.
    if (options.dataDir && options.dataDir->empty())
        throw CommandError("--data-dir is empty: give a folder, or leave the option out for the default");
    dataDir_ = options.dataDir ? std::filesystem::path(*options.dataDir) : defaultDataDir();
    // The default data directory is Sysvane's own (a chosen --data-dir may be shared with other
    // things, and keeps its mode): one that an earlier version made open to others (0755 under
    // the usual umask) is made the user's alone, so that files written before they were made
    // private cannot be read through it.
    if (struct stat st{}; !options.dataDir && ::lstat(dataDir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                          st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        // Reached only for a real directory (lstat does not follow a link) owned by the effective
        // user with some group or other bit set: 0755 & 077 is 055, so it is changed, while 0700
        // gives 0 and is left alone. A failed chmod is only a warning.
        if (::chmod(dataDir_.c_str(), 0700) == 0)
            std::fprintf(stderr, "sysvane: made the data directory %s private (mode 700; it was %03o)\n",
                         safe(dataDir_.string()).c_str(), static_cast<unsigned>(st.st_mode & 0777));
        else
            std::fprintf(stderr,
                         "sysvane: other users can look into the data directory %s, and it cannot be made "
                         "private: %s\n",
                         safe(dataDir_.string()).c_str(), std::strerror(errno));
    }
    std::optional<std::string> locale;
    // A bad locale is a warning, not an error. With no --locale the optional stays empty and is
    // passed on that way.
    if (options.locale && !platform::usableLocale(*options.locale)) {
        std::fprintf(stderr, "sysvane: '%s' is not a usable locale; using en_US\n", safe(*options.locale).c_str());
        locale = "en_US";
    } else if (options.locale) {
        locale = options.locale;
    }
    // Also true for an unknown platform name, but that case throws below before the flag is read
    // again.
    const bool fixture = options.platform != "linux";
    if (!fixture) {
        std::error_code ec;
        // The error_code overload does not throw, so a path that cannot be examined gives the same
        // message as one that is no folder.
        if (options.sysroot.empty() || !std::filesystem::is_directory(options.sysroot, ec))
            throw CommandError("--sysroot '" + options.sysroot + "' is not a folder");
        platform_ = platform::makeLinuxPlatform({options.sysroot, locale, dataDir_});
    } else if (options.platform.rfind("fixture:", 0) == 0) {
        // Drops the 8 characters of "fixture:", so "fixture:a.json" leaves "a.json".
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
    // Needs the finished platform. Session declares platform_ before context_, so the context is
    // destroyed first.
    context_ = std::make_unique<Context>(*platform_);
    // The backends the logic reaches through the context. A fixture run cleans
    // simulated blocks, so it never claims the machine's memory.
    context_->setHttpClient(platform::makeCurlHttpClient());
    if (fixture) {
        // Static, so the simulated blocks outlive this constructor and the session that uses them.
        static platform::SimulatedMemoryBlocks simulated;
        context_->setMemoryBlocks(simulated);
    } else {
        context_->setMemoryBlocks(platform::systemMemoryBlocks());
    }
    Logga::setClock(&platform_->clock());
}

// After this body the members go in reverse order, context before platform, by which time the
// logger no longer holds the platform's clock.
Session::~Session() {
    // Notification callbacks still queued store dates and log; let them finish while the clock is set.
    if (platform_) platform_->notifications().waitUntilIdle();
    // A download still running reads the context and logs: it is stopped, and
    // ends before the clock and the context do.
    if (context_) context_->worker().shutdown();
    Logga::setClock(nullptr);
}

void printOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Buffered bytes may fail only when they leave the buffer, so the flush is what brings a full
    // disk to light here instead of at exit, when no command could report it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw CommandError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string widgetKindList() {
    std::string out;
    for (const auto& row : widgetTable()) out += (out.empty() ? "" : ", ") + std::string(row.kind);
    return out;
}

const WidgetRow& widgetOrThrow(const std::string& kind) {
    if (const WidgetRow* row = findWidget(kind)) return *row;
    throw CommandError("unknown widget kind '" + kind + "'; the kinds are: " + widgetKindList());
}

// Invalid bytes are replaced first, so that the escaping step works on well-formed UTF-8.
std::string safe(std::string_view text) { return platform::escapeControls(platform::validUtf8(text)); }

std::string dumpJson(const nlohmann::ordered_json& value) { return jsonText(value, 2) + "\n"; }

void writeOutputFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.empty()) throw CommandError("--out is empty: give a file name");
    try {
        platform::writeFileAtomically(path, bytes);
    } catch (const platform::FileError& e) {
        throw CommandError(e.what());
    }
}

std::filesystem::path outputFolder(const std::string& path) {
    if (path.empty()) throw CommandError("--out is empty: give a directory");
    std::filesystem::path dir(path);
    std::error_code ec;
    auto status = std::filesystem::status(dir, ec);
    // A missing path does not count as existing and goes on to be created; this test only gives an
    // existing file a clearer message than the failed creation would.
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        throw CommandError(path + " is a file, not a directory");
    std::filesystem::create_directories(dir, ec);
    // When creation reported no error, is_directory reuses ec, so the message carries the detail
    // of whichever step failed.
    if (ec || !std::filesystem::is_directory(dir, ec))
        throw CommandError("cannot create the directory " + path + (ec ? ": " + ec.message() : std::string()));
    return dir;
}

// The validator follows CLI11's convention: a returned text is the error, an empty one means
// accepted.
CLI::Validator scaleCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double v = 0;
            try {
                std::size_t used = 0;
                v = std::stod(text, &used);
                // stod stops at the first character it cannot use: for "2x" it returns 2 with used
                // at 1, short of the size 2, so the text is refused.
                if (used != text.size()) return "'" + text + "' is not a number";
            } catch (const std::exception&) {
                return "'" + text + "' is not a number";
            }
            // stod accepts "nan". The range test would refuse it too, but with a misleading
            // message.
            if (std::isnan(v)) return "'" + text + "' is not a number";
            // Both ends are accepted, and infinity fails here.
            if (!(v >= 0.5 && v <= 8.0)) return "the scale " + text + " is outside 0.5 to 8";
            return {};
        },
        "SCALE in [0.5 - 8]");
}

}  // namespace sysvane::host
