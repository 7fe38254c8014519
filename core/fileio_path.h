// Name resolution shared by the file layer and the packed archive.
//
// A Windows-era relative name ('\' or '/' between components) is resolved under
// an existing folder, component by component without regard to case. Folder
// listings are cached and re-read only when the folder's modification time
// changes, so a level load does not rescan folders.
#pragma once

#include <string>
#include <string_view>

enum class Fileio_leaf {
    file,      // the last component must be an existing regular file
    folder,    // the last component must be an existing folder; the result ends in '/'
    writable,  // the last component may be missing (then it keeps the spelling given)
};

// Resolves rel under base (a full folder path ending in '/'). False when rel is
// absolute, climbs out of base, a component is missing, or the result would be
// longer than FILEIO_MAX_PATH.
bool fileio_resolve(const std::string& base, std::string_view rel, Fileio_leaf leaf, std::string& out);

// True when the name begins with '/' or '\', a drive letter and ':', or is empty
// after the separators; such names never resolve under a root.
bool fileio_name_is_rooted(std::string_view name);

struct spath;
struct sfile;

// The folder an spath's candidates are formed in under one root (null: the
// spath's absolute directory), resolved; false when it does not exist.
bool fileio_spath_folder(const spath* path, const char* root, std::string& out);

// Enters an sfile made outside sfopen() (an archive member) in the open-file list.
void fileio_register_open(sfile* f);

// How many folder listings have been read; tests use it to see that lookups do not rescan.
int fileio_listing_scans();
