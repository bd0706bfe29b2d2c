// sysvane open URL: hands a sysvane:// link to the host running on this data
// directory (the desktop's handler of the link scheme runs this).
#include "cli.hpp"
#include "serve/http_client.hpp"
#include "serve/instance.hpp"

namespace sysvane::host {
namespace {

const bool registered = registerCommand(91, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("open", "Hand a sysvane://action?... link to the running host");
    auto url = std::make_shared<std::string>();
    cmd->add_option("URL", *url, "the link")->required();
    cmd->callback([session, url] {
        // Only the data directory is needed; no platform is read.
        auto dataDir = session().dataDir();
        std::string problem;
        auto running = findRunningHost(dataDir, &problem);
        if (!running && !problem.empty()) throw CommandError("the running host cannot be reached: " + problem);
        if (!running) throw CommandError("no sysvane host is running on " + dataDir.string() + "; start one with sysvane serve");
        std::string host = running->host;
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        std::string why;
        auto res = http::postJson(host, running->port, "/api/open", {{"X-Sysvane-Token", running->token}},
                                  nlohmann::json{{"url", *url}}.dump(), &why);
        if (!res)
            throw CommandError("the host at " + running->host + ":" + std::to_string(running->port) +
                               " does not answer: " + why);
        auto body = nlohmann::json::parse(res->body, nullptr, false);
        if (res->status != 200) {
            std::string why = !body.is_discarded() && body.is_object() && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                                : "status " + std::to_string(res->status);
            throw CommandError("the host refused the link: " + why);
        }
        printOut("opened " + *url + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
