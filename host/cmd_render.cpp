// sysvane render: draws a widget from a fresh timeline entry, as the host would
// show it: one widget as PNG, SVG or its laid-out tree, or every widget that
// has a view, in both appearances, with a page that shows them side by side.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cli.hpp"
#include "describe.hpp"
#include "entry/catalogue.hpp"
#include "serve/drawing.hpp"
#include "ui/layout_json.hpp"
#include "ui/render.hpp"

namespace sysvane::host {
namespace {

// Turns options into pictures along one path: a widget row gives a fresh timeline entry, the row's
// view is built from that entry and an environment, the toolkit lays it out, and the layout
// becomes PNG, SVG or JSON. renderOne follows that path once for a named kind and family;
// renderAll repeats it over the widget table and collects the results in an HTML page. The command
// callback must fill outGiven and settle the format before calling either, because both rely on
// those fields and do not look at the parser.
struct RenderOptions {
    std::string kind;
    std::string family;
    std::string format = "png";
    std::string out;
    double scale = 2;
    std::string appearance = "light";
    bool json = false;
    bool noBackground = false;
    bool all = false;
    bool outGiven = false;
    bool formatGiven = false;
};

// The separator is added once out has text in it, so "a" and "b" give "a, b" and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::vector<std::string> familyNames(const WidgetRow& row) {
    std::vector<std::string> names;
    for (WidgetFamily f : row.families) names.emplace_back(toString(f));
    return names;
}

// Two mistakes end in the same message: a name that is no family at all, and a real family this
// widget does not list. The first test must come first, since the second reads the optional's
// value.
WidgetFamily familyOrThrow(const WidgetRow& row, const std::string& name) {
    auto family = widgetFamilyFrom(name);
    if (!family || std::find(row.families.begin(), row.families.end(), *family) == row.families.end())
        throw CommandError(std::string(row.kind) + " does not support the family '" + name +
                           "'; it supports: " + join(familyNames(row)));
    return *family;
}

WidgetEnvironment environmentFor(Context& ctx, WidgetFamily family, ui::Appearance appearance, bool showsBackground) {
    return widgetEnvironment(ctx, family, appearance, showsBackground);
}

nlohmann::ordered_json treeJson(const WidgetRow& row, const WidgetLayout& layout) {
    return layoutTreeJson(row, layout);
}

void renderOne(Context& ctx, const RenderOptions& o) {
    // The parser cannot mark these two as required, because --all excludes them, so a missing one
    // is caught here.
    if (o.kind.empty() || o.family.empty())
        throw CommandError("say --kind KIND and --family FAMILY, or --all --out DIR");
    const WidgetRow& row = widgetOrThrow(o.kind);
    WidgetFamily family = familyOrThrow(row, o.family);
    if (!row.hasView()) throw CommandError(std::string(row.kind) + " has no view yet");
    if (o.outGiven && o.out.empty())
        throw CommandError("--out is empty: give a file name, or leave it out for standard output");
    // With an error code, is_directory answers false instead of throwing when the path cannot be
    // examined, so a file that does not exist yet passes this check.
    std::error_code ec;
    if (!o.out.empty() && std::filesystem::is_directory(o.out, ec))
        throw CommandError(o.out + " is a directory: give a file name (or --all to fill a directory)");
    // Only PNG is held back from a terminal, since it is binary; SVG and the tree are text and may
    // be printed there. A pipe or a redirected file is not a terminal and passes.
    if (o.format == "png" && o.out.empty() && isatty(STDOUT_FILENO))
        throw CommandError("a PNG goes to a file: say --out FILE (or redirect standard output)");

    ui::Appearance appearance = o.appearance == "dark" ? ui::Appearance::dark : ui::Appearance::light;
    // The option says what to leave out and the environment says what to show, hence the negation.
    WidgetEnvironment env = environmentFor(ctx, family, appearance, !o.noBackground);
    WETimelineEntry entry = makeTimelineEntry(ctx, row.dataWidgetToLoad, false);
    ui::Toolkit toolkit(ctx.resourceDir());
    // The same environment goes into building the view and into laying it out; different ones
    // would let the two disagree about family or appearance.
    WidgetLayout layout = layoutWidget(toolkit, row.buildTopView(ctx, entry, env), env);

    std::string bytes;
    // The scale matters to SVG and PNG only: the tree describes the layout itself and comes out
    // the same at --scale 1 and --scale 3.
    if (o.format == "tree") bytes = dumpJson(treeJson(row, layout));
    else if (o.format == "svg") bytes = toolkit.svg(layout, o.scale);
    else bytes = ui::encodePng(toolkit.rasterize(layout, o.scale));
    if (o.out.empty()) return printOut(bytes);
    writeOutputFile(o.out, bytes);
}

// Every kind × supported family with a view, light and dark, as PNG and tree, and index.html.
void renderAll(Context& ctx, const RenderOptions& o) {
    if (!o.outGiven) throw CommandError("--all needs --out DIR");
    std::filesystem::path dir = outputFolder(o.out);

    // One toolkit serves every picture, so it is set up from the resource directory once and not
    // once per picture.
    ui::Toolkit toolkit(ctx.resourceDir());
    std::ostringstream rows, listed;
    int count = 0;
    for (const WidgetRow& row : widgetTable()) {
        if (!row.hasView()) continue;
        // One entry per widget, so both appearances and every family show the same figures.
        WETimelineEntry entry = makeTimelineEntry(ctx, row.dataWidgetToLoad, false);
        for (WidgetFamily family : row.families) {
            rows << "<tr><th>" << htmlEscape(row.kind) << "<br><small>" << toString(family) << "</small></th>";
            // Light comes before dark to match the column headings of the page written below;
            // changing the order here means changing the heading row too.
            for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
                const char* look = appearance == ui::Appearance::dark ? "dark" : "light";
                WidgetEnvironment env = environmentFor(ctx, family, appearance, !o.noBackground);
                WidgetLayout layout = layoutWidget(toolkit, row.buildTopView(ctx, entry, env), env);
                // This name ties the files and the page together, for example
                // WE_RAM-systemSmall-light for the .png and the .json. The page refers to it
                // without a directory, so the folder can be moved as a whole.
                std::string base = std::string(row.kind) + "-" + std::string(toString(family)) + "-" + look;
                // Picture and tree come from the same layout object, so the JSON describes exactly
                // what the PNG shows.
                writeOutputFile(dir / (base + ".png"), ui::encodePng(toolkit.rasterize(layout, o.scale)));
                writeOutputFile(dir / (base + ".json"), dumpJson(treeJson(row, layout)));
                listed << (dir / (base + ".png")).string() << "\n";
                // Counts pictures, not files: a widget with two families adds 4 here while 8 files
                // are written.
                ++count;
                // Width and height are the canvas size in points, not the pixels of the PNG. At
                // scale 2 a canvas 100 points wide is a 200-pixel image shown at 100, so it stays
                // sharp on dense screens.
                rows << "<td class=\"" << look << "\"><img src=\"" << htmlEscape(base) << ".png\" width=\""
                     << layout.canvas.width << "\" height=\"" << layout.canvas.height << "\" alt=\"" << htmlEscape(base)
                     << "\"><br><a href=\"" << htmlEscape(base) << ".json\">tree</a></td>";
            }
            rows << "</tr>\n";
        }
    }
    std::ostringstream html;
    html << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sysvane widgets</title>\n"
         << "<style>body{font-family:Inter,sans-serif;margin:24px;background:#f2f2f7}"
         << "table{border-collapse:separate;border-spacing:12px}th{text-align:left;font-weight:600}"
         << "td{padding:16px;border-radius:20px;text-align:center;vertical-align:middle}"
         << "td.light{background:#e5e5ea}td.dark{background:#000}td a{font-size:11px;color:#8e8e93}"
         << "img{border-radius:22px}</style></head><body>\n"
         << "<h1>Sysvane widgets</h1>\n<table>\n<tr><th></th><th>light</th><th>dark</th></tr>\n"
         << rows.str() << "</table>\n</body></html>\n";
    // The page can only be written after the loop, when rows holds every family; it stands last in
    // the printed list as well.
    writeOutputFile(dir / "index.html", html.str());
    printOut(listed.str() + (dir / "index.html").string() + "\n" + std::to_string(count) + " pictures\n");
}

const bool registeredRender = registerCommand(70, [](CLI::App& app, SessionAccess session) {
    auto* cmd =
        app.add_subcommand("render", "Render a widget from a fresh timeline entry (PNG, SVG or its layout tree)");
    auto o = std::make_shared<RenderOptions>();
    auto* kind = cmd->add_option("--kind", o->kind, "widget kind, e.g. WE_RAM");
    auto* family = cmd->add_option("--family", o->family, "widget family, e.g. systemSmall");
    auto* format = cmd->add_option("--format", o->format, "png, svg or tree (the laid-out tree as JSON)")
                       ->check(CLI::IsMember({"png", "svg", "tree"}));
    auto* json = cmd->add_flag("--json", o->json, "the same as --format tree");
    // Giving both is an error even when they agree, so the callback never has to choose between
    // --json and an explicit --format.
    json->excludes(format);
    cmd->add_option("--out", o->out, "file to write (standard output when absent); with --all a directory");
    cmd->add_option("--scale", o->scale, "pixels per point")->check(scaleCheck());
    auto* appearance =
        cmd->add_option("--appearance", o->appearance, "light or dark")->check(CLI::IsMember({"light", "dark"}));
    cmd->add_flag("--no-background", o->noBackground, "the host does not show the widget background");
    auto* all =
        cmd->add_flag("--all", o->all, "every widget with a view, every family, light and dark, with index.html");
    all->excludes(kind)->excludes(family)->excludes(format)->excludes(appearance)->excludes(json);
    // The option pointers are captured because only their counts tell a given option from a
    // default: format already holds "png" when nobody asked for it.
    cmd->callback([session, o, out = cmd->get_option("--out"), format] {
        o->outGiven = out->count() > 0;
        // Without --format, the file name's suffix says what to write.
        if (format->count() == 0 && !o->json && !o->all) {
            // Without --out the path is empty, so is its extension, and PNG stays. "ram.svg"
            // selects SVG and "ram.json" the tree; the comparison is case-sensitive, and any other
            // suffix leaves PNG.
            std::string ext = std::filesystem::path(o->out).extension().string();
            if (ext == ".svg") o->format = "svg";
            else if (ext == ".json") o->format = "tree";
        }
        // The suffix was not consulted when --json is given, so --json --out ram.svg writes the
        // tree.
        if (o->json) o->format = "tree";
        Context& ctx = session().context();
        if (o->all) renderAll(ctx, *o);
        else renderOne(ctx, *o);
    });
});

}  // namespace
}  // namespace sysvane::host
