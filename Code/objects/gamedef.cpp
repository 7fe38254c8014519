/*
 * Keeps the game's rules (episodes, levels, missions, messages, kill texts) read from a text file,
 * along with language-dependent file names, ship names and shape folders. read_game_def empties
 * the tables and feeds lines to read_rules_line, which picks a reader by the first word; a level
 * block takes further lines from the same Line_reader. Episode lines must come before the blocks,
 * missions and secrets that refer to them. Lookups count episodes and levels from 1, and the rule
 * texts they return last until the tables change. read_language has to run before the names it
 * sets are used.
 */
#include "Code/objects/gamedef.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "Code/objects/folders.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/notices.h"
#include "Code/objects/playstate.h"
#include "Code/objects/utils.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/stop.h"
#include "core/tokens.h"
#include "Graph/gdriver.h"
#include "Graph/gsurface.h"
#include "Graph/texfile.h"
#include "platform/strings.h"
#include "World/shape.h"

char language_letter = 'E';
// Non-zero makes read_language take language_override_letter and open no file.
std::int32_t language_override = 0;
char language_override_letter = 0;

namespace {

struct Mission {
    std::int32_t episode = 0, level = 0;
    std::string picture;
    std::vector<std::string> lines;
};

// missions and secrets cover the levels from the start; titles, files and net_files stay empty
// until the episode's level block is read, so the lookups check their sizes.
struct Episode {
    std::int32_t number = 0;
    std::string name;
    std::int32_t level_count = 0;
    std::int32_t secrets[EPISODE_LEVELS_MAX] = {};
    std::int32_t network = 0;
    std::int32_t levels_read = 0;
    std::vector<std::string> titles, files, net_files;
    std::vector<Mission> missions;
};

// next() moves on before it answers, so three texts come as 0, 1, 2, 0 and current() gives null
// until the first next().
struct Rotation {
    std::vector<std::string> texts;
    int position = -1;  // none taken yet
    const char* current() const { return position < 0 ? nullptr : texts[std::size_t(position)].c_str(); }
    const char* next()
    {
        if (texts.empty())
            return nullptr;
        position = (position + 1) % int(texts.size());
        return current();
    }
};

std::vector<Episode> episodes;
std::map<std::int32_t, std::vector<std::string>> messages;
Rotation kill_texts, suicide_texts;

std::string rules_read = "the rules file";  // the name the rules were last read from
std::string rules_name = "GAME.DEF", library_name = "STRING.DLL", gui_folder = "gui", credits_name = "G_OVER.TXT";

char ship_shapes[SHIP_TYPES][SHIP_NAME_MAX + 1];  // room for the terminator of a 16-character name
char ship_anims[SHIP_TYPES][SHIP_NAME_MAX + 1];

void default_ship_names()
{
    for (int t = 0; t < SHIP_TYPES; ++t) {
        // Types count from 0 and files from 1: type 0 gets ship1.fsd, type 15 ship16.fsd, and
        // later types skull.fsd.
        if (t < 16)
            std::snprintf(ship_shapes[t], sizeof ship_shapes[t], "ship%d.fsd", t + 1);
        else
            std::snprintf(ship_shapes[t], sizeof ship_shapes[t], "skull.fsd");
        ship_anims[t][0] = 0;
    }
}

// The comma expression fills the names during static initialisation, so no set-up call is needed;
// true merely gives the constant a value.
[[maybe_unused]] const bool ship_names_made = (default_ship_names(), true);

// Episode e sits at index e - 1. The pointer is good only until the episode list next changes,
// since the vector may move its elements.
Episode* find_episode(std::int32_t e)
{
    if (e < 1 || e > std::int32_t(episodes.size()))
        return nullptr;
    return &episodes[std::size_t(e - 1)];
}

// A null episode is simply false, so the result of find_episode can be passed in unchecked.
bool level_in(const Episode* ep, std::int32_t l) { return ep && l >= 1 && l <= ep->level_count; }

// ---- the rules file's lines

constexpr std::size_t LINE_MAX = 1024;

// A cursor over one line, which it refers to and does not copy. A reader that fails moves past
// blanks at most, so the caller can try another form at the same place.
struct Line {
    const std::string& text;
    std::size_t at = 0;

    void blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    bool done() const { return at >= text.size(); }
    // The keyword, compared without case over its own length.
    bool word(const char* keyword)
    {
        // Nothing is required after the keyword, so Message5 reads as Message and then the number
        // 5.
        blanks();
        const std::size_t n = std::strlen(keyword);
        if (text.size() - at < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(keyword[i])))
                return false;
        at += n;
        return true;
    }
    bool number(std::int32_t* out)
    {
        blanks();
        std::size_t i = at;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        const std::size_t digits = i;
        std::int64_t v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = v * 10 + (text[i++] - '0');
            // Checked after each digit, so v cannot overflow its 64 bits; 2147483648 is refused
            // with either sign.
            if (v > INT32_MAX)
                return false;
        }
        if (i == digits)
            return false;
        at = i;
        *out = std::int32_t(negative ? -v : v);
        return true;
    }
    // A double-quoted text of min..max characters.
    bool quoted(std::string* out, std::size_t min, std::size_t max)
    {
        blanks();
        if (at >= text.size() || text[at] != '"')
            return false;
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            return false;
        // For "abc" with the opening quote at 0, end is 4 and n is 3. There is no escape for a
        // quote inside the text.
        const std::size_t n = end - at - 1;
        if (n < min || n > max)
            return false;
        *out = text.substr(at + 1, n);
        at = end + 1;
        return true;
    }
};

// Reads the lines of a file; a line longer than LINE_MAX counts as an error
// line (false), kept as the line that stopped the reading.
struct Line_reader {
    sfile* f;
    std::int32_t number = 0;
    bool too_long = false;
    // False only at the end of the file; a last line without a newline is still returned. Carriage
    // returns are dropped, so they do not count towards LINE_MAX.
    bool next(std::string* line)
    {
        line->clear();
        int c = sfgetc(f);
        if (c < 0)
            return false;
        ++number;
        while (c >= 0 && c != '\n') {
            if (c != '\r')
                *line += char(c);
            c = sfgetc(f);
        }
        if (line->size() > LINE_MAX)
            too_long = true;
        return true;
    }
};

[[noreturn]] void line_error(std::int32_t line, const char* file)
{
    stop("%s, %d: line %d, Error while reading Game DATA\n(line %d of %s)\n", __FILE_NAME__, __LINE__, line, line,
         file);
}

bool read_episode(Line& l)
{
    Episode ep;
    if (!l.quoted(&ep.name, 1, EPISODE_NAME_MAX) || !l.number(&ep.level_count) || ep.level_count < 1 ||
        ep.level_count > EPISODE_LEVELS_MAX)
        return false;
    ep.network = l.word("Network") ? 1 : 0;
    // Numbers follow the order in the file: with two episodes read, the next is 3 and lands at
    // index 2, where find_episode looks.
    ep.number = std::int32_t(episodes.size()) + 1;
    // One blank mission per level, so read_mission can index by level - 1 without growing the
    // vector.
    for (std::int32_t i = 1; i <= ep.level_count; ++i) {
        Mission m;
        m.episode = ep.number;
        m.level = i;
        ep.missions.push_back(m);
    }
    episodes.push_back(std::move(ep));
    return true;
}

// The level block of an episode; false on a line error, which then is the
// reader's current line.
bool read_level_block(Line& first, Line_reader& reader)
{
    std::string name;
    if (!first.quoted(&name, 1, EPISODE_NAME_MAX))
        return false;
    Episode* ep = nullptr;
    for (Episode& e : episodes)
        if (e.name == name)
            ep = &e;
    if (!ep)
        return false;
    if (ep->levels_read)
        stop("%s, %d: Line %d, already read levels for episode %s", __FILE_NAME__, __LINE__, reader.number,
             ep->name.c_str());
    std::string text;
    // The titles read so far count the levels, so a block takes exactly level_count lines; a blank
    // line among them stops the game and the file's end is a line error.
    while (std::int32_t(ep->titles.size()) < ep->level_count) {
        if (!reader.next(&text) || reader.too_long)
            return false;
        // A new cursor for each line, as text now holds other characters and the position must
        // start from 0.
        Line l{text};
        l.blanks();
        if (l.done()) {
            stop("%s, %d: Line %d, not enough levels for episode \"%s\"", __FILE_NAME__, __LINE__, reader.number,
                 ep->name.c_str());
        }
        std::string title, file, net_file;
        if (!l.word("Level") || !l.quoted(&title, 1, LEVEL_TITLE_MAX))
            return false;
        // A level that the game can go to needs a world file; a network
        // level's objects may all come from its network file.
        if (!l.quoted(&file, ep->network ? 0 : 1, LEVEL_FILE_MAX))
            return false;
        if (ep->network && !l.quoted(&net_file, 0, LEVEL_FILE_MAX))
            return false;
        ep->titles.push_back(title);
        ep->files.push_back(file);
        if (ep->network)
            ep->net_files.push_back(net_file);
    }
    ep->levels_read = 1;
    return true;
}

bool read_message(Line& l)
{
    std::int32_t n;
    if (!l.number(&n) || n < 0)
        return false;
    std::vector<std::string> strings;
    std::string s;
    while (strings.size() < MESSAGE_STRINGS_MAX && l.quoted(&s, 1, MESSAGE_TEXT_MAX))
        strings.push_back(s);
    // Whatever stopped the loop, be it a text too long, one too many or a stray word, is still on
    // the line and makes it an error.
    l.blanks();
    if (strings.empty() || !l.done())
        return false;
    // A number seen before: its strings are written over the earlier ones,
    // and the entry grows when the new line has more.
    std::vector<std::string>& entry = messages[n];
    // Growing only: an entry of three strings given a new line with two keeps its third.
    if (entry.size() < strings.size())
        entry.resize(strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i)
        entry[i] = strings[i];
    return true;
}

bool read_mission(Line& l)
{
    std::int32_t e, lv;
    if (!l.number(&e) || !l.number(&lv) || e < 1 || lv < 1)
        return false;
    Episode* ep = find_episode(e);
    // An unknown episode stops the game here, while a level beyond the episode's count is an
    // ordinary line error.
    if (!ep)
        stop("Illegal episode number %d level %d in mission string.  (In rpl bit) ", e, lv);
    if (!level_in(ep, lv))
        return false;
    std::string picture, s;
    if (!l.quoted(&picture, 1, MISSION_PICTURE_MAX))
        return false;
    std::vector<std::string> lines;
    while (lines.size() < MISSION_LINES_MAX && l.quoted(&s, 1, MISSION_LINE_MAX))
        lines.push_back(s);
    l.blanks();
    if (lines.empty() || !l.done())
        return false;
    Mission& m = ep->missions[std::size_t(lv - 1)];
    m.picture = picture;
    m.lines = lines;
    return true;
}

bool read_secrets(Line& l)
{
    std::int32_t e, lv, count;
    if (!l.number(&e) || !l.number(&lv) || !l.number(&count) || e < 1 || lv < 1 || count < 0)
        return false;
    Episode* ep = find_episode(e);
    if (!level_in(ep, lv))
        return false;
    ep->secrets[lv - 1] = count;
    return true;
}

bool read_text(Line& l, Rotation* list, std::size_t max)
{
    std::string s;
    if (!l.quoted(&s, 1, max))
        return false;
    list->texts.push_back(s);
    return true;
}

// One line; false on a line error.
bool read_rules_line(const std::string& text, Line_reader& reader)
{
    Line l{text};
    l.blanks();
    if (l.done())
        return true;
    if (text[l.at] == '"')
        return read_level_block(l, reader);
    if (l.word("Episode"))
        return read_episode(l);
    if (l.word("Message"))
        return read_message(l);
    if (l.word("Kill"))
        return read_text(l, &kill_texts, KILL_TEXT_MAX);
    if (l.word("Suicide"))
        return read_text(l, &suicide_texts, SUICIDE_TEXT_MAX);
    if (l.word("MISSION"))
        return read_mission(l);
    if (l.word("SECRETS"))
        return read_secrets(l);
    return false;
}

void set_base_names(char letter)
{
    rules_name = "GAME";
    library_name = "STRING";
    gui_folder = "gui";
    credits_name = "G_OVER";
    // E adds no letter; F, for example, gives GAMEF.DEF, STRINGF.DLL, guiF and G_OVERF.TXT.
    if (letter != 'E') {
        rules_name += letter;
        library_name += letter;
        gui_folder += letter;
        credits_name += letter;
    }
    rules_name += ".DEF";
    library_name += ".DLL";
    credits_name += ".TXT";
}

// Whatever is not an English letter, a negative end-of-file result included, becomes E.
char checked_letter(int c)
{
    if (c >= 'a' && c <= 'z')
        return char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return char(c);
    return 'E';
}

}  // namespace

void read_language(const char* name)
{
    char letter;
    if (language_override) {
        letter = checked_letter(static_cast<unsigned char>(language_override_letter));
    } else {
        sfile* f = working_spath && name ? sfopen(working_spath, name, "r") : nullptr;
        if (!f) {
            notice_post("The language file %s is missing: the game is in English.", name ? name : "");
            return;
        }
        const int first = sfgetc(f);
        sfclose(f);
        if (first < 0)
            notice_post("The language file %s is empty: the game is in English.", name);
        letter = checked_letter(first);
    }
    set_base_names(letter);
    language_letter = letter;
}

const char* rules_file_name() { return rules_name.c_str(); }
const char* string_library_name() { return library_name.c_str(); }

// Opens the library anew for each call and copies the text before freeing it. The result is empty
// if the library cannot be loaded.
std::string library_text(std::uint32_t id, std::int32_t max)
{
    std::string out;
    if (Plat_strings* strings = plat_strings_load(string_library_name())) {
        char buffer[256];
        // One more than max leaves room for the terminator: 20 asks for 21, and a max above 255 is
        // held to the 256 of the buffer.
        plat_strings_get(strings, id, buffer, std::min<std::int32_t>(max + 1, sizeof buffer));
        out = buffer;
        plat_strings_free(strings);
    }
    return out;
}
const char* frontend_shape_folder() { return gui_folder.c_str(); }
const char* credits_file_name() { return credits_name.c_str(); }

std::int32_t read_game_def(const char* name)
{
    // The readers append, so the old rules have to go first.
    free_game_def();
    sfile* f = data_spath && name ? sfopen(data_spath, name, "r") : nullptr;
    if (!f)
        stop("%s, %d: Could not open %s file!\n", __FILE_NAME__, __LINE__, name ? name : "");
    Line_reader reader{f};
    std::string text;
    std::int32_t bad_line = 0;
    while (reader.next(&text)) {
        if (reader.too_long || !read_rules_line(text, reader)) {
            // After a failure further down a level block this is the line that failed, as the
            // block uses the same reader.
            bad_line = reader.number;
            break;
        }
    }
    sfclose(f);
    rules_read = name;
    if (bad_line) {
        // line_error does not return, so the half-read tables are emptied before it.
        free_game_def();
        line_error(bad_line, name);
    }
    return 1;
}

// Text pointers handed out earlier die here, and both rotations go back to none taken.
void free_game_def()
{
    episodes.clear();
    messages.clear();
    kill_texts = Rotation{};
    suicide_texts = Rotation{};
}

std::int32_t episode_count() { return std::int32_t(episodes.size()); }

const char* episode_name(std::int32_t e)
{
    const Episode* ep = find_episode(e);
    return ep ? ep->name.c_str() : nullptr;
}

std::int32_t episode_level_count(std::int32_t e)
{
    const Episode* ep = find_episode(e);
    return ep ? ep->level_count : 0;
}

std::int32_t episode_is_network(std::int32_t e)
{
    const Episode* ep = find_episode(e);
    return ep ? ep->network : 0;
}

const char* level_title(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    // An episode whose level block has not been read has no titles, so the size is tested as well
    // as the level.
    return level_in(ep, l) && std::size_t(l) <= ep->titles.size() ? ep->titles[std::size_t(l - 1)].c_str() : nullptr;
}

const char* level_file(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    return level_in(ep, l) && std::size_t(l) <= ep->files.size() ? ep->files[std::size_t(l - 1)].c_str() : nullptr;
}

const char* level_net_file(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    return level_in(ep, l) && ep->network && std::size_t(l) <= ep->net_files.size()
               ? ep->net_files[std::size_t(l - 1)].c_str()
               : nullptr;
}

std::int32_t level_secret_count(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    return level_in(ep, l) ? ep->secrets[l - 1] : 0;
}

const char* mission_picture(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    return level_in(ep, l) && !ep->missions[std::size_t(l - 1)].picture.empty()
               ? ep->missions[std::size_t(l - 1)].picture.c_str()
               : nullptr;
}

std::int32_t mission_line_count(std::int32_t e, std::int32_t l)
{
    const Episode* ep = find_episode(e);
    return level_in(ep, l) ? std::int32_t(ep->missions[std::size_t(l - 1)].lines.size()) : 0;
}

const char* mission_line(std::int32_t e, std::int32_t l, std::int32_t n)
{
    // n counts from 0, unlike e and l. A bad episode or level has a count of 0 and is turned away
    // here, so find_episode below cannot give null.
    if (n < 0 || n >= mission_line_count(e, l))
        return nullptr;
    return find_episode(e)->missions[std::size_t(l - 1)].lines[std::size_t(n)].c_str();
}

std::int32_t get_message_count(std::int32_t m)
{
    auto it = messages.find(m);
    return it == messages.end() ? 0 : std::int32_t(it->second.size());
}

// s counts from 1, and a bad number stops the game, so a caller unsure of it asks
// get_message_count first, which answers 0 for an unknown message.
const char* get_message_string(std::int32_t m, std::int32_t s)
{
    auto it = messages.find(m);
    if (it == messages.end())
        stop(" A failed get_message_string mnum %d snum %d\n(%s has no Message %d)", m, s, rules_read.c_str(), m);
    if (s < 1 || s > std::int32_t(it->second.size()))
        stop("B failed get_message_string mnum %d snum %d\n(Message %d of %s has %d strings)", m, s, m,
             rules_read.c_str(), std::int32_t(it->second.size()));
    return it->second[std::size_t(s - 1)].c_str();
}

const char* kill_text_current() { return kill_texts.current(); }
const char* kill_text_next() { return kill_texts.next(); }
const char* suicide_text_current() { return suicide_texts.current(); }
const char* suicide_text_next() { return suicide_texts.next(); }

const char* ship_shape_name(std::int32_t t) { return t >= 0 && t < SHIP_TYPES ? ship_shapes[t] : nullptr; }
const char* ship_anim_name(std::int32_t t) { return t >= 0 && t < SHIP_TYPES ? ship_anims[t] : nullptr; }

// A bad type, null or an empty name changes nothing; a name too long for the row is cut to fit.
void set_ship_shape_name(std::int32_t t, const char* name)
{
    if (t >= 0 && t < SHIP_TYPES && name && *name)
        std::snprintf(ship_shapes[t], sizeof ship_shapes[t], "%s", name);
}

void set_ship_anim_name(std::int32_t t, const char* name)
{
    if (t >= 0 && t < SHIP_TYPES && name && *name)
        std::snprintf(ship_anims[t], sizeof ship_anims[t], "%s", name);
}

// ---- shape folders

namespace {

struct Shape_folder {
    spath* shapes = nullptr;
    spath* textures = nullptr;
};
// Indexed by kind, each made at its first use and then kept; set_directories remakes only kind 1,
// when the episode changes.
Shape_folder kind_folders[5];
std::string kind1_episode;  // the episode the kind-1 folder was made for

Shape_folder make_folder(const std::string& dir)
{
    // Two paths over one folder, so that each can be freed on its own.
    Shape_folder f{game_spath(dir.c_str()), game_spath(dir.c_str())};
    // Both must exist; otherwise the pair falls back to the common shapes folder, which may itself
    // be missing and leave nulls.
    if (!f.shapes || !f.textures) {
        free_spath(f.shapes);
        free_spath(f.textures);
        f = Shape_folder{game_spath("shapes"), game_spath("shapes")};
    }
    return f;
}

}  // namespace

void set_directories(std::int32_t kind)
{
    if (kind < 0 || kind > 4)
        stop("illegal type %d set_directories", kind);
    Shape_folder& folder = kind_folders[kind];
    if (kind == 1) {
        // A replay's own episode counts while it loads and plays.
        const sGameinfo* slot0 = get_game_info(0);
        // Replay first, then slot 0, then 0, which has no name and so leaves the folder alone.
        const std::int32_t e = replay_episode ? replay_episode : slot0 ? std::int32_t(slot0->episode) : 0;
        const char* name = episode_name(e);
        // An episode that does not exist keeps the folder there is.
        if (name && (!folder.shapes || kind1_episode != name)) {
            free_spath(folder.shapes);
            free_spath(folder.textures);
            folder = make_folder(shapes_one_folder ? "shapes" : std::string("shapes/levels/") + name);
            kind1_episode = name;
        }
    } else if (!folder.shapes) {
        // Kinds 0 and 2 both use the required folder. gui_folder is taken when the folder for kind
        // 3 is first made, so read_language must have run by then.
        std::string dir = kind == 3 ? std::string("shapes/") + gui_folder : kind == 4 ? "shapes/robots" : "shapes/required";
        folder = make_folder(shapes_one_folder ? "shapes" : dir);
    }
    if (folder.shapes)
        set_shape_dir(folder.shapes);
    if (folder.textures)
        set_shape_texture_dir(folder.textures);
}

namespace {

char force_table[FORCE_ENTRIES][FORCE_NAME_MAX + 1] = {};

void fill_force_table(sfile* f)
{
    char token[FORCE_NAME_MAX + 1];
    std::int32_t n = 0;
    // Reads pairs of FORCE and a name, skips # lines and other words, and ends quietly when the
    // table is full.
    while (n < FORCE_ENTRIES && sfread_token(f, token, sizeof token)) {
        if (token[0] == '#') {
            sfskip_line(f);
            continue;
        }
        if (std::strcmp(token, "FORCE") != 0)
            continue;
        if (!sfread_token(f, token, sizeof token) || !token[0])
            stop("mess up on fill_force_buffer entry <%d>", n + 1);
        std::memcpy(force_table[n++], token, sizeof token);
    }
}

bool forced(const char* name)
{
    // Unused rows start with a zero and are passed over, so an empty name matches nothing.
    for (const char* entry : force_table)
        if (entry[0] && ::strcasecmp(entry, name) == 0)
            return true;
    return false;
}

}  // namespace

void force_texture_loading()
{
    const sGameinfo* g = get_game_info(0);
    if (!g)
        stop("%s, %d: Could not get player gameinfo struct!\n", __FILE__, __LINE__);
    const char* file = level_file(static_cast<std::int32_t>(g->episode), static_cast<std::int32_t>(g->level));
    if (!file)
        stop("%s, %d: Could not get level_name ", __FILE__, __LINE__);
    const char* dot = std::strchr(file, '.');
    if (!dot)
        stop("failed to find fullstop in <%s> make_level_extension_name", file);
    // Keeps up to and including the first dot: cave.abc has it at 4, so five characters and sat
    // make cave.sat.
    const std::string name = std::string(file, static_cast<std::size_t>(dot - file) + 1) + "sat";
    sfile* f = data_spath ? sfopen(data_spath, name.c_str(), "r") : nullptr;
    // The list is optional: a level without one forces nothing.
    if (!f)
        return;
    fill_force_table(f);
    sfclose(f);
    sList_node* list = surface_list();
    if (!list || !gfx_driver_slots.drv_load_texture)
        return;
    for (sList_node* node = list->next; node != list; node = node->next) {
        sSurface* s = reinterpret_cast<sSurface*>(node->data);
        const auto* record = static_cast<const Texture_record*>(s->loader_record);
        // The loader is tested before the record is read, as the cast above is only right for
        // surfaces of load_texture_levels.
        if (s->loader == load_texture_levels && record && forced(record->name.c_str()))
            gfx_driver_slots.drv_load_texture(s, 0);
    }
}

void gamedef_reset_state()
{
    free_game_def();
    std::memset(force_table, 0, sizeof force_table);
    language_letter = 'E';
    language_override = 0;
    language_override_letter = 0;
    set_base_names('E');
    default_ship_names();
    for (Shape_folder& f : kind_folders)
        f = Shape_folder{};  // the file layer's tidy-up frees the paths
    kind1_episode.clear();
}
