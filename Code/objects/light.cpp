// Lights, light profiles and the per-frame light choice (see light.h).

#include "Code/objects/light.h"
#include "Code/objects/notices.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

// Null until define_light_class() has run; light_of() then answers null for every id.
sClass* light_class = nullptr;

namespace {

// Indexed by the clamped priority. The limits add up to 10 while only LIGHT_CHOSEN_MAX (8) lights
// are handed over, so when classes 0 to 2 are full they take 1 + 4 + 2 = 7 places and class 3 gets
// one of its three.
constexpr std::int32_t class_limits[LIGHT_PRIORITIES] = {1, 4, 2, 3};

// Built once and then kept, since the renderer is given pointers into these arrays. The pulsing
// and flickering kinds hold one table for each phase, so animating them costs only a change of
// pointer.
struct Falloff_tables {
    bool built = false;
    std::int32_t linear[FALLOFF_ENTRIES];
    std::int32_t steep[FALLOFF_ENTRIES];
    std::int32_t steeper[FALLOFF_ENTRIES];
    std::int32_t pulsing[LIGHT_PHASES][FALLOFF_ENTRIES];
    std::int32_t flickering[LIGHT_PHASES][FALLOFF_ENTRIES];
};
Falloff_tables tables;

struct Chosen {
    Object_id id;
    std::int64_t distance;
};
// Rebuilt by every update_lights(); entries of a class are in no order of distance. Only the first
// chosen_count[c] entries of row c are valid.
Chosen chosen[LIGHT_PRIORITIES][LIGHT_CHOSEN_MAX];
std::int32_t chosen_count[LIGHT_PRIORITIES];
// Renderer handles of the lights added by the last update; the next one gives them back before it
// adds its own.
std::int32_t lit_handles[LIGHT_CHOSEN_MAX];
std::int32_t lit_count = 0;
std::int32_t phase = 0;

// A light keeps its profile as an index into this table, and that index is written to saved
// states, so the order of the entries matters.
std::vector<Light_profile> profiles;  // the names are dup_string copies

std::uint32_t rand_state = 1;

sSymbol* sel_video_record_data = nullptr;
sSymbol* sel_kill = nullptr;

// Answers null both for a null message and for a file whose stream is not open, so callers need a
// single test before they read or write.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

bool live(Object_id id)
{
    return id > 0 && object_instance(id) != nullptr;
}

// The steep table reaches 0 at entry 128 and the steeper one at entry 64. Pulsing divides the
// linear ramp by the phase plus one, so entry 0 goes 255, 127, 85 and so on down to 15 at phase
// 15. Flickering takes a random 0..i off 255: entry 0 stays 255 and entry 100 lands in 155..255.
void build_tables()
{
    for (int i = 0; i < FALLOFF_ENTRIES; ++i) {
        tables.linear[i] = 255 - i;
        tables.steep[i] = std::max(0, 255 - 2 * i);
        tables.steeper[i] = std::max(0, 255 - 4 * i);
    }
    for (int k = 0; k < LIGHT_PHASES; ++k)
        for (int i = 0; i < FALLOFF_ENTRIES; ++i) {
            tables.pulsing[k][i] = (255 - i) / (k + 1);
            // These draws come from the shared generator, so building the tables moves its
            // sequence on.
            tables.flickering[k][i] = 255 - game_rand15() % (i + 1);
        }
    tables.built = true;
}

// The match is exact and the first of two equal names wins. The index is written only on success.
// The pointer goes into the vector, so it must not be kept across a reload of the profiles.
const Light_profile* profile_named(const char* name, std::int32_t* index)
{
    if (!name)
        return nullptr;
    for (std::int32_t i = 0; i < light_profile_count(); ++i)
        if (std::strcmp(profiles[static_cast<std::size_t>(i)].name, name) == 0) {
            if (index)
                *index = i;
            return &profiles[static_cast<std::size_t>(i)];
        }
    return nullptr;
}

// Adding at the head is what makes find_object_light() meet the newest light of an object first.
void push_light(Object_id id, const char* stop_text)
{
    if (!lights_list)
        stop("%s", stop_text);
    list_push_head(static_cast<std::uintptr_t>(id), lights_list);
}

void set_changed(sLight* l)
{
    l->record_pending = 1;
}

// --- Methods ---

Msg light_kill(Object_id id)
{
    // The light leaves the list before the base class handles the kill, so update_lights() does
    // not meet it there again. The kill is recorded only for lights whose creation was recorded
    // too.
    sLight* l = light_of(id);
    if (!l)
        return 0;
    if (lights_list)
        list_remove(static_cast<std::uintptr_t>(id), lights_list);
    if (!l->no_record)
        video_record_kill(id);
    return resend_msg_to_class0(k_base_class, id);
}

// The replay's counterpart of light_kill(): the same unlinking, but nothing is written to the
// recording.
Msg light_video_kill(Object_id id)
{
    if (lights_list)
        list_remove(static_cast<std::uintptr_t>(id), lights_list);
    return resend_msg_to_class0(k_base_class, id);
}

// Answers 0 when the block has no ":light" key or names an unknown profile. The light is then on
// no list and its creation is not recorded, which attach_light_from_block() relies on when it
// destroys the object.
Msg light_fd_read(Object_id id, Msg block_msg)
{
    sLight* l = light_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!l || !block)
        return 0;
    // Defaults for whatever the block does not set: on, linear, with a reach of 255 << 10 =
    // 261120.
    l->profile = -1;
    l->on_count = 1;
    l->falloff = FALLOFF_LINEAR;
    l->colour = {255, 255, 255, 255};
    l->range_shift = 10;
    l->attached = 0;
    l->follow = 0;
    l->has_direction = 0;
    l->direction = {0, 0, 0};
    l->lit = 0;
    l->priority = 2;
    resend_msg_to_class1(k_base_class, id, block_msg);
    if (!param_find_key(block, ":light"))
        return 0;
    char word[LIGHT_PROFILE_NAME_MAX + 1] = {};
    param_read_string(block, word, sizeof word);
    // Ten numbers follow "Custom": on count, fall-off kind, flag, red, green, blue, range shift
    // and the direction's x, y, z. So 1 0 0 255 128 0 10 0 0 0 is a lit linear orange light with
    // no direction.
    if (std::strcmp(word, "Custom") == 0) {
        std::int32_t v[10] = {};
        for (std::int32_t& x : v)
            param_read_int(block, &x);
        l->on_count = v[0];
        l->falloff = v[1];
        // The members of sColour run blue, green, red, flag, hence the reversed indices.
        l->colour = {static_cast<std::uint8_t>(v[5]), static_cast<std::uint8_t>(v[4]),
                     static_cast<std::uint8_t>(v[3]), static_cast<std::uint8_t>(v[2])};
        l->range_shift = clamp_range_shift(v[6]);
        l->direction = {v[7], v[8], v[9]};
        // A direction of 0 0 0 means that the light has none.
        l->has_direction = v[7] || v[8] || v[9];
    } else {
        std::int32_t index = -1;
        const Light_profile* p = profile_named(word, &index);
        if (!p)
            return 0;
        l->profile = index;
        l->on_count = p->on_count;
        l->colour = p->colour;
        l->range_shift = p->range_shift;
        l->falloff = p->falloff;
    }
    // Reached only when the light is fully set up, so the list and the recording never see one
    // that failed to read.
    push_light(id, "no lights list in file_read_light");
    video_record_create(id);
    return id;
}

// The on state is a counter: a light activated twice needs two deactivations before it goes dark,
// and update_lights() considers it while the count is above 0.
Msg light_activate(Object_id id)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    ++l->on_count;
    set_changed(l);
    return id;
}

Msg light_deactivate(Object_id id)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    // The count stops at 0, so surplus deactivations do not have to be made up by later
    // activations, and a light already off is not marked as changed.
    if (l->on_count > 0) {
        --l->on_count;
        set_changed(l);
    }
    return id;
}

// The message points to three consecutive 32-bit integers x, y, z. For a light that follows an
// owner, the next update_lights() replaces the position.
Msg light_setpos(Object_id id, Msg p)
{
    sLight* l = light_of(id);
    const auto* v = from_msg<const std::int32_t>(p);
    if (!l || !v)
        return 0;
    l->pos = {v[0], v[1], v[2]};
    set_changed(l);
    return id;
}

Msg light_setcol(Object_id id, Msg p)
{
    sLight* l = light_of(id);
    const auto* c = from_msg<const sColour>(p);
    if (!l || !c)
        return 0;
    l->colour = *c;
    set_changed(l);
    return id;
}

Msg light_setrange(Object_id id, Msg shift)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    // Clamped while still a Msg, because narrowing first could wrap a huge value into the valid
    // range.
    l->range_shift = clamp_range_shift(static_cast<std::int32_t>(std::clamp<Msg>(shift, 0, LIGHT_RANGE_SHIFT_MAX)));
    set_changed(l);
    return id;
}

// A null pointer takes the direction away. The old vector stays in place but is not passed to the
// renderer while has_direction is 0.
Msg light_setdirn(Object_id id, Msg p)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    if (const auto* v = from_msg<const std::int32_t>(p)) {
        l->direction = {v[0], v[1], v[2]};
        l->has_direction = 1;
    } else {
        l->has_direction = 0;
    }
    set_changed(l);
    return id;
}

// Sets the fall-off kind, not the index of a named profile. Any 32-bit value is stored;
// light_falloff_table() uses the linear table for kinds it does not know.
Msg light_setprofile(Object_id id, Msg kind)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    l->falloff = static_cast<std::int32_t>(std::clamp<Msg>(kind, INT32_MIN, INT32_MAX));
    set_changed(l);
    return id;
}

Msg light_setpriority(Object_id id, Msg priority)
{
    sLight* l = light_of(id);
    if (!l)
        return 0;
    l->priority = static_cast<std::int32_t>(std::clamp<Msg>(priority, 0, LIGHT_PRIORITIES - 1));
    set_changed(l);
    return id;
}

// The text order is red, green, blue, flag, which differs from the member order of sColour;
// read_colour() swaps the values back.
std::int32_t write_colour(sfile* f, const sColour& c)
{
    return std::fprintf(f->stream, "%d %d %d %d\n", c.red, c.green, c.blue, c.flag) > 0;
}

// The colour is left untouched when fewer than four numbers can be read.
std::int32_t read_colour(sfile* f, sColour* c)
{
    std::int32_t v[4] = {};
    if (!read_state_ints(f, v, 4))
        return 0;
    *c = {static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[0]),
          static_cast<std::uint8_t>(v[3])};
    return 1;
}

// The base part comes first, then the fields in the order light_load_state() reads them. A change
// to one of the two needs the same change in the other.
Msg light_save_state(Object_id id, Msg file)
{
    sLight* l = light_of(id);
    sfile* f = file_arg(file);
    if (!l || !f || !resend_msg_to_class1(k_base_class, id, file))
        return 0;
    const std::int32_t head[] = {l->profile, l->on_count, l->attached, l->follow};
    const std::int32_t mid[] = {l->range_shift};
    const std::int32_t tail[] = {l->has_direction, l->falloff, l->lit, l->priority, l->no_record};
    return write_state_ints(f, head, 4) && write_colour(f, l->colour) && write_state_ints(f, mid, 1) &&
           write_state_vector(f, l->direction) && write_state_ints(f, tail, 5);
}

Msg light_load_state(Object_id id, Msg file)
{
    sLight* l = light_of(id);
    sfile* f = file_arg(file);
    if (!l || !f || !resend_msg_to_class1(k_base_class, id, file))
        return 0;
    std::int32_t head[4] = {}, mid = 0, tail[5] = {};
    if (!read_state_ints(f, head, 4) || !read_colour(f, &l->colour) || !read_state_ints(f, &mid, 1) ||
        !read_state_vector(f, &l->direction) || !read_state_ints(f, tail, 5))
        return 0;
    l->profile = head[0];
    l->on_count = head[1];
    l->attached = head[2];
    l->follow = head[3];
    // Values from a file are clamped like those from the setters, because the shift is used in a
    // bit shift and the priority as an array index.
    l->range_shift = clamp_range_shift(mid);
    l->has_direction = tail[0];
    l->falloff = tail[1];
    l->lit = tail[2];
    l->priority = clamp_light_priority(tail[3]);
    l->no_record = tail[4];
    // Lights that are not recorded do not survive a load. The check comes after the whole entry
    // has been read, so the file stands at the next object's data, and the answer is 1 because the
    // reading itself succeeded.
    if (l->no_record) {
        destroy_object(id);
        return 1;
    }
    // The state loader may have no lights list yet (the controller restores
    // it with the ids it saved), so only an existing list is added to.
    if (lights_list)
        list_add_unique(static_cast<std::uintptr_t>(id), lights_list);
    return 1;
}

Msg light_video_record(Object_id id, Msg file)
{
    sLight* l = light_of(id);
    if (!l || l->no_record)
        return 0;
    return resend_msg_to_class1(k_base_class, id, file);
}

// Writes only what a replay sets again on the light itself; the order must match
// light_video_replay().
Msg light_video_record_data(Object_id id, Msg file)
{
    sLight* l = light_of(id);
    sfile* f = file_arg(file);
    if (!l || !f || !resend_msg_to_class1(k_base_class, id, file))
        return 0;
    const std::int32_t on[] = {l->on_count}, range[] = {l->range_shift}, falloff[] = {l->falloff};
    return write_state_ints(f, on, 1) && write_colour(f, l->colour) && write_state_ints(f, range, 1) &&
           write_state_vector(f, l->direction) && write_state_ints(f, falloff, 1);
}

Msg light_video_replay(Object_id id, Msg file)
{
    sLight* l = light_of(id);
    sfile* f = file_arg(file);
    if (!l || !f || !resend_msg_to_class1(k_base_class, id, file))
        return 0;
    // Cleared as soon as the base part has been read, before the light's own fields.
    l->status &= ~BASE_NOT_REPLAYED;
    std::int32_t on = 0, range = 0, falloff = 0;
    if (!read_state_ints(f, &on, 1) || !read_colour(f, &l->colour) || !read_state_ints(f, &range, 1) ||
        !read_state_vector(f, &l->direction) || !read_state_ints(f, &falloff, 1))
        return 0;
    l->on_count = on;
    l->range_shift = clamp_range_shift(range);
    l->falloff = falloff;
    return 1;
}

// --- The per-frame choice ---

void follow_attached(sLight* l)
{
    // The owner may be an object of any class, so its instance size is checked before the position
    // and matrix of an sWorld are read. A smaller object is not followed.
    sWorld* w = instance_of<sWorld>(l->attached);
    sClass* cls = object_class(l->attached);
    if (!w || !cls || cls->instance_size < static_cast<int>(sizeof(sWorld)))
        return;
    // Only a real change marks the light, so one whose owner stands still adds nothing to record.
    if (w->pos.x != l->pos.x || w->pos.y != l->pos.y || w->pos.z != l->pos.z) {
        l->pos = w->pos;
        l->record_pending = 1;
    }
    if (l->has_direction && w->matrix) {
        // The renderer reads a direction vector, so the owner's forward axis is kept.
        GVector forward{};
        rotate_vector({0, 0, 4096}, forward, w->matrix);
        if (forward.x != l->direction.x || forward.y != l->direction.y || forward.z != l->direction.z) {
            l->direction = forward;
            l->record_pending = 1;
        }
    }
}

// Tests depth only, not the sides of the view. With shift 10 the reach is 261120, so with a far
// distance of 100000 a light is dropped beyond 361120. A far or near distance of 0 or less
// switches its test off. The sums are 64-bit so that large distances cannot overflow.
bool out_of_view(const sLight* l, std::int64_t d)
{
    const std::int64_t reach = std::int64_t{255} << l->range_shift;
    if (gscreen.far_distance > 0 && gscreen.far_distance + reach < d)
        return true;
    if (gscreen.near_distance > 0) {
        const GVector diff{l->pos.x - gview.viewer.x, l->pos.y - gview.viewer.y, l->pos.z - gview.viewer.z};
        GVector view{};
        // In viewer space z is the depth, so this drops lights whose whole reach lies in front of
        // the near distance or behind the viewer.
        unrotate_vector(diff, view, &gview.viewer_matrix);
        if (view.z + reach < gscreen.near_distance)
            return true;
    }
    return false;
}

// Keeps the nearest lights of a class without sorting. If class 2 (limit 2) holds distances 500
// and 900, a light at 700 replaces the 900, and one at 800 after that is dropped. At equal
// distance the earlier light stays.
void consider(Object_id id, const sLight* l)
{
    const GVector diff{l->pos.x - gview.viewer.x, l->pos.y - gview.viewer.y, l->pos.z - gview.viewer.z};
    const std::int64_t d = approx_length(diff);
    if (out_of_view(l, d))
        return;
    const std::int32_t c = clamp_light_priority(l->priority);
    Chosen* table = chosen[c];
    if (chosen_count[c] < class_limits[c]) {
        table[chosen_count[c]++] = {id, d};
        return;
    }
    int farthest = -1;
    for (int i = 0; i < chosen_count[c]; ++i)
        if (table[i].distance > d && (farthest < 0 || table[i].distance > table[farthest].distance))
            farthest = i;
    if (farthest >= 0)
        table[farthest] = {id, d};
}

}  // namespace

// The result is always a valid index into class_limits, chosen and chosen_count.
std::int32_t clamp_light_priority(std::int32_t priority)
{
    return std::clamp(priority, 0, LIGHT_PRIORITIES - 1);
}

// At the upper limit the reach is 255 << 20 = 267386880, which still fits in 32 bits.
std::int32_t clamp_range_shift(std::int32_t shift)
{
    return std::clamp(shift, 0, LIGHT_RANGE_SHIFT_MAX);
}

// A linear congruential step whose unsigned arithmetic wraps on purpose; bits 16 to 30 are the
// answer. From the starting state 1 the next state is 2745024 and the first draw is 41.
std::int32_t game_rand15()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<std::int32_t>((rand_state >> 16) & 0x7FFF);
}

// The same seed gives the same draws again. Flicker tables that are already built keep their
// values.
void seed_game_rand15(std::uint32_t seed)
{
    rand_state = seed;
}

// Compares the class itself, so an object of a class derived from Light would not count.
sLight* light_of(Object_id id)
{
    return light_class && object_class(id) == light_class ? instance_of<sLight>(id) : nullptr;
}

Object_id new_light(Object_id attached, std::int32_t on_count, std::int32_t follow, const GVector& position,
                    const sColour& colour, std::int32_t range_shift, const GVector* direction,
                    std::int32_t falloff, std::int32_t priority, std::int32_t no_record)
{
    // Tested before the object is made, so a stop here leaves no half-made light.
    if (!lights_list)
        stop("no lights list in new_light");
    Object_id id = new_object(light_class);
    sLight* l = light_of(id);
    if (!l)
        return 0;
    l->attached = attached;
    l->on_count = on_count;
    l->follow = follow;
    l->pos = position;
    l->colour = colour;
    l->range_shift = clamp_range_shift(range_shift);
    l->direction = direction ? *direction : GVector{0, 0, 0};
    l->has_direction = direction != nullptr;
    l->falloff = falloff;
    l->priority = clamp_light_priority(priority);
    l->no_record = no_record;
    l->profile = -1;
    l->lit = 0;
    l->record_pending = 0;
    push_light(id, "no lights list in new_light");
    // A light with no_record set leaves no creation in the recording, and light_kill() and
    // light_video_record() skip it in the same way.
    if (!no_record)
        video_record_create(id);
    return id;
}

Object_id new_light_from_profile(const char* name, Object_id attached, std::int32_t follow,
                                 const GVector& position, const GVector* direction, std::int32_t priority,
                                 std::int32_t no_record)
{
    std::int32_t index = -1;
    const Light_profile* p = profile_named(name, &index);
    if (!p)
        return 0;
    Object_id id = new_light(attached, p->on_count, follow, position, p->colour, p->range_shift, direction,
                             p->falloff, priority, no_record);
    // new_light() sets the profile to -1, so the index can only be stored afterwards.
    if (sLight* l = light_of(id))
        l->profile = index;
    return id;
}

// The copied name pointer is valid only until the profiles are freed or loaded again.
std::int32_t find_light_profile(const char* name, Light_profile* out)
{
    const Light_profile* p = profile_named(name, nullptr);
    if (!p || !out)
        return 0;
    *out = *p;
    return 1;
}

Object_id find_object_light(Object_id object)
{
    if (!lights_list)
        return 0;
    for (sList_node* n = lights_list->next; !list_is_head(n); n = n->next) {
        const sLight* l = light_of(static_cast<Object_id>(n->data));
        if (l && l->attached == object)
            return static_cast<Object_id>(n->data);
    }
    return 0;
}

Object_id attach_light_from_block(Object_id owner, sParam_block* block)
{
    Object_id id = new_object(light_class);
    if (!id)
        return 0;
    if (!send_msg1(id, engine_sel.fd_read, to_msg(block))) {
        // Destroyed directly instead of killed: a failed fd_read has neither listed nor recorded
        // the light.
        destroy_object(id);
        return 0;
    }
    sLight* l = light_of(id);
    // Set after fd_read, which resets both fields to 0.
    l->attached = owner;
    l->follow = 1;
    // Gives the light its place at once instead of leaving it where the block put it until the
    // next update.
    if (const sBase* b = instance_of<sBase>(owner))
        l->pos = b->pos;
    return id;
}

// Runs once a frame in a fixed order: drop dead lights and move the followers, take last frame's
// lights from the renderer, choose by class and distance, then add the chosen ones. Choosing needs
// the new positions, so the followers have to move first.
void update_lights()
{
    if (!lights_list)
        stop("No lights list in update\n");
    for (sList_node* n = lights_list->next; !list_is_head(n);) {
        sList_node* next = n->next;  // a kill below unlinks n
        const Object_id id = static_cast<Object_id>(n->data);
        sLight* l = live(id) ? light_of(id) : nullptr;
        if (!l) {
            list_unlink(n);
        } else if (l->attached) {
            // A light ends with its owner: the owner does not have to kill it, since its id no
            // longer being live is noticed here.
            if (!live(l->attached))
                send_msg0(id, sel_kill);
            else if (l->follow)
                follow_attached(l);
        }
        n = next;
    }
    for (int i = 0; i < lit_count; ++i)
        remove_light(lit_handles[i]);
    lit_count = 0;
    std::fill(std::begin(chosen_count), std::end(chosen_count), 0);
    for (sList_node* n = lights_list->next; !list_is_head(n); n = n->next) {
        const Object_id id = static_cast<Object_id>(n->data);
        sLight* l = light_of(id);
        if (!l)
            continue;
        l->lit = 0;
        if (l->on_count > 0)
            consider(id, l);
    }
    // Classes are served from 0 upwards, so when the 8 places run out it is the higher class
    // numbers that lose lights.
    for (int c = 0; c < LIGHT_PRIORITIES && lit_count < LIGHT_CHOSEN_MAX; ++c)
        for (int i = 0; i < chosen_count[c] && lit_count < LIGHT_CHOSEN_MAX; ++i) {
            sLight* l = live(chosen[c][i].id) ? light_of(chosen[c][i].id) : nullptr;
            if (!l)
                continue;
            const std::int32_t handle =
                add_light(l->pos, l->colour, l->range_shift, l->has_direction ? &l->direction : nullptr);
            if (handle)
                light_set_profile(handle, light_falloff_table(l->falloff, phase));
            lit_handles[lit_count++] = handle;
            l->lit = 1;
        }
    // Advances on every call, whether or not a light was added, so all animated lights share one
    // cycle of 16 updates.
    phase = (phase + 1) % LIGHT_PHASES;
}

// Empties the list without killing the lights in it. The count of handles must go to 0 together
// with clear_lights(), or the next update would remove lights the renderer no longer has.
void reset_lights()
{
    if (!tables.built)
        build_tables();
    if (lights_list)
        list_clear(lights_list);
    else
        lights_list = list_new();
    clear_lights();
    lit_count = 0;
}

void load_light_profiles()
{
    // Makes a second load replace the table instead of adding to it.
    free_light_profiles();
    sfile* f = sfopen(data_spath, "liprofs.dat", "r");
    // Without profiles the lights that name one are never made: the craft's,
    // the explosions' and a level's own.
    if (!f) {
        if (data_spath)
            notice_post("The light profile file liprofs.dat is missing: the lights that name a profile are not made.");
        return;
    }
    char name[LIGHT_PROFILE_NAME_MAX + 1];
    int v[7];
    for (;;) {
        std::memset(name, 0, sizeof name);
        // Each entry is a name without spaces and seven numbers: on count, flag, red, green, blue,
        // range shift, fall-off kind. The width 99 leaves room for the terminator. Reading ends at
        // the first entry that does not fit, and those after it are not loaded.
        if (std::fscanf(f->stream, "%99s %d %d %d %d %d %d %d\n", name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6]) != 8)
            break;
        Light_profile p{};
        p.on_count = v[0];
        p.colour = {static_cast<std::uint8_t>(v[4]), static_cast<std::uint8_t>(v[3]),
                    static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[1])};
        p.range_shift = clamp_range_shift(v[5]);
        p.falloff = v[6];
        p.name = dup_string(name);
        // A profile whose name could not be copied is left out, so profile_named() never compares
        // with a null name.
        if (p.name)
            profiles.push_back(p);
    }
    sfclose(f);
    if (profiles.empty())
        notice_post("The light profile file liprofs.dat holds no profile: the lights that name a profile are not made.");
}

void free_light_profiles()
{
    for (Light_profile& p : profiles)
        free_string(p.name);
    profiles.clear();
}

std::int32_t light_profile_count()
{
    return static_cast<std::int32_t>(profiles.size());
}

// The pointer is valid until the table is loaded again or freed.
const Light_profile* light_profile_at(std::int32_t index)
{
    return index >= 0 && index < light_profile_count() ? &profiles[static_cast<std::size_t>(index)] : nullptr;
}

// The phase is clamped into the table and matters only for the two animated kinds. The tables are
// built on first use, so this works before reset_lights() too.
const std::int32_t* light_falloff_table(std::int32_t kind, std::int32_t p)
{
    if (!tables.built)
        build_tables();
    p = std::clamp(p, 0, LIGHT_PHASES - 1);
    switch (kind) {
    case FALLOFF_STEEP: return tables.steep;
    case FALLOFF_STEEPER: return tables.steeper;
    case FALLOFF_PULSING: return tables.pulsing[p];
    case FALLOFF_FLICKERING: return tables.flickering[p];
    default: return tables.linear;
    }
}

std::int32_t light_phase()
{
    return phase;
}

std::int32_t lights_lit_count()
{
    return lit_count;
}

// The base class must exist already, since it is passed as the parent.
sClass* define_light_class()
{
    sClass* c = new_class(sizeof(sClass), "Light", sizeof(sLight), k_base_class);
    add_methods(c, {
                       method("kill", light_kill),
                       pointer_method("fd_read", light_fd_read),
                       method("activate", light_activate),
                       method("deactivate", light_deactivate),
                       pointer_method("setpos", light_setpos),
                       pointer_method("setcol", light_setcol),
                       method("setrange", light_setrange),
                       pointer_method("setdirn", light_setdirn),
                       method("setprofile", light_setprofile),
                       method("setpriority", light_setpriority),
                       method("remove", remove_free_id),
                       pointer_method("save_state", light_save_state),
                       pointer_method("load_state", light_load_state),
                       pointer_method("video_record", light_video_record),
                       pointer_method("video_record_data", light_video_record_data),
                       pointer_method("video_replay", light_video_replay),
                       method("video_kill", light_video_kill),
                   });
    // update_lights() sends sel_kill, so it has to be set here before the first frame.
    intern_selectors({"video_record_data", "kill"});
    sel_video_record_data = getsym("video_record_data");
    sel_kill = getsym("kill");
    light_class = c;
    load_light_profiles();
    return c;
}

// Fills this module's slots of the link tables (called by the objects binding step).
void bind_light_links()
{
    // The wrapper drops the light's id, so a caller through this slot does not learn whether a
    // light was made.
    BIND_SLOT(shell_links.attach_light = [](Object_id owner, sParam_block* block) { attach_light_from_block(owner, block); });
}
