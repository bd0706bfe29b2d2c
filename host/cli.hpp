// The command line: global options, the session they build, and a registry of
// subcommands so that each command lives in a file of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "context.hpp"
#include "platform/platform.hpp"

namespace sysvane {
struct WidgetRow;
}

namespace sysvane::host {

struct GlobalOptions {
    std::string platform = "linux";
    std::string sysroot = "/";
    std::optional<std::string> dataDir;
    std::optional<std::string> locale;
};

// A failure the user can act on: printed on standard error, exit status 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a command works with, built once the options are parsed.
class Session {
public:
    explicit Session(const GlobalOptions& options);
    ~Session();

    platform::Platform& platform() { return *platform_; }
    Context& context() { return *context_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const GlobalOptions& options() const { return options_; }

private:
    GlobalOptions options_;
    std::filesystem::path dataDir_;
    std::unique_ptr<platform::Platform> platform_;
    std::unique_ptr<Context> context_;
};

using SessionAccess = std::function<Session&()>;
using CommandSetup = std::function<void(CLI::App& app, SessionAccess session)>;

// Each command file registers itself at start-up.
bool registerCommand(int order, CommandSetup setup);
void setupCommands(CLI::App& app, SessionAccess session);

// Writes the whole text at once, so a failure never leaves half an answer; a failed
// write (a full disk, a closed pipe) is a CommandError.
void printOut(const std::string& text);
// Text from outside (keys, values, file names, error details) made safe for a terminal:
// controls escaped, bytes that are not UTF-8 shown as U+FFFD.
std::string safe(std::string_view text);
std::string dumpJson(const nlohmann::ordered_json& value);

// The one way a command writes a file: whole or not at all (temporary name, then rename),
// every write and the close checked; failures are CommandErrors naming the path.
void writeOutputFile(const std::filesystem::path& path, std::string_view bytes);
// A folder to write into, made when missing; refuses "" and anything that is not a folder.
std::filesystem::path outputFolder(const std::string& path);
// --scale: a number of pixels per point from 0.5 to 8 ("nan" is named as not a number).
CLI::Validator scaleCheck();

// The catalogue's row for a widget kind; an unknown kind is a CommandError that lists the kinds.
const WidgetRow& widgetOrThrow(const std::string& kind);
// "cpu, memory, …": every widget kind, for messages.
std::string widgetKindList();

// $XDG_DATA_HOME/sysvane, else ~/.local/share/sysvane.
std::filesystem::path defaultDataDir();

}  // namespace sysvane::host
