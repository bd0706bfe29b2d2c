/*
 * Defines curlLibrary() and its function table, bound to libcurl.so.4.
 */
#include "platform/curl_library.hpp"

namespace sysvane::platform {

SYSVANE_LIBRARY_TABLE(CurlLibrary, curlLibrary, "libcurl.so.4", SYSVANE_CURL_FUNCTIONS)

}  // namespace sysvane::platform
