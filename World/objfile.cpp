// Objects data files (see objfile.h).

#include "World/objfile.h"

#include "World/base.h"
#include "World/param.h"
#include "core/stop.h"

#include <cinttypes>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int write_file(sfile* f)
{
    int capacity = object_capacity();
    std::fprintf(f->stream, "%d\n", capacity);
    for (Object_id id = 1; id < capacity; ++id) {
        std::fprintf(f->stream, "(%" PRId32 " ", id);
        write_object_record(f, id);
    }
    return sfclose(f);
}

// The object count at the head of a file; 0 when it is missing or out of range.
int read_capacity(sfile* f)
{
    // Held in 64 bits so that a count such as 5000000000 is compared as it stands and refused,
    // instead of being squeezed into an int before the test.
    std::int64_t capacity = 0;
    if (std::fscanf(f->stream, "%" SCNd64, &capacity) != 1 || capacity < OBJECTS_FILE_MIN_CAPACITY ||
        capacity > OBJECTS_FILE_MAX_CAPACITY)
        return 0;
    return static_cast<int>(capacity);
}

// Reads the table from f and closes it: 1 when whole. A damaged file stops
// the program, or, when fault is given, answers 0 with the stop's message in
// *fault (the objects read so far stay made).
int read_file(sfile* f, std::string* fault)
{
    char why[STOP_MESSAGE_MAX + 1];
    // The way out for each kind of damage. With a fault string the program goes on, so the file
    // has to be closed here; the 0 it answers is read_file's own answer.
    const auto damaged = [&](const char* word) {
        if (word)
            std::snprintf(why, sizeof why, "Error reading objects data file after %s\n", word);
        else
            std::snprintf(why, sizeof why, "Error reading objects data file\n");
        if (!fault)
            stop("%s", why);
        *fault = why;
        sfclose(f);
        return 0;
    };
    const int capacity = read_capacity(f);
    if (!capacity)
        return damaged(nullptr);
    // Emptying the table waits until the count has passed its test, so a file with a bad head
    // leaves the present objects alone.
    object_table_rebuild(capacity);
    for (Object_id j = 1; j < capacity; ++j) {
        if (!skip_to_char(f, '('))
            return damaged(nullptr);
        // written_id only moves the scan past the number; the object is made at j. The width 31
        // leaves room for the terminator in word.
        std::int32_t written_id = 0;
        char word[32] = "";
        int got = std::fscanf(f->stream, "%" SCNd32 " %31s", &written_id, word);
        if (got == 2) {
            // A word that find_class does not know makes no object, and the skip below then passes
            // over the rest of its record.
            if (sClass* cls = find_class(word))
                read_object_record(f, j, cls);
        }
        // Drops whatever load_state left unread. A load_state must leave its record's ")" in
        // place, or this would run on to the end of a later record.
        if (!skip_to_char(f, ')'))
            return damaged(word);
    }
    sfclose(f);
    return 1;
}

}  // namespace

void write_object_record(sfile* f, Object_id id)
{
    // Nothing but the id has been written yet, so save_state itself must begin with the class
    // word: the readers take the word after the id as the class.
    if (object_handle(id)) {
        send_msg1(id, engine_sel.save_state, to_msg(f));
        std::fputs(")\n", f->stream);
    } else {
        std::fputs("NIL )\n", f->stream);
    }
}

Object_id read_object_record(sfile* f, Object_id id, sClass* cls)
{
    // Creation already sends create and reset, so load_state overwrites default values. The
    // messages go to made rather than id, because id 0 means "take the free-list head".
    Object_id made = new_object_with_id(id, cls);
    if (!made)
        return 0;
    send_msg0(made, engine_sel.pre_load);
    send_msg1(made, engine_sel.load_state, to_msg(f));
    send_msg0(made, engine_sel.post_load);
    return made;
}

int save_objects_file(const spath* path, const char* name)
{
    sfile* f = sfopen(path, name, "w");
    return f ? write_file(f) : 0;
}

int save_objects_file_cwd(const char* name)
{
    return save_objects_file(current_dir_path, name);
}

int load_objects_file(const spath* path, const char* name)
{
    sfile* f = sfopen(path, name, "r");
    return f ? read_file(f, nullptr) : 0;
}

int try_load_objects_file(const spath* path, const char* name, std::string* fault)
{
    // Here fault must not be null: it is written without a test, and read_file takes a null one as
    // the order to stop the program.
    sfile* f = sfopen(path, name, "r");
    if (!f) {
        *fault = "cannot be read";
        return 0;
    }
    return read_file(f, fault);
}

int load_objects_file_cwd(const char* name)
{
    return load_objects_file(current_dir_path, name);
}

Objects_file_check check_objects_file(const spath* path, const char* name)
{
    Objects_file_check check;
    std::vector<std::uint8_t> bytes;
    if (!path || !name || !sfread_whole(path, name, bytes)) {
        check.fault = "cannot be read";
        return check;
    }
    const std::string text(bytes.begin(), bytes.end());
    char why[96];
    std::size_t at = 0;
    const auto blanks = [&](std::size_t p) {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        return p;
    };
    // A number at p, its end in *end; -1 when there is none.
    const auto number = [&](std::size_t p, std::size_t* end) -> std::int64_t {
        // Only plain digits count, with no sign. The loop gives up at 12 digits and answers -1, so
        // at most 11 are accepted and v cannot overflow.
        std::int64_t v = 0;
        std::size_t q = p;
        while (q < text.size() && q - p < 12 && std::isdigit(static_cast<unsigned char>(text[q])))
            v = v * 10 + (text[q++] - '0');
        *end = q;
        return q > p && q - p < 12 ? v : -1;
    };
    const std::int64_t capacity = number(blanks(0), &at);
    if (capacity < OBJECTS_FILE_MIN_CAPACITY || capacity > OBJECTS_FILE_MAX_CAPACITY) {
        std::snprintf(why, sizeof why, "holds no object count from %d to %d", OBJECTS_FILE_MIN_CAPACITY,
                      OBJECTS_FILE_MAX_CAPACITY);
        check.fault = why;
        return check;
    }
    // Each record opens with "(" and its own id, as the writer puts it, and
    // closes with a ")" before the next one opens: the reader reads a
    // record's items and then looks for that ")".
    std::size_t body = 0;  // where the record before the one sought starts its items
    // The last pass, id == capacity, seeks no record and only checks that the one before it is
    // closed. With capacity 3, passes 1 and 2 find records and pass 3 tests record 2 against the
    // end of the text.
    for (std::int64_t id = 1; id <= capacity; ++id) {
        std::size_t open = std::string::npos, after = 0;
        // An item inside a record may hold a "(" of its own, so a candidate counts only with the
        // expected id and a blank behind it: "(12 " is passed over while id 1 is sought.
        for (std::size_t p = text.find('(', at); id < capacity && p != std::string::npos; p = text.find('(', p + 1)) {
            if (number(blanks(p + 1), &after) == id && after < text.size() &&
                std::isspace(static_cast<unsigned char>(text[after]))) {
                open = p;
                break;
            }
        }
        if (id < capacity && open == std::string::npos) {
            std::snprintf(why, sizeof why, "ends before object %lld of %lld", static_cast<long long>(id),
                          static_cast<long long>(capacity - 1));
            check.fault = why;
            return check;
        }
        // A missing ")" gives npos, the largest size_t, so the one comparison covers both no
        // bracket at all and one that comes too late.
        if (id > 1 && text.find(')', body) >= (id < capacity ? open : text.size())) {
            std::snprintf(why, sizeof why, "ends inside object %lld of %lld", static_cast<long long>(id - 1),
                          static_cast<long long>(capacity - 1));
            check.fault = why;
            return check;
        }
        if (id == capacity)
            break;
        const std::size_t word = blanks(after);
        std::size_t word_end = word;
        // Cut at 31 characters like the reader's scan, so both look up the same word.
        while (word_end < text.size() && word_end - word < 31 && !std::isspace(static_cast<unsigned char>(text[word_end])))
            ++word_end;
        if (const sClass* cls = find_class(text.substr(word, word_end - word).c_str()))
            ++check.records[cls];
        body = word_end;
        at = word_end;
    }
    return check;
}
