// The configuration download awaited before every clean. The download itself
// is a blocking call; it runs on a worker thread while the main actor stays free.
#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "context.hpp"

namespace sysvane {

// The blocking call that fetches and caches the configuration document. The
// intents read no field of it, so they only wait for it. Empty restores the
// default, which does nothing.
void setConfigurationFetcher(std::function<void(Context&)> fetcher);

// Runs the fetcher on a worker thread and resumes on the caller's executor.
asio::awaitable<void> awaitConfigurations(Context& ctx);

}  // namespace sysvane
