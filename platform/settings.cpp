/*
 * Reads and writes named values in small text files of sections and keys, kept in one settings
 * folder. Nothing is cached: each lookup or write works out the path and loads the file's lines
 * again, so outside changes are seen at the next call. A write changes or adds a key in that list,
 * saves the whole list to a temporary file and renames it over the old one. Messages about refused
 * files are queued until the caller takes them. The registry calls do the same on one fixed file.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

std::string folder_override;
Plat_rename rename_file = std::rename;

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Ignores case for A to Z only, and both texts must end together: "Key" against "KEY1" agrees for
// three characters, then fails on the 1 left over.
bool same_text(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// Files refused, each said once (on standard error at once, and to the
// caller of plat_settings_take_refusals()).
std::set<std::string> refused_paths;
std::vector<std::string> refusals;

void refuse(const std::string& path, const std::string& text)
{
    // The message is part of the remembered entry, so an oversized file is reported again once its
    // size has changed.
    if (!refused_paths.insert(path + "\n" + text).second)
        return;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    refusals.push_back(text);
}

// The lines of a settings file; none when it is missing or refused. Only a
// regular file is read: a FIFO (whose open would wait for a writer), a device
// or a folder in its place is refused, as is a file too large to be one.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    // O_NONBLOCK lets the open of a FIFO return at once, so that the check below can refuse it. A
    // file that cannot be opened gives no lines and no refusal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lines;
    const std::string name = path.substr(path.rfind('/') + 1);
    struct stat st{};
    // Examines the open descriptor, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(path, "The settings file " + name + " is not a regular file: its defaults are used.");
        return lines;
    }
    if (st.st_size > PLAT_SETTINGS_FILE_MAX) {
        ::close(fd);
        refuse(path, "The settings file " + name + " is " + std::to_string(st.st_size) +
                         " bytes, far larger than any: its defaults are used.");
        return lines;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
        if (text.size() > std::size_t(PLAT_SETTINGS_FILE_MAX))
            break;  // grown since it was looked at: what fits is read
    }
    ::close(fd);
    std::size_t at = 0;
    // The last line counts with or without a newline. Blank lines and remarks are kept, because
    // plat_profile_write writes the whole list back.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// A section header's name, or false for any other line.
bool section_name(const std::string& raw, std::string* name)
{
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] != '[')
        return false;
    // Text after the bracket is ignored: "[ Video ] old" names the section "Video".
    const std::size_t end = line.find(']');
    if (end == std::string::npos)
        return false;
    *name = trimmed(line.substr(1, end - 1));
    return true;
}

// A key line's key, or false for any other line.
bool key_name(const std::string& raw, std::string* key)
{
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '[')
        return false;
    // The first = divides the line, so "a=b=c" has the key "a" and the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trimmed(line.substr(0, eq));
    return true;
}

std::string file_path(const char* name)
{
    const std::string folder = plat_settings_folder();
    if (!name || !*name || folder.empty())
        return "";
    return folder + "/" + name;
}

}  // namespace

std::string plat_settings_folder()
{
    // The override wins, then XDG_CONFIG_HOME, then HOME. A variable that is set but empty counts
    // as not set.
    if (!folder_override.empty())
        return folder_override;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/korvastel";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.config/korvastel";
    return "";
}

void plat_settings_set_folder(const char* folder)
{
    folder_override = folder ? folder : "";
}

// Empties the queue but not the record of what was refused, so a message already taken is not
// queued again until plat_settings_forget_refusals is called.
std::vector<std::string> plat_settings_take_refusals()
{
    std::vector<std::string> taken;
    taken.swap(refusals);
    return taken;
}

void plat_settings_forget_refusals()
{
    refused_paths.clear();
    refusals.clear();
}

void plat_settings_set_rename(Plat_rename rename)
{
    rename_file = rename ? rename : std::rename;
}

// Takes the first matching key in the first section of that name. value may be null to ask only
// whether the key exists, and is left untouched when the answer is false.
bool plat_profile_find(const char* name, const char* section, const char* key, std::string* value)
{
    const std::string path = file_path(name);
    if (path.empty() || !section || !key)
        return false;
    bool in_section = false, seen_section = false;
    for (const std::string& raw : read_lines(path)) {
        std::string text;
        if (section_name(raw, &text)) {
            if (in_section)
                return false;  // the first section of the name is the one read
            in_section = !seen_section && same_text(text, section);
            seen_section = seen_section || in_section;
            continue;
        }
        if (!in_section || !key_name(raw, &text) || !same_text(text, key))
            continue;
        // Blanks outside the quotes go, blanks inside stay. One outer pair is removed; the length
        // test keeps a lone quote from counting as a pair.
        std::string v = trimmed(raw.substr(raw.find('=') + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (value)
            *value = v;
        return true;
    }
    return false;
}

// The fallback is for a missing key only: a key with an empty value gives empty text.
std::string plat_profile_string(const char* name, const char* section, const char* key, const char* fallback)
{
    std::string value;
    if (plat_profile_find(name, section, key, &value))
        return value;
    return fallback ? fallback : "";
}

bool plat_profile_write(const char* name, const char* section, const char* key, const char* value)
{
    const std::string path = file_path(name);
    if (path.empty() || !section || !*section || !key || !*key || !value)
        return false;
    const std::string text = value;
    // A line break would read back as extra lines, an = would cut the key short, and a [ opening
    // the key would make the line a header.
    if (text.find_first_of("\r\n") != std::string::npos || std::string(key).find_first_of("=\r\n[") != std::string::npos)
        return false;
    std::vector<std::string> lines = read_lines(path);
    // Quoting keeps blanks at the ends and the value's own quotes: "a" with its quotes is stored
    // as ""a"" and loses only the outer pair when read.
    const std::string line = std::string(key) + "=\"" + text + "\"";

    // The first section of the name; its key line, or the place after its
    // last key line.
    std::size_t start = lines.size(), insert = lines.size();
    bool found_key = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string n;
        if (section_name(lines[i], &n)) {
            if (start != lines.size())
                break;
            if (same_text(n, section))
                start = insert = i + 1;
            continue;
        }
        if (start == lines.size())
            continue;
        // Tracks the place after the last key. With the lines [Video], width=1, a blank and
        // [Audio], a new Video key gets insert = 2, ahead of the blank line.
        if (key_name(lines[i], &n)) {
            insert = i + 1;
            if (same_text(n, key)) {
                lines[i] = line;
                found_key = true;
                break;
            }
        }
    }
    if (!found_key) {
        if (start == lines.size()) {
            lines.push_back("[" + std::string(section) + "]");
            insert = lines.size();
        }
        lines.insert(lines.begin() + std::ptrdiff_t(insert), line);
    }

    // The result is not checked here: without the folder, opening the temporary file fails below.
    std::error_code ignored;
    std::filesystem::create_directories(plat_settings_folder(), ignored);
    // Lies beside the real file, so the rename stays within one file system and the old file is
    // whole until then.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines)
            out << l << '\n';
        // Flushing brings out errors such as a full disk before the check. The end of the block
        // closes the stream ahead of the rename.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (rename_file(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool plat_registry_read(const char* section, const char* name, std::string* value)
{
    return plat_profile_find(PLAT_REGISTRY_FILE, section, name, value);
}

bool plat_registry_write(const char* section, const char* name, const char* value)
{
    return plat_profile_write(PLAT_REGISTRY_FILE, section, name, value);
}
