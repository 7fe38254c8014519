/*
 * Works out the user folder from the environment and builds search paths that cover the user root
 * before the install root.
 */
#include "Code/objects/folders.h"

#include <cstdlib>

#include "core/fileio.h"

spath* save_spath = nullptr;
spath* working_spath = nullptr;
spath* film_spath = nullptr;
const char* user_root = nullptr;
const char* install_root = nullptr;

std::string user_data_folder()
{
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/korvastel";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/korvastel";
    return "";
}

spath* game_spath(const char* directory)
{
    const char* roots[] = {user_root, install_root};
    for (const char* root : roots) {
        if (!root)
            continue;
        // The first root that holds the folder yields the path; its root list is then rebuilt so
        // lookups cover both, the user's first.
        if (spath* p = new_spath(directory, root)) {
            p->roots.clear();
            for (const char* r : roots)
                if (r)
                    p->roots.push_back(r);
            return p;
        }
    }
    return nullptr;
}
