// What changes in the host, as numbered events for the event stream. Every
// event has an id; a bounded backlog lets a client that reconnects with the
// last id it saw catch up, and each client's queue is bounded so a client
// that stops reading cannot make the host grow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sysvane::host {

struct Event {
    std::uint64_t id = 0;
    std::string data;  // one line of JSON with a "type"
};

class EventBus {
public:
    static constexpr std::size_t kBacklog = 512;
    static constexpr std::size_t kClientQueue = 256;

    class Subscription {
    public:
        enum class Status { event, idle, resync, closed };
        struct Next {
            Status status;
            Event event;  // for `event`; for `resync` the id to resume from
        };
        // Waits up to `wait` for the next event. `resync` means events were
        // lost (the client fell behind, or its last id is out of the backlog):
        // after a lost-behind resync the stream ends, the client reconnects.
        Next next(std::chrono::milliseconds wait);

    private:
        friend class EventBus;
        std::deque<Event> queue_;
        bool resyncFirst_ = false;
        bool overflowed_ = false;
        bool closed_ = false;
        std::condition_variable cv_;
        EventBus* bus_ = nullptr;
    };

    // Adds the id; `data` must be an object with a "type".
    std::uint64_t publish(nlohmann::ordered_json data);
    // The same for an object already written as one line of JSON: the event sent on every
    // sample is written directly, as building and dumping a document for it cost a quarter
    // of the host's time at rest.
    std::uint64_t publishText(std::string json);
    // From `lastEventId` on when given (replayed from the backlog, or a resync).
    std::shared_ptr<Subscription> subscribe(std::optional<std::uint64_t> lastEventId = std::nullopt);
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);
    // Ends every stream (host stopping).
    void close();

    std::size_t subscribers() const;
    std::uint64_t lastId() const;
    // The backlog's events of a type, oldest first (tests and diagnostics).
    std::vector<Event> recent() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t lastId_ = 0;
    std::deque<Event> backlog_;
    std::vector<std::shared_ptr<Subscription>> subscribers_;
    bool closed_ = false;
};

// `text` as a JSON string, quoted and escaped (UTF-8 passes through as it is, bytes
// that are not UTF-8 become U+FFFD).
void appendJsonString(std::string& out, std::string_view text);

// "id: N\ndata: JSON\n\n"
std::string sseFrame(const Event& event);

}  // namespace sysvane::host
