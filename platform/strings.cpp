/*
 * Turns text tables on disk into numbered strings held in memory in ISO 8859-1. A load looks the
 * library up in a shared cache by upper-case name; on a miss the file is read line by line,
 * unescaped and converted, and the table enters the cache only if the whole file parsed. Callers
 * then hold a pointer into that cache, counted by uses, and look texts up by number through it.
 * The two converters at the end keep no state and work on caller buffers.
 */
#include "platform/strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

struct Plat_strings {
    std::string library;
    std::map<std::uint32_t, std::string> texts;
    // Loads not yet matched by a free; a folder change erases only tables where this is 0, so held
    // pointers stay valid.
    int uses = 0;
};

namespace {

std::string folder = "data/strings";
std::map<std::string, std::unique_ptr<Plat_strings>> cache;  // by upper-case library name

std::string upper(const char* s)
{
    std::string out;
    for (; *s; ++s)
        out += char(std::toupper(static_cast<unsigned char>(*s)));
    return out;
}

// With the default folder, "STRING.DLL" gives "data/strings/string.txt"; a name that is just
// ".dll" keeps its ending.
std::string file_of(const std::string& library)
{
    std::string name;
    for (char c : library)
        name += char(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return folder + "/" + name + ".txt";
}

// UTF-8 text of a table line to ISO 8859-1.
std::string to_latin1(const std::string& in)
{
    // Latin-1 never needs more bytes than the UTF-8 it came from, so the input's size plus a
    // terminator is enough.
    std::string out(in.size() + 1, '\0');
    plat_utf8_to_latin1(in.c_str(), out.data(), std::int32_t(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Splits "12 Hello" into id 12 and text "Hello"; a number with nothing after it gives an empty
// text, and a repeated number replaces the earlier text.
bool parse_line(const std::string& line, std::map<std::uint32_t, std::string>* texts)
{
    std::size_t i = 0;
    std::uint64_t id = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        id = id * 10 + std::uint64_t(line[i] - '0');
        // Checked after each digit, so the 64-bit sum cannot wrap before the limit is noticed.
        if (id > UINT32_MAX)
            return false;
        ++i;
    }
    if (i == 0 || (i < line.size() && line[i] != ' '))
        return false;
    std::string text;
    for (++i; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '\\': text += '\\'; break;
        default: return false;
        }
    }
    (*texts)[std::uint32_t(id)] = to_latin1(text);
    return true;
}

// On false the map may already hold the lines before the bad one, so the caller must discard it.
bool read_table(const std::string& path, std::map<std::uint32_t, std::string>* texts)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string line;
    bool ok = true;
    int c;
    auto finish = [&] {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty() && line[0] != '#' && !parse_line(line, texts))
            ok = false;
        line.clear();
    };
    while (ok && (c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            finish();
        else
            line += char(c);
    }
    // The last line may lack a line break and is still pending here.
    if (ok)
        finish();
    std::fclose(f);
    return ok;
}

}  // namespace

void plat_strings_set_folder(const char* path)
{
    const std::string next = path && *path ? path : "data/strings";
    if (next == folder)
        return;
    folder = next;
    // Tables read from the old folder are dropped unless still held.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second->uses > 0 ? std::next(it) : cache.erase(it);
}

Plat_strings* plat_strings_load(const char* library)
{
    if (!library || !*library)
        return nullptr;
    const std::string key = upper(library);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto table = std::make_unique<Plat_strings>();
        table->library = key;
        // A failed read leaves nothing in the cache, so the next load tries the file again.
        if (!read_table(file_of(key), &table->texts))
            return nullptr;
        it = cache.emplace(key, std::move(table)).first;
    }
    ++it->second->uses;
    return it->second.get();
}

void plat_strings_free(Plat_strings* strings)
{
    // Kept in the cache when unused: the next load of the same library is free.
    if (strings && strings->uses > 0)
        --strings->uses;
}

const char* plat_strings_text(Plat_strings* strings, std::uint32_t id)
{
    if (!strings)
        return nullptr;
    auto it = strings->texts.find(id);
    return it == strings->texts.end() ? nullptr : it->second.c_str();
}

std::int32_t plat_strings_get(Plat_strings* strings, std::uint32_t id, char* buffer, std::int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    const char* text = plat_strings_text(strings, id);
    if (!text)
        return 0;
    // One byte is kept for the terminator: with size 4, "Hello" becomes "Hel" and 3 is returned.
    const std::size_t n = strnlen(text, std::size_t(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return std::int32_t(n);
}

void plat_latin1_to_utf8(const char* in, char* out, std::int32_t size)
{
    if (!out || size <= 0)
        return;
    std::int32_t o = 0;
    for (; in && *in; ++in) {
        const auto c = static_cast<unsigned char>(*in);
        const std::int32_t need = c < 0x80 ? 1 : 2;
        // Stops while the whole character and the terminator still fit, so a two-byte pair is
        // never split.
        if (o + need >= size)
            break;
        if (c < 0x80) {
            out[o++] = char(c);
        } else {
            // For example 0xE9 becomes 0xC3 0xA9.
            out[o++] = char(0xC0 | (c >> 6));
            out[o++] = char(0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
}

void plat_utf8_to_latin1(const char* in, char* out, std::int32_t size)
{
    if (!out || size <= 0)
        return;
    std::int32_t o = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(in ? in : "");
    while (*s && o + 1 < size) {
        std::uint32_t cp;
        int extra;
        if (*s < 0x80) {
            cp = *s;
            extra = 0;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0F;
            extra = 2;
        } else if ((*s & 0xF8) == 0xF0) {
            cp = *s & 0x07;
            extra = 3;
        } else {
            cp = '?';
            extra = 0;
        }
        ++s;
        for (int k = 0; k < extra; ++k) {
            // The offending byte is not consumed but starts the next character; the terminator
            // fails this test too, so a cut-off sequence cannot run past the end.
            if ((*s & 0xC0) != 0x80) {
                cp = '?';
                break;
            }
            cp = cp << 6 | (*s++ & 0x3F);
        }
        out[o++] = cp <= 0xFF ? char(cp) : '?';
    }
    out[o] = 0;
}
