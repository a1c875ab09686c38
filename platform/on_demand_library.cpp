/*
 * Wraps dlopen and dlsym for the function tables, turning a failure into null and a readable
 * reason.
 */
#include "platform/on_demand_library.h"

#include <dlfcn.h>

namespace platform {

void* OpenOnDemandLibrary(const char* soname, std::string* error) {
    // Never closed: the functions stay valid for the whole process.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* why = dlerror();
        *error = why ? why : std::string("cannot open ") + soname;
    }
    return library;
}

void* OnDemandSymbol(void* library, const char* name, std::string* error) {
    // Drops any older error, so the dlerror below speaks of this look-up.
    dlerror();
    void* symbol = dlsym(library, name);
    // A filled error is kept: across several look-ups the first missing name is reported.
    if (!symbol && error && error->empty()) {
        const char* why = dlerror();
        *error = why ? why : std::string("missing ") + name;
    }
    return symbol;
}

}  // namespace platform
