/*
 * Turns dlopen and dlsym failures into exceptions, so a table's static initialisation is abandoned
 * and the next call retries.
 */
#include "platform/library_table.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace sysvane::platform {

void* openLibrary(const char* soname) {
    // RTLD_NOW binds the library's own undefined functions here, so unresolved ones fail now, not
    // mid-call.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message once read, so keep the pointer.
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load ") + soname + ": " + (why ? why : "unknown error"));
    }
    return handle;
}

void* librarySymbol(void* handle, const char* soname, const char* symbol) {
    void* address = ::dlsym(handle, symbol);
    if (!address) throw std::runtime_error(std::string(soname) + " has no " + symbol);
    return address;
}

}  // namespace sysvane::platform
