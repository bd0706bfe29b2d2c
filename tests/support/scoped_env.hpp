// Environment variables changed for a scope and put back as they were after it.
//
// Tests that point curl, the bus or the host at a scratch directory must not
// leave the variable behind: the directory is gone by the next test, and in a
// single test process the next test reads the stale value.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sysvane::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

    ScopedEnv& set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnv& unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

    // Curl trusts only `certificate` (none given: whatever the system trusts) and
    // goes straight to the loopback servers the tests start, whatever proxy the machine has.
    ScopedEnv& loopbackOnly(const std::string& certificate = "") {
        if (!certificate.empty()) set("SSL_CERT_FILE", certificate).unset("CURL_CA_BUNDLE");
        return set("no_proxy", "*").set("NO_PROXY", "*");
    }

private:
    // The value before the first change is the one put back.
    void save(const std::string& name) {
        for (const auto& [seen, value] : saved_)
            if (seen == name) return;
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace sysvane::testing
