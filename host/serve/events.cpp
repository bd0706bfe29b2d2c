/*
 * Numbers events, keeps the latest ones and hands copies to the queue of each subscriber, whose
 * reader blocks until something arrives. One mutex, the bus's, guards the backlog and the
 * subscriptions' state too, so ids reach a queue in rising order. A reader that missed events is
 * told to resync instead of being given a gap.
 */
#include "serve/events.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "platform/files.hpp"

namespace sysvane::host {

std::uint64_t EventBus::publish(nlohmann::ordered_json data) { return publishText(jsonText(data)); }

std::uint64_t EventBus::publishText(std::string json) {
    std::lock_guard lock(mutex_);
    backlog_.push_back(Event{++lastId_, std::move(json)});
    if (backlog_.size() > kBacklog) backlog_.pop_front();
    const Event& event = backlog_.back();
    for (auto& sub : subscribers_) {
        // A client that fell behind gets nothing more: its stream ends with the resync.
        if (sub->overflowed_ || sub->closed_) continue;
        // With 256 events waiting, the next one empties the queue and marks the loss; the reader
        // then sees the resync, not a partial list.
        if (sub->queue_.size() >= kClientQueue) {
            sub->overflowed_ = true;
            sub->queue_.clear();
        } else {
            sub->queue_.push_back(event);
        }
        sub->cv_.notify_all();
    }
    return event.id;
}

void appendJsonString(std::string& out, std::string_view text) {
    // The recursion ends after one step as long as validUtf8 returns valid text.
    if (!platform::isValidUtf8(text)) return appendJsonString(out, platform::validUtf8(text));
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of characters that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        if (u >= 0x20) {
            out += '\\';
            out += text[i];
        } else {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    out.append(text, plain);
    out += '"';
}

std::shared_ptr<EventBus::Subscription> EventBus::subscribe(std::optional<std::uint64_t> lastEventId) {
    auto sub = std::make_shared<Subscription>();
    // A plain pointer, so next must not be called once the bus is gone.
    sub->bus_ = this;
    std::lock_guard lock(mutex_);
    sub->closed_ = closed_;
    if (lastEventId && *lastEventId != lastId_) {
        // The +1 admits a client that saw the event just before the backlog: with 100 in front,
        // last id 99 replays everything, while 98 has missed 99 and resyncs. An id above the
        // latest one resyncs as well.
        bool inBacklog = *lastEventId < lastId_ && !backlog_.empty() && *lastEventId + 1 >= backlog_.front().id;
        if (!inBacklog) {
            sub->resyncFirst_ = true;
        } else {
            for (const auto& e : backlog_)
                if (e.id > *lastEventId) sub->queue_.push_back(e);
        }
    }
    subscribers_.push_back(sub);
    return sub;
}

void EventBus::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, subscription);
}

void EventBus::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& sub : subscribers_) {
        sub->closed_ = true;
        sub->cv_.notify_all();
    }
}

std::size_t EventBus::subscribers() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

std::uint64_t EventBus::lastId() const {
    std::lock_guard lock(mutex_);
    return lastId_;
}

std::vector<Event> EventBus::recent() const {
    std::lock_guard lock(mutex_);
    return {backlog_.begin(), backlog_.end()};
}

EventBus::Subscription::Next EventBus::Subscription::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(bus_->mutex_);
    auto resync = [&] { return Next{Status::resync, Event{bus_->lastId_, R"({"type":"resync"})"}}; };
    // Told without waiting, and cleared first so that the replay does not start over; events
    // queued since then follow.
    if (resyncFirst_) {
        resyncFirst_ = false;
        return resync();
    }
    cv_.wait_for(lock, wait, [&] { return closed_ || overflowed_ || !queue_.empty(); });
    if (overflowed_) {
        overflowed_ = false;
        closed_ = true;  // the stream ends after this; the client comes back with its last id
        return resync();
    }
    // The queue is looked at before the closed flag, so events queued before a close are still
    // delivered.
    if (!queue_.empty()) {
        Event e = std::move(queue_.front());
        queue_.pop_front();
        return {Status::event, std::move(e)};
    }
    if (closed_) return {Status::closed, {}};
    return {Status::idle, {}};
}

// The data must hold no line break, which would split the frame.
std::string sseFrame(const Event& event) {
    return "id: " + std::to_string(event.id) + "\ndata: " + event.data + "\n\n";
}

}  // namespace sysvane::host
