// Object animation lists and morphs (see k_anim.h).

#include "Code/objects/k_anim.h"
#include "Code/objects/slots.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/utils.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gedit.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Plays animations on an object's shape and morphs one shape into another. A list file is parsed
// on first use and kept by name; attaching it fills a record with one animation state per slot and
// shape level, obtained through a cache of loaded files. Stepping moves the current slot's clock,
// and drawing then picks the shape level to show and applies that level's state to the render
// node. Morphs are split the same way, with a step that counts time and a draw that blends. Both
// kinds of record can be written to and read from state files and replays, and install_anim_links
// hands these functions to shell_links.
constexpr int MAX_ANIM_LISTS = 32;
constexpr int MAX_LIST_ENTRIES = 10;
constexpr int ANIM_FILE_SIZE = 40;
constexpr int MAX_EVENTS = 4;
constexpr int MAX_CACHED_ANIMS = 500;
constexpr int MAX_LEVEL_DIGIT = 9;

// One entry of a list file. `dot` is the index of the extension dot in `file`, `file_count` the
// number of level files found in an unbroken run, and the three event arrays run in parallel and
// are valid below event_count.
struct Anim_list_entry {
    std::int32_t slot;
    char file[ANIM_FILE_SIZE];
    std::int32_t file_count;
    std::int32_t dot;
    std::int32_t event_count;
    char node[MAX_EVENTS][ANIM_FILE_SIZE];
    char selector[MAX_EVENTS][ANIM_FILE_SIZE];
    std::int32_t value[MAX_EVENTS];
};

struct Anim_list {
    char name[ANIM_LIST_NAME_SIZE];
    std::int32_t count;
    Anim_list_entry entries[MAX_LIST_ENTRIES];
};

// Reading another list may move the elements of this vector, so a reference to a list must not be
// kept across a later find_anim_list.
std::vector<Anim_list>& anim_lists()
{
    static std::vector<Anim_list> lists;
    return lists;
}

// The loaded original of one file for one shape. load_anim gives out results of anim_copy and
// keeps this node for itself; free_anim_cache frees it.
struct Cached_anim {
    std::string shape, file;
    sAnim_node* anim;
};

std::vector<Cached_anim>& anim_cache()
{
    static std::vector<Cached_anim> cache;
    return cache;
}

bool file_exists(const char* name)
{
    sfile* f = sfopen(shape_dir(), name, "rb");
    if (!f)
        return false;
    sfclose(f);
    return true;
}

// The name with `digit` put before its extension dot.
void level_name(char* out, std::size_t size, const char* name, std::int32_t dot, std::int32_t digit)
{
    std::snprintf(out, size, "%s", name);
    // The digit replaces the character before the dot: "ship0.x" has its dot at 5, so digit 2 is
    // written at 4 and gives "ship2.x". A dot of 0 leaves the name as it is.
    if (dot > 0 && static_cast<std::size_t>(dot) < size)
        out[dot - 1] = static_cast<char>('0' + digit);
}

// Checks and completes an entry whose slot, file and event count the caller has just read, then
// reads its events from the same stream. A bad file name, slot or missing file stops the program.
void read_entry(Anim_list_entry& e, std::FILE* in, const char* list_name)
{
    const char* dot = std::strrchr(e.file, '.');
    if (!dot)
        stop("No file extension for anim file %s", e.file);
    if (dot == e.file)  // no character before the dot to mark the level
        stop("No level digit before the extension of anim file %s", e.file);
    if (e.slot < 0 || e.slot >= ANIM_SLOTS)
        stop("Anim slot %d out of range 0..%d in anim list %s", e.slot, ANIM_SLOTS - 1, list_name);
    e.dot = static_cast<std::int32_t>(dot - e.file);
    if (!file_exists(e.file))
        stop("Missing fkf %s", e.file);
    // The named file counts as level 0. Digits 1 to 9 are tried in order and the first gap ends
    // the run, so with files 1, 2 and 4 present the count is 3.
    e.file_count = 1;
    char name[ANIM_FILE_SIZE];
    for (std::int32_t d = 1; d <= MAX_LEVEL_DIGIT; ++d) {
        level_name(name, sizeof name, e.file, e.dot, d);
        if (!file_exists(name))
            break;
        ++e.file_count;
    }
    // The field arrives holding the number announced in the file and leaves holding the number
    // read whole, so an event cut short is not counted.
    const std::int32_t wanted = e.event_count;
    e.event_count = 0;
    for (std::int32_t j = 0; j < wanted && j < MAX_EVENTS; ++j) {
        // " node,message,number", each name cut to its field (the rest of a
        // longer name is passed over).
        int value = 0;
        if (std::fscanf(in, " %39[^,]", e.node[j]) != 1)
            break;
        // The result is not looked at: when the name fitted its field, the comma comes next and
        // there is nothing to skip.
        std::fscanf(in, "%*[^,]");
        if (std::fscanf(in, ",%39[^,]", e.selector[j]) != 1)
            break;
        std::fscanf(in, "%*[^,]");
        if (std::fscanf(in, ",%d", &value) != 1)
            break;
        e.value[j] = value;
        e.event_count = j + 1;
    }
}

// Parses the list into a local value and stores it when it is complete. Entries are read until a
// line does not give a slot, a file and an event count, or until the table is full; entries beyond
// that are not read.
Anim_list& read_anim_list(const char* name)
{
    auto& lists = anim_lists();
    if (lists.size() >= MAX_ANIM_LISTS)
        stop("Maximum number of anim lists (%d) has been reached in k_anim.c", MAX_ANIM_LISTS);
    sfile* f = sfopen(shape_dir(), name, "r");
    if (!f)
        stop("Could not open anim list file %s\n", name);
    Anim_list list{};
    std::snprintf(list.name, sizeof list.name, "%s", name);
    while (list.count < MAX_LIST_ENTRIES) {
        Anim_list_entry& e = list.entries[list.count];
        int slot = 0, events = 0;
        if (std::fscanf(f->stream, list.count ? "\n%d %39s %d" : "%d %39s %d", &slot, e.file, &events) != 3)
            break;
        e.slot = slot;
        e.event_count = events;
        read_entry(e, f->stream, name);
        ++list.count;
    }
    sfclose(f);
    lists.push_back(list);
    return lists.back();
}

// Names are compared without regard to case. The file is read on the first request, and later
// requests get the stored list.
const Anim_list& find_anim_list(const char* name)
{
    for (const Anim_list& l : anim_lists())
        if (::strcasecmp(l.name, name) == 0)
            return l;
    return read_anim_list(name);
}

Object_anim* new_record(const char* name)
{
    auto* a = new Object_anim{};
    std::snprintf(a->name, sizeof a->name, "%s", name);
    // -1 marks a slot without a loaded animation, and the same value in current and next means no
    // slot.
    for (std::int32_t& c : a->frame_count)
        c = -1;
    a->current = a->next = -1;
    return a;
}

// The object's shape levels, level 0 first (see the level digit above).
void collect_levels(Object_anim* a, sK_mobile* m)
{
    const char* own = m->shape ? world_shape_name(m->shape) : "";
    const char* dot = std::strrchr(own, '.');
    if (dot && dot != own) {
        char name[SHAPE_NAME_CHARS];
        const auto at = static_cast<std::int32_t>(dot - own);
        // Digits are tried from 0 and the first missing file or shape ends the run.
        for (std::int32_t d = 0; d < ANIM_LEVELS; ++d) {
            level_name(name, sizeof name, own, at, d);
            if (!file_exists(name))
                break;
            sShape* s = world_shape_find(name);
            if (!s)
                break;
            // Each new level is linked in front of the one before it, unless it already has a
            // successor. With digits 0, 1 and 2 the chain runs 2, 1, 0 and the object's shape
            // becomes 2. shape_level_index depends on this order.
            if (a->level_count > 0 && !s->next)
                s->next = a->levels[a->level_count - 1];
            a->levels[a->level_count++] = s;
            m->shape = s;
        }
    }
    // Without numbered levels the last shape of the existing chain serves as level 0, again
    // matching shape_level_index. It is null when the object has no shape.
    if (a->level_count == 0) {
        sShape* s = m->shape;
        while (s && s->next)
            s = s->next;
        a->levels[0] = s;
        a->level_count = 1;
    }
}

std::int32_t elapsed_ms()
{
    // At least 1 ms, so that a clock moves on in every step, and at most one second, so that a
    // long pause does not jump far ahead.
    return std::clamp(frame_ms, 1, 1000);
}

bool valid_slot(std::int32_t s)
{
    return s >= 0 && s < ANIM_SLOTS;
}

// Puts a slot's clock back to frame 1. Time is kept in milliseconds and a frame lasts 10 of them,
// so the pair 1 and 10 agrees.
void leave_slot(Object_anim* a, std::int32_t slot)
{
    if (valid_slot(slot)) {
        a->frame[slot] = 1;
        a->time[slot] = 10;
    }
}

// Answers null for a slot or level out of range, so callers can pass on the -1 of
// shape_level_index without a check of their own.
sAnim_node* current_state(const Object_anim* a, std::int32_t level)
{
    if (!valid_slot(a->current) || level < 0 || level >= ANIM_LEVELS)
        return nullptr;
    return a->states[a->current][level];
}

sK_mobile* anim_owner(Object_id id)
{
    return k_mobile_of(id);
}

std::int32_t write_line(sfile* f, std::int64_t v)
{
    return std::fprintf(f->stream, "%" PRId64 "\n", v) > 0;
}

std::int32_t read_one(sfile* f, std::int32_t* v)
{
    return read_state_ints(f, v, 1);
}

}  // namespace

// --- Animation lists and slots ---

Object_anim* attach_anim_list(const char* list_name, Object_id object)
{
    sK_mobile* m = anim_owner(object);
    if (!m || !list_name)
        return nullptr;
    const Anim_list& list = find_anim_list(list_name);
    // Freed when a fault stops the loading (the tests and fuzzers go on).
    std::unique_ptr<Object_anim, void (*)(Object_anim*)> owned(new_record(list_name), free_object_anim);
    Object_anim* a = owned.get();
    collect_levels(a, m);
    for (std::int32_t i = 0; i < list.count; ++i) {
        const Anim_list_entry& e = list.entries[i];
        // A level needs both an animation file and a shape, so the smaller count decides.
        const std::int32_t levels = std::min({e.file_count, a->level_count, std::int32_t{ANIM_LEVELS}});
        for (std::int32_t j = 0; j < levels; ++j) {
            char name[ANIM_FILE_SIZE];
            // Level 0 passes 0 for the dot and so loads the file exactly as the list names it.
            level_name(name, sizeof name, e.file, j ? e.dot : 0, j);
            // Cleared first so that the number in the message below belongs to this load.
            errno = 0;
            sAnim_node* state = load_anim(a->levels[j], name);
            if (!state) {
                sClass* cls = object_class(object);
                stop("Object %d (%s) Bad anim %d (%s), file error %d", object, cls ? cls->name : "Nothing", e.slot,
                     name, errno);
            }
            anim_free(a->states[e.slot][j]);  // a slot named twice keeps the later file
            a->states[e.slot][j] = state;
            // Level 0 supplies the frame count for the whole slot, and the first slot loaded
            // becomes the current one and starts running.
            if (j == 0) {
                a->frame_count[e.slot] = anim_frame_count(state);
                a->frame[e.slot] = a->time[e.slot] = 0;
                if (a->current < 0) {
                    a->current = e.slot;
                    a->running = 1;
                }
            }
            // The callbacks are set on the state of each level, since the level shown can change
            // during play.
            for (std::int32_t k = 0; k < e.event_count; ++k)
                anim_set_callback(state, e.node[k], e.selector[k], object, e.value[k]);
        }
    }
    // From here the caller owns the record and frees it with free_object_anim.
    return owned.release();
}

// Makes a record with one state in slot 0, loaded without the cache. The name "single" matters:
// save_object_anim writes no clocks for it and load_object_anim does not rebuild it. Null when
// there is no file name or the load fails.
Object_anim* new_single_anim(sShape* shape, const char* file_name)
{
    sAnim_node* state = file_name ? anim_load(shape, file_name) : nullptr;
    if (!state)
        return nullptr;
    Object_anim* a = new_record("single");
    a->states[0][0] = state;
    a->levels[0] = shape;
    a->level_count = 1;
    a->frame_count[0] = anim_frame_count(state);
    a->current = 0;
    return a;
}

// Answers 1 when the slot has a level 0 state and 0 otherwise. With start_now the switch is
// immediate; without it the slot waits in `next` until step_object_anim reaches the end of the
// current one.
std::int32_t set_object_anim(Object_anim* a, std::int32_t slot, std::int32_t start_now, std::int32_t restart)
{
    if (!a || !valid_slot(slot) || !a->states[slot][0])
        return 0;
    if (start_now) {
        // The clock put back is that of the slot being left. The new slot goes on from its own
        // stored time, unless it is the same slot, which then starts again.
        if (restart)
            leave_slot(a, a->current);
        a->current = slot;
        a->running = 1;
    } else {
        a->next = slot;
    }
    return 1;
}

std::int32_t object_anim_frame(const Object_anim* a)
{
    return a && a->running && valid_slot(a->current) ? a->frame[a->current] : -1;
}

// Moves the clock only; the state follows at the next step or apply. The frame is not checked
// against the frame count, and a number beyond it is wrapped by the next step.
std::int32_t set_object_anim_frame(Object_anim* a, std::int32_t frame)
{
    if (!a || !a->running || !valid_slot(a->current))
        return -1;
    a->time[a->current] = narrow32(std::int64_t{frame} * 10);
    a->frame[a->current] = frame;
    return frame;
}

std::int32_t object_anim_current(const Object_anim* a)
{
    return a && a->running ? a->current : -1;
}

std::int32_t object_anim_next(const Object_anim* a)
{
    return a && a->running ? a->next : -1;
}

// Counts the shapes that follow the shown one in the object's chain, which is its index in the
// level table: in the chain 2, 1, 0 with 1 shown, one shape follows and the answer is 1. -1 when
// there is no render node or its shape is not in the chain.
std::int32_t shape_level_index(Object_id object)
{
    sK_mobile* m = anim_owner(object);
    if (!m || !m->render_node || !m->shape)
        return -1;
    const sShape* shown = element_shape_level(m->render_node);
    const sShape* s = m->shape;
    while (s && s != shown)
        s = s->next;
    if (!s)
        return -1;
    std::int32_t after = 0;
    for (s = s->next; s; s = s->next)
        ++after;
    return after;
}

// Advances the current slot by the frame's time, takes up a queued slot at the end and otherwise
// loops. An object without a render node returns early, so its clock stands still.
void step_object_anim(Object_anim* a, Object_id object)
{
    sK_mobile* m = anim_owner(object);
    if (!a || !a->running || !m || !m->render_node)
        return;
    // With no slot playing, a queued one starts without waiting for an end.
    if (valid_slot(a->next) && !valid_slot(a->current)) {
        a->current = a->next;
        a->next = -1;
        a->running = 1;
    }
    if (!valid_slot(a->current))
        return;
    std::int32_t c = a->current;
    a->time[c] += elapsed_ms();
    a->frame[c] = a->time[c] / 10;
    if (a->frame[c] >= a->frame_count[c]) {
        // The change happens at the end of the current slot. Both clocks are put back, so the old
        // slot is ready for its next use and the new one begins at frame 1.
        if (valid_slot(a->next)) {
            leave_slot(a, c);
            c = a->current = a->next;
            leave_slot(a, c);
            a->next = -1;
        }
        // Whole lengths are taken off so that the remainder is not lost: with 30 frames, a time of
        // 323 is frame 32 and becomes 23, frame 2. A frame equal to the count is left for this
        // step. A count of 0 or less would never end the loop, hence the test.
        if (a->frame_count[c] > 0)
            while (a->frame[c] > a->frame_count[c]) {
                a->time[c] -= a->frame_count[c] * 10;
                a->frame[c] = a->time[c] / 10;
            }
    }
    if (sAnim_node* state = current_state(a, shape_level_index(object)))
        anim_set_time(state, a->time[c]);
}

// Sets the shown state to the stored clock without advancing it.
void apply_object_anim(Object_anim* a, Object_id object)
{
    if (!a)
        return;
    if (sAnim_node* state = current_state(a, shape_level_index(object)))
        anim_set_time(state, a->time[a->current]);
}

// Picks the level to show, rebuilds the node when the level changes and applies the current state
// to its points.
void draw_anim_object(Object_anim* a, Object_id object)
{
    sK_mobile* m = anim_owner(object);
    if (!a || !m || !a->running)
        return;
    // A hidden object keeps its node, while a dormant one loses it and gets a new one when it is
    // next drawn.
    if ((m->render_flags & EF_HIDDEN) || m->dormant) {
        if (m->dormant && m->render_node) {
            remove_element(m->render_node);
            m->render_node = nullptr;
        }
        return;
    }
    if (!valid_slot(a->current) || !m->shape)
        return;
    // Taken before the pick, which may replace the node; a null here makes a first drawing count
    // as a change of level.
    const sShape* before = m->render_node ? element_shape_level(m->render_node) : nullptr;
    m->render_node = shape_pick_level(m->shape, m->pos, m->matrix, m->render_node);
    GElement* e = m->render_node;
    const std::int32_t level = shape_level_index(object);
    bool changed = false;
    if (e && level >= 0) {
        e->user = object;
        // The low 16 bits come from the object's render flags, and the high 16 bits of the element
        // are kept.
        e->flags = (e->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(m->render_flags) & 0xFFFFu);
        // On a new level the node is removed and picked again through the call for own points,
        // before the state is applied to them. The user and flags fields then have to be set again
        // on the new node.
        if (element_shape_level(e) != before && current_state(a, level)) {
            remove_element(e);
            m->render_node = nullptr;
            e = m->render_node = shape_pick_level_own_points(m->shape, m->pos, m->matrix, nullptr);
            if (e) {
                e->user = object;
                e->flags = (e->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(m->render_flags) & 0xFFFFu);
            }
            // Stepping sets the time of the shown level alone, so the state of a level that has
            // just appeared may be behind. During a replay the state is filled by
            // replay_object_anim and must not be overwritten.
            if (!replay_playing)
                anim_set_time(current_state(a, level), a->time[a->current]);
        }
        changed = e && element_shape_level(e) != before;
    }
    if (!e)
        return;
    // Point normals are recomputed just for a change of level, and before the state is applied.
    if ((m->render_flags & EF_POINT_NORMALS) && changed)
        compute_point_normals(e);
    if (sAnim_node* state = level >= 0 ? current_state(a, level) : nullptr) {
        anim_apply_points(state, e);
        refresh_element(e);
    }
}

// Frees the states and the record. The shapes in the level table are not freed here.
void free_object_anim(Object_anim* a)
{
    if (!a)
        return;
    for (auto& slot : a->states)
        for (sAnim_node*& s : slot) {
            anim_free(s);
            s = nullptr;
        }
    delete a;
}

// Answers a copy that the caller frees with anim_free. The cache key is the shape name together
// with the file name, both without regard to case, as the same file may be loaded for several
// shapes.
sAnim_node* load_anim(sShape* shape, const char* file_name)
{
    if (!file_name)
        return nullptr;
    const char* shape_name = shape ? world_shape_name(shape) : "";
    auto& cache = anim_cache();
    for (const Cached_anim& c : cache)
        if (::strcasecmp(c.shape.c_str(), shape_name) == 0 && ::strcasecmp(c.file.c_str(), file_name) == 0)
            return anim_copy(c.anim, 1, 0);
    // A full cache counts as a failed load, which attach_anim_list turns into a stop.
    if (cache.size() >= MAX_CACHED_ANIMS)
        return nullptr;
    sAnim_node* anim = anim_load(shape, file_name);
    if (!anim)
        return nullptr;
    cache.push_back({shape_name, file_name, anim});
    return anim_copy(anim, 1, 0);
}

// The table is emptied too, so the next load_anim reads its file again.
void free_anim_cache()
{
    for (Cached_anim& c : anim_cache())
        anim_free(c.anim);
    anim_cache().clear();
}

std::size_t anim_cache_entries() { return anim_cache().size(); }

// Forgets the parsed lists, so they are read again on demand. Cached animations stay until
// free_anim_cache.
void k_anim_reset_state()
{
    anim_lists().clear();
}

// --- Morphs ---

Object_morph* new_morph(Object_id owner)
{
    auto* m = new Object_morph{};
    m->owner = owner;
    return m;
}

// Appends one target; its index for start_morph is the count before the call. The duration is in
// units of 10 ms. Null shapes are accepted and are written as "nil" in state files.
void add_morph_target(Object_morph* m, sShape* from, sShape* to, std::int32_t duration, std::int32_t match_textures)
{
    if (!m)
        return;
    if (m->count >= MORPH_TARGETS)
        stop("Maxium number of morphs exceeded (%s to %s)", from ? world_shape_name(from) : "nil",
             to ? world_shape_name(to) : "nil");
    m->from[m->count] = from;
    m->to[m->count] = to;
    m->duration[m->count] = duration;
    m->match_textures[m->count] = match_textures;
    ++m->count;
}

void start_morph(Object_morph* m, std::int32_t target)
{
    if (!m || target < 0 || target >= m->count)
        return;
    sK_mobile* owner = anim_owner(m->owner);
    m->current = target;
    m->progress = 0;
    // The matches point at polygons of the earlier drawing and do not apply to a new target.
    m->match_count = 0;
    // A target without a duration is done at once: drawing divides by it.
    m->running = m->duration[target] > 0;
    // While the morph runs the owner carries the shape it starts from, because draw_morph takes
    // the owner's shape as the source of the blend.
    if (owner)
        owner->shape = m->running ? m->from[target] : m->to[target];
}

void step_morph(Object_morph* m, Object_id object)
{
    if (!m || !m->running)
        return;
    // Added in 64 bits and capped, so a very long morph cannot overflow into a negative progress.
    m->progress = narrow32(std::min<std::int64_t>(std::int64_t{m->progress} + elapsed_ms(), INT32_MAX));
    // A duration of 50 ends once progress reaches 500 ms. The object then takes the target shape,
    // and draw_morph no longer acts on it.
    if (m->progress / 10 >= m->duration[m->current]) {
        m->running = 0;
        if (sK_mobile* o = anim_owner(object))
            o->shape = m->to[m->current];
        m->match_count = 0;
    }
}

// The share of the starting shape, from 65536 at the beginning down to 0 at the end. With a
// duration of 50 and a progress of 125 the span is 500, and 65536 - 16384 = 49152 leaves three
// quarters. A span of 0 answers 0, which also avoids the division.
std::int32_t morph_factor(const Object_morph* m)
{
    if (!m)
        return 0;
    const std::int64_t span = std::int64_t{m->duration[m->current]} * 10;
    if (span <= 0)
        return 0;
    return narrow32(std::clamp<std::int64_t>(65536 - std::int64_t{m->progress} * 65536 / span, 0, 65536));
}

namespace {

// The level of `shape`'s chain that the node shows, and the same level of
// `to`; false when one chain ends first.
bool same_level(const GElement* node, sShape* shape, sShape* to, sShape** at, sShape** to_at)
{
    const sShape* shown = element_shape_level(node);
    // Both chains advance together, so the level is matched by its distance from the head.
    for (; shape && to; shape = shape->next, to = to->next)
        if (shape == shown) {
            *at = shape;
            *to_at = to;
            return true;
        }
    return false;
}

// Blends the texture coordinates of the node's polygons between the two shapes. It does nothing
// when a level or mesh is absent or the polygon counts differ, but stops the program when a
// polygon has no counterpart.
void match_morph_polys(Object_morph* m, GElement* node, sShape* shape, sShape* to, std::int32_t factor)
{
    sShape *from_level = nullptr, *to_level = nullptr;
    if (!node || !same_level(node, shape, to, &from_level, &to_level) || !from_level->mesh || !to_level->mesh)
        return;
    const sShape_mesh& fm = *from_level->mesh;
    const sShape_mesh& tm = *to_level->mesh;
    if (fm.polygon_count != tm.polygon_count || !node->shape())
        return;
    // Brings the factor to 12 bits, where 4096 is all starting shape: 49152 becomes 3072.
    const std::int32_t c = (factor > 65536 ? factor & 0xFFFF : factor) >> 4;
    std::int32_t index = 0;
    // The node's chain is walked in step with the mesh's polygon table, so the two must be in the
    // same order.
    for (GPolygon* p = node->shape()->chain; p && index < fm.polygon_count; p = p->next, ++index) {
        // Matches found in earlier drawings are looked up by polygon address, which saves the
        // search through the target mesh below.
        std::int32_t match = -1;
        for (std::int32_t k = 0; k < m->match_count; ++k)
            if (m->match_poly[k] == p)
                match = m->match_index[k];
        const sShape_polygon* fp = fm.polygons[index];
        if (match < 0) {
            for (std::int32_t k = 0; k < tm.polygon_count && match < 0; ++k) {
                const sShape_polygon* tp = tm.polygons[k];
                if (tp->count != fp->count)
                    continue;
                // The polygon over the same point numbers: a morph moves the
                // points, so their positions differ between the two shapes.
                bool same = true;
                // The point numbers must agree in order as well, so a polygon that starts at
                // another corner does not match.
                for (std::int32_t i = 0; i < fp->count && same; ++i)
                    same = fp->indices[i] == tp->indices[i];
                if (same)
                    match = k;
            }
            if (match < 0)
                stop("Cannot find matching poly in morph for %s", world_shape_name(shape));
            if (m->match_count >= MORPH_MATCHES)
                stop("Too many matched polygons in morph for %s", world_shape_name(shape));
            m->match_poly[m->match_count] = p;
            m->match_index[m->match_count] = match;
            ++m->match_count;
        }
        const sShape_polygon* tp = tm.polygons[match];
        // A polygon without texture on either side has nothing to blend, though its match has been
        // stored.
        if (!fp->texture || !tp->texture)
            continue;
        for (std::int32_t i = 0; i < p->count && i < 4; ++i) {
            auto blend = [c](std::int32_t t, std::int32_t f) {
                // With c = 3072, a target value of 200 and a starting value of 100 give (200 *
                // 1024 + 100 * 3072) >> 12 = 125, a quarter of the way.
                return narrow32((std::int64_t{t} * (4096 - c) + std::int64_t{f} * c) >> 12);
            };
            p->tex[i].u = blend(tp->texture->tex[i].u, fp->texture->tex[i].u);
            p->tex[i].v = blend(tp->texture->tex[i].v, fp->texture->tex[i].v);
        }
    }
}

}  // namespace

// Draws one frame of a running morph on the object's render node. The stored matches hold polygon
// addresses and are valid only while the node keeps its polygons; reset_matches drops them.
void draw_morph(Object_morph* m, Object_id object, std::int32_t reset_matches)
{
    sK_mobile* o = anim_owner(object);
    if (!m || !o || !m->running || !o->render_node)
        return;
    if (reset_matches)
        m->match_count = 0;
    const std::int32_t factor = morph_factor(m);
    sShape* to = m->to[m->current];
    if (m->match_textures[m->current])
        match_morph_polys(m, o->render_node, o->shape, to, factor);
    shape_morph(o->render_node, o->shape, to, factor);
}

// Compares in the same units as step_morph, in 64 bits so that a large duration does not overflow.
bool morph_done(const Object_morph* m)
{
    return m && std::int64_t{m->progress} >= std::int64_t{m->duration[m->current]} * 10;
}

void free_morph(Object_morph* m)
{
    delete m;
}

// --- State lines and replay items ---

void save_object_anim(const Object_anim* a, sfile* f)
{
    if (!f)
        return;
    // A lone 0 stands for no animation. Otherwise a 1 is followed by the quoted name, three
    // numbers per slot, and the current and next slots. The running flag is not among them;
    // loading starts the animation again through attach_anim_list.
    if (!a) {
        write_line(f, 0);
        return;
    }
    write_line(f, 1);
    write_quoted_string(a->name, f);
    if (std::strcmp(a->name, "single") == 0)
        return;
    for (int s = 0; s < ANIM_SLOTS; ++s) {
        const std::int32_t v[] = {a->frame[s], a->time[s], a->frame_count[s]};
        write_state_ints(f, v, 3);
    }
    write_line(f, a->current);
    write_line(f, a->next);
}

// Expects the leading 1 to have been read already. The list is attached anew, which loads the
// states, and the saved clocks then replace the fresh ones, so this order must be kept.
Object_anim* load_object_anim(Object_id object, sfile* f)
{
    char name[33];
    if (!f || read_quoted_string(name, 32, f) < 0 || std::strcmp(name, "single") == 0)
        return nullptr;
    Object_anim* a = attach_anim_list(name, object);
    if (!a)
        stop("Error in load state reading anim list %s", name);
    for (int s = 0; s < ANIM_SLOTS; ++s) {
        std::int32_t v[3] = {};
        if (!read_state_ints(f, v, 3))
            break;
        a->frame[s] = v[0];
        a->time[s] = v[1];
        a->frame_count[s] = v[2];
    }
    // Lines that cannot be read leave these at none.
    std::int32_t cur = -1, next = -1;
    read_one(f, &cur);
    read_one(f, &next);
    // Slots outside the table are taken as none.
    a->current = valid_slot(cur) ? cur : -1;
    a->next = valid_slot(next) ? next : -1;
    return a;
}

// Writes the running flag, the current slot, the shown level, that level's state and the frame.
// The sequence must stay in step with replay_object_anim.
void record_object_anim(const Object_anim* a, Object_id object, sfile* f)
{
    if (!a || !f)
        return;
    write_line(f, a->running);
    write_line(f, a->current);
    if (!valid_slot(a->current) || !a->running) {
        // Fills the place of the level, so the reader has one number to take in this case too.
        write_line(f, 0);
        return;
    }
    const std::int32_t level = shape_level_index(object);
    if (sAnim_node* state = current_state(a, level)) {
        write_line(f, level);
        anim_save_state(state, f);
    } else {
        // -1 tells the reader that no state follows, just the frame.
        write_line(f, -1);
    }
    write_line(f, a->frame[a->current]);
}

std::int32_t replay_object_anim(Object_anim* a, sfile* f)
{
    std::int32_t running = 0, current = -1, v = 0;
    if (!a || !f || !read_one(f, &running) || !read_one(f, &current))
        return 0;
    a->running = running;
    a->current = valid_slot(current) ? current : -1;
    if (!valid_slot(a->current) || !a->running)
        return read_one(f, &v);
    if (!read_one(f, &v))
        return 0;
    // The state goes to the level that was recorded, which need not be the one shown now.
    if (sAnim_node* state = v >= 0 ? current_state(a, v) : nullptr)
        anim_load_state(state, f);
    else if (v >= 0)
        return 0;  // a level this object does not have: the item cannot be read on
    return read_one(f, &a->frame[a->current]);
}

void save_object_morph(const Object_morph* m, sfile* f)
{
    if (!f)
        return;
    if (!m) {
        write_line(f, 0);
        return;
    }
    // The leading 1 marks a morph as present. load_object_morph reads the five numbers after it,
    // so a change of order here has to be made there as well.
    const std::int32_t head[] = {1, m->running, m->current, m->progress, m->owner, m->count};
    write_state_ints(f, head, 6);
    for (std::int32_t i = 0; i < m->count; ++i) {
        const std::int32_t v[] = {m->duration[i], m->match_textures[i]};
        write_state_ints(f, v, 2);
        write_quoted_string(m->from[i] ? world_shape_name(m->from[i]) : "nil", f);
        write_quoted_string(m->to[i] ? world_shape_name(m->to[i]) : "nil", f);
    }
}

Object_morph* load_object_morph(Object_id object, sfile* f)
{
    std::int32_t head[5] = {};
    // More targets than a record holds: a damaged state, not loaded (a seventh target stops in play).
    if (!f || !read_state_ints(f, head, 5) || head[4] > MORPH_TARGETS)
        return nullptr;
    Object_morph* m = new_morph(object);
    m->running = head[0];
    m->progress = head[2];
    // An owner of 0 is replaced by the object being loaded.
    m->owner = head[3] ? head[3] : object;
    for (std::int32_t i = 0; i < head[4]; ++i) {
        std::int32_t v[2] = {};
        char from[33], to[33];
        // A target that cannot be read ends the list, and those before it are kept.
        if (!read_state_ints(f, v, 2) || read_quoted_string(from, 32, f) < 0 || read_quoted_string(to, 32, f) < 0)
            break;
        add_morph_target(m, world_shape_find(from), world_shape_find(to), v[0], v[1]);
    }
    // Set after the targets are added, since the index is checked against the number really read.
    // With no targets the morph is also stopped, as drawing would look one up.
    m->current = head[1] >= 0 && head[1] < m->count ? head[1] : 0;
    if (m->count == 0)
        m->running = 0;
    m->match_count = 0;
    return m;
}

void record_object_morph(const Object_morph* m, sfile* f)
{
    if (!f)
        return;
    if (!m) {
        write_line(f, 0);
        return;
    }
    write_line(f, 1);
    write_line(f, m->running);
    // A morph at rest writes no target or progress, and the reader uses the running flag to know
    // whether they follow.
    if (m->running) {
        write_line(f, m->current);
        write_line(f, m->progress);
    }
}

// Takes the whole item from the file before looking at `m`, so that the next item is found even
// when the object has no morph. Answers 0 when a line cannot be read.
std::int32_t replay_object_morph(Object_morph* m, sfile* f)
{
    std::int32_t present = 0, running = 0, v[2] = {};
    if (!f || !read_one(f, &present))
        return 0;
    if (!present)
        return 1;
    if (!read_one(f, &running))
        return 0;
    if (running && !read_state_ints(f, v, 2))
        return 0;
    if (!m)
        return 1;
    const bool was_running = m->running;
    const std::int32_t before = m->current;
    m->running = running;
    if (running) {
        m->current = v[0] >= 0 && v[0] < m->count ? v[0] : 0;
        m->progress = v[1];
        // Stored matches belong to one run of one target and are dropped when either changes.
        if (!was_running || m->current != before)
            m->match_count = 0;
    }
    return 1;
}

// Connects the functions above to shell_links, whose callers handle the records as plain void
// pointers; the lambdas cast them back to their types.
void install_anim_links()
{
    BIND_SLOT(shell_links.attach_anim_list = [](const char* name, Object_id owner) -> void* {
        return attach_anim_list(name, owner);
    });
    BIND_SLOT(shell_links.free_object_anim = [](void* a) { free_object_anim(static_cast<Object_anim*>(a)); });
    BIND_SLOT(shell_links.free_morph = [](void* m) { free_morph(static_cast<Object_morph*>(m)); });
    BIND_SLOT(shell_links.save_anim = [](void* a, sfile* f) { save_object_anim(static_cast<Object_anim*>(a), f); });
    BIND_SLOT(shell_links.load_anim = [](Object_id owner, sfile* f) -> void* { return load_object_anim(owner, f); });
    BIND_SLOT(shell_links.save_morph = [](void* m, sfile* f) { save_object_morph(static_cast<Object_morph*>(m), f); });
    BIND_SLOT(shell_links.load_morph = [](Object_id owner, sfile* f) -> void* { return load_object_morph(owner, f); });
    BIND_SLOT(shell_links.record_anim = [](void* a, Object_id owner, sfile* f) {
        record_object_anim(static_cast<Object_anim*>(a), owner, f);
    });
    BIND_SLOT(shell_links.replay_anim = [](void* a, sfile* f) { return replay_object_anim(static_cast<Object_anim*>(a), f); });
    BIND_SLOT(shell_links.record_morph = [](void* m, sfile* f) { record_object_morph(static_cast<Object_morph*>(m), f); });
    BIND_SLOT(shell_links.replay_morph = [](void* m, sfile* f) { return replay_object_morph(static_cast<Object_morph*>(m), f); });
    BIND_SLOT(shell_links.set_anim = [](void* a, std::int32_t slot, std::int32_t start_now, std::int32_t restart) {
        return set_object_anim(static_cast<Object_anim*>(a), slot, start_now, restart);
    });
    // One link serves four requests. `frame` matters to ANIM_QUERY_SET_FRAME alone, and an unknown
    // request answers -1.
    BIND_SLOT(shell_links.anim_query = [](void* p, std::int32_t query, std::int32_t frame) {
        auto* a = static_cast<Object_anim*>(p);
        switch (query) {
        case ANIM_QUERY_FRAME:
            return object_anim_frame(a);
        case ANIM_QUERY_SET_FRAME:
            return set_object_anim_frame(a, frame);
        case ANIM_QUERY_CURRENT:
            return object_anim_current(a);
        case ANIM_QUERY_NEXT:
            return object_anim_next(a);
        default:
            return -1;
        }
    });
    // Answers 0 when no animation is running, and 1 when drawing was handed to draw_anim_object,
    // even if the object is hidden or dormant.
    BIND_SLOT(shell_links.draw_anim = [](void* p, Object_id owner) -> std::int32_t {
        auto* a = static_cast<Object_anim*>(p);
        if (!a || !a->running)
            return 0;
        draw_anim_object(a, owner);
        return 1;
    });
    BIND_SLOT(shell_links.draw_morph = [](void* m, Object_id owner, std::int32_t reset) {
        draw_morph(static_cast<Object_morph*>(m), owner, reset);
    });
}
