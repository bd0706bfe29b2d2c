/*
 * Keeps requests waiting to be shown, recent deliveries, the desktop's ids and the permission
 * switch in SQLite tables. Writing methods run their work through withDb, which holds the object's
 * mutex and supplies a connection; reading methods go through reading, which answers for an absent
 * file itself and otherwise hands over to withDb. A request passes from accept to claimDue and
 * then to delivered or withheld. Its identifier together with accepted_at marks one acceptance, so
 * work on an old claim leaves a newer request alone. Failures found by SQLite while opening,
 * preparing or stepping are thrown as NotificationQueueError, and an unfinished Transaction rolls
 * back as it unwinds.
 */
#include "platform/sqlite/notification_queue.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace sysvane::platform {

namespace {

constexpr int kQueueBusyTimeoutMs = 5000;
constexpr int kQueueSchemaVersion = 1;

// IF NOT EXISTS matters because two processes may both read version 0, and the second then runs
// this after the first has committed. A NULL claimed_at means nobody holds the request.
// AUTOINCREMENT never reuses an id, even after clear(), so a higher id is a later delivery. The
// times are nanosecond counts from toNanos.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pending ("
    " identifier TEXT PRIMARY KEY NOT NULL,"
    " content TEXT NOT NULL,"
    " trigger_seconds REAL NOT NULL,"
    " repeats INTEGER NOT NULL,"
    " accepted_at INTEGER NOT NULL,"
    " due_at INTEGER NOT NULL,"
    " claimed_at INTEGER);"
    "CREATE TABLE IF NOT EXISTS delivered ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " identifier TEXT NOT NULL,"
    " content TEXT NOT NULL,"
    " accepted_at INTEGER NOT NULL,"
    " delivered_at INTEGER NOT NULL,"
    " route TEXT NOT NULL CHECK (route IN ('desktop','feed')),"
    " server_id INTEGER NOT NULL,"
    " reason TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS shown (identifier TEXT PRIMARY KEY NOT NULL, server_id INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS centre (key TEXT PRIMARY KEY NOT NULL, value);";

// A time read with fromNanos must give the same integer here again, since claims and removals
// compare accepted_at for equality.
std::int64_t toNanos(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
TimePoint fromNanos(std::int64_t n) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(n)));
}

std::string contentText(const NotificationContent& c) {
    // Starts as an object so that an empty map is written as {} and not as null.
    nlohmann::json userInfo = nlohmann::json::object();
    for (const auto& [k, v] : c.userInfo) userInfo[k] = v;
    nlohmann::json j = {{"title", c.title},
                        {"body", c.body},
                        {"sound", c.sound},
                        {"userInfo", userInfo},
                        {"category", c.categoryIdentifier},
                        {"thread", c.threadIdentifier}};
    return j.dump();
}

NotificationContent contentOf(const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // check below catches both bad JSON and JSON of another shape. A missing or wrongly typed
    // field is milder: it reads as empty, and user info that is not a number is skipped.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) throw NotificationQueueError("a stored notification is not readable");
    auto str = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Filled by position, so this order must follow the fields of NotificationContent.
    NotificationContent c{str("title"), str("body"), str("sound"), {}, str("category"), str("thread")};
    if (auto it = j.find("userInfo"); it != j.end() && it->is_object())
        for (const auto& [k, v] : it->items())
            if (v.is_number()) c.userInfo[k] = v.get<double>();
    return c;
}

}  // namespace

struct NotificationQueue::Db {
    sqlite3* db = nullptr;
    std::string file;

    // A failed open can still leave a handle to release, and closing a null one does nothing.
    ~Db() { sqlite3_close_v2(db); }

    // The reason comes from the connection's latest error, so call this before anything else uses
    // the connection.
    [[noreturn]] void fail(const std::string& what) const {
        throw NotificationQueueError("notification queue " + file + ": " + what + ": " +
                                     (db ? sqlite3_errmsg(db) : "cannot allocate a connection"));
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }

    // One prepared statement; finalised when it goes out of scope.
    struct Stmt {
        Db& owner;
        sqlite3_stmt* s = nullptr;
        // When preparing fails, SQLite leaves s null and the destructor does not run, so nothing
        // is left to finalise.
        Stmt(Db& d, const char* sql) : owner(d) {
            if (sqlite3_prepare_v2(d.db, sql, -1, &s, nullptr) != SQLITE_OK) d.fail("prepare");
        }
        ~Stmt() { sqlite3_finalize(s); }
        // Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text, because callers pass
        // temporaries that are gone by the time step() runs.
        Stmt& bind(int i, const std::string& v) {
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        // Callers wrap booleans and smaller integers in std::int64_t, as a plain one would be
        // ambiguous between this overload and the double one.
        Stmt& bind(int i, std::int64_t v) {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        Stmt& bind(int i, double v) {
            sqlite3_bind_double(s, i, v);
            return *this;
        }
        // True while a row is there.
        bool step() {
            // A write returns no row, so false is its success. A lock still held after the busy
            // timeout ends in the throw.
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) owner.fail("step");
            return false;
        }
        std::int64_t integer(int col) { return sqlite3_column_int64(s, col); }
        double real(int col) { return sqlite3_column_double(s, col); }
        bool isNull(int col) { return sqlite3_column_type(s, col) == SQLITE_NULL; }
        std::string text(int col) {
            // The text is fetched before its length, as the byte count is that of the converted
            // UTF-8 text. NULL reads as an empty string.
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
            return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
        }
    };

    // A write transaction that rolls back unless committed.
    struct Transaction {
        Db& d;
        bool done = false;
        // IMMEDIATE takes the write lock at the start, so what the transaction reads cannot be
        // changed by another process before it writes.
        explicit Transaction(Db& db) : d(db) { d.exec("BEGIN IMMEDIATE"); }
        void commit() {
            d.exec("COMMIT");
            // Reached only when COMMIT succeeded; after a failed one the destructor still rolls
            // back.
            done = true;
        }
        ~Transaction() {
            // The result is ignored because a destructor may run during another exception and must
            // not throw.
            if (!done) sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };
};

NotificationQueue::NotificationQueue(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
// Defined here because destroying memory_ needs the complete Db.
NotificationQueue::~NotificationQueue() = default;

std::unique_ptr<NotificationQueue::Db> NotificationQueue::open() {
    auto db = std::make_unique<Db>();
    std::string path = ":memory:";
    if (!dataDir_.empty()) {
        auto f = file(dataDir_);
        try {
            makePrivateDirectories(f.parent_path());
            // Made private before SQLite opens it; its -wal and -shm copy the mode.
            ensurePrivateFile(f);
        } catch (const FileError& e) {
            throw NotificationQueueError(std::string("notification queue: ") + e.what());
        }
        path = f.string();
    }
    // Set before opening, so that a failure to open names the file.
    db->file = path;
    // NOMUTEX drops SQLite's own locking of the connection; mutex_ already keeps it to one thread
    // at a time.
    if (sqlite3_open_v2(path.c_str(), &db->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        db->fail("open");
    sqlite3_busy_timeout(db->db, kQueueBusyTimeoutMs);
    std::int64_t v = 0;
    {
        Db::Stmt version(*db, "PRAGMA user_version");
        version.step();
        v = version.integer(0);
    }
    if (v > kQueueSchemaVersion)
        throw NotificationQueueError("notification queue " + path + ": made by a newer version");
    if (v < kQueueSchemaVersion) {
        // WAL cannot be switched on inside a transaction, so this comes first. The mode stays with
        // the file, so later opens at version 1 skip the whole block.
        if (!dataDir_.empty()) db->exec("PRAGMA journal_mode=WAL");
        Db::Transaction t(*db);
        db->exec(kSchema);
        // Committed together with the tables: a crash leaves either both or neither.
        db->exec("PRAGMA user_version=1");
        t.commit();
    }
    return db;
}

// Runs `work` on a connection: the in-memory one, or a fresh one to the file.
template <class Work>
auto NotificationQueue::withDb(Work&& work) {
    // Held while the work runs, and not recursive: work that called another public method of this
    // object would deadlock.
    std::lock_guard lock(mutex_);
    if (dataDir_.empty()) {
        // Kept open between calls, as closing an in-memory database discards its contents.
        if (!memory_) memory_ = open();
        return work(*memory_);
    }
    auto fresh = open();
    return work(*fresh);
}

template <class Result, class Work>
Result NotificationQueue::reading(Result empty, Work&& work) {
    // Only a queue that is plainly absent reads as empty: a data directory that cannot hold
    // one (a file in its place) is still the error the open gives.
    auto absent = [&] {
        struct stat st {};
        // A plain file where a parent folder belongs gives ENOTDIR, not ENOENT, so that case goes
        // on to open() and its error.
        return ::stat(file(dataDir_).c_str(), &st) != 0 && errno == ENOENT;
    };
    if (!dataDir_.empty() && absent()) {
        // Released at the end of this block, before withDb takes the same mutex.
        std::lock_guard lock(mutex_);
        // Checked again under the lock: a writer of this process may have just made it.
        if (absent()) return empty;
    }
    return withDb(std::forward<Work>(work));
}

namespace {
// The columns identifier, content, trigger_seconds, repeats, accepted_at, due_at.
template <class Stmt>
PendingNotification readPending(Stmt& row) {
    // The positions follow the SELECT lists in pending() and claimDue(). One unreadable content
    // throws and so fails the whole call.
    PendingNotification p;
    p.request.identifier = row.text(0);
    p.request.content = contentOf(row.text(1));
    p.request.trigger = {row.real(2), row.integer(3) != 0};
    p.acceptedAt = fromNanos(row.integer(4));
    p.dueAt = fromNanos(row.integer(5));
    return p;
}
}  // namespace

void NotificationQueue::accept(const NotificationRequest& request, TimePoint now) {
    return withDb([&](Db& db) {
        // Fractions survive up to the clock's tick: 1.5 seconds after 10 s is due at 11.5 s.
        auto due = now + std::chrono::duration_cast<TimePoint::duration>(
                             std::chrono::duration<double>(request.trigger.seconds));
        // Replacing writes claimed_at as NULL, so the new request is free to claim even if the old
        // one was held. The old holder's accepted_at then no longer matches this row.
        Db::Stmt put(
            db,
            "INSERT OR REPLACE INTO pending (identifier, content, trigger_seconds, repeats, accepted_at, due_at,"
            " claimed_at) VALUES (?, ?, ?, ?, ?, ?, NULL)");
        put.bind(1, request.identifier)
            .bind(2, contentText(request.content))
            .bind(3, request.trigger.seconds)
            .bind(4, std::int64_t{request.trigger.repeats})
            .bind(5, toNanos(now))
            .bind(6, toNanos(due));
        put.step();
    });
}

bool NotificationQueue::allowed() { return permission().value_or(true); }

std::optional<bool> NotificationQueue::permission() {
    return reading(std::optional<bool>(), [&](Db& db) -> std::optional<bool> {
        Db::Stmt get(db, "SELECT value FROM centre WHERE key = 'allowed'");
        // No row and a NULL value both count as never set, which allowed() turns into true.
        if (!get.step() || get.isNull(0)) return std::nullopt;
        return get.integer(0) != 0;
    });
}

void NotificationQueue::setAllowed(bool allowed) {
    return withDb([&](Db& db) {
        Db::Stmt put(db, "INSERT OR REPLACE INTO centre (key, value) VALUES ('allowed', ?)");
        put.bind(1, std::int64_t{allowed});
        put.step();
    });
}

std::vector<PendingNotification> NotificationQueue::pending() {
    return reading(std::vector<PendingNotification>(), [&](Db& db) {
        // Claimed requests are listed too, until they are delivered or withheld.
        Db::Stmt all(db,
                     "SELECT identifier, content, trigger_seconds, repeats, accepted_at, due_at FROM pending"
                     " ORDER BY due_at, identifier");
        std::vector<PendingNotification> out;
        while (all.step()) {
            out.push_back(readPending(all));
        }
        return out;
    });
}

std::optional<TimePoint> NotificationQueue::nextDue() {
    return reading(std::optional<TimePoint>(), [&](Db& db) -> std::optional<TimePoint> {
        Db::Stmt get(db, "SELECT MIN(due_at) FROM pending");
        // MIN over an empty table still returns one row, holding NULL, so the row alone does not
        // prove a request exists.
        if (!get.step() || get.isNull(0)) return std::nullopt;
        return fromNanos(get.integer(0));
    });
}

std::vector<PendingNotification> NotificationQueue::claimDue(TimePoint now) {
    return withDb([&](Db& db) {
        // Selecting and marking share one write transaction, so two processes cannot claim the
        // same request.
        Db::Transaction t(db);
        std::int64_t nowNs = toNanos(now);
        // With the 60 second timeout and now at 100 s, a claim made at 39 s is offered again,
        // while one made at exactly 40 s still holds.
        std::int64_t staleNs = toNanos(now - kClaimTimeout);
        Db::Stmt select(db,
                        "SELECT identifier, content, trigger_seconds, repeats, accepted_at, due_at FROM pending"
                        " WHERE due_at <= ? AND (claimed_at IS NULL OR claimed_at < ?) ORDER BY due_at, identifier");
        select.bind(1, nowNs).bind(2, staleNs);
        std::vector<PendingNotification> out;
        // All rows are collected first, so the updates below do not alter the table while it is
        // being scanned.
        while (select.step()) {
            out.push_back(readPending(select));
        }
        for (const auto& p : out) {
            Db::Stmt claim(db, "UPDATE pending SET claimed_at = ? WHERE identifier = ? AND accepted_at = ?");
            claim.bind(1, nowNs).bind(2, p.request.identifier).bind(3, toNanos(p.acceptedAt));
            claim.step();
        }
        // If this fails, the exception keeps the list from the caller and the marks are rolled
        // back.
        t.commit();
        return out;
    });
}

namespace {

// The request as it was claimed: a newer request of its identifier, accepted meanwhile, stays.
void removeClaimed(NotificationQueue::Db& db, const PendingNotification& p) {
    // A request accepted at 10 s and replaced at 20 s is not matched by the claim from 10 s.
    // Deleting no row is not an error.
    NotificationQueue::Db::Stmt del(db, "DELETE FROM pending WHERE identifier = ? AND accepted_at = ?");
    del.bind(1, p.request.identifier).bind(2, toNanos(p.acceptedAt));
    del.step();
}

}  // namespace

void NotificationQueue::delivered(const PendingNotification& p, TimePoint when, DeliveryRoute route,
                                  std::uint32_t serverId, const std::string& reason) {
    return withDb([&](Db& db) {
        // Removal, feed entry and shown id are stored together, so a crash cannot leave a request
        // both delivered and pending. The entry is written even when the removal matched nothing.
        Db::Transaction t(db);
        removeClaimed(db, p);
        {
            Db::Stmt put(
                db,
                "INSERT INTO delivered (identifier, content, accepted_at, delivered_at, route, server_id, reason)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)");
            put.bind(1, p.request.identifier)
                .bind(2, contentText(p.request.content))
                .bind(3, toNanos(p.acceptedAt))
                .bind(4, toNanos(when))
                .bind(5, std::string(route == DeliveryRoute::desktop ? "desktop" : "feed"))
                .bind(6, std::int64_t{serverId})
                .bind(7, reason);
            put.step();
        }
        // A delivery to the feed alone leaves the id of the last one shown on the desktop as it
        // was.
        if (route == DeliveryRoute::desktop) {
            Db::Stmt shown(db, "INSERT OR REPLACE INTO shown (identifier, server_id) VALUES (?, ?)");
            shown.bind(1, p.request.identifier).bind(2, std::int64_t{serverId});
            shown.step();
        }
        {
            // Runs after the insert, so MAX(id) is the new entry: at 250 with a limit of 200, ids
            // up to 50 go and 51 to 250 stay.
            Db::Stmt prune(db, "DELETE FROM delivered WHERE id <= (SELECT MAX(id) FROM delivered) - ?");
            prune.bind(1, std::int64_t{kFeedLimit});
            prune.step();
        }
        t.commit();
    });
}

void NotificationQueue::withheld(const PendingNotification& p) {
    return withDb([&](Db& db) { removeClaimed(db, p); });
}

std::vector<DeliveredNotification> NotificationQueue::feed() {
    return reading(std::vector<DeliveredNotification>(), [&](Db& db) {
        Db::Stmt all(db,
                     "SELECT identifier, content, accepted_at, delivered_at, route, server_id, reason FROM delivered"
                     " ORDER BY id DESC LIMIT ?");
        all.bind(1, std::int64_t{kFeedLimit});
        std::vector<DeliveredNotification> out;
        while (all.step()) {
            DeliveredNotification d;
            d.identifier = all.text(0);
            d.content = contentOf(all.text(1));
            d.acceptedAt = fromNanos(all.integer(2));
            d.deliveredAt = fromNanos(all.integer(3));
            d.route = all.text(4) == "desktop" ? DeliveryRoute::desktop : DeliveryRoute::feed;
            d.serverId = static_cast<std::uint32_t>(all.integer(5));
            d.reason = all.text(6);
            out.push_back(std::move(d));
        }
        return out;
    });
}

std::optional<std::uint32_t> NotificationQueue::lastShownId(const std::string& identifier) {
    return reading(std::optional<std::uint32_t>(), [&](Db& db) -> std::optional<std::uint32_t> {
        // The shown table is neither pruned nor emptied by clear(), so an id outlives its feed
        // entry.
        Db::Stmt get(db, "SELECT server_id FROM shown WHERE identifier = ?");
        get.bind(1, identifier);
        if (!get.step()) return std::nullopt;
        return static_cast<std::uint32_t>(get.integer(0));
    });
}

void NotificationQueue::clear() {
    return withDb([&](Db& db) {
        Db::Transaction t(db);
        // Leaves the permission switch and the shown ids in place.
        db.exec("DELETE FROM pending; DELETE FROM delivered;");
        t.commit();
    });
}

}  // namespace sysvane::platform
