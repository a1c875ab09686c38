#pragma once
// Libraries that only some work needs (mail and FTP, scanners, video, databases) are opened at
// their first use instead of at every start: linked to the program, they and the libraries they
// bring (over forty) cost each start about 16 ms of processor and 6 MB of memory.
//
// A table of one library's functions, each member under the function's C name:
//
//     #define KV_CURL_FUNCTIONS(X) X(curl_easy_init) X(curl_easy_cleanup)
//     KV_ON_DEMAND_FUNCTIONS(CurlFunctions, Curl, "libcurl.so.4", KV_CURL_FUNCTIONS)
//
// declares `struct CurlFunctions` and `const CurlFunctions& Curl()`, which opens the library on
// its first call, once for the process; callers write `Curl().curl_easy_init()`. Where the
// library or one of the functions is missing, `ok` is false, `error` says why and every
// function is null: the caller's first step checks `ok` and fails as it does for a missing
// device or server.
#include <string>

namespace platform {

// dlopen of `soname` (its symbols kept local); null with the system's reason in `error`.
void* OpenOnDemandLibrary(const char* soname, std::string* error);
// The address of `name` in `library`; null with the reason in `error`.
void* OnDemandSymbol(void* library, const char* name, std::string* error);

}  // namespace platform

#define KV_ON_DEMAND_MEMBER(function) decltype(&::function) function = nullptr;
#define KV_ON_DEMAND_RESOLVE(function)                                                                             \
    t.function = reinterpret_cast<decltype(&::function)>(::platform::OnDemandSymbol(library, #function, &t.error)); \
    t.ok = t.ok && t.function != nullptr;

#define KV_ON_DEMAND_FUNCTIONS(Table, accessor, soname, LIST)                  \
    struct Table {                                                             \
        LIST(KV_ON_DEMAND_MEMBER)                                              \
        bool ok = false;                                                       \
        std::string error;                                                     \
    };                                                                         \
    inline const Table& accessor() {                                           \
        static const Table table = [] {                                        \
            Table t;                                                           \
            void* library = ::platform::OpenOnDemandLibrary(soname, &t.error); \
            if (!library) return t;                                            \
            t.ok = true;                                                       \
            LIST(KV_ON_DEMAND_RESOLVE)                                         \
            if (t.ok) return t;                                                \
            Table none;                                                        \
            none.error = t.error;                                              \
            return none;                                                       \
        }();                                                                   \
        return table;                                                          \
    }
