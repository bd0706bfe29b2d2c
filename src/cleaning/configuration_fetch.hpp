// The configuration download awaited before every clean. The download itself
// is a blocking call; it runs on the context's worker while the main actor
// stays free.
#pragma once

#include <functional>
#include <stdexcept>
#include <stop_token>

#include <asio/awaitable.hpp>

#include "context.hpp"

namespace sysvane {

// The blocking call that fetches and caches the configuration document. The
// intents read no field of it, so they only wait for it. It should give up
// soon after `stop` is requested (the context's owner is shutting down). Empty
// restores the default, which does nothing.
void setConfigurationFetcher(std::function<void(Context&, std::stop_token stop)> fetcher);

// What a clean awaiting the download throws when the context's worker was
// already shut down: the context is going away, so no clean may start.
struct ShuttingDown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the fetcher on the context's worker and resumes on the caller's
// executor. A fetch stopped by the worker's shutdown never resumes its caller:
// whoever shuts the worker down is taking the context down, and the clean
// waiting here must not go on against it. The caller's coroutine is then
// released through its executor without running further.
asio::awaitable<void> awaitConfigurations(Context& ctx);

}  // namespace sysvane
