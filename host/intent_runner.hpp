// Runs one intent on the main actor the way the system would, with the
// recording host, live progress on the terminal, and a JSON report.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cleaning/ram_intents.hpp"
#include "cli.hpp"
#include "platform/intents.hpp"

namespace sysvane::host {

// The cleaner of this process; under a fixture platform its blocks are
// simulated, so a demo or test claims no real memory.
AllocateMemory& sessionCleaner(Session& session);
CleaningServices sessionServices(Session& session);

struct IntentRun {
    platform::IntentResult result;
    platform::RecordingIntentHost host;
};

// Prints "open <link>" as links are opened, and the progress as it moves:
// a bar redrawn in place on a terminal, else one line per change. All of it,
// log lines of other threads included, is written by the main actor's thread.
std::unique_ptr<IntentRun> runIntentLive(platform::AppIntent& intent, const AllocateMemory& cleaner);

// {"intent", "title", "dialog", "releasedBytes", "cycles", "progress", "openedApp",
//  "openedURLs", "reloadedWidgetKinds", "reloadedControlKinds"}
nlohmann::ordered_json intentReport(Context& ctx, platform::AppIntent& intent, const IntentRun& run);

}  // namespace sysvane::host
