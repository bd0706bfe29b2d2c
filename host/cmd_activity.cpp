// sysvane activity: the main application's side of the memory live activity.
// It starts, updates and ends the one activity in the data directory's store,
// shows it, and renders its presentations as a phone would show them.
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "cli.hpp"
#include "liveactivity/activity_render.hpp"
#include "liveactivity/activity_store.hpp"
#include "metrics/memory.hpp"
#include "platform/files.hpp"
#include "platform/time_format.hpp"

namespace sysvane::host {
namespace {

using nlohmann::ordered_json;

// One object serves all five subcommands, with stateFile and json bound by several of them. That
// works because a single run executes one subcommand, so the fields of the others keep these
// defaults.
struct ActivityOptions {
    bool autoClean = false;
    std::string autoCleanSwitch;  // update: "on", "off" or empty
    std::string stateFile;
    bool json = false;
    // render
    std::string presentation;
    std::string format = "png";
    std::string out;
    double scale = 2;
    std::string appearance = "light";
    bool all = false;
};

// Makes a new store object on each call. What one command leaves for the next is found through the
// data directory, not through this object.
ActivityStore storeOf(Session& session) { return ActivityStore(session.dataDir()); }
// Times come from the platform's clock, so a fixture run is dated by its fixture and not by the
// machine.
platform::TimePoint now(Session& session) { return session.platform().clock().now(); }

// A fresh sample of the memory breakdown; empty (and said so) when the host refuses its counters.
RAMInfo sampleMemory(Context& ctx) {
    // A refusal is not fatal: the caller still gets a valid but empty breakdown, and start or
    // update carries on with the auto-clean flag alone.
    auto stats = getVMStatistics64(ctx);
    if (!stats) {
        std::cerr << "sysvane: the memory counters could not be read; the content state carries no figures\n";
        return {};
    }
    return memoryBreakdown(ctx, *stats);
}

// A content state document from a file or standard input ("-"), read up to a bound.
ActivityContentState readState(const std::string& source) {
    std::string text;
    const std::string where = source == "-" ? "standard input" : source;
    if (source == "-") {
        // The buffer is one byte longer than the limit, which is how an oversized input is
        // noticed: a document of exactly the limit leaves the last byte unread and passes, while
        // one byte more fills the buffer and is refused below.
        text.assign(kMaxActivityDocumentBytes + 1, '\0');
        std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Reaching the end of input early is the normal case; gcount then gives the real length
        // and cuts off the zero filling.
        text.resize(static_cast<std::size_t>(std::cin.gcount()));
        if (text.size() > kMaxActivityDocumentBytes)
            throw CommandError("the state document in " + where + " is larger than " +
                               std::to_string(kMaxActivityDocumentBytes) + " bytes");
    } else {
        try {
            text = platform::readOutsideFile(source, kMaxActivityDocumentBytes);
        } catch (const platform::FileError& e) {
            throw CommandError(std::string("cannot read the state document: ") + e.what());
        }
    }
    try {
        // Decoding is shared by both sources, and the error names the source through where.
        return decodeContentState(std::string_view(text));
    } catch (const ActivityCodingError& e) {
        throw CommandError("the state document in " + where + " does not decode: " + e.what());
    }
}

std::string activityText(const MemoryActivity& a) {
    std::ostringstream out;
    out << "Memory activity " << a.attributes.id << "\n"
        << "  started  " << platform::formatRfc3339(a.startedAt) << "\n"
        << "  ends by  " << platform::formatRfc3339(a.startedAt + kMaxActivityDuration) << "\n"
        << "  updated  " << platform::formatRfc3339(a.updatedAt) << "\n"
        << "  auto clean " << (a.contentState.isAutoCleanRAMActive ? "on" : "off") << "\n"
        << "  RAMInfo";
    if (a.contentState.RAMInfo.empty()) out << " (empty)";
    out << "\n";
    for (const auto& [key, value] : a.contentState.RAMInfo) out << "    " << key << " " << value << "\n";
    return out.str();
}

ordered_json activityJson(const MemoryActivity& a) {
    ordered_json j = encode(a);
    // Derived in the same way as the "ends by" line of the text form, so the two outputs agree;
    // change them together.
    j["endsBy"] = platform::formatRfc3339(a.startedAt + kMaxActivityDuration);
    return j;
}

// Store refusals become the user's error; faults keep their message.
template <typename F>
auto storeCall(F&& f) {
    // Only ActivityStoreError is translated. Any other exception passes through unchanged and is
    // not presented as something the user can act on.
    try {
        return f();
    } catch (const ActivityStoreError& e) {
        throw CommandError(e.what());
    }
}

// Whole or not at all, as every file a command produces.
void writeFile(const std::filesystem::path& path, const std::string& bytes) { writeOutputFile(path, bytes); }

// Every name but "dark" gives light; the option's own check has already limited the value to the
// two names.
ui::Appearance appearanceOf(const std::string& name) {
    return name == "dark" ? ui::Appearance::dark : ui::Appearance::light;
}

// The state to render: the given document, else the running activity's.
ActivityContentState stateToRender(Session& session, const ActivityOptions& o) {
    // A given document wins and the store is not opened, so rendering works with no activity
    // running.
    if (!o.stateFile.empty()) return readState(o.stateFile);
    auto running = storeCall([&] { return storeOf(session).current(now(session)); });
    if (!running) throw CommandError("no activity is running: start one, or say --state FILE");
    return running->contentState;
}

// The tree ignores the scale because it describes the layout and not pixels. PNG is the
// fall-through, so a new format needs its own line here as well as in the option's list of allowed
// values.
std::string encodeRender(ui::Toolkit& toolkit, const ActivityRender& r, const std::string& format, double scale) {
    if (format == "tree") return dumpJson(activityRenderJson(r));
    if (format == "svg") return toolkit.svg(r.layout, scale);
    return ui::encodePng(toolkit.rasterize(r.layout, scale));
}

void renderOne(Session& session, const ActivityOptions& o) {
    // Checked here and not by the parser, because --presentation is needed only when --all is
    // absent.
    if (o.presentation.empty()) throw CommandError("say --presentation NAME, or --all --out DIR");
    auto presentation = activityPresentationNamed(o.presentation);
    if (!presentation)
        throw CommandError("unknown presentation '" + o.presentation +
                           "'; the presentations are: lockScreen, compactLeading, compactTrailing, minimal, expanded");
    // Stops binary data from filling a terminal. Only PNG is held back, since SVG and tree are
    // text. The test stands before the state is read, so standard input is not consumed for a
    // command that will be refused.
    if (o.format == "png" && o.out.empty() && isatty(STDOUT_FILENO))
        throw CommandError("a PNG goes to a file: say --out FILE (or redirect standard output)");
    ActivityContentState state = stateToRender(session, o);
    Context& ctx = session.context();
    ui::Toolkit toolkit(ctx.resourceDir());
    ActivityRender r = renderActivity(ctx, toolkit, state, *presentation, appearanceOf(o.appearance));
    std::string bytes = encodeRender(toolkit, r, o.format, o.scale);
    // printOut writes by length, so the zero bytes within a PNG get through.
    if (o.out.empty()) return printOut(bytes);
    writeFile(o.out, bytes);
}

// Width and height are the canvas size in points, while --scale sets the pixels per point, so a
// higher scale sharpens the picture without enlarging it on the page. The source is a bare file
// name: page and pictures must stay in one folder.
std::string imgTag(const std::string& base, const ActivityRender& r, const char* cls = "") {
    std::ostringstream out;
    out << "<img class=\"" << cls << "\" src=\"" << base << ".png\" width=\"" << r.layout.canvas.width << "\" height=\""
        << r.layout.canvas.height << "\" alt=\"" << base << "\">";
    return out.str();
}

// Every presentation in both appearances as PNG and tree, and a page showing
// the island as the black capsule around the camera and the banner on a lock screen.
void renderAll(Session& session, const ActivityOptions& o) {
    if (o.out.empty()) throw CommandError("--all needs --out DIR");
    std::filesystem::path dir(o.out);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // This test decides, not ec, so a folder that already exists is accepted.
    if (!std::filesystem::is_directory(dir)) throw CommandError("cannot create the directory " + o.out);
    // Read once and used for all pictures, so they show the same figures; a state from standard
    // input could not be read a second time anyway.
    ActivityContentState state = stateToRender(session, o);
    Context& ctx = session.context();
    ui::Toolkit toolkit(ctx.resourceDir());

    // Both streams are filled during the two passes and used only at the end, so a write that
    // fails midway leaves no partial list on standard output.
    std::ostringstream listed, columns;
    int count = 0;
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        const std::string look = appearance == ui::Appearance::dark ? "dark" : "light";
        // Made anew for each appearance, which is why the presentation alone is enough as the key.
        std::map<ActivityPresentation, std::pair<std::string, ActivityRender>> made;
        for (ActivityPresentation p : allActivityPresentations()) {
            ActivityRender r = renderActivity(ctx, toolkit, state, p, appearance);
            // The appearance is part of the name, so the dark pass does not overwrite the files of
            // the light one.
            std::string base = std::string(name(p)) + "-" + look;
            writeFile(dir / (base + ".png"), ui::encodePng(toolkit.rasterize(r.layout, o.scale)));
            writeFile(dir / (base + ".json"), dumpJson(activityRenderJson(r)));
            listed << (dir / (base + ".png")).string() << "\n";
            ++count;
            // The render is moved away, so both files must be written before this line and later
            // uses go through the map.
            made.emplace(p, std::make_pair(base, std::move(r)));
        }
        auto img = [&](ActivityPresentation p, const char* cls = "") {
            // at() throws if a presentation the page shows was not among those rendered, so the
            // fixed layout below depends on allActivityPresentations() covering all five it names.
            const auto& [base, r] = made.at(p);
            return imgTag(base, r, cls);
        };
        const ActivityRender& lock = made.at(ActivityPresentation::lockScreen).second;
        // The keyline is resolved as dark in both sections, since the island is dark in either
        // appearance, whereas the background tint follows the appearance of the section. The
        // minimal picture stands beside an empty pill that takes the place of the island.
        columns
            << "<section class=\"phone " << look << "\"><h2>" << look << "</h2>\n"
            << "<p>compact</p><div class=\"island\">" << img(ActivityPresentation::compactLeading)
            << "<span class=\"camera\"></span>" << img(ActivityPresentation::compactTrailing) << "</div>\n"
            << "<p>minimal</p><div class=\"minimal\"><div class=\"island pill\"><span class=\"camera\"></span></div>"
            << img(ActivityPresentation::minimal) << "</div>\n"
            << "<p>expanded</p>" << img(ActivityPresentation::expanded) << "\n"
            << "<p>lock screen</p><div class=\"lock\">" << img(ActivityPresentation::lockScreen) << "</div>\n"
            << "<p class=\"facts\">tap: " << lock.tapTarget
            << "<br>keyline: " << ui::toHex(lock.keylineTint.resolve(ui::Appearance::dark)) << "<br>background tint: "
            << (lock.backgroundTint ? ui::toHex(lock.backgroundTint->resolve(appearance)) : std::string("none"))
            << "</p></section>\n";
    }
    // The island's corner radius of 18.33px is half the camera's height of 36.67px, which gives
    // the capsule its round ends; change the two together. The sections appear in loop order,
    // light and then dark.
    std::ostringstream html;
    html << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sysvane live activity</title>\n"
         << "<style>body{font-family:Inter,sans-serif;margin:24px;background:#f2f2f7;display:flex;gap:32px;"
         << "flex-wrap:wrap}h1{width:100%}.phone{width:393px;padding:16px;border-radius:48px}"
         << ".phone.light{background:linear-gradient(#9ec5fe,#e9d8fd)}.phone.dark{background:linear-gradient(#1e3a5f,#"
            "3b1f4f)}"
         << ".phone.dark p,.phone.dark h2{color:#fff}p{margin:12px 0 6px;font-size:12px;color:#3c3c43}"
         << ".island{display:inline-flex;align-items:center;background:#000;border-radius:18.33px;overflow:hidden;"
         << "margin-left:11px}.island img{display:block}.camera{display:inline-block;width:126px;height:36.67px;"
         << "background:#000}.pill{width:126px;height:36.67px;border-radius:18.33px}.minimal{display:flex;gap:8px;"
         << "align-items:center;margin-left:11px}.lock img,section>img{display:block;margin-left:11px}"
         << ".facts{font-family:monospace}</style></head><body>\n<h1>Memory live activity</h1>\n"
         << columns.str() << "</body></html>\n";
    // Written after the pictures it refers to, so in a new folder the page appears only once they
    // are all there.
    writeFile(dir / "index.html", html.str());
    // The count covers PNG files only, not the trees beside them or the page: five presentations
    // would give 10.
    printOut(listed.str() + (dir / "index.html").string() + "\n" + std::to_string(count) + " pictures\n");
}

// The initialiser only registers the function. Its body runs later, when setupCommands hands it
// the app.
const bool registeredActivity = registerCommand(75, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("activity", "The memory live activity, as the main application runs it");
    cmd->require_subcommand(1);
    // This function returns before the command line is parsed, yet the options write into the
    // object then. The callbacks hold copies of the shared pointer and so keep it alive.
    auto o = std::make_shared<ActivityOptions>();

    auto* start = cmd->add_subcommand("start", "Start the activity with a fresh id and a first sample (one at a time)");
    start->add_flag("--auto-clean", o->autoClean, "the main application's automatic clean is on");
    start->add_flag("--json", o->json, "print the activity as JSON");
    start->callback([session, o] {
        // The session is asked for inside the callback, when the global options have been parsed;
        // asking for it during setup would be too early.
        Session& s = session();
        // The sample is taken before the store is asked, so a start that is refused has still read
        // the counters.
        ActivityContentState state{sampleMemory(s.context()), o->autoClean};
        MemoryActivity a = storeCall([&] { return storeOf(s).start(state, now(s)); });
        if (o->json) return printOut(dumpJson(activityJson(a)));
        printOut("Started. " + activityText(a));
    });

    auto* update = cmd->add_subcommand("update", "Supply a new content state: from a JSON document, or sampled afresh");
    update->add_option("--state", o->stateFile, "content state document (FILE, or - for standard input)");
    update->add_option("--auto-clean", o->autoCleanSwitch, "on or off (sampled: keeps the running value when absent)")
        ->check(CLI::IsMember({"on", "off"}));
    update->add_flag("--json", o->json, "print the activity as JSON");
    update->callback([session, o] {
        Session& s = session();
        ActivityStore store = storeOf(s);
        ActivityContentState state;
        // A document replaces the whole state, flag included. A fresh sample has no flag of its
        // own and takes the running activity's.
        if (!o->stateFile.empty()) {
            state = readState(o->stateFile);
        } else {
            auto running = storeCall([&] { return store.current(now(s)); });
            if (!running) throw CommandError("no activity is running");
            state = {sampleMemory(s.context()), running->contentState.isAutoCleanRAMActive};
        }
        // Applies to both paths and comes after them, so the switch wins: with a document saying
        // true, --auto-clean off stores false. Empty means the option was absent and the value
        // above stands.
        if (!o->autoCleanSwitch.empty()) state.isAutoCleanRAMActive = o->autoCleanSwitch == "on";
        MemoryActivity a = storeCall([&] { return store.update(state, now(s)); });
        if (o->json) return printOut(dumpJson(activityJson(a)));
        printOut("Updated. " + activityText(a));
    });

    auto* end = cmd->add_subcommand("end", "End the running activity");
    end->add_flag("--json", o->json, "print the ended activity as JSON");
    end->callback([session, o] {
        Session& s = session();
        // The store hands back the activity it ended, so it can still be printed after it has
        // stopped being the current one.
        MemoryActivity a = storeCall([&] { return storeOf(s).end(now(s)); });
        if (o->json) return printOut(dumpJson(activityJson(a)));
        printOut("Ended. " + activityText(a));
    });

    auto* show = cmd->add_subcommand("show", "The running activity: attributes, latest state, start and update times");
    show->add_flag("--json", o->json, "as JSON (null when none runs)");
    show->callback([session, o] {
        Session& s = session();
        // Finding nothing is a normal answer here, printed as null or a sentence, whereas update
        // and render treat it as an error.
        auto running = storeCall([&] { return storeOf(s).current(now(s)); });
        if (o->json) return printOut(dumpJson(running ? activityJson(*running) : ordered_json(nullptr)));
        printOut(running ? activityText(*running) : "No activity is running.\n");
    });

    auto* render = cmd->add_subcommand("render", "Render a presentation of the given state or of the running activity");
    auto* presentation = render->add_option("--presentation", o->presentation,
                                            "lockScreen, compactLeading, compactTrailing, minimal or expanded");
    render->add_option("--state", o->stateFile, "content state document (FILE, or - for standard input)");
    auto* format = render->add_option("--format", o->format, "png, svg or tree (the laid-out tree as JSON)")
                       ->check(CLI::IsMember({"png", "svg", "tree"}));
    render->add_option("--out", o->out, "file to write (standard output when absent); with --all a directory");
    render->add_option("--scale", o->scale, "pixels per point")->check(CLI::Range(0.5, 8.0));
    auto* appearance = render->add_option("--appearance", o->appearance, "light or dark (the island is always dark)")
                           ->check(CLI::IsMember({"light", "dark"}));
    auto* all = render->add_flag("--all", o->all, "every presentation, light and dark, with index.html");
    // --all fixes these three itself, so naming one alongside it is a parse error. --state,
    // --scale and --out remain usable in both modes.
    all->excludes(presentation)->excludes(format)->excludes(appearance);
    render->callback([session, o] {
        Session& s = session();
        if (o->all) renderAll(s, *o);
        else renderOne(s, *o);
    });
});

}  // namespace
}  // namespace sysvane::host
