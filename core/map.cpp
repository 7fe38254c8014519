// Map-file reader and the three binding lists. The reader works on the
// file's whole text in memory with the token rules of the text data files:
// blank space and '#' comment lines may stand between any two tokens. Unlike
// the file token readers, a word that ends at the end of the text still
// counts, so a file whose last line has no newline keeps its last binding.

#include "core/map.h"

#include "core/analog.h"
#include "core/input_trace.h"
#include "core/stop.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <new>
#include <string>

namespace {

// Several names may share one code, as Escape and Esc do, so a name leads to one code but a code
// not to one name.
struct Name_code {
    const char* name;
    std::int32_t code;
};

// Searched in this order; the first name that matches wins.
constexpr Name_code button_names[] = {
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52},
    {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56}, {"9", 57},
    {"A", 65}, {"B", 66}, {"C", 67}, {"D", 68}, {"E", 69}, {"F", 70}, {"G", 71},
    {"H", 72}, {"I", 73}, {"J", 74}, {"K", 75}, {"L", 76}, {"M", 77}, {"N", 78},
    {"O", 79}, {"P", 80}, {"Q", 81}, {"R", 82}, {"S", 83}, {"T", 84}, {"U", 85},
    {"V", 86}, {"W", 87}, {"X", 88}, {"Y", 89}, {"Z", 90},
    {"CapsTgl", 256}, {"NumTgl", 257}, {"ScrollTgl", 258}, {"Win", 259}, {"Apps", 260},
    {"Return", 261}, {"PadEnter", 262}, {"CtrlBrk", 3},
    {"BackSpace", 8}, {"BSpace", 8}, {"Tab", 9}, {"Enter", 13},
    {"Escape", 27}, {"Esc", 27}, {"Space", 32},
    {"SemiColon", 186}, {"SColon", 186}, {"Equals", 187}, {"Comma", 188}, {"Minus", 189},
    {"Dot", 190}, {"Slash", 191}, {"FSlash", 191}, {"Quote", 192}, {"SQuote", 192},
    {"LeftSquare", 219}, {"LSquare", 219}, {"BackSlash", 220}, {"BSlash", 220},
    {"RightSquare", 221}, {"RSquare", 221}, {"Hash", 222}, {"BackQuote", 223}, {"BQuote", 223},
    {"Shift", 16}, {"Ctrl", 17}, {"Control", 17}, {"Alt", 18},
    {"LeftShift", 160}, {"LShift", 160}, {"RightShift", 161}, {"RShift", 161},
    {"LeftCtrl", 162}, {"LCtrl", 162}, {"RightCtrl", 163}, {"RCtrl", 163},
    {"LeftAlt", 164}, {"LAlt", 164}, {"RightAlt", 165}, {"RAlt", 165},
    {"LeftWin", 91}, {"LWin", 91}, {"RightWin", 92}, {"RWin", 92},
    {"LeftApps", 263}, {"LApps", 263}, {"RightApps", 93}, {"RApps", 93},
    {"CapsLock", 20}, {"NumLock", 144}, {"ScrollLock", 145},
    {"Pad0", 96}, {"Pad1", 97}, {"Pad2", 98}, {"Pad3", 99}, {"Pad4", 100},
    {"Pad5", 101}, {"Pad6", 102}, {"Pad7", 103}, {"Pad8", 104}, {"Pad9", 105},
    {"PadTimes", 106}, {"PadPlus", 107}, {"PadMinus", 109}, {"PadDot", 110},
    {"PadDivide", 111}, {"KeyPad5", 12},
    {"LeftArrow", 37}, {"LArrow", 37}, {"Left", 37},
    {"UpArrow", 38}, {"UArrow", 38}, {"Up", 38},
    {"RightArrow", 39}, {"RArrow", 39}, {"Right", 39},
    {"DownArrow", 40}, {"DArrow", 40}, {"Down", 40},
    {"PageUp", 33}, {"PageU", 33}, {"PgUp", 33},
    {"PageDown", 34}, {"PageD", 34}, {"PgDn", 34},
    {"End", 35}, {"Home", 36}, {"Insert", 45}, {"Delete", 46}, {"Pause", 19},
    {"Select", 41}, {"Print", 42}, {"Execute", 43}, {"PrtSc", 44}, {"Help", 47},
    {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117},
    {"F7", 118}, {"F8", 119}, {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123},
    {"F13", 124}, {"F14", 125}, {"F15", 126}, {"F16", 127}, {"F17", 128}, {"F18", 129},
    {"F19", 130}, {"F20", 131}, {"F21", 132}, {"F22", 133}, {"F23", 134}, {"F24", 135},
    {"Attn", 246}, {"Crsel", 247}, {"Exsel", 248}, {"Ereof", 249}, {"Play", 250},
    {"Zoom", 251}, {"Noname", 252}, {"Pa1", 253}, {"OemClr", 254},
    {"LeftMouse", 1}, {"LMouse", 1}, {"RightMouse", 2}, {"RMouse", 2},
    {"MiddleMouse", 4}, {"MMouse", 4},
    {"Joy0Btn0", 266}, {"Joy0Btn1", 267}, {"Joy0Btn2", 268}, {"Joy0Btn3", 269},
    {"Joy1Btn0", 270}, {"Joy1Btn1", 271}, {"Joy1Btn2", 272}, {"Joy1Btn3", 273},
    {"Joy2Btn0", 274}, {"Joy2Btn1", 275}, {"Joy2Btn2", 276}, {"Joy2Btn3", 277},
    {"Joy3Btn0", 278}, {"Joy3Btn1", 279}, {"Joy3Btn2", 280}, {"Joy3Btn3", 281},
};
// Fails the build when a row is added or lost without the count being changed too.
static_assert(std::size(button_names) == 196);

// Six axes to a device, so these names reach the first two devices: JoyAxis7 is device 1, axis 1.
// The button and POV names reach the first four.
constexpr Name_code axis_names[] = {
    {"JoyAxis0", 0}, {"JoyAxis1", 1}, {"JoyAxis2", 2},   {"JoyAxis3", 3},
    {"JoyAxis4", 4}, {"JoyAxis5", 5}, {"JoyAxis6", 6},   {"JoyAxis7", 7},
    {"JoyAxis8", 8}, {"JoyAxis9", 9}, {"JoyAxis10", 10}, {"JoyAxis11", 11},
};
constexpr Name_code pov_names[] = {
    {"JoyPOV0", 0}, {"JoyPOV1", 1}, {"JoyPOV2", 2}, {"JoyPOV3", 3},
};

// The sizes include the closing zero, hence one more than the longest word accepted.
constexpr std::size_t KEYWORD_SIZE = 11;  // words of at most 10 characters
constexpr std::size_t NAME_SIZE = 17;     // button, axis and POV names: 16
constexpr std::size_t SYMBOL_MAX = 256;

// Compares without regard to case, for the letters A to Z only and independent of the locale. The
// final test is true only when both texts end together, so "Esc" doesn't match "Escape".
bool same_text(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        if ((ca >= 'a' && ca <= 'z' ? ca - 32 : ca) != (cb >= 'a' && cb <= 'z' ? cb - 32 : cb)) {
            return false;
        }
    }
    return *a == *b;
}

template <std::size_t N>
std::int32_t lookup(const Name_code (&table)[N], const char* name)
{
    for (const Name_code& e : table) {
        if (same_text(e.name, name)) {
            return e.code;
        }
    }
    // No code in the tables is negative, so -1 can't be confused with a match.
    return -1;
}

bool is_space(int c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == ' ';
}

// Token reading over a text held in memory.
class Reader {
public:
    // Keeps only pointers into the text, which needs no closing zero but must outlive the reader.
    Reader(const char* text, std::size_t size) : p_(text), end_(text + size) {}

    // A word of at most size - 1 characters ended by white space (consumed)
    // or by the end of the text. Fails at the end of the text with nothing
    // read, and when size characters pass without white space.
    bool word(char* buffer, std::size_t size)
    {
        // Leaves p_ on a character that isn't white space, or at the end, so a word reported as
        // read is never empty. A '#' counts as a comment only here, at the start of a token;
        // inside a word it is an ordinary character.
        skip();
        std::size_t n = 0;
        while (p_ < end_) {
            const char c = *p_++;
            if (is_space(c)) {
                buffer[n] = '\0';
                return true;
            }
            if (n + 1 >= size) {
                buffer[n] = '\0';
                return false;
            }
            buffer[n++] = c;
        }
        buffer[n] = '\0';
        return n > 0;
    }

    // A name up to white space or a parenthesis, not starting with any of
    // "#0123456789+-\"", interned.
    bool symbol(sSymbol** out)
    {
        skip();
        // strchr also finds the closing zero of its string, so a zero byte in the text is refused
        // here as well.
        if (p_ >= end_ || std::strchr("#0123456789+-\"", *p_) != nullptr) {
            return false;
        }
        std::string name;
        // A parenthesis ends the name but stays in the text: after "fire(" the next token starts
        // with "(".
        while (p_ < end_ && !is_space(*p_) && *p_ != '(' && *p_ != ')') {
            if (name.size() == SYMBOL_MAX) {
                return false;
            }
            name.push_back(*p_++);
        }
        if (name.empty()) {
            ++p_;  // a parenthesis first: taken, nothing read
            return false;
        }
        *out = getsym(name.c_str());
        return true;
    }

    // A decimal integer with one optional sign; wraps as 32-bit.
    bool integer(std::int32_t* out)
    {
        skip();
        // Unsigned, so too many digits wrap without undefined behaviour, and -2147483648 comes out
        // right although its positive value has no signed 32-bit form.
        std::uint32_t value = 0;
        bool negative = false;
        bool sign_seen = false;
        bool digits = false;
        while (p_ < end_) {
            const char c = *p_;
            if (c >= '0' && c <= '9') {
                value = value * 10u + static_cast<std::uint32_t>(c - '0');
                digits = true;
            } else if ((c == '-' || c == '+') && !digits && !sign_seen) {
                // One sign, and only before the digits: "5-3" gives 5 and leaves "-3" for the next
                // call.
                sign_seen = true;
                negative = c == '-';
            } else {
                break;
            }
            ++p_;
        }
        *out = static_cast<std::int32_t>(negative ? 0u - value : value);
        // A sign without digits is consumed and fails; *out is written even then, with 0.
        return digits;
    }

private:
    void skip()
    {
        // Comments and white space take turns until a round moves nothing. A comment therefore
        // needs no line of its own: it may also follow a token and the white space behind it.
        for (;;) {
            if (p_ < end_ && *p_ == '#') {
                while (p_ < end_ && *p_ != '\n') {
                    ++p_;
                }
                if (p_ < end_) {
                    ++p_;  // the line feed
                }
                if (p_ < end_ && *p_ == '\r') {
                    ++p_;
                }
                continue;
            }
            const char* start = p_;
            while (p_ < end_ && is_space(*p_)) {
                ++p_;
            }
            if (p_ == start) {
                return;
            }
        }
    }

    const char* p_;
    const char* end_;
};

// A shift mask or state word: exactly "U" is none; otherwise one to three
// of S, C and A in any case. -1 when the word is anything else.
std::int32_t parse_shift(const char* word)
{
    // Tested before the letters and with its case, so "u" falls through to the loop and fails
    // there.
    if (std::strcmp(word, "U") == 0) {
        return 0;
    }
    const std::size_t n = std::strlen(word);
    if (n == 0 || n > 3) {
        return -1;
    }
    // The order of the letters doesn't matter and a repeated one adds nothing: "SC", "cs" and
    // "scs" all give VB_SHIFT | VB_CTRL.
    std::int32_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        switch (word[i]) {
        case 'S': case 's': bits |= VB_SHIFT; break;
        case 'C': case 'c': bits |= VB_CTRL; break;
        case 'A': case 'a': bits |= VB_ALT; break;
        default: return -1;
        }
    }
    return bits;
}

// New records go in at the front, so the lists run from the latest loaded to the oldest. A handle
// of -1 marks a record that has no registration at the moment.
struct Maps {
    bool setup = false;
    std::list<Button_map> buttons;
    std::list<Analog_map> analogs;
    std::list<Analog_map> povs;
};
Maps maps;

// What differs between analog and POV channels, so that mapping, unmapping and dropping are
// written once for both. The texts are formats that take the binding name, except illegal, which
// takes nothing.
struct Channel_kind {
    std::list<Analog_map>& list;
    std::int32_t (*do_register)(std::int32_t, std::int32_t*);
    void (*do_unregister)(std::int32_t);
    const char* not_setup;
    const char* illegal;
    const char* missing;
    const char* already;
    const char* unmap_not_setup;
    const char* unmapped_without_map;
};

const Channel_kind analog_kind{maps.analogs,
                               analog_register,
                               analog_unregister,
                               "Map analog \"%s\" called when maps not initialised",
                               "Illegal arguments passed to map_analog",
                               "Analog map symbol \"%s\" does not exist.",
                               "Analog \"%s\" already mapped.",
                               "Unmap analog \"%s\" called when maps not setup",
                               "Analog \"%s\" unmapped without previous map."};
const Channel_kind pov_kind{maps.povs,
                            pov_register,
                            pov_unregister,
                            "Map POV \"%s\" called when maps not initialised",
                            "Illegal arguments passed to map_pov",
                            "POV map symbol \"%s\" does not exist.",
                            "POV \"%s\" already mapped.",
                            "Unmap POV \"%s\" called when maps not setup",
                            "POV \"%s\" unmapped without previous map."};

Analog_map* first_of(std::list<Analog_map>& list, sSymbol* binding)
{
    // Symbols are interned, so comparing pointers compares names. The front record is the one
    // loaded last and hides older ones of the same name.
    for (Analog_map& m : list) {
        if (m.binding == binding) {
            return &m;
        }
    }
    return nullptr;
}

void map_channel(const Channel_kind& k, const char* name, std::int32_t* target)
{
    if (!maps.setup) {
        input_trace("WARNING", k.not_setup, name != nullptr ? name : "");
        return;
    }
    if (name == nullptr || target == nullptr) {
        input_trace("WARNING", k.illegal);
        return;
    }
    // Only the first record of the name gets the channel, unlike map_button, which registers all
    // of them.
    Analog_map* m = first_of(k.list, getsym(name));
    if (m == nullptr) {
        input_trace("WARNING", k.missing, name);
        return;
    }
    // A second registration would overwrite the handle, and the first could then no longer be
    // given back.
    if (m->handle != -1) {
        input_trace("WARNING", k.already, name);
        return;
    }
    m->handle = k.do_register(m->channel, target);
}

void unmap_channel(const Channel_kind& k, sSymbol* binding)
{
    Analog_map* m = first_of(k.list, binding);
    if (m == nullptr || m->handle == -1) {
        input_trace("WARNING", k.unmapped_without_map, binding->name);
        return;
    }
    k.do_unregister(m->handle);
    // The record stays in its list, so the name can be mapped again later.
    m->handle = -1;
}

void unmap_button_symbol(sSymbol* binding)
{
    // Goes through the whole list because map_button may have registered several records for the
    // one name, from different files too.
    for (Button_map& m : maps.buttons) {
        if (m.binding == binding && m.handle != -1) {
            vbutton_unregister(m.handle);
            m.handle = -1;
        }
    }
}

// Frees the records of one file (every record when `file` is null). A
// mapped channel record gives back its own registration: another file's
// record of the same name may stand before it in the list.
void drop_records(sSymbol* file, const Channel_kind& k)
{
    // erase answers the following record, so the loop steps on by itself only when a record is
    // kept. The registration has to go first, since the handle is lost with the record.
    for (auto it = k.list.begin(); it != k.list.end();) {
        if (file == nullptr || it->file == file) {
            if (it->handle != -1) {
                k.do_unregister(it->handle);
            }
            it = k.list.erase(it);
        } else {
            ++it;
        }
    }
}

void drop_all(sSymbol* file)
{
    for (auto it = maps.buttons.begin(); it != maps.buttons.end();) {
        if (file == nullptr || it->file == file) {
            // Unmapping goes by symbol: records of the same name from other files lose their
            // registration too and stay in the list with handle -1 until map_button is called
            // again.
            if (it->handle != -1) {
                unmap_button_symbol(it->binding);
            }
            it = maps.buttons.erase(it);
        } else {
            ++it;
        }
    }
    drop_records(file, analog_kind);
    drop_records(file, pov_kind);
}

template <typename T>
void add_front(std::list<T>& list, const T& record, const char* failure, const char* file)
{
    // Running out of memory ends the program with the caller's message instead of letting the
    // exception leave the module.
    try {
        list.push_front(record);
    } catch (const std::bad_alloc&) {
        stop(failure, file);
    }
}

// Reads the text; answers null on success, else the stop message.
const char* parse(sSymbol* file, const char* text, std::size_t size)
{
    // Reads entries by token and not by line, so one may span several lines: keyword, binding
    // name, kind, then what the kind needs. "BUTTON fire NORMAL Space S U" gives code 32, mask
    // VB_SHIFT and state 0. A message answered here is a format with one %s, which the caller
    // fills with the file name. Records go into the lists as they are read, so after a fault the
    // earlier ones are still there for the caller to drop.
    Reader r(text, size);
    char keyword[KEYWORD_SIZE];
    char kind[KEYWORD_SIZE];
    char word[NAME_SIZE];
    const char* fname = file->name;
    while (r.word(keyword, sizeof keyword)) {
        sSymbol* binding = nullptr;
        if (!r.symbol(&binding)) {
            return "Unable to read symbol in map file %s";
        }
        if (!r.word(kind, sizeof kind)) {
            return "Unable to read type in map file %s";
        }
        if (same_text(keyword, "BUTTON")) {
            if (!same_text(kind, "NORMAL")) {
                return "Unrecognised button type in map file %s";
            }
            if (!r.word(word, sizeof word)) {
                return "Unable to read button ID in map file %s";
            }
            // Only names from the table count, and digits are key names too: "1" gives code 49,
            // not code 1.
            const std::int32_t code = lookup(button_names, word);
            if (code < 0) {
                return "Unrecognised button ID in map file %s";
            }
            if (!r.word(word, sizeof word)) {
                return "Unable to read shift mask in map file %s";
            }
            const std::int32_t mask = parse_shift(word);
            if (mask < 0) {
                return "Unable to parse shift mask in map file %ss";
            }
            if (!r.word(word, sizeof word)) {
                return "Unable to read shift state in map file %s";
            }
            const std::int32_t state = parse_shift(word);
            if (state < 0) {
                return "Unable to parse shift state in map file %ss";
            }
            // Handle -1: loading only records the binding, and nothing is registered before
            // map_button asks for the name.
            add_front(maps.buttons, Button_map{binding, file, code, -1, mask, state},
                      "Unable to allocate memory for button map in map file %s", fname);
        } else if (same_text(keyword, "ANALOG")) {
            // Both kinds share the record type but go to separate lists, because their channel
            // numbers overlap: JoyAxis0 and JoyPOV0 are both 0.
            if (same_text(kind, "JOYAXIS")) {
                if (!r.word(word, sizeof word)) {
                    return "Unable to read analog ID in map file %s";
                }
                const std::int32_t channel = lookup(axis_names, word);
                if (channel < 0) {
                    return "Unrecognised analog ID in map file %s";
                }
                add_front(maps.analogs, Analog_map{binding, file, channel, -1},
                          "Unable to allocate memory for analog map in map file %s", fname);
            } else if (same_text(kind, "JOYPOV")) {
                if (!r.word(word, sizeof word)) {
                    return "Unable to read POV ID in map file %s";
                }
                const std::int32_t channel = lookup(pov_names, word);
                if (channel < 0) {
                    return "Unrecognised POV ID in map file %s";
                }
                add_front(maps.povs, Analog_map{binding, file, channel, -1},
                          "Unable to allocate memory for POV map in map file %s", fname);
            } else {
                return "Unrecognised analog type in map file %s";
            }
        } else if (same_text(keyword, "CALIBR")) {
            // A calibration entry is checked for its form and then dropped: the device name must
            // be known and four integers must follow, but neither they nor the binding name are
            // kept.
            if (!same_text(kind, "JOYAXIS")) {
                return "Unrecognised calibration type in map file %s";
            }
            if (!r.word(word, sizeof word)) {
                return "Unable to calibration device ID in map file %s";
            }
            if (lookup(axis_names, word) < 0) {
                return "Unrecognised calibration device ID in map file %s";
            }
            std::int32_t value;
            for (int i = 0; i < 4; ++i) {
                if (!r.integer(&value)) {
                    return "Unable to read calibration information in map file %s";
                }
            }
        } else {
            return "Unrecognised keyword in map file %s";
        }
    }
    return nullptr;
}

}  // namespace

std::int32_t map_setup()
{
    if (maps.setup) {
        input_trace("WARNING", "Map setup called when already setup");
        return 1;
    }
    maps.buttons.clear();
    maps.analogs.clear();
    maps.povs.clear();
    maps.setup = true;
    return 1;
}

void map_tidyup()
{
    if (!maps.setup) {
        input_trace("WARNING", "Tidyup map called when not setup.");
        return;
    }
    // Gives back the registrations as well, so the button, analog and POV modules must still be up
    // at this point.
    drop_all(nullptr);
    maps.setup = false;
}

std::int32_t map_load_text(const char* name, const char* text, std::size_t size, std::string* fault)
{
    if (!maps.setup) {
        input_trace("WARNING", "Map load called when not setup.");
        return 0;
    }
    // The symbol marks each record with its source, and map_unload needs the same name to find
    // them. Loading one name twice without unloading adds its records a second time.
    sSymbol* file = getsym(name);
    if (const char* failure = parse(file, text, size)) {
        // A caller that passes no fault string can't be told about a bad file, so the program
        // stops; otherwise it gets the message and 0.
        if (!fault)
            stop(failure, file->name);
        // What the file gave before its fault goes with it.
        drop_all(file);
        // snprintf cuts a longer message at 159 characters.
        char message[160];
        std::snprintf(message, sizeof message, failure, file->name);
        *fault = message;
        return 0;
    }
    return 1;
}

std::int32_t map_load(const spath* path, const char* name, std::string* fault)
{
    if (!maps.setup) {
        input_trace("WARNING", "Map load called when not setup.");
        return 0;
    }
    sfile* f = sfopen(path, name, "rt");
    // *fault stays untouched here, so a caller that passes an empty string can tell a file that
    // didn't open from one that was refused.
    if (f == nullptr) {
        return 0;
    }
    // A file far larger than any map is refused before it is read.
    std::int32_t size = 0;
    // When sfseek answers 0, the size check is left out and the file is simply read. When sfgetpos
    // answers 0, the file is refused like one that is too large.
    if (sfseek(f, 2, 0) && (!sfgetpos(f, &size) || size > MAP_FILE_MAX)) {
        // Closed before the message is made, since both ways on from here, stop and return, leave
        // f behind.
        sfclose(f);
        char message[160];
        std::snprintf(message, sizeof message, "over %" PRId32 " bytes, larger than any map", MAP_FILE_MAX);
        if (!fault)
            stop("Map file %s is %s", name, message);
        *fault = message;
        return 0;
    }
    // The size check has moved the position, so reading must start over from the beginning.
    sfseek(f, 0, 0);
    // Character by character, so an archive member ends where the file
    // layer says it does.
    std::string text;
    for (int c; (c = sfgetc(f)) != -1;) {
        text.push_back(static_cast<char>(c));
    }
    sfclose(f);
    return map_load_text(name, text.data(), text.size(), fault);
}

void map_unload(const char* name)
{
    if (!maps.setup) {
        input_trace("WARNING", "Map unload called when not setup.");
        return;
    }
    drop_all(getsym(name));
}

void map_button(std::int32_t type, const char* name, VButton_callback callback, std::int32_t user)
{
    if (!maps.setup) {
        input_trace("WARNING", "Map button \"%s\" called when maps not setup", name != nullptr ? name : "");
        return;
    }
    if (name == nullptr) {
        input_trace("WARNING", "Null symbol passed to map button");
        return;
    }
    sSymbol* binding = getsym(name);
    // One name may stand for several buttons: if both Space and Enter are bound to it, each gets
    // its own registration with the same callback and user value.
    for (Button_map& m : maps.buttons) {
        if (m.binding != binding) {
            continue;
        }
        // Skips just this record and goes on, so a further call after another file is loaded
        // registers the records that have no handle yet and leaves the others alone.
        if (m.handle != -1) {
            input_trace("WARNING", "Button \"%s\" already mapped.", name);
            continue;
        }
        // The file supplies code, mask and state; the caller supplies the type, the callback and
        // the user value.
        m.handle = vbutton_register(type, m.code, m.mask, m.state, callback, user);
    }
}

void map_analog(const char* name, std::int32_t* target)
{
    map_channel(analog_kind, name, target);
}

void map_pov(const char* name, std::int32_t* target)
{
    map_channel(pov_kind, name, target);
}

void map_unmap_button(const char* name)
{
    if (!maps.setup) {
        input_trace("WARNING", "Unmap button \"%s\" called when maps not setup", name);
        return;
    }
    unmap_button_symbol(getsym(name));
}

void map_unmap_analog(const char* name)
{
    if (!maps.setup) {
        input_trace("WARNING", analog_kind.unmap_not_setup, name);
        return;
    }
    unmap_channel(analog_kind, getsym(name));
}

void map_unmap_pov(const char* name)
{
    if (!maps.setup) {
        input_trace("WARNING", pov_kind.unmap_not_setup, name);
        return;
    }
    unmap_channel(pov_kind, getsym(name));
}

std::int32_t map_button_code(const char* name)
{
    return name != nullptr ? lookup(button_names, name) : -1;
}

const char* map_button_name_at(std::int32_t i, std::int32_t* code)
{
    // Lets a caller list the names by counting i up from 0 until null comes back. A code with two
    // names turns up twice, as 27 does for Escape and Esc. The names are constants and stay valid
    // for the whole run.
    if (i < 0 || i >= static_cast<std::int32_t>(std::size(button_names))) {
        return nullptr;
    }
    if (code != nullptr) {
        *code = button_names[i].code;
    }
    return button_names[i].name;
}

namespace {
template <typename T>
const T* nth(const std::list<T>& list, std::int32_t i)
{
    // Index 0 is the record loaded last, and a load or an unload shifts the numbers. Each call
    // walks from the front, so the cost grows with i. The pointer is good only until its record is
    // dropped.
    if (i < 0 || i >= static_cast<std::int32_t>(list.size())) {
        return nullptr;
    }
    return &*std::next(list.begin(), i);
}
}  // namespace

std::int32_t map_button_count() { return static_cast<std::int32_t>(maps.buttons.size()); }
const Button_map* map_button_at(std::int32_t i) { return nth(maps.buttons, i); }
std::int32_t map_analog_count() { return static_cast<std::int32_t>(maps.analogs.size()); }
const Analog_map* map_analog_at(std::int32_t i) { return nth(maps.analogs, i); }
std::int32_t map_pov_count() { return static_cast<std::int32_t>(maps.povs.size()); }
const Analog_map* map_pov_at(std::int32_t i) { return nth(maps.povs, i); }
