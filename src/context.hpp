// What every piece of the extension's logic above the settings layer is
// handed: the settings layer's context, and the backends the host wires.
#pragma once

#include <filesystem>

#include "platform/memory_blocks.hpp"
#include "platform/platform.hpp"
#include "platform/worker.hpp"
#include "settings/settings_context.hpp"

namespace sysvane {

class Context final : public SettingsContext {
public:
    explicit Context(platform::Platform& platform, std::filesystem::path resourceDir = text::resourceDirectory())
        : SettingsContext(platform, std::move(resourceDir)) {}

    // Where the memory cleaner takes its blocks from: the real machine's, or
    // simulated ones on a fixture. Not owned; the host wires it before a clean.
    void setMemoryBlocks(platform::MemoryBlocks& blocks) { memoryBlocks_ = &blocks; }
    // Throws std::logic_error when nothing was wired: a clean must never guess.
    platform::MemoryBlocks& memoryBlocks() const;

    // Where blocking work for this context runs off the main actor (the
    // configuration download before a clean). Its jobs reach the context, so
    // it is the last member: it stops and joins before anything else goes.
    // The owner may shut it down earlier, e.g. before it resets the log clock.
    platform::Worker& worker() { return worker_; }

private:
    platform::MemoryBlocks* memoryBlocks_ = nullptr;
    platform::Worker worker_;
};

}  // namespace sysvane
