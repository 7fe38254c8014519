// The game's base classes K_base and K_world (see kbase.h).

#include "Code/objects/kbase.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Graph/fixfont.h"
#include "Graph/gedit.h"
#include "Graph/gview.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/worldfile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Supplies the message handlers of two object classes: reading keys from a world file, drawing,
// killing, saving and loading, and recording and replaying positions. The two define functions at
// the end build the class records, bind handlers to message names and fill in the class pointers
// and selectors the handlers rely on, so they must run before any object gets a message. Handlers
// turn an id into a typed instance through checked lookups that give null on a mismatch. Save and
// load handlers share one field order in the stream. Sound and room tracking are reached through
// function pointers in shell_links, which are tested for null before use.
sClass* k_base_class = nullptr;
sClass* k_world_class = nullptr;

namespace {

sSymbol* sel_video_record_data = nullptr;
sSymbol* sel_is_drawn = nullptr;

// Folds a null file and one without an open stream into a single null, so callers need only one
// test.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// --- K_base ---

Msg k_base_video_record(Object_id id, Msg file)
{
    sK_base* b = k_base_of(id);
    sfile* f = file_arg(file);
    // Without a pending record nothing is written, not even the brackets.
    if (!b || !f || !b->record_pending)
        return 0;
    std::fprintf(f->stream, "(%" PRId32 "\n", id);
    // Sent as a message rather than called directly, so a class with its own video_record_data
    // handler writes its own data between the brackets. With the handler below, object 12 at 1,2,3
    // gives "(12", "1 2 3" and ")" on three lines.
    send_msg1(id, sel_video_record_data, file);
    std::fprintf(f->stream, ")\n");
    b->record_pending = 0;
    return id;
}

Msg k_base_video_record_data(Object_id id, Msg file)
{
    sBase* b = k_base_of(id);
    sfile* f = file_arg(file);
    if (!b || !f)
        return 0;
    std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 "\n", b->pos.x, b->pos.y, b->pos.z);
    return 1;
}

Msg k_base_video_replay(Object_id id, Msg file)
{
    sBase* b = k_base_of(id);
    sfile* f = file_arg(file);
    if (!b || !f)
        return 0;
    // Cleared before the read, so an object whose line cannot be read still counts as replayed and
    // keeps its old position.
    b->status &= ~BASE_NOT_REPLAYED;
    std::int32_t v[3] = {};
    if (!read_state_ints(f, v, 3))
        return 0;
    b->pos = {v[0], v[1], v[2]};
    return 1;
}

Msg k_base_save_state(Object_id id, Msg file)
{
    sK_base* b = k_base_of(id);
    // The parent's part must succeed first; on failure the pending record survives.
    if (!b || !base_save_state(id, file))
        return 0;
    b->record_pending = 0;
    return 1;
}

Msg k_base_load_state(Object_id id, Msg file)
{
    sK_base* b = k_base_of(id);
    if (!b || !base_load_state(id, file))
        return 0;
    shell_progress_step();
    b->record_pending = 0;
    return 1;
}

Msg k_base_kill(Object_id id)
{
    destroy_object(id);
    return id;
}

// --- K_world ---

Msg k_world_fd_read(Object_id id, Msg block_msg)
{
    // The parent class reads its keys first, so the values set below are applied on top of its
    // work.
    send_msg_to_class1(world_class, id, engine_sel.fd_read, block_msg);
    sK_world* w = k_world_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!w || !block)
        return id;
    // False means the difficulty keys excluded the object and it is already queued for killing, so
    // its other keys are not read.
    if (!read_first_keys(id, w, block))
        return id;
    read_sound_keys(block, w->sound_name, &w->sound_volume, &w->sound_atten_start, &w->sound_atten_end);
    // The default has to be set first, because read_environment_keys leaves the mask alone when no
    // key is present.
    w->env_mask = ENV_INSIDE;
    read_environment_keys(block, &w->env_mask);
    if (param_find_key(block, ":vn")) {
        // Covers a node that exists already; the flag makes k_world_draw do the same for the parts
        // of each newly picked level.
        if (w->render_node)
            compute_point_normals(w->render_node);
        w->render_flags |= EF_POINT_NORMALS;
    }
    if (param_find_key(block, ":selflit"))
        w->render_flags |= EF_UNLIT;
    return id;
}

void copy_flags(GElement* e, std::int32_t flags)
{
    // Only the low 16 bits are replaced and the element keeps its high ones: flags 0x00030001 with
    // 0x0004 become 0x00030004.
    e->flags = (e->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(flags) & 0xFFFFu);
}

template <class F>
void for_each_part(GElement* e, F f)
{
    if (!e || e->state != E_SPLIT || !e->shape() || !e->shape()->parts)
        return;
    sList_node* parts = e->shape()->parts;
    // The list is circular with a header node that carries no part, so the walk ends on returning
    // to it. The next link is read after f returns, so f must not unlink the node it is given.
    for (sList_node* n = parts->next; n != parts; n = n->next)
        f(reinterpret_cast<GElement*>(n->data));
}

Msg k_world_draw(Object_id id)
{
    sK_world* w = k_world_of(id);
    if (!w || !w->shape)
        return 0;
    // Must be taken before the pick below, which is handed the old node and may change its level.
    const sShape* before = w->render_node ? element_shape_level(w->render_node) : nullptr;
    if (w->hidden) {
        if (w->render_node)
            remove_element(w->render_node);
        // Clearing the pointer makes is_drawn answer 0 and lets a later draw start without a node.
        w->render_node = nullptr;
        return 0;
    }
    w->render_node = shape_pick_level_per_poly(w->shape, w->pos, w->matrix, w->render_node);
    GElement* e = w->render_node;
    if (!e)
        return 0;
    e->user = id;
    copy_flags(e, w->render_flags);
    // Parts are handled only when the level changed, which spares computing normals on each frame.
    // On the first draw there is no earlier level, so before is null and the parts are done.
    if (w->render_flags && element_shape_level(e) != before)
        for_each_part(e, [&](GElement* part) {
            copy_flags(part, w->render_flags);
            if (w->render_flags & EF_POINT_NORMALS)
                compute_point_normals(part);
        });
    return 0;
}

Msg k_world_kill(Object_id id)
{
    sWorld* w = world_part_of(id);
    if (!w)
        return 0;
    if (w->status & BASE_QUEUED)  // killed already this frame
        return id;
    video_record_kill(id);
    // The removal is sent only for objects carrying LIST_NETMASTER, and before the object is
    // queued.
    if (w->list_flags & LIST_NETMASTER)
        shell_send_object_remove(id);
    queue_kill_object(id);
    return id;
}

Msg k_world_treat_as_solid(Object_id, Msg)
{
    return 1;
}

Msg k_world_switching_worlds(Object_id id)
{
    if (sK_world* w = k_world_of(id))
        start_looping_sound(id, w->sound_name, w->sound_volume, w->sound_atten_start, w->sound_atten_end);
    return id;
}

Msg k_world_save_state(Object_id id, Msg file)
{
    sK_world* w = k_world_of(id);
    sfile* f = file_arg(file);
    if (!w || !f || !world_save_state(id, file))
        return 0;
    write_quoted_string(w->sound_name, f);
    write_state_float(f, w->sound_volume);
    // k_world_load_state unpacks these by position, so a new field needs the same place and count
    // in both functions.
    const std::int32_t v[] = {w->sound_atten_start, w->sound_atten_end, w->room, w->second_room,
                              w->env_mask,          w->hidden,          w->render_flags};
    write_state_ints(f, v, 7);
    return id;
}

Msg k_world_load_state(Object_id id, Msg file)
{
    sK_world* w = k_world_of(id);
    sfile* f = file_arg(file);
    if (!w || !f || !world_load_state(id, file))
        return 0;
    shell_progress_step();
    std::int32_t v[7] = {};
    // The reads run in stream order and stop at the first failure. The seven integers go through
    // v, so they are assigned only if all were read, while the name and volume may have changed by
    // then.
    if (!read_state_name(f, w->sound_name, SOUND_NAME_SIZE) || !read_state_float(f, &w->sound_volume) ||
        !read_state_ints(f, v, 7))
        return 0;
    w->sound_atten_start = v[0];
    w->sound_atten_end = v[1];
    w->room = v[2];
    w->second_room = v[3];
    w->env_mask = v[4];
    w->hidden = v[5];
    w->render_flags = v[6];
    return id;
}

Msg k_world_in_drawn_room(Object_id id)
{
    sK_world* w = k_world_of(id);
    if (!w || !w->room || !send_msg0(w->room, sel_is_drawn))
        return 0;
    // An object in two rooms counts only if both are drawn; with second_room 0 the first room
    // alone decides.
    return !w->second_room || send_msg0(w->second_room, sel_is_drawn) ? 1 : 0;
}

Msg k_world_update_room(Object_id id)
{
    sK_world* w = k_world_of(id);
    // The hook receives the addresses of both room fields and may rewrite them; without a hook
    // they stay as they are.
    if (w && shell_links.track_object_room)
        shell_links.track_object_room(id, &w->room, &w->second_room);
    return id;
}

Msg k_world_is_drawn(Object_id id)
{
    sWorld* w = world_part_of(id);
    return w && w->render_node ? 1 : 0;
}

Msg k_world_reset(Object_id id)
{
    sK_world* w = k_world_of(id);
    resend_msg_to_class0(world_class, id);
    if (!w)
        return 0;
    w->env_mask = ENV_INSIDE;
    return id;
}

template <class T>
T* instance_if(Object_id id)
{
    // Tests only that the class's instances are large enough for T, not that the class is the
    // right one; k_world_of adds an ancestry test for that.
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(T)))
        return nullptr;
    return instance_of<T>(id);
}

}  // namespace

sK_base* k_base_of(Object_id id)
{
    return instance_if<sK_base>(id);
}

sK_world* k_world_of(Object_id id)
{
    sK_world* w = instance_if<sK_world>(id);
    sClass* cls = object_class(id);
    // Gives null for every id until define_k_world_class has set k_world_class.
    return w && k_world_class && is_ancestor(cls, k_world_class) ? w : nullptr;
}

sWorld* world_part_of(Object_id id)
{
    return instance_if<sWorld>(id);
}

bool queued_for_kill(Object_id id)
{
    sBase* b = instance_if<sBase>(id);
    // An id without a usable instance counts as queued, so callers can treat it as gone.
    return !b || (b->status & BASE_QUEUED);
}

bool read_first_keys(Object_id id, sWorld* w, sParam_block* block)
{
    shell_progress_step();
    if (!difficulty_filter(id, block)) {
        queue_kill_object(id);
        return false;
    }
    if (param_find_key(block, ":strength"))
        param_read_int(block, &w->strength);
    if (param_find_key(block, ":kpval"))
        param_read_int(block, &w->kpval);
    return true;
}

std::int32_t difficulty_word(const char* word)
{
    // The position in this table is the level number compared with current_difficulty, so the
    // order matters: "hard" in any letter case gives 3.
    static const char* const words[] = {"NETWORKED", "EASY", "NORMAL", "HARD", "IMPOSSIBLE"};
    for (std::int32_t i = 0; i < 5; ++i)
        if (::strcasecmp(word, words[i]) == 0)
            return i;
    return -1;
}

// Returns 1 to keep the object and 0 to drop it; without either key it is kept. An unknown word in
// a list is fatal.
std::int32_t difficulty_filter(Object_id id, sParam_block* block)
{
    sClass* cls = object_class(id);
    const char* class_name = cls ? cls->name : "";
    const std::int32_t current = current_difficulty();
    char word[PARAM_TOKEN_MAX + 1];
    std::int32_t keep = 1;
    if (param_find_key(block, ":levels")) {
        keep = 0;
        std::int32_t highest = 0;
        bool last_plus = false;
        for (;;) {
            param_read_string(block, word, sizeof word);
            if (std::strcmp(word, ")") == 0)
                break;
            const bool plus = std::strcmp(word, "+") == 0;
            const std::int32_t level = plus ? -1 : difficulty_word(word);
            if (!plus && level < 0)
                stop("Illegal difficulty level (%s) for %s", word, class_name);
            highest = std::max(highest, level);
            if (level == current)
                keep = 1;
            last_plus = plus;
        }
        // A plus counts only as the last word and extends the list upwards. With "NORMAL + )"
        // highest is 2, so level 3 is kept and level 1 dropped.
        if (last_plus && current >= highest)
            keep = 1;
    }
    // Runs after ":levels", so a level named in both lists is dropped. A plus is not accepted here
    // and stops the program.
    if (param_find_key(block, ":notlevels")) {
        for (;;) {
            param_read_string(block, word, sizeof word);
            if (std::strcmp(word, ")") == 0)
                break;
            const std::int32_t level = difficulty_word(word);
            if (level < 0)
                stop("Illegal difficulty level (%s) for %s", word, class_name);
            if (level == current)
                keep = 0;
        }
    }
    return keep;
}

std::int32_t scale_file_units(std::int32_t v)
{
    // Clamping first keeps the product within 32 bits: the limit is 2097151, and 2097151 * 1024 =
    // 2147482624. An ordinary value of 200 gives 204800.
    constexpr std::int32_t limit = INT32_MAX / 1024;
    return std::clamp(v, -limit, limit) * 1024;
}

void read_sound_keys(sParam_block* block, char* name, float* volume, std::int32_t* atten_start,
                     std::int32_t* atten_end)
{
    if (param_find_key(block, ":sound"))
        param_read_string(block, name, SOUND_NAME_SIZE);
    *volume = 0.5f;
    std::int32_t v = 0;
    // An integer scale where 128 is full volume: 64 gives 0.5 and 200 is capped at 1.0.
    if (param_find_key(block, ":sound_vol") && param_read_int(block, &v))
        *volume = std::min(static_cast<float>(v) / 128.0f, 1.0f);
    float f = 0;
    // Read later, so it overrides ":sound_vol", and it is taken without the cap.
    if (param_find_key(block, ":sound_volume") && param_read_float(block, &f))
        *volume = f;
    *atten_start = 204800;
    *atten_end = 307200;
    // The defaults above are already scaled, equal to 200 and 300 in file units.
    if (param_find_key(block, ":sound_atten_start") && param_read_int(block, &v))
        *atten_start = scale_file_units(v);
    if (param_find_key(block, ":sound_atten_end") && param_read_int(block, &v))
        *atten_end = scale_file_units(v);
}

void read_environment_keys(sParam_block* block, std::int32_t* env_mask)
{
    // Each key found overwrites the one before, so ":all_environments" wins over ":space_only",
    // which wins over ":inside_only".
    if (param_find_key(block, ":inside_only"))
        *env_mask = ENV_INSIDE;
    if (param_find_key(block, ":space_only"))
        *env_mask = ENV_SPACE;
    if (param_find_key(block, ":all_environments"))
        *env_mask = ENV_ALL;
}

void start_looping_sound(Object_id id, const char* name, float volume, std::int32_t atten_start,
                         std::int32_t atten_end)
{
    if (!name[0] || !shell_links.find_or_add_sound || !shell_links.add_object_sound)
        return;
    // A sound number of 0 means there is nothing to attach.
    if (std::int32_t sound = shell_links.find_or_add_sound(name))
        shell_links.add_object_sound(id, sound, volume, 8, -1, atten_start, atten_end);
}

// Writes to field only after a successful read. The size must be at least 1, for the terminator: a
// size of 16 keeps the first 15 characters.
std::int32_t read_state_name(sfile* f, char* field, int size)
{
    char name[33];
    if (read_quoted_string(name, 32, f) < 0)
        return 0;
    // Longer names than the field holds are cut to it.
    const std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(size - 1));
    std::memcpy(field, name, n);
    field[n] = '\0';
    return 1;
}

// Works on any world object, not just K_world ones. Unlike k_world_draw it ignores the hidden
// field, and it stamps id and flags on the parts at each draw.
Msg world_draw_per_poly(Object_id id)
{
    sWorld* w = world_part_of(id);
    if (!w || !w->shape)
        return 0;
    w->render_node = shape_pick_level_per_poly(w->shape, w->pos, w->matrix, w->render_node);
    if (GElement* e = w->render_node) {
        e->user = id;
        copy_flags(e, w->render_flags);
        for_each_part(e, [&](GElement* part) {
            part->user = id;
            copy_flags(part, w->render_flags);
        });
    }
    return 0;
}

Msg k_file_read(Object_id id, Msg file)
{
    // Messages on both sides of the read let a class choose the directories its shapes load from.
    send_msg0(id, engine_sel.pre_load);
    world_file_read(id, file);
    send_msg0(id, engine_sel.post_load);
    return id;
}

Msg k_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_COMMON);
    return id;
}

Msg front_end_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_FRONT_END);
    return id;
}

Msg k_draw_debug_overlay(Object_id id)
{
    sWorld* w = world_part_of(id);
    sClass* cls = object_class(id);
    if (!w || !cls || !is_ancestor(cls, world_class))
        return 0;
    std::int32_t x = 0, y = 0, depth = 0;
    // A point at depth 0 has no place for a label: it is left out.
    if (!get_screen_coord(w->pos, &x, &y, &depth) || depth == 0)
        return 0;
    const sColour colour{50, 155, 155, 255};
    // A name can be missing as a null pointer or as the nil symbol, and both must be caught before
    // the text is used.
    const char* name = w->name && w->name != nil && w->name->name ? w->name->name : "No name";
    font_draw_text(x, y - 5, name, &colour);
    if (w->shape && w->shape->mesh)
        if (const char* file = surface_file_name(w->shape->mesh->texture))
            font_draw_text(x, y + 1, file, &colour);
    return 0;
}

sClass* define_k_base_class()
{
    sClass* c = new_class(sizeof(sClass), "K_base", sizeof(sK_base), base_class);
    add_methods(c, {
                       pointer_method("video_record", k_base_video_record),
                       pointer_method("video_record_data", k_base_video_record_data),
                       pointer_method("video_replay", k_base_video_replay),
                       pointer_method("save_state", k_base_save_state),
                       pointer_method("load_state", k_base_load_state),
                       method("kill", k_base_kill),
                       method("video_kill", k_base_kill),
                   });
    sel_video_record_data = getsym("video_record_data");
    k_base_class = c;
    return c;
}

sClass* define_k_world_class()
{
    sClass* c = new_class(sizeof(sClass), "K_world", sizeof(sK_world), world_class);
    // With pre_load and post_load bound to the same handler, a class that replaces only pre_load,
    // say with front_end_pre_load, gets the common directories back once its file is read.
    add_methods(c, {
                       method("immoveable", answer_one),
                       pointer_method("file_read", k_file_read),
                       method("pre_load", k_pre_load),
                       method("post_load", k_pre_load),
                       method("kill", k_world_kill),
                       method("draw", k_world_draw),
                       pointer_method("fd_read", k_world_fd_read),
                       method("treat_as_solid", k_world_treat_as_solid),
                       method("switching_worlds", k_world_switching_worlds),
                       pointer_method("save_state", k_world_save_state),
                       pointer_method("load_state", k_world_load_state),
                       method("in_drawn_room", k_world_in_drawn_room),
                       method("update_room", k_world_update_room),
                       method("is_drawn", k_world_is_drawn),
                       method("reset", k_world_reset),
                       method("is_world", answer_one),
                       method("draw_debug_overlay", k_draw_debug_overlay),
                   });
    intern_selectors({"is_drawn", "pre_load", "post_load"});
    // k_world_in_drawn_room sends this selector to rooms, so it must be set before the first such
    // query.
    sel_is_drawn = getsym("is_drawn");
    k_world_class = c;
    return c;
}
