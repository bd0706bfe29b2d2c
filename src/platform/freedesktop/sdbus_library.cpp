/*
 * Defines the single sd-bus function table that the wrapped calls share.
 */
#include "platform/freedesktop/sdbus_library.hpp"

namespace sysvane::platform {

SYSVANE_LIBRARY_TABLE(SdBusLibrary, sdBusLibrary, "libsystemd.so.0", SYSVANE_SDBUS_FUNCTIONS)

}  // namespace sysvane::platform
