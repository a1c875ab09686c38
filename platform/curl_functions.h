#pragma once
// libcurl, opened on the first mail or FTP upload (platform/on_demand_library.h).
#include <curl/curl.h>

#include "platform/on_demand_library.h"

namespace platform {

#define KV_CURL_FUNCTIONS(X)                                                                                         \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_perform)              \
    X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_mime_init) X(curl_mime_free)            \
    X(curl_mime_addpart) X(curl_mime_data) X(curl_mime_filedata) X(curl_mime_filename) X(curl_mime_type)              \
    X(curl_mime_encoder)
KV_ON_DEMAND_FUNCTIONS(CurlFunctions, Curl, "libcurl.so.4", KV_CURL_FUNCTIONS)

// libcurl opened and set up for the process, once, before its first handle (FTP upload and mail);
// false where the library cannot be opened (Curl().error says why).
inline bool InitCurlOnce() {
    static const bool ready = Curl().ok && (Curl().curl_global_init(CURL_GLOBAL_DEFAULT), true);
    return ready;
}

}  // namespace platform
