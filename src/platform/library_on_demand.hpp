// A shared library the program does not link, opened at the first call of one of its
// functions: the program's own definitions stand in for the few it calls, and each finds
// its namesake here once. When the library cannot be opened (or lacks a function), the
// reason is said once on standard error and the stand-in fails as the library does when
// it cannot start.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace sysvane::platform {

class LibraryOnDemand {
public:
    explicit constexpr LibraryOnDemand(const char* soname) : soname_(soname) {}

    // The function `symbol` of the library, or nothing.
    template <class Function>
    Function* lookup(const char* symbol) {
        void* h = handle();
        if (!h) return nullptr;
        auto* f = reinterpret_cast<Function*>(::dlsym(h, symbol));
        if (!f) std::fprintf(stderr, "sysvane: %s has no %s\n", soname_, symbol);
        return f;
    }

private:
    void* handle() {
        std::call_once(once_, [this] {
            handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_) {
                const char* why = ::dlerror();
                std::fprintf(stderr, "sysvane: cannot load %s: %s\n", soname_, why ? why : "unknown error");
            }
        });
        return handle_;
    }

    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
};

}  // namespace sysvane::platform
