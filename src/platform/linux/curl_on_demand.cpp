// libcurl is loaded at its first use, not when the program starts. With the
// TLS, Kerberos, LDAP and SSH libraries it brings, it is a third of the
// libraries the program would otherwise map, relocate and initialise at every
// start: some 4 MiB resident, for a download that most runs (the widget host at
// rest, every command but `config fetch`) never make.
//
// The program does not link libcurl: these definitions stand in for the few
// functions it calls, and each finds its namesake in the library at its first
// call. When the library cannot be loaded, each fails as libcurl itself fails
// when it cannot start (no handle, CURLE_FAILED_INIT), and the reason is said
// once on standard error.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>

#include "platform/library_on_demand.hpp"

namespace {

sysvane::platform::LibraryOnDemand libcurl("libcurl.so.4");

// Looked up once per function, at its first call.
#define SYSVANE_CURL_FUNCTION(name) static auto* const real = libcurl.lookup<decltype(::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    SYSVANE_CURL_FUNCTION(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    SYSVANE_CURL_FUNCTION(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    SYSVANE_CURL_FUNCTION(curl_easy_cleanup);
    if (real) real(handle);
}

// libcurl reads its one argument by the option's number range; it is passed on
// read the same way. On this ABI every one of these types travels alike.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    SYSVANE_CURL_FUNCTION(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) code = real(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) code = real(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T) code = real(handle, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) code = real(handle, option, va_arg(args, curl_off_t));
    else code = real(handle, option, va_arg(args, void*));
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* handle) {
    SYSVANE_CURL_FUNCTION(curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    SYSVANE_CURL_FUNCTION(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return real(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    SYSVANE_CURL_FUNCTION(curl_easy_strerror);
    return real ? real(code) : "libcurl could not be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
    SYSVANE_CURL_FUNCTION(curl_easy_escape);
    return real ? real(handle, text, length) : nullptr;
}

char* curl_easy_unescape(CURL* handle, const char* text, int length, int* outLength) {
    SYSVANE_CURL_FUNCTION(curl_easy_unescape);
    return real ? real(handle, text, length, outLength) : nullptr;
}

void curl_free(void* p) {
    // Nothing libcurl allocated exists before it is loaded.
    SYSVANE_CURL_FUNCTION(curl_free);
    if (real) real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    SYSVANE_CURL_FUNCTION(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    SYSVANE_CURL_FUNCTION(curl_slist_free_all);
    if (real) real(list);
}

CURLU* curl_url(void) {
    SYSVANE_CURL_FUNCTION(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    SYSVANE_CURL_FUNCTION(curl_url_cleanup);
    if (real) real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    SYSVANE_CURL_FUNCTION(curl_url_set);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    SYSVANE_CURL_FUNCTION(curl_url_get);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

// A download the host may stop at once runs on a multi handle.
CURLM* curl_multi_init(void) {
    SYSVANE_CURL_FUNCTION(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    SYSVANE_CURL_FUNCTION(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    SYSVANE_CURL_FUNCTION(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    SYSVANE_CURL_FUNCTION(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready) {
    SYSVANE_CURL_FUNCTION(curl_multi_poll);
    return real ? real(multi, extra, extraCount, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    SYSVANE_CURL_FUNCTION(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    SYSVANE_CURL_FUNCTION(curl_multi_info_read);
    return real ? real(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    SYSVANE_CURL_FUNCTION(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
    SYSVANE_CURL_FUNCTION(curl_multi_strerror);
    return real ? real(code) : "libcurl could not be loaded";
}

}  // extern "C"
