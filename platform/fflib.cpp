#include "platform/fflib.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace plat::ff {

namespace {

// The library of the release the code was built against, by its major
// version (the name its package installs, with no development files).
#define KORV_FF_STRING(x) #x
#define KORV_FF_SONAME(library, major) "lib" #library ".so." KORV_FF_STRING(major)

struct Library {
    const char* soname;
    void* handle;
};

Library avformat{KORV_FF_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), nullptr};
Library avcodec{KORV_FF_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), nullptr};
Library avutil{KORV_FF_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), nullptr};
Library swresample{KORV_FF_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), nullptr};
Library swscale{KORV_FF_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), nullptr};

Functions table;
std::string fault;  // empty once loaded

bool open_library(Library& l)
{
    if (!l.handle)
        l.handle = dlopen(l.soname, RTLD_NOW | RTLD_LOCAL);
    if (l.handle)
        return true;
    const char* e = dlerror();
    fault = std::string("FFmpeg's library ") + l.soname + " cannot be loaded (" + (e ? e : "not found") +
            "): films and music do not play.";
    return false;
}

template <class F>
bool find(Library& l, const char* name, F& slot)
{
    if (!open_library(l))
        return false;
    slot = reinterpret_cast<F>(dlsym(l.handle, name));
    if (slot)
        return true;
    fault = std::string("FFmpeg's library ") + l.soname + " has no " + name + ": films and music do not play.";
    return false;
}

void load()
{
    fault.clear();
#define KORV_FF_FIND(library, name) &&find(library, #name, table.name)
    const bool found = true KORV_FF_FUNCTIONS(KORV_FF_FIND);
#undef KORV_FF_FIND
    if (!found) {
        table = Functions{};
        std::fprintf(stderr, "%s\n", fault.c_str());
        return;
    }
    // FFmpeg reports every odd packet on standard error; keep it to real errors.
    table.av_log_set_level(AV_LOG_ERROR);
}

}  // namespace

const Functions* functions(std::string* why)
{
    static std::once_flag once;
    std::call_once(once, load);
    if (why)
        *why = fault;
    return fault.empty() ? &table : nullptr;
}

const Functions& loaded() { return table; }

}  // namespace plat::ff
