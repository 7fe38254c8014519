// File access through search paths (see fileio.h).

#include "core/fileio.h"
#include "core/fileio_temp.h"

#include "core/fastfile.h"
#include "core/fileio_path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// Resolves names from data files to real paths on disk and wraps the files opened there in sfile
// records. A name passes through fileio_resolve, which matches each component through
// find_component and the cached folder listings, and open_loose then opens the result; reads that
// find no loose file go on to sffopen. Written files run through a custom stdio stream, and
// sfclose decides whether a temporary replaces its target. The lists below own the directory
// strings and search paths and track open files, so fileio_setup must run before the two program
// paths are used, and fileio_tidyup ends the life of all of them.
spath* program_dir_path = nullptr;
spath* current_dir_path = nullptr;

namespace {

bool fileio_ready = false;
// Each string sits behind its own pointer so that the character pointers handed out stay valid
// when the vector grows; a short string held directly in the vector would move with it.
std::vector<std::unique_ptr<std::string>> dir_strings;
std::vector<spath*> search_paths;
// Every sfile that fileio_tidyup must still close. sfclose takes a record out before freeing it,
// so the list holds no freed records.
std::vector<sfile*> open_files;
std::vector<void (*)()> tidyup_callbacks;
const char* program_dir = nullptr;
const char* current_dir = nullptr;
std::string fastfile_name;

// ---------------------------------------------------------------------------
// Case-insensitive component lookup with a per-folder listing cache.

// A listing read within the folder's timestamp granularity may miss a file
// made in the same tick; such a listing is read again on the next miss.
constexpr time_t RACY_SECONDS = 2;

// Names of one folder as last read. A listing is reused only while mtime equals the folder's
// current time and racy is false.
struct Listing {
    timespec mtime{};
    bool racy = false;
    // Sorting by the real name makes the choice repeatable when two names differ only in case:
    // with "Foo" and "foo" on disk, a lookup of "FOO" gives "Foo", whatever order readdir reports.
    std::vector<std::pair<std::string, std::string>> names;  // (folded, real), sorted by real
};

std::unordered_map<std::string, Listing> listings;
int listing_scans = 0;

// Lowers A to Z only and leaves all other bytes alone, so matching does not depend on the locale
// and bytes above 127 must be equal.
std::string fold(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Returns the cached names of dir, reading them again when the folder's time has changed or the
// cached copy is racy. The pointer holds until the same folder is read again or the cache is
// cleared; adding other folders does not move it. Null means that dir is missing, is no folder or
// cannot be read.
const Listing* folder_listing(const std::string& dir)
{
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto it = listings.find(dir);
    if (it != listings.end() && !it->second.racy && same_time(it->second.mtime, st.st_mtim))
        return &it->second;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return nullptr;
    Listing listing;
    // This time was taken before the names are read, so an entry added during the read leaves the
    // folder with a later time and the next lookup does not trust this copy.
    listing.mtime = st.st_mtim;
    // With a folder time of 100, a read at 101 gives a difference of 1 and is racy, while a read
    // at 102 is not. A folder time in the future gives a negative difference and also counts as
    // racy.
    listing.racy = std::time(nullptr) - st.st_mtim.tv_sec < RACY_SECONDS;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        listing.names.emplace_back(fold(n), std::string(n));
    }
    ::closedir(d);
    std::sort(listing.names.begin(), listing.names.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    ++listing_scans;
    return &(listings[dir] = std::move(listing));
}

// The real spelling of component comp in folder dir (ending in '/'), or false.
bool find_component(const std::string& dir, std::string_view comp, std::string& real)
{
    std::string exact = dir;
    exact.append(comp);
    struct stat st{};
    // The spelling as given is tried first. It costs one stat, needs no listing, and makes an
    // exact match win over names that differ in case.
    if (::stat(exact.c_str(), &st) == 0) {
        real.assign(comp);
        return true;
    }
    const Listing* listing = folder_listing(dir);
    if (!listing)
        return false;
    std::string key = fold(comp);
    for (const auto& [folded, name] : listing->names)
        if (folded == key) {
            real = name;
            return true;
        }
    return false;
}

bool is_folder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string to_slashes(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Lexical full path: relative texts are taken under the current folder; "." and
// ".." are folded away. Folders keep a trailing '/' when the text had one.
std::string lexical_full_path(std::string_view text)
{
    std::string path = to_slashes(text);
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        path = std::string(cwd) + "/" + path;
    }
    bool trailing = path.back() == '/';
    // These views point into path, which must not be changed until the output has been built.
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        std::string_view comp = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(comp);
    }
    std::string out = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out.append(parts[i]);
        if (i + 1 < parts.size() || trailing)
            out.push_back('/');
    }
    return out;
}

// Gives the existing folder, ending in '/', that path stands for under one root. Without a root
// the directory is made a full path first and resolved from "/", so absolute directories are
// matched without regard to case as well.
bool spath_folder(const spath* path, const char* root, std::string& out)
{
    if (root)
        return fileio_resolve(root, path->directory, Fileio_leaf::folder, out);
    std::string full = lexical_full_path(path->directory);
    if (full.empty())
        return false;
    // The leading '/' is cut off because fileio_resolve refuses rooted names.
    return fileio_resolve("/", std::string_view(full).substr(1), Fileio_leaf::folder, out);
}

// ---------------------------------------------------------------------------
// Streams of written files: a text-mode file turns each line feed into CR LF on
// its way to the disk. Closing syncs the file, so a rename after it is safe.

struct Write_cookie {
    int fd;
    bool text;
};

// Returns the number of the caller's bytes taken, not the bytes that reached the disk: "a\nb\n" in
// text mode writes 6 bytes but returns 4, since stdio compares the result with what it passed in.
// A failure returns 0, as fopencookie asks, which sets the stream's error flag that sfclose looks
// at.
ssize_t write_cookie_write(void* cookie, const char* buf, std::size_t size)
{
    auto* c = static_cast<Write_cookie*>(cookie);
    // A single write may take only part of the data or be interrupted by a signal, so this repeats
    // until all n bytes are out. With n of 0 it succeeds without a call.
    auto put = [c](const char* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(c->fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    if (!c->text)
        return put(buf, size) ? static_cast<ssize_t>(size) : 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (buf[i] != '\n')
            continue;
        // Writes the run before the line feed, then the pair in its place. A CR already in the
        // data is passed through unchanged, so callers write bare line feeds.
        if (!put(buf + start, i - start) || !put("\r\n", 2))
            return 0;
        start = i + 1;
    }
    if (!put(buf + start, size - start))
        return 0;
    return static_cast<ssize_t>(size);
}

ssize_t write_cookie_read(void* cookie, char* buf, std::size_t size)
{
    auto* c = static_cast<Write_cookie*>(cookie);
    ssize_t r;
    do
        r = ::read(c->fd, buf, size);
    while (r < 0 && errno == EINTR);
    return r;
}

int write_cookie_seek(void* cookie, off64_t* offset, int whence)
{
    auto* c = static_cast<Write_cookie*>(cookie);
    off_t pos = ::lseek(c->fd, *offset, whence);
    if (pos < 0)
        return -1;
    *offset = pos;
    return 0;
}

int write_cookie_close(void* cookie)
{
    auto* c = static_cast<Write_cookie*>(cookie);
    // EINVAL means that the descriptor is of a kind that cannot be synced, which is not counted as
    // a failure. Any other sync error makes fclose fail, and sfclose then gives up the rename.
    int result = ::fsync(c->fd) == 0 || errno == EINVAL ? 0 : -1;
    if (::close(c->fd) != 0)
        result = -1;
    delete c;
    return result;
}

// Takes over fd in every case: on failure it is closed here, so callers must not close it again.
// The "w" given to fopencookie only sets the allowed directions; whether the file is emptied was
// settled when fd was opened.
std::FILE* open_write_stream(int fd, bool text, bool readable)
{
    auto* cookie = new Write_cookie{fd, text};
    cookie_io_functions_t io{write_cookie_read, write_cookie_write, write_cookie_seek, write_cookie_close};
    std::FILE* stream = ::fopencookie(cookie, readable ? "w+" : "w", io);
    if (!stream) {
        ::close(fd);
        delete cookie;
    }
    return stream;
}

// mkostemp creates files that only their owner can use, so the temporary needs the target's
// permissions before it takes its place. A new target gets the usual default, for example 0644
// with a umask of 022.
mode_t new_file_mode(const std::string& target)
{
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // The umask can be read only by setting it, so it is zero for a moment and put back at once.
    // This relies on no other thread creating files meanwhile.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

struct Mode {
    std::string text;   // the mode actually used
    bool read_only = false;
    bool truncate = false;  // "w": write whole to a temporary, then rename
    bool append = false;
    bool update = false;    // '+'
    std::int32_t binary = 0;
};

// Turns a mode text into flags. "r", "rt" and "r+" all become "rb" and so are read-only, while
// "r+b" keeps its '+' and updates in place. A null or empty mode counts as a read.
Mode parse_mode(const char* given)
{
    Mode m;
    m.text = given ? given : "";
    if (m.text.find('r') != std::string::npos && m.text.find('b') == std::string::npos)
        m.text = "rb";  // every read is binary
    m.update = m.text.find('+') != std::string::npos;
    switch (m.text.empty() ? 'r' : m.text[0]) {
    case 'w': m.truncate = true; break;
    case 'a': m.append = true; break;
    default: m.read_only = !m.update; break;
    }
    // The first of these letters decides, and with none the file is text: "wb" gives binary 1, "w"
    // and "wt" give 0.
    std::size_t letter = m.text.find_first_of("BbTt");
    m.binary = letter != std::string::npos && (m.text[letter] == 'B' || m.text[letter] == 'b');
    return m;
}

// Opens the resolved loose file of one candidate; null when it does not open.
std::FILE* open_loose(const std::string& folder, const char* name, const Mode& mode, sfile* f)
{
    std::string path;
    if (mode.read_only || (!mode.truncate && !mode.append)) {
        if (!fileio_resolve(folder, name, Fileio_leaf::file, path))
            return nullptr;
        if (mode.read_only) {
            std::FILE* s = std::fopen(path.c_str(), "rb");
            if (s)
                std::snprintf(f->name, sizeof f->name, "%s", path.c_str());
            return s;
        }
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        std::FILE* s = open_write_stream(fd, !mode.binary, true);
        if (s)
            std::snprintf(f->name, sizeof f->name, "%s", path.c_str());
        return s;
    }
    // An existing file keeps its spelling on disk, so writing "SAVE.DAT" over "save.dat" replaces
    // that file and does not add a second one. The folder test also rejects an empty name, which
    // resolves to the folder itself.
    if (!fileio_resolve(folder, name, Fileio_leaf::writable, path) || is_folder(path))
        return nullptr;
    std::FILE* s = nullptr;
    if (mode.append) {
        int fd = ::open(path.c_str(), (mode.update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0)
            return nullptr;
        s = open_write_stream(fd, !mode.binary, mode.update);
    } else {
        std::size_t slash = path.rfind('/');
        // The temporary lies in the target's folder because rename cannot cross file systems.
        // "/d/save.dat" gives "/d/.save.dat.XXXXXX", with the X's filled in by mkostemp;
        // remove_stale_temporaries depends on this shape.
        std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        ::fchmod(fd, new_file_mode(path));
        s = open_write_stream(fd, !mode.binary, mode.update);
        if (!s) {
            ::unlink(temp.c_str());
            return nullptr;
        }
        // Set only once the stream exists, since a non-empty temp_path tells sfclose that there is
        // a file to rename or remove.
        f->temp_path = temp;
        f->final_path = path;
    }
    if (s)
        std::snprintf(f->name, sizeof f->name, "%s", path.c_str());
    return s;
}

void forget_file(sfile* f)
{
    auto it = std::find(open_files.begin(), open_files.end(), f);
    if (it != open_files.end())
        open_files.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------

bool fileio_name_is_rooted(std::string_view name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return true;
    return name.size() >= 2 && name[1] == ':';
}

// Folds "." and ".." on the text first, then matches what is left against the disk.
// "maps\..\Sound\A.WAV" looks up just Sound and A.WAV, so the folder maps need not exist. An empty
// rel stands for base itself. On failure out is left as it was.
bool fileio_resolve(const std::string& base, std::string_view rel, Fileio_leaf leaf, std::string& out)
{
    // Components are appended directly to base, so without the final '/' the first one would run
    // into the folder's name.
    if (base.empty() || base.back() != '/' || fileio_name_is_rooted(rel))
        return false;
    std::string rel_text = to_slashes(rel);
    std::vector<std::string> parts;
    std::string_view rest = rel_text;
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        std::string_view comp = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..") {
            if (parts.empty())
                return false;  // would leave the root
            parts.pop_back();
            continue;
        }
        parts.emplace_back(comp);
    }
    std::string path = base;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string real;
        if (!find_component(path, parts[i], real)) {
            // Only the last component may be missing, and only for a writable leaf; missing
            // folders are not created.
            if (!(last && leaf == Fileio_leaf::writable))
                return false;
            real = parts[i];
        }
        path += real;
        if (!last || leaf == Fileio_leaf::folder)
            path.push_back('/');
        // Checked at every step because the next lookup treats path as a folder and would
        // otherwise search below a regular file.
        if (!last && !is_folder(path))
            return false;
        if (path.size() > static_cast<std::size_t>(FILEIO_MAX_PATH))
            return false;
    }
    if (leaf == Fileio_leaf::folder && !is_folder(path))
        return false;
    if (leaf == Fileio_leaf::file && !is_regular_file(path))
        return false;
    out = std::move(path);
    return true;
}

bool fileio_spath_folder(const spath* path, const char* root, std::string& out)
{
    return spath_folder(path, root, out);
}

// From here on the record is closed by fileio_tidyup unless sfclose is called on it earlier.
void fileio_register_open(sfile* f)
{
    open_files.push_back(f);
}

int fileio_listing_scans()
{
    return listing_scans;
}

int is_absolute_path(const char* text)
{
    if (!text || !text[0])
        return 0;
    if (text[0] == '/')
        return 1;
    if (text[1] == ':')
        return 1;
    return text[0] == '\\' && text[1] == '\\';
}

// Does nothing when already set up. It returns 1 even if a folder could not be resolved, in which
// case the matching path and string stay null, so users of those must check them.
int fileio_setup()
{
    if (fileio_ready)
        return 1;
    fileio_ready = true;
    char exe[4096];
    // readlink does not end the text with a zero byte, hence the spare byte and the terminator
    // below. If the link cannot be read, the program folder falls back to "/".
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string exe_dir = "/";
    if (n > 0) {
        exe[n] = '\0';
        std::string p = exe;
        exe_dir = p.substr(0, p.rfind('/') + 1);
    }
    program_dir = new_dir_string(exe_dir.c_str(), nullptr);
    // "." is turned into a full path now, so a later change of the current folder does not affect
    // this string.
    current_dir = new_dir_string(".", nullptr);
    program_dir_path = program_dir ? new_spath("", program_dir) : nullptr;
    current_dir_path = current_dir ? new_spath("", current_dir) : nullptr;
    return 1;
}

// Callbacks run first so that their modules can drop files they hold; files closed by then are
// already off the list. Afterwards all pointers from new_dir_string and new_spath are invalid. The
// callbacks themselves stay registered for a later set-up and tidy-up.
void fileio_tidyup()
{
    if (!fileio_ready)
        return;
    for (void (*callback)() : tidyup_callbacks)
        callback();
    // sfclose removes the record from open_files, which is what makes this loop end.
    while (!open_files.empty())
        sfclose(open_files.back());
    for (spath* p : search_paths)
        delete p;
    search_paths.clear();
    dir_strings.clear();
    listings.clear();
    program_dir_path = current_dir_path = nullptr;
    program_dir = current_dir = nullptr;
    fileio_ready = false;
}

void fileio_add_tidyup_callback(void (*callback)())
{
    if (callback && std::find(tidyup_callbacks.begin(), tidyup_callbacks.end(), callback) == tidyup_callbacks.end())
        tidyup_callbacks.push_back(callback);
}

const char* fileio_program_dir()
{
    return program_dir;
}

const char* fileio_current_dir()
{
    return current_dir;
}

// Each call stores a new string, even for a folder asked for before, and the caller must not free
// the result.
const char* new_dir_string(const char* directory, const char* root)
{
    if (!directory)
        return nullptr;
    std::string folder;
    if (root) {
        if (!fileio_resolve(root, directory, Fileio_leaf::folder, folder))
            return nullptr;
    } else {
        std::string full = lexical_full_path(directory);
        if (full.empty() || !fileio_resolve("/", std::string_view(full).substr(1), Fileio_leaf::folder, folder))
            return nullptr;
    }
    if (folder.size() > static_cast<std::size_t>(FILEIO_MAX_PATH))
        return nullptr;
    dir_strings.push_back(std::make_unique<std::string>(folder));
    return dir_strings.back()->c_str();
}

// Builds a path with at most one root and registers it for tidy-up. "data\maps" is stored as
// "data/maps/", and an empty directory with a root means the root itself. The root pointer is
// kept, not its text, so it must outlive the path, as the strings from new_dir_string do until
// tidy-up.
spath* new_spath(const char* directory, const char* root)
{
    if (!directory)
        return nullptr;
    // Both tests are needed with a root, because is_absolute_path lets a single leading '\'
    // through.
    if (root ? is_absolute_path(directory) || fileio_name_is_rooted(directory) : !is_absolute_path(directory))
        return nullptr;
    std::string text = to_slashes(directory);
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    if (text.size() > static_cast<std::size_t>(SPATH_DIR_MAX))
        return nullptr;
    auto* p = new spath{};
    std::memcpy(p->directory, text.c_str(), text.size() + 1);
    if (root)
        p->roots.push_back(root);
    std::string folder;
    if (!spath_folder(p, root, folder)) {
        delete p;
        return nullptr;
    }
    search_paths.push_back(p);
    return p;
}

void free_spath(spath* path)
{
    if (!path)
        return;
    // Only paths still owned here are freed: tidy-up frees them all, and a
    // holder freeing its path after that must not free it twice.
    auto it = std::find(search_paths.begin(), search_paths.end(), path);
    if (it == search_paths.end())
        return;
    search_paths.erase(it);
    // The two global pointers are cleared so that they do not refer to freed memory.
    if (path == program_dir_path)
        program_dir_path = nullptr;
    if (path == current_dir_path)
        current_dir_path = nullptr;
    delete path;
}

// Tries the roots in order and returns the first loose file that opens. The caller closes the
// result with sfclose.
sfile* sfopen(const spath* path, const char* name, const char* mode)
{
    if (!path || !name)
        return nullptr;
    Mode m = parse_mode(mode);
    auto* f = new sfile{};
    f->binary = m.binary;
    std::vector<const char*> roots = path->roots;
    // The null entry makes the loop run once for an absolute path, since spath_folder reads null
    // as having no root.
    if (roots.empty())
        roots.push_back(nullptr);
    // A write goes to the first root only (the user's folder before the
    // install's): one that fails there must not land in the folders after it.
    if (!m.read_only)
        roots.resize(1);
    for (const char* root : roots) {
        std::string folder;
        if (!spath_folder(path, root, folder))
            continue;
        f->stream = open_loose(folder, name, m, f);
        if (f->stream) {
            open_files.push_back(f);
            return f;
        }
    }
    delete f;
    if (!m.read_only)
        return nullptr;  // the archive is never opened for writing
    return sffopen(path, name, m.text.c_str());
}

// The order matters: the error flag is read while the stream still exists, fclose flushes and
// syncs the data, and only then is the temporary renamed. On any failure the temporary is removed
// and the old target stays untouched.
int sfclose(sfile* f)
{
    if (!f)
        return 0;
    forget_file(f);
    int ok = 1;
    if (f->stream) {
        if (std::ferror(f->stream))
            ok = 0;
        if (std::fclose(f->stream) != 0)
            ok = 0;
    }
    delete f->entry;
    if (!f->temp_path.empty()) {
        if (ok && std::rename(f->temp_path.c_str(), f->final_path.c_str()) != 0)
            ok = 0;
        if (!ok)
            ::unlink(f->temp_path.c_str());
    }
    delete f;
    return ok;
}

// Deletes files left by "w" opens that did not reach sfclose and returns how many went. A file
// being written has the same name shape, so call this while no such open is under way in the
// folder. A null or unreadable folder gives 0.
int remove_stale_temporaries(const char* folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    int removed = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder ? folder : "", error)) {
        // The temporary of "name" is ".name.XXXXXX", X a letter or a digit.
        const std::string name = e.path().filename().string();
        const std::size_t n = name.size();
        // The shortest match has 9 characters: a dot, one letter of the name, a dot and six more,
        // as in ".a.Ab12Cd", where name[n - 7] is name[2].
        if (n < 9 || name[0] != '.' || name[n - 7] != '.' || !e.is_regular_file(error))
            continue;
        if (std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
            fs::remove(e.path(), error))
            ++removed;
    }
    return removed;
}

int sfseek(sfile* f, int origin, std::int32_t offset)
{
    if (!f || !f->stream)
        return 0;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return ::fseeko(f->stream, offset, whence) == 0;
}

// On failure out is not written; it may be null when only the check is wanted.
int sfgetpos(sfile* f, std::int32_t* out)
{
    if (!f || !f->stream)
        return 0;
    off_t pos = ::ftello(f->stream);
    if (pos < 0 || pos > INT32_MAX)
        return 0;
    if (out)
        *out = static_cast<std::int32_t>(pos);
    return 1;
}

int sfsetpos(sfile* f, std::int32_t pos)
{
    if (!f || !f->stream || pos < 0)
        return 0;
    return ::fseeko(f->stream, pos, SEEK_SET) == 0;
}

// A member is at its end as soon as its position reaches its length, while a loose file reports it
// only after a read has hit the end. A null file counts as ended, so loops that test this stop.
int sfeof(sfile* f)
{
    if (!f || !f->stream)
        return 1;
    if (f->entry) {
        off_t pos = ::ftello(f->stream);
        return pos < 0 || pos >= static_cast<off_t>(f->entry->length);
    }
    return std::feof(f->stream) != 0;
}

int sfgetc(sfile* f)
{
    if (!f || !f->stream)
        return -1;
    int c = std::getc(f->stream);
    if (c == EOF)
        return -1;
    // A text member ends at a 0x1A byte at its end.
    if (c == 0x1A && f->entry) {
        off_t pos = ::ftello(f->stream);
        if (pos >= static_cast<off_t>(f->entry->length)) {
            std::ungetc(c, f->stream);
            return -1;
        }
    }
    return c;
}

int sfungetc(sfile* f, int c)
{
    if (!f || !f->stream || c < 0)
        return 0;
    return std::ungetc(c, f->stream) != EOF;
}

int sfread_byte(sfile* f, std::uint8_t* out)
{
    int c = sfgetc(f);
    if (c < 0)
        return 0;
    if (out)
        *out = static_cast<std::uint8_t>(c);
    return 1;
}

int sfwrite_byte(sfile* f, const std::uint8_t* byte)
{
    if (!f || !f->stream || !byte)
        return 0;
    return std::fputc(*byte, f->stream) != EOF;
}

// Bytes 0x34 0x12 give 0x1234. If the second byte is missing, the first has still been consumed
// and out is unchanged.
int sfread_u16(sfile* f, std::uint16_t* out)
{
    int lo = sfgetc(f);
    int hi = lo < 0 ? -1 : sfgetc(f);
    if (hi < 0)
        return 0;
    if (out)
        *out = static_cast<std::uint16_t>(lo | (hi << 8));
    return 1;
}

int sfread_u32(sfile* f, std::uint32_t* out)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = sfgetc(f);
        if (c < 0)
            return 0;
        // The cast comes before the shift because a byte of 128 or more shifted by 24 would
        // overflow a signed int.
        v |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    if (out)
        *out = v;
    return 1;
}

// After a short read the buffer holds what was read, but the result is 0. An error left on the
// stream by an earlier call also gives 0, even if this read was complete.
int sfread(sfile* f, void* buffer, std::size_t size, std::size_t count)
{
    if (!f || !f->stream)
        return 0;
    std::size_t n = std::fread(buffer, size, count, f->stream);
    return n == count && !std::ferror(f->stream);
}

int sfwrite(sfile* f, const void* buffer, std::size_t size, std::size_t count)
{
    if (!f || !f->stream)
        return 0;
    std::size_t n = std::fwrite(buffer, size, count, f->stream);
    return n == count && !std::ferror(f->stream);
}

int sfread_whole(const spath* path, const char* name, std::vector<std::uint8_t>& out)
{
    out.clear();
    sfile* f = sfopen(path, name, "rb");
    if (!f)
        return 0;
    std::uint8_t chunk[4096];
    // A file of 10000 bytes arrives as 4096, 4096 and 1808, and the following read of 0 ends the
    // loop. End of file and a read error both end it, so ferror tells them apart, before sfclose
    // frees the record.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f->stream)) > 0;)
        out.insert(out.end(), chunk, chunk + got);
    const bool failed = std::ferror(f->stream);
    sfclose(f);
    if (failed)
        out.clear();
    return !failed;
}

// A name longer than FASTFILE_NAME_MAX is cut, unlike paths, which fail. Null or an empty text
// brings back the default name.
void set_fastfile_name(const char* name)
{
    fastfile_name.assign(name ? name : "");
    if (fastfile_name.size() > static_cast<std::size_t>(FASTFILE_NAME_MAX))
        fastfile_name.resize(FASTFILE_NAME_MAX);
}

const char* get_fastfile_name()
{
    return fastfile_name.empty() ? "FASTFILE.DAT" : fastfile_name.c_str();
}

// Takes the last three characters without looking for a dot: "map.wav" gives "WAV", but "a.b"
// gives "A.B".
void get_file_ext(const char* name, char* out)
{
    if (!out)
        return;
    out[0] = '\0';
    std::size_t n = name ? std::strlen(name) : 0;
    if (n < 3)
        return;
    for (int i = 0; i < 3; ++i) {
        char c = name[n - 3 + i];
        out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out[3] = '\0';
}

char* fileio_fullpath(char* out, const char* path, std::size_t size)
{
    if (!out || !path)
        return nullptr;
    std::string full = lexical_full_path(path);
    // The added 1 is the terminating zero, so "/a/b" needs a size of at least 5. On failure out is
    // not written.
    if (full.empty() || full.size() + 1 > size)
        return nullptr;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return out;
}

void fileio_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    std::string p = to_slashes(path ? path : "");
    std::size_t slash = p.rfind('/');
    std::string d = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string rest = slash == std::string::npos ? p : p.substr(slash + 1);
    // Only the part after the last '/' is searched, so dots in folder names do not count.
    // "a\b.tar.gz" gives "a/", "b.tar" and ".gz", and ".cfg" gives an empty name with the
    // extension ".cfg".
    std::size_t dot = rest.rfind('.');
    std::string e = dot == std::string::npos ? "" : rest.substr(dot);
    std::string n = dot == std::string::npos ? rest : rest.substr(0, dot);
    auto put = [](char* out, const std::string& s) {
        if (out)
            std::snprintf(out, FILEIO_MAX_PATH + 1, "%s", s.c_str());
    };
    put(drive, "");
    put(dir, d);
    put(fname, n);
    put(ext, e);
}

// "data", "map" and "wav" give "data/map.wav". The text is complete before out is written, so out
// may be one of the inputs; a result longer than FILEIO_MAX_PATH is cut.
void fileio_makepath(char* out, const char* drive, const char* dir, const char* fname, const char* ext)
{
    if (!out)
        return;
    std::string p = drive ? drive : "";
    std::string d = to_slashes(dir ? dir : "");
    if (!d.empty() && d.back() != '/')
        d.push_back('/');
    p += d;
    p += fname ? fname : "";
    if (ext && ext[0]) {
        if (ext[0] != '.')
            p.push_back('.');
        p += ext;
    }
    std::snprintf(out, FILEIO_MAX_PATH + 1, "%s", p.c_str());
}
