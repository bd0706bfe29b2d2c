// sysvane place list|add|remove: which widgets the host shows, in which family.
#include <sstream>

#include "cli.hpp"
#include "serve/placements.hpp"

namespace sysvane::host {
namespace {

// Registers a command whose subcommands share one options object. A shared_ptr captured by the
// callbacks keeps it alive after registration returns, since they run only once the command line
// has been parsed. Each callback opens its own PlacementStore on the session's data directory, so
// nothing is carried from one to another except through that directory. Listing only reads, while
// adding and removing turn any standard exception from the store into a CommandError.
struct PlaceOptions {
    std::string kind, family, id;
    bool json = false;
};

nlohmann::ordered_json placementJson(const Placement& p) {
    return {{"id", p.id}, {"kind", p.kind}, {"family", p.family}};
}

const bool registeredPlace = registerCommand(85, [](CLI::App& app, SessionAccess session) {
    auto* cmd =
        app.add_subcommand("place", "List or change the widget placements a host shows (kept in the data directory)");
    cmd->require_subcommand(1);
    auto o = std::make_shared<PlaceOptions>();

    auto* list = cmd->add_subcommand("list", "every placement, in order");
    list->add_flag("--json", o->json, "print JSON");
    list->callback([session, o] {
        PlacementStore store(session().dataDir());
        std::string problem;
        auto placements = store.load(&problem);
        // A load problem goes to standard error and does not end the command: the placements that
        // load did return are still printed, and standard output stays parseable as JSON.
        if (!problem.empty()) std::fprintf(stderr, "sysvane: %s\n", problem.c_str());
        // Made an array explicitly, so that no placements print as [] and not as null.
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        std::ostringstream text;
        for (const auto& p : placements) {
            all.push_back(placementJson(p));
            text << p.id << "\n";
        }
        printOut(o->json ? dumpJson(all) : text.str());
    });

    auto* add = cmd->add_subcommand("add", "place a widget kind in a family");
    add->add_option("KIND", o->kind, "widget kind, e.g. WE_RAM")->required();
    add->add_option("FAMILY", o->family, "widget family, e.g. systemSmall")->required();
    add->callback([session, o] {
        PlacementStore store(session().dataDir());
        try {
            // The store makes the id; printing it alone on a line lets a script hand it straight
            // to remove.
            printOut(store.add(o->kind, o->family).id + "\n");
        } catch (const std::exception& e) {
            throw CommandError(std::string(e.what()) + "; nothing was changed");
        }
    });

    auto* remove = cmd->add_subcommand("remove", "remove a placement by id (see place list)");
    remove->add_option("ID", o->id, "placement id, e.g. WE_RAM-systemSmall")->required();
    remove->callback([session, o] {
        PlacementStore store(session().dataDir());
        try {
            store.remove(o->id);
        } catch (const std::exception& e) {
            throw CommandError(std::string(e.what()) + "; nothing was changed");
        }
    });
});

}  // namespace
}  // namespace sysvane::host
