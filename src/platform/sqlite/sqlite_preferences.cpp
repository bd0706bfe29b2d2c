#include "platform/sqlite/sqlite_preferences.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "platform/files.hpp"

namespace sysvane::platform {

namespace {

// Long enough to ride out another process's write burst, short enough that a
// wedged writer does not freeze a widget for long.
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kIdlePerFile = 4;
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateTable =
    "CREATE TABLE preferences ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind TEXT NOT NULL CHECK (kind IN ('boolean','integer','double','text','date','data')),"
    " value"
    ") WITHOUT ROWID";

// Problems with a store are reported once per file on standard error: standard
// output belongs to the extension's log lines, and a broken store would
// otherwise repeat its complaint at every read.
void reportOnce(const std::string& file, const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (!reported.insert(file).second) return;
    if (message.starts_with(file)) std::fprintf(stderr, "sysvane: preference store %s\n", message.c_str());
    else std::fprintf(stderr, "sysvane: preference store %s: %s\n", file.c_str(), message.c_str());
}

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

}  // namespace

// One SQLite connection with its prepared statements; used by one domain at a time.
struct Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* all = nullptr;
    FileId id;
    std::string file;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        for (sqlite3_stmt* s : {get, put, del, all}) sqlite3_finalize(s);
        sqlite3_close_v2(db);
    }

    std::string error() const { return db ? sqlite3_errmsg(db) : "cannot allocate a connection"; }

    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    std::optional<long long> queryInt(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
        std::optional<long long> result;
        if (sqlite3_step(s) == SQLITE_ROW) result = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return result;
    }

    // Opens the file and makes sure it holds our table in WAL mode.
    // Without `create`, a file is never made and a missing table is left missing (`noTable` set).
    bool open(const std::string& path, std::string& why, bool create = true, bool* noTable = nullptr) {
        file = path;
        // SQLite makes a new file (and its -wal, -shm, -journal after it) with the umask's
        // mode: made first here, it is private, and SQLite's files copy its mode.
        if (create) {
            try {
                ensurePrivateFile(path);
            } catch (const FileError& e) {
                why = e.what();
                return false;
            }
        }
        int rc =
            sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            why = error();
            return false;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        // WAL lets the extension read while the main application writes; NORMAL
        // sync keeps every commit atomic across a crash of either process.
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) {
            why = error();
            return false;
        }
        auto version = queryInt("PRAGMA user_version");
        if (!version) {
            why = error();
            return false;
        }
        if (*version > kSchemaVersion) {
            why = "written by a newer version (schema " + std::to_string(*version) + ")";
            return false;
        }
        auto hasTable = queryInt("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='preferences'");
        if (!hasTable) {
            why = error();
            return false;
        }
        if (*hasTable == 0 && !create) {
            if (noTable) *noTable = true;
            why = "no preferences in it yet";
            return false;
        }
        if (*hasTable == 0) {
            // Two processes may race to set up a new file: the loser finds the table made.
            if (!exec("BEGIN IMMEDIATE")) {
                why = error();
                return false;
            }
            bool ok = true;
            if (queryInt("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='preferences'").value_or(1) ==
                0)
                ok = exec(kCreateTable) && exec("PRAGMA user_version=1");
            if (!ok) why = error();
            if (!exec(ok ? "COMMIT" : "ROLLBACK") && ok) {
                why = error();
                ok = false;
            }
            if (!ok) return false;
        }
        auto prepare = [&](const char* sql, sqlite3_stmt** out) {
            return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
        };
        if (!prepare("SELECT kind, value FROM preferences WHERE key = ?1", &get) ||
            !prepare("INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?1, ?2, ?3)", &put) ||
            !prepare("DELETE FROM preferences WHERE key = ?1", &del) ||
            !prepare("SELECT key, kind, value FROM preferences ORDER BY key", &all)) {
            why = error();
            return false;
        }
        auto id = fileId(path);
        if (!id) {
            why = "the file vanished while it was opened";
            return false;
        }
        this->id = *id;
        return true;
    }
};

struct SqlitePreferences::Pool {
    std::mutex mutex;
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle;

    // A pooled connection, unless its file was replaced or removed since it was opened.
    std::unique_ptr<Connection> take(const std::string& file) {
        auto id = fileId(file);
        std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
        std::unique_ptr<Connection> found;
        {
            std::lock_guard lock(mutex);
            auto& list = idle[file];
            while (!list.empty() && !found) {
                auto c = std::move(list.back());
                list.pop_back();
                if (id && c->id == *id) found = std::move(c);
                else stale.push_back(std::move(c));
            }
        }
        return found;
    }

    void give(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mutex);
        auto& list = idle[c->file];
        if (list.size() < kIdlePerFile) list.push_back(std::move(c));
    }
};

namespace {

using namespace std::chrono;

constexpr const char* kindName(const PreferenceValue& v) {
    switch (v.index()) {
        case 0: return "boolean";
        case 1: return "integer";
        case 2: return "double";
        case 3: return "text";
        case 4: return "date";
        default: return "data";
    }
}

std::int64_t toNanoseconds(TimePoint t) { return duration_cast<nanoseconds>(t.time_since_epoch()).count(); }
TimePoint fromNanoseconds(std::int64_t ns) { return TimePoint(duration_cast<TimePoint::duration>(nanoseconds(ns))); }

// Reads the (kind, value) columns starting at `col`; nothing for a kind we do not know.
std::optional<PreferenceValue> columnValue(sqlite3_stmt* s, int col) {
    const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    if (!kind) return std::nullopt;
    std::string_view k(kind);
    int v = col + 1;
    if (k == "boolean") return PreferenceValue(sqlite3_column_int64(s, v) != 0);
    if (k == "integer") return PreferenceValue(static_cast<std::int64_t>(sqlite3_column_int64(s, v)));
    if (k == "double") {
        // SQLite cannot hold a NaN and stores NULL for it.
        if (sqlite3_column_type(s, v) == SQLITE_NULL) return PreferenceValue(std::numeric_limits<double>::quiet_NaN());
        return PreferenceValue(sqlite3_column_double(s, v));
    }
    if (k == "text") {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, v));
        int n = sqlite3_column_bytes(s, v);
        return PreferenceValue(std::string(text ? text : "", static_cast<std::size_t>(n)));
    }
    if (k == "date") return PreferenceValue(fromNanoseconds(sqlite3_column_int64(s, v)));
    if (k == "data") {
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, v));
        int n = sqlite3_column_bytes(s, v);
        return PreferenceValue(blob ? Bytes(blob, blob + n) : Bytes());
    }
    return std::nullopt;
}

int bindValue(sqlite3_stmt* s, int i, const PreferenceValue& value) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return sqlite3_bind_int(s, i, v ? 1 : 0);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(s, i, v);
            else if constexpr (std::is_same_v<T, double>)
                return std::isnan(v) ? sqlite3_bind_null(s, i) : sqlite3_bind_double(s, i, v);
            else if constexpr (std::is_same_v<T, std::string>)
                return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else if constexpr (std::is_same_v<T, TimePoint>) return sqlite3_bind_int64(s, i, toNanoseconds(v));
            // An empty blob must stay a blob: a null pointer would bind NULL.
            else if (v.empty()) return sqlite3_bind_zeroblob(s, i, 0);
            else return sqlite3_bind_blob64(s, i, v.data(), v.size(), SQLITE_TRANSIENT);
        },
        value);
}

class Domain final : public SqliteDomain {
public:
    Domain(std::shared_ptr<SqlitePreferences::Pool> pool, std::unique_ptr<Connection> c)
        : pool_(std::move(pool)), c_(std::move(c)) {}
    ~Domain() override {
        if (c_ && healthy_) pool_->give(std::move(c_));
    }

    bool read(std::string_view key, std::optional<PreferenceValue>& out) override {
        out.reset();
        sqlite3_stmt* s = c_->get;
        Reset reset{s};
        if (sqlite3_bind_text64(s, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) return fail();
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            out = columnValue(s, 0);
            return true;
        }
        return rc == SQLITE_DONE ? true : fail();
    }

    bool write(std::string_view key, const std::optional<PreferenceValue>& value) override {
        sqlite3_stmt* s = value ? c_->put : c_->del;
        Reset reset{s};
        if (sqlite3_bind_text64(s, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) return fail();
        if (value) {
            if (sqlite3_bind_text(s, 2, kindName(*value), -1, SQLITE_STATIC) != SQLITE_OK) return fail();
            if (bindValue(s, 3, *value) != SQLITE_OK) return fail();
        }
        // In autocommit mode the one statement is its own transaction.
        return sqlite3_step(s) == SQLITE_DONE ? true : fail();
    }

    bool list(std::vector<std::pair<std::string, PreferenceValue>>& out) override {
        out.clear();
        sqlite3_stmt* s = c_->all;
        Reset reset{s};
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            std::string k(key ? key : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
            if (auto v = columnValue(s, 1)) out.emplace_back(std::move(k), std::move(*v));
        }
        return rc == SQLITE_DONE ? true : fail();
    }

    std::string lastError() const override { return error_; }

private:
    struct Reset {
        sqlite3_stmt* s;
        ~Reset() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    };

    bool fail() {
        error_ = c_->file + ": " + c_->error();
        int code = sqlite3_errcode(c_->db) & 0xff;
        // Busy or locked is passing; anything else means the connection is not to be trusted again.
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED) healthy_ = false;
        return false;
    }

    std::shared_ptr<SqlitePreferences::Pool> pool_;
    std::unique_ptr<Connection> c_;
    bool healthy_ = true;
    std::string error_;
};

// The own domain when its store cannot be opened: empty, and writes go nowhere.
class UnavailableDomain final : public SqliteDomain {
public:
    explicit UnavailableDomain(std::string why) : why_(std::move(why)) {}
    bool read(std::string_view, std::optional<PreferenceValue>& out) override {
        out.reset();
        return false;
    }
    bool write(std::string_view, const std::optional<PreferenceValue>&) override { return false; }
    // Already reported when the store failed to open; a complaint per read or write would only repeat it.
    std::optional<PreferenceValue> object(std::string_view) override { return std::nullopt; }
    void set(std::string_view, const std::optional<PreferenceValue>&) override {}
    std::vector<std::pair<std::string, PreferenceValue>> all() override { return {}; }
    bool list(std::vector<std::pair<std::string, PreferenceValue>>& out) override {
        out.clear();
        return false;
    }
    std::string lastError() const override { return why_; }

private:
    std::string why_;
};

// The own domain while nothing was ever written to it: it reads as empty without making a
// folder or a file, and its first write makes the store.
class UnwrittenDomain final : public SqliteDomain {
public:
    UnwrittenDomain(SqlitePreferences& preferences, std::string name)
        : preferences_(preferences), name_(std::move(name)) {}
    bool read(std::string_view, std::optional<PreferenceValue>& out) override {
        out.reset();
        return true;
    }
    bool list(std::vector<std::pair<std::string, PreferenceValue>>& out) override {
        out.clear();
        return true;
    }
    bool write(std::string_view key, const std::optional<PreferenceValue>& value) override {
        if (!value && !std::filesystem::exists(preferences_.domainFile(name_))) return true;  // nothing to remove
        std::string why;
        auto domain = preferences_.open(name_, SqlitePreferences::Mode::create, &why);
        if (!domain) {
            why_ = why;
            return false;
        }
        if (domain->write(key, value)) return true;
        why_ = domain->lastError();
        return false;
    }
    std::string lastError() const override { return why_; }

private:
    SqlitePreferences& preferences_;
    std::string name_;
    std::string why_;
};

}  // namespace

// A read that fails once the store is open (busy past the timeout, corruption, an I/O error)
// still gives nothing, so the caller falls back to its default, but it is never silent.
std::optional<PreferenceValue> SqliteDomain::object(std::string_view key) {
    std::optional<PreferenceValue> out;
    if (!read(key, out))
        std::fprintf(stderr, "sysvane: cannot read preference '%.*s': %s\n", static_cast<int>(key.size()), key.data(),
                     lastError().c_str());
    return out;
}

void SqliteDomain::set(std::string_view key, const std::optional<PreferenceValue>& value) {
    if (!write(key, value))
        std::fprintf(stderr, "sysvane: cannot write preference '%.*s': %s\n", static_cast<int>(key.size()), key.data(),
                     lastError().c_str());
}

std::optional<std::string> SqliteDomain::checkedSet(std::string_view key, const std::optional<PreferenceValue>& value) {
    if (write(key, value)) return std::nullopt;
    return lastError();
}

std::vector<std::pair<std::string, PreferenceValue>> SqliteDomain::all() {
    std::vector<std::pair<std::string, PreferenceValue>> out;
    if (!list(out)) std::fprintf(stderr, "sysvane: cannot list preferences: %s\n", lastError().c_str());
    return out;
}

SqlitePreferences::SqlitePreferences(std::filesystem::path dataDir, std::string standardDomain)
    : dataDir_(std::move(dataDir)), standardDomain_(std::move(standardDomain)), pool_(std::make_shared<Pool>()) {}

SqlitePreferences::~SqlitePreferences() = default;

bool SqlitePreferences::validDomainName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

std::unique_ptr<SqliteDomain> SqlitePreferences::open(std::string_view name, Mode mode, std::string* error) {
    auto failed = [&](std::string why) -> std::unique_ptr<SqliteDomain> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!validDomainName(name)) return failed("'" + std::string(name) + "' is not a domain name");
    std::filesystem::path folder = domainFolder(name);
    bool plainFolder = false;  // the first look found a folder itself, not a link
    {
        struct stat own {};
        const int found = ::lstat(folder.c_str(), &own);
        const int lookup = errno;
        // The data directory itself, when the folder is not found in it (a folder found in it
        // proves it a folder): a plain file or a dangling link is named as such. A read that
        // wants no reason skips the look: every entry asks for a suite most machines never make.
        if (found != 0 && (error || mode == Mode::create)) {
            struct stat top {};
            if (::lstat(dataDir_.c_str(), &top) == 0) {
                struct stat target {};
                if (S_ISLNK(top.st_mode) && ::stat(dataDir_.c_str(), &target) != 0)
                    return failed("the data directory " + dataDir_.string() + " is a symbolic link to nothing");
                if (!S_ISLNK(top.st_mode) && !S_ISDIR(top.st_mode))
                    return failed("the data directory " + dataDir_.string() + " is a file, not a folder");
            }
        }
        // A domain folder may be a link (a shared container mounted elsewhere) only when it
        // stays inside the data directory: otherwise a planted link would send reads and
        // writes to any folder of the user's.
        if (found == 0 && S_ISLNK(own.st_mode)) {
            std::error_code ec1, ec2;
            auto base = std::filesystem::canonical(dataDir_, ec1);
            auto real = std::filesystem::canonical(folder, ec2);
            if (ec1 || ec2) return failed(folder.string() + " is a symbolic link to nothing");
            auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
            if (b != base.end() || real == base)
                return failed(folder.string() + " is a symbolic link out of the data directory (to " + real.string() +
                              ")");
        } else if (found != 0 && lookup == ENOENT && mode != Mode::create) {
            // Nothing written yet; a suite that must exist is not there (said as a second look would).
            return failed(mode == Mode::read ? std::string() : folder.string() + " is not a folder");
        }
        plainFolder = found == 0 && S_ISDIR(own.st_mode);
    }
    // Settings are read several times per entry: a folder already seen as one needs
    // neither creating nor a second look.
    if (!plainFolder) {
        if (mode == Mode::create) {
            try {
                makePrivateDirectories(folder);
            } catch (const FileError& e) {
                return failed(e.what());
            }
        }
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return failed(folder.string() + " is not a folder");
    }
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
        return failed(folder.string() + " is not readable and writable");

    std::string file = domainFile(name).string();
    if (mode == Mode::read) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return failed("");
    }
    auto c = pool_->take(file);
    if (!c) {
        c = std::make_unique<Connection>();
        std::string why;
        bool noTable = false;
        if (!c->open(file, why, mode != Mode::read, &noTable))
            return failed(noTable ? std::string() : file + ": " + why);
    }
    return std::make_unique<Domain>(pool_, std::move(c));
}

std::unique_ptr<PreferenceDomain> SqlitePreferences::openSuite(std::string_view name) {
    // The own domain is not a suite, as on the platform.
    if (name == standardDomain_) return nullptr;
    std::string why;
    if (auto domain = open(name, Mode::read, &why)) return domain;
    std::error_code ec;
    if (why.empty()) {
        // A provisioned suite nobody wrote to yet reads as empty, and reading makes no file in it.
        if (std::filesystem::is_directory(domainFolder(name), ec))
            return std::make_unique<UnwrittenDomain>(*this, std::string(name));
        return nullptr;
    }
    // A suite never provisioned reads as defaults without a word; one whose store is there
    // but cannot be opened (damaged, of a newer version) reads as defaults too, said once.
    if (std::filesystem::exists(domainFile(name), ec))
        reportOnce(domainFile(name).string(), why + "; its settings read as their defaults");
    return nullptr;
}

std::unique_ptr<PreferenceDomain> SqlitePreferences::standard() {
    // Reading a domain nobody wrote makes nothing.
    if (struct stat st{}; ::stat(domainFile(standardDomain_).c_str(), &st) != 0 && errno == ENOENT)
        return std::make_unique<UnwrittenDomain>(*this, standardDomain_);
    std::string why;
    if (auto domain = open(standardDomain_, Mode::create, &why)) return domain;
    reportOnce(domainFile(standardDomain_).string(), why);
    return std::make_unique<UnavailableDomain>(why);
}

}  // namespace sysvane::platform
