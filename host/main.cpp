#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

#include "cleaning/configuration_fetch.hpp"
#include "cli.hpp"
#include "settings/api_manager.hpp"
#include "platform/log.hpp"

using namespace sysvane;

int main(int argc, char** argv) {
    // The process main thread is the main actor's thread.
    markMainThread();
    // The clean intents wait for the configuration download before each clean.
    setConfigurationFetcher(
        [](Context& ctx, std::stop_token stop) { ApiManager::shared().getConfigurations(ctx, std::move(stop)); });

    CLI::App app{"sysvane: system-status widgets for Linux"};
    app.require_subcommand(1);
    host::GlobalOptions options;
    app.add_option("--platform", options.platform, "linux, or fixture:FILE to answer every reading from a JSON file")
        ->capture_default_str();
    app.add_option("--sysroot", options.sysroot, "root directory the Linux backend reads under")->capture_default_str();
    app.add_option("--data-dir", options.dataDir, "where the preference stores live (default $XDG_DATA_HOME/sysvane)");
    app.add_option("--locale", options.locale, "locale of the texts, e.g. de_DE (default: the environment's)");
    app.set_version_flag("--version", std::string("sysvane ") + SYSVANE_VERSION + " (" +
                                          std::string(caseName(buildEnvironment())) + " channel)");

    std::unique_ptr<host::Session> session;
    host::setupCommands(app, [&]() -> host::Session& {
        if (!session) session = std::make_unique<host::Session>(options);
        return *session;
    });

    int status = 0;
    try {
        app.parse(argc, argv);
    } catch (const CLI::RequiredError& e) {
        // A word that is no command leaves no command parsed: name the word, not the rule.
        CLI::App* at = &app;
        while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
        auto left = at->remaining();
        if (at->get_subcommands().empty() && !left.empty() && !left.front().starts_with("-")) {
            std::cerr << "sysvane: unknown command '" << host::safe(left.front()) << "'; see --help for the commands\n";
            status = 109;
        } else {
            status = app.exit(e);
        }
    } catch (const CLI::ParseError& e) {
        status = app.exit(e);
    } catch (const std::bad_alloc&) {
        std::cerr << "sysvane: out of memory\n";
        status = 1;
    } catch (const std::exception& e) {
        std::cerr << "sysvane: " << host::safe(e.what()) << "\n";
        status = 1;
    }
    // Whatever went to standard output must have arrived: a full disk or a closed pipe
    // is a failure, not a quiet success.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        std::cerr << "sysvane: cannot write to standard output: " << std::strerror(errno) << "\n";
        status = 1;
    }
    return status;
}
