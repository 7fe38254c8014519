// String libraries: numbered texts by library name ("STRING.DLL" English,
// "STRINGD.DLL" German, "STRINGF.DLL" French).
//
// Each library is a text table in the strings folder, named as the library in
// lower case with ".txt" for ".dll" ("string.txt"). A line holds a number, one
// blank and the text to the line's end; "\n", "\t" and "\\" stand for a line
// break, a tab and a backslash; lines starting with '#' and blank lines are
// skipped. Files are UTF-8; texts are handed out in ISO 8859-1, the 8-bit set
// of the fonts and dialogs (characters outside it become '?').
//
// Loaded tables are cached by name with a use count, so loading and freeing a
// library on every frame costs a lookup. Main thread only.
#pragma once

#include <cstdint>

struct Plat_strings;

// The folder holding the tables; "data/strings" until set.
void plat_strings_set_folder(const char* folder);
// Null when the library's table cannot be read (a bad line makes it unreadable
// too: the table is outside input and is not half-trusted).
Plat_strings* plat_strings_load(const char* library);
void plat_strings_free(Plat_strings* strings);
// Copies text `id` into the buffer (cut to size - 1 and terminated) and answers
// its length; 0 with an empty buffer when the table has no such text.
std::int32_t plat_strings_get(Plat_strings* strings, std::uint32_t id, char* buffer, std::int32_t size);
// The text itself, or null; valid while the library stays loaded.
const char* plat_strings_text(Plat_strings* strings, std::uint32_t id);

// ISO 8859-1 to UTF-8, for drawing; and back (outside characters become '?').
void plat_latin1_to_utf8(const char* in, char* out, std::int32_t size);
void plat_utf8_to_latin1(const char* in, char* out, std::int32_t size);
