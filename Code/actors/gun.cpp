// Guns and muzzle flashes (see gun.h).

#include "Code/actors/gun.h"

#include "Code/actors/homing.h"
#include "Code/actors/project.h"
#include "Code/actors/ship.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Graph/gedit.h"
#include "Graph/gray.h"
#include "Graph/gview.h"
#include "World/object.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// Runs the guns a craft carries, from raising them into a weapon row to firing them, and the short
// flashes at their muzzles. A gun is made by create_gun, needs the owner message before it can be
// mounted, and then moves through its mount states in gun_cs_update, which also places its barrels
// in the world. gun_cs_fire reads the row's slot from the shared Weapon_state and yields
// projectiles, a ray or a switch of the cloak. Saves and replays share one line format. The
// globals cloak_on, rows_changed and weapon_range carry results to other code.
sClass* gun_class = nullptr;
sClass* muzzle_class = nullptr;

namespace {

// Indexed by gun slot, in the craft's frame. muzzle_offset changes the sign of x or clears it to
// suit the row, and entry 0 also serves slots that are not valid.
constexpr GVector muzzle_offsets[GUN_SLOTS] = {
    {0, -900, 2584},   {800, -900, 2584}, {800, -900, 3332}, {800, -900, 3076}, {800, -900, 2154},
    {800, -900, 3291}, {800, -900, 2666}, {800, -900, 2431}, {800, -900, 3260}, {800, -900, 2451},
    {800, -900, 2410}, {800, -900, 3803}, {800, -900, 2769}, {800, -900, 2236}, {800, -900, 2635},
    {800, -900, 2410}, {800, -900, 2820}, {800, -900, 2676}, {800, -900, 2861}, {800, -900, 2000},
    {0, -900, 3803},   {800, -900, 3803}};
constexpr GVector homing_muzzle = {800, -900, 3803};
// The kick at full recoil, in the barrel's frame: mostly backwards along z. place_barrel scales it
// down as recoil_left runs out.
constexpr GVector recoil_offset = {0, 100, -400};
constexpr std::int32_t POINT_BLANK = 1536;
constexpr std::int32_t MUZZLE_LIFE = 120;

// Barrel places in the craft's frame per row: barrel 0, barrel 1; the
// cockpit set and the outside set.
GVector barrel_table(std::int32_t row, std::int32_t barrel, std::int32_t outside)
{
    // A row outside 1 to 3 gives the craft's origin. Row 1 is the middle and rows 2 and 3 mirror
    // each other: row 3, barrel 1, outside set gives {-800, -900, 1950}.
    if (row < 1 || row > 3)
        return {0, 0, 0};
    const std::int32_t x = row == 1 ? 0 : row == 2 ? 800 : -800;
    const std::int32_t z = outside ? (barrel == 0 ? 2380 : 1950) : (barrel == 0 ? 2000 : 1386);
    return {x, -900, z};
}

// The angle barrel 0 of a level 2 gun turns by at each shot. Kinds not listed give 0 and do not
// turn.
std::int32_t spin_step(std::int32_t kind)
{
    switch (kind) {
    case 1: return 16926;
    case 2: return 24388;
    case 3: case 6: return 16744;
    case 4: case 14: case 15: return 21112;
    case 5: return 8554;
    default: return 0;
    }
}

// Used for records that fire more than one projectile at once, single_shot_sound for those that
// fire exactly one. Null means the kind has no sound of that sort, and callers test for it.
const char* multi_shot_sound(std::int32_t kind)
{
    switch (kind) {
    case 0: case 6: case 15: return "flare.wav";
    case 1: return "phot_mul.wav";
    case 2: return "bomb_mul.wav";
    case 3: return "rock_mul.wav";
    case 4: return "pell_mul.wav";
    case 5: return "bo_mult.wav";
    case 17: return "sbeam.wav";
    default: return nullptr;
    }
}

const char* single_shot_sound(std::int32_t kind)
{
    switch (kind) {
    case 0: case 6: case 15: return "flare.wav";
    case 1: return "phot_sin.wav";
    case 2: return "bomb_sin.wav";
    case 3: return "rock_sin.wav";
    case 4: return "pell_sin.wav";
    case 5: return "bo_sing.wav";
    case 7: return "gmissile.wav";
    case 17: return "sbeam.wav";
    default: return nullptr;
    }
}

// Null for a missing file or one without an open stream, which makes the save, load, record and
// replay handlers answer 0.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Accepts a null gun, so callers can pass the result of gun_of directly and test the craft
// afterwards.
sWorld* craft_of(const sGun* g)
{
    return g ? world_part_of(g->owner) : nullptr;
}

const GMatrix* craft_matrix(const sWorld* c)
{
    return c->matrix ? c->matrix : &c->orientation;
}

GVector to_world(const sWorld* c, const GVector& local)
{
    GVector v;
    rotate_vector(local, v, craft_matrix(c));
    return {v.x + c->pos.x, v.y + c->pos.y, v.z + c->pos.z};
}

// This one gun fires nothing: gun_cs_fire toggles the cloak instead.
bool is_cloak(const sGun* g)
{
    return g->kind == 6 && g->level == 3;
}

// Barrel 1 belongs to every gun and barrel 0 just to level 2. Loops over the barrels therefore
// always reach barrel 1 last, and the work done once per update hangs on it.
bool barrel_used(const sGun* g, int barrel)
{
    return barrel == 1 || g->level == 2;
}

sShape* barrel_shape(const sGun* g, int barrel)
{
    const Weapon_record* r = g->record;
    if (!r)
        return nullptr;
    if (barrel == 0)
        return g->outside_shapes ? r->second_shape_alt : r->second_shape;
    return g->outside_shapes ? r->gun_shape_alt : r->gun_shape;
}

// The mesh is taken from the end of the shape chain; an empty chain gives null and no barrel is
// made.
const sShape_mesh* last_mesh(const sShape* s)
{
    while (s && s->next)
        s = s->next;
    return s ? s->mesh : nullptr;
}

// The shapes are kept in the record rather than in the gun, so guns that point to the same record
// share them. This must run before make_barrel, which reads them through barrel_shape.
void load_record_shapes(sGun* g)
{
    Weapon_record* r = g->record;
    if (!r || g->kind == 0)
        return;
    shell_set_directories(2);
    auto load = [](const char* name) { return name ? world_shape_find(name) : nullptr; };
    char alt[40];
    r->second_shape = load(r->second_shape_name);
    r->gun_shape = load(r->gun_shape_name);
    alternative_shape_name(r->second_shape_name, alt, sizeof alt);
    r->second_shape_alt = r->second_shape_name ? load(alt) : nullptr;
    alternative_shape_name(r->gun_shape_name, alt, sizeof alt);
    r->gun_shape_alt = r->gun_shape_name ? load(alt) : nullptr;
    if (r->flash_shape_name)
        r->flash_shape = load(r->flash_shape_name);
}

// Does nothing when the element already exists, which lets the mounting code call it at every
// update. If no element can be made the pointer stays null and a later call tries again.
void make_barrel(sGun* g, int barrel)
{
    if (g->barrel_element[barrel] || g->kind == 0 || !barrel_used(g, barrel))
        return;
    const sShape_mesh* mesh = last_mesh(barrel_shape(g, barrel));
    if (!mesh)
        return;
    GElement* e = add_shape_element(mesh, g->barrel_position[barrel], g->barrel_matrix_ptr[barrel], g->owner, 0);
    if (e) {
        // Shaded by its point normals, which a new element does not have yet:
        // without them the barrel takes no light but the ambient.
        compute_point_normals(e);
        e->flags |= EF_POINT_NORMALS | EF_NOT_HIT;
    }
    g->barrel_element[barrel] = e;
}

void remove_barrel(sGun* g, int barrel)
{
    if (g->barrel_element[barrel])
        remove_element(g->barrel_element[barrel]);
    // Cleared so that make_barrel can build the barrel anew and a second removal finds nothing to
    // remove.
    g->barrel_element[barrel] = nullptr;
}

// The barrels take the craft's transparency, also on the update after its
// fade ended, so that they end as the craft does.
void fade_barrels(sGun* g, const sK_mobile* craft)
{
    for (int b = 0; b < 2; ++b) {
        GElement* e = g->barrel_element[b];
        if (!e)
            continue;
        if (craft && craft->alpha_on) {
            const std::int32_t alpha = std::clamp(craft->alpha, 0, 255);
            if (GShape* s = e->shape())
                for (GPolygon* p = s->chain; p; p = p->next)
                    p->colour.flag = static_cast<std::uint8_t>(alpha);
            // The two ends of the range need no blending: 0 hides the barrel and 255 draws it
            // solid. An alpha of 300 was clamped to 255 above and so counts as solid.
            if (alpha == 0)
                e->flags |= EF_HIDDEN;
            else if (alpha == 255)
                e->flags &= ~EF_TRANSLUCENT;
            else
                e->flags |= EF_TRANSLUCENT;
        }
        // Coming after the alpha step, this shows the barrel again whenever the cloak is off, even
        // if an alpha of 0 has just hidden it.
        if (!cloak_on)
            e->flags &= ~EF_HIDDEN;
    }
}

// The eye of the craft (its view position, x and y) moved by `by`.
void shake_view(Object_id craft, std::int32_t by)
{
    if (sShip* s = ship_of(craft)) {
        s->view_position.x = narrow32(std::int64_t{s->view_position.x} + by);
        s->view_position.y = narrow32(std::int64_t{s->view_position.y} + by);
    }
}

constexpr std::int32_t RAY_SHAKE = 20;

bool shakes_view(const sGun* g)
{
    return g->kind == 4 && g->level == 2;
}

// Position and matrix are worked out afresh from the craft each time, then spin and recoil are
// laid on top. The turn therefore has to be remembered in spin_angle, as the matrix is overwritten
// at every call. Barrel 0 must be placed before barrel 1, since both use recoil_left.
void place_barrel(sGun* g, int b, const sWorld* craft)
{
    g->barrel_position[b] = to_world(craft, g->barrel_local[b]);
    g->barrel_matrix[b] = *craft_matrix(craft);
    if (g->level == 2 && b == 0) {
        // On a level 2 gun a nonzero recoil_left marks a new shot. Barrel 0 uses it up for one
        // step of spin, so barrel 1 then finds 0 and gets no kick.
        if (g->recoil_left) {
            g->recoil_left = 0;
            g->spin_angle = signed_angle(g->spin_angle + spin_step(g->kind));
            // Each shot of the ray gun flips its shake: turning on, it moves
            // the eye up and across.
            if (shakes_view(g)) {
                ray_shake_on = !ray_shake_on;
                if (ray_shake_on)
                    shake_view(g->owner, RAY_SHAKE);
            }
        }
        matrix_rotate_z(&g->barrel_matrix[0], static_cast<GAngle>(g->spin_angle));
    }
    // While the shake is on, every placement of the gun's barrels moves the
    // eye back down and across.
    if (shakes_view(g) && ray_shake_on)
        shake_view(g->owner, -RAY_SHAKE);
    const std::int32_t reload = g->record ? g->record->reload : 0;
    // The kick shrinks in proportion to the time left. With a reload of 100 and 50 left, the push
    // is half of recoil_offset, {0, 50, -200}. The test on reload also keeps the division away
    // from zero when there is no record.
    if (g->recoil_left > frame_step && reload > 0) {
        const std::int64_t f = std::min(g->recoil_left, reload);
        GVector push{narrow32(recoil_offset.x * f / reload), narrow32(recoil_offset.y * f / reload),
                     narrow32(recoil_offset.z * f / reload)};
        GVector w;
        rotate_vector(push, w, &g->barrel_matrix[b]);
        g->barrel_position[b] = {g->barrel_position[b].x + w.x, g->barrel_position[b].y + w.y,
                                 g->barrel_position[b].z + w.z};
        // Counting down on barrel 1 alone takes the frame off once per update, after both barrels
        // have used the same value.
        if (b == 1)
            g->recoil_left -= frame_step;
    } else if (g->level == 1 || g->level == 3) {
        // The last stretch, no longer than a frame, is dropped so that the barrel rests exactly in
        // its place.
        g->recoil_left = 0;
    }
    if (g->barrel_element[b])
        move_element(g->barrel_element[b], g->barrel_position[b], g->barrel_matrix_ptr[b]);
}

// Row 1 alone sets weapon_range, from the gun that has just come up. The row's pending slot is
// cleared because the change it stood for is complete.
void end_mounting(sGun* g, Weapon_state* s)
{
    if (g->record)
        play_voice(g->record->voice);
    g->mount_state = GUN_MOUNTED;
    g->mount_timer = 0;
    if (s && g->row > 0 && g->row < GUN_ROWS)
        s->pending_slot[g->row] = 0;
    if (g->row == 1 && g->record)
        weapon_range = weapon_travel(g->record, g->kind);
    rows_changed = 1;
}

// Hands the row over to the gun waiting for it. If row 2 has slot 5 pending, row_slot[2] becomes
// 5, the pending entry is cleared and the gun in slot 5 is told to mount in row 2. With nothing
// pending the row is left empty.
void end_unmounting(Object_id id, sGun* g, Weapon_state* s)
{
    const std::int32_t row = g->row;
    // The state must change before the mount message goes out: gun_mount refuses a gun that is not
    // unmounted, and the waiting gun can be this same one.
    g->mount_state = GUN_UNMOUNTED;
    g->row = 0;
    g->mount_timer = 0;
    if (s && row > 0 && row < GUN_ROWS) {
        const std::int32_t next = s->pending_slot[row];
        s->row_slot[row] = next;
        s->pending_slot[row] = 0;
        if (next && valid_gun_slot(next) && s->guns[next] != id)
            send_msg1(s->guns[next], weapon_sel.mount_gun_sym, row);
        else if (next && s->guns[next] == id)
            send_msg1(id, weapon_sel.mount_gun_sym, row);
    }
    rows_changed = 1;
}

// Ages the reload, advances the mount state, swaps cockpit and outside shapes if the view changed,
// then fades and places the barrels. The answer is the mount state on entry, so a gun that
// finishes mounting in this call still reports GUN_MOUNTING.
Msg gun_cs_update(Object_id id, Msg state_msg)
{
    sGun* g = gun_of(id);
    if (!g)
        return 0;
    auto* s = from_msg<Weapon_state>(state_msg);
    const std::int32_t entry_state = g->mount_state;
    g->reload_left = std::max(0, g->reload_left - frame_step);
    const sWorld* craft = craft_of(g);
    const std::int32_t gms = gun_mount_speed;
    const bool visible = s && s->guns_visible;
    switch (g->mount_state) {
    case GUN_MOUNTING:
        for (int b = 0; b < 2; ++b) {
            if (!barrel_used(g, b))
                continue;
            g->barrel_local[b] = barrel_table(g->row, b, g->outside_shapes);
            // The barrel starts gun_mount_speed below its place and rises as the timer falls; at
            // half of GUN_MOUNT_TIME it is half that distance below. The product is taken in 64
            // bits so that it cannot overflow before the division.
            g->barrel_local[b].y -= narrow32(std::int64_t{std::abs(g->mount_timer)} * gms / GUN_MOUNT_TIME);
            if (visible && g->kind != 0)
                make_barrel(g, b);
        }
        if (g->mount_timer >= frame_step && g->mount_timer != 0)
            g->mount_timer -= frame_step;
        else
            end_mounting(g, s);
        break;
    case GUN_UNMOUNTING:
        for (int b = 0; b < 2; ++b) {
            if (!barrel_used(g, b))
                continue;
            g->barrel_local[b] = barrel_table(g->row, b, g->outside_shapes);
            g->barrel_local[b].y = narrow32(std::int64_t{gms} * g->mount_timer / GUN_MOUNT_TIME) - gms;
            if (g->mount_timer < frame_step || g->mount_timer == 0) {
                remove_barrel(g, b);
                // Barrel 1 is used by every gun and comes last, so the row is handed over once,
                // after both elements are gone.
                if (b == 1) {
                    end_unmounting(id, g, s);
                    break;
                }
            }
        }
        // end_unmounting leaves the timer at 0, or at its full value if this same gun was waiting
        // for the row and began to mount again.
        if (g->mount_timer)
            g->mount_timer = std::max(0, g->mount_timer - frame_step);
        break;
    case GUN_MOUNTED:
        for (int b = 0; b < 2; ++b)
            g->barrel_local[b] = barrel_table(g->row, b, g->outside_shapes);
        break;
    default:
        break;
    }
    if (g->kind != 0 && craft) {
        const std::int32_t posed =
            weapon_hooks.posed_for_camera ? (weapon_hooks.posed_for_camera(g->owner) ? 1 : 0) : 0;
        // The two views use different shapes and places, so the elements have to be rebuilt.
        // Whether a barrel was shown is noted before its removal, so that hidden barrels are not
        // brought up by a change of view.
        if (posed != g->outside_shapes) {
            g->outside_shapes = posed;
            for (int b = 0; b < 2; ++b) {
                const bool shown = g->barrel_element[b] != nullptr;
                remove_barrel(g, b);
                g->barrel_local[b] = barrel_table(g->row, b, posed);
                if (shown)
                    make_barrel(g, b);
            }
            // New elements do not carry the craft's transparency yet, so a fade pass is asked for.
            g->refresh_fade = 1;
        }
        if (g->refresh_fade) {
            const sK_mobile* m = k_mobile_of(g->owner);
            fade_barrels(g, m);
            // The request stands while the craft is still fading or the gun is still coming up,
            // because barrels may yet be made that need the same alpha.
            if (!m || (m->fade_time == 0 && g->mount_state != GUN_MOUNTING))
                g->refresh_fade = 0;
        }
        for (int b = 0; b < 2; ++b)
            if (barrel_used(g, b))
                place_barrel(g, b, craft);
    }
    return entry_state;
}

// A nonzero row raises the gun into that row and 0 lowers it. It answers 1 when the movement
// starts and 0 when refused: a gun not owned, without a craft in the world, already in the state
// asked for, or given a row out of range. A gun still on its way down cannot be raised until it is
// unmounted.
Msg gun_mount(Object_id id, Msg row)
{
    sGun* g = gun_of(id);
    if (!g || !g->owned || !world_part_of(g->owner))
        return 0;
    g->outside_shapes =
        weapon_hooks.posed_for_camera ? (weapon_hooks.posed_for_camera(g->owner) ? 1 : 0) : g->outside_shapes;
    if (row) {
        if (g->mount_state != GUN_UNMOUNTED || row < 1 || row >= GUN_ROWS)
            return 0;
        if (!replay_playing)
            play_weapon_sound("mount.wav", g->owner, 0.6f);
        g->mount_state = GUN_MOUNTING;
        g->mount_timer = GUN_MOUNT_TIME;
        g->row = static_cast<std::int32_t>(row);
        // Message numbers run in groups of three levels per kind: kind 1 level 1 gives 1001 and
        // kind 2 level 1 gives 1004.
        if (g->kind && g->level)
            send_msg2(g->owner, weapon_sel.display_message, id, 997 + 3 * g->kind + g->level);
        g->refresh_fade = 1;
        return 1;
    }
    if (g->mount_state == GUN_UNMOUNTED)
        return 0;
    if (!replay_playing)
        play_weapon_sound("dismount.wav", g->owner, 0.6f);
    g->mount_state = GUN_UNMOUNTING;
    g->mount_timer = GUN_MOUNT_TIME;
    // The cloak goes off with the gun that switches it, or the craft would stay cloaked after that
    // gun was put away.
    if (is_cloak(g) && cloak_on)
        switch_cloak_off(g->state);
    return 1;
}

// The barrels are removed while the gun's fields can still be read, before the base class destroys
// the object.
Msg gun_destroy(Object_id id)
{
    if (sGun* g = gun_of(id))
        remove_barrel_elements(g);
    return resend_msg_to_class0(k_base_class, id);
}

// gun_mount refuses a gun without a live owner, so this message has to come before mounting. The
// state is kept as a plain pointer that the gun does not free, and it must outlive the gun's use
// of it.
Msg gun_owner(Object_id id, Msg owner, Msg state)
{
    sGun* g = gun_of(id);
    if (!g)
        return 0;
    g->owner = static_cast<Object_id>(owner);
    g->state = from_msg<Weapon_state>(state);
    return id;
}

// What a shot meets at point blank: a wall, a target right at the muzzle or
// a collision box within one frame of travel.
struct Point_blank {
    bool found = false;
    Object_id target = 0;
    GVector point{};
};

// Tries polygons first, then targets near the muzzle, then collision volumes, and stops at the
// first find. The caller must have checked that the gun has a record.
Point_blank point_blank_test(const sGun* g, const GVector& base, const GVector& direction, const GVector& offset,
                             const sWorld* craft)
{
    Point_blank r;
    // How far a shot travels in one update: a speed of 1000 with a frame_step of 16 gives 16000 /
    // 8 = 2000.
    const std::int32_t reach = narrow32((std::int64_t{g->record->speed} * frame_step) >> 3);
    GVector hit{}, normal{};
    // A polygon of the firing craft itself does not count, and the other two tests still run. A
    // surface that belongs to no mobile object is reported as found with target 0.
    if (GElement* e = ray_cast_polygons(base, direction, reach + offset.z, hit, &normal);
        e && static_cast<Object_id>(e->user) != g->owner) {
        const auto o = static_cast<Object_id>(e->user);
        r = {true, o > 0 && k_mobile_of(o) ? o : 0, hit};
        return r;
    }
    if (targets_list)
        for (sList_node* n = targets_list->prev; n != targets_list; n = n->prev) {
            const auto o = static_cast<Object_id>(n->data);
            const sWorld* w = world_part_of(o);
            GVector d;
            // The shot is placed halfway between its start and the target: 0 and 1000 on an axis
            // give 500. The distance must be strictly below 1536.
            if (o != g->owner && w && point_distance(base, w->pos, d) < POINT_BLANK)
                return {true, o, {(base.x + w->pos.x) / 2, (base.y + w->pos.y) / 2, (base.z + w->pos.z) / 2}};
        }
    const GVector ahead = to_world(craft, {offset.x, offset.y, offset.z + reach});
    if (const Object_id o = collvol_hit_test_all(base, ahead, nullptr, nullptr, g->owner, 1, 2))
        return {true, o, base};
    return r;
}

// The ray hits at once, without a projectile object. It answers 1 whether or not it met something,
// so the caller counts the shot as fired.
std::int32_t fire_ray(Object_id gun, sGun* g, const GVector& muzzle, GVector v, const sWorld* craft)
{
    // The scatter is added before the vector is normalised, so a faster shot is deflected less by
    // it.
    if (g->level >= 2) {
        v.x += rand_percent() & 100;
        v.y += rand_percent() & 100;
        v.z += rand_percent() & 100;
    }
    normalise_vector(v);
    // The 64-bit product is capped to what 32 bits can hold: a speed of 5000000 would give
    // 2500000000 and becomes 2147483647.
    const std::int32_t range = narrow32(std::min<std::int64_t>(std::int64_t{g->record->speed} * 500, 0x7FFFFFFF));
    GVector hit{}, normal{};
    GElement* e = ray_cast(muzzle, v, range, hit, &normal);
    if (!e)
        return 1;
    const auto o = static_cast<Object_id>(e->user);
    const Object_id object = o > 0 && world_part_of(o) && o != g->owner ? o : 0;
    if (object)
        send_msg2(object, engine_sel.hit, gun, projectile_kind(4)->damage);
    // The effect is drawn 1/32 of the way back towards the craft, so that the surface does not
    // cover it. A hit 3200 away on an axis moves 100 nearer.
    hit.x += (craft->pos.x - hit.x) / 32;
    hit.y += (craft->pos.y - hit.y) / 32;
    hit.z += (craft->pos.z - hit.z) / 32 - v.z / 8;
    if (object) {
        weapon_explosion(hit, 1, 1);
    } else {
        sparks(hit, sColour{0, 0, 0xFF, 0xFF}, 3, 20);
    }
    return 1;
}

// Answers 0 when nothing can be fired, the gun's id for a cloak switch, 1 for a ray, and otherwise
// the last projectile made. Reload time is not tested here, so the caller has to decide whether
// the gun is ready.
Msg gun_cs_fire(Object_id id, Msg state_msg, Msg row_msg)
{
    sGun* g = gun_of(id);
    auto* s = from_msg<Weapon_state>(state_msg);
    const sWorld* craft = craft_of(g);
    if (!g || !s || !craft || !g->record || row_msg < 0 || row_msg >= GUN_ROWS)
        return 0;
    const auto row = static_cast<std::int32_t>(row_msg);
    const Weapon_record* r = g->record;
    const std::int32_t slot = s->row_slot[row];
    GMatrix barrel = *craft_matrix(craft);
    const GVector offset = muzzle_offset(slot, row, g->kind);
    GVector muzzle, base;
    rotate_vector(offset, muzzle, &barrel);
    // The base is the muzzle point with its z taken out, level with the craft's centre. Testing
    // from there finds things that already lie between the craft and the muzzle.
    rotate_vector({offset.x, offset.y, 0}, base, &barrel);
    GVector direction{muzzle.x - base.x, muzzle.y - base.y, muzzle.z - base.z};
    normalise_vector(direction);
    base = {base.x + craft->pos.x, base.y + craft->pos.y, base.z + craft->pos.z};
    muzzle = {muzzle.x + craft->pos.x, muzzle.y + craft->pos.y, muzzle.z + craft->pos.z};
    const Point_blank blank = point_blank_test(g, base, direction, offset, craft);
    if (r->count > 1)
        if (const char* name = multi_shot_sound(g->kind))
            play_firing_sound(name, g->owner, 0.6f);
    spawn_muzzle_flash(id, 1, s, slot, row);
    if (is_cloak(g)) {
        // Switching on needs a full store of consumable 2, while switching off is possible at any
        // level.
        if (!cloak_on && s->consumable[2] < s->consumable_max[2])
            return 0;
        cloak_on = !cloak_on;
        send_msg1(g->owner, weapon_sel.cloak, cloak_on);
        // The craft and the guns in all its rows are told, because the barrels have to fade or
        // reappear together with it.
        for (int i = 1; i < GUN_ROWS; ++i)
            if (s->row_slot[i])
                send_msg1(s->guns[s->row_slot[i]], weapon_sel.cloak, cloak_on);
        return id;
    }
    const GVector* velocity = s->owner_velocity;
    Msg answer = 0;
    // A record with a count of 0 still fires one shot.
    for (std::int32_t i = 0; i < std::max(r->count, 1); ++i) {
        GVector shot{0, 0, 0};
        if (g->level == 3)
            fan_spread(i, r->count, r->speed / 8, r->speed / 8, shot);
        // Set after the spread, so each shot of a fan keeps the full forward speed and differs
        // sideways alone.
        shot.z = r->speed;
        GVector v;
        rotate_vector(shot, v, &barrel);
        // Added after the rotation, so the craft's velocity is taken in world axes and the shots
        // carry its motion along.
        if (velocity)
            v = {v.x + velocity->x, v.y + velocity->y, v.z + velocity->z};
        Object_id made = 0;
        if (g->kind == 4) {
            answer = fire_ray(id, g, muzzle, v, craft);
            continue;
        }
        // One guided shot at a time: while guided_out is set, further shots of kind 7 are made as
        // ordinary projectiles in the last branch.
        if (g->kind == 7 && !s->guided_out) {
            s->guided_out = 1;
            made = launch_guided(g->owner, 7, &barrel, v, muzzle);
        } else if (g->kind == 17) {
            // The target is handed over once the lock has lasted longer than HOMING_LOCK_TIME;
            // before that the shot leaves with target 0.
            const Object_id target = homing_lock > HOMING_LOCK_TIME ? homing_target_id : 0;
            made = fire_projectile(g->owner, 17, &barrel, v, muzzle, g->level, target);
        } else {
            made = new_projectile(g->owner, g->kind, &barrel, v, muzzle, g->level, nullptr);
        }
        // With something at point blank, the projectile would start beyond it. It is moved to the
        // point found and ended there, and since the test ran once, every shot of a volley meets
        // the same target.
        if (made && blank.found) {
            if (sProject* p = project_of(made))
                p->pos = blank.point;
            projectile_dies(made, blank.target);
        }
        if (made)
            answer = made;
    }
    if (r->count == 1)
        if (const char* name = single_shot_sound(g->kind))
            play_firing_sound(name, g->owner, 0.6f);
    return answer;
}

// The argument is ignored. The next update sees refresh_fade and takes alpha and cloak state from
// the craft and cloak_on.
Msg gun_cloak(Object_id id, Msg)
{
    if (sGun* g = gun_of(id))
        g->refresh_fade = 1;
    return id;
}

// The mount lines a gun's state lines hold.
struct Mount_lines {
    std::int32_t state, timer, row;
};

// A save keeps no slot waiting for a row: a row changing guns is saved with
// the slot it waits for (save_weapon_state), so its guns are saved as the
// change was asked for, the gun going down as down and the waiting one as
// starting to come up. A load then brings up the gun the player chose.
Mount_lines mount_lines_to_save(Object_id id, const sGun* g)
{
    // If the gun in slot 3 is leaving row 2 for the one in slot 5, slot 3 is written as unmounted
    // with row 0 and slot 5 as mounting in row 2 with the full time. Without a pending change, or
    // without a weapon state, the gun's own values are written.
    const Weapon_state* s = weapon_hooks.weapons_of ? weapon_hooks.weapons_of(g->owner) : nullptr;
    for (std::int32_t r = 1; s && r < GUN_ROWS; ++r) {
        const std::int32_t waiting = s->pending_slot[r];
        if (!waiting || !valid_gun_slot(waiting))
            continue;
        if (s->guns[waiting] == id)
            return {GUN_MOUNTING, GUN_MOUNT_TIME, r};
        if (g->row == r && g->mount_state == GUN_UNMOUNTING)
            return {GUN_UNMOUNTED, 0, 0};
    }
    return {g->mount_state, g->mount_timer, g->row};
}

// The mount values come as an argument, so a save can write the settled state while a recording
// writes the present one. The order of the thirteen numbers must match the indices in
// read_gun_lines.
std::int32_t write_gun_lines(sfile* f, const sGun* g, const Mount_lines& mount)
{
    for (int b = 0; b < 2; ++b) {
        const std::int32_t* m = g->barrel_matrix[b].m;
        if (std::fprintf(f->stream,
                         "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                         " %" PRId32 " %" PRId32 "\n",
                         m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]) <= 0 ||
            !write_state_vector(f, g->barrel_position[b]))
            return 0;
    }
    const std::int32_t v[] = {g->kind,        g->level,     g->reload_left, g->word_1,       g->owner,
                              g->recoil_left, g->spin_angle, g->owned,      mount.state,    mount.timer,
                              mount.row,      g->refresh_fade, g->outside_shapes};
    return write_state_ints(f, v, 13);
}

// The lines back; 0 for a gun kind or level the tables do not hold.
std::int32_t read_gun_lines(sfile* f, sGun* g)
{
    // Everything is read into locals and checked first, so a short or bad file leaves the gun
    // unchanged.
    GMatrix m[2] = {identity_matrix, identity_matrix};
    GVector pos[2] = {};
    for (int b = 0; b < 2; ++b)
        if (!read_state_ints(f, m[b].m, 9) || !read_state_vector(f, &pos[b]))
            return 0;
    std::int32_t v[13] = {};
    if (!read_state_ints(f, v, 13))
        return 0;
    // The row is tested because it later indexes the row tables, and the level is tested by asking
    // for its record.
    if (!is_gun_kind(v[0]) || !weapon_record(v[0], v[1]) || v[8] < 0 || v[8] > GUN_MOUNTED || v[10] < 0 ||
        v[10] >= GUN_ROWS)
        return 0;
    for (int b = 0; b < 2; ++b) {
        g->barrel_matrix[b] = m[b];
        g->barrel_position[b] = pos[b];
        // Addresses cannot be kept in a file, so the pointers are set again. The record is
        // likewise looked up from kind and level further down.
        g->barrel_matrix_ptr[b] = &g->barrel_matrix[b];
    }
    g->kind = v[0];
    g->level = v[1];
    g->reload_left = v[2];
    g->word_1 = v[3];
    g->owner = v[4];
    g->recoil_left = v[5];
    g->spin_angle = signed_angle(v[6]);
    g->owned = v[7] ? 1 : 0;
    g->mount_state = v[8];
    g->mount_timer = v[9];
    g->row = v[10];
    g->refresh_fade = v[11];
    g->outside_shapes = v[12] ? 1 : 0;
    g->record = weapon_record(g->kind, g->level);
    load_record_shapes(g);
    return 1;
}

// The base class's part comes first, then the gun lines, then the shown flag; gun_load_state must
// read them in the same order.
Msg gun_save_state(Object_id id, Msg file)
{
    sGun* g = gun_of(id);
    sfile* f = file_arg(file);
    if (!g || !f)
        return 0;
    const Mount_lines mount = mount_lines_to_save(id, g);
    if (!resend_msg_to_class1(k_base_class, id, file) || !write_gun_lines(f, g, mount))
        return 0;
    // Taken from the mount state being written, not from the elements, so a gun still waiting for
    // its row counts as shown and gets its barrels on loading.
    const std::int32_t shown = mount.state ? 1 : 0;
    return write_state_ints(f, &shown, 1);
}

Msg gun_load_state(Object_id id, Msg file)
{
    sGun* g = gun_of(id);
    sfile* f = file_arg(file);
    std::int32_t shown = 0;
    if (!g || !f || !resend_msg_to_class1(k_base_class, id, file) || !read_gun_lines(f, g) ||
        !read_state_ints(f, &shown, 1))
        return 0;
    if (shown == 1)
        make_barrel_elements(g);
    return 1;
}

// Writes the live mount state, with neither the base class's part nor the shown flag of a save.
Msg gun_record(Object_id id, Msg file)
{
    sGun* g = gun_of(id);
    sfile* f = file_arg(file);
    return g && f && write_gun_lines(f, g, {g->mount_state, g->mount_timer, g->row}) ? 1 : 0;
}

Msg gun_replay(Object_id id, Msg file)
{
    sGun* g = gun_of(id);
    sfile* f = file_arg(file);
    if (!g || !f || !read_gun_lines(f, g))
        return 0;
    // A replay runs no lowering movement here: a gun on its way down loses its barrels at once.
    if (g->mount_state == GUN_UNMOUNTED || g->mount_state == GUN_UNMOUNTING) {
        remove_barrel_elements(g);
        return 1;
    }
    // Barrels that exist already are left alone by this call, so the loop below has to move them
    // to the recorded place.
    make_barrel_elements(g);
    for (int b = 0; b < 2; ++b)
        if (g->barrel_element[b])
            move_element(g->barrel_element[b], g->barrel_position[b], g->barrel_matrix_ptr[b]);
    return 1;
}

// The matrix pointers have to be set before any barrel is made, as make_barrel passes them to the
// new element.
Msg gun_reset(Object_id id)
{
    sGun* g = gun_of(id);
    if (!g)
        return 0;
    resend_msg_to_class0(k_base_class, id);
    g->word_1 = 1;
    for (int b = 0; b < 2; ++b) {
        g->barrel_matrix[b] = identity_matrix;
        g->barrel_matrix_ptr[b] = &g->barrel_matrix[b];
    }
    return id;
}

// The flash follows the muzzle of its craft at every update and keeps ageing even if gun or craft
// is gone; it then stays where it was last placed.
Msg muzzle_update(Object_id id)
{
    sMuzzle* m = muzzle_of(id);
    if (!m || !m->gun)
        return 0;
    m->life -= frame_step;
    const sGun* g = gun_of(m->gun);
    // A missing gun gives a missing craft, so g can be used inside this block without a test of
    // its own.
    if (const sWorld* craft = craft_of(g)) {
        m->pos = to_world(craft, muzzle_offset(m->slot, m->row, g->kind));
        const std::int32_t div = m->spin_divisor ? m->spin_divisor : 1;
        // The integer 182 is about one degree where 65536 make a full turn. A divisor of 10 gives
        // 36 * 182 = 6552, an eighth of which is 819 per update; a divisor above 360 gives no
        // spin.
        m->spin_angle = signed_angle(m->spin_angle + (((360 / div) * 182) >> 3));
        *m->matrix = identity_matrix;
        matrix_rotate_z(m->matrix, static_cast<GAngle>(m->spin_angle));
        if (m->render_node)
            move_element(m->render_node, m->pos, m->matrix);
    }
    if (m->life <= 0) {
        // The light is a separate object and has to be ended along with the flash.
        if (m->light)
            send_msg0(m->light, engine_sel.kill);
        m->light = 0;
        send_msg0(id, engine_sel.kill);
    }
    return id;
}

}  // namespace

// Null until define_gun_class has run, and for any object that is not a gun or derived from one;
// the handlers rely on this test.
sGun* gun_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && gun_class && is_ancestor(cls, gun_class) ? instance_of<sGun>(id) : nullptr;
}

sMuzzle* muzzle_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && muzzle_class && is_ancestor(cls, muzzle_class) ? instance_of<sMuzzle>(id) : nullptr;
}

// Kind 17 has one fixed muzzle whatever its slot and row. For the others slot 2 in row 3 gives
// {-800, -900, 3332}, and row 1 puts the muzzle on the centre line.
GVector muzzle_offset(std::int32_t slot, std::int32_t row, std::int32_t kind)
{
    if (kind == 17)
        return homing_muzzle;
    GVector o = muzzle_offsets[valid_gun_slot(slot) ? slot : 0];
    if (row == 1)
        o.x = 0;
    else if (row == 3)
        o.x = -o.x;
    return o;
}

// The distance a projectile covers in its life, with the same division by 8 as in the point blank
// test. Speed 1000 and life 80 give 10000; larger results are capped at the 32-bit limit, and an
// unknown kind gives 0.
std::int32_t weapon_travel(const Weapon_record* r, std::int32_t kind)
{
    const Projectile_kind* k = projectile_kind(kind);
    if (!r || !k)
        return 0;
    return narrow32(std::min<std::int64_t>(std::int64_t{r->speed} * k->life / 8, 0x7FFFFFFF));
}

// A kind outside the table leaves the record null, and such a gun never fires. The new gun has no
// owner or row yet.
Object_id create_gun(std::int32_t kind, std::int32_t level)
{
    if (!gun_class)
        return 0;
    const Object_id id = new_object(gun_class);
    sGun* g = gun_of(id);
    if (!g)
        return 0;
    g->kind = kind;
    g->level = level;
    g->record = is_gun_kind(kind) ? weapon_record(kind, level) : nullptr;
    g->reload_left = 0;
    load_record_shapes(g);
    return id;
}

void make_barrel_elements(sGun* g)
{
    if (!g || g->kind == 0)
        return;
    for (int b = 0; b < 2; ++b)
        make_barrel(g, b);
}

void remove_barrel_elements(sGun* g)
{
    if (!g)
        return;
    for (int b = 0; b < 2; ++b)
        remove_barrel(g, b);
}

// cloak_on is cleared first, even without a weapon state, because the guns consult it when they
// next fade their barrels. Empty rows are skipped.
void switch_cloak_off(Weapon_state* s)
{
    cloak_on = 0;
    if (!s)
        return;
    send_msg1(s->owner, weapon_sel.cloak, 0);
    for (int i = 1; i < GUN_ROWS; ++i)
        if (valid_gun_slot(s->row_slot[i]) && s->row_slot[i])
            send_msg1(s->guns[s->row_slot[i]], weapon_sel.cloak, 0);
}

// Answers 0 when the record has no flash shape or the class is not defined yet. The slot and row
// are copied into the flash, which uses them to find the muzzle again at each update.
std::int32_t spawn_muzzle_flash(Object_id gun, std::int32_t with_light, Weapon_state* state, std::int32_t slot,
                                std::int32_t row)
{
    const sGun* g = gun_of(gun);
    if (!g || !g->record || !g->record->flash_shape || !muzzle_class)
        return 0;
    const sWorld* craft = craft_of(g);
    const Object_id id = new_object(muzzle_class);
    sMuzzle* m = muzzle_of(id);
    if (!m || !craft)
        return 0;
    // The reload time sets the spin, so guns that reload faster have flashes that turn faster.
    m->spin_divisor = g->record->reload;
    m->spin_angle = 0;
    m->life = MUZZLE_LIFE;
    m->state = state;
    m->row = row;
    m->slot = slot;
    m->gun = gun;
    m->pos = to_world(craft, muzzle_offset(slot, row, g->kind));
    m->render_flags = 2;
    m->shape = g->record->flash_shape;
    if (with_light && lights_list)
        m->light = new_light_from_profile("Muzzle", id, 1, m->pos, nullptr, 0, 0);
    *m->matrix = identity_matrix;
    video_record_create(id);
    // Attached last, when gun, slot and row are in place for muzzle_update.
    attach_object(id);
    return 1;
}

sClass* define_gun_class()
{
    // Handlers whose arguments include an address are registered with pointer_method, the rest
    // with method. A new handler that takes a state or a file belongs with the former.
    sClass* c = new_class(sizeof(sClass), "Gun", sizeof(sGun), k_base_class);
    add_methods(c, {
                       pointer_method("cs_update", gun_cs_update),
                       method("mount_gun_sym", gun_mount),
                       method("destroy", gun_destroy),
                       pointer_method("cs_fire", gun_cs_fire),
                       pointer_method("save_state", gun_save_state),
                       pointer_method("load_state", gun_load_state),
                       pointer_method("gun_video_record_data", gun_record),
                       pointer_method("gun_video_replay", gun_replay),
                       method("is_gun", answer_one),
                       method("cloak", gun_cloak),
                       pointer_method("owner", gun_owner),
                       method("reset", gun_reset),
                   });
    intern_selectors({"mount_gun_sym", "display_message", "cloak"});
    weapon_sel.mount_gun_sym = getsym("mount_gun_sym");
    weapon_sel.display_message = getsym("display_message");
    weapon_sel.cloak = getsym("cloak");
    weapon_sel.cs_update = getsym("cs_update");
    weapon_sel.cs_fire = getsym("cs_fire");
    weapon_sel.gun_video_record_data = getsym("gun_video_record_data");
    weapon_sel.gun_video_replay = getsym("gun_video_replay");
    gun_class = c;
    return c;
}

sClass* define_muzzle_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Muzzle", sizeof(sMuzzle), k_mobile_class);
    add_methods(c, {method("update", muzzle_update), method("remove", remove_free_id)});
    // spawn_muzzle_flash makes nothing until this is set.
    muzzle_class = c;
    return c;
}
