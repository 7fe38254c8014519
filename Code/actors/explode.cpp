// Explosions Explode (see explode.h).

#include "Code/actors/explode.h"
#include "Code/objects/slots.h"

#include "Code/actors/robot.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Code/objects/wall.h"
#include "framework/app_loop.h"
#include "Graph/gedit.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "Sstage/sstage.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// Shows an explosion as a textured shape that faces the eye, steps through a grid of pictures and
// kills itself after the last one. new_explosion is the way in: it fills the object, picks shape
// and timing by kind, adds light and sound, and attaches it; explode_update then drives it. Two
// module-wide counts, of live explosions and of fireball sounds, limit how many there are at once,
// so creation and destruction must stay paired. The shape table has to be filled by
// load_explosion_shapes, or explosions are made without a shape.
sClass* explode_class = nullptr;
// Called by new_explosion only when its announce argument is set; may stay null.
Explosion_announce explosion_announce_hook = nullptr;

namespace {

struct Selectors {
    sSymbol *kill, *damping;
} sel{};

// Raised in explode_create and lowered in explode_destroy, so an explosion queued for kill counts
// until it is really destroyed.
std::int32_t live_count = 0;
// Counts fireballs that hold a sound_instance; release_sound gives the place back.
std::int32_t counted_sounds = 0;
std::array<sShape*, EXPLODE_KIND_MAX + 1> kind_shapes{};

// Indexed by kind; a null entry is a kind without a shape.
constexpr const char* shape_names[EXPLODE_KIND_MAX + 1] = {nullptr,        "BANG.FSD", "PHOTFIZZ.FSD", "PHOTHIT.FSD",
                                                           nullptr,        nullptr,    "FIRETRL.FSD",  "MINDTRL.FSD"};
// Indexed by size_index, like the light profiles below.
constexpr float volumes[5] = {0.0f, 0.4f, 0.6f, 0.8f, 1.0f};
constexpr const char* light_profiles[5] = {"Explode1", "Explode1", "Explode2", "Explode3", "Explode3"};
constexpr std::int32_t SOUND_PRIORITY = 9;
// One less than the cell's 16384, so the far edge does not touch the neighbouring picture.
constexpr std::int32_t FRAME_SPAN = 16383;  // a grid cell's width in texture coordinates

// Gives null also for a file without an open stream, so callers need a single test.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Sizes above 4 share the last table entry: size 50 gives 4, and a negative size gives 0.
std::int32_t size_index(std::int32_t size) { return std::clamp(size, 0, 4); }

// The viewpoint's orientation: an explosion always faces the eye.
void face_viewer(sExplode* e)
{
    // Overwrites the whole matrix, the earlier spin included, so any spin has to be applied after
    // this call.
    std::memcpy(e->orientation.m, gview.viewer_matrix.m, sizeof e->orientation.m);
    e->matrix = &e->orientation;
}

void set_texture_window(sExplode* e)
{
    GElement* node = e->render_node;
    if ((e->render_flags & EF_HIDDEN) || !node || node->state != E_SHAPE || !node->shape())
        return;
    // The scale waits in the object until a render node exists, and is zeroed once used so that
    // later frames do not scale the node again.
    if (e->pending_scale != 0.0f) {
        scale_element(node, e->pending_scale);
        e->pending_scale = 0.0f;
    }
    // Only the first polygon of the shape carries the picture, and its four corners are set.
    GPolygon* p = node->shape()->chain;
    if (!p || !p->texture)  // a flat first polygon has no texture window
        return;
    std::int32_t uv[8];
    explode_frame_uv(e->frame, uv);
    for (int i = 0; i < 4; ++i)
        p->tex[i] = {uv[2 * i], uv[2 * i + 1]};
}

void release_sound(sExplode* e)
{
    if (!e->sound_instance)
        return;
    // Cleared before the count is lowered, so a call from explode_update and another from
    // explode_destroy give the place back once.
    e->sound_instance = 0;
    if (counted_sounds > 0)
        --counted_sounds;
}

// A one-shot sound on the explosion, heard here only.
std::int32_t play_local(std::int32_t sound, const sExplode* e, Object_id id, float volume)
{
    if (!sound)
        return 0;
    const std::uint32_t inst = sstage_make_inst(sound, 0, id, volume, &e->pos, SOUND_PRIORITY, 0);
    if (inst)
        sstage_play_inst(inst);
    return static_cast<std::int32_t>(inst);
}

void start_sound(sExplode* e, Object_id id)
{
    const std::int32_t index = size_index(e->size);
    // Size 0 or below is silent, and during replay playback no sound is started here.
    if (index == 0 || replay_playing)
        return;
    const float volume = volumes[index];
    if (e->kind == EXPLODE_FIREBALL) {
        if (counted_sounds >= EXPLODE_COUNTED_SOUNDS_MAX)
            return;
        std::int32_t inst = 0;
        // Large fireballs get a sound object with a range that grows with size: size 50 gives
        // 2560000 near and 5120000 far. The product is made in 64 bits and then narrowed.
        if (e->size > 10) {
            const auto near = narrow32(std::int64_t{e->size} * 51200);
            const auto far = narrow32(std::int64_t{e->size} * 102400);
            const Object_id s = add_object_sound(id, game_sounds.explode, volume, SOUND_PRIORITY, 0, near, far);
            if (const sObjSound* os = objsound_of(s))
                inst = os->instance;
        } else {
            inst = play_local(game_sounds.explode, e, id, volume);
        }
        // Only a sound that really started takes up one of the counted places.
        if (inst) {
            e->sound_instance = inst;
            ++counted_sounds;
        }
    } else if (e->kind == EXPLODE_PHOTON || e->kind == EXPLODE_PHOTON_HIT) {
        // Photon sounds are neither counted nor remembered, so they do not use up the fireballs'
        // places.
        play_local(game_sounds.phot_exp, e, id, volume);
    }
}

// Shape, frame time and scale by kind.
void set_kind(sExplode* e)
{
    const std::int32_t kind = e->kind;
    // A kind outside the table gives no shape instead of reading past its end.
    e->shape = kind >= 0 && kind <= EXPLODE_KIND_MAX ? kind_shapes[kind] : nullptr;
    switch (kind) {
    case EXPLODE_FIREBALL: {
        // A random share that keeps fireballs of equal size from looking alike. Size 8 scales to 3
        // + r, size 5 is held to at least 1, and size 9 is taken as a plain 9.
        const float r = 0.1f * rand_percent_of(10);
        if (e->size < 5)
            e->pending_scale = 1.0f + r;
        else if (e->size <= 8)
            e->pending_scale = std::max(1.0f, static_cast<float>(e->size - 5) + r);
        else
            e->pending_scale = static_cast<float>(e->size);
        // Random, so fireballs burn at different speeds; the 1 keeps the time above zero. Values
        // below 5 also make explode_update spin the picture.
        e->frame_time = rand_percent_of(10) + 1;
        break;
    }
    case EXPLODE_PHOTON:
    case EXPLODE_PHOTON_HIT:
        e->frame_time = 5;
        break;
    case EXPLODE_FIRE_TRAIL:
    case EXPLODE_MIND_TRAIL:
    case 5:
        // Below 5, so trails spin, while the photon kinds with 5 do not.
        e->frame_time = 4;
        break;
    default:
        e->frame_time = 5;
        break;
    }
}

// --- Methods ---

Msg explode_update(Object_id id)
{
    sExplode* e = explode_of(id);
    if (!e)
        return 0;
    // Frees the counted place as soon as the sound has ended, which may be well before the
    // explosion does.
    if (e->sound_instance && !sstage_inst_exists(static_cast<std::uint32_t>(e->sound_instance)))
        release_sound(e);
    e->countdown -= frame_time;
    if (e->countdown <= 0) {
        // Set anew and not added to, so a long frame advances the picture by one step at most.
        e->countdown = e->frame_time;
        // Returns before the texture is set, so a frame past the end of the grid is never shown.
        if (++e->frame >= EXPLODE_FRAMES) {
            send_msg0(id, sel.kill);
            return id;
        }
        set_texture_window(e);
    }
    // Needed on each update because the eye may have turned; the spin is then laid over the fresh
    // matrix.
    face_viewer(e);
    if (e->frame_time < 5)
        e->spin_angle = (e->spin_angle + ((frame_step * 18200) >> 3) / 100) & 0xFFFF;
    matrix_rotate_z(e->matrix, static_cast<GAngle>(e->spin_angle));
    if (e->moving) {
        e->prev = e->pos;
        // Sent before the step, with a pointer to the velocity itself, so a change made there
        // counts in this frame's movement.
        send_msg1(id, sel.damping, to_msg(&e->velocity));
        // Velocity is distance per 8 time units: 1000 with a frame_step of 80 moves 10000. The
        // product is made in 64 bits to avoid overflow.
        e->pos.x = narrow32(e->pos.x + ((std::int64_t{e->velocity.x} * frame_step) >> 3));
        e->pos.y = narrow32(e->pos.y + ((std::int64_t{e->velocity.y} * frame_step) >> 3));
        e->pos.z = narrow32(e->pos.z + ((std::int64_t{e->velocity.z} * frame_step) >> 3));
    }
    return id;
}

Msg explode_save_state(Object_id id, Msg file)
{
    sExplode* e = explode_of(id);
    sfile* f = file_arg(file);
    if (!e || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // The order must match the indexes a[0] to a[6] in explode_load_state.
    const std::int32_t a[] = {e->reserved_a, e->frame, e->countdown, e->size, e->reserved_b, e->moving, e->kind};
    write_state_ints(f, a, 7);
    write_state_float(f, e->pending_scale);
    return write_state_ints(f, &e->unrecorded, 1);
}

Msg explode_load_state(Object_id id, Msg file)
{
    sExplode* e = explode_of(id);
    sfile* f = file_arg(file);
    if (!e || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    std::int32_t a[7] = {};
    if (!read_state_ints(f, a, 7) || !read_state_float(f, &e->pending_scale) ||
        !read_state_ints(f, &e->unrecorded, 1))
        return 0;
    // A state file's frame and kind stay on the grid and in the table.
    e->reserved_a = a[0];
    e->frame = std::clamp(a[1], 0, EXPLODE_FRAMES - 1);
    e->countdown = a[2];
    e->size = a[3];
    e->reserved_b = a[4];
    e->moving = a[5];
    e->kind = std::clamp(a[6], 0, EXPLODE_KIND_MAX);
    // Neither value is in the state file: the spin starts again from 0, and no sound is running
    // for a loaded explosion.
    e->spin_angle = 0;
    e->sound_instance = 0;
    face_viewer(e);
    return 1;
}

Msg explode_video_record(Object_id id, Msg file)
{
    sExplode* e = explode_of(id);
    // Answering 0 without calling the base class keeps an unrecorded explosion out of the recorded
    // frame.
    if (!e || e->unrecorded)
        return 0;
    return resend_msg_to_class1(k_mobile_class, id, file);
}

Msg explode_video_record_data(Object_id id, Msg file)
{
    sExplode* e = explode_of(id);
    sfile* f = file_arg(file);
    if (!e || !f)
        return 0;
    resend_msg_to_class1(k_mobile_class, id, file);
    // Read back in this order by explode_video_replay.
    const std::int32_t a[] = {e->frame, e->countdown, e->reserved_b};
    write_state_ints(f, a, 3);
    return 1;
}

Msg explode_video_replay(Object_id id, Msg file)
{
    sExplode* e = explode_of(id);
    sfile* f = file_arg(file);
    if (!e || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    std::int32_t a[3] = {};
    if (!read_state_ints(f, a, 3))
        return 0;
    e->frame = std::clamp(a[0], 0, EXPLODE_FRAMES - 1);
    e->countdown = a[1];
    e->reserved_b = a[2];
    // The frame may have jumped to any place in the grid, so the picture is set at once and not at
    // the next countdown.
    set_texture_window(e);
    // The recorded matrix is the facing it had in play.
    return 1;
}

// An unrecorded explosion has no data in the replay to move it, so it runs its normal update here.
Msg explode_video_silent(Object_id id)
{
    sExplode* e = explode_of(id);
    if (e && e->unrecorded)
        return explode_update(id);
    return 1;
}

Msg explode_create(Object_id id)
{
    const Msg answer = resend_msg_to_class0(k_mobile_class, id);
    // Counted for each object created, so explode_destroy can lower the count without knowing how
    // far the setup got.
    ++live_count;
    return answer;
}

Msg explode_destroy(Object_id id)
{
    // The test matters after reset_explosions, which zeroes the count without destroying objects.
    if (live_count > 0)
        --live_count;
    if (sExplode* e = explode_of(id))
        release_sound(e);
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg explode_reset(Object_id id)
{
    resend_msg_to_class0(k_mobile_class, id);
    if (sExplode* e = explode_of(id))
        e->env_mask = ENV_ALL;
    return id;
}

Msg explode_remove(Object_id id) { return remove_free_id(id); }

// An unrecorded explosion's end stays out of the replay too.
Msg explode_kill(Object_id id)
{
    sExplode* e = explode_of(id);
    if (!e || !e->unrecorded)
        return resend_msg_to_class0(k_mobile_class, id);
    queue_kill_object(id);
    return id;
}

}  // namespace

sExplode* explode_of(Object_id id)
{
    // Compares the class exactly, so an object of a class derived from Explode would not be found.
    return explode_class && object_class(id) == explode_class ? instance_of<sExplode>(id) : nullptr;
}

sClass* define_explode_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Explode", sizeof(sExplode), k_mobile_class);
    add_methods(c, {
                       method("is_explode", answer_one),
                       method("update", explode_update),
                       method("remove", explode_remove),
                       pointer_method("save_state", explode_save_state),
                       pointer_method("load_state", explode_load_state),
                       pointer_method("video_record", explode_video_record),
                       pointer_method("video_record_data", explode_video_record_data),
                       pointer_method("video_replay", explode_video_replay),
                       method("video_silent", explode_video_silent),
                       method("create", explode_create),
                       method("destroy", explode_destroy),
                       method("reset", explode_reset),
                       method("kill", explode_kill),
                   });
    intern_selectors({"kill", "damping", "spotted_explosion"});
    sel = {getsym("kill"), getsym("damping")};
    explode_class = c;
    load_explosion_shapes();
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_explode_links()
{
    // The modules that make explosions reach new_explosion through their links.
    BIND_SLOT(shell_links.new_explosion = new_explosion);
    // Adapts the link's references to the pointers new_explosion takes, and drops the id it
    // answers.
    BIND_SLOT(bigship_links.new_explosion = [](const GVector& pos, const GVector& velocity, std::int32_t size,
                                     std::int32_t kind, std::int32_t announce, std::int32_t unrecorded) {
        new_explosion(&pos, &velocity, size, kind, announce, unrecorded);
    });
}

void load_explosion_shapes()
{
    // Has to run again after reset_explosions, which empties the table.
    for (std::int32_t k = 0; k <= EXPLODE_KIND_MAX; ++k)
        kind_shapes[k] = shape_names[k] ? world_shape_find(shape_names[k]) : nullptr;
}

void explode_frame_uv(std::int32_t frame, std::int32_t uv[8])
{
    frame = std::clamp(frame, 0, EXPLODE_FRAMES - 1);
    // Four pictures to a row, each 16384 wide and high. Frame 6 is column 2, row 1, so u = 32768
    // and v = 16384; the corners then run round the cell from there.
    const std::int32_t u = (frame % 4) * 16384, v = (frame / 4) * 16384;
    const std::int32_t corners[8] = {u, v, u + FRAME_SPAN, v, u + FRAME_SPAN, v + FRAME_SPAN, u, v + FRAME_SPAN};
    std::memcpy(uv, corners, sizeof corners);
}

Object_id new_explosion(const GVector* position, const GVector* velocity, std::int32_t size, std::int32_t kind,
                        std::int32_t announce, std::int32_t unrecorded)
{
    // At the limit no explosion is made and the answer is 0, so callers must not count on an id.
    if (!explode_class || live_count >= settings.explosion_limit)
        return 0;
    const Object_id id = new_object(explode_class);
    sExplode* e = explode_of(id);
    if (!e)
        return 0;
    e->size = size;
    if (position)
        e->pos = *position;
    // Comes after the position is stored, since only the id is passed on.
    tell_bodies_of_explosion(id);
    e->velocity = velocity ? *velocity : GVector{0, 0, 0};
    e->moving = e->velocity.x || e->velocity.y || e->velocity.z ? 1 : 0;
    e->unrecorded = unrecorded ? 1 : 0;
    face_viewer(e);
    e->reserved_a = 160;
    e->frame = 0;
    // Random degrees turned into angle units: 90 gives 16380, close to a quarter turn.
    e->spin_angle = (rand_percent_of(360) * 182) & 0xFFFF;
    e->frame_time = 5;
    e->reserved_b = 0;
    e->kind = kind;
    // Needs size and kind in place, and has to come before the countdown, which starts from the
    // frame time chosen here.
    set_kind(e);
    e->countdown = e->frame_time;
    e->render_flags = EF_NOT_HIT | EF_UNLIT;
    if (announce && explosion_announce_hook)
        explosion_announce_hook(id, Explosion_record{e->pos, e->velocity, size, kind});
    if (kind == EXPLODE_FIREBALL)
        new_light_from_profile(light_profiles[size_index(size)], id, 1, e->pos, nullptr, 3, e->unrecorded);
    start_sound(e, id);
    // Recorded and attached last, when the object is complete.
    if (!e->unrecorded)
        video_record_create(id);
    attach_object(id);
    return id;
}

void write_explosion_record(const Explosion_record& r, unsigned char out[EXPLOSION_RECORD_BYTES])
{
    const std::int32_t words[8] = {r.position.x, r.position.y, r.position.z, r.velocity.x,
                                   r.velocity.y, r.velocity.z, r.size,       r.kind};
    for (int i = 0; i < 8; ++i) {
        // Goes through unsigned and writes the low byte first, so the bytes are the same on any
        // machine: 258 becomes 2, 1, 0, 0.
        const auto w = static_cast<std::uint32_t>(words[i]);
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<unsigned char>(w >> (8 * b));
    }
}

std::int32_t read_explosion_record(const unsigned char* in, std::int32_t length, Explosion_record* out)
{
    // A short buffer leaves *out untouched; bytes beyond the record are ignored.
    if (!in || !out || length < EXPLOSION_RECORD_BYTES)
        return 0;
    std::int32_t words[8];
    for (int i = 0; i < 8; ++i) {
        std::uint32_t w = 0;
        // Widened to unsigned before the shift, since moving a high byte up 24 bits could overflow
        // a signed int.
        for (int b = 0; b < 4; ++b)
            w |= std::uint32_t{in[4 * i + b]} << (8 * b);
        words[i] = static_cast<std::int32_t>(w);
    }
    *out = {{words[0], words[1], words[2]}, {words[3], words[4], words[5]}, words[6], words[7]};
    return 1;
}

Object_id receive_explosion(const Explosion_record& r)
{
    // Size and kind are brought into range because they come from a received record. Announce is
    // 0, so a received explosion is not announced onward again.
    return new_explosion(&r.position, &r.velocity, std::clamp(r.size, 0, EXPLODE_SIZE_MAX),
                         std::clamp(r.kind, 0, EXPLODE_KIND_MAX), 0, 0);
}

std::int32_t explosion_count() { return live_count; }
std::int32_t counted_explosion_sounds() { return counted_sounds; }

void reset_explosions()
{
    live_count = counted_sounds = 0;
    kind_shapes.fill(nullptr);
    // The hook has to be set again after a reset, or later explosions go unannounced.
    explosion_announce_hook = nullptr;
}
