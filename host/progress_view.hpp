// What a running intent shows on standard output: its progress (a bar redrawn
// in place on a terminal, else one line per visible change), the links it
// opens and the log lines written meanwhile. Text may come from any thread (a
// log line of the configuration download, a progress change made off the main
// actor); it is queued and written by one thread only, the one that runs the
// drawing io_context, so nothing can cut into a line or a bar.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "platform/intents.hpp"

namespace sysvane::host {

class ProgressView {
public:
    // Writes text to the output; called on the drawing thread only. May throw
    // (a full disk): the view then writes nothing more and keeps the failure.
    using Writer = std::function<void(std::string_view text)>;

    // Made and destroyed on the drawing thread. Log lines go through the view
    // while it lives. `progress` may be null (an intent without progress).
    ProgressView(asio::io_context& drawing, platform::IntentProgress* progress, const AllocateMemory& cleaner,
                 bool terminal, Writer writer);
    // Writes what is still queued and clears the bar.
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    bool terminal() const;
    // A line of its own, from any thread.
    void line(std::string text);
    // On the drawing thread: writes what is queued and, on a terminal, the bar
    // (the cycle's blocks move without any progress change).
    void redraw();
    // The first write that failed, if any: rethrown on the drawing thread.
    void rethrowFailure() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    platform::IntentProgress* progress_;
};

// Standard output, flushed at every write; throws CommandError when it fails.
ProgressView::Writer standardOutputWriter();

}  // namespace sysvane::host
