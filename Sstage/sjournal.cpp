// The sound-stage journal: recording the stage's calls and replaying them.
#include "Sstage/sjournal.h"

#include <cmath>
#include <cstring>

#include "Graph/gmath.h"
#include "Sstage/sstage.h"
#include "core/fileio.h"
#include "core/tokens.h"

namespace {

// Writes the stage's calls to a text file and feeds them back to the stage later. One Journal
// object holds either a recording or a replay, and an open file in it keeps another from starting.
// While recording, the stage calls sstage_journal_call() and then sstage_journal_arg() once per
// announced argument; the last one closes the record. In a replay, sstage_replay_frame() steps
// through records up to the next frame marker, and read_record() checks name, types and ranges
// before sstage_journal_step() turns a record into a stage call.
constexpr const char* kNames[] = {
    nullptr,
    "sstage_open_file_replay",
    "sstage_make_inst",
    "sstage_play_inst",
    "sstage_update_inst",
    "sstage_sound_attenuation_shape",
    "sstage_update_replay",
    "sstage_set_listener",
    "sstage_free_handle",
    "sstage_kill_inst",
};
constexpr std::int32_t kRecords = 9;

// The argument types each record must carry, in order.
struct Shape {
    int count;
    int types[SJ_ARGS_MAX];
};
// Indexed by record id like kNames, so a new record needs a row in both tables, a higher kRecords
// and a case in sstage_journal_step(). Row 0 is filler, because record_id() answers 0 for an
// unknown name.
constexpr Shape kShapes[kRecords + 1] = {
    {0, {}},
    {3, {SJ_TEXT, SJ_UNSIGNED, SJ_UNSIGNED}},
    {8, {SJ_UNSIGNED, SJ_UNSIGNED, SJ_SIGNED, SJ_SIGNED, SJ_FLOAT, SJ_VECTOR, SJ_SIGNED, SJ_SIGNED}},
    {1, {SJ_UNSIGNED}},
    {4, {SJ_UNSIGNED, SJ_VECTOR, SJ_VECTOR, SJ_VECTOR}},
    {3, {SJ_UNSIGNED, SJ_UNSIGNED, SJ_UNSIGNED}},
    {1, {SJ_UNSIGNED}},
    {5, {SJ_UNSIGNED, SJ_VECTOR, SJ_VECTOR, SJ_VECTOR, SJ_VECTOR}},
    {1, {SJ_UNSIGNED}},
    {1, {SJ_UNSIGNED}},
};

struct Journal {
    bool recording = false;
    bool replaying = false;
    bool ended = false;     // the replayed journal ran out or went bad
    bool at_end = false;    // the end of the file came where a record would start
    bool damaged = false;   // it ended on a record it could not take
    std::uint32_t frame = 0;
    sfile* file = nullptr;
    bool writing = false;   // file was opened for writing
    int args_left = 0;      // arguments still due in the record being written
    bool marker = false;    // the record applied last was a frame marker
};

Journal j;

void write_end()
{
    // The length 2 counts the terminating zero, as strlen(name) + 1 does for the record name.
    sfwrite_word(j.file, ")", 2);
    sfwrite_newline(j.file);
}

struct Arg {
    int type = 0;
    char text[SJ_TEXT_MAX + 1] = "";
    std::uint32_t u = 0;
    std::int32_t i = 0;
    float f = 0.0f;
    GVector v{0, 0, 0};
};

// The type code comes first and decides which member is filled. The other members keep what an
// earlier record left there when the caller reuses the array, so read them by type.
bool read_arg(sfile* f, Arg& a)
{
    std::uint32_t type = 0;
    if (!sfread_uint(f, &type)) return false;
    a.type = static_cast<int>(type);
    switch (type) {
    case SJ_TEXT: return sfread_quoted(f, a.text, sizeof a.text) == 1;
    case SJ_UNSIGNED: return sfread_uint(f, &a.u) == 1;
    case SJ_SIGNED: return sfread_int(f, &a.i) == 1;
    // Infinity and NaN are refused here, since the float goes on into the stage's volume
    // arithmetic.
    case SJ_FLOAT: return sfread_float(f, &a.f) == 1 && std::isfinite(a.f);
    case SJ_VECTOR: {
        std::int32_t v[3] = {0, 0, 0};
        if (!sfio_int3(f, 1, v)) return false;
        a.v = {v[0], v[1], v[2]};
        return true;
    }
    default: return false;  // an unknown type has no value we could skip
    }
}

std::int32_t record_id(const char* name)
{
    for (std::int32_t id = 1; id <= kRecords; ++id)
        if (std::strcmp(name, kNames[id]) == 0) return id;
    return 0;
}

// Whether the arguments are fit for the stage call they feed.
bool fit(std::int32_t id, const Arg* a)
{
    switch (id) {
    case SJ_OPEN_FILE:
        // Handle number 0 would make the stage pick a number itself, and later records name the
        // handle by its recorded number.
        return sstage_plain_name(a[0].text) && a[2].u >= 1 && a[2].u < SSTAGE_HANDLES;
    case SJ_MAKE_INST:
        // An id of 0 would get a fresh id from the stage, so later records would miss the
        // instance. Loops stop at 32767 because start() narrows them to 16 bits.
        return a[0].u != 0 && a[1].u < SSTAGE_HANDLES && a[7].i >= -1 && a[7].i <= 32767;
    default: return true;
    }
}

enum class Read { record, end, bad };

// The next record of a replayed journal, read and checked but not applied:
// its id and arguments. Only separators left is the journal's end.
Read read_record(sfile* f, std::int32_t* id, Arg (&args)[SJ_ARGS_MAX])
{
    sfskip_separators(f);
    // Takes one character and puts it back, to tell a file that ends between records from one cut
    // inside a record.
    const int next = sfgetc(f);
    if (next < 0) return Read::end;
    sfungetc(f, next);
    char word[SJ_NAME_MAX + 1];
    char name[SJ_NAME_MAX + 1];
    std::uint32_t count = 0;
    // The count is bounded before the loop below uses it to index args, which has SJ_ARGS_MAX
    // places.
    if (!sfread_word(f, word, sizeof word) || std::strcmp(word, "(") != 0 ||
        !sfread_word(f, name, sizeof name) || !sfread_uint(f, &count) ||
        count > SJ_ARGS_MAX)
        return Read::bad;
    for (std::uint32_t k = 0; k < count; ++k)
        if (!read_arg(f, args[k])) return Read::bad;
    if (!sfread_word(f, word, sizeof word) || std::strcmp(word, ")") != 0) return Read::bad;

    *id = record_id(name);
    if (*id == 0) return Read::bad;
    const Shape& shape = kShapes[*id];
    // Count and types must match before fit() and the step read arguments by position; after this,
    // a[7] of a make record is known to hold a signed value.
    if (static_cast<int>(count) != shape.count) return Read::bad;
    for (int k = 0; k < shape.count; ++k)
        if (args[k].type != shape.types[k]) return Read::bad;
    return fit(*id, args) ? Read::record : Read::bad;
}

}  // namespace

int sstage_check_journal(const spath* path, const char* name, std::uint32_t* frames)
{
    *frames = 0;
    sfile* f = path && name ? sfopen(path, name, "rb") : nullptr;
    if (!f) return 0;
    std::int32_t id = 0;
    Arg args[SJ_ARGS_MAX];
    Read r;
    // Markers 2, 3 and 4 leave 3 in *frames. The 0 written by sstage_stop_journal() is passed
    // over, so it does not wipe the count.
    while ((r = read_record(f, &id, args)) == Read::record)
        // The counter starts at 1, and each frame's end writes the next one.
        if (id == SJ_UPDATE && args[0].u > 0) *frames = args[0].u - 1;
    sfclose(f);
    return r == Read::end ? 1 : 0;
}

const char* sstage_journal_name(std::int32_t id)
{
    return id >= 1 && id <= kRecords ? kNames[id] : nullptr;
}

int sstage_journal_recording() { return j.recording ? 1 : 0; }
int sstage_journal_replaying() { return j.replaying ? 1 : 0; }
std::uint32_t sstage_journal_next_frame() { return ++j.frame; }
std::uint32_t sstage_journal_frame() { return j.frame; }

// count must equal the number of sstage_journal_arg() calls that follow. The closing bracket is
// written when args_left reaches 0, so too few leave the record open and surplus ones are dropped.
void sstage_journal_call(const char* name, int count)
{
    // A replay has a file too, but writing is false. The stage calls it makes journal themselves
    // as usual, and this test keeps them out of the file being read.
    if (!j.file || !j.writing || !name) return;
    sfwrite_word(j.file, "(", 2);
    sfwrite_word(j.file, name, std::strlen(name) + 1);
    const std::int32_t n = count;
    sfwrite_int(j.file, &n);
    j.args_left = count;
    if (count <= 0) write_end();
}

void sstage_journal_arg(int type, const void* value)
{
    if (!j.file || !j.writing || j.args_left <= 0) return;
    const std::uint32_t code = static_cast<std::uint32_t>(type);
    sfwrite_uint(j.file, &code);
    switch (type) {
    case SJ_TEXT:
        sfwrite_quoted(j.file, value ? static_cast<const char*>(value) : "", SJ_TEXT_MAX + 1);
        break;
    case SJ_UNSIGNED: {
        const std::uint32_t zero = 0;
        sfwrite_uint(j.file, value ? static_cast<const std::uint32_t*>(value) : &zero);
        break;
    }
    case SJ_SIGNED: {
        const std::int32_t zero = 0;
        sfwrite_int(j.file, value ? static_cast<const std::int32_t*>(value) : &zero);
        break;
    }
    case SJ_FLOAT: {
        const float zero = 0.0f;
        sfwrite_float(j.file, value ? static_cast<const float*>(value) : &zero);
        break;
    }
    case SJ_VECTOR: {
        std::int32_t v[3] = {0, 0, 0};
        if (value) {
            const auto* g = static_cast<const GVector*>(value);
            v[0] = g->x, v[1] = g->y, v[2] = g->z;
        }
        sfio_int3(j.file, 0, v);
        break;
    }
    default: break;
    }
    if (--j.args_left == 0) write_end();
}

int sstage_start_record(const spath* path, const char* name)
{
    if (!sstage_is_open() || j.file || !path || !name) return 0;
    sfile* f = sfopen(path, name, "w");
    if (!f) return 0;
    // The state is filled in before sstage_journal_state(), because the writers test file and
    // writing. That snapshot gives the replay the samples and instances that exist already.
    j = Journal{};
    j.file = f;
    j.writing = true;
    j.recording = true;
    // The counter is raised before it is written, so the first update's marker carries 2.
    j.frame = 1;
    sstage_journal_state();
    return 1;
}

int sstage_start_replay(const spath* path, const char* name)
{
    if (!sstage_is_open() || j.file || !path || !name) return 0;
    sfile* f = sfopen(path, name, "rb");
    if (!f) return 0;
    j = Journal{};
    j.file = f;
    j.replaying = true;
    return 1;
}

int sstage_stop_journal()
{
    if (j.recording) {
        // Ends recording for those who ask, while file and writing stay set so that the closing
        // marker below still gets written.
        j.recording = false;
        j.frame = 0;
        const std::uint32_t zero = 0;
        sstage_journal_call(kNames[SJ_UPDATE], 1);
        sstage_journal_arg(SJ_UNSIGNED, &zero);
        sfclose(j.file);
        // Forgets the closed file; a pointer left here would keep the next journal from starting.
        j = Journal{};
        return 1;
    }
    if (j.replaying) {
        sfclose(j.file);
        j = Journal{};
        return 1;
    }
    return 0;
}

int sstage_journal_step()
{
    if (!j.replaying || !j.file || j.ended) return 0;
    std::int32_t id = 0;
    Arg args[SJ_ARGS_MAX];
    const Read r = read_record(j.file, &id, args);
    if (r != Read::record) {
        j.at_end = r == Read::end;  // not damage
        return 0;
    }

    const Arg* a = args;
    j.marker = id == SJ_UPDATE;
    // The stage's answers are ignored: a call it turns down, such as a sample that will not open,
    // does not end the replay.
    switch (id) {
    case SJ_OPEN_FILE:
        sstage_open_file_replay(a[0].text, static_cast<std::int32_t>(a[1].u),
                                static_cast<std::int32_t>(a[2].u));
        break;
    case SJ_MAKE_INST:
        sstage_make_inst_with_id(a[0].u, static_cast<std::int32_t>(a[1].u), a[2].i, a[3].i, a[4].f,
                                 &a[5].v, a[6].i, a[7].i);
        break;
    case SJ_PLAY_INST: sstage_play_inst(a[0].u); break;
    case SJ_UPDATE_INST: sstage_update_inst(a[0].u, &a[1].v, &a[2].v, &a[3].v); break;
    case SJ_ATTENUATION:
        sstage_sound_attenuation_shape(a[0].u, static_cast<std::int32_t>(a[1].u),
                                       static_cast<std::int32_t>(a[2].u));
        break;
    // Takes over the counter but does not run sstage_update_replay(); the replaying program has to
    // update the stage itself.
    case SJ_UPDATE: j.frame = a[0].u; break;
    case SJ_SET_LISTENER: break;  // the replaying program places the listener itself
    case SJ_FREE_HANDLE: sstage_free_handle(static_cast<std::int32_t>(a[0].u)); break;
    case SJ_KILL_INST: sstage_kill_inst(a[0].u); break;
    default: return 0;
    }
    return 1;
}

std::int32_t sstage_replay_frame()
{
    if (!sstage_is_open() || !j.replaying) return 0;
    if (j.ended) return -1;
    // Applies records up to and including the marker. With make, play and marker 2 next in the
    // file, one call applies both and answers 2.
    do {
        if (!sstage_journal_step()) {
            j.ended = true;  // later frames answer -1 at once
            j.damaged = !j.at_end;
            return -1;
        }
    } while (!j.marker);
    return static_cast<std::int32_t>(j.frame);
}

int sstage_journal_damaged() { return j.replaying && j.damaged ? 1 : 0; }
