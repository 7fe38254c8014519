#include "platform/settings.h"

#include <cstdlib>
#include <fstream>

namespace {

std::string folder_override;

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

std::string plat_profile_string(const char* name, const char* section, const char* key, const char* fallback)
{
    const std::string value_if_missing = fallback ? fallback : "";
    const std::string folder = plat_settings_folder();
    if (!name || !*name || !section || !key || folder.empty())
        return value_if_missing;
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            if (end == std::string::npos)
                continue;
            if (in_section)
                break;  // the first section of the name is the one read
            in_section = same_text(trimmed(line.substr(1, end - 1)), section);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos || !same_text(trimmed(line.substr(0, eq)), key))
            continue;
        std::string value = trimmed(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return value_if_missing;
}
