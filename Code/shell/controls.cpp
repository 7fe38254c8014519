/*
 * Connects named commands from the key maps to game actions. The base commands are bound at
 * set-up, and either the simulation's or the front end's set is loaded on top, each unloading the
 * other first. Handlers turn a command into a message to the player's craft, a change of the
 * shared input variables or a call through control_links. Saving, loading and switching are only
 * noted in pending_request for later. Most handlers do nothing while controls_frozen is set.
 * setup_base_controls has to run first, because it fills the selectors the others send.
 */
#include "Code/shell/controls.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/actors/steering.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/notices.h"
#include "Code/objects/utils.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "Code/shell/winshell.h"
#include "core/map.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "Graph/glight.h"
#include "Graph/gmath.h"
#include "platform/window.h"
#include "World/class.h"


// Calls a slot of control_links through call_hook. __VA_OPT__ adds the comma only when there are
// arguments.
#define LINK(name, ...) call_hook(control_links.name __VA_OPT__(, ) __VA_ARGS__)

namespace {

// The selector cells, interned on the first set-up.
enum Sel {
    // Each value is an index into selector_names and selectors, so the order has to match the name
    // list below. The binding tables also carry these values as their user number.
    S_FIXED_TOGGLE, S_FIRE, S_PLAYER_COMPLETED, S_CHANGE_WEAPON, S_CHANGE_DELIVERY, S_SET_LIGHT, S_STOP,
    S_UNLSHIELD, S_GOANYWHERE, S_DEFYG, S_DROP_WAYPOINT, S_ROT180, S_XTHRUST, S_YTHRUST, S_ZTHRUST,
    S_DISPLAY_LEVEL, S_ESCAPE_HIT, S_LOAD_WEAPONS, S_SELECT_TEAM, S_NEXT_SHIP, S_ACTION, S_CLOAK,
    S_TOGGLE_MUNITIONS, S_TORPA_VESK, S_ACTIVATE, S_DEACTIVATE, S_TOGGLE, S_COUNT
};
const char* const selector_names[S_COUNT] = {
    "fixed_toggle", "fire", "player_completed", "change_weapon", "change_delivery", "set_light", "stop",
    "unlshield", "goanywhere", "defyg", "drop_waypoint", "rot180", "xthrust", "ythrust", "zthrust",
    "display_level", "escape_hit", "load_weapons", "select_team", "next_ship", "action", "cloak",
    "toggle_munitions", "torpa_vesk", "activate", "deactivate", "toggle"};
sSymbol* selectors[S_COUNT] = {};

// Tell which command set is loaded, so that a repeated set-up or tidy-up does nothing twice.
bool sim_loaded = false, gui_loaded = false;
// The handle of the Shift+Esc button, -1 while it is not registered.
std::int32_t shift_esc_handle = -1;

// These three take an index into selectors, which is empty until setup_base_controls has filled
// it.
Msg send0(Object_id id, Sel s) { return send_msg0(id, selectors[s]); }
Msg send1(Object_id id, Sel s, Msg a) { return send_msg1(id, selectors[s], a); }
Msg send2(Object_id id, Sel s, Msg a, Msg b) { return send_msg2(id, selectors[s], a, b); }

// Asks whether the craft's object is there, even a dead one; alive below asks whether the player
// is not dead and does not look at the object.
bool craft_exists() { return player_id && object_class(player_id); }
bool alive() { return player_id && !player_dead; }

// The key window writes its maps into the data path's first root, the user
// folder: a copy there that does not read is let go with a notice, and the
// game's own map (in the roots after it) is read instead.
void load_map_or_stop(const char* name)
{
    std::string fault;
    // The first try searches all roots of the data path. The game's own map gets a second try only
    // if this one reported a fault, there are further roots and the first of them really holds a
    // file of that name.
    if (data_spath && map_load(data_spath, name, &fault))
        return;
    std::error_code ignored;
    if (!fault.empty() && data_spath->roots.size() > 1 &&
        std::filesystem::is_regular_file(std::string(data_spath->roots[0]) + data_spath->directory + name, ignored)) {
        notice_post("The key map %s in the user folder is damaged (%s): the game's own is used.", name,
                    fault.c_str());
        // The user folder is taken out of a copy of the path, so the shared data path stays whole
        // for later loads.
        spath own = *data_spath;
        own.roots.erase(own.roots.begin());
        // Cleared so that a message further down speaks of the game's own map and not of the
        // user's copy.
        fault.clear();
        if (map_load(&own, name, &fault))
            return;
    }
    // A fault text means a map was found but could not be read; without one the map is reported as
    // not found.
    if (!fault.empty())
        stop("%s", fault.c_str());
    stop("Could not read keymap (%s) file. Not in load directory!\n", name);
}

// Base commands.
void toggle_throttle(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        throttle_axis_on = !throttle_axis_on;
}
// The binding's user number is the selector to send, which lets one handler serve many commands.
void craft_word(std::int32_t sel, std::int32_t)
{
    if (!controls_frozen)
        send0(player_id, static_cast<Sel>(sel));
}
void usuit(std::int32_t axis, std::int32_t)
{
    if (controls_frozen)
        return;
    Msg v[3] = {0, 0, 0};
    // The axis is 1 to 3 with the direction as its sign: -2 puts -1024 into v[1]. Axis 0 sends
    // three zeros.
    if (axis)
        v[(axis < 0 ? -axis : axis) - 1] = axis < 0 ? -1024 : 1024;
    send_msg3(player_id, getsym("nudge_craft"), v[0], v[1], v[2]);
}
// Works only in single-step mode outside network games. The bindings pass 1 or 10 steps.
void frame_advance(std::int32_t steps, std::int32_t)
{
    if (!net_game && single_step_mode)
        step_count = steps;
}
void toggle_pause(std::int32_t, std::int32_t)
{
    if (!net_game)
        single_step_mode = !single_step_mode;
}
// Each direction has its own input, and the anticlockwise one is stored negative.
void roll_key(std::int32_t anticlockwise, std::int32_t)
{
    if (controls_frozen)
        return;
    if (anticlockwise)
        raclock_in = -player_constants.roll;
    else
        rclock_in = player_constants.roll;
}
// Turn keys: the strafe bit while the strafe button is held, else the turn.
void turn_key(std::int32_t bit, std::int32_t)
{
    if (controls_frozen)
        return;
    // The bits are shared with the strafe commands, where 1 is up and 2 is down. With the strafe
    // button held, "dive" therefore strafes up and "climb" down.
    if (joystrafe_held) {
        strafe_bits |= bit;
        return;
    }
    // Keys turn at four fifths of the craft's rate: a yaw of 100 gives -80 to the left and 80 to
    // the right. Multiplying before dividing keeps the precision in whole numbers.
    switch (bit) {
    case 4: yaw_left_in = player_constants.yaw * 4 / -5; break;
    case 8: yaw_right_in = player_constants.yaw * 4 / 5; break;
    case 2: pitch_key_in = player_constants.pitch * 4 / 5; break;
    case 1: pitch_key_in = player_constants.pitch * 4 / -5; break;
    }
}
void set_light(std::int32_t level, std::int32_t)
{
    if (!controls_frozen)
        send1(player_id, S_SET_LIGHT, level);
}
void fixed_cam(std::int32_t, std::int32_t)
{
    if (!controls_frozen && !player_dead)
        send0(player_id, S_FIXED_TOGGLE);
}
void zoom_in(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        zoom_timer = 400;
}
void toggle_menu(std::int32_t, std::int32_t)
{
    // In full screen the key is the only way to the bar, which a window shows
    // while the controls are frozen too (the start camera, a replay, the
    // death sequence): there the freeze does not hold the key back.
    if (net_game || LINK(flip_full_screen_menu_bar))
        return;
    if (!controls_frozen)
        SHELL_HOOK(show_menu_bar, LINK(menu_bar_shown) ? 0 : 1);
}
// "shrink" passes 1 and "enlarge" -1, so a positive step makes the border wider.
void border(std::int32_t by, std::int32_t)
{
    if (!controls_frozen)
        LINK(change_border, by);
}
// Copies the float's bits into an integer; memcpy does this without breaking the aliasing rules.
std::int32_t float_bits(float f)
{
    std::int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
void gamma_step(std::int32_t up, std::int32_t)
{
    if (controls_frozen)
        return;
    // For positive floats the bit patterns sort like the values. 0x3F800000 is 1.0 and 0x3DCCCCCD
    // is the float nearest 0.1, so a step up is taken only below 1.0 and a step down only above
    // 0.1.
    if (up && float_bits(lighting_gamma) < 0x3F800000)
        set_gamma(lighting_gamma += 0.1f);
    else if (!up && float_bits(lighting_gamma) > 0x3DCCCCCD)
        set_gamma(lighting_gamma -= 0.1f);
    // The lights take the new brightness when update_lights lights them next.
}
// A network game is never saved nor replaced by a save; a dying craft is
// not saved (as the menu's save refuses it), though a save may be loaded.
void quick_save_load(std::int32_t load, std::int32_t)
{
    if (net_game || (!load && player_dead))
        return;
    // With a slot remembered from the last save the request is queued at once; a value of 0 opens
    // the dialog to ask for a slot.
    if (settings.last_save) {
        pending_request = load ? LOAD : SAVE;
        chosen_save_slot = settings.last_save;
    } else {
        LINK(open_save_load_dialog, load);
    }
}
void play_demo_video(std::int32_t, std::int32_t)
{
    if (controls_frozen || net_game)
        return;
    SHELL_HOOK(clear_screens);
    // The menu bar is hidden for the film and shown again once the call returns.
    SHELL_HOOK(show_menu_bar, 0);
    LINK(play_film, "korvafin.rpl");
    SHELL_HOOK(show_menu_bar, 1);
}
void online_help(std::int32_t, std::int32_t)
{
    if (!controls_frozen && !net_game)
        LINK(open_help);
}

// Sim commands.
void mission_briefing(std::int32_t, std::int32_t)
{
    if (controls_frozen || net_game)
        return;
    SHELL_HOOK(clear_screens);
    LINK(show_briefing);
}
void toggle_overlay(std::int32_t, std::int32_t)
{
    if (controls_frozen || net_game)
        return;
    // Runs through 0 to 4; stepping on from 4 gives 0, which also resets the overlay's own state.
    debug_overlay_mode = (debug_overlay_mode + 1) % 5;
    if (debug_overlay_mode == 0)
        reset_overlay_state();
}
void flip(std::int32_t* flag)
{
    if (!controls_frozen)
        *flag = !*flag;
}
// The craft's own constant is the one its hits read; both stay the same.
void toggle_vulnerability(std::int32_t, std::int32_t)
{
    flip(&player_constants.vulnerable);
    bodyship_constants.vulnerable = player_constants.vulnerable;
}
// Three commands share this handler, but only number 0 does something: it flips volume_room_check.
void miscel_button(std::int32_t which, std::int32_t)
{
    if (which == 0)
        flip(&volume_room_check);
}
// Lets two command names stay bound without doing anything.
void no_effect(std::int32_t, std::int32_t) {}
void robnav(std::int32_t op, std::int32_t)
{
    if (!controls_frozen)
        LINK(robnav_edit, op);
}
// Follows the button even while the controls are frozen, so a release during a freeze is not
// missed.
void joystrafe(std::int32_t, std::int32_t state) { joystrafe_held = state == 1; }
void change_view(std::int32_t, std::int32_t state)
{
    if (!controls_frozen)
        look_around_held = state == 1;
}
void roll_button(std::int32_t, std::int32_t state)
{
    if (!controls_frozen)
        roll_held = state == 1;
}
void z_thrust(std::int32_t direction, std::int32_t)
{
    if (controls_frozen || !alive())
        return;
    // While a guided projectile flies it takes the thrust in place of the craft. It gets a fixed 3
    // for forwards and nothing for backwards.
    if (const Object_id guided = LINK(guided_projectile)) {
        if (direction > 0)
            send1(guided, S_ZTHRUST, 3);
        return;
    }
    send1(player_id, S_ZTHRUST, direction * player_constants.thrust);
}
void stop_ship(std::int32_t, std::int32_t)
{
    if (!controls_frozen && alive())
        send0(player_id, S_STOP);
}
// Adds to the bits already set, so several directions can hold at the same time: 1 up, 2 down, 4
// left, 8 right.
void strafe(std::int32_t bit, std::int32_t)
{
    if (!controls_frozen)
        strafe_bits |= bit;
}
void guistrafe(std::int32_t bit, std::int32_t) { strafe(bit, 1); }
// As craft_word, but refused in a network game; the bindings use it for weapons and munitions that
// the player would get for free.
void local_craft_word(std::int32_t sel, std::int32_t)
{
    if (!controls_frozen && !net_game)
        send0(player_id, static_cast<Sel>(sel));
}
void toggle_crosshair(std::int32_t, std::int32_t) { flip(&settings.crosshair); }
void toggle_hud(std::int32_t, std::int32_t)
{
    if (controls_frozen)
        return;
    // The front end has no player HUD to ask, so the choice is kept in hud_mode_request and
    // flagged as pending; in a level the hook changes it directly.
    const bool front_end = current_world == WORLD_GUI;
    const std::int32_t mode = front_end ? hud_mode_request : SHELL_HOOK(player_hud_mode);
    // Mode 2 goes to 1, and any other mode goes to 2.
    const std::int32_t next = mode == 2 ? 1 : 2;
    if (front_end) {
        hud_mode_request = next;
        hud_mode_request_pending = 1;
    } else {
        SHELL_HOOK(set_player_hud_mode, next);
    }
}
void toggle_autolevel(std::int32_t, std::int32_t)
{
    // The slot is tested here because its answer is stored: an empty hook would otherwise
    // overwrite the setting with 0.
    if (!craft_exists() || !control_links.flip_autolevel)
        return;
    settings.ignore_gravity = control_links.flip_autolevel();
    LINK(update_menus);
}
void alive_craft_word(std::int32_t sel, std::int32_t)
{
    if (!controls_frozen && alive())
        send0(player_id, static_cast<Sel>(sel));
}
void weapon_fire(std::int32_t, std::int32_t)
{
    // The main weapon also waits for the fire hold-off and for a guided projectile to end; the
    // other weapons, sent by fire, do not.
    if (controls_frozen || !alive() || LINK(fire_holdoff) || LINK(guided_projectile))
        return;
    send1(player_id, S_FIRE, 1);
}
// The number goes to the craft unchanged: 0 for a flare, 2 and 3 for the secondary and tertiary
// weapon. The main weapon's 1 is sent by weapon_fire.
void fire(std::int32_t which, std::int32_t)
{
    if (!controls_frozen && alive())
        send1(player_id, S_FIRE, which);
}
void detonate(std::int32_t, std::int32_t)
{
    if (controls_frozen || !alive())
        return;
    // Without a projectile to detonate the hook answers 0 and the key does nothing.
    if (const Object_id p = LINK(detonatable_projectile))
        LINK(end_projectile, p);
}
void player_completed(std::int32_t, std::int32_t)
{
    if (!controls_frozen && alive())
        send1(player_id, S_PLAYER_COMPLETED, 0);
}
// Weapon and delivery choice: the kind code plus the slot digit.
void select_weapon(std::int32_t value, std::int32_t)
{
    if (controls_frozen || !alive())
        return;
    // The value is (4 << k) + slot, with k the place in weapon_kinds. The mask keeps the kind's
    // bit, and the remaining bits in s are the slot.
    const std::int32_t c = value & 0x1FFC;
    const std::int32_t s = value & static_cast<std::int32_t>(0xFFFFE003u);
    // Kinds 8 to 10 choose a delivery, sent as 2, 4 or 8. "select_rapid1" is 2048 + 1 and sends 4
    // with slot 1.
    if (c > 512) {
        send2(player_id, S_CHANGE_DELIVERY, c / 512, s);
        return;
    }
    // Counts the shifts down to 1 to get the bit's position, and taking 2 off gives k again.
    // "select_missile2" is 32 + 2: the position is 5, so weapon 3 and slot 2 are sent.
    std::int32_t w = 0;
    if (c != 4)
        for (std::int32_t v = c; v > 1; v >>= 1)
            ++w;
    send2(player_id, S_CHANGE_WEAPON, c == 4 ? 0 : w - 2, s);
}
void display_info(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        send2(player_id, S_DISPLAY_LEVEL, LINK(display_level_record), 28);
}
void instructions(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        plat_message_box("Korvastel", instructions_text(), Plat_box::information);
}
void cheat_box(std::int32_t, std::int32_t)
{
    if (!controls_frozen && !net_game && craft_exists())
        LINK(cheat_box);
}
void taunt(std::int32_t n, std::int32_t)
{
    if (controls_frozen || !net_game || n < 1 || n > 9)
        return;
    // The first taunt plays whenever it comes, even in the game's first
    // seconds; each later one waits its turn after the last.
    const std::uint32_t now = static_cast<std::uint32_t>(step_clock);
    // After a taunt at clock 10000 the next one plays from 14001 on. The test that now is not
    // before the last taunt lets one through when the clock has started over.
    if (taunt_played && now >= last_taunt_clock && now <= last_taunt_clock + 4000)
        return;
    taunt_played = true;
    last_taunt_clock = now;
    char name[16];
    std::snprintf(name, sizeof name, "taunt%d.wav", static_cast<int>(n));
    LINK(play_game_sound, name, 1);
}
// Team 0 stands for no team, bound as "no_team"; the hook decides whether the team may be taken.
void select_team(std::int32_t team, std::int32_t)
{
    if (!controls_frozen && net_game && LINK(team_allowed, team))
        send1(player_id, S_SELECT_TEAM, team);
}
void next_ship_shape(std::int32_t, std::int32_t)
{
    if (!controls_frozen && net_game && !LINK(team_locked))
        send0(player_id, S_NEXT_SHIP);
}
void cloak(std::int32_t on, std::int32_t)
{
    // Turning the cloak on needs cloak_full to answer yes, while turning it off is possible at any
    // charge.
    if (controls_frozen || !craft_exists() || (on && !LINK(cloak_full)))
        return;
    send1(player_id, S_CLOAK, on);
    // What is mounted in the four places has to follow the craft, or it would stay visible on a
    // cloaked one.
    for (std::int32_t i = 0; i < 4; ++i)
        if (const Object_id m = LINK(mounted, i))
            send1(m, S_CLOAK, on);
}
void configure_network(std::int32_t, std::int32_t)
{
    if (controls_frozen || !net_game)
        return;
    // Freezing the steering as well matters: request_state_change then still lets the quit request
    // through, which it refuses when only the controls are frozen.
    controls_frozen = steering_frozen = 1;
    LINK(net_configure);
}
void netscore(std::int32_t, std::int32_t)
{
    if (!controls_frozen && net_game)
        LINK(net_score_step);
}
void netmessage(std::int32_t, std::int32_t)
{
    if (controls_frozen)
        return;
    LINK(chat_open);
    controls_frozen = 1;
}
void toggle_panel(std::int32_t panel, std::int32_t)
{
    if (!controls_frozen && craft_exists())
        send0(LINK(hud_panel, panel), S_TOGGLE);
}
void sound_channels(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        LINK(toggle_sound_channels);
}
void sim_profiled(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        LINK(toggle_profiling);
}

// Front-end commands.
void reset_posn(std::int32_t, std::int32_t)
{
    if (controls_frozen || current_world != WORLD_GUI)
        return;
    LINK(play_game_sound, "key_ill.wav", 0);
    // The message carries the addresses of these vectors; being static, they stay valid after the
    // send.
    static GVector position{0, 4096, 0};
    static GVector zero{0, 0, 0};
    send_msg2(player_id, getsym("setposn"), to_msg(&position), to_msg(&zero));
}
void display_version(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        LINK(toggle_version);
}
void select_option(std::int32_t, std::int32_t)
{
    if (controls_frozen)
        return;
    if (const Object_id menu = LINK(menu_object))
        send0(menu, S_ACTION);
}

// One row of a command table: its name, the button type for map_button, the handler and the number
// it receives first. The rows of type 2 are those whose handlers read the second argument, where 1
// means held.
struct Binding {
    const char* name;
    std::int32_t type;
    VButton_callback handler;
    std::int32_t user;
};

const Binding base_bindings[] = {
    {"toggle_throttle", 0, toggle_throttle, 0},
    {"invincible", 0, craft_word, S_UNLSHIELD},
    {"goanywhere", 0, craft_word, S_GOANYWHERE},
    {"defygravity", 0, craft_word, S_DEFYG},
    {"usuit_0", 3, usuit, 0},
    {"usuit_x", 3, usuit, 1},
    {"usuit_y", 3, usuit, 2},
    {"usuit_z", 3, usuit, 3},
    {"usuit_x-", 3, usuit, -1},
    {"usuit_y-", 3, usuit, -2},
    {"usuit_z-", 3, usuit, -3},
    {"frameadvance", 0, frame_advance, 1},
    {"frameadvten", 0, frame_advance, 10},
    {"togglepause", 0, toggle_pause, 0},
    {"rclock", 3, roll_key, 0},
    {"raclock", 3, roll_key, 1},
    {"left", 3, turn_key, 4},
    {"right", 3, turn_key, 8},
    {"climb", 3, turn_key, 2},
    {"dive", 3, turn_key, 1},
    {"rot180", 0, craft_word, S_ROT180},
    {"set_light_off", 0, set_light, 0},
    {"set_light_mid", 0, set_light, 1},
    {"set_light_full", 0, set_light, 2},
    {"fixedcam", 0, fixed_cam, 0},
    {"zoom_in", 3, zoom_in, 0},
    {"toggle_menu", 0, toggle_menu, 0},
    {"shrink", 0, border, 1},
    {"enlarge", 0, border, -1},
    {"inc_gamma", 0, gamma_step, 1},
    {"dec_gamma", 0, gamma_step, 0},
    {"quick_save", 0, quick_save_load, 0},
    {"quick_load", 0, quick_save_load, 1},
    {"play_demo_video", 0, play_demo_video, 0},
    {"online_help", 0, online_help, 0},
};

// Rows for request_state_change carry a request bit in the high byte and a slot in the low one;
// the handler takes the two apart.
const Binding sim_bindings[] = {
    {"switch_sim", 0, request_state_change, 0x800},
    {"mission_briefing", 0, mission_briefing, 0},
    {"toggle_overlay", 0, toggle_overlay, 0},
    {"toggle_vulnerability", 0, toggle_vulnerability, 0},
    {"read_various_params", 0, read_various_params, 0},
    {"miscel_but_0", 0, miscel_button, 0},
    {"miscel_but_1", 0, miscel_button, 1},
    {"miscel_but_2", 0, miscel_button, 2},
    {"increment_view_robot", 0, no_effect, 0},
    {"robnav_snap", 0, robnav, 0},
    {"robnav_next", 0, robnav, 1},
    {"robnav_prev", 0, robnav, 2},
    {"robnav_save", 0, robnav, 3},
    {"robnav_gen", 0, robnav, 4},
    {"robnav_del", 0, robnav, 5},
    {"robnav_vis_res", 0, robnav, 6},
    {"robnav_vis_inc", 0, robnav, 7},
    {"robnav_vis_dec", 0, robnav, 8},
    {"joystrafe", 2, joystrafe, 0},
    {"change_view", 2, change_view, 0},
    {"c_z_accelerate", 3, z_thrust, 1},
    {"c_z_decelerate", 3, z_thrust, -1},
    {"Roll", 2, roll_button, 0},
    {"stop_ship", 0, stop_ship, 0},
    {"strafe_up", 3, strafe, 1},
    {"strafe_down", 3, strafe, 2},
    {"strafe_left", 3, strafe, 4},
    {"strafe_right", 3, strafe, 8},
    {"torpa_vesk", 0, local_craft_word, S_TORPA_VESK},
    {"toggle_munitions", 0, local_craft_word, S_TOGGLE_MUNITIONS},
    {"load_weapon", 0, craft_word, S_LOAD_WEAPONS},
    {"toggle_crosshair", 0, toggle_crosshair, 0},
    {"toggle_hud", 0, toggle_hud, 0},
    {"toggle_autolevel", 0, toggle_autolevel, 0},
    {"change_weapon", 0, alive_craft_word, S_CHANGE_WEAPON},
    {"weapon_fire", 3, weapon_fire, 0},
    {"secondary_fire", 3, fire, 2},
    {"tertiary_fire", 3, fire, 3},
    {"fire_flare", 0, fire, 0},
    {"detonate_project", 0, detonate, 0},
    {"player_completed", 0, player_completed, 0},
    {"replay_record1", 0, request_state_change, 0x101},
    {"replay_playback1", 0, request_state_change, 0x201},
    {"end_video", 0, request_state_change, 0x400},
    {"display_info", 0, display_info, 0},
    {"instructions", 0, instructions, 0},
    {"drop_waypoint", 0, craft_word, S_DROP_WAYPOINT},
    {"cheat_box", 0, cheat_box, 0},
    {"next_ship_shape", 0, next_ship_shape, 0},
    {"cloak", 0, cloak, 1},
    {"decloak", 0, cloak, 0},
    {"configure_network", 0, configure_network, 0},
    {"netscore", 0, netscore, 0},
    {"netmessage", 0, netmessage, 0},
    {"toggle_weapons_panel", 0, toggle_panel, 1},
    {"toggle_life_panel", 0, toggle_panel, 2},
    {"sound_channels", 0, sound_channels, 0},
    {"sim_performance", 0, no_effect, 0},
    {"sim_profiled", 0, sim_profiled, 0},
};

// Some names, such as "switch_sim", also stand in the simulation's table. The two sets are not
// loaded together, so each binds its own.
const Binding gui_bindings[] = {
    {"switch_sim", 0, request_state_change, 0x800},
    {"reset_posn", 0, reset_posn, 0},
    {"display_version", 0, display_version, 0},
    {"replay_playback1", 0, request_state_change, 0x201},
    {"select_option", 0, select_option, 0},
    {"guijoystrafe", 2, joystrafe, 0},
    {"guistrafe_left", 3, guistrafe, 4},
    {"guistrafe_right", 3, guistrafe, 8},
};

template <std::size_t N>
void bind_all(const Binding (&table)[N])
{
    for (const Binding& b : table)
        map_button(b.type, b.name, b.handler, b.user);
}

// A numbered family of commands: prefix1 .. prefixN, base + n.
void bind_numbered(const char* prefix, std::int32_t count, VButton_callback handler, std::int32_t base)
{
    // Counts from 1, and the number is added to the base: "save" with 0x2000 binds save1 as
    // 0x2001, save2 as 0x2002 and so on.
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::string name = prefix + std::to_string(n);
        map_button(0, name.c_str(), handler, base + n);
    }
}

// The order is fixed by select_weapon, which gets a kind's place back from the code 4 << k. Moving
// an entry would change which weapon its command chooses.
const char* const weapon_kinds[] = {"nothing", "photon", "bomb", "missile", "pellet", "bbomb",
                                    "special", "gmissile", "single", "rapid", "shotgun"};

void bind_sim_commands()
{
    bind_all(sim_bindings);
    // Binds three slots for each of the 11 kinds; "select_photon1" to "select_photon3" become 9,
    // 10 and 11. The count has to match weapon_kinds.
    for (std::int32_t k = 0; k < 11; ++k) {
        bind_numbered((std::string("select_") + weapon_kinds[k]).c_str(), 3, select_weapon, 4 << k);
    }
    bind_numbered("save", 5, request_state_change, 0x2000);
    bind_numbered("load", 5, request_state_change, 0x4000);
    bind_numbered("taunt", 9, taunt, 0);
    // Bound by itself, because the numbered teams start at 1.
    map_button(0, "no_team", select_team, 0);
    bind_numbered("team", 8, select_team, 0);
}

void bind_gui_commands()
{
    // The front end offers 8 slots to the level's 5, and adds "save_sim", which saves and then
    // goes on to the simulation.
    bind_all(gui_bindings);
    bind_numbered("save_sim", 8, request_state_change, 0x8000);
    bind_numbered("save", 8, request_state_change, 0x2000);
    bind_numbered("load", 8, request_state_change, 0x4000);
}

}  // namespace

void setup_base_controls()
{
    build_response_curves();
    // Interned again each time: a new symbol table (a new run of the
    // program's start-up) makes new symbols.
    for (int i = 0; i < S_COUNT; ++i)
        selectors[i] = getsym(selector_names[i]);
    // The bindings of an earlier call go first, so that a second call (after
    // the key configuration) binds the file as it now stands.
    tidyup_base_controls();
    // Does not return if no usable map is found, so the bindings below can count on it being
    // loaded.
    load_map_or_stop("base.iom");
    map_analog("ControlZ", &control_z);
    map_analog("ControlX", &control_x);
    map_analog("ControlR", &control_r);
    map_analog("ControlT", &control_t);
    if (use_hat)
        map_pov("POV", &hat_angle);
    hat_angle = -1;
    bind_all(base_bindings);
    // Shift+Esc is registered directly and not through the key map, so a player's own map cannot
    // take away the way out. Its handle is kept for the tidy-up.
    shift_esc_handle = vbutton_register(0, KEY_ESC, 7, VB_SHIFT, request_state_change, 0x1000);
    strafe_bits = 0;
}

void tidyup_base_controls()
{
    if (shift_esc_handle >= 0)
        vbutton_unregister(shift_esc_handle);
    // Forgetting the handle makes a second call harmless: the button is not unregistered twice.
    shift_esc_handle = -1;
    map_unload("base.iom");
}

void setup_sim_controls()
{
    // The front end's set goes first, even when the simulation's is loaded already and nothing
    // else is left to do.
    tidyup_gui_controls();
    if (sim_loaded)
        return;
    load_map_or_stop("sim.iom");
    // Set only once the map is in, since load_map_or_stop does not come back from a failure.
    sim_loaded = true;
    bind_sim_commands();
}

void setup_gui_controls()
{
    tidyup_sim_controls();
    if (gui_loaded)
        return;
    load_map_or_stop("gui.iom");
    gui_loaded = true;
    bind_gui_commands();
}

bool sim_controls_loaded() { return sim_loaded; }

void tidyup_sim_controls()
{
    if (sim_loaded)
        map_unload("sim.iom");
    sim_loaded = false;
}

void tidyup_gui_controls()
{
    if (gui_loaded)
        map_unload("gui.iom");
    gui_loaded = false;
}

// Common entry for the quit, switch, save, load and replay commands. It mostly records one request
// in pending_request and leaves the work to whoever reads it.
void request_state_change(std::int32_t flags, std::int32_t)
{
    // Bits 8 to 15 are the request and the rest is the slot: "load3" arrives as 0x4003 and splits
    // into 0x4000 and 3.
    const std::int32_t r = flags & 0xFF00;
    const std::int32_t s = flags & static_cast<std::int32_t>(0xFFFF00FFu);
    // Frozen controls stop everything here unless the steering is frozen too; in that case the
    // quit request alone gets past the next test.
    if ((controls_frozen && !steering_frozen) || loading_flag)
        return;
    if (r & 0x1000) {
        if (LINK(quit_confirmed))
            quit_without_asking();
    } else if (controls_frozen) {
        return;
    } else if (r & 0x800) {
        // In a network game the craft is told of the escape instead of the world being switched.
        if (net_game)
            send0(player_id, S_ESCAPE_HIT);
        else
            pending_request = SWITCH_SIM;
    }
    // One request at a time: a waiting one is not replaced by a save, load or replay. Network
    // games stop here as well, so they can do none of these.
    if (pending_request || net_game)
        return;
    if (r & 0xE000) {
        // Load is tested before save, and the remaining bit, 0x8000, means save and then start the
        // simulation.
        pending_request = (r & 0x4000) ? LOAD : (r & 0x2000) ? SAVE : SAVE_THEN_SIM;
        chosen_save_slot = s;
    }
    if (r & 0x100) {
        // Recording starts at once through its hook and only when no replay is active; playback is
        // queued as a request.
        if (!SHELL_HOOK(replay_active))
            LINK(start_video_record);
    } else if (r & 0x200) {
        pending_request = REPLAY_LOAD;
    }
    if (r & 0x400)
        SHELL_HOOK(end_recording);
}

// Puts the overlay back to mode 0 and has its owner clear the rest. toggle_overlay calls it when
// its cycle wraps round.
void reset_overlay_state()
{
    debug_overlay_mode = 0;
    LINK(reset_overlay);
}

void read_various_params(std::int32_t, std::int32_t)
{
    if (!controls_frozen)
        LINK(read_params);
}

const char* instructions_text()
{
    // The text lives in this static buffer and is built again on each call, so the caller must not
    // free it.
    static char buffer[1024];
    static const char* const lines[16] = {
        "Fire: \t\tSpace", "Forwards: \tA", "Backwards: \tZ", "Stop: \t\tS", "Turn: \t\tCursor keys",
        "Fast turn: \t\tShift + cursor keys", "Fire right: \t\tM", "Fire left: \t\tN", "Fire flare: \t\tF",
        "Network score: \tY", "Strafe: \t\tEnter", "Look around: \tCtrl+Enter", "Move Left: \tDelete",
        "Move Right: \tPageDown", "Move Up: \tHome", "Move Down: \tEnd"};
    // n is the length so far, and each line is written from there over the previous end mark.
    int n = std::snprintf(buffer, sizeof buffer,
                          "Instructions\n\nPress ALT for menus\nExit: \t\tShift+Esc\n\nDefault keys:\n\n");
    for (const char* line : lines)
        n += std::snprintf(buffer + n, sizeof buffer - n, "%s\n", line);
    return buffer;
}

// Puts the input variables, constants and links back to their starting values. It unloads no map
// and unregisters no button, and with the flags cleared the later sim and front-end tidy-ups skip
// their unloading, so those belong before this call.
void controls_reset_state()
{
    strafe_bits = yaw_left_in = yaw_right_in = pitch_key_in = rclock_in = raclock_in = 0;
    joystrafe_held = look_around_held = roll_held = zoom_timer = 0;
    last_taunt_clock = 0;
    taunt_played = false;
    volume_room_check = 1;
    hat_angle = -1;
    control_z = control_x = control_r = control_t = 0;
    player_constants = Player_constants{};
    // Drops all hooks, the cheat box's among them; they do nothing until they are bound again.
    control_links = Control_links{};
    sim_loaded = gui_loaded = false;
    shift_esc_handle = -1;
}
