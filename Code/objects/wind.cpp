// Wind and Damping volumes (see wind.h).

#include "Code/objects/wind.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "World/object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

sClass* wind_class = nullptr;
sClass* damping_class = nullptr;
sClass* booster_class = nullptr;

namespace {

// Set by define_wind_class; wind_continuous sends it to the objects it pushes.
sSymbol* sel_add_accel = nullptr;

// Lets the volume class read its part first and gives up if that fails. The wind's own numbers
// start at 0, and a key the block leaves out stays so; a target speed of 0 means no wind at all.
Msg wind_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sWind* v = volume_kind_of<sWind>(id, wind_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->tgt_speed = v->rel_accel = v->base_accel = 0;
    v->vflags |= VOL_WIND;
    // A volume already queued to die keeps its zeros, as its wind settings no longer matter.
    if (!block || queued_for_kill(id))
        return id;
    const struct {
        const char* key;
        std::int32_t* field;
    } keys[] = {{":tgt_speed", &v->tgt_speed}, {":rel_accel", &v->rel_accel}, {":base_accel", &v->base_accel}};
    // param_find_key places the block at the key, and param_read_int then reads the number found
    // there, so the two calls belong together.
    for (const auto& k : keys)
        if (param_find_key(block, k.key))
            param_read_int(block, k.field);
    return id;
}

// Measures how fast the object already moves along the wind and sends it an acceleration that
// shrinks as that speed nears the target.
Msg wind_continuous(Object_id id, Msg object)
{
    const sWind* v = volume_kind_of<sWind>(id, wind_class);
    sK_mobile* o = k_mobile_of(static_cast<Object_id>(object));
    // Leaving on a target speed of 0 also protects the division by tgt further down.
    if (!v || !o || v->tgt_speed == 0 || (v->base_accel == 0 && v->rel_accel == 0))
        return 0;
    set_player_alert(static_cast<Object_id>(object), ALERT_GRAVITY);
    GVector w{};
    // Turns the volume's local forward axis into world space. 4096 stands for 1.0, which the
    // shifts by 12 below take out again.
    rotate_vector({0, 0, 4096}, w, v->matrix ? v->matrix : &v->orientation);
    const std::int64_t p[3] = {(std::int64_t{o->velocity.x} * w.x) >> 12, (std::int64_t{o->velocity.y} * w.y) >> 12,
                               (std::int64_t{o->velocity.z} * w.z) >> 12};
    // The sum of the three products is the dot product of velocity and wind direction; its sign
    // tells whether the object moves with the wind or against it.
    const bool along = p[0] + p[1] + p[2] > 0;
    std::int64_t a[3] = {std::llabs(p[0]), std::llabs(p[1]), std::llabs(p[2])};
    std::sort(a, a + 3);
    // A length estimate without a square root: the largest part plus a quarter of each of the
    // others. Parts of 300, 0 and 400 give 400 + 75 + 0 = 475, where the exact length is 500.
    const std::int64_t s = a[2] + a[1] / 4 + a[0] / 4;
    // An object that already moves with the wind at the target speed or faster gets no push.
    if (s >= v->tgt_speed && along)
        return id;
    const std::int64_t tgt = v->tgt_speed, rel = v->rel_accel;
    std::int64_t b = std::int64_t{v->base_accel} * 8;
    // The push is 8 times base_accel plus a share for the missing speed. With tgt 800, rel 16,
    // base 2 and s 300 along the wind: (12800 + 100) / 16 = 806, less 300 is 506, times 16 times 8
    // over 800 is 80, so b is 96. An object moving against the wind counts as having speed 0. The
    // test on rel avoids dividing by 0.
    if (rel != 0)
        b += ((tgt * rel + (tgt >> 3)) / rel - (along ? s : 0)) * rel * 8 / tgt;
    GVector accel{narrow32(b * w.x / 256), narrow32(b * w.y / 256), narrow32(b * w.z / 256)};
    // A push that truncates to zero on all three axes is not sent. The message carries the address
    // of a local, which is valid only while the send runs.
    if (accel.x || accel.y || accel.z)
        send_msg1(static_cast<Object_id>(object), sel_add_accel, to_msg(&accel));
    return id;
}

// Writes target speed, relative and base acceleration after the volume's own state;
// wind_load_state depends on this order.
Msg wind_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sWind* v = after_parent_state(volume_kind_of<sWind>(id, wind_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    const std::int32_t a[] = {v->tgt_speed, v->rel_accel, v->base_accel};
    return write_state_ints(f, a, 3) ? 1 : 0;
}

Msg wind_load_state(Object_id id, Msg file)
{
    std::int32_t a[3] = {};
    sfile* f = nullptr;
    sWind* v = after_parent_state(volume_kind_of<sWind>(id, wind_class), id, volume_class, file, &f);
    // The numbers are read into a local array first, so a failed read leaves the volume's wind as
    // it was.
    if (!v || !read_state_ints(f, a, 3))
        return 0;
    v->tgt_speed = a[0];
    v->rel_accel = a[1];
    v->base_accel = a[2];
    return 1;
}

// A decimal number times 128, truncated, held within 32 bits.
std::int32_t damping_value(const char* word)
{
    const double d = std::strtod(word, nullptr) * 128.0;
    // Only a NaN differs from itself. strtod can return one, and converting it to an integer would
    // be undefined.
    if (!(d == d))
        return 0;
    // "0.5" becomes 64 and "1.25" becomes 160; a word that does not start with a number gives 0.
    return static_cast<std::int32_t>(std::clamp(std::trunc(d), -2147483647.0, 2147483647.0));
}

Msg damping_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sDamping* v = volume_kind_of<sDamping>(id, damping_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->entry = v->exit = 0;
    v->vflags |= VOL_DAMPING;
    if (!block || queued_for_kill(id))
        return id;
    char word[64] = {};
    // "reset" is stored as -1. A number below 0 is stored as a negative too, "-1" as -128, and
    // damping_entry treats all negatives alike.
    if (param_find_key(block, ":entry") && (param_read_string(block, word, sizeof word), word[0]))
        v->entry = std::strcmp(word, "reset") == 0 ? -1 : damping_value(word);
    // Emptied again so that an ":exit" without a value cannot pick up the word read for ":entry".
    word[0] = '\0';
    // "reset" has no special meaning here: as a number it gives 0, which leaves the damping alone
    // on exit.
    if (param_find_key(block, ":exit") && (param_read_string(block, word, sizeof word), word[0]))
        v->exit = damping_value(word);
    return id;
}

Msg damping_entry(Object_id id, Msg object)
{
    const sDamping* v = volume_kind_of<sDamping>(id, damping_class);
    sK_mobile* o = k_mobile_of(static_cast<Object_id>(object));
    if (!v || !o)
        return 0;
    // 0 leaves the object's damping as it is, a negative value sets it to 0 and a positive one is
    // taken over.
    if (v->entry != 0)
        o->damping = v->entry > 0 ? v->entry : 0;
    return id;
}

Msg damping_exit(Object_id id, Msg object)
{
    const sDamping* v = volume_kind_of<sDamping>(id, damping_class);
    sK_mobile* o = k_mobile_of(static_cast<Object_id>(object));
    if (!v || !o)
        return 0;
    if (v->exit != 0)
        o->damping = v->exit;
    return id;
}

Msg damping_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sDamping* v = after_parent_state(volume_kind_of<sDamping>(id, damping_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    const std::int32_t a[] = {v->entry, v->exit};
    return write_state_ints(f, a, 2) ? 1 : 0;
}

Msg damping_load_state(Object_id id, Msg file)
{
    std::int32_t a[2] = {};
    sfile* f = nullptr;
    sDamping* v = after_parent_state(volume_kind_of<sDamping>(id, damping_class), id, volume_class, file, &f);
    // Both values are read before either is stored, so a short file does not leave the volume half
    // changed.
    if (!v || !read_state_ints(f, a, 2))
        return 0;
    v->entry = a[0];
    v->exit = a[1];
    return 1;
}

// A Booster adds just its flag to the volume and has no fields of its own, hence no save or load
// methods either.
Msg booster_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sVolume* v = volume_kind_of<sVolume>(id, booster_class);
    if (!v)
        return 0;
    v->vflags |= VOL_BOOSTER;
    return id;
}

// Only the craft family carries a booster flag; other objects are left alone.
Msg booster_entry(Object_id id, Msg object)
{
    const sVolume* v = volume_kind_of<sVolume>(id, booster_class);
    // The hook answers the address of the craft's booster word, so the changes below reach the
    // craft directly. Null means no hook or not a craft.
    std::int32_t* booster =
        v && shell_links.craft_booster ? shell_links.craft_booster(static_cast<Object_id>(object)) : nullptr;
    if (!booster)
        return 0;
    // With the counter above 0 a craft without a booster gets one; a craft that has one keeps it
    // and falls through to the answer below. A counter of 0 changes nothing.
    if (v->on > 0 && *booster == 0) {
        *booster = 1;
        return 1;
    }
    if (v->on < 0 && *booster)
        *booster = 0;
    return *booster;
}

}  // namespace

sClass* define_wind_class()
{
    sClass* c = new_class(sizeof(sClass), "Wind", sizeof(sWind), volume_class);
    // Wind acts only while an object is inside, so entry and exit are replaced with
    // volume_no_action.
    add_methods(c, {
                       pointer_method("fd_read", wind_fd_read),
                       method("entry_action", volume_no_action),
                       method("continuous_action", wind_continuous),
                       method("exit_action", volume_no_action),
                       pointer_method("save_state", wind_save_state),
                       pointer_method("load_state", wind_load_state),
                   });
    intern_selectors({"add_accel"});
    sel_add_accel = getsym("add_accel");
    wind_class = c;
    return c;
}

sClass* define_damping_class()
{
    sClass* c = new_class(sizeof(sClass), "Damping", sizeof(sDamping), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", damping_fd_read),
                       method("entry_action", damping_entry),
                       method("continuous_action", volume_no_action),
                       method("exit_action", damping_exit),
                       pointer_method("save_state", damping_save_state),
                       pointer_method("load_state", damping_load_state),
                   });
    damping_class = c;
    return c;
}

sClass* define_booster_class()
{
    sClass* c = new_class(sizeof(sClass), "Booster", sizeof(sVolume), volume_class);
    // Only reading and entry are replaced; the volume class's continuous and exit actions stay in
    // force.
    add_methods(c, {
                       pointer_method("fd_read", booster_fd_read),
                       method("entry_action", booster_entry),
                   });
    booster_class = c;
    return c;
}
