/*
 * Keeps preference stores by name and hands out small handles to them. Handles opened under the
 * same name share one store, so a value set through one is read through the other. One mutex
 * guards the stores and the map that holds them.
 */
#include "platform/memory_preferences.hpp"

namespace sysvane::platform {

namespace {
class MemoryDomain final : public PreferenceDomain {
public:
    MemoryDomain(std::mutex& mutex, MemoryPreferences::Store& store) : mutex_(mutex), store_(store) {}
    std::optional<PreferenceValue> object(std::string_view key) override {
        std::lock_guard lock(mutex_);
        auto it = store_.find(key);
        if (it == store_.end()) return std::nullopt;
        return it->second;
    }
    // Passing nothing removes the key.
    void set(std::string_view key, const std::optional<PreferenceValue>& value) override {
        std::lock_guard lock(mutex_);
        if (value) store_[std::string(key)] = *value;
        else if (auto it = store_.find(key); it != store_.end()) store_.erase(it);
    }
    std::vector<std::pair<std::string, PreferenceValue>> all() override {
        std::lock_guard lock(mutex_);
        return {store_.begin(), store_.end()};
    }

private:
    std::mutex& mutex_;
    MemoryPreferences::Store& store_;
};
}  // namespace

std::unique_ptr<PreferenceDomain> MemoryPreferences::domain(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Creates the store on first use. Map entries stay in place when others are added, so
    // references in earlier handles remain good while this object lives.
    auto& store = domains_[std::string(name)];
    return std::make_unique<MemoryDomain>(mutex_, store);
}

std::unique_ptr<PreferenceDomain> MemoryPreferences::openSuite(std::string_view name) { return domain(name); }
std::unique_ptr<PreferenceDomain> MemoryPreferences::standard() { return domain(""); }

}  // namespace sysvane::platform
