// Preference domains kept in SQLite, one database per domain under the data
// directory:
//
//   <dataDir>/<domain name>/preferences.sqlite   (+ -wal and -shm beside it)
//
// The own domain's folder is made on demand. A suite's folder stands for the
// application group's container: the main application provisions it, the
// extension never does, and a suite whose folder is missing or unusable cannot
// be opened. Every read runs its own read transaction and every write is its
// own transaction, so a value written by another process shows at the next read;
// idle connections are pooled to keep a read cheap, but no value is kept.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/preferences.hpp"

namespace sysvane::platform {

// One open domain; it holds a pooled connection until it is destroyed.
class SqliteDomain : public PreferenceDomain {
public:
    // The checked forms: false when the store failed (busy past the timeout, I/O, corruption).
    virtual bool read(std::string_view key, std::optional<PreferenceValue>& out) = 0;
    virtual bool write(std::string_view key, const std::optional<PreferenceValue>& value) = 0;
    virtual bool list(std::vector<std::pair<std::string, PreferenceValue>>& out) = 0;
    // What went wrong last, for messages.
    virtual std::string lastError() const = 0;

    std::optional<PreferenceValue> object(std::string_view key) override;
    void set(std::string_view key, const std::optional<PreferenceValue>& value) override;
    std::optional<std::string> checkedSet(std::string_view key, const std::optional<PreferenceValue>& value) override;
    std::vector<std::pair<std::string, PreferenceValue>> all() override;
};

class SqlitePreferences final : public Preferences {
public:
    explicit SqlitePreferences(std::filesystem::path dataDir,
                               std::string standardDomain = std::string(kExtensionBundleIdentifier));
    ~SqlitePreferences() override;
    SqlitePreferences(const SqlitePreferences&) = delete;
    SqlitePreferences& operator=(const SqlitePreferences&) = delete;

    // Nothing when the suite's folder is missing or unusable, or the name is not a plain domain name.
    std::unique_ptr<PreferenceDomain> openSuite(std::string_view name) override;
    // Never nothing: a store that cannot be opened reads as empty and drops writes.
    std::unique_ptr<PreferenceDomain> standard() override;

    enum class Mode { existing, create, read };
    // Opens a domain's database; `create` makes its folder first; `read` creates nothing
    // (no file, no table) and gives nothing with an empty `error` when nothing was written yet.
    // Nothing (and `error` set when given) when it cannot be opened.
    std::unique_ptr<SqliteDomain> open(std::string_view name, Mode mode, std::string* error = nullptr);

    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::string& standardDomain() const { return standardDomain_; }
    std::filesystem::path domainFolder(std::string_view name) const { return dataDir_ / std::string(name); }
    std::filesystem::path domainFile(std::string_view name) const { return domainFolder(name) / "preferences.sqlite"; }

    // Letters, digits, '.', '-' and '_', not starting with '.': a name that cannot leave the data directory.
    static bool validDomainName(std::string_view name);

    struct Pool;

private:
    std::filesystem::path dataDir_;
    std::string standardDomain_;
    std::shared_ptr<Pool> pool_;
};

}  // namespace sysvane::platform
