// sysvane entry / sysvane timeline: what the provider hands the host.
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli.hpp"
#include "describe.hpp"
#include "entry/catalogue.hpp"
#include "metrics/cpu.hpp"
#include "platform/time_format.hpp"
#include "timeline/entry_json.hpp"

namespace sysvane::host {
namespace {

// Long enough for some dozens of the kernel's 100 Hz ticks per processor, short enough not to
// keep a command waiting.
constexpr std::chrono::milliseconds kCpuInterval{500};

// The Linux platform reading the running machine rather than a captured tree.
bool liveMachine(const GlobalOptions& options) {
    if (options.platform != "linux") return false;
    std::error_code ec;
    return std::filesystem::equivalent(options.sysroot, "/", ec);
}

struct EntryOptions {
    bool placeholder = false;
    int count = 1;
    bool json = false;
};

struct TimelineOptions {
    std::string kind;
    bool all = false;
    bool json = false;
};

const bool registeredEntry = registerCommand(20, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("entry", "Build timeline entries from fresh samples");
    auto o = std::make_shared<EntryOptions>();
    cmd->add_flag("--placeholder", o->placeholder, "build placeholder entries (fixed processor figures)");
    cmd->add_option("--count", o->count, "build N entries one after another")->check(CLI::Range(1, 100000));
    cmd->add_flag("--json", o->json, "print JSON");
    cmd->callback([session, o] {
        Context& ctx = session().context();
        // The processor share is measured between two readings. On the running machine the first
        // is taken here and the entry's a short while later, as the host measures between its
        // rounds; without it the share would be the average since boot. A captured tree has
        // one reading only, and the fixture lists its own: there the text says what it is.
        const bool measured = !o->placeholder && liveMachine(session().options());
        if (measured) {
            CpuStatus::cpuUsage(ctx);
            std::this_thread::sleep_for(kCpuInterval);
        }
        const bool sinceBoot = !o->placeholder && !measured && session().options().platform == "linux";
        std::vector<WETimelineEntry> entries;
        for (int i = 0; i < o->count; ++i)
            entries.push_back(makeTimelineEntry(ctx, DataWidgetToLoadType::ram, o->placeholder));
        if (o->json) {
            if (entries.size() == 1) return printOut(dumpJson(toJson(entries.front())));
            nlohmann::ordered_json all = nlohmann::ordered_json::array();
            for (const auto& e : entries) all.push_back(toJson(e));
            return printOut(dumpJson(all));
        }
        std::ostringstream out;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries.size() > 1) out << "entry " << i + 1 << "\n";
            // Entries after the first measure from the one before.
            out << describeEntry(entries[i], entries.size() > 1 ? "  " : "", sinceBoot && i == 0);
        }
        printOut(out.str());
    });
});

const bool registeredTimeline = registerCommand(30, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("timeline", "Ask a widget's provider for its timeline");
    auto o = std::make_shared<TimelineOptions>();
    auto* kind = cmd->add_option("--kind", o->kind, "widget kind, e.g. WE_RAM");
    auto* all = cmd->add_flag("--all", o->all, "every widget kind, one after another");
    kind->excludes(all);
    cmd->add_flag("--json", o->json, "print JSON");
    cmd->callback([session, o] {
        if (o->kind.empty() && !o->all)
            throw CommandError("say --kind KIND or --all; the kinds are: " + widgetKindList());
        std::vector<const WidgetRow*> rows;
        if (o->all)
            for (const auto& row : widgetTable()) rows.push_back(&row);
        else rows.push_back(&widgetOrThrow(o->kind));

        Context& ctx = session().context();
        nlohmann::ordered_json jsonAll = nlohmann::ordered_json::array();
        std::ostringstream text;
        for (const WidgetRow* row : rows) {
            WETimelineProvider provider(ctx, row->dataWidgetToLoad);
            Timeline timeline;
            provider.getTimeline({}, [&](Timeline t) { timeline = std::move(t); });
            if (o->json) {
                jsonAll.push_back(toJson(timeline));
                continue;
            }
            text << row->kind << "  (" << displayName(ctx, row->displayName) << ")\n";
            for (const auto& e : timeline.entries) text << describeEntry(e, "  ");
            text << "  reload      after " << platform::formatRfc3339(timeline.reloadAfter) << "\n\n";
        }
        if (!o->json) return printOut(text.str());
        printOut(dumpJson(o->all ? jsonAll : jsonAll.front()));
    });
});

}  // namespace
}  // namespace sysvane::host
