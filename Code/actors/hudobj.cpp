// Cockpit parts (see hudobj.h).

#include "Code/actors/hudobj.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/gun.h"
#include "Code/actors/pickup.h"
#include "Code/actors/weapon_state.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/utils.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/class.h"
#include "World/object.h"
#include "World/param.h"
#include "World/shape.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <strings.h>

// Keeps cockpit parts in place on their owner and turns live game values into texture windows on
// their polygons. Two messages drive a part: update_hud places it, picks the alert and steps the
// swing, and draw chooses a render node and then sends update_texture, which passes the node's
// polygons through instrument_rect and set_rect. The swing state links the two, since update_hud
// changes it and draw uses it to decide what stays visible. Saving and loading share one field
// order, and so do recording and replay. define_hudobj_class has to run first, because it sets the
// class pointer and the selectors that the other methods use.
sClass* hudobj_class = nullptr;

namespace {

sSymbol *sel_rot_to_player, *sel_rot_from_player, *sel_update_texture;

constexpr std::int32_t TEXEL = 512;  // texture coordinate units of one texel of the 128-texel sheet
// The side panels stand a little turned towards the eye and tilted back.
constexpr std::int32_t SIDE_TURN = 1820, SIDE_TILT = -2730;
// The pickup countdown that fills the bar. It also stands in for the countdown when the target is
// no pickup or has p_type 0, so such a target shows a full bar.
constexpr std::int32_t PICKUP_COUNTDOWN_FULL = 9600;

// Turns the message argument into a file, or null when its stream is not open, so the four file
// methods need just one test before they read or write.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Looks the owner up again on each call instead of keeping a pointer, so a part notices when its
// owner has gone.
sWorld* live_owner(const sHudObj* h) { return h && h->owner ? world_part_of(h->owner) : nullptr; }

// Writes the corners in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1). A rectangle with x0 above x1
// is allowed and mirrors the picture, as the bar gauges do.
void set_rect(GPolygon* p, const Hud_rect& r)
{
    p->tex[0] = {r.x0 * TEXEL, r.y0 * TEXEL};
    p->tex[1] = {r.x1 * TEXEL, r.y0 * TEXEL};
    p->tex[2] = {r.x1 * TEXEL, r.y1 * TEXEL};
    p->tex[3] = {r.x0 * TEXEL, r.y1 * TEXEL};
}

// The next alert after `index` whose bit is set (2 is followed by 1); 0 when
// neither alert is on.
std::int32_t next_alert(std::int32_t index, std::int32_t alerts)
{
    // Two tries cover both alerts, the second being the current one again, so a lone alert stays
    // on show. With only bit 1 set and index 2, i goes 3, wraps to 1, fails, and then finds 2.
    for (std::int32_t i = index + 1, tries = 0; tries < 2; ++i, ++tries) {
        if (i > 2)
            i = 1;
        if (alerts & (1 << (i - 1)))
            return i;
    }
    return 0;
}

// Changes only a part that is out or on its way out. One that is already shown keeps its state, so
// update_hud can call this on every pass without restarting the swing.
void swing_in(sHudObj* h)
{
    if (h->swing_state == SWING_OUTWARD || h->swing_state == SWING_OUT)
        h->swing_state = SWING_IN;
}

void swing_out(sHudObj* h)
{
    if (h->swing_state == SWING_IN || h->swing_state == SWING_SHOWN)
        h->swing_state = SWING_OUTWARD;
}

// activate and deactivate.
template <std::int32_t state>
Msg hudobj_swing(Object_id id)
{
    // Sets the state without looking at the old one. Activating a part that is fully in is
    // harmless: the next rot_to_player finds the swing at its limit and puts SWING_SHOWN back.
    if (sHudObj* h = hudobj_of(id))
        h->swing_state = state;
    return id;
}

// Reverses a part in mid-swing as well, from the angle it has reached. On the alert and pickup
// panels the next update_hud overrules the result, because their state follows the owner's alerts
// and pickup target.
Msg hudobj_toggle(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    if (!h)
        return 0;
    if (h->swing_state == SWING_IN || h->swing_state == SWING_SHOWN)
        swing_out(h);
    else
        swing_in(h);
    return id;
}

Msg hudobj_rot_to_player(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    if (!h)
        return 0;
    // A step of 250 per frame_step unit. With frame_step 8 that is 2000 a call, so the swing
    // passes 16000 after eight calls and is capped at 16384 on the ninth.
    if (h->swing < HUD_SWING_FULL)
        h->swing += (frame_step * 2000) >> 3;
    if (h->swing >= HUD_SWING_FULL) {
        h->swing = HUD_SWING_FULL;
        h->swing_state = SWING_SHOWN;
    }
    return id;
}

Msg hudobj_rot_from_player(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    if (!h)
        return 0;
    // Swinging out is about twelve times slower than swinging in. With frame_step 8 the step is
    // 16384 / -100 = -163, so a full swing takes 101 calls to reach 0.
    if (h->swing > 0)
        h->swing += ((frame_step << 14) >> 3) / -100;
    if (h->swing <= 0) {
        h->swing = 0;
        h->swing_state = SWING_OUT;
    }
    return id;
}

Msg hudobj_update_hud(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    sWorld* o = live_owner(h);
    if (!o || !o->matrix)
        return 0;
    // The offset is fixed in the owner's frame, so it is turned by the owner's matrix before being
    // added to the owner's position. The sums are made in 64 bits and narrowed afterwards.
    GVector r{};
    rotate_vector(h->offset, r, o->matrix);
    h->pos = GVector{narrow32(std::int64_t{o->pos.x} + r.x), narrow32(std::int64_t{o->pos.y} + r.y),
                     narrow32(std::int64_t{o->pos.z} + r.z)};
    h->matrix = &h->orientation;
    // Panels start again from the owner's matrix on each update, so the swing turns below are
    // applied once and do not pile up. The body skips the copy and keeps the orientation it has.
    if (h->part_kind != HUD_BODY)
        std::copy(o->matrix->m, o->matrix->m + 9, h->orientation.m);
    const sBodyship* b = bodyship_of(h->owner);
    if (h->part_kind == HUD_PICKUP_PANEL) {
        if (b && b->pickup_target)
            swing_in(h);
        else
            swing_out(h);
    } else if (h->part_kind == HUD_ALERT_PANEL) {
        const std::int32_t alerts = b ? b->alerts : 0;
        if (alerts) {
            swing_in(h);
            // The timer is 0 when alerts first appear, so the first update picks one at once. With
            // both alerts on, the index then goes 1, 2, 1 and so on, changing every HUD_ALERT_TIME
            // units.
            h->alert_timer -= frame_step;
            if (h->alert_timer <= 0) {
                h->alert_timer = HUD_ALERT_TIME;
                h->alert_index = next_alert(h->alert_index, alerts);
            }
        } else {
            // Clearing both values makes the next alert start at once from the first set bit.
            // Index 0 also stops update_texture from changing the panel while it swings away.
            h->alert_index = h->alert_timer = 0;
            swing_out(h);
        }
    }
    // The swing is stepped by message before the matrix is turned, so the angle used below is the
    // one for this update.
    if (h->swing_state == SWING_IN)
        send_msg0(id, sel_rot_to_player);
    else if (h->swing_state == SWING_OUTWARD)
        send_msg0(id, sel_rot_from_player);
    // Each panel has its own hinge: the alert panel turns about y in the opposite sense to the
    // side panels, and the weapon panel about x. The side panels take the heading turn first and
    // the tilt second; swapping the two would change the final attitude.
    switch (h->part_kind) {
    case HUD_ALERT_PANEL: matrix_rotate_y(&h->orientation, -h->swing); break;
    case HUD_WEAPON_PANEL: matrix_rotate_x(&h->orientation, h->swing); break;
    case HUD_GAUGE_PANEL:
    case HUD_PICKUP_PANEL:
        matrix_rotate_y(&h->orientation, h->swing + SIDE_TURN);
        matrix_rotate_x(&h->orientation, SIDE_TILT);
        break;
    default: break;
    }
    if (h->render_node)
        move_element(h->render_node, h->pos, h->matrix);
    return id;
}

// Drops the render node as well as the shape, so nothing stays in the scene. part_shape is kept,
// which lets a later draw bring the part back.
void hide(sHudObj* h)
{
    h->shape = nullptr;
    if (h->render_node) {
        remove_element(h->render_node);
        h->render_node = nullptr;
    }
}

Msg hudobj_draw(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    sWorld* o = live_owner(h);
    if (!o)
        return 0;
    if (const sShip* s = ship_of(h->owner)) {
        // In hud_mode 1 the parts are hidden, but the gauge and pickup panels stay until they have
        // swung fully out, so they do not vanish halfway. A posed ship hides its parts regardless.
        const bool shown_anyway = (h->part_kind == HUD_GAUGE_PANEL || h->part_kind == HUD_PICKUP_PANEL) &&
                                  h->swing_state != SWING_OUT;
        if (s->posed == 1 || (s->hud_mode == 1 && !shown_anyway)) {
            hide(h);
            return 0;
        }
    }
    h->shape = h->part_shape;
    if (!h->shape) {
        hide(h);
        return 0;
    }
    h->render_node = shape_pick_level(h->shape, h->pos, h->matrix, h->render_node);
    if (!h->render_node)
        return 0;
    h->render_node->user = id;
    // Only the low 16 bits come from the part. The upper half keeps whatever the node already
    // carries.
    h->render_node->flags = (h->render_node->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(h->render_flags) & 0xFFFFu);
    const sK_mobile* om = k_mobile_of(h->owner);
    // The part fades together with its owner, provided that both have alpha switched on.
    if (h->alpha_on && om && om->alpha_on) {
        h->alpha = om->alpha;
        apply_object_alpha(id, h, 0);
    }
    // Sent last because it edits the polygons of the node's shape, and the node has only just been
    // chosen.
    send_msg0(id, sel_update_texture);
    return 0;
}

}  // namespace

Hud_rect hud_bar_gauge(std::int32_t n, std::int32_t top)
{
    // A count outside 0 to 23 shows a full bar.
    if (n > 23 || n < 0)
        n = 23;
    std::int32_t a = 122, b = 111;
    if (top >= 20000)
        a = 127, b = 119;
    else if (top >= 15000)
        a = 125, b = 114;
    // The window is 22 texels high and slides up one texel per step. For n 11 and a top below
    // 15000 it is (122, 93, 111, 115). A larger top moves it to another column of the sheet.
    return {a, 104 - n, b, 126 - n};
}

namespace {

// n of 23 for amount of maximum; an empty gauge without a maximum.
std::int32_t gauge_fill(std::int64_t amount, std::int64_t maximum)
{
    // Clamping to -1..24 keeps the result small enough to narrow and still outside 0..23 when the
    // amount is out of range. Half of the maximum gives 11, because the division truncates.
    return maximum > 0 ? static_cast<std::int32_t>(std::clamp<std::int64_t>(amount * 23 / maximum, -1, 24)) : 0;
}

// The light of a weapon slot from the polygon's first x; -1 for an x that
// names no slot of the craft.
std::int32_t weapon_light_slot(std::int32_t x)
{
    // Widened before the addition so that an extreme mesh coordinate cannot overflow.
    const std::int64_t d = std::int64_t{x} + 1005;
    if (d < 0)
        return -1;
    const std::int64_t k = d / 300;
    // Slots run in columns 300 units apart with three rows 90 apart. For x -615, d is 390, k is 1
    // and the remainder 90, giving 3 + 1 + 1 = slot 5. Column 6 holds slot 19 alone.
    const std::int64_t s = k == 6 ? 19 : 3 * k + (d - 300 * k) / 90 + 1;
    return s >= 0 && s < GUN_SLOTS ? static_cast<std::int32_t>(s) : -1;
}

Hud_rect weapon_light(const Weapon_state* ws, std::int32_t slot, bool* known)
{
    *known = false;
    // Without a gun in the slot, known stays false and the caller leaves the polygon as it is.
    const sGun* g = ws ? gun_of(ws->guns[slot]) : nullptr;
    if (!g)
        return {};
    *known = true;
    if (!g->owned)
        return {0, 51, 6, 55};
    // An owned gun that is selected in row 1, 2 or 3 gets that row's light. One selected in none
    // of them gets the light returned at the end.
    static const Hud_rect rows[] = {{6, 63, 12, 69}, {12, 63, 18, 69}, {0, 63, 6, 69}};
    for (int row = 1; row <= 3; ++row)
        if (ws->row_slot[row] == slot)
            return rows[row - 1];
    return {0, 56, 6, 62};
}

// The radar blip's window for a target at t in the owner's frame, seen with
// the first point's z (-350: height, -10: depth); false for another z or
// without a range.
bool radar_blip(const GVector& t, std::int32_t first_z, std::int32_t range, Hud_rect* out)
{
    const std::int64_t r2 = std::int64_t{range} * 2;
    if (r2 <= 0 || (first_z != -350 && first_z != -10))
        return false;
    // Column 6 is the centre and the count falls as x grows; the next line caps it at 12. With
    // range 1000 and t.x 1000 this is 6 - 6000 / 2000 = 3, so the window starts at texel 101.
    const std::int64_t c = std::max<std::int64_t>(0, 6 - std::int64_t{t.x} * 6 / r2);
    const std::int64_t m = c < 13 ? c + 98 : 110;
    const std::int64_t along = first_z == -350 ? t.y : t.z;
    // Row 6 is level with the owner. An offset of twice the range in either direction reaches the
    // edge row, 0 or 12, and anything farther stays there.
    const std::int64_t r = std::clamp<std::int64_t>(along * 6 / r2 + 6, 0, 12);
    *out = {static_cast<std::int32_t>(m), static_cast<std::int32_t>(r + 55), static_cast<std::int32_t>(m + 11),
            static_cast<std::int32_t>(r + 66)};
    return true;
}

// The rectangle polygon p of the part shows now; false to leave it as it is.
bool instrument_rect(const sHudObj* h, const GPolygon* p, Hud_rect* out)
{
    // The first point is the polygon's identity, so a polygon without one cannot be matched.
    // Changing these vertices in a cockpit mesh means changing the constants below too.
    if (p->count < 1 || !p->points[0])
        return false;
    const GVector& a = p->points[0]->pos;
    const sBodyship* b = bodyship_of(h->owner);
    const sRealobj* o = realobj_of(h->owner);
    switch (h->part_kind) {
    case HUD_ALERT_PANEL:
        // Each alert picture is 25 texels wide and they lie 29 apart: index 1 starts at texel 36
        // and index 2 at 65.
        if (a.x != 10 || a.y != 110)
            return false;
        *out = {29 * h->alert_index + 7, 45, 29 * h->alert_index + 32, 70};
        return true;
    case HUD_WEAPON_PANEL: {
        // The depths of the first two points pick out the light polygons before the first x is
        // turned into a slot.
        if (p->count < 2 || !p->points[1] || a.z < -110 || p->points[1]->pos.z > -106)
            return false;
        const std::int32_t slot = weapon_light_slot(a.x);
        bool known = false;
        if (slot < 0 || !b)
            return false;
        *out = weapon_light(b->weapons, slot, &known);
        return known;
    }
    case HUD_GAUGE_PANEL: {
        if (!o)
            return false;
        const std::int32_t strength = o->strength;
        if (a.x == 58 && a.z == -450) {
            // The strength left, in 31 steps. A strength of 10000 with damage 2500 gives 7500 * 31
            // / 10000 = 23. Zero strength counts as full, which also avoids dividing by zero.
            std::int64_t n = strength ? (std::int64_t{strength} - o->damage) * 31 / strength : 31;
            if (n > 31 || n < 0)
                n = 31;
            const auto k = static_cast<std::int32_t>(n);
            *out = {82, 35 - k, 87, 31 - k};
            return true;
        }
        // Two marks that switch picture when the craft's strength reaches 15000 and 20000.
        const Hud_rect low{99, 42, 105, 46}, high{99, 34, 105, 40};
        if (a.y == -312 && a.z == -473) {
            *out = strength < 15000 ? low : high;
            return true;
        }
        if (a.y == -314 && a.z == -783) {
            *out = strength < 20000 ? low : high;
            return true;
        }
        const Weapon_state* ws = b ? b->weapons : nullptr;
        if (a.y == -430 && (a.z == -400 || a.z == -1090) && ws) {
            // The two bars share one picture and differ only in depth, which selects the
            // consumable. Its maximum sets both the fill and the bar's column on the sheet.
            const int c = a.z == -400 ? 3 : 2;
            *out = hud_bar_gauge(gauge_fill(ws->consumable[c], ws->consumable_max[c]), ws->consumable_max[c]);
            return true;
        }
        return false;
    }
    case HUD_PICKUP_PANEL: {
        if (!b || !b->pickup_target)
            return false;
        const sWorld* target = world_part_of(b->pickup_target);
        if (a.x == 0 && a.y == 90 && target && b->matrix) {
            GVector t{};
            // Takes the target's offset into the craft's own frame, so the blip follows the
            // craft's turning as well as its movement.
            unrotate_vector({narrow32(std::int64_t{target->pos.x} - b->pos.x),
                             narrow32(std::int64_t{target->pos.y} - b->pos.y),
                             narrow32(std::int64_t{target->pos.z} - b->pos.z)},
                            t, b->matrix);
            return radar_blip(t, a.z, b->pickup_range, out);
        }
        if (a.y == -210 && a.z == -830) {
            const sPickup* pk = pickup_of(b->pickup_target);
            const std::int32_t v = !pk || pk->p_type == 0 ? PICKUP_COUNTDOWN_FULL : pk->countdown;
            *out = hud_bar_gauge(gauge_fill(v, PICKUP_COUNTDOWN_FULL), 50000);
            return true;
        }
        if (a.y == -210 && a.z == -740) {
            *out = hud_bar_gauge(gauge_fill(b->pickup_timer, b->pickup_time), 50000);
            return true;
        }
        return false;
    }
    default: return false;
    }
}

Msg hudobj_update_texture(Object_id id)
{
    sHudObj* h = hudobj_of(id);
    if (!h || !h->render_node || h->render_node->state != E_SHAPE || !h->render_node->shape())
        return 0;
    const sBodyship* b = bodyship_of(h->owner);
    // With nothing to show, the polygons keep their last coordinates, so a panel that is swinging
    // out does not change picture.
    if (h->part_kind == HUD_BODY || (h->part_kind == HUD_ALERT_PANEL && h->alert_index == 0) ||
        (h->part_kind == HUD_PICKUP_PANEL && !(b && b->pickup_target)))
        return 0;
    for (GPolygon* p = h->render_node->shape()->chain; p; p = p->next) {
        Hud_rect r{};
        if (instrument_rect(h, p, &r))
            set_rect(p, r);
    }
    return id;
}

Msg hudobj_save_state(Object_id id, Msg file)
{
    sHudObj* h = hudobj_of(id);
    sfile* f = file_arg(file);
    if (!h || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // The order is the base class's state, owner, offset, shape name and five integers, and
    // load_state reads the same. The shape goes out by name because a pointer means nothing in a
    // later run.
    const std::int32_t owner = static_cast<std::int32_t>(h->owner);
    const std::int32_t tail[] = {h->part_kind, h->swing, h->swing_state, h->alert_timer, h->alert_index};
    return write_state_ints(f, &owner, 1) && write_state_vector(f, h->offset) &&
           write_quoted_string(h->part_shape ? h->part_shape->name : "nil", f) >= 0 &&
           write_state_ints(f, tail, 5);
}

Msg hudobj_load_state(Object_id id, Msg file)
{
    sHudObj* h = hudobj_of(id);
    sfile* f = file_arg(file);
    if (!h || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // Values are read into locals and copied over only after all checks pass, so a refused file
    // leaves the fields of this class as they were. The base class has already loaded its own by
    // then.
    std::int32_t owner = 0, tail[5] = {};
    GVector offset{};
    char name[SHAPE_NAME_CHARS] = {};
    if (!read_state_ints(f, &owner, 1) || !read_state_vector(f, &offset) ||
        read_quoted_string(name, sizeof name - 1, f) < 0 || !read_state_ints(f, tail, 5))
        return 0;
    // A kind, swing or alert out of range names no part that could be saved.
    if (tail[0] < HUD_BODY || tail[0] > HUD_PICKUP_PANEL || tail[1] < 0 || tail[1] > HUD_SWING_FULL ||
        tail[2] < SWING_OUT || tail[2] > SWING_SHOWN || tail[4] < 0 || tail[4] > 2)
        return 0;
    sShape* shape = nullptr;
    if (strcasecmp(name, "nil") != 0 && !(shape = shape_try_find(name)))
        return 0;
    h->owner = static_cast<Object_id>(owner);
    h->offset = offset;
    h->part_shape = shape;
    h->part_kind = tail[0];
    h->swing = tail[1];
    h->swing_state = tail[2];
    h->alert_timer = tail[3];
    h->alert_index = tail[4];
    return id;
}

Msg hudobj_video_record_data(Object_id id, Msg file)
{
    sHudObj* h = hudobj_of(id);
    sfile* f = file_arg(file);
    if (!h || !f || !h->matrix)
        return 0;
    // The matrix already holds the swing turn, so the swing itself is not recorded. video_replay
    // must read position, matrix and alert index in this order.
    return write_state_vector(f, h->pos) && write_state_row(f, h->matrix->m, 9) &&
           write_state_ints(f, &h->alert_index, 1);
}

Msg hudobj_video_replay(Object_id id, Msg file)
{
    sHudObj* h = hudobj_of(id);
    sfile* f = file_arg(file);
    GVector pos{};
    std::int32_t m[9] = {}, alert = 0;
    if (!h || !f || !read_state_vector(f, &pos) || !read_state_ints(f, m, 9) || !read_state_ints(f, &alert, 1) ||
        alert < 0 || alert > 2)
        return 0;
    h->pos = pos;
    std::copy(m, m + 9, h->orientation.m);
    h->matrix = &h->orientation;
    h->alert_index = alert;
    // Moves the existing node straight to the replayed place. If there is none yet, the next draw
    // uses the stored position and matrix.
    if (h->render_node)
        move_element(h->render_node, h->pos, h->matrix);
    return id;
}

}  // namespace

sHudObj* hudobj_of(Object_id id)
{
    sClass* c = object_class(id);
    // The ancestry test comes before the cast, so an id of another class gives null and not a
    // misread record.
    return c && hudobj_class && is_ancestor(c, hudobj_class) ? instance_of<sHudObj>(id) : nullptr;
}

Object_id hudobj_attach(Object_id owner, const GVector* offset, const char* shape_name, std::int32_t kind)
{
    if (!hudobj_class)
        return 0;
    const Object_id id = new_object(hudobj_class);
    sHudObj* h = hudobj_of(id);
    if (!h)
        return 0;
    h->matrix = &h->orientation;
    h->orientation = identity_matrix;
    const sWorld* o = world_part_of(owner);
    if (o && o->matrix && kind != HUD_BODY)
        std::copy(o->matrix->m, o->matrix->m + 9, h->orientation.m);
    // Only the owner's position for now; the offset is first applied by update_hud.
    if (o)
        h->pos = o->pos;
    h->render_flags = 2;
    h->env_mask = 3;
    h->alpha_on = 1;
    // Chooses the folder that the shape lookup below searches, so it has to come first.
    shell_set_directories(SHAPES_COMMON);
    h->part_shape = shape_name ? shape_find(shape_name, 1) : nullptr;
    h->shape = nullptr;
    h->owner = owner;
    h->offset = offset ? *offset : GVector{0, 0, 0};
    h->part_kind = kind;
    // Attached only once the fields above are filled in, so the world does not receive a
    // half-built part.
    attach_object(id);
    return id;
}

std::int32_t shown_hud_parts(const Object_id* parts, int count)
{
    std::int32_t bits = 0;
    // Entry 0 is skipped, and a part still swinging does not count. Parts 1 and 3 shown give 1 + 4
    // = 5.
    for (int i = 1; i <= 3 && i < count; ++i)
        if (const sHudObj* h = hudobj_of(parts[i]); h && h->swing_state == SWING_SHOWN)
            bits |= 1 << (i - 1);
    return bits;
}

void hudobj_reset_state() { hudobj_class = nullptr; }

sClass* define_hudobj_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "HudObj", sizeof(sHudObj), k_mobile_class);
    // The methods that receive a file are registered as pointer methods, which sets them apart
    // from those taking plain numbers.
    add_methods(c, {
                       method("update_hud", hudobj_update_hud),
                       pointer_method("save_state", hudobj_save_state),
                       pointer_method("load_state", hudobj_load_state),
                       pointer_method("video_replay", hudobj_video_replay),
                       pointer_method("video_record_data", hudobj_video_record_data),
                       method("activate", hudobj_swing<SWING_IN>),
                       method("deactivate", hudobj_swing<SWING_OUTWARD>),
                       method("toggle", hudobj_toggle),
                       method("draw", hudobj_draw),
                       method("rot_to_player", hudobj_rot_to_player),
                       method("rot_from_player", hudobj_rot_from_player),
                       method("update_texture", hudobj_update_texture),
                   });
    sel_rot_to_player = getsym("rot_to_player");
    sel_rot_from_player = getsym("rot_from_player");
    sel_update_texture = getsym("update_texture");
    hudobj_class = c;
    return c;
}
