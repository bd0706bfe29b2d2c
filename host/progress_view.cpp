#include "progress_view.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>

#include <asio/post.hpp>

#include "cli.hpp"
#include "platform/log.hpp"

namespace sysvane::host {

namespace {

// A queued piece of output: a line of its own, or a progress change.
struct Item {
    std::optional<std::string> line;
    platform::IntentProgress::Snapshot progress;
};

std::string progressLine(const platform::IntentProgress::Snapshot& p) {
    std::ostringstream line;
    line << "progress " << p.completedUnitCount << "/" << p.totalUnitCount;
    if (!p.localizedDescription.empty()) line << " " << p.localizedDescription;
    if (!p.localizedAdditionalDescription.empty()) line << " " << p.localizedAdditionalDescription;
    return line.str();
}

constexpr const char* kClearLine = "\r\033[K";

}  // namespace

struct ProgressView::State {
    State(asio::io_context& d, const AllocateMemory& c, bool t, Writer w)
        : drawing(d), cleaner(c), terminal(t), write(std::move(w)) {}

    asio::io_context& drawing;
    const AllocateMemory& cleaner;
    const bool terminal;
    const Writer write;

    // Filled from any thread, emptied by the drawing thread.
    std::mutex mutex;
    std::deque<Item> queue;
    bool flushPosted = false;

    // The drawing thread's own.
    std::optional<platform::IntentProgress::Snapshot> shown;
    std::string lastLine;
    bool drawn = false;
    std::exception_ptr failure;

    bool onDrawingThread() const { return drawing.get_executor().running_in_this_thread(); }

    // From any thread: on the drawing thread it is written at once, in order
    // after what was queued before; elsewhere the drawing thread is woken.
    void enqueue(Item item, const std::shared_ptr<State>& self) {
        bool post = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(item));
            if (!onDrawingThread() && !flushPosted) post = flushPosted = true;
        }
        if (onDrawingThread()) return flush(false);
        // A flush that comes after the view has gone finds nothing to write.
        if (post)
            asio::post(drawing, [weak = std::weak_ptr<State>(self)] {
                if (auto state = weak.lock()) state->flush(false);
            });
    }

    // The drawing thread: everything queued in one write, the bar last.
    void flush(bool withBar, bool closing = false) {
        std::deque<Item> items;
        {
            std::lock_guard lock(mutex);
            items.swap(queue);
            flushPosted = false;
        }
        std::string out;
        bool changed = false;
        for (auto& item : items) {
            if (item.line) {
                if (terminal) out += kClearLine;
                out += *item.line + "\n";
                changed = true;
            } else if (terminal) {
                shown = std::move(item.progress);
                changed = true;
            } else if (auto text = progressLine(item.progress); text != lastLine) {
                // One line per visible change.
                lastLine = text;
                out += text + "\n";
            }
        }
        if (terminal && !closing && (withBar || changed)) out += bar();
        if (terminal && closing && drawn) out += kClearLine;
        if (!out.empty()) send(out);
    }

    void send(const std::string& text) {
        if (failure) return;
        try {
            write(text);
            if (terminal) drawn = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // The intent's units, with the running cycle's blocks between them.
    std::string bar() const {
        double fraction = 0;
        std::string label;
        const double blocks = static_cast<double>(cleaner.allocationCount());
        const double maxBlocks = static_cast<double>(cleaner.maxAllocationCount());
        if (shown) {
            const auto& p = *shown;
            double units = static_cast<double>(p.completedUnitCount);
            if (maxBlocks > 0 && p.completedUnitCount < p.totalUnitCount) units += blocks / maxBlocks;
            fraction = p.totalUnitCount > 0 ? units / static_cast<double>(p.totalUnitCount) : 0;
            label = std::to_string(p.completedUnitCount) + "/" + std::to_string(p.totalUnitCount) + " " +
                    (p.localizedDescription.empty() ? p.localizedAdditionalDescription : p.localizedDescription);
        } else if (maxBlocks > 0) {
            fraction = blocks / maxBlocks;
        }
        if (maxBlocks > 0)
            label += "  blocks " + std::to_string(cleaner.allocationCount()) + "/" +
                     std::to_string(cleaner.maxAllocationCount());
        constexpr int kWidth = 30;
        int filled = static_cast<int>(std::min(1.0, std::max(0.0, fraction)) * kWidth);
        return std::string(kClearLine) + "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " +
               label;
    }
};

ProgressView::ProgressView(asio::io_context& drawing, platform::IntentProgress* progress, const AllocateMemory& cleaner,
                           bool terminal, Writer writer)
    : state_(std::make_shared<State>(drawing, cleaner, terminal, std::move(writer))), progress_(progress) {
    // The observer runs on the thread that changed the progress: it copies the
    // snapshot there, so the drawing thread never reads the intent's own.
    if (progress_)
        progress_->setObserver([weak = std::weak_ptr<State>(state_)](const auto& snapshot) {
            if (auto state = weak.lock()) state->enqueue(Item{std::nullopt, snapshot}, state);
        });
    Logga::setSink([this](std::string_view text) { line(std::string(text)); });
}

ProgressView::~ProgressView() {
    if (progress_) progress_->setObserver({});
    // Waits for a thread still inside the sink, so its line is queued by now.
    Logga::setSink({});
    state_->flush(false, true);
}

bool ProgressView::terminal() const { return state_->terminal; }

void ProgressView::line(std::string text) { state_->enqueue(Item{std::move(text), {}}, state_); }

void ProgressView::redraw() { state_->flush(true); }

void ProgressView::rethrowFailure() const {
    if (state_->failure) std::rethrow_exception(state_->failure);
}

ProgressView::Writer standardOutputWriter() {
    return [](std::string_view text) { printOut(std::string(text)); };
}

}  // namespace sysvane::host
