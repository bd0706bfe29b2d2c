// libcurl, opened at the first download or address parsed rather than at start: with the TLS,
// Kerberos, LDAP and SSH libraries it brings, it adds 2.8 MiB to a process's Pss (1.2 MiB of
// it private), which a widget host at rest and most commands never need.
#pragma once

#include <curl/curl.h>

#include "platform/library_table.hpp"

// Every libcurl function the program calls. A call missing here still compiles (the header
// declares it) but links the program to libcurl, which the check of the program's libraries
// refuses.
#define SYSVANE_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup)          \
    X(curl_easy_escape)           \
    X(curl_easy_getinfo)          \
    X(curl_easy_init)             \
    X(curl_easy_perform)          \
    X(curl_easy_setopt)           \
    X(curl_easy_strerror)         \
    X(curl_easy_unescape)         \
    X(curl_free)                  \
    X(curl_global_init)           \
    X(curl_multi_add_handle)      \
    X(curl_multi_cleanup)         \
    X(curl_multi_info_read)       \
    X(curl_multi_init)            \
    X(curl_multi_perform)         \
    X(curl_multi_poll)            \
    X(curl_multi_remove_handle)   \
    X(curl_multi_strerror)        \
    X(curl_multi_wakeup)          \
    X(curl_slist_append)          \
    X(curl_slist_free_all)        \
    X(curl_url)                   \
    X(curl_url_cleanup)           \
    X(curl_url_get)               \
    X(curl_url_set)

namespace sysvane::platform {

struct CurlLibrary {
    SYSVANE_CURL_FUNCTIONS(SYSVANE_LIBRARY_POINTER)
};

// The table, filled at the first call. Throws std::runtime_error naming libcurl and why it
// could not be opened; a later call tries again.
const CurlLibrary& curlLibrary();

#define SYSVANE_CURL_CALL(name) \
    inline constexpr LibraryCall<&curlLibrary, &CurlLibrary::name, decltype(&::name)> name{};
SYSVANE_CURL_FUNCTIONS(SYSVANE_CURL_CALL)
#undef SYSVANE_CURL_CALL

}  // namespace sysvane::platform
