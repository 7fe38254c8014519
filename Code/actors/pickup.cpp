// Pickups (see pickup.h).

#include "Code/actors/pickup.h"

#include "Code/actors/explode.h"
#include "Code/actors/project.h"
#include "Code/actors/ship.h"
#include "Code/objects/classdef.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/reporter.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "core/random.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cstring>

// Defines the pickup class and the per-frame logic that spins, moves, hides and revives pickups
// and puts them on the object lists. An object comes from the world file through pickup_fd_read or
// from drop_pickup; pickup_update then runs it until pickup_pickup or a run-out countdown sends
// kill. The countdown has two meanings chosen by p_type: time left hidden for placed pickups, time
// left to live for dropped ones. The taken flag makes pickup_kill skip the explosion and makes
// pickup_update set LIST_NETMASTER on the next visible frame. define_pickup_class has to run
// first, as it sets the class and the selectors.
sClass* pickup_class = nullptr;
std::int32_t pickup_speed_mul = 48;
std::int32_t pickup_speed_div = 32;

namespace {

constexpr std::int32_t HIDDEN_FLAGS = EF_NOT_HIT | EF_HIDDEN;
constexpr std::int32_t DROPPED_LIFE = 9600;  // 12 seconds
constexpr std::int32_t NEAR_CRAFT = 20480;   // 20 file units

constexpr GVector throw_table[6] = {{0, 50, 0}, {-40, 0, 10}, {30, 10, 20}, {0, 0, -50}, {40, 10, -40}, {-30, 20, -10}};
// Shared by successive drops, so pickups thrown one after another leave in different directions;
// define_pickup_class picks a random start.
std::int32_t throw_index = 0;

struct Selectors {
    sSymbol *kill, *activate, *deactivate;
} sel{};

// The modulo keeps both rates in 0 to 179 degrees per second. A rate of 0 means no turn about that
// axis.
void draw_spins(sPickup* p)
{
    p->spin_y = rand_percent_of(180) % 180;
    p->spin_x = rand_percent_of(180) % 180;
}

void explode(const sPickup* p)
{
    const GVector still{0, 0, 0};
    new_explosion(&p->pos, &still, 3, 1, 1, 0);
}

// A full turn is 65536 units, so a degree is about 182, and a second is 800 frame_step units. At
// 90 degrees per second and a frame_step of 800 this gives 90 * 800 * 182 / 8 / 100 = 16380, a
// quarter turn. The product is 64 bits wide so that a long frame cannot overflow it.
GAngle spin_step(std::int32_t degrees_per_second)
{
    return static_cast<GAngle>(((std::int64_t{degrees_per_second} * frame_step * 182) >> 3) / 100 & 0xFFFF);
}

Msg pickup_update(Object_id id)
{
    sPickup* p = pickup_of(id);
    if (!p)
        return 0;
    p->dormant = (p->env_mask & current_environment) ? 0 : 1;
    if (p->dormant)
        return id;
    // A placed pickup waiting to come back: it stays off the lists and is hidden and not hit until
    // the countdown ends. The hidden flags are cleared by the following update, which no longer
    // enters this branch. A :countdown in the world file makes a pickup start in this state.
    if (p->p_type == 0 && p->countdown > 0) {
        p->render_flags |= HIDDEN_FLAGS;
        p->strength = 10000;
        set_list_membership(id, 0);
        p->countdown -= frame_step;
        if (p->countdown <= 0) {
            if (Object_id light = find_object_light(id))
                send_msg0(light, sel.activate);
            p->alpha = 255;
            p->alpha_dirty = 1;
        }
        return id;
    }
    p->render_flags &= ~HIDDEN_FLAGS;
    std::int32_t flags = 0;
    // Besides a fresh or returning pickup, each one gets LIST_NETMASTER once in 128 frames, when
    // the low seven bits of its id and the frame count agree. Using the id spreads the pickups
    // over different frames.
    if (p->taken || ((static_cast<std::uint32_t>(id) ^ static_cast<std::uint32_t>(frame_count)) & 0x7f) == 0) {
        p->taken = 0;
        flags |= LIST_NETMASTER;
    }
    if (const sWorld* craft = world_part_of(player_id)) {
        auto near = [](std::int32_t a, std::int32_t b) {
            // Widened before subtracting, since two far apart 32-bit coordinates could overflow.
            // The bounds are strict: a distance of exactly 20480 is not near.
            const std::int64_t d = std::int64_t{a} - b;
            return d > -NEAR_CRAFT && d < NEAR_CRAFT;
        };
        if (near(p->pos.x, craft->pos.x) && near(p->pos.y, craft->pos.y) && near(p->pos.z, craft->pos.z))
            flags |= LIST_PICKUP;
    }
    GMatrix* m = p->matrix ? p->matrix : &p->orientation;
    matrix_rotate_x(m, spin_step(p->spin_x));
    matrix_rotate_y(m, spin_step(p->spin_y));
    // Small turns added frame after frame build up rounding error in the integer matrix, so it is
    // made regular again once every 256 frames, on a frame that depends on the id.
    if ((frame_count & 0xff) == (id & 0xff))
        normalise_matrix(m);
    // Only thrown pickups move. The velocity is damped in about a third of the frames, and speed
    // is worked out again afterwards so that it matches the damped velocity.
    if (p->velocity.x || p->velocity.y || p->velocity.z) {
        p->prev = p->pos;
        if (rand_percent_of(100) < 33)
            damp_motion(&p->velocity, 1, 0);
        p->speed = approx_length(p->velocity);
        move_with_collision(id, 1024, 128);
        flags |= LIST_NETMASTER;
    }
    if (p->render_node)
        move_element(p->render_node, p->pos, m);
    // An expired drop normally reaches pickup_kill with taken at 0, as it was cleared above, and
    // so ends with an explosion.
    if (p->p_type == 1) {
        p->countdown -= frame_step;
        if (p->countdown <= 0)
            send_msg0(id, sel.kill);
    }
    set_list_membership(id, flags);
    return id;
}

// Answers a string in every case: a missing object, a missing name and the name "nil" give the
// fixed text, which is static because the caller receives its address.
Msg pickup_identify(Object_id id)
{
    const sPickup* p = pickup_of(id);
    static const char unknown[] = "Unknown pickup";
    if (!p || !p->name || !p->name->name || std::strcmp(p->name->name, "nil") == 0)
        return to_msg(unknown);
    return to_msg(p->name->name);
}

Msg pickup_pickup(Object_id id, Msg collector)
{
    sPickup* p = pickup_of(id);
    if (!p)
        return 0;
    // The message and its numbers come from the world file: a selector whose
    // methods take pointers would read the numbers as addresses.
    if (p->message && !refuse_pointer_selector(p->message, id, "pickup message"))
        send_msg2(static_cast<Object_id>(collector), p->message, p->first_value, p->second_value);
    shell_play_net_sound(game_sounds.pickup, id, 1.0f);
    // Set before kill is sent, because pickup_kill reads it to tell a collected pickup from a
    // destroyed one; without it the collector would be met by an explosion.
    p->taken = 1;
    send_msg0(id, sel.kill);
    return id;
}

Msg pickup_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(realobj_class, id, block_msg);
    sPickup* p = pickup_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    // The base class has read its own keys by now; an object it left queued for kill is not set up
    // or announced.
    if (!p || !block || queued_for_kill(id))
        return id;
    // Defaults come before the keys, as an absent key leaves its field alone. 24000 units are 30
    // seconds.
    p->hide_time = 24000;
    p->taken = p->countdown = p->p_type = 0;
    char word[PARAM_TOKEN_MAX + 1];
    if (param_find_key(block, ":pickup")) {
        param_read_string(block, word, sizeof word);
        p->message = getsym(word);
        param_read_int(block, &p->first_value);
        param_read_int(block, &p->second_value);
    }
    // Read after :pickup, so a table entry found here replaces a message given there. The leading
    // number has to be 0, otherwise the program stops.
    if (param_find_key(block, ":pickups")) {
        std::int32_t zero = 0;
        param_read_int(block, &zero);
        if (zero != 0)
            stop("Error in Pickup.  Syntax ( :pickups 0 name) got :pickups %d", zero);
        param_read_string(block, word, sizeof word);
        if (shell_links.find_pickup_table)
            shell_links.find_pickup_table(word, &p->message, &p->first_value, &p->second_value);
    }
    if (param_find_key(block, ":countdown"))
        param_read_int(block, &p->countdown);
    if (param_find_key(block, ":p_type"))
        param_read_int(block, &p->p_type);
    std::int32_t hundredths = 0;
    // The file gives hundredths of a second and the clock runs 8 units in each: 3000 becomes
    // 24000.
    if (param_find_key(block, ":hide_time") && param_read_int(block, &hundredths))
        p->hide_time = narrow32(std::int64_t{hundredths} * 8);
    p->prev = p->pos;
    p->list_flags |= LIST_PICKUP;
    draw_spins(p);
    if (shell_links.send_object_create)
        shell_links.send_object_create(id);
    return id;
}

// With taken set, the first visible update sets LIST_NETMASTER, and a kill that comes before it
// causes no explosion.
Msg pickup_reset(Object_id id)
{
    resend_msg_to_class0(realobj_class, id);
    sPickup* p = pickup_of(id);
    if (!p)
        return 0;
    p->strength = 10000;
    p->taken = 1;
    p->alpha_on = 1;
    p->alpha = 255;
    p->alpha_dirty = 1;
    return id;
}

Msg pickup_kill(Object_id id)
{
    sPickup* p = pickup_of(id);
    if (!p)
        return 0;
    // A placed pickup in a network game is not destroyed: the method returns before the base class
    // kill, and pickup_update brings the object back when the countdown ends. With a hide_time of
    // 24000 and six players the factor is 0.5, giving 12000 units or 15 seconds. As taken stays
    // set while it is hidden, a second kill restarts the wait without another blast.
    if (net_game && p->p_type == 0) {
        if (!p->taken) {
            explode(p);
            apply_blast(id, p, &pickup_blast);
        }
        p->countdown = static_cast<std::int32_t>(p->hide_time * pickup_respawn_factor(net_player_count));
        p->taken = 1;
        shell_send_object_remove(id);
        if (Object_id light = find_object_light(id))
            send_msg0(light, sel.deactivate);
        return id;
    }
    if (!p->taken && !(p->status & BASE_QUEUED))
        explode(p);
    set_list_membership(id, 0);
    if (net_game && shell_links.forget_object_update)
        shell_links.forget_object_update(id);
    resend_msg_to_class0(realobj_class, id);
    return id;
}

Msg pickup_save_state(Object_id id, Msg file)
{
    sPickup* p = pickup_of(id);
    sfile* f = state_file_arg(file);
    if (!p || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    write_state_ints(f, &p->hide_time, 1);
    // A null message is written as the word none, which pickup_load_state turns back into null.
    // The order of writes here must match the order of reads there.
    write_quoted_string(p->message ? p->message->name : "none", f);
    const std::int32_t v[] = {p->first_value, p->second_value, p->countdown, p->p_type,
                              p->taken,       p->spin_x,       p->spin_y};
    return write_state_ints(f, v, 7) ? 1 : 0;
}

Msg pickup_load_state(Object_id id, Msg file)
{
    sPickup* p = pickup_of(id);
    sfile* f = state_file_arg(file);
    if (!p || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    char name[33];
    std::int32_t v[7] = {};
    // Apart from hide_time, the pickup's own fields are set after the whole record has been read,
    // so a short file does not leave them half changed.
    if (!read_state_ints(f, &p->hide_time, 1) || !read_state_name(f, name, sizeof name) || !read_state_ints(f, v, 7))
        return 0;
    p->message = std::strcmp(name, "none") == 0 ? nullptr : getsym(name);
    p->first_value = v[0];
    p->second_value = v[1];
    p->countdown = v[2];
    p->p_type = v[3];
    p->taken = v[4];
    p->spin_x = v[5];
    p->spin_y = v[6];
    return 1;
}

}  // namespace

sPickup* pickup_of(Object_id id)
{
    return instance_in_class<sPickup>(id, pickup_class);
}

float pickup_respawn_factor(std::int32_t players)
{
    static constexpr float factors[17] = {1.0f, 1.0f, 1.0f, 1.0f, 0.7f, 0.6f, 0.5f, 0.6f, 0.5f,
                                          0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // The clamp keeps a count outside 0 to 16 within the table. The factors do not fall evenly:
    // five players give 0.6, six 0.5, seven 0.6 again.
    return factors[std::clamp(players, 0, 16)];
}

void reset_pickups_list()
{
    if (pickups_list)
        list_clear(pickups_list);
    else
        pickups_list = list_new();
}

Object_id drop_pickup(sSymbol* message, std::int32_t first, std::int32_t second, Object_id source,
                      const GMatrix* matrix, const char* shape_name, sSymbol* name, std::int32_t env_mask,
                      std::int32_t throw_it)
{
    const Object_id id = pickup_class ? new_object(pickup_class) : 0;
    sPickup* p = pickup_of(id);
    if (!p)
        return 0;
    p->env_mask = env_mask;
    p->taken = 0;
    p->name = name;
    if (const sWorld* s = world_part_of(source))
        p->pos = p->prev = s->pos;
    if (matrix) {
        p->orientation = *matrix;
        p->matrix = &p->orientation;
    }
    p->message = message;
    p->first_value = first;
    p->second_value = second;
    p->shape = world_shape_find(shape_name ? shape_name : "nil");
    p->p_type = 1;
    p->countdown = DROPPED_LIFE;
    p->list_flags |= LIST_PICKUP;
    draw_spins(p);
    if (throw_it) {
        // With the default scale of 48 / 32 a table entry of 50 becomes 75. The lower bound of 1
        // prevents a division by zero.
        const std::int64_t mul = pickup_speed_mul, div = std::max(pickup_speed_div, 1);
        const GVector& t = throw_table[throw_index];
        p->velocity = {narrow32(t.x * mul / div), narrow32(t.y * mul / div), narrow32(t.z * mul / div)};
        throw_index = (throw_index + 1) % 6;
    }
    // Recording, attaching and announcing come last, when position, shape and velocity are filled
    // in.
    video_record_create(id);
    attach_object(id);
    if (shell_links.send_object_create)
        shell_links.send_object_create(id);
    return id;
}

sClass* define_pickup_class()
{
    sClass* c = new_class(sizeof(sRealobj_class), "Pickup", sizeof(sPickup), realobj_class);
    add_methods(c, {
                       method("update", pickup_update),
                       method("identify", pickup_identify),
                       method("pickup", pickup_pickup),
                       pointer_method("fd_read", pickup_fd_read),
                       method("reset", pickup_reset),
                       method("kill", pickup_kill),
                       pointer_method("save_state", pickup_save_state),
                       pointer_method("load_state", pickup_load_state),
                   });
    intern_selectors({"activate", "deactivate"});
    // The values are given by position and must follow the member order of Selectors.
    sel = {getsym("kill"), getsym("activate"), getsym("deactivate")};
    throw_index = random_next() % 6;
    pickup_class = c;
    return c;
}
