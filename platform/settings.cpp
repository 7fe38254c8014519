#include "platform/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A section header's name, or false for any other line.
bool section_name(const std::string& raw, std::string* name)
{
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] != '[')
        return false;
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

void plat_settings_set_rename(Plat_rename rename)
{
    rename_file = rename ? rename : std::rename;
}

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
        std::string v = trimmed(raw.substr(raw.find('=') + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (value)
            *value = v;
        return true;
    }
    return false;
}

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
    if (text.find_first_of("\r\n") != std::string::npos || std::string(key).find_first_of("=\r\n[") != std::string::npos)
        return false;
    std::vector<std::string> lines = read_lines(path);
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

    std::error_code ignored;
    std::filesystem::create_directories(plat_settings_folder(), ignored);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines)
            out << l << '\n';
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
