// libsystemd is loaded at the first desktop notification, not when the program
// starts. With the compression and cryptography libraries it brings, mapping,
// relocating and initialising it cost about 1.3 MiB resident at every start, for
// a bus most runs (every command, a host whose notifications are off) never use.
//
// The program does not link libsystemd: these definitions stand in for the few
// sd-bus functions it calls, and each finds its namesake in the library at its
// first call. When the library cannot be loaded, each fails as sd-bus fails
// without a bus (a negative errno, no object), and the reason is said once on
// standard error.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/library_on_demand.hpp"

namespace {

sysvane::platform::LibraryOnDemand libsystemd("libsystemd.so.0");

// Looked up once per function, at its first call.
#define SYSVANE_SDBUS_FUNCTION(name) static auto* const real = libsystemd.lookup<decltype(::name)>(#name)

}  // namespace

extern "C" {

int sd_bus_open_user(sd_bus** ret) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_open_user);
    return real ? real(ret) : -ELIBACC;
}

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_flush_close_unref);
    return real ? real(bus) : nullptr;
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_unref);
    return real ? real(m) : nullptr;
}

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination, const char* path,
                                   const char* interface, const char* member) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_new_method_call);
    return real ? real(bus, m, destination, path, interface, member) : -ELIBACC;
}

// The variadic calls go to the library's va_list forms.
int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_appendv);
    if (!real) return -ELIBACC;
    va_list args;
    va_start(args, types);
    int r = real(m, types, args);
    va_end(args);
    return r;
}

int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_readv);
    if (!real) return -ELIBACC;
    va_list args;
    va_start(args, types);
    int r = real(m, types, args);
    va_end(args);
    return r;
}

int sd_bus_message_open_container(sd_bus_message* m, char type, const char* contents) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_open_container);
    return real ? real(m, type, contents) : -ELIBACC;
}

int sd_bus_message_close_container(sd_bus_message* m) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_message_close_container);
    return real ? real(m) : -ELIBACC;
}

int sd_bus_call(sd_bus* bus, sd_bus_message* m, uint64_t usec, sd_bus_error* ret_error, sd_bus_message** reply) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_call);
    return real ? real(bus, m, usec, ret_error, reply) : -ELIBACC;
}

// Without the library no error was ever filled in: nothing to free.
void sd_bus_error_free(sd_bus_error* e) {
    SYSVANE_SDBUS_FUNCTION(sd_bus_error_free);
    if (real) real(e);
}

}  // extern "C"
