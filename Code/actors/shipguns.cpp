// The player's craft and its weapons (see shipguns.h).

#include "Code/actors/shipguns.h"
#include "Code/objects/slots.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/hudobj.h"
#include "Code/actors/project.h"
#include "Code/actors/ship.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/controllinks.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/sounds.h"
#include "World/object.h"
#include "World/replay.h"

#include <algorithm>

// Answers the messages the player's craft gets about its guns, rows, consumables and homing lock
// by changing the Weapon_state that hangs from its sBodyship. Each handler looks the craft up by
// id on the call and answers 0 when the object is not a Bodyship. The three fill functions put
// lambdas into shared link tables, through which the weapon code and the commands reach the same
// state. The kept_ship record is filled when a level is stored and read back by the setup_cockpit
// link if level and episode match. The methods can only be added once bodyship_class exists.
Kept_ship kept_ship{};

namespace {

// Null both for an object that is not a Bodyship and for a craft that has no weapon state, so
// callers need a single test.
Weapon_state* weapons_of_craft(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    return b ? b->weapons : nullptr;
}

void voice(const char* name)
{
    play_voice(find_or_add_sound(name));
}

// The answer is the craft's id whether or not a shot was fired, since the result of fire_weapon is
// not looked at.
Msg ship_fire(Object_id id, Msg row)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    fire_weapon(s, static_cast<std::int32_t>(row));
    return id;
}

Msg ship_change_weapon(Object_id id, Msg group, Msg row)
{
    Weapon_state* s = weapons_of_craft(id);
    return s ? select_weapon_group(s, static_cast<std::int32_t>(group), static_cast<std::int32_t>(row)) : 0;
}

Msg ship_add_weapon(Object_id id, Msg gun, Msg slot)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s || slot < 0 || slot >= GUN_SLOTS || !gun_of(static_cast<Object_id>(gun)))
        return 0;
    s->guns[slot] = static_cast<Object_id>(gun);
    // The slot is filled before the message goes out, so a handler that looks into the state finds
    // the gun in place. The gun receives the craft's id and the state's address packed as a
    // message word.
    return send_msg2(static_cast<Object_id>(gun), getsym("owner"), id, to_msg(s));
}

Msg ship_draw_guns(Object_id id, Msg flag)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    // Stored first, because show_guns is given nothing but the state.
    s->guns_visible = flag ? 1 : 0;
    show_guns(s);
    return 1;
}

Msg ship_safety_catch(Object_id id, Msg, Msg flag)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    const std::int32_t on = flag ? 1 : 0;
    // Announced only on a change. With the catch at 0, a flag of 5 becomes 1, shows 3003 and is
    // stored; a second 5 finds 1 already there and stays silent.
    if (on != s->safety_catch)
        weapon_message(s, on ? 3003 : 3004, true);
    s->safety_catch = on;
    return 1;
}

Msg ship_new_gun(Object_id id, Msg slot, Msg)
{
    Weapon_state* s = weapons_of_craft(id);
    return s && slot >= 0 && slot < GUN_SLOTS ? collect_gun(s, static_cast<std::int32_t>(slot)) : 0;
}

// Opens the lowest closed row, one for each message: with row 1 open and rows 2 and 3 closed, row
// 2 is opened. Row 0 is not examined. When no row is left to open the answer is still 1, so the
// sender cannot tell the two cases apart by it.
Msg ship_new_gun_mount(Object_id id, Msg, Msg)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    for (std::int32_t row = 1; row < GUN_ROWS; ++row)
        if (!s->row_enabled[row]) {
            enable_gun_row(s, row);
            voice("wepm_inc.wav");
            return 1;
        }
    weapon_message(s, 3001);
    return 1;
}

Msg ship_consumable(Object_id id, Msg index, Msg amount)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    weapon_message(s, 2001);
    add_consumable(s, static_cast<std::int32_t>(index), static_cast<std::int32_t>(amount));
    return 1;
}

Msg ship_inc_consumable(Object_id id, Msg index, Msg amount)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    // Only indexes 2 and 3 have a message of their own; the maximum of another index is raised
    // silently.
    if (index == 2 || index == 3)
        weapon_message(s, index == 2 ? 2006 : 2003);
    raise_consumable_max(s, static_cast<std::int32_t>(index), static_cast<std::int32_t>(amount));
    return 1;
}

// Builds up the lock time over repeated reports. The first flagged report of a target stores it
// with time 0, and each later one adds frame_step: with a step of 4 the answers run 0, 4, 8. An
// unflagged report of the held target drops it, while one about a different target leaves the held
// lock alone.
Msg ship_homing_target(Object_id id, Msg target_msg, Msg flag)
{
    sBodyship* b = bodyship_of(id);
    const auto target = static_cast<Object_id>(target_msg);
    if (!b || !target || !object_instance(target)) {
        homing_lock = 0;
        return 0;
    }
    if (target == b->homing_target_id) {
        if (flag) {
            b->homing_lock_time += frame_step;
        } else {
            b->homing_target_id = 0;
            b->homing_lock_time = 0;
        }
    } else if (flag) {
        b->homing_target_id = target;
        b->homing_lock_time = 0;
    }
    // The shared copies are written after the branches, so they match the craft's fields whichever
    // case applied.
    homing_target_id = b->homing_target_id;
    homing_lock = b->homing_lock_time;
    return homing_lock;
}

Msg ship_entering_space(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b || !b->weapons)
        return 0;
    weapon_range = weapon_travel(weapon_record(15, 2), 15);
    guns_enter_space(b->weapons);
    // The lock time needs no reset here: the next flagged target is nonzero, so it differs from
    // the cleared id and takes the branch that restarts the time at 0.
    b->homing_target_id = homing_target_id = 0;
    return id;
}

Msg ship_leaving_space(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b || !b->weapons)
        return 0;
    guns_leave_space(b->weapons);
    b->homing_target_id = homing_target_id = 0;
    return id;
}

// The id only decides whether the message is accepted; the reread takes no craft and concerns the
// weapon module as a whole.
Msg ship_load_weapons(Object_id id)
{
    if (!bodyship_of(id))
        return 0;
    reread_weapon_files();
    return id;
}

Msg ship_torpa_vesk(Object_id id)
{
    Weapon_state* s = weapons_of_craft(id);
    if (!s)
        return 0;
    // Outside space this opens rows 2 and 3 and collects every slot from 1 up. In space only the
    // homing slot is handled, further down.
    if (!craft_in_space(s)) {
        enable_gun_row(s, 2);
        enable_gun_row(s, 3);
        for (std::int32_t slot = 1; slot < GUN_SLOTS; ++slot)
            collect_gun(s, slot);
    }
    s->has_homing = 1;
    if (craft_in_space(s)) {
        if (sGun* g = gun_of(s->guns[HOMING_SLOT]))
            g->owned = 1;
        s->pending_slot[2] = HOMING_SLOT;
        // Slot 0 in a row above row 0 means nothing is mounted. A row 2 that already holds a gun
        // keeps it, and the homing gun is then only noted as pending.
        if (s->row_slot[2] == 0) {
            s->row_slot[2] = HOMING_SLOT;
            send_msg1(s->guns[HOMING_SLOT], weapon_sel.mount_gun_sym, 2);
        }
    }
    return id;
}

Msg ship_toggle_munitions(Object_id id)
{
    if (!bodyship_of(id))
        return 0;
    // One switch for the whole module, not a field of the craft; the answer is the new setting.
    unlimited_munitions = !unlimited_munitions;
    return unlimited_munitions;
}

Msg ship_kill(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    // Saved ahead of the network branch, so both kinds of death keep the cockpit settings. This
    // leaves kept_level alone, so a death by itself does not make the next set-up restore weapons.
    kept_ship.kept_hud_mode = b->hud_mode;
    kept_ship.kept_hud_parts = shown_hud_parts(b->hud_parts, HUD_PARTS);
    // In a network game the hook's answer is final: neither the cloak step nor Ship's own kill
    // handler below is reached.
    if (net_game)
        return call_hook(craft_net_links.net_death, id);
    if (cloak_on)
        switch_cloak_off(b->weapons);
    resend_msg_to_class0(ship_class, id);
    // Strength left after damage, which can be negative: 100 with 130 damage gives -30.
    return b->strength - b->damage;
}

// The craft's links into the weapon module.
void fill_craft_links()
{
    // An existing state is initialised again in place, so pointers to it stay valid; otherwise a
    // zeroed one is allocated. The free link below deletes it, so a state passed there must come
    // from new.
    BIND_SLOT(weapon_links.init = [](Object_id craft, Weapon_state* old) {
        Weapon_state* s = old ? old : new Weapon_state{};
        init_weapon_state(craft, s);
        return s;
    });
    BIND_SLOT(weapon_links.free = [](Weapon_state* s) { delete s; });
    BIND_SLOT(weapon_links.enable_gun_row = [](Weapon_state* s, std::int32_t row, std::int32_t silent) {
        enable_gun_row(s, row, silent);
    });
    // Both values are copied before each update, so a change to the craft's constants takes effect
    // at the next one.
    BIND_SLOT(weapon_links.update = [](Object_id, Weapon_state* s) {
        recharge_rate = bodyship_constants.recharge_rate;
        gun_mount_speed = gun_mount_drop;
        update_weapon_state(s);
    });
    BIND_SLOT(weapon_links.guided_out = [](const Weapon_state* s) { return s->guided_out; });
    BIND_SLOT(weapon_links.clear_guided_out = [](Weapon_state* s) { s->guided_out = 0; });
    BIND_SLOT(weapon_links.lose_gun = [](Object_id, Weapon_state* s, std::int32_t row) { lose_gun(s, row); });
    // The link promises a const state but save_weapon_state takes a plain pointer. The cast is
    // only valid for writing if the object itself is not const, as those made by the init link are
    // not.
    BIND_SLOT(weapon_links.save = [](const Weapon_state* s, sfile* f) { return save_weapon_state(const_cast<Weapon_state*>(s), f); });
    BIND_SLOT(weapon_links.load = [](Weapon_state* s, sfile* f) { return load_weapon_state(s, f); });
    BIND_SLOT(weapon_links.record = [](const Weapon_state* s, sfile* f) { record_weapon_state(const_cast<Weapon_state*>(s), f); });
    BIND_SLOT(weapon_links.replay = [](Weapon_state* s, sfile* f) { return replay_weapon_state(s, f); });
    BIND_SLOT(weapon_links.consumable = [](const Weapon_state* s, std::int32_t i) {
        return i >= 0 && i < CONSUMABLES ? s->consumable[i] : 0;
    });
    // An index out of range is ignored here, and reads as 0 through the consumable link above.
    BIND_SLOT(weapon_links.set_consumable = [](Weapon_state* s, std::int32_t i, std::int32_t amount) {
        if (i >= 0 && i < CONSUMABLES)
            s->consumable[i] = amount;
    });
    BIND_SLOT(weapon_links.cloak_off = switch_cloak_off);
    BIND_SLOT(weapon_links.setup_cockpit = [](Object_id craft, Weapon_state* s) {
        if (!s)
            return;
        // The guns must exist first, since both restoring and collecting work on the guns in the
        // slots.
        create_craft_guns(craft, 1);
        const sGameinfo* slot0 = get_game_info(0);
        // A record stored for level 4 of episode 1 is used only when game slot 0 stands at exactly
        // that level and episode. A kept_level of 0 fails at once, so an empty record never
        // matches.
        const bool kept = slot0 && kept_ship.kept_level &&
                          kept_ship.kept_level == static_cast<std::int32_t>(slot0->level) &&
                          kept_ship.kept_episode == static_cast<std::int32_t>(slot0->episode);
        // The gun of slot 1 is collected both when nothing suitable was kept and when the restore
        // answers 0.
        if (!kept || !restore_ship_from_last_level(craft))
            collect_gun(s, 1);
    });
}

// The weapon family's hooks into the craft.
void fill_weapon_hooks()
{
    // Hands out the address of the craft's own field, so the caller can write through it; the
    // pointer must not outlive the craft.
    BIND_SLOT(weapon_hooks.detonatable_of = [](Object_id c) { return bodyship_of(c) ? &bodyship_of(c)->detonatable : nullptr; });
    BIND_SLOT(weapon_hooks.guided_missile_of = [](Object_id c) {
        return bodyship_of(c) ? &bodyship_of(c)->guided_missile : nullptr;
    });
    BIND_SLOT(weapon_hooks.weapons_of = weapons_of_craft);
    // Only the value 1 counts as posed; the 999 set by a load reads as not posed.
    BIND_SLOT(weapon_hooks.posed_for_camera = [](Object_id c) {
        const sShip* s = ship_of(c);  // any craft of the family, the front end's too
        return s && s->posed == 1 ? 1 : 0;
    });
}

// The commands' links into the craft's weapons.
void fill_control_links()
{
    // The stored id is checked again on each call, so one that no longer names a guided projectile
    // gives 0.
    BIND_SLOT(control_links.guided_projectile = [] {
        const sBodyship* b = bodyship_of(player_id);
        return b && guided_of(b->guided_missile) ? b->guided_missile : Object_id{0};
    });
    BIND_SLOT(control_links.detonatable_projectile = [] {
        const sBodyship* b = bodyship_of(player_id);
        return b && !replay_playing && project_of(b->detonatable) ? b->detonatable : Object_id{0};
    });
    // The projectile the command ends is the craft's detonatable one.
    BIND_SLOT(control_links.end_projectile = [](Object_id) { detonate_player_bomb(); });
    BIND_SLOT(control_links.cloak_full = [] {
        const Weapon_state* s = weapons_of_craft(player_id);
        return s && s->consumable[2] >= s->consumable_max[2] ? 1 : 0;
    });
    // Slot 0 is a real gun for row 0 but means empty in the other rows. With row slots 0, 5, 0, 0,
    // row 0 gives guns[0], row 1 gives guns[5] and row 2 gives 0.
    BIND_SLOT(control_links.mounted = [](std::int32_t row) {
        const Weapon_state* s = weapons_of_craft(player_id);
        if (!s || row < 0 || row >= GUN_ROWS || !valid_gun_slot(s->row_slot[row]) || (row && !s->row_slot[row]))
            return Object_id{0};
        return s->guns[s->row_slot[row]];
    });
}

}  // namespace

void add_bodyship_weapon_methods()
{
    if (!bodyship_class)
        return;
    add_methods(bodyship_class,
                {
                    method("fire", ship_fire),
                    method("change_weapon", ship_change_weapon),
                    method("add_weapon", ship_add_weapon),
                    method("draw_guns", ship_draw_guns),
                    method("safety_catch", ship_safety_catch),
                    method("new_gun", ship_new_gun),
                    method("new_gun_mount", ship_new_gun_mount),
                    method("consumable", ship_consumable),
                    method("inc_consumable", ship_inc_consumable),
                    method("homing_target", ship_homing_target),
                    method("entering_space", ship_entering_space),
                    method("leaving_space", ship_leaving_space),
                    method("load_weapons", ship_load_weapons),
                    method("torpa_vesk", ship_torpa_vesk),
                    method("toggle_munitions", ship_toggle_munitions),
                    method("kill", ship_kill),
                });
}

void bind_shipguns_links()
{
    fill_craft_links();
    fill_weapon_hooks();
    fill_control_links();
}

void forget_kept_ship()
{
    // Zeroing kept_level is what makes the set-up of the next cockpit pass the record by.
    kept_ship = Kept_ship{};
}

std::int32_t store_ship_for_next_level(Object_id craft)
{
    sBodyship* b = bodyship_of(craft);
    const sGameinfo* slot0 = get_game_info(0);
    if (!b || !b->weapons || !slot0)
        return 0;
    std::int32_t episode = slot0->episode, level = slot0->level + 1;
    // After the last level of an episode the target becomes level 1 of the next: with 10 levels,
    // level 9 leads to 10, while level 10 leads to the following episode.
    if (static_cast<std::int32_t>(slot0->level) >= episode_level_count(slot0->episode)) {
        ++episode;
        level = 1;
    }
    // With no next level nothing is carried, not even what an earlier level kept.
    if (!level_file(episode, level)) {
        forget_kept_ship();
        return 0;
    }
    Kept_ship& k = kept_ship;
    const Weapon_state* s = b->weapons;
    k.kept_hud_mode = b->hud_mode;
    k.kept_hud_parts = shown_hud_parts(b->hud_parts, HUD_PARTS);
    k.kept_level = level;
    k.kept_episode = episode;
    k.kept_strength = b->strength;
    const bool space = craft_in_space(s) != 0;
    // One index serves both rows and consumables, and Kept_ship has four places for each. Changing
    // either count means splitting this loop and resizing the record.
    for (std::int32_t r = 0; r < GUN_ROWS; ++r) {
        k.kept_row_enabled[r] = s->row_enabled[r];
        // In space the rows above 0 are taken from space_slots(), so the guns mounted there at
        // that moment are not what is carried over.
        k.kept_row_slots[r] = space && r > 0 ? space_slots()[r] : s->row_slot[r];
        k.kept_consumables[r] = s->consumable[r];
        k.kept_maxima[r] = s->consumable_max[r];
    }
    for (std::int32_t slot = 1; slot < GUN_SLOTS; ++slot)
        if (const sGun* g = gun_of(s->guns[slot]))
            k.kept_owned[slot - 1] = g->owned;
    k.kept_owns_last = s->has_homing;
    return 1;
}

// Does not compare level or episode; the caller has to make sure that the record belongs to the
// level being set up.
std::int32_t restore_ship_from_last_level(Object_id craft)
{
    sBodyship* b = bodyship_of(craft);
    if (!b || !b->weapons)
        return 0;
    const Kept_ship& k = kept_ship;
    Weapon_state* s = b->weapons;
    b->strength = k.kept_strength;
    for (std::int32_t slot = 1; slot < GUN_SLOTS; ++slot)
        if (sGun* g = gun_of(s->guns[slot]); g && k.kept_owned[slot - 1])
            g->owned = 1;
    for (std::int32_t r = 0; r < GUN_ROWS; ++r) {
        s->row_slot[r] = valid_gun_slot(k.kept_row_slots[r]) ? k.kept_row_slots[r] : 0;
        s->row_enabled[r] = k.kept_row_enabled[r];
    }
    // Row 0 is put on slot 0 whatever was kept for it.
    s->row_slot[0] = 0;
    // Sent once ownership and all row slots are in place, so a gun that reads the state while
    // mounting sees the finished layout.
    for (std::int32_t r = 1; r < GUN_ROWS; ++r)
        send_msg1(s->guns[s->row_slot[r]], weapon_sel.mount_gun_sym, r);
    for (std::int32_t i = 0; i < CONSUMABLES; ++i) {
        s->consumable[i] = k.kept_consumables[i];
        s->consumable_max[i] = k.kept_maxima[i];
    }
    s->has_homing = k.kept_owns_last;
    return 1;
}
