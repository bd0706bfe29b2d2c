#include "platform/curl_library.hpp"

namespace sysvane::platform {

const CurlLibrary& curlLibrary() {
    static const CurlLibrary table = [] {
        constexpr const char* kSoname = "libcurl.so.4";
        void* handle = openLibrary(kSoname);
        CurlLibrary t;
#define SYSVANE_CURL_LOOKUP(name) SYSVANE_LIBRARY_LOOKUP(t, handle, kSoname, name)
        SYSVANE_CURL_FUNCTIONS(SYSVANE_CURL_LOOKUP)
#undef SYSVANE_CURL_LOOKUP
        return t;
    }();
    return table;
}

}  // namespace sysvane::platform
