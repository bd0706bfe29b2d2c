/*
 * Keeps widget placements supplied with timeline entries and serves their data, pictures, taps and
 * controls. A worker thread runs rounds: it checks settings and placements, samples what is due,
 * then sleeps until the scheduler's next time or a wake. Entries live in slots under mutex_;
 * layouts and pictures are cached under cacheMutex_, tied to a basis string made of entry number,
 * settings stamp and locale. Where the two mutexes nest, mutex_ comes first. Taps, links and
 * controls become intents run as coroutines on the main io_context, which report through the event
 * bus.
 */
#include "serve/host_service.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "cleaning/app_intents.hpp"
#include "cleaning/controls.hpp"
#include "cleaning/deep_links.hpp"
#include "entry/catalogue.hpp"
#include "json_text.hpp"
#include "platform/time_format.hpp"
#include "serve/drawing.hpp"
#include "ui/layout_json.hpp"
#include "platform/log.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/shared_settings.hpp"
#include "timeline/entry_json.hpp"
#include "timeline/provider.hpp"

namespace sysvane::host {

using nlohmann::ordered_json;

namespace {

// Outside text in a log line: JSON-quoted, cut short, so it cannot forge lines.
std::string forLog(std::string_view text) {
    // The cut counts bytes and may split a character; jsonText turns the broken end into U+FFFD,
    // so quoting does not throw.
    std::string cut(text.substr(0, 200));
    std::string out = jsonText(nlohmann::json(cut));
    return text.size() > 200 ? out + "..." : out;
}

constexpr std::size_t kMaxVariantsPerPlacement = 32;
// How long a request thread waits for the main actor before it gives up with a 503.
constexpr auto kMainActorWait = std::chrono::seconds(5);
constexpr auto kProgressTick = std::chrono::milliseconds(250);
// The worker wakes at least this often to notice placements changed by another process.
constexpr auto kLongestSleep = std::chrono::seconds(2);

// What an intent run by the host is offered: links go to the host's link
// handler, reloads to the host itself.
class ServeIntentHost final : public platform::IntentHost {
public:
    // Holds a plain reference to the service; performIntent keeps this object in its coroutine
    // frame for as long as the intent runs.
    explicit ServeIntentHost(HostService& host) : host_(host) {}
    void openURL(std::string_view url) override { host_.openLink(std::string(url), "intent"); }
    void openApp() override { host_.events().publish({{"type", "app-opened"}}); }
    platform::WidgetHost& widgets() override { return host_; }

private:
    HostService& host_;
};

}  // namespace

// Loads the stored placements but starts no thread: slots stay without entries until start or
// runDue is called. A load problem is logged and does not stop construction.
HostService::HostService(Context& ctx, CleaningServices services, asio::io_context& mainActor,
                         const MonotonicClock& clock, EventBus& events, Options options)
    : ctx_(ctx),
      services_(std::move(services)),
      main_(mainActor),
      clock_(clock),
      events_(events),
      options_(std::move(options)),
      store_(options_.dataDir),
      toolkit_(ctx.resourceDir()) {
    std::string problem;
    auto list = store_.load(&problem);
    if (!problem.empty()) Logga::log(problem);
    std::lock_guard lock(mutex_);
    placementsStamp_ = store_.stamp();
    applyPlacements(list);
}

// The worker uses nearly all the members, so it is joined before they are destroyed.
HostService::~HostService() { stop(); }

// The caller holds mutex_. Slots are matched by id, so a placement still listed keeps its entry:
// with slots a and b and a list of b and c, a is dropped, b stays as it is and c starts empty.
void HostService::applyPlacements(const std::vector<Placement>& list) {
    MonoTime now = clock_.now();
    std::vector<std::string> ids;
    for (const auto& p : list) {
        ids.push_back(p.id);
        if (!slots_.count(p.id)) {
            // An empty slot has no entry and no reload date; layoutFor answers 503 for it until a
            // round fills it.
            slots_[p.id] = Slot{p, nullptr, 0, std::nullopt};
            scheduler_.add(p.id, p.kind, now);
        }
    }
    std::vector<std::string> removed;
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            scheduler_.remove(it->first);
            // The id is copied out before the erase, which destroys the key.
            removed.push_back(it->first);
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
    if (!removed.empty()) {
        // A removed placement's drawings go with it: nothing asks for them again.
        std::lock_guard cache(cacheMutex_);
        for (const auto& id : removed) {
            layouts_.erase(id);
            pictures_.erase(id);
        }
    }
    // Moved last, since the loop above still searches the ids. This order is the one
    // placementsJson lists in, and its ids must match the keys of slots_.
    order_ = std::move(ids);
    wake_.notify_all();
}

// Runs on the worker and on request threads that added or removed a placement, so the store is
// read without holding mutex_.
void HostService::syncPlacements() {
    // Taken before the load: a change between the two leaves the older stamp recorded, and the
    // next round loads again.
    std::string stamp = store_.stamp();
    {
        std::lock_guard lock(mutex_);
        if (stamp == placementsStamp_) return;
    }
    std::string problem;
    auto list = store_.load(&problem);
    if (!problem.empty()) Logga::log(problem);
    std::lock_guard lock(mutex_);
    placementsStamp_ = stamp;
    applyPlacements(list);
    // Published with mutex_ still held; the bus just queues under its own mutex and does not call
    // back into the service.
    events_.publish({{"type", "placements"}});
}

// ---- serving requests -------------------------------------------------------

void HostService::start() {
    std::future<void> prepared;
    {
        std::lock_guard lock(mutex_);
        // A second start while the worker runs does nothing; after stop the thread is no longer
        // joinable and start works again.
        if (worker_.joinable()) return;
        stopping_ = false;
        std::promise<void> ready;
        prepared = ready.get_future();
        // The promise cannot be copied, so it is moved into the lambda, which is mutable because
        // set_value changes it.
        worker_ = std::thread([this, ready = std::move(ready)]() mutable {
            if (options_.beforeFirstRound) {
                try {
                    options_.beforeFirstRound();
                } catch (const std::exception& e) {
                    Logga::log(std::string("Host work failed: ") + e.what());
                }
            }
            // Fulfilled after beforeFirstRound, even when that threw a standard exception, and
            // before the loop. So start waits for the preparation, not for the first sample.
            ready.set_value();
            worker();
        });
    }
    // Requests that come once the caller announces the host find its first round under way.
    prepared.wait();
}

// The flag is set under the mutex, so the worker cannot miss it between its check and its sleep.
// The join comes after the lock is released, because the worker needs the mutex to see the flag. A
// repeated call finds nothing to join. It must not run on the worker thread, which cannot join
// itself.
void HostService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

void HostService::wake() {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void HostService::checkSharedSuite() {
    // Without a data directory or a stamp function the check is off.
    if (options_.dataDir.empty() || !options_.settingsStamp) return;
    std::string stamp = options_.settingsStamp();
    // The store is opened just when its stamp moved, so a quiet round costs no more than the
    // stamp.
    if (stamp == suiteStampSeen_) return;
    suiteStampSeen_ = stamp;
    std::string problem;
    platform::SqlitePreferences store(options_.dataDir);
    store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::read, &problem);
    // The same problem twice, or none twice, is not reported again; a different problem is.
    if (problem == suiteProblem_) return;
    const bool wasFailing = !suiteProblem_.empty();
    suiteProblem_ = problem;
    if (!problem.empty()) {
        std::string message = "the shared settings cannot be read: " + problem + "; every setting reads as its default";
        // Cuts the leading "the" and puts a capital one in its place, so the log line and the
        // event share one text.
        Logga::log("The" + message.substr(3));
        events_.publish({{"type", "error"}, {"source", "settings"}, {"message", message}});
    } else if (wasFailing) {
        Logga::log("The shared settings can be read again");
        events_.publish({{"type", "settings"}});
    }
}

void HostService::worker() {
    while (true) {
        // A failed round is said and the next one comes as usual: nothing may leave this thread.
        try {
            checkSharedSuite();
            syncPlacements();
            runDue();
        } catch (const std::exception& e) {
            Logga::log(std::string("Host work failed: ") + e.what());
        }
        // The time onWake wants to be called again; it stays empty when there is no such hook or
        // it threw, and then the scheduler alone sets the sleep.
        std::optional<MonoTime> side;
        if (options_.onWake) {
            try {
                side = options_.onWake();
            } catch (const std::exception& e) {
                Logga::log(std::string("Host work failed: ") + e.what());
            }
        }
        std::unique_lock lock(mutex_);
        // Tested under the mutex just before sleeping, so a stop that came during the round is
        // seen without waiting first.
        if (stopping_) return;
        auto next = scheduler_.nextDue();
        if (side && (!next || *side < *next)) next = side;
        MonoTime wait = kLongestSleep;
        // Something overdue gives zero and the next round starts at once; something due in 5 s
        // gives 2 s, after which the loop looks again.
        if (next) wait = std::clamp(*next - clock_.now(), MonoTime(0), MonoTime(kLongestSleep));
        // There is no predicate: a notification, a timeout or a spurious wakeup all lead to
        // another round, which decides for itself what is due.
        if (wait > MonoTime(0)) wake_.wait_for(lock, wait);
        if (stopping_) return;
    }
}

std::optional<MonoTime> HostService::nextDue() const {
    std::lock_guard lock(mutex_);
    return scheduler_.nextDue();
}

// Returns how many placements got a new entry; 0 stands for nothing due as well as for a failed
// sample. The sampling runs without mutex_, so requests are answered meanwhile.
int HostService::runDue() {
    MonoTime now = clock_.now();
    std::vector<std::string> due;
    std::string kind;
    {
        std::lock_guard lock(mutex_);
        due = scheduler_.takeDue(now);
        if (due.empty()) return 0;
        kind = slots_.at(due.front()).placement.kind;
    }
    // Every entry carries every metric, so one sample serves the whole batch.
    std::optional<Timeline> timeline;
    try {
        const WidgetRow* row = findWidget(kind);
        WETimelineProvider provider(ctx_, row ? row->dataWidgetToLoad : DataWidgetToLoadType::ram);
        // The callback writes to a local by reference, so it has to run before getTimeline
        // returns. If it does not run, the timeline stays empty and the batch counts as failed.
        provider.getTimeline(TimelineContext{}, [&](Timeline t) { timeline = std::move(t); });
    } catch (const std::exception& e) {
        Logga::log(std::string("Timeline request failed: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    if (!timeline || timeline->entries.empty()) {
        for (const auto& id : due) scheduler_.failed(id, now);
        return 0;
    }
    // The batch shares one constant entry, so a request that took the pointer can go on drawing
    // from it after a newer entry replaced it in the slot.
    auto entry = std::make_shared<const WETimelineEntry>(timeline->entries.front());
    // The policy's date is wall-clock; only its distance from the entry's date is
    // kept, so the wall clock jumping does not move the schedule.
    MonoTime delay = std::chrono::duration_cast<MonoTime>(timeline->reloadAfter - entry->date);
    // The number opens the cache basis, so a new entry makes the layouts cached for the last one
    // stale without touching the cache here.
    std::uint64_t seq = ++nextSeq_;
    std::vector<std::string> ids;
    ids.reserve(due.size());
    for (auto& id : due) {
        auto it = slots_.find(id);
        // The lock was open during the sampling, so a placement may have been removed since it was
        // taken as due.
        if (it == slots_.end()) continue;
        it->second.entry = entry;
        it->second.entrySeq = seq;
        it->second.reloadAfter = timeline->reloadAfter;
        scheduler_.answered(id, now, delay);
        ids.push_back(std::move(id));
    }
    // Must come before the calls below: announcePictures reaches layoutFor, which takes mutex_
    // itself and would deadlock on a lock still held.
    lock.unlock();
    std::string event = R"({"type":"entry","placements":[)";
    event.reserve(128 + 32 * ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) event += ',';
        appendJsonString(event, ids[i]);
    }
    event += R"(],"date":)";
    appendJsonString(event, platform::formatRfc3339(entry->date));
    event += R"(,"reloadAfter":)";
    appendJsonString(event, platform::formatRfc3339(timeline->reloadAfter));
    event += '}';
    events_.publishText(std::move(event));
    // The hook runs after the entry event and before the pictures event, on the thread of the
    // round, so a slow hook delays the next sample.
    if (options_.onEntry) options_.onEntry(*entry);
    announcePictures(ids);
    return static_cast<int>(ids.size());
}

namespace {

// Two independent 64-bit lanes over a stream of words: 128 bits, so two trees
// that differ are taken for the same with odds far below any other failure.
std::uint64_t mix(std::uint64_t z) {
    // The shifts and the odd multipliers can be undone modulo 2^64, so two different words never
    // give the same result in one call.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The laid-out tree (as `render --format tree` gives it) at picture precision,
// hashed as it is written out, without building the document.
class FormHasher final : public ui::TreeOut {
public:
    DrawnForm form{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL};

    // A tag per call makes structure part of the form: an empty object adds 1 and 2, an empty
    // array 3 and 4.
    void beginObject() override { add(1); }
    void endObject() override { add(2); }
    void beginArray() override { add(3); }
    void endArray() override { add(4); }
    void key(std::string_view key) override { add(5, key); }
    void value(std::string_view v) override { add(6, v); }
    // Numbers held to what a picture can show: a gauge moving by a ten-thousandth
    // is far below a pixel at any scale a viewer asks for (rectangles are already
    // held to a hundredth of a point).
    void value(double v) override {
        // 0.50004 becomes 5000 and then 0.5, the same as 0.5 itself, while 0.50006 becomes 5001
        // and counts as a change.
        v = std::round(v * 1e4) / 1e4;
        // Minus zero equals zero but has other bits, and the bits are what is hashed.
        if (v == 0) v = 0;  // no "-0"
        add(7);
        add(std::bit_cast<std::uint64_t>(v));
    }
    void value(std::int64_t v) override {
        add(8);
        add(static_cast<std::uint64_t>(v));
    }
    void value(bool v) override { add(v ? 9 : 10); }
    void null() override { add(11); }

private:
    void add(std::uint64_t x) {
        // One lane joins the word by xor, the other by addition, so a collision in one does not
        // carry over to the other.
        form.first = mix(form.first ^ x);
        form.second = mix(form.second + x + 0x9e3779b97f4a7c15ULL);
    }
    void add(std::uint64_t tag, std::string_view s) {
        add(tag);
        // The length goes in first because the last word is filled up with zero bytes: without it
        // "a" and "a" followed by a zero byte would hash alike.
        add(s.size());
        for (std::size_t at = 0; at < s.size(); at += 8) {
            std::uint64_t word = 0;
            // Copies the rest when fewer than 8 bytes remain: 11 bytes make one word of 8 and one
            // of 3. The word depends on the machine's byte order, so forms are for comparing
            // within one process.
            std::memcpy(&word, s.data() + at, std::min<std::size_t>(8, s.size() - at));
            add(word);
        }
    }
};

// Two layouts draw the same picture when their forms are equal.
DrawnForm drawnForm(const ui::Layout& layout) {
    FormHasher h;
    ui::writeLayout(layout, h);
    return h.form;
}

}  // namespace

// A new entry often draws the same picture as the one before (a figure that
// moved less than it shows). While a viewer follows the event stream, each
// variant it was shown is laid out again here; when every one lays out the
// same tree, the drawn pictures carry over to the new entry and nothing is
// redrawn. The "pictures" event names the placements whose pictures changed
// (or were never drawn), so a viewer fetches only those.
void HostService::announcePictures(const std::vector<std::string>& ids) {
    // Without a viewer there is nobody to tell, so the layouts are not built ahead; the next
    // request builds what it needs.
    if (events_.subscribers() == 0) return;
    ordered_json changed = ordered_json::array();
    for (const auto& id : ids) {
        std::string oldBasis;
        std::vector<std::pair<std::string, std::shared_ptr<const ui::Layout>>> shown;
        {
            std::lock_guard lock(cacheMutex_);
            auto it = layouts_.find(id);
            auto drawn = pictures_.basisWithPictures(id);
            // Layouts and pictures must come from the same basis, or equal layouts would say
            // nothing about the pictures. Otherwise the list stays empty and the placement counts
            // as changed.
            if (it != layouts_.end() && drawn && *drawn == it->second.basis) {
                oldBasis = it->second.basis;
                // Copied out because layoutFor takes the cache mutex itself and clears these items
                // once it sees the new basis. The shared pointers keep the old layouts alive for
                // the comparison.
                shown.assign(it->second.items.begin(), it->second.items.end());
            }
        }
        bool same = !shown.empty();
        std::string basis;
        try {
            for (const auto& [key, before] : shown) {
                // The key is read back into its two settings: "dark|bg" means dark with
                // background, and "light|nobg" does not end in "|bg", so it means light without.
                auto [after, newBasis] = layoutFor(
                    id, key.rfind("dark", 0) == 0 ? ui::Appearance::dark : ui::Appearance::light, key.ends_with("|bg"));
                basis = newBasis;
                // An unchanged basis means the layout came from the same entry and settings, so
                // there is nothing to compare.
                if (basis == oldBasis) continue;
                // The form of what was shown is usually the one made for it at the last entry.
                Compared& last = compared_[id][key];
                // The remembered layout is a weak pointer, so it keeps nothing alive; if it
                // expired or is another one, the form is computed afresh. compared_ has no lock
                // here, so two rounds must not overlap.
                if (last.layout.lock() != before) last = {before, drawnForm(*before)};
                DrawnForm form = drawnForm(*after);
                bool differs = form != last.form;
                // Stored before the verdict, so the next entry is compared with this layout even
                // when it differs.
                last = {after, form};
                if (differs) {
                    same = false;
                    break;
                }
            }
        } catch (const std::exception&) {
            same = false;  // the placement went away, or has no entry: nothing to carry over
        }
        if (same && basis != oldBasis) {
            std::lock_guard lock(cacheMutex_);
            // A refused carry-over counts as changed, so the viewer fetches the pictures again.
            same = pictures_.carryOver(id, oldBasis, basis);
        }
        if (!same) changed.push_back(id);
        else ++carriedOver_;
    }
    if (!changed.empty()) events_.publish({{"type", "pictures"}, {"placements", std::move(changed)}});
}

void HostService::reloadTimelines(std::string_view kind) {
    int reached;
    {
        std::lock_guard lock(mutex_);
        // The time is moved up and the worker woken under one lock, so the worker works out its
        // next sleep from the new schedule.
        reached = scheduler_.reloadKind(std::string(kind), clock_.now());
        wake_.notify_all();
    }
    // Sent after the lock is released, with the count the scheduler reached, which tells a viewer
    // whether the kind is placed at all.
    events_.publish({{"type", "reload"}, {"kind", kind}, {"placements", reached}});
}

void HostService::reloadAllTimelines() {
    int reached;
    {
        std::lock_guard lock(mutex_);
        reached = scheduler_.reloadAll(clock_.now());
        wake_.notify_all();
    }
    // A null kind stands for a reload of every kind.
    events_.publish({{"type", "reload"}, {"kind", nullptr}, {"placements", reached}});
}

void HostService::reloadControls(std::string_view kind) {
    // Called from intents, on the main actor, where the cleaner's state may be read.
    ordered_json event{{"type", "control"}, {"kind", kind}, {"isOn", nullptr}};
    // A control without an on/off state, or a kind not found, leaves isOn null.
    for (const auto& c : controlConfigurations(ctx_, services_.cleaner))
        if (c.design->kind == kind && c.isOn) event["isOn"] = *c.isOn;
    events_.publish(std::move(event));
}

// ---- placements ---------------------------------------------------------------

ordered_json HostService::slotJson(const Slot& slot) const {
    // The caller holds mutex_. Entry and reload date are null until the first sample arrives.
    return {{"id", slot.placement.id},
            {"kind", slot.placement.kind},
            {"family", slot.placement.family},
            {"entry", slot.entry ? toJson(*slot.entry) : ordered_json(nullptr)},
            {"reloadAfter",
             slot.reloadAfter ? ordered_json(platform::formatRfc3339(*slot.reloadAfter)) : ordered_json(nullptr)}};
}

ordered_json HostService::placementsJson() {
    std::lock_guard lock(mutex_);
    ordered_json out = ordered_json::array();
    for (const auto& id : order_) out.push_back(slotJson(slots_.at(id)));
    return out;
}

ordered_json HostService::placementJson(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end()) throw HostError(404, "no placement '" + id + "'");
    return slotJson(it->second);
}

ordered_json HostService::addPlacement(const std::string& kind, const std::string& family) {
    Placement placed;
    try {
        placed = store_.add(kind, family);
    } catch (const PlacementError& e) {
        // A duplicate and an unreadable store conflict with what is there, so they give 409; other
        // placement errors are the request's own and give 400. PlacementError is caught ahead of
        // the general handler, which would make it a 500.
        throw HostError(
            e.reason == PlacementError::Reason::duplicate || e.reason == PlacementError::Reason::unreadable ? 409 : 400,
            e.what());
    } catch (const std::exception& e) {
        throw HostError(500, e.what());
    }
    // Brings the new placement into the slots at once instead of at the worker's next round, so
    // the answer below can find it. If another process removes it in between, the answer is a 404.
    syncPlacements();
    return placementJson(placed.id);
}

ordered_json HostService::removePlacement(const std::string& id) {
    Placement removed;
    try {
        removed = store_.remove(id);
    } catch (const PlacementError& e) {
        throw HostError(e.reason == PlacementError::Reason::notFound     ? 404
                        : e.reason == PlacementError::Reason::unreadable ? 409
                                                                         : 400,
                        e.what());
    } catch (const std::exception& e) {
        throw HostError(500, e.what());
    }
    syncPlacements();
    // Built from what the store returned, since the slot is gone by now.
    return {{"id", removed.id}, {"kind", removed.kind}, {"family", removed.family}};
}

// ---- drawing --------------------------------------------------------------------

std::size_t HostService::placementsWithDrawings() {
    std::lock_guard lock(cacheMutex_);
    return pictures_.placementsWithPictures();
}

std::size_t HostService::pictureCacheBytes() {
    std::lock_guard lock(cacheMutex_);
    return pictures_.bytes();
}

std::string HostService::settingsStamp() {
    // The counter covers changes announced through settingsChanged; the optional stamp adds
    // whatever the option's function tracks.
    std::string stamp = std::to_string(settingsGeneration_.load());
    if (options_.settingsStamp) stamp += "|" + options_.settingsStamp();
    return stamp;
}

void HostService::settingsChanged() {
    // Counted up before the event goes out, so a viewer that asks again on hearing it gets a new
    // basis and not the old layout.
    ++settingsGeneration_;
    events_.publish({{"type", "settings"}});
}

namespace {

// The caller holds cacheMutex_. A new basis drops the placement's old variants and is recorded
// even on a miss, which is what lets storeVariant accept the result later. A miss gives a default
// value, a null pointer for layouts.
template <class Value, class Cache>
Value findVariant(Cache& cache, const std::string& id, const std::string& basis, const std::string& key) {
    auto& v = cache[id];
    if (v.basis != basis) {
        v.basis = basis;
        v.items.clear();
    }
    auto it = v.items.find(key);
    return it == v.items.end() ? Value() : it->second;
}

template <class Value, class Cache>
void storeVariant(Cache& cache, const std::string& id, const std::string& basis, const std::string& key, Value value) {
    auto& v = cache[id];
    if (v.basis != basis) return;  // a newer entry arrived while drawing
    // A full set is emptied rather than trimmed, so after 32 variants the new one stands alone.
    if (v.items.size() >= kMaxVariantsPerPlacement) v.items.clear();
    v.items[key] = std::move(value);
}

}  // namespace

// Copies what it needs from the slot, then looks in the cache and builds with neither mutex held.
// Two requests that miss together both build the layout, and the later one is kept. Throws 404 for
// an unknown placement or kind and 503 before the first entry.
std::pair<std::shared_ptr<const WidgetLayout>, std::string> HostService::layoutFor(const std::string& id,
                                                                                   ui::Appearance appearance,
                                                                                   bool background) {
    Placement placement;
    std::shared_ptr<const WETimelineEntry> entry;
    std::uint64_t seq;
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(id);
        if (it == slots_.end()) throw HostError(404, "no placement '" + id + "'");
        if (!it->second.entry) throw HostError(503, "no entry yet for '" + id + "'; try again in a moment");
        placement = it->second.placement;
        entry = it->second.entry;
        seq = it->second.entrySeq;
    }
    // Entry 7 with no settings change and no stamp function gives "7|0|de_DE" in a German locale.
    std::string basis = std::to_string(seq) + "|" + settingsStamp() + "|" + ctx_.text().locale();
    std::string key =
        std::string(appearance == ui::Appearance::dark ? "dark" : "light") + (background ? "|bg" : "|nobg");
    {
        std::lock_guard lock(cacheMutex_);
        // The basis is returned with the layout so that the caller files its picture under the
        // entry it was really drawn from, even if a newer one arrives meanwhile.
        if (auto hit = findVariant<std::shared_ptr<const WidgetLayout>>(layouts_, id, basis, key)) return {hit, basis};
    }
    const WidgetRow* row = findWidget(placement.kind);
    if (!row) throw HostError(404, "unknown widget kind '" + placement.kind + "'");
    WidgetEnvironment env = widgetEnvironment(ctx_, *widgetFamilyFrom(placement.family), appearance, background);
    auto layout =
        std::make_shared<const WidgetLayout>(layoutWidget(toolkit_, row->buildTopView(ctx_, *entry, env), env));
    std::lock_guard lock(cacheMutex_);
    storeVariant(layouts_, id, basis, key, layout);
    return {layout, basis};
}

std::string HostService::picture(const std::string& id, const PictureRequest& request) {
    auto [layout, basis] = layoutFor(id, request.appearance, request.background);
    // The scale is written with six decimals: a dark PNG at 2 with background has the key
    // "png|2.000000|dark|bg". Scales that differ beyond the sixth decimal share a picture.
    std::string key = request.format + "|" + std::to_string(request.scale) + "|" +
                      (request.appearance == ui::Appearance::dark ? "dark" : "light") +
                      (request.background ? "|bg" : "|nobg");
    {
        std::lock_guard lock(cacheMutex_);
        if (auto hit = pictures_.find(id, basis, key)) return *hit;
    }
    // Limits how many pictures are drawn at the same time; a request waits here without holding a
    // mutex, so cached pictures are still served.
    drawSlots_.acquire();
    // Gives the slot back on each way out, the cache hit and a throwing draw included. The count
    // goes up right after it is built, so the two stay paired.
    struct Release {
        HostService& host;
        ~Release() {
            --host.drawing_;
            host.drawSlots_.release();
        }
    } release{*this};
    std::size_t now = static_cast<std::size_t>(++drawing_);
    // Raises the recorded maximum without a lock: with now 3 and most 2 it stores 3. A failed
    // exchange reloads most, so the loop ends if another thread has recorded 3 or more by then.
    for (std::size_t most = mostDrawsAtOnce_.load();
         now > most && !mostDrawsAtOnce_.compare_exchange_weak(most, now);) {
    }
    {
        // Another request for the same variant may have drawn it while this one waited.
        std::lock_guard lock(cacheMutex_);
        if (auto hit = pictures_.find(id, basis, key)) return *hit;
    }
    // Drawn outside the cache mutex; any format other than png gives SVG.
    auto bytes = std::make_shared<const std::string>(request.format == "png"
                                                         ? ui::encodePng(toolkit_.rasterize(*layout, request.scale))
                                                         : toolkit_.svg(*layout, request.scale));
    // Counts real drawings; cache hits return before this.
    ++draws_;
    std::lock_guard lock(cacheMutex_);
    pictures_.store(id, basis, key, bytes);
    return *bytes;
}

ordered_json HostService::tree(const std::string& id, ui::Appearance appearance, bool background) {
    auto layout = layoutFor(id, appearance, background).first;
    std::string kind;
    {
        std::lock_guard lock(mutex_);
        kind = slots_.at(id).placement.kind;
    }
    return layoutTreeJson(*findWidget(kind), *layout);
}

// ---- actions ----------------------------------------------------------------------

template <class T>
T HostService::onMainActor(std::function<T()> work) {
    // On the main thread the work runs directly: posting it and waiting would block the very
    // thread that has to run it.
    if (isMainThread()) return work();
    // Shared, because the task cannot be copied and the posted handler must keep it alive even
    // when the caller stops waiting.
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    auto result = task->get_future();
    asio::post(main_, [task] { (*task)(); });
    if (result.wait_for(kMainActorWait) != std::future_status::ready) throw HostError(503, "the main actor is busy");
    // An exception thrown by the work comes out here, on the caller's thread.
    return result.get();
}

// Returns once the intent has begun, not when it is done; the outcome comes as events. On the main
// thread it does not wait, since the coroutine needs that thread. A 503 does not withdraw the
// intent, which may still start later.
void HostService::startIntent(std::shared_ptr<platform::AppIntent> intent, const std::string& source,
                              bool reloadAfter) {
    auto started = std::make_shared<std::promise<void>>();
    auto startedFuture = started->get_future();
    asio::co_spawn(main_, performIntent(std::move(intent), source, reloadAfter, started), asio::detached);
    if (!isMainThread() && startedFuture.wait_for(kMainActorWait) != std::future_status::ready)
        throw HostError(503, "the main actor did not start the action");
}

// Parameters by value: they live in the coroutine's frame.
asio::awaitable<void> HostService::performIntent(std::shared_ptr<platform::AppIntent> intent, std::string source,
                                                 bool reloadAfter, std::shared_ptr<std::promise<void>> started) {
    ServeIntentHost intentHost(*this);
    std::string name(intent->typeName());
    auto* progress = intent->progress();
    // Shared with the ticking coroutine to tell it to end. Both run on main_, so a plain bool is
    // enough as long as one thread runs that context.
    auto running = std::make_shared<bool>(true);
    if (progress) {
        progress->setObserver([this, name](const platform::IntentProgress::Snapshot& p) { publishProgress(name, p); });
        asio::co_spawn(main_, tickProgress(intent, name, running), asio::detached);
    }
    events_.publish({{"type", "intent-started"}, {"intent", name}, {"source", source}});
    // Set after the event, so a waiting request returns when intent-started already has its place
    // in the stream.
    started->set_value();
    platform::IntentResult result;
    try {
        result = co_await platform::runIntent(*intent, intentHost);
    } catch (const std::exception& e) {
        // The failure ends here: the result stays empty, and the finished event still goes out,
        // with a null dialog.
        Logga::log("Intent " + name + " failed: " + e.what());
    }
    *running = false;
    // The observer refers to this service and must not outlive the run.
    if (progress) progress->setObserver({});
    ordered_json done{{"type", "intent-finished"},
                      {"intent", name},
                      {"source", source},
                      {"dialog", result.dialog ? ordered_json(*result.dialog) : ordered_json(nullptr)}};
    // Intents that also implement CleanReport add their figures; for others the keys are left out,
    // while a figure not set becomes null.
    if (auto* report = dynamic_cast<const CleanReport*>(intent.get())) {
        done["releasedBytes"] = report->releasedBytes ? ordered_json(*report->releasedBytes) : ordered_json(nullptr);
        done["cycles"] = report->cycles;
        // The dialog event comes before intent-finished, so a viewer that stops listening at the
        // finish has already had it.
        if (result.dialog) events_.publish({{"type", "clean-dialog"}, {"intent", name}, {"dialog", *result.dialog}});
    }
    events_.publish(std::move(done));
    // A widget's intent is followed by the host rebuilding the widgets.
    if (reloadAfter) reloadAllTimelines();
}

void HostService::publishProgress(const std::string& intent, const platform::IntentProgress::Snapshot& p) {
    const AllocateMemory& cleaner = services_.cleaner;
    // The block counts are read from the cleaner at this moment, not from the snapshot, so one
    // snapshot sent twice can carry different blocks.
    events_.publish({{"type", "clean-progress"},
                     {"intent", intent},
                     {"total", p.totalUnitCount},
                     {"completed", p.completedUnitCount},
                     {"description", p.localizedDescription},
                     {"additionalDescription", p.localizedAdditionalDescription},
                     {"blocks", cleaner.allocationCount()},
                     {"maxBlocks", cleaner.maxAllocationCount()}});
}

// The intent's own progress stands still while a cycle runs; this tick (on the
// main actor, where the cleaner lives) repeats it whenever the cycle's block
// count moved, so a viewer's bar moves with the cycle. Parameters by value.
asio::awaitable<void> HostService::tickProgress(std::shared_ptr<platform::AppIntent> intent, std::string name,
                                                std::shared_ptr<bool> running) {
    asio::steady_timer timer(main_);
    // Starting from zero keeps the tick silent until the first block is counted.
    std::int64_t lastBlocks = 0;
    while (*running) {
        timer.expires_after(kProgressTick);
        std::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // The intent may have finished during the 250 ms; without this second look a progress
        // event could follow intent-finished.
        if (ec || !*running) co_return;
        std::int64_t blocks = services_.cleaner.allocationCount();
        if (blocks != lastBlocks) publishProgress(name, intent->progress()->snapshot());
        lastBlocks = blocks;
    }
}

TapResult HostService::tap(const std::string& id, double x, double y, bool background) {
    if (!std::isfinite(x) || !std::isfinite(y)) throw HostError(400, "x and y must be finite numbers");
    // Routed over the light layout whatever the viewer shows, so it relies on the appearance not
    // moving the tap areas.
    auto layout = layoutFor(id, ui::Appearance::light, background).first;
    return routeTap(*layout, x, y);
}

TapResult HostService::routeTap(const ui::Layout& layout, double x, double y) {
    // Needed ahead of the bounds test, where comparisons with NaN are all false and would let it
    // through.
    if (!std::isfinite(x) || !std::isfinite(y)) throw HostError(400, "x and y must be finite numbers");
    // The edges belong to the canvas: x equal to the width still counts as inside.
    if (x < 0 || y < 0 || x > layout.canvas.width || y > layout.canvas.height) return {"none", std::nullopt};
    auto hit = ui::hitTest(ui::hitRegions(layout), ui::Point{x, y});
    if (!hit) return {"none", std::nullopt};
    if (hit->type == ui::HitRegion::Type::intent) {
        std::shared_ptr<platform::AppIntent> intent = makeIntent(hit->target, services_);
        if (!intent) {
            Logga::log("Tap on an unknown intent " + forLog(hit->target));
            return {"none", std::nullopt};
        }
        // True here and false for links and controls: after a tapped intent the host reloads every
        // timeline.
        startIntent(intent, "tap", true);
        return {"intent", hit->target};
    }
    if (!openLink(hit->target, "tap")) return {"none", std::nullopt};
    return {"link", hit->target};
}

// Both taps and intents open links through here, so an unknown URL is refused and logged in one
// place.
bool HostService::openLink(const std::string& url, const std::string& source) {
    if (!isKnownDeepLink(url)) {
        Logga::log("Refused link " + forLog(url) + ": not one of the app's links");
        return false;
    }
    // Takes what follows the first question mark; with none, find gives npos, the sum wraps to 0
    // and the whole URL is used.
    std::string action = url.substr(url.find('?') + 1);
    // Published before the clean is started, so the link comes ahead of its intent-started event.
    events_.publish({{"type", "link"}, {"url", url}, {"action", action}, {"source", source}});
    // The main application runs these two itself; here the host plays its part.
    if (url == deepLink(DeepLinkAction::cleanRam))
        startIntent(std::make_shared<RAMCleanIntent>(services_), "link", false);
    else if (url == deepLink(DeepLinkAction::deepCleanRam))
        startIntent(std::make_shared<RAMDeepCleanIntent>(services_), "link", false);
    // Known links other than the two cleans are announced and nothing more; that still counts as
    // opened.
    return true;
}

ordered_json HostService::controlsJson() {
    // Building the list reads the cleaner's state, hence the main actor; a busy one makes this a
    // 503.
    return onMainActor<ordered_json>([this] {
        ordered_json out = ordered_json::array();
        for (const auto& c : controlConfigurations(ctx_, services_.cleaner)) {
            out.push_back({{"kind", c.design->kind},
                           {"type", c.type},
                           {"template", controlTemplateName(c.design->controlTemplate)},
                           {"displayName", c.displayName},
                           {"title", c.title},
                           {"label", c.labelTitle},
                           {"actionHint", c.actionHint},
                           {"symbol", c.design->symbol},
                           {"isOn", c.isOn ? ordered_json(*c.isOn) : ordered_json(nullptr)}});
        }
        return out;
    });
}

ordered_json HostService::runControl(const std::string& kind, std::optional<bool> value) {
    auto intent = onMainActor<std::shared_ptr<platform::AppIntent>>([&]() -> std::shared_ptr<platform::AppIntent> {
        for (const auto& c : controlConfigurations(ctx_, services_.cleaner)) {
            if (c.design->kind != kind) continue;
            std::shared_ptr<platform::AppIntent> action = controlAction(c, services_);
            // A value sent for a control that is no toggle is ignored, and a toggle without one
            // keeps what controlAction gave it.
            if (auto* toggle = dynamic_cast<platform::SetValueIntent*>(action.get()); toggle && value)
                toggle->value = *value;
            return action;
        }
        return nullptr;
    });
    if (!intent) throw HostError(404, "no control '" + kind + "'");
    // A clean toggle turned on runs the clean as a memory area's link does, so the
    // viewer gets the same progress and released-memory dialog; the toggle reads
    // the cleaner's busy state either way.
    std::optional<bool> toggled;
    // Read before the intent may be swapped below, so the answer can still report the toggle's
    // value.
    if (auto* toggle = dynamic_cast<platform::SetValueIntent*>(intent.get())) toggled = toggle->value;
    // An empty optional does not equal true, so plain buttons keep their own intent, as does a
    // toggle turned off.
    if (toggled == true) {
        if (intent->typeName() == "RAMCleanSetValueIntent") intent = std::make_shared<RAMCleanIntent>(services_);
        else if (intent->typeName() == "RAMDeepCleanSetValueIntent")
            intent = std::make_shared<RAMDeepCleanIntent>(services_);
    }
    startIntent(intent, "control", false);
    // Names the intent that was really started, which after a swap is the clean and not the
    // toggle.
    ordered_json out{{"kind", kind}, {"intent", intent->typeName()}};
    if (toggled) out["value"] = *toggled;
    return out;
}

void HostService::endRunningClean() {
    // The bool is just a filler result. The call returns after abandonCycle has run, or throws a
    // 503 when the main actor does not answer in time.
    onMainActor<bool>([this] {
        services_.cleaner.abandonCycle();
        return true;
    });
}

}  // namespace sysvane::host
