#include "platform/freedesktop/sdbus_library.hpp"

namespace sysvane::platform {

const SdBusLibrary& sdBusLibrary() {
    static const SdBusLibrary table = [] {
        constexpr const char* kSoname = "libsystemd.so.0";
        void* handle = openLibrary(kSoname);
        SdBusLibrary t;
#define SYSVANE_SDBUS_LOOKUP(name) SYSVANE_LIBRARY_LOOKUP(t, handle, kSoname, name)
        SYSVANE_SDBUS_FUNCTIONS(SYSVANE_SDBUS_LOOKUP)
#undef SYSVANE_SDBUS_LOOKUP
        return t;
    }();
    return table;
}

}  // namespace sysvane::platform
