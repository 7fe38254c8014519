// The packed archive (see fastfile.h).

#include "core/fastfile.h"

#include "core/fileio_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One cached header per archive path, replaced when the file changes. Open
// members keep copies of their entries, so a replaced header frees nothing in use.
struct Cached {
    sFastfile_header header;
    // Failed loads are cached too, so an unusable archive is not parsed again while its file stays
    // the same.
    bool valid = false;
    bool racy = false;  // read within the file's timestamp granularity: check again
    off_t size = 0;
    ino_t inode = 0;
    timespec mtime{};
};

// Map elements keep their address when others are added, so a header pointer survives the loading
// of other archives. Reloading the same path overwrites the element in place, which ends the life
// of pointers to its old entries.
std::unordered_map<std::string, Cached> cache;

// File times are coarse; a file changed within the same tick as it was read
// looks unchanged. Anything younger than this is read again next time.
constexpr time_t RACY_SECONDS = 2;

// Built byte by byte, so the result does not depend on the host's byte order: 1C 00 00 00 gives
// 28.
std::uint32_t get_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The four bytes from at must already exist in out; nothing is grown here.
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Loops over short reads and interrupted calls; reaching the end of the file before n bytes counts
// as failure.
bool read_all(int fd, void* buf, std::size_t n, off_t at)
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

// Reads and checks the header and directory; false when the archive is unusable.
bool load_header(const char* path, Cached& c)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::uint8_t head[FASTFILE_HEADER_SIZE];
    ok = ok && st.st_size >= FASTFILE_HEADER_SIZE && read_all(fd, head, sizeof head, 0) &&
         std::memcmp(head, FASTFILE_MAGIC, 8) == 0;
    std::int64_t header_size = 0, first = 0, count = 0;
    if (ok) {
        // The signed cast turns values above 0x7FFFFFFF negative, so the range tests below reject
        // them, and the 64-bit variables keep the directory sum from overflowing. With first 2 and
        // count 3 the header must hold at least 28 + 24 * 5 = 148 bytes.
        header_size = static_cast<std::int32_t>(get_u32(head + 8));
        std::uint32_t flags = get_u32(head + 12);
        first = static_cast<std::int32_t>(get_u32(head + 20));
        count = static_cast<std::int32_t>(get_u32(head + 24));
        ok = (flags & 1) == 0 && header_size >= FASTFILE_HEADER_SIZE && header_size <= st.st_size &&
             first >= 0 && count >= 0 &&
             FASTFILE_HEADER_SIZE + FASTFILE_ENTRY_SIZE * (first + count) <= header_size;
    }
    std::vector<std::uint8_t> dir;
    // A count of 0 is a valid archive without members. Otherwise only the searched entries are
    // read; with first 2 they begin at 28 + 48 = 76.
    if (ok && count > 0) {
        dir.resize(static_cast<std::size_t>(FASTFILE_ENTRY_SIZE * count));
        ok = read_all(fd, dir.data(), dir.size(), FASTFILE_HEADER_SIZE + FASTFILE_ENTRY_SIZE * first);
    }
    ::close(fd);
    if (!ok)
        return false;
    c.header.path = path;
    c.header.entries.clear();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = dir.data() + FASTFILE_ENTRY_SIZE * i;
        sFastfile_entry entry{};
        std::memcpy(entry.name, e, FASTFILE_NAME_FIELD);
        entry.name[FASTFILE_NAME_FIELD] = '\0';
        entry.offset = get_u32(e + 12);
        entry.length = get_u32(e + 16);
        // Added in 64 bits, since two large 32-bit values could wrap and pass. One entry beyond
        // the end of the file rejects the whole archive.
        if (static_cast<std::int64_t>(entry.offset) + entry.length > st.st_size)
            return false;
        c.header.entries.push_back(entry);
    }
    return true;
}

// The stream of an open member: a read-only window onto the archive.
struct Member_cookie {
    // Owned by the cookie and closed in member_close().
    int fd;
    off_t base;
    off_t length;
    off_t pos;
};

ssize_t member_read(void* cookie, char* buf, std::size_t size)
{
    auto* m = static_cast<Member_cookie*>(cookie);
    // A seek may have gone past the end; that reads as end of file.
    if (m->pos >= m->length)
        return 0;
    // Cuts the request at the member's end so that bytes of the next member never show: at 90 of
    // 100, a request for 4096 reads 10.
    off_t left = m->length - m->pos;
    if (static_cast<off_t>(size) > left)
        size = static_cast<std::size_t>(left);
    ssize_t r;
    do
        r = ::pread(m->fd, buf, size, m->base + m->pos);
    while (r < 0 && errno == EINTR);
    if (r > 0)
        m->pos += r;
    return r;
}

ssize_t member_write(void*, const char*, std::size_t)
{
    return 0;  // members are read-only
}

int member_seek(void* cookie, off64_t* offset, int whence)
{
    auto* m = static_cast<Member_cookie*>(cookie);
    off_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->length;
    off_t pos = from + *offset;
    // A position before the start is refused and the old one kept, while one past the end is
    // accepted.
    if (pos < 0)
        return -1;
    m->pos = pos;
    *offset = pos;
    return 0;
}

int member_close(void* cookie)
{
    auto* m = static_cast<Member_cookie*>(cookie);
    int r = ::close(m->fd);
    delete m;
    return r == 0 ? 0 : -1;
}

bool is_read_mode(const char* mode)
{
    return mode && mode[0] == 'r' && !std::strchr(mode, '+') && !std::strchr(mode, 'w') &&
           !std::strchr(mode, 'a');
}

// The member name as stored: '\' between folders, upper case.
std::string member_name(const char* name)
{
    // Both packing and lookup convert names here, so they compare equal. Only ASCII letters
    // change, whatever the locale.
    std::string out = name;
    for (char& c : out) {
        if (c == '/')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

const sFastfile_header* sffopen_header(const char* path)
{
    if (!path)
        return nullptr;
    // Taken before the archive is read: if the file changes in between, the older stamp is stored
    // and the next call sees a difference and reloads.
    struct stat st{};
    if (::stat(path, &st) != 0)
        return nullptr;
    auto it = cache.find(path);
    if (it != cache.end()) {
        const Cached& c = it->second;
        // The inode catches a file swapped for another of the same size and time.
        if (!c.racy && c.size == st.st_size && c.inode == st.st_ino && c.mtime.tv_sec == st.st_mtim.tv_sec &&
            c.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return c.valid ? &c.header : nullptr;
    }
    Cached c;
    c.valid = load_header(path, c);
    // Needed for failed loads, where load_header() returns before setting the path.
    c.header.path = path;
    c.size = st.st_size;
    c.inode = st.st_ino;
    c.mtime = st.st_mtim;
    // Modified at second 100 and read at 101 is racy, read at 102 is not. A time in the future
    // gives a negative age and also counts as racy.
    c.racy = std::time(nullptr) - st.st_mtim.tv_sec < RACY_SECONDS;
    Cached& slot = cache[path] = std::move(c);
    return slot.valid ? &slot.header : nullptr;
}

const sFastfile_entry* sffopen_member(sfile* f, const std::string& folder, const char* name, const char* mode)
{
    if (!f || !name || !is_read_mode(mode) || fileio_name_is_rooted(name))
        return nullptr;
    std::string archive;
    if (!fileio_resolve(folder, get_fastfile_name(), Fileio_leaf::file, archive))
        return nullptr;
    const sFastfile_header* header = sffopen_header(archive.c_str());
    if (!header)
        return nullptr;
    std::string wanted = member_name(name);
    if (wanted.empty() || wanted.size() > static_cast<std::size_t>(FASTFILE_NAME_FIELD))
        return nullptr;
    for (const sFastfile_entry& e : header->entries) {
        if (wanted != e.name)
            continue;  // the whole name must match, not a prefix
        // Each open member gets its own descriptor, so closing one does not disturb another.
        int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        auto* cookie = new Member_cookie{fd, static_cast<off_t>(e.offset), static_cast<off_t>(e.length), 0};
        cookie_io_functions_t io{member_read, member_write, member_seek, member_close};
        // On success the stream takes over cookie and descriptor and frees both when closed; on
        // failure they are still ours to release below.
        f->stream = ::fopencookie(cookie, "r", io);
        if (!f->stream) {
            ::close(fd);
            delete cookie;
            return nullptr;
        }
        return new sFastfile_entry(e);  // the sfile's own copy, freed by sfclose()
    }
    return nullptr;
}

sfile* sffopen(const spath* path, const char* name, const char* mode)
{
    if (!path || !name || !is_read_mode(mode))
        return nullptr;
    // Names that climb out of their folder are refused here as for loose files.
    std::string text = name;
    int depth = 0;
    // Runs one step past the text so that the last component is counted too. "a/../b" goes 1, 0, 1
    // and passes; "a/../../b" reaches -1 and is refused, even if later folders would bring it back
    // up.
    for (std::size_t i = 0, start = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\')
            continue;
        std::string comp = text.substr(start, i - start);
        start = i + 1;
        if (comp == "..")
            --depth;
        else if (!comp.empty() && comp != ".")
            ++depth;
        if (depth < 0)
            return nullptr;
    }
    auto* f = new sfile{};
    const char* letter = std::strpbrk(mode, "BbTt");
    f->binary = letter && (*letter == 'B' || *letter == 'b');
    // Copied so that an empty list can be given one null root without changing the caller's path.
    std::vector<const char*> roots = path->roots;
    if (roots.empty())
        roots.push_back(nullptr);
    // Roots are tried in order and the first archive holding the member wins.
    for (const char* root : roots) {
        std::string folder;
        if (!fileio_spath_folder(path, root, folder))
            continue;
        if (const sFastfile_entry* e = sffopen_member(f, folder, name, mode)) {
            f->entry = e;
            fileio_register_open(f);
            return f;
        }
    }
    delete f;
    return nullptr;
}

// Reserves header and directory first, then appends each member's data while filling in its entry.
// On false, out is left partly built.
bool fastfile_pack(const std::vector<sFastfile_member>& members, std::vector<std::uint8_t>& out)
{
    std::size_t header_size = FASTFILE_HEADER_SIZE + FASTFILE_ENTRY_SIZE * members.size();
    // The zeros also serve as the flags, the unused fields and the padding of short names.
    out.assign(header_size, 0);
    std::memcpy(out.data(), FASTFILE_MAGIC, 8);
    put_u32(out, 8, static_cast<std::uint32_t>(header_size));
    put_u32(out, 20, 0);
    put_u32(out, 24, static_cast<std::uint32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string name = member_name(members[i].name.c_str());
        if (name.empty() || name.size() > static_cast<std::size_t>(FASTFILE_NAME_FIELD))
            return false;
        std::size_t at = FASTFILE_HEADER_SIZE + FASTFILE_ENTRY_SIZE * i;
        std::memcpy(out.data() + at, name.data(), name.size());
        // The current size is where the data appended next will start. With two members the first
        // starts at 28 + 48 = 76; if it is 5 bytes of text, its 0x1A lies at 81 and the second
        // starts at 82.
        put_u32(out, at + 12, static_cast<std::uint32_t>(out.size()));
        put_u32(out, at + 16, static_cast<std::uint32_t>(members[i].data.size()));
        out.insert(out.end(), members[i].data.begin(), members[i].data.end());
        // The extra byte is not part of the stored length, so readers of the member do not see it.
        if (members[i].text)
            out.push_back(0x1A);
    }
    return true;
}
