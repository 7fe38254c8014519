// The weapon state of a craft and its operations (see weapon_state.h).

#include "Code/actors/weapon_state.h"

#include "Code/actors/gun.h"
#include "Code/actors/particle.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/robot.h"
#include "Code/actors/weapons.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Graph/gray.h"
#include "World/base.h"
#include "World/mobile.h"
#include "World/object.h"
#include "World/replay.h"

#include <algorithm>
#include <cstdio>

// Holds a craft's guns, the rows they are mounted in and its consumables, and also fires the
// robots' guns, which need no such state. For each mount row, row_slot names the gun shown and
// pending_slot the one waiting for it to go down; collecting, losing, choosing and entering space
// all work through this pair and the mount_gun_sym message. Firing checks the row's gun and the
// consumables, then pays after the gun has accepted. The variables here are shared by all craft
// and go back to their defaults in reset_weapon_module. Saving and recording write fields in a
// fixed order that loading and replaying repeat.
std::int32_t rows_changed = 0;
std::int32_t unlimited_munitions = 0;
std::int32_t recharge_rate = 10;
std::int32_t gun_mount_speed = 700;
std::int32_t cloak_on = 0;
std::int32_t ray_shake_on = 0;
Object_id homing_target_id = 0;
std::int32_t homing_lock = 0;
std::int32_t weapon_range = 0;

namespace {

// Indexed by slot, giving kind, level and pickup shape. Slots 1 to 18 must stay in threes, since
// select_weapon_group computes them as 3 * group - 3 + index: kind 2 at level 2 is slot 5.
constexpr Gun_slot slots[GUN_SLOTS] = {
    {0, 0, nullptr},          {1, 1, "zphot_si.fsd"}, {1, 2, "zphot_ri.fsd"}, {1, 3, "zphot_wi.fsd"},
    {2, 1, "zbomb_si.fsd"},   {2, 2, "zbomb_ri.fsd"}, {2, 3, "zbomb_wi.fsd"}, {3, 1, "zrock_si.fsd"},
    {3, 2, "zrock_ri.fsd"},   {3, 3, "zrock_wi.fsd"}, {4, 1, "zpelt_si.fsd"}, {4, 2, "zpelt_ri.fsd"},
    {4, 3, "zpelt_wi.fsd"},   {5, 1, "zbbomb_s.fsd"}, {5, 2, "zbbomb_r.fsd"}, {5, 3, "zbbomb_w.fsd"},
    {6, 1, "zblak_wi.fsd"},   {6, 2, "ztele_wi.fsd"}, {6, 3, "zinvi_wi.fsd"}, {7, 1, "zmissile.fsd"},
    {15, 2, nullptr},         {17, 1, "zmissile.fsd"}};

std::int32_t group_index[WEAPON_GROUPS + 1] = {};  // last index 1..3 chosen per group, 0 none
std::int32_t space_memory[GUN_ROWS] = {};         // rows 1..3

bool valid_row(std::int32_t row)
{
    return row >= 1 && row < GUN_ROWS;
}

// Null for a bad slot number as well as for an id that does not name a gun, so callers have one
// test to make.
sGun* slot_gun(const Weapon_state* s, std::int32_t slot)
{
    return valid_gun_slot(slot) ? gun_of(s->guns[slot]) : nullptr;
}

// The gun a row sends to: its slot's, slot 0's for an empty row.
Object_id row_gun(const Weapon_state* s, std::int32_t row)
{
    const std::int32_t slot = s->row_slot[row];
    return s->guns[valid_gun_slot(slot) ? slot : 0];
}

// Waiting guns count as well; otherwise one gun could be promised to two rows.
bool slot_in_a_row(const Weapon_state* s, std::int32_t slot)
{
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        if (s->row_slot[r] == slot || s->pending_slot[r] == slot)
            return true;
    return false;
}

void voice(const char* name)
{
    play_voice(find_or_add_sound(name));
}

// Mounts the slot in the row now when the row is empty, else after the gun
// now shown has gone down.
void mount_in_row(Weapon_state* s, std::int32_t row, std::int32_t slot)
{
    if (s->row_slot[row] == 0) {
        s->row_slot[row] = slot;
        send_msg1(s->guns[slot], weapon_sel.mount_gun_sym, row);
    } else {
        // Stored before the message goes out, so the gun finds its successor even if it acts at
        // once. A row of 0 in the message means go down.
        s->pending_slot[row] = slot;
        send_msg1(row_gun(s, row), weapon_sel.mount_gun_sym, 0);
    }
}

Object_id drop_from_craft(const Weapon_state* s, sSymbol* message, std::int32_t v1, std::int32_t v2, const char* shape)
{
    const sWorld* craft = world_part_of(s->owner);
    // Slots without a pickup shape, such as 0 and 20, end here and drop nothing.
    if (!craft || !shape)
        return 0;
    return drop_pickup(message, v1, v2, s->owner, craft->matrix ? craft->matrix : &craft->orientation, shape,
                       weapon_sel.null_method, ENV_ALL, 1);
}

void drop_gun_pickup(const Weapon_state* s, std::int32_t slot)
{
    const Object_id p = drop_from_craft(s, weapon_sel.new_gun, slot, 0, gun_slot(slot).pickup_shape);
    // The pickup flies off at three times the speed it was created with.
    if (sMobile* m = instance_of<sMobile>(p); m && is_ancestor(object_class(p), mobile_class))
        m->velocity = {m->velocity.x * 3, m->velocity.y * 3, m->velocity.z * 3};
}

sfile* stream_ok(sfile* f)
{
    return f && f->stream ? f : nullptr;
}

}  // namespace

const Gun_slot& gun_slot(std::int32_t slot)
{
    // A bad number gets slot 0's entry, so the reference is valid for any argument.
    return slots[valid_gun_slot(slot) ? slot : 0];
}

bool valid_gun_slot(std::int32_t slot)
{
    return slot >= 0 && slot < GUN_SLOTS;
}

const std::int32_t* space_slots()
{
    return space_memory;
}

void reset_weapon_module()
{
    // The values here repeat the initial ones at the top of the file; change both together.
    rows_changed = unlimited_munitions = cloak_on = ray_shake_on = 0;
    recharge_rate = 10;
    gun_mount_speed = 700;
    homing_target_id = homing_lock = weapon_range = 0;
    std::fill(std::begin(group_index), std::end(group_index), 0);
    std::fill(std::begin(space_memory), std::end(space_memory), 0);
}

std::int32_t craft_in_space(const Weapon_state*)
{
    // The state is ignored: the current environment decides, so the answer is the same for every
    // craft.
    return current_environment == ENV_SPACE ? 1 : 0;
}

void weapon_message(const Weapon_state* s, std::int32_t number, bool always)
{
    if (s && (always || settings.pickup_messages))
        send_msg2(s->owner, weapon_sel.display_message, s->owner, number);
}

void init_weapon_state(Object_id owner, Weapon_state* s)
{
    if (!s)
        return;
    s->owner = owner;
    s->owner_object = object_instance(owner);
    sMobile* m = is_ancestor(object_class(owner), mobile_class) ? instance_of<sMobile>(owner) : nullptr;
    // This pointer and the next two lead into the owner's own data and hold only as long as the
    // owner does. They are null for an owner that is not a mobile.
    s->owner_velocity = m ? &m->velocity : nullptr;
    s->owner_matrix = m ? (m->matrix ? m->matrix : &m->orientation) : nullptr;
    s->owner_speed = m ? &m->speed : nullptr;
    unlimited_munitions = 0;
    reset_weapon_state(s);
}

void reset_weapon_state(Weapon_state* s)
{
    // Taking the guns away comes down to clearing fields: the gun objects stay in their slots and
    // can be owned again.
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot)
        if (sGun* g = slot_gun(s, slot))
            g->owned = g->mount_state = g->mount_timer = g->row = 0;
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        s->row_slot[r] = s->pending_slot[r] = s->row_enabled[r] = 0;
    // Row 0 is bound to slot 0 for good; the mounting code works on rows 1 and up.
    s->row_slot[0] = 0;
    // The first two kinds start full and the third empty. Each maximum starts at 10000 and can be
    // raised to the cap of 20000.
    s->consumable[1] = s->consumable[2] = 10000;
    s->consumable[3] = 0;
    for (std::int32_t i = 1; i < CONSUMABLES; ++i) {
        s->consumable_max[i] = 10000;
        s->consumable_cap[i] = 20000;
    }
    const std::int32_t further[] = {1, 60, 1, 0, 0, 2048};
    std::copy(std::begin(further), std::end(further), s->further);
    s->row_offset[0] = {0, -1000, 4096};
    s->row_offset[1] = {950, -1000, 4096};
    s->row_offset[2] = {-950, -1000, 4096};
    s->guns_visible = 1;
    s->safety_catch = 0;
    s->has_homing = 0;
}

void create_craft_guns(Object_id owner, std::int32_t create)
{
    if (!create)
        return;
    ray_shake_on = 0;  // a shake the last level left on is not the new guns'
    // A gun object is made for every slot at the start, owned or not. Owning one is just its owned
    // flag, which collect_gun sets later.
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot)
        send_msg2(owner, weapon_sel.add_weapon, create_gun(slots[slot].kind, slots[slot].level), slot);
    send_msg2(owner, weapon_sel.change_weapon, 1, 1);
    send_msg2(owner, weapon_sel.change_weapon, 2, 2);
    send_msg2(owner, weapon_sel.change_weapon, 4, 3);
}

void update_weapon_state(Weapon_state* s)
{
    const sWorld* craft = world_part_of(s->owner);
    // Consumable 2 refills with time, but not while the craft is cloaked. A frame_step of 8 at
    // rate 10 adds 10; the line after the test cuts it to the maximum.
    if (!craft || !(craft->list_flags & LIST_CLOAKED))
        s->consumable[2] += narrow32((std::int64_t{frame_step} * recharge_rate) >> 3);
    s->consumable[2] = std::min(s->consumable[2], s->consumable_max[2]);
    for (std::int32_t r = 0; r < GUN_ROWS; ++r)
        send_msg1(row_gun(s, r), weapon_sel.cs_update, to_msg(s));
}

// Answers 1 only when the gun really fired. Nothing is paid and no reload starts on any of the
// ways out before that.
std::int32_t fire_weapon(Weapon_state* s, std::int32_t row)
{
    if (!s || row < 0 || row >= GUN_ROWS)
        return 0;
    // Row 0 is exempt from both tests: its gun fires with the safety catch on, and its slot number
    // is 0 by rule.
    if (row != 0 && (s->safety_catch || s->row_slot[row] == 0))
        return 0;
    sGun* g = slot_gun(s, s->row_slot[row]);
    // A running mount_timer means the gun is still on its way up or down. A gun of kind 0 fires
    // without being owned.
    if (!g || !g->record || g->mount_timer || (!g->owned && g->kind != 0))
        return 0;
    if (g->reload_left > frame_step || g->reload_left >= step_clock)
        return 0;
    const std::int32_t costs[CONSUMABLES] = {0, g->record->cost_1, g->record->cost_2, g->record->cost_3};
    // All costs are checked before any is taken, so a shot cannot be half paid.
    for (std::int32_t i = 1; i < CONSUMABLES; ++i)
        if (costs[i] > s->consumable[i] && !unlimited_munitions) {
            play_weapon_sound("no_ammo.wav", s->owner, 0.8f);
            // Out of consumable 3 the row changes by itself, if the setting allows, to one of
            // slots 1 to 3.
            if (i == 3 && settings.automount)
                auto_select_gun(s, row, 1);
            return 0;
        }
    // The gun may still refuse by answering 0; payment and reload therefore follow this call.
    if (!send_msg2(s->guns[s->row_slot[row]], weapon_sel.cs_fire, to_msg(s), row))
        return 0;
    if (!unlimited_munitions)
        for (std::int32_t i = 1; i < CONSUMABLES; ++i)
            s->consumable[i] -= costs[i];
    g->reload_left = g->record->reload;
    if (g->level >= 1 && g->level <= 3)
        g->recoil_left = g->record->reload;
    return 1;
}

std::int32_t auto_select_gun(Weapon_state* s, std::int32_t row, std::int32_t basic_only)
{
    if (!s || !valid_row(row) || craft_in_space(s))
        return 0;
    // Slots are tried upwards and a later match replaces an earlier one, so the highest free gun
    // wins. With 2, 5 and 7 owned and 7 in a row, 5 is chosen, or 2 when basic_only is set. 0 can
    // stand for none because slot 0 is excluded as row 0's gun.
    std::int32_t best = 0;
    for (std::int32_t slot = 0; slot < SPACE_GUN_SLOT; ++slot) {
        if (basic_only && slot > 3)
            break;
        const sGun* g = slot_gun(s, slot);
        if (g && g->owned && !slot_in_a_row(s, slot) && slot != s->row_slot[0])
            best = slot;
    }
    if (best == 0)
        return 0;
    mount_in_row(s, row, best);
    return 1;
}

void show_guns(Weapon_state* s)
{
    for (std::int32_t r = 1; r < GUN_ROWS; ++r) {
        sGun* g = slot_gun(s, s->row_slot[r]);
        // An empty row leads to slot 0, whose gun is of kind 0 and has no place in a mount row.
        if (!g || g->kind == 0)
            continue;
        if (s->guns_visible)
            make_barrel_elements(g);
        else
            remove_barrel_elements(g);
    }
}

// Puts the next gun of a group into a row, going round the group's three slots; group 0 clears the
// row. Answers 1 when a change was started. It is refused in space, for a row not enabled, and
// while the row's gun is moving.
std::int32_t select_weapon_group(Weapon_state* s, std::int32_t group, std::int32_t row)
{
    if (!s || craft_in_space(s) || !valid_row(row) || !s->row_enabled[row] || group < 0 || group > WEAPON_GROUPS)
        return 0;
    const sGun* shown = s->row_slot[row] ? slot_gun(s, s->row_slot[row]) : nullptr;
    if (shown && (shown->mount_state == GUN_MOUNTING || shown->mount_state == GUN_UNMOUNTING))
        return 0;
    if (group == 0) {
        // Dropping the waiting gun first keeps another from coming up when this one has gone down.
        s->pending_slot[row] = 0;
        if (shown)
            send_msg1(row_gun(s, row), weapon_sel.mount_gun_sym, 0);
        return 1;
    }
    bool available[4] = {};
    bool any = false;
    for (std::int32_t k = 1; k <= 3; ++k) {
        const std::int32_t slot = 3 * group - 3 + k;
        const sGun* g = slot < GUN_SLOTS ? slot_gun(s, slot) : nullptr;
        available[k] = g && g->owned;
        any |= available[k];
    }
    if (!any) {
        weapon_message(s, 3005, true);
        return 0;
    }
    // Guns shown or awaited in other rows are struck out. The row's own gun stays available, so
    // the search can come back to it.
    for (std::int32_t k = 1; k <= 3; ++k) {
        const std::int32_t slot = 3 * group - 3 + k;
        for (std::int32_t r = 1; r < GUN_ROWS; ++r)
            if (r != row && (s->row_slot[r] == slot || s->pending_slot[r] == slot))
                available[k] = false;
    }
    // Finds where the present gun stands within the group, 0 when it belongs to another. In group
    // 3 slot 8 gives 2 and slot 9 gives 3.
    std::int32_t start = 0;
    const std::int32_t current = s->row_slot[row];
    if (current >= 3 * group - 2 && current <= 3 * group)
        start = current % 3 == 0 ? 3 : current % 3;
    // From a gun of this group go on to the next, 3 being followed by 1; otherwise start from the
    // group's last choice, or the first if there was none.
    std::int32_t index = start ? start % 3 + 1 : (group_index[group] ? group_index[group] : 1);
    std::int32_t chosen = 0;
    // Three steps visit the whole group. If the present gun is the only one available, it is
    // chosen again, goes down and comes back up.
    for (int tries = 0; tries < 4 && !chosen; ++tries) {
        if (available[index])
            chosen = index;
        else
            index = index % 3 + 1;
    }
    if (!chosen) {
        weapon_message(s, 3005, true);
        return 0;
    }
    group_index[group] = chosen;
    mount_in_row(s, row, 3 * group - 3 + chosen);
    return 1;
}

void add_consumable(Weapon_state* s, std::int32_t index, std::int32_t amount)
{
    if (!s || index < 0 || index >= CONSUMABLES)
        return;
    // Added in 64 bits and cut at the maximum: 9500 and 1000 more with a maximum of 10000 leave
    // 10000.
    s->consumable[index] =
        narrow32(std::min<std::int64_t>(s->consumable_max[index], std::int64_t{s->consumable[index]} + amount));
    if (index == 3)
        voice("bull_col.wav");
}

void raise_consumable_max(Weapon_state* s, std::int32_t index, std::int32_t amount)
{
    if (!s || index < 0 || index >= CONSUMABLES)
        return;
    // Raises the limit, not the amount held, and stops at the cap.
    s->consumable_max[index] = narrow32(
        std::min<std::int64_t>(s->consumable_cap[index], std::int64_t{s->consumable_max[index]} + amount));
    if (index == 2)
        voice("batp_inc.wav");
    else if (index == 3)
        voice("munsinc.wav");
}

void enable_gun_row(Weapon_state* s, std::int32_t row, std::int32_t quietly)
{
    if (!s || !valid_row(row) || s->row_enabled[row])
        return;
    s->row_enabled[row] = 1;
    if (!quietly)
        weapon_message(s, 2002);
    // Takes the lowest owned gun that no row shows or awaits, unlike auto_select_gun, which takes
    // the highest.
    for (std::int32_t slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}) {
        const sGun* g = slot_gun(s, slot);
        if (g && g->owned && !slot_in_a_row(s, slot)) {
            mount_in_row(s, row, slot);
            return;
        }
    }
}

// Answers 1 also when the row had nothing to lose; 0 means refused. In space guns cannot be lost,
// nor can the gun of kind 1, level 1.
std::int32_t lose_gun(Weapon_state* s, std::int32_t row)
{
    if (!s || craft_in_space(s))
        return 0;
    if (!valid_row(row) || s->row_slot[row] == 0)
        return 1;
    const std::int32_t slot = s->row_slot[row];
    sGun* g = slot_gun(s, slot);
    if (!g)
        return 1;
    if (g->kind == 1 && g->level == 1)
        return 0;
    for (int b = 0; b < 2; ++b)
        if (g->barrel_element[b])
            weapon_message(s, 3002, true);
    remove_barrel_elements(g);
    voice("war_dis.wav");
    const bool cloak = g->kind == 6 && g->level == 3;
    // The gun and the row are both cleared before auto_select_gun runs: the lost gun cannot be
    // picked again, and the empty row gets its new one at once.
    g->owned = g->mount_state = g->mount_timer = g->row = 0;
    s->row_slot[row] = s->pending_slot[row] = 0;
    // The cloak goes with its gun, so losing kind 6 at level 3 ends it.
    if (cloak && cloak_on)
        switch_cloak_off(s);
    drop_gun_pickup(s, slot);
    if (settings.automount)
        auto_select_gun(s, row, 0);
    rows_changed = 1;
    return 1;
}

std::int32_t collect_gun(Weapon_state* s, std::int32_t slot)
{
    if (!s || !valid_gun_slot(slot))
        return 0;
    const bool space = craft_in_space(s) != 0;
    if (slot == HOMING_SLOT) {
        if (s->has_homing) {
            weapon_message(s, 3000);
            return 1;
        }
        s->has_homing = 1;
        weapon_message(s, 1021);
        // Outside space only has_homing is noted; guns_enter_space mounts the gun later.
        if (space) {
            if (sGun* g = slot_gun(s, HOMING_SLOT))
                g->owned = 1;
            s->pending_slot[2] = HOMING_SLOT;
            if (s->row_slot[2] == 0) {
                s->row_slot[2] = HOMING_SLOT;
                send_msg1(s->guns[HOMING_SLOT], weapon_sel.mount_gun_sym, 2);
            }
        }
        return 1;
    }
    if (slot >= 1 && slot <= 19) {
        sGun* g = slot_gun(s, slot);
        // A gun brings four shots' worth of consumable 3: a cost of 50 adds 200, up to the
        // maximum. This is done before the test for owning it, so a second copy still gives
        // munitions although the answer is 0.
        const std::int32_t cost_3 = g && g->record ? g->record->cost_3 : 0;
        s->consumable[3] =
            narrow32(std::min<std::int64_t>(s->consumable_max[3], s->consumable[3] + std::int64_t{cost_3} * 4));
        voice("bull_col.wav");
        if (!g)
            return 0;
        if (g->owned) {
            weapon_message(s, 3000);
            return 0;
        }
        g->owned = 1;
        weapon_message(s, 1000 + slot);
    }
    // Slots 0 and 20 (the basic and the space gun) never go into a mount row.
    if (space || slot == 0 || slot == SPACE_GUN_SLOT)
        return 1;
    // The first enabled empty row takes the gun straight away. With none free, automount lets it
    // replace the gun in row 1.
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        if (s->row_enabled[r] && s->row_slot[r] == 0) {
            s->row_slot[r] = slot;
            send_msg1(s->guns[slot], weapon_sel.mount_gun_sym, r);
            return 1;
        }
    if (settings.automount) {
        s->pending_slot[1] = slot;
        send_msg1(row_gun(s, 1), weapon_sel.mount_gun_sym, 0);
    }
    return 1;
}

void drop_death_pickups(Weapon_state* s)
{
    if (!s)
        return;
    for (int draw = 0; draw < 5; ++draw) {
        // 0, 2, 4, 6, 16, 18, 20 or 22; 22 names no slot.
        const std::int32_t slot = rand_percent() & 22;
        sGun* g = slot_gun(s, slot);
        if (!g || !g->owned)
            continue;
        // Cleared so that a slot drawn twice drops one pickup only.
        g->owned = 0;
        drop_from_craft(s, weapon_sel.new_gun, slot, 0, gun_slot(slot).pickup_shape);
    }
    if (s->consumable[3] > 0)
        drop_from_craft(s, getsym("consumable"), 3, s->consumable[3], "numun.fsd");
    // Taken by reference, because the stored id is zeroed too and nothing later can reach a killed
    // gun through it.
    for (Object_id& id : s->guns) {
        if (sGun* g = gun_of(id)) {
            remove_barrel_elements(g);
            send_msg0(id, engine_sel.kill);
        }
        id = 0;
    }
}

// Swaps the rows to the space guns and remembers the others in space_memory for guns_leave_space.
// With slots 5, 0 and 9 in the rows, the memory becomes 5, 0 and 9; row 1 changes to the space gun
// and row 3 ends up empty.
void guns_enter_space(Weapon_state* s)
{
    // The waiting slots are set before any gun is told to go down, so each row already knows what
    // follows.
    s->pending_slot[1] = SPACE_GUN_SLOT;
    s->pending_slot[2] = s->has_homing ? HOMING_SLOT : 0;
    s->pending_slot[3] = 0;
    if (sGun* g = slot_gun(s, SPACE_GUN_SLOT))
        g->owned = 1;
    if (sGun* g = slot_gun(s, HOMING_SLOT); g && s->has_homing)
        g->owned = 1;
    for (std::int32_t r = 1; r < GUN_ROWS; ++r) {
        const std::int32_t slot = s->row_slot[r];
        if (slot != 0 && slot != SPACE_GUN_SLOT && slot != HOMING_SLOT) {
            space_memory[r] = slot;
            send_msg1(row_gun(s, r), weapon_sel.mount_gun_sym, 0);
        } else {
            space_memory[r] = 0;
        }
    }
    // An empty row has no gun whose going down would bring up the waiting one, so it is mounted
    // directly.
    if (s->row_slot[1] == 0) {
        s->row_slot[1] = SPACE_GUN_SLOT;
        send_msg1(s->guns[SPACE_GUN_SLOT], weapon_sel.mount_gun_sym, 1);
    }
    if (s->row_slot[2] == 0 && s->has_homing) {
        s->row_slot[2] = HOMING_SLOT;
        send_msg1(s->guns[HOMING_SLOT], weapon_sel.mount_gun_sym, 2);
    }
}

void guns_leave_space(Weapon_state* s)
{
    for (std::int32_t r = 1; r < GUN_ROWS; ++r) {
        const std::int32_t remembered = valid_gun_slot(space_memory[r]) ? space_memory[r] : 0;
        s->pending_slot[r] = remembered;
        // A row still showing a space gun changes by way of the waiting slot; an empty one gets
        // its remembered gun at once.
        if (s->row_slot[r]) {
            send_msg1(row_gun(s, r), weapon_sel.mount_gun_sym, 0);
        } else if (remembered) {
            s->row_slot[r] = remembered;
            s->pending_slot[r] = 0;
            send_msg1(s->guns[remembered], weapon_sel.mount_gun_sym, r);
        }
    }
    // The space guns are not owned outside space. has_homing stays set, which gives the homing gun
    // back on the next entry.
    for (std::int32_t slot : {SPACE_GUN_SLOT, HOMING_SLOT})
        if (sGun* g = slot_gun(s, slot))
            g->owned = 0;
}

std::int32_t save_weapon_state(Weapon_state* s, sfile* f)
{
    if (!s || !stream_ok(f) || !write_state_ints(f, s->guns, GUN_SLOTS))
        return 0;
    for (std::int32_t r = 1; r < GUN_ROWS; ++r) {
        // A row changing guns is saved with the gun it waits for: the file
        // keeps no waiting slot, and the guns' lines save the change as made
        // (gun_save_state).
        const std::int32_t v[] = {s->row_enabled[r], s->pending_slot[r] ? s->pending_slot[r] : s->row_slot[r]};
        if (!write_state_ints(f, v, 2) || !write_state_vector(f, s->row_offset[r - 1]))
            return 0;
    }
    for (std::int32_t i = 0; i < CONSUMABLES; ++i) {
        const std::int32_t v[] = {s->consumable[i], s->consumable_max[i], s->consumable_cap[i]};
        if (!write_state_ints(f, v, 3))
            return 0;
    }
    const std::int32_t tail[] = {s->guided_out, s->guns_visible, s->safety_catch, s->has_homing};
    // The first three values go out as integers and the last three as one vector;
    // load_weapon_state puts them back into one array.
    return write_state_ints(f, s->further, 3) &&
                   write_state_vector(f, {s->further[3], s->further[4], s->further[5]}) &&
                   write_state_ints(f, tail, 4)
               ? 1
               : 0;
}

std::int32_t load_weapon_state(Weapon_state* s, sfile* f)
{
    if (!s || !stream_ok(f))
        return 0;
    // Reading goes into a copy, so a file that fails halfway leaves the craft's state untouched.
    // Starting from the present state also keeps the owner pointers, which the file does not hold.
    Weapon_state in = *s;
    if (!read_state_ints(f, in.guns, GUN_SLOTS))
        return 0;
    // Gun ids are only kept: every use tests that the id names a Gun (the
    // guns come after the craft in the file).
    for (Object_id& id : in.guns)
        if (id < 0 || id >= REPLAY_ID_LIMIT)
            id = 0;
    for (std::int32_t r = 1; r < GUN_ROWS; ++r) {
        std::int32_t v[2] = {};
        // Row offsets are numbered from 0 and rows from 1. A slot outside the table rejects the
        // whole file, while a gun id out of range merely becomes 0.
        if (!read_state_ints(f, v, 2) || !read_state_vector(f, &in.row_offset[r - 1]) || !valid_gun_slot(v[1]))
            return 0;
        in.row_enabled[r] = v[0] ? 1 : 0;
        in.row_slot[r] = v[1];
    }
    for (std::int32_t i = 0; i < CONSUMABLES; ++i) {
        std::int32_t v[3] = {};
        if (!read_state_ints(f, v, 3))
            return 0;
        in.consumable[i] = v[0];
        in.consumable_max[i] = v[1];
        in.consumable_cap[i] = v[2];
    }
    GVector last{};
    std::int32_t tail[4] = {};
    if (!read_state_ints(f, in.further, 3) || !read_state_vector(f, &last) || !read_state_ints(f, tail, 4))
        return 0;
    in.further[3] = last.x;
    in.further[4] = last.y;
    in.further[5] = last.z;
    in.guided_out = tail[0] ? 1 : 0;
    in.guns_visible = tail[1] ? 1 : 0;
    in.safety_catch = tail[2] ? 1 : 0;
    in.has_homing = tail[3] ? 1 : 0;
    in.row_slot[0] = 0;
    // Nothing waits after loading, since saving stored a waiting gun as already in its row.
    std::fill(std::begin(in.pending_slot), std::end(in.pending_slot), 0);
    *s = in;
    return 1;
}

std::int32_t record_weapon_state(Weapon_state* s, sfile* f)
{
    if (!s || !stream_ok(f) || !write_state_ints(f, s->guns, GUN_SLOTS) || !write_state_ints(f, s->row_slot + 1, 3))
        return 0;
    for (std::int32_t i = 0; i < CONSUMABLES; ++i) {
        const std::int32_t v[] = {s->consumable[i], s->consumable_max[i]};
        if (!write_state_ints(f, v, 2))
            return 0;
    }
    if (!write_state_ints(f, &s->has_homing, 1))
        return 0;
    // Each row's gun adds its own data after the shared part, in row order; replay_weapon_state
    // calls the guns in the same order.
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        send_msg1(row_gun(s, r), weapon_sel.gun_video_record_data, to_msg(f));
    return 1;
}

std::int32_t replay_weapon_state(Weapon_state* s, sfile* f)
{
    // The shared part is read into locals and checked first, so bad data up to there changes
    // nothing.
    Object_id guns[GUN_SLOTS] = {};
    std::int32_t rows[3] = {}, homing = 0, amounts[CONSUMABLES][2] = {};
    if (!s || !stream_ok(f) || !read_state_ints(f, guns, GUN_SLOTS) || !read_state_ints(f, rows, 3))
        return 0;
    for (auto& a : amounts)
        if (!read_state_ints(f, a, 2))
            return 0;
    if (!read_state_ints(f, &homing, 1))
        return 0;
    for (std::int32_t slot : rows)
        if (!valid_gun_slot(slot))
            return 0;
    for (std::int32_t i = 0; i < GUN_SLOTS; ++i)
        s->guns[i] = gun_of(guns[i]) ? guns[i] : 0;
    // Has to precede the messages below, as row_gun uses the slots to find the gun that reads
    // next. A gun failing there answers 0 with the new state already in place.
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        s->row_slot[r] = rows[r - 1];
    for (std::int32_t i = 0; i < CONSUMABLES; ++i) {
        s->consumable[i] = amounts[i][0];
        s->consumable_max[i] = amounts[i][1];
    }
    s->has_homing = homing ? 1 : 0;
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        if (!send_msg1(row_gun(s, r), weapon_sel.gun_video_replay, to_msg(f)))
            return 0;
    return 1;
}

void sparks(const GVector& at, const sColour& first, std::int32_t spread_growth, std::int32_t spread)
{
    // No owner: a cloud owned by the viewer would not be drawn.
    const std::int32_t still[3] = {0, 0, 0};
    const sColour white{0xFF, 0xFF, 0xFF, 0xFF};
    spawn_particles(0, &at, nullptr, still, 0, 32, &first, &white, spread_growth, spread);
}

// Places shots 1 to count - 1 evenly on a circle, starting at about 45 degrees, and then shifts
// each by a random amount around its place. For a count of 5 the angles are 8188, 24568 and so on,
// a quarter turn apart. Shot 0 and a single shot stay in the centre.
void fan_spread(std::int32_t i, std::int32_t count, std::int32_t radius, std::int32_t jitter, GVector& v)
{
    if (i < 1 || count < 2)
        return;
    const std::int32_t a = ((((i - 1) * 65520) / (count - 1) + 8190) % 65536) & 0xFFFC;
    v.x += narrow32((std::int64_t{radius} * gsin(a)) >> 12);
    v.y += narrow32((std::int64_t{radius} * gcos(a)) >> 12);
    v.x += rand_percent_of(jitter) - jitter / 2;
    v.y += rand_percent_of(jitter) - jitter / 2;
}

namespace {

// Kinds 8 to 10 and the default have a second sound for volleys of more than one shot; the others
// use one sound for any count.
const char* robot_sound(std::int32_t kind, std::int32_t count)
{
    const bool multi = count > 1;
    switch (kind) {
    case 8: return multi ? "phot_mul.wav" : "phot_sin.wav";
    case 9: return multi ? "bomb_mul.wav" : "bomb_sin.wav";
    case 10: return multi ? "rock_mul.wav" : "rock_sin.wav";
    case 12: case 13: case 14: return "phot_sin.wav";
    case 16: return "sphot.wav";
    default: return multi ? "bo_mult.wav" : "bo_sing.wav";
    }
}

// Level-3 spread of a robot's shot: nothing for a speed too small to spread.
void robot_spread(GVector& v, std::int32_t speed)
{
    // Speeds below 4 give a quarter of 0, which cannot be used as a divisor. At speed 800 each
    // offset lies between -100 and 99.
    const std::int32_t quarter = speed / 4;
    if (quarter <= 0)
        return;
    v.x += game_rand15() % quarter - speed / 8;
    v.y += game_rand15() % quarter - speed / 8;
}

}  // namespace

const Weapon_record* robot_weapon_record(std::int32_t kind, std::int32_t level)
{
    // Kinds outside this list share the record of kind 11.
    const bool own = kind == 8 || kind == 9 || kind == 10 || kind == 12 || kind == 13 || kind == 14 || kind == 16;
    return weapon_record(own ? kind : 11, level);
}

// Fires one volley of the record's count and answers the last projectile made, 0 when there is
// none. While a replay plays it does nothing.
Object_id robot_fire(Object_id robot, const GVector& position, const GMatrix* matrix, std::int32_t kind,
                     std::int32_t level, sShape* shape)
{
    if (replay_playing)
        return 0;
    const Weapon_record* r = robot_weapon_record(kind, level);
    if (!r)
        return 0;
    // Played once for the volley, outside the loop, unlike robot_ray_fire.
    play_firing_sound(robot_sound(kind, r->count), robot, 0.25f);
    const sMobile* m = is_ancestor(object_class(robot), mobile_class) ? instance_of<sMobile>(robot) : nullptr;
    Object_id last = 0;
    for (std::int32_t i = 0; i < r->count; ++i) {
        GVector shot{0, 0, r->speed};
        if (level == 3)
            robot_spread(shot, r->speed);
        GVector v;
        rotate_vector(shot, v, matrix ? matrix : &identity_matrix);
        // Shots take on the robot's own movement; a shooter that is not a mobile adds none.
        if (m)
            v = {v.x + m->velocity.x, v.y + m->velocity.y, v.z + m->velocity.z};
        if (const Object_id p = new_projectile(robot, kind, matrix, v, position, 1, shape))
            last = p;
    }
    return last;
}

// Hits at once along a ray instead of making projectiles. The damage comes from projectile kind 4,
// the shot count and speed from weapon record 4.
void robot_ray_fire(Object_id robot, std::int32_t level, const GMatrix* matrix, const GVector& aim,
                    const GVector& position)
{
    const Weapon_record* r = weapon_record(4, level);
    const Projectile_kind* k = projectile_kind(4);
    if (!r || !k)
        return;
    // One shot plays at 0.25, two or more at 0.5.
    const float volume = std::min(static_cast<float>(r->count) / 4.0f, 0.5f);
    for (std::int32_t i = 0; i < r->count; ++i) {
        GVector shot{0, 0, r->speed};
        if (level == 3)
            robot_spread(shot, r->speed);
        GVector v;
        rotate_vector(shot, v, matrix ? matrix : &identity_matrix);
        v = {v.x + aim.x, v.y + aim.y, v.z + aim.z};
        // The sum of shot and aim has any length, so it is brought back to a direction before the
        // ray is cast.
        normalise_vector(v);
        GVector hit{}, normal{};
        // A speed of 1000 reaches 500000. The product is 64-bit and cut to the largest 32-bit
        // value.
        const std::int32_t range = narrow32(std::min<std::int64_t>(std::int64_t{r->speed} * 500, 0x7FFFFFFF));
        GElement* e = ray_cast(position, v, range, hit, &normal);
        if (e && player_id && world_part_of(player_id)) {
            const auto o = static_cast<Object_id>(e->user);
            // An element without a living object in the world behind it counts as scenery: it gets
            // sparks but no hit message.
            const Object_id object = o > 0 && world_part_of(o) ? o : 0;
            if (object)
                send_msg2(object, engine_sel.hit, robot, k->damage);
            // Moves the effect back towards the shooter, 2048 on each axis, so that it shows in
            // front of the surface. With the hit at 10000 and the shooter at 3000 it lands at
            // 7952. Axes closer than that stay put, so it cannot pass the shooter.
            auto toward = [](std::int32_t& c, std::int32_t to) {
                if (c - to > 2048)
                    c -= 2048;
                else if (to - c > 2048)
                    c += 2048;
            };
            toward(hit.x, position.x);
            toward(hit.y, position.y);
            toward(hit.z, position.z);
            hit.z -= v.z / 4;
            // With particles turned off an object hit still shows an explosion, while scenery
            // shows nothing.
            if (object && settings.no_particles) {
                weapon_explosion(hit, 1, 1);
            } else if (!settings.no_particles) {
                const sColour first = object ? sColour{0, 0, 0xFF, 0xFF} : sColour{0, 0xFF, 0, 0xFF};
                // Seen from the cockpit of the craft hit, the sparks fly in front of it.
                const sWorld* craft = world_part_of(player_id);
                if (object == player_id && viewer_object() == player_id && craft) {
                    GVector ahead;
                    rotate_vector({0, rand_percent_of(2048), 6048}, ahead, craft->matrix ? craft->matrix : &craft->orientation);
                    hit = {craft->pos.x + ahead.x, craft->pos.y + ahead.y, craft->pos.z + ahead.z};
                }
                sparks(hit, first, 4, 10);
            }
        }
        play_firing_sound("pell_sin.wav", robot, volume);
    }
}
