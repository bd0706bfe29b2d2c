#include <cstdio>
#include <iostream>
#include <memory>

#include "cleaning/configuration_fetch.hpp"
#include "cli.hpp"
#include "settings/api_manager.hpp"
#include "platform/log.hpp"

using namespace sysvane;

int main(int argc, char** argv) {
    // The process main thread is the main actor's thread.
    markMainThread();
    // The clean intents wait for the configuration download before each clean.
    setConfigurationFetcher([](Context& ctx) { ApiManager::shared().getConfigurations(ctx); });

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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const host::CommandError& e) {
        std::cerr << "sysvane: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "sysvane: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
