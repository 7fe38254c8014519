// The player's craft Bodyship: class, constants, creation (see bodyship.h).

#include "Code/actors/bodyship.h"
#include "Code/actors/guiship.h"
#include "Code/objects/slots.h"

#include "Code/actors/hud.h"
#include "Code/actors/pickup.h"
#include "Code/actors/robnav.h"
#include "Code/actors/ship.h"
#include "Code/actors/shipguns.h"
#include "Code/actors/waypoint.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "Sstage/sstage.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The values read from the constants file. apply_bodyship_constants() copies many of them into
// globals and into player_constants, so a later change made here alone does not reach those
// copies.
Bodyship_constants bodyship_constants;
// The start values of these three are repeated in bodyship_reset_state(), and
// apply_bodyship_constants() sets them again. The mount drop then takes gun_mount_speed, so 700
// holds only until the constants have been applied.
std::int32_t projectile_recheck_interval = 100;
std::int32_t burst_stagger = 50;
std::int32_t gun_mount_drop = 700;
// Null until define_bodyship_class() has run; until then bodyship_of() gives null for every id and
// new_player_ship() returns 0.
sClass* bodyship_class = nullptr;
// Borrowed, not owned: it points to the list of the craft created last. The craft frees that list
// in bodyship_destroy(), which also clears this pointer if it still refers to it.
sList_node* player_pursuit_list = nullptr;
Craft_net_links craft_net_links;
// Holds the fog of the hit flash and also serves as the storage behind the result of
// frame_visuals().
View_visuals hit_flash_visuals{};
// Slots may be empty, so the methods here test a slot before they call through it; a craft can
// exist with no weapons at all.
Weapon_links weapon_links{};

// flight.cpp and hud.cpp.
Msg bodyship_update(Object_id id);
Msg bodyship_hit(Object_id id, Msg attacker, Msg damage);
void define_bodyship_hud_methods(sClass* c);
void fetch_hud_texts();
void preload_cockpit_shapes();
void bind_flight_selectors();
void bind_hud_selectors();

namespace {

// Symbols looked up once by define_bodyship_class(). They are null before that, so the messages
// sent through them need the class to be defined first.
struct Selectors {
    sSymbol *setpriority, *become_player, *display_level, *switching_worlds, *hit;
} sel{};

// Gives null both for a missing file and for one whose stream is not open, so the state methods
// need a single test before they read or write.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// --- player.dat ---

struct Key {
    // The name as the constants file spells it, paired with a pointer to the member it sets. A new
    // constant needs only a row in the table, plus a line in is_divisor() if zero must be refused.
    const char* name;
    std::int32_t Bodyship_constants::*field;
};
// Names must be in upper case here: find_key() raises only the letters that come from the file.
const Key keys[] = {
    {"THRUST", &Bodyship_constants::thrust},
    {"PITCH", &Bodyship_constants::pitch},
    {"ROLL", &Bodyship_constants::roll},
    {"YAW", &Bodyship_constants::yaw},
    {"JOY_SENSITIVITY", &Bodyship_constants::joy_sensitivity},
    {"PROPORTIONAL_DAMPING", &Bodyship_constants::proportional_damping},
    {"PROPORTIONAL_DAMPING_OUTSIDE", &Bodyship_constants::proportional_damping_outside},
    {"PROPORTIONAL_DAMPING_LIQUID", &Bodyship_constants::proportional_damping_liquid},
    {"ABS_DAMPING", &Bodyship_constants::abs_damping},
    {"ABS_DAMPING_OUTSIDE", &Bodyship_constants::abs_damping_outside},
    {"ABS_DAMPING_LIQUID", &Bodyship_constants::abs_damping_liquid},
    {"PROPORTIONAL_DAMPING_TURN", &Bodyship_constants::proportional_damping_turn},
    {"ABS_DAMPING_TURN", &Bodyship_constants::abs_damping_turn},
    {"ALD_PITCH", &Bodyship_constants::ald_pitch},
    {"ALD_ROLL", &Bodyship_constants::ald_roll},
    {"ALD_P_R", &Bodyship_constants::ald_p_r},
    {"ALD_R_R", &Bodyship_constants::ald_r_r},
    {"STRAFE_MUL", &Bodyship_constants::strafe_mul},
    {"STRAFE_DIV", &Bodyship_constants::strafe_div},
    {"ELASTICITY", &Bodyship_constants::elasticity},
    {"ROBOT_ELASTICITY", &Bodyship_constants::robot_elasticity},
    {"VULNERABLE", &Bodyship_constants::vulnerable},
    {"SPACE_REV_MUL", &Bodyship_constants::space_rev_mul},
    {"SPACE_REV_DIV", &Bodyship_constants::space_rev_div},
    {"RECHARGE_RATE", &Bodyship_constants::recharge_rate},
    {"LINK_MAX_LENGTH", &Bodyship_constants::link_max_length},
    {"MASS", &Bodyship_constants::mass},
    {"MIN_GUN_RES", &Bodyship_constants::min_gun_res},
    {"MAX_GUN_RES", &Bodyship_constants::max_gun_res},
    {"MIN_GUN_VAL", &Bodyship_constants::min_gun_val},
    {"MAX_GUN_VAL", &Bodyship_constants::max_gun_val},
    {"MIN_PUSH_RES", &Bodyship_constants::min_push_res},
    {"MAX_PUSH_RES", &Bodyship_constants::max_push_res},
    {"MIN_PUSH_VAL", &Bodyship_constants::min_push_val},
    {"MAX_PUSH_VAL", &Bodyship_constants::max_push_val},
    {"MIN_TWIST_RES", &Bodyship_constants::min_twist_res},
    {"MAX_TWIST_RES", &Bodyship_constants::max_twist_res},
    {"MIN_TWIST_VAL", &Bodyship_constants::min_twist_val},
    {"MAX_TWIST_VAL", &Bodyship_constants::max_twist_val},
    {"GUN_MOUNT_SPEED", &Bodyship_constants::gun_mount_speed},
    {"RAY_DELAY", &Bodyship_constants::ray_delay},
    {"SHOTGUN_EXTRA_DELAY", &Bodyship_constants::shotgun_extra_delay},
    {"THRUST_DEADZONE", &Bodyship_constants::thrust_deadzone},
    {"RUDDER_DEADZONE", &Bodyship_constants::rudder_deadzone},
    {"JOY_DEADZONE", &Bodyship_constants::joy_deadzone},
    {"ABSOLUTE_MAXIMUM_VELOCITY", &Bodyship_constants::absolute_maximum_velocity},
    {"PICKUP_SPEED_MUL", &Bodyship_constants::pickup_speed_mul},
    {"PICKUP_SPEED_DIV", &Bodyship_constants::pickup_speed_div},
};

// The constants for which read_bodyship_variables() refuses a zero. The test compares member
// pointers, so it does not depend on the spelling or order of the table.
bool is_divisor(const Key& k)
{
    return k.field == &Bodyship_constants::space_rev_div || k.field == &Bodyship_constants::strafe_div ||
           k.field == &Bodyship_constants::pickup_speed_div;
}

// Compares without regard to case in the file's word. The lengths are compared first because
// std::equal walks only the word's length: without that, "JOY" would match the start of
// "JOY_SENSITIVITY". The cast to unsigned char is needed because toupper() is undefined for
// negative values.
const Key* find_key(const std::string& name)
{
    for (const Key& k : keys)
        if (name.size() == std::strlen(k.name) &&
            std::equal(name.begin(), name.end(), k.name,
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return &k;
    return nullptr;
}

// The lines of the file, each cut to 128 characters (the rest of a longer
// line is dropped). Ends are \n, \r, \r\n or \n\r.
std::vector<std::string> split_lines(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\n' || c == '\r') {
            // Empty lines are kept as well, so that the line number in an error message agrees
            // with the file.
            lines.push_back(line);
            line.clear();
            // Two different end characters in a row count as one end, two equal ones as two.
            // "a\r\nb" gives two lines, while "a\n\nb" gives three, the middle one empty.
            if (i + 1 < bytes.size() && (bytes[i + 1] == '\n' || bytes[i + 1] == '\r') && bytes[i + 1] != bytes[i])
                ++i;
            continue;
        }
        if (line.size() < 128)
            line += c;
    }
    // A last line without an end character still counts; a file that does end in one gets no extra
    // empty line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The decimal word; false for a word that is no 32-bit number.
bool parse_value(const std::string& word, std::int32_t* out)
{
    // strtoll() sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // Refuses a word with no digits, one with something after the digits such as "12x", and one
    // outside 32 bits: 3000000000 fits a long long but is above INT32_MAX. The output is left
    // untouched in these cases.
    if (end == word.c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

// Checks the constants and hands them to the globals that other code uses. Runs at the end of
// read_bodyship_variables(), when all lines have been taken, so the checks see the final values
// and not a half-read set.
void apply_bodyship_constants()
{
    const Bodyship_constants& k = bodyship_constants;
    // The mass belongs to the class, not to the single craft. With no live player this step is
    // skipped, and define_bodyship_class() sets the mass itself when it registers the class.
    if (player_id && object_class(player_id)) {
        if (k.mass == 0)
            stop("bodyship has no mass");
        static_cast<sK_mobile_class*>(object_class(player_id))->class_mass = k.mass;
    }
    if (k.gun_mount_speed < 2)
        stop("gun mount_speed cant be less than 2 centiseconds %d", k.gun_mount_speed);
    // The re-check interval and burst stagger are fixed step-unit times of the
    // projectiles; the mount drop is the speed as given.
    projectile_recheck_interval = 100;
    burst_stagger = 50;
    gun_mount_drop = k.gun_mount_speed;
    use_robnav_link_distance(k.link_max_length);
    player_constants.thrust = k.thrust;
    player_constants.yaw = k.yaw;
    player_constants.pitch = k.pitch;
    player_constants.roll = k.roll;
    player_constants.vulnerable = k.vulnerable;
    player_constants.joy_sensitivity = k.joy_sensitivity;
    player_constants.joy_deadzone = k.joy_deadzone;
    player_constants.thrust_deadzone = k.thrust_deadzone;
    player_constants.rudder_deadzone = k.rudder_deadzone;
    player_constants.strafe_mul = k.strafe_mul;
    player_constants.strafe_div = k.strafe_div;
    space_rev_mul = k.space_rev_mul;
    space_rev_div = k.space_rev_div;
    absolute_maximum_velocity = k.absolute_maximum_velocity;
    pickup_speed_mul = k.pickup_speed_mul;
    pickup_speed_div = k.pickup_speed_div;
    // Only the global is limited: a file value of 300 gives 256 here and -5 gives 0, while
    // bodyship_constants keeps the number as read.
    robot_elasticity = std::clamp(k.robot_elasticity, 0, 256);
}

// --- Sounds ---

sfile* state_file(Msg file) { return file_arg(file); }

// --- Methods ---

Msg bodyship_create(Object_id id)
{
    // The parent class sets up its part first; the pursuit list is added to the craft after that.
    resend_msg_to_class0(ship_class, id);
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    b->pursuit_list = list_new();
    // The newest craft takes over the shared pointer, even if an older one still exists.
    player_pursuit_list = b->pursuit_list;
    return id;
}

// Gives back what the craft owns, its pursuit list and weapons, and clears the globals that refer
// to it. Both globals are compared first, so destroying an older craft leaves those of the current
// player alone. The parent's destroy comes last because the craft's fields are still needed until
// then.
Msg bodyship_destroy(Object_id id)
{
    if (sBodyship* b = bodyship_of(id)) {
        if (player_pursuit_list == b->pursuit_list)
            player_pursuit_list = nullptr;
        if (b->pursuit_list)
            list_free(b->pursuit_list);
        // The pointers are cleared once released, so that a second pass through here would not
        // release them twice.
        b->pursuit_list = nullptr;
        if (weapon_links.free && b->weapons)
            weapon_links.free(b->weapons);
        b->weapons = nullptr;
        if (player_id == id)
            player_id = 0;
    }
    return resend_msg_to_class0(ship_class, id);
}

// Puts a craft back to its starting state: strength, pickup range and time, weapons, HUD mode,
// visuals, lists and pursuit trail. The object, its pursuit list and its place in the world stay;
// only their contents or flags are reset.
Msg bodyship_reset(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    // Makes the craft turn by its own orientation again, whatever matrix it was pointed at before.
    b->matrix = &b->orientation;
    b->orientation = identity_matrix;
    b->zoom = 1.0f;
    b->collidable = 1;
    b->strength = 10000;
    b->list_flags &= ~LIST_CLOAKED;
    b->env_mask = ENV_ALL;
    // In a network game the craft is vulnerable whatever the constants file says. Both copies are
    // set, since apply_bodyship_constants() would otherwise bring the file's value back from
    // bodyship_constants.
    if (net_game) {
        b->fade_time = 0;
        b->alpha_on = 1;
        b->alpha = 255;
        bodyship_constants.vulnerable = player_constants.vulnerable = 1;
    }
    b->pickup_range = 10240;
    b->pickup_time = 800;
    // The old weapons pointer is passed in and replaced by the result, so the slot's function
    // decides what becomes of an existing set.
    if (weapon_links.init)
        b->weapons = weapon_links.init(id, b->weapons);
    char text[REGISTRY_VALUE_MAX];
    // Four sources in rising order of priority: the registry, next_game_hud_mode, the kept ship
    // and a pending request. The registry gives 1 only for the number 1 and otherwise 2; the later
    // ones count only when they hold 1 or 2. With registry 1, kept mode 2 and no request, the
    // result is 2.
    b->hud_mode = read_registry_value("Render", "Hud", text) && std::atoi(text) == 1 ? 1 : 2;
    if (next_game_hud_mode == 1 || next_game_hud_mode == 2)
        b->hud_mode = next_game_hud_mode;
    // The mode the craft had when it last left a level or died.
    if (kept_ship.kept_hud_mode == 1 || kept_ship.kept_hud_mode == 2)
        b->hud_mode = kept_ship.kept_hud_mode;
    // The requests the front end made while no craft flew.
    if (hud_request_pending) {
        // A request is used up once: it is cleared below even if its mode was neither 1 nor 2, so
        // the next reset does not see it again.
        if (pending_hud_mode == 1 || pending_hud_mode == 2)
            b->hud_mode = pending_hud_mode;
        pending_hud_mode = 0;
        pending_gravity = 0;
        hud_request_pending = 0;
    }
    b->ignore_gravity = settings.ignore_gravity;
    b->guided_missile = 0;
    replay_hud_request = 0;
    // Row 1 is enabled without the pickup message a collected row shows.
    if (weapon_links.enable_gun_row)
        weapon_links.enable_gun_row(b->weapons, 1, 1);
    unapply_visuals();
    b->visuals = default_visuals;
    b->visuals_extra[0] = b->visuals_extra[1] = 0;
    hit_flash_visuals.fog_on = 1;
    hit_flash_visuals.fog_start = 0;
    hit_flash_visuals.fog_end = 30720;
    hit_flash_visuals.fog_density = 128;
    b->level_panel_value = b->level_panel_timer = 0;
    // The same lists and volume mask as in new_player_ship(); a change to one belongs in the other
    // too, or a reset would alter what the craft meets.
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED | LIST_NETMASTER);
    // The robots' gravity bit is taken out after the others are added, so it ends up clear even if
    // the craft had it before.
    b->vflags = (b->vflags | 0x17F7F) & ~VOL_ROBGRAVITY;
    b->flash_timer = 0;
    // Emptied, not freed: player_pursuit_list may point to this very list and must stay valid.
    if (b->pursuit_list)
        list_clear(b->pursuit_list);
    b->pursuit_count = 0;
    b->robnav_node = 0;
    b->homing_lock_time = 0;
    return id;
}

// Reads the craft's part of a parameter block, after the parent class has read its own. The
// parent's reading may leave the object queued for removal, in which case nothing more is set up
// for it.
Msg bodyship_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(ship_class, id, block_msg);
    sBodyship* b = bodyship_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!b || !block || queued_for_kill(id))
        return id;
    // The lowest bit is set as a default before the key is looked up; a value in the block is read
    // into the same field and so has the last word.
    b->upgrade_flags |= 1;
    if (param_find_key(block, ":upgrade_flags"))
        param_read_int(block, &b->upgrade_flags);
    // A craft made by new_player_ship() already has its light, which is kept and only gets a new
    // priority. Making another would leave the craft with two.
    if (b->light) {
        send_msg1(b->light, sel.setpriority, 0);
    } else {
        const GVector at = b->pos;
        b->light = new_light_from_profile("Ship", id, 1, at, nullptr, 0, 0);
    }
    b->last_free_position = b->pos;
    return id;
}

// Makes this craft the player: sets player_id, the viewer, the sound listener and the "player"
// symbol. recreate_player() sends this message, and it may be sent to a craft that already is the
// player.
Msg bodyship_become_player(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    player_id = id;
    // The outside camera is used only if the craft has one and it is switched on. If that camera
    // has no world part, it becomes the viewer object but the view is not moved.
    if (b->fixed_camera && b->fixed_cams_on) {
        std::fprintf(stderr, "Switching to fixedcam\n");
        set_viewer_object(b->fixed_camera);
        if (sWorld* cam = world_part_of(b->fixed_camera))
            move_viewer(cam->pos, cam->matrix ? cam->matrix : &cam->orientation);
    } else {
        set_viewer_object(id);
        move_viewer(b->pos, b->matrix);
    }
    GVector front, up;
    // The listener's front and up axes are vectors of length 4096 in the craft's own space, turned
    // into the world by its matrix. Reverse stereo turns the up axis over while front stays, which
    // is a half roll and so swaps left and right.
    rotate_vector(GVector{0, 0, 4096}, front, b->matrix);
    rotate_vector(GVector{0, settings.reverse_stereo ? -4096 : 4096, 0}, up, b->matrix);
    sstage_set_listener(id, &b->pos, &front, &up, &b->velocity);
    sstage_set_default_attenuation(30720, 307200);
    sSymbol* player = getsym("player");
    // The former player gives up the name, or bind_world_names() could later bind the symbol back
    // to it. Its class is looked up first, since the symbol may still hold the id of an object
    // that is gone.
    if (player->value.tag == CELL_OBJECT && static_cast<Object_id>(player->value.value) != id)
        if (sBase* old = object_class(static_cast<Object_id>(player->value.value))
                             ? instance_of<sBase>(static_cast<Object_id>(player->value.value))
                             : nullptr)
            old->name = getsym("nil");
    player->value = make_object_cell(id);
    b->name = player;
    return id;
}

// Adds a push to both velocity and momentum, which must change together. Momentum counts in
// 128ths: a push of 10 along x adds 10 to velocity.x and 1280 to momentum.x. The sums are formed
// in 64 bits and then brought back by narrow32(), so the additions themselves cannot overflow.
Msg bodyship_add_velocity(Object_id id, Msg vector)
{
    sBodyship* b = bodyship_of(id);
    const auto* v = from_msg<const GVector>(vector);
    if (!b || !v)
        return 0;
    b->momentum.x = narrow32(b->momentum.x + std::int64_t{v->x} * 128);
    b->momentum.y = narrow32(b->momentum.y + std::int64_t{v->y} * 128);
    b->momentum.z = narrow32(b->momentum.z + std::int64_t{v->z} * 128);
    b->velocity.x = narrow32(std::int64_t{b->velocity.x} + v->x);
    b->velocity.y = narrow32(std::int64_t{b->velocity.y} + v->y);
    b->velocity.z = narrow32(std::int64_t{b->velocity.z} + v->z);
    b->velocity_pushed = 1;
    return id;
}

// Both freezes stay on after this returns; recreate_player() is one place that lifts them.
Msg bodyship_escape_hit(Object_id id)
{
    controls_frozen = steering_frozen = 1;
    if (shell_links.net_quit_prompt)
        shell_links.net_quit_prompt();
    return id;
}

Msg bodyship_release_control(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (b && b->weapons && weapon_links.clear_guided_out)
        weapon_links.clear_guided_out(b->weapons);
    return id;
}

// Steps the view according to what is seen now. From the craft it goes to the fixed camera, from
// the camera to the guided missile if one is out, otherwise to the craft, and from the missile to
// the craft. Any other viewer is left alone. Returns the id of the viewer after the step.
Msg bodyship_fixed_toggle(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    const Object_id viewer = viewer_object();
    if (viewer == id) {
        // The flag is turned over even if the craft has no fixed camera; the view then stays on
        // the craft. When the flag was on already, it goes off and the view moves to the missile,
        // if there is one.
        b->fixed_cams_on = !b->fixed_cams_on;
        if (b->fixed_cams_on && b->fixed_camera)
            set_viewer_object(b->fixed_camera);
        else if (!b->fixed_cams_on && b->guided_missile)
            set_viewer_object(b->guided_missile);
    } else if (viewer && viewer == b->fixed_camera) {
        b->fixed_cams_on = 0;
        set_viewer_object(b->guided_missile ? b->guided_missile : id);
    } else if (viewer && viewer == b->guided_missile) {
        b->fixed_cams_on = 0;
        set_viewer_object(id);
    }
    return viewer_object();
}

// Stores a value and the number its second argument points to, with 0 for a null pointer. A zero
// value clears the first entry only and leaves the second as it was.
Msg bodyship_particle_vol(Object_id id, Msg value, Msg word)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    if (value) {
        b->visuals_extra[0] = static_cast<std::int32_t>(value);
        const auto* w = from_msg<const std::int32_t>(word);
        b->visuals_extra[1] = w ? *w : 0;
    } else {
        b->visuals_extra[0] = 0;
    }
    return id;
}

// Damage given as a rate, for sources that act over time: it is scaled by the length of the frame
// and sent on as an ordinary hit. With damage 40 and a frame_step of 4, the hit gets 40 * 4 / 8 =
// 20. The product is formed in 64 bits.
Msg bodyship_do_damage(Object_id id, Msg attacker, Msg damage)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    b->alerts |= 1;
    return send_msg2(id, sel.hit, attacker, narrow32(std::int64_t{static_cast<std::int32_t>(damage)} * frame_step / 8));
}

// Writes the parent's state, four flags, the weapons, seven numbers, the momentum, eight numbers,
// the pursuit list and seven more numbers. bodyship_load_state() reads by position, with no keys,
// so order and counts must change in both methods at once.
Msg bodyship_save_state(Object_id id, Msg file)
{
    sBodyship* b = bodyship_of(id);
    sfile* f = state_file(file);
    if (!b || !f || !resend_msg_to_class1(ship_class, id, file))
        return 0;
    const std::int32_t a[] = {b->unlweapons_on, b->defyg_on, b->unlshield_on, b->engoff_on};
    write_state_ints(f, a, 4);
    // Nothing is written here if the craft has no weapons, and the load skips the block on the
    // like condition. A craft must therefore have weapons at load time exactly if it had them when
    // saved.
    if (weapon_links.save && b->weapons && !weapon_links.save(b->weapons, f))
        return 0;
    const std::int32_t c[] = {b->pickup_target, b->pickup_timer,  b->pickup_range, b->pickup_time,
                              b->upgrade_flags, b->message_timer, b->message_number};
    write_state_ints(f, c, 7);
    write_state_vector(f, b->momentum);
    const std::int32_t d[] = {b->ignore_gravity, b->hud_mode, b->hud_parts[0], b->hud_parts[1], b->hud_parts[2],
                              b->hud_parts[3],   b->hud_parts[4], b->robnav_node};
    write_state_ints(f, d, 8);
    SaveIntList(f, b->pursuit_list);
    std::fputs("\n", f->stream);
    const std::int32_t e[] = {b->pursuit_count, b->flash_on,    b->flash_timer,     b->alerts,
                              b->guided_missile, b->detonatable, b->homing_lock_time};
    return write_state_ints(f, e, 7);
}

// Reads what bodyship_save_state() wrote, group by group, and limits several values on the way in.
// A failed read returns 0 at once; the fields set before it keep their new values, so the craft is
// then a mix of old and new.
Msg bodyship_load_state(Object_id id, Msg file)
{
    sBodyship* b = bodyship_of(id);
    sfile* f = state_file(file);
    if (!b || !f || !resend_msg_to_class1(ship_class, id, file))
        return 0;
    // Shared by all the groups below, so it has room for the largest, which is eight numbers.
    std::int32_t a[8];
    if (!read_state_ints(f, a, 4))
        return 0;
    b->unlweapons_on = a[0];
    b->defyg_on = a[1];
    b->unlshield_on = a[2];
    b->engoff_on = a[3];
    if (weapon_links.load && b->weapons && !weapon_links.load(b->weapons, f))
        return 0;
    if (!read_state_ints(f, a, 7))
        return 0;
    b->pickup_target = a[0];
    b->pickup_timer = a[1];
    b->pickup_range = a[2];
    // A stored zero or negative time becomes 1; the replay applies the same lower limit.
    b->pickup_time = std::max(a[3], 1);
    b->upgrade_flags = a[4];
    b->message_timer = a[5];
    b->message_number = a[6];
    if (!read_state_vector(f, &b->momentum) || !read_state_ints(f, a, 8))
        return 0;
    b->ignore_gravity = a[0];
    // Anything but 1 counts as mode 2, so a damaged value cannot select a mode that does not
    // exist.
    b->hud_mode = a[1] == 1 ? 1 : 2;
    // Takes a[2] to a[6], the five HUD parts; a[7] follows as the navigation node.
    std::copy(a + 2, a + 7, b->hud_parts);
    b->robnav_node = a[7];
    // The list may be missing; an existing one is reused so that player_pursuit_list keeps
    // pointing to it.
    if (!b->pursuit_list)
        b->pursuit_list = list_new();
    list_clear(b->pursuit_list);
    if (!LoadIntList(f, b->pursuit_list))
        return 0;
    // At most PURSUIT_MAX trail entries, the newest (first) ones kept.
    while (list_count(b->pursuit_list) > PURSUIT_MAX)
        list_pop_tail(b->pursuit_list);
    if (!read_state_ints(f, a, 7))
        return 0;
    // Done after the trail is loaded and cut, because the count may not exceed the entries
    // present: a stored 12 with 8 entries in the list gives 8.
    b->pursuit_count = std::min(a[0], static_cast<std::int32_t>(list_count(b->pursuit_list)));
    b->flash_on = a[1] != 0;
    b->flash_timer = std::clamp(a[2], 0, 20);
    b->alerts = a[3];
    b->guided_missile = a[4];
    b->detonatable = a[5];
    b->homing_lock_time = a[6];
    replay_hud_request = 0;
    return 1;
}

// Writes one frame's record of the craft for the replay. Some parts are present only under a
// condition written earlier in the same record, so bodyship_video_replay() must test the same
// conditions in the same order.
Msg bodyship_video_record_data(Object_id id, Msg file)
{
    sBodyship* b = bodyship_of(id);
    sfile* f = state_file(file);
    if (!b || !f)
        return 0;
    send_msg_to_class1(ship_class, id, getsym("video_record_data"), file);
    std::int32_t c[4] = {};
    // A craft without weapons records four zeros, so the group keeps its seven numbers and the
    // reader needs no special case.
    for (int i = 0; i < 4; ++i)
        c[i] = weapon_links.consumable && b->weapons ? weapon_links.consumable(b->weapons, i) : 0;
    const std::int32_t a[] = {b->strength, b->damage, c[0], c[1], c[2], c[3], b->pickup_target};
    write_state_ints(f, a, 7);
    write_state_vector(f, b->velocity);
    const std::int32_t d[] = {b->hud_mode, b->flash_on};
    write_state_ints(f, d, 2);
    // The timer follows only when flash_on was written as set; the reader decides by that flag
    // whether to expect it.
    if (b->flash_on)
        write_state_ints(f, &b->flash_timer, 1);
    // If the pickup is gone, the craft's own timer and position stand in for its values. The
    // record then keeps the same length, and the reader does not lose its place.
    if (b->pickup_target) {
        const sPickup* p = pickup_of(b->pickup_target);
        write_state_ints(f, p ? &p->countdown : &b->pickup_timer, 1);
        write_state_vector(f, p ? p->pos : b->pos);
        const std::int32_t t[] = {b->pickup_timer, b->pickup_time};
        write_state_ints(f, t, 2);
    }
    if (weapon_links.record && b->weapons)
        weapon_links.record(b->weapons, f);
    return 1;
}

// Puts a recorded frame into the craft, in the order in which bodyship_video_record_data() wrote
// it. Returns 0 as soon as a read fails, and leaves in place what was set before that.
Msg bodyship_video_replay(Object_id id, Msg file)
{
    sBodyship* b = bodyship_of(id);
    sfile* f = state_file(file);
    if (!b || !f)
        return 0;
    send_msg_to_class1(ship_class, id, getsym("video_replay"), file);
    std::int32_t a[7];
    if (!read_state_ints(f, a, 7) || !read_state_vector(f, &b->velocity))
        return 0;
    b->strength = a[0];
    b->damage = a[1];
    // The four numbers have already been read at this point, so without weapons they are dropped
    // and the file position is still right.
    for (int i = 0; i < 4; ++i)
        if (weapon_links.set_consumable && b->weapons)
            weapon_links.set_consumable(b->weapons, i, a[2 + i]);
    b->pickup_target = a[6];
    std::int32_t d[2];
    if (!read_state_ints(f, d, 2))
        return 0;
    b->hud_mode = d[0] == 1 ? 1 : 2;
    b->flash_on = d[1] != 0;
    if (b->flash_on && !read_state_ints(f, &b->flash_timer, 1))
        return 0;
    // Also limits a timer left over from before, for frames in which the flash is off and no timer
    // was read.
    b->flash_timer = std::clamp(b->flash_timer, 0, 20);
    // Comes after the flag and timer are final, since the fog is set for the craft as it now
    // stands.
    set_hit_flash_fog(b);
    if (b->pickup_target) {
        // Read into locals first: these bytes must be consumed whether or not the pickup still
        // exists.
        std::int32_t countdown = 0, t[2];
        GVector at{};
        if (!read_state_ints(f, &countdown, 1) || !read_state_vector(f, &at) || !read_state_ints(f, t, 2))
            return 0;
        // The id comes from the file: the values go only into a live pickup.
        if (sPickup* p = pickup_of(b->pickup_target)) {
            p->countdown = countdown;
            p->pos = at;
        }
        b->pickup_timer = t[0];
        b->pickup_time = std::max(t[1], 1);
    }
    if (weapon_links.replay && b->weapons && !weapon_links.replay(b->weapons, f))
        return 0;
    // The HUD key pressed while the replay plays.
    if ((replay_hud_request == 1 || replay_hud_request == 2) && replay_hud_request != b->hud_mode)
        b->hud_mode = replay_hud_request;
    // The bit is set only in HUD mode 1 while the craft is not posed. It is worked out after the
    // key request above, so that a change of mode shows in the same frame.
    if (b->posed || b->hud_mode == 2)
        b->render_flags &= ~4;
    else
        b->render_flags |= 4;
    return 1;
}

// --- What pickups give (the message and two numbers of the pickup) ---

void pickup_message(Object_id id, std::int32_t number)
{
    if (settings.pickup_messages)
        send_msg2(id, getsym("display_message"), id, number);
}

// Repairs by lowering the damage, not by raising the strength, and stops at zero: with damage 300,
// an amount of 500 leaves 0. The third argument is taken but not used.
Msg bodyship_strength_pickup(Object_id id, Msg amount, Msg)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    pickup_message(id, 2000);
    b->damage = narrow32(std::max<std::int64_t>(0, std::int64_t{b->damage} - static_cast<std::int32_t>(amount)));
    return id;
}

// Raises the strength up to 20000, twice what a reset gives: 10000 and an amount of 2500 make
// 12500, while 19000 and 2500 make 20000. The voice is played even when the limit leaves nothing
// to gain, and it does not depend on the message setting.
Msg bodyship_inc_max_strength(Object_id id, Msg amount, Msg)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    pickup_message(id, 2004);
    b->strength = narrow32(std::min<std::int64_t>(20000, std::int64_t{b->strength} + static_cast<std::int32_t>(amount)));
    play_voice(game_sounds.arm_inc);
    return id;
}

// Shortens the pickup time but not below 160. From the 800 of a reset, an amount of 300 gives 500;
// from 200 the same amount gives 160.
Msg bodyship_dec_pickup_time(Object_id id, Msg amount, Msg)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    pickup_message(id, 2005);
    b->pickup_time =
        narrow32(std::max<std::int64_t>(160, std::int64_t{b->pickup_time} - static_cast<std::int32_t>(amount)));
    return id;
}

// The four cheat flags: saved with the craft, no other effect.
Msg toggle_flag(Object_id id, std::int32_t sBodyship::*flag)
{
    // Works only on the current player's craft; for any other craft it returns 0 and changes
    // nothing.
    sBodyship* b = bodyship_of(id);
    if (!b || id != player_id)
        return 0;
    b->*flag = !(b->*flag);
    return 1;
}
// A message cannot say which member to turn over, so there is a small method for each flag that
// names it.
Msg bodyship_unlweapons(Object_id id) { return toggle_flag(id, &sBodyship::unlweapons_on); }
Msg bodyship_defyg(Object_id id) { return toggle_flag(id, &sBodyship::defyg_on); }
Msg bodyship_unlshield(Object_id id) { return toggle_flag(id, &sBodyship::unlshield_on); }
Msg bodyship_engoff(Object_id id) { return toggle_flag(id, &sBodyship::engoff_on); }

}  // namespace

// Starts a sound and returns its instance, or 0 if there was no sound or no instance could be
// made. Callers keep the result for craft_stop_sound() and craft_sound_plays(), which both take 0
// as "nothing playing".
std::uint32_t craft_play_sound(std::int32_t sound, Object_id owner, float volume, std::int32_t loops)
{
    if (!sound)
        return 0;
    const std::uint32_t inst = sstage_make_inst(sound, owner ? 0 : 1, owner, volume, nullptr, 1, loops);
    return inst ? sstage_play_inst(inst) : 0;
}

// Takes the address of the caller's handle so that it can be set to 0 in either case; a second
// stop then has no old instance to act on. A linked stop function is called even for a handle of
// 0, so it has to accept that value.
void craft_stop_sound(std::int32_t* instance)
{
    if (craft_net_links.stop_sound)
        craft_net_links.stop_sound(*instance);
    else if (*instance)
        sstage_kill_inst(static_cast<std::uint32_t>(*instance));
    *instance = 0;
}

bool craft_sound_plays(std::int32_t instance)
{
    return instance && sstage_inst_exists(static_cast<std::uint32_t>(instance));
}

// Reads lines of a name and a number into bodyship_constants and then applies them. Names missing
// from the file keep the value they had, and a name given twice keeps the later one. An unknown
// name or a bad number stops the program with the line's number and text.
void read_bodyship_variables(const char* file_name)
{
    std::vector<std::uint8_t> bytes;
    if (!data_spath || !sfread_whole(data_spath, file_name, bytes)) {
        // Stops only if there is no data path or the file is not there. When an existing file
        // fails to read, the code goes on with whatever bytes it has; with none, the notice below
        // is posted.
        if (!data_spath || !file_exists(data_spath, file_name))
            stop("Could not open bodyship variables file %s \n %s", file_name,
                 data_spath ? name_spath_roots(data_spath) : "NO ROOTS");
    }
    std::int32_t line_number = 0, taken = 0;
    for (const std::string& line : split_lines(bytes)) {
        ++line_number;
        std::size_t i = line.find_first_not_of(" \t");
        // Blank lines and those starting with # are passed over without being counted as taken, so
        // a file of comments alone is reported as empty.
        if (i == std::string::npos || line[i] == '#')
            continue;
        ++taken;
        const std::size_t name_end = line.find_first_of(" \t", i);
        const std::string name = line.substr(i, name_end == std::string::npos ? std::string::npos : name_end - i);
        std::string value;
        if (name_end != std::string::npos) {
            const std::size_t v = line.find_first_not_of(" \t", name_end);
            // The value ends at the next blank and the rest of the line is ignored: "MASS 200
            // heavy" gives 200. If no blank follows, the length becomes npos - v, still beyond the
            // end of the line, and substr() takes all that remains.
            if (v != std::string::npos)
                value = line.substr(v, line.find_first_of(" \t", v) - v);
        }
        const Key* key = find_key(name);
        std::int32_t n = 0;
        if (!key || value.empty() || !parse_value(value, &n) || (n == 0 && is_divisor(*key)))
            stop("Line %d of %s not understood:%s", line_number, file_name, line.c_str());
        bodyship_constants.*(key->field) = n;
    }
    // The craft flies on its built-in constants then, not on the game's own.
    if (taken == 0)
        notice_post("The craft constants file %s is empty: the craft flies on its built-in values.", file_name);
    apply_bodyship_constants();
}

// The checked way from an id to the craft: null for an id with no live object, for an object of
// another kind, and before the class is defined. The ancestor test lets classes derived from
// Bodyship pass. The methods here rely on it instead of casting the instance themselves.
sBodyship* bodyship_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !bodyship_class || !is_ancestor(cls, bodyship_class))
        return nullptr;
    return instance_of<sBodyship>(id);
}

// Registers the class under ship_class, then binds the selectors, reads the constants and fetches
// the HUD texts and cockpit shapes. The parent class must exist first, and no craft can be made
// before this has run.
sClass* define_bodyship_class()
{
    auto* c = static_cast<sK_mobile_class*>(
        new_class(sizeof(sRealobj_class), "Bodyship", sizeof(sBodyship), ship_class));
    // The bodyship methods entered with pointer_method turn a message argument into a pointer,
    // such as a file, a block or a vector. A new method that does so should be entered the same
    // way.
    add_methods(c, {
                       method("update", bodyship_update),
                       method("reset", bodyship_reset),
                       method("create", bodyship_create),
                       method("destroy", bodyship_destroy),
                       method("become_player", bodyship_become_player),
                       method("hit", bodyship_hit),
                       pointer_method("add_velocity", bodyship_add_velocity),
                       method("escape_hit", bodyship_escape_hit),
                       pointer_method("fd_read", bodyship_fd_read),
                       method("release_control", bodyship_release_control),
                       pointer_method("save_state", bodyship_save_state),
                       pointer_method("load_state", bodyship_load_state),
                       pointer_method("video_replay", bodyship_video_replay),
                       pointer_method("video_record_data", bodyship_video_record_data),
                       method("fixed_toggle", bodyship_fixed_toggle),
                       method("drop_waypoint", drop_waypoint),
                       method("strength_pickup", bodyship_strength_pickup),
                       method("inc_max_strength", bodyship_inc_max_strength),
                       method("dec_pickup_time", bodyship_dec_pickup_time),
                       method("unlweapons", bodyship_unlweapons),
                       method("defyg", bodyship_defyg),
                       method("unlshield", bodyship_unlshield),
                       method("engoff", bodyship_engoff),
                       pointer_method("particle_vol", bodyship_particle_vol),
                       method("do_damage", bodyship_do_damage),
                   });
    define_bodyship_hud_methods(c);
    call_hook(craft_net_links.define_methods, c);
    intern_selectors({"is_fixedcam", "mount_gun_sym", "change_weapon", "change_delivery", "add_weapon", "owner",
                      "pickup", "identify", "save_state", "is_volume", "activate", "deactivate", "safety_catch",
                      "draw_guns", "update_room", "update_zoom", "display_message", "pose_for_camera", "reset",
                      "draw_overlay", "cloak", "NULL", "new_gun", "consumable", "select_team", "setpriority",
                      "update_hud", "setup_hudobjs", "init_netpos", "setposn", "become_player", "display_level",
                      "switching_worlds"});
    // Filled by position, so the order must follow the members of Selectors. All are of one type,
    // and the compiler would not notice two that were swapped.
    sel = {getsym("setpriority"), getsym("become_player"), getsym("display_level"), getsym("switching_worlds"),
           getsym("hit")};
    bodyship_class = c;
    bind_flight_selectors();
    bind_hud_selectors();
    // Has to come before the mass is copied into the class below, or the class would take the
    // built-in mass.
    read_bodyship_variables();
    // The class's mass is set at registration too, before any craft exists.
    if (bodyship_constants.mass == 0)
        stop("bodyship has no mass");
    c->class_mass = bodyship_constants.mass;
    fetch_hud_texts();
    preload_cockpit_shapes();
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_bodyship_links()
{
    // The volumes light the player's alerts through the shell's table.
    BIND_SLOT(shell_links.craft_alerts = [](Object_id id) -> std::int32_t* {
        // The result points into the craft itself, so it may be used only while the craft exists.
        sBodyship* b = bodyship_of(id);
        return b ? &b->alerts : nullptr;
    });
}

// Chooses the visuals for a frame: those passed in, unless the viewer is a craft with its hit
// flash on. Then the result is a copy of them with the five fog values of the flash. It points to
// shared storage that the next such call overwrites, so it must not be kept.
const View_visuals* frame_visuals(Object_id viewer, const View_visuals* r)
{
    const sBodyship* b = bodyship_of(viewer);
    if (!r || !b || !b->flash_on)
        return r;
    // Built in a local first: writing r straight into hit_flash_visuals would wipe out the fog
    // values before they were used, and r may even point to that storage.
    View_visuals v = *r;
    v.fog_on = hit_flash_visuals.fog_on;
    v.fog_start = hit_flash_visuals.fog_start;
    v.fog_end = hit_flash_visuals.fog_end;
    v.fog_density = hit_flash_visuals.fog_density;
    v.fog_colour = hit_flash_visuals.fog_colour;
    hit_flash_visuals = v;
    return &hit_flash_visuals;
}

// Builds a craft with shape, light, lists and volume mask and attaches it to the world. Returns 0
// if the class is not defined or the object could not be made. It does not make the craft the
// player: recreate_player() does that afterwards.
Object_id new_player_ship(const GVector& position)
{
    if (!bodyship_class)
        return 0;
    const Object_id id = new_object(bodyship_class);
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    // Starts without a name of its own; bodyship_become_player() gives it the player's.
    b->name = getsym("nil");
    b->pos = position;
    b->last_free_position = position;
    b->matrix = &b->orientation;
    b->orientation = identity_matrix;
    b->team = 0;
    b->shape = shape_find("co_pit.fsd", 1);
    b->own_shape = b->shape;
    b->alt_shape = b->shape;
    size_from_shape(id);
    // bodyship_fd_read() finds this light on the craft and keeps it.
    b->light = new_light_from_profile("Ship", id, 1, position, nullptr, 0, 0);
    send_msg1(id, getsym("set_light"), 2);
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED | LIST_NETMASTER);
    // Every kind of volume but the robots' gravity: the doors' repulsion
    // would keep the craft from ever touching a door.
    b->vflags = (b->vflags | 0x17F7F) & ~VOL_ROBGRAVITY;
    video_record_create(id);
    attach_object(id);
    return id;
}

namespace {

// Binds the symbol of every named object of the world list to its object,
// so that level scripts (and the player's symbol) find them by name.
void bind_world_names(sList_node* list)
{
    if (!list)
        return;
    // The list is a ring whose head holds no object, so the walk starts after the head and ends on
    // coming back to it; an empty list gives no steps. If two objects share a name, the later one
    // in the list gets the symbol.
    for (sList_node* node = list->next; node != list; node = node->next) {
        const auto object = static_cast<Object_id>(node->data);
        sBase* base = object_class(object) ? instance_of<sBase>(object) : nullptr;
        if (base && base->name && base->name != nil)
            base->name->value = make_object_cell(object);
    }
}

}  // namespace

// Makes sure there is a live player and starts it afresh. It looks the craft up by its symbol,
// makes one if none is found, clears the death and freeze states, then sends become_player. With
// announce set, the objects of the active world are told of the change as well.
void recreate_player(std::int32_t create, std::int32_t announce)
{
    sSymbol* player = getsym("player");
    sList_node* list = active_world_list();
    // A world change unbinds the names; the craft of the world entered is
    // found by its name again.
    if (player->value.tag != CELL_OBJECT)
        bind_world_names(list);
    // The binding above may not have found a player either; the id is then 0 and a craft is made
    // below. The same happens if the symbol holds an object that no longer exists.
    Object_id id = player->value.tag == CELL_OBJECT ? cell_object_id(player->value) : 0;
    if (!object_class(id)) {
        // The front end without a craft of its own gets its front-end craft.
        id = create ? new_player_ship(GVector{0, 0, 163840}) : new_guiship(GVector{0, 0, 0});
        if (!id)
            stop("%s, %d: Could not re-create the player!\n", __FILE__, __LINE__);
        // Set before become_player is sent, so that a new craft finds its own id in the symbol and
        // does not look for a former player to rename.
        player->value = make_object_cell(id);
    }
    // Cleared before any message goes out, so that the craft's methods do not still see a dead
    // player or frozen controls.
    player_dead = game_over = break_up_done = death_timer = 0;
    controls_frozen = steering_frozen = 0;
    call_hook(craft_net_links.clear_prompts);
    send_msg0(id, sel.become_player);
    send_msg2(id, sel.display_level, to_msg(get_game_info(0)), 20);
    if (announce && list)
        for (sList_node* node = list->next; node != list; node = node->next)
            send_msg0(static_cast<Object_id>(node->data), sel.switching_worlds);
    // Done again even if the names were bound above, because the symbol of the player may have
    // been valid while those of other objects were not.
    bind_world_names(list);
    // In a network game the others see the craft chosen in the network
    // dialogs.
    if (net_game)
        show_ship_type(id);
}

// Returns the globals to their starting values, which repeat those at the top. Nothing is freed
// here. Afterwards bodyship_of() gives null until the class is defined again, and the weapon slots
// have to be bound anew before a craft can get weapons.
void bodyship_reset_state()
{
    bodyship_constants = Bodyship_constants{};
    projectile_recheck_interval = 100;
    burst_stagger = 50;
    gun_mount_drop = 700;
    bodyship_class = nullptr;
    player_pursuit_list = nullptr;
    hit_flash_visuals = View_visuals{};
    weapon_links = Weapon_links{};
    new_particle_line_hook = nullptr;
    robnav_nearest_hook = nullptr;
}
