// libsystemd's sd-bus, opened at the first desktop notification rather than at start: with the
// compression and cryptography libraries it brings, it adds 0.7 MiB to a process's Pss, which
// every command and a host whose notifications are off never need.
#pragma once

#include <systemd/sd-bus.h>

#include "platform/library_table.hpp"

// Every sd-bus function the program calls (see SYSVANE_CURL_FUNCTIONS for why all are named).
#define SYSVANE_SDBUS_FUNCTIONS(X)    \
    X(sd_bus_call)                    \
    X(sd_bus_error_free)              \
    X(sd_bus_flush_close_unref)       \
    X(sd_bus_message_append)          \
    X(sd_bus_message_close_container) \
    X(sd_bus_message_new_method_call) \
    X(sd_bus_message_open_container)  \
    X(sd_bus_message_read)            \
    X(sd_bus_message_unref)           \
    X(sd_bus_open_user)

namespace sysvane::platform {

struct SdBusLibrary {
    SYSVANE_SDBUS_FUNCTIONS(SYSVANE_LIBRARY_POINTER)
};

// The table, filled at the first call. Throws std::runtime_error naming libsystemd and why it
// could not be opened; a later call tries again.
const SdBusLibrary& sdBusLibrary();

#define SYSVANE_SDBUS_CALL(name) \
    inline constexpr LibraryCall<&sdBusLibrary, &SdBusLibrary::name, decltype(&::name)> name{};
SYSVANE_SDBUS_FUNCTIONS(SYSVANE_SDBUS_CALL)
#undef SYSVANE_SDBUS_CALL

}  // namespace sysvane::platform
