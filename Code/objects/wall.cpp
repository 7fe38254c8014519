// Walls, BigShip, ThruWall, the front-end walls and CompLev (see wall.h).

#include "Code/objects/wall.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "framework/app_loop.h"
#include "World/shape.h"

sClass* wall_class = nullptr;
sClass* bigship_class = nullptr;
sClass* thruwall_class = nullptr;
sClass* guiwall_class = nullptr;
sClass* guithruwall_class = nullptr;
sClass* complev_class = nullptr;
Bigship_links bigship_links{};

namespace {

// Filled by define_wall_class and sent by complev_update; the class has to be defined before a
// timer can run out.
sSymbol* sel_player_completed = nullptr;

constexpr std::int32_t BIGSHIP_EXPLOSION_SIZE = 200;
// 1500 hundredths are the 15 seconds between a BigShip's destruction and the end of the level.
constexpr std::int32_t BIGSHIP_COMPLETION_TIME = 1500;  // hundredths

// Brings the object's active state in its environment up to date from env_mask. It answers id even
// when the object has no K_world record, so a missing record does not show in the answer. Both
// "update" and "video_silent" run it.
Msg wall_update(Object_id id)
{
    if (const sK_world* w = k_world_of(id))
        update_world_env_active(id, w->env_mask);
    return id;
}

// The shape's name is read while the object still exists, so the release is queued before the
// parent's destroy runs. An object without a shape goes straight to the parent.
Msg wall_destroy(Object_id id)
{
    if (sK_world* w = k_world_of(id); w && w->shape)
        defer_shape_release(w->shape->name);
    return resend_msg_to_class0(k_world_class, id);
}

// Makes the effects, starts the level's end timer, then lets K_world do the real kill. The parent
// comes last because the effects read the position and the render node of the living object.
Msg bigship_kill(Object_id id)
{
    if (sK_world* w = k_world_of(id)) {
        if (bigship_links.new_explosion)
            bigship_links.new_explosion(w->pos, GVector{0, 0, 0}, BIGSHIP_EXPLOSION_SIZE, 1, 1, 1);
        if (w->render_node && bigship_links.shatter_shape_nodes_random)
            bigship_links.shatter_shape_nodes_random(w->render_node, 1000, 20, 1000, id);
    }
    // Without the CompLev class the timer id is 0, complev_of is relied on to answer null for it,
    // and the ship dies without ending the level.
    const Object_id timer = complev_class ? new_object(complev_class) : 0;
    if (sCompLev* c = complev_of(timer)) {
        // The count is filled in before the timer is attached: complev_update reports completion
        // as soon as it finds 0 or less, so a timer running with an unset count could end the
        // level at once.
        c->countdown = BIGSHIP_COMPLETION_TIME;
        attach_object(timer);
    }
    resend_msg_to_class0(k_world_class, id);
    return id;
}

// Answers 0 whatever the object and the message are, so a ThruWall never counts as solid for the
// sender.
Msg thruwall_treat_as_solid(Object_id, Msg)
{
    return 0;
}

// Reads the block with K_world's own reader, then marks the object as not hit. The flag is set
// after the read so that the reader cannot overwrite it. Answers 1, not the id, on success.
Msg thruwall_fd_read(Object_id id, Msg block)
{
    send_msg_to_class1(k_world_class, id, engine_sel.fd_read, block);
    sK_world* w = k_world_of(id);
    if (!w)
        return 0;
    w->render_flags |= EF_NOT_HIT;
    return 1;
}

}  // namespace

// The parent's reset runs first, so ENV_ALL replaces whatever mask it left.
Msg front_end_reset(sClass* parent, Object_id id)
{
    resend_msg_to_class0(parent, id);
    sK_world* w = k_world_of(id);
    if (!w)
        return 0;
    w->env_mask = ENV_ALL;
    return id;
}

// The front end's walls and rooms exist in both environments unless their
// block names one: the shared reader would leave them inside only.
Msg front_end_fd_read(sClass* parent, Object_id id, Msg block_msg)
{
    // The parent reads the block first and its answer is passed on unchanged, even when the mask
    // is widened afterwards.
    const Msg answer = send_msg_to_class1(parent, id, engine_sel.fd_read, block_msg);
    sK_world* w = k_world_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    // All three keys have to be absent. A block with ":space_only", for instance, keeps the mask
    // the parent read from it.
    if (w && block && !param_find_key(block, ":inside_only") && !param_find_key(block, ":space_only") &&
        !param_find_key(block, ":all_environments"))
        w->env_mask = ENV_ALL;
    return answer;
}

namespace {

// Names Wall's class outright as the parent, since GuiWall is a copy of Wall and not its
// descendant.
Msg guiwall_fd_read(Object_id id, Msg block)
{
    return front_end_fd_read(wall_class, id, block);
}

// Goes through ThruWall's reader, which adds EF_NOT_HIT, before the environment mask is settled.
Msg guithruwall_fd_read(Object_id id, Msg block)
{
    return front_end_fd_read(thruwall_class, id, block);
}

Msg guiwall_reset(Object_id id)
{
    return front_end_reset(wall_class, id);
}

Msg guithruwall_reset(Object_id id)
{
    return front_end_reset(thruwall_class, id);
}

// Counts down by the frame's time and, on reaching 0 or less, tells the player's craft and kills
// itself.
Msg complev_update(Object_id id)
{
    sCompLev* c = complev_of(id);
    if (!c)
        return 0;
    // One queued to die (one the difficulty filter turned away, when a game
    // is started from a level and the load's kills are not flushed before the
    // frame's update) completes nothing.
    if (queued_for_kill(id))
        return id;
    // With frames of 5 hundredths, a count of 1500 runs out on the 300th update.
    c->countdown -= frame_time;
    if (c->countdown <= 0) {
        // The craft is not looked for: a send to no object answers 0.
        send_msg1(player_id, sel_player_completed, id);
        // Should the timer be updated again while its kill is still queued, the test above stops
        // it from reporting twice.
        send_msg0(id, engine_sel.kill);
    }
    return id;
}

// K_world's state goes into the file first and the countdown after it; complev_load_state reads
// them back in that order.
Msg complev_save_state(Object_id id, Msg file)
{
    sCompLev* c = complev_of(id);
    if (!c || !send_msg_to_class1(k_world_class, id, engine_sel.save_state, file))
        return 0;
    write_state_ints(from_msg<sfile>(file), &c->countdown, 1);
    return id;
}

Msg complev_load_state(Object_id id, Msg file)
{
    sCompLev* c = complev_of(id);
    if (!c || !send_msg_to_class1(k_world_class, id, engine_sel.load_state, file))
        return 0;
    return read_state_ints(from_msg<sfile>(file), &c->countdown, 1) ? id : 0;
}

}  // namespace

// Answers null for an id without a class, before CompLev is registered, or when the object's
// record is too small to hold the countdown.
sCompLev* complev_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !complev_class || cls->instance_size < static_cast<int>(sizeof(sCompLev)))
        return nullptr;
    return instance_of<sCompLev>(id);
}

Msg level_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_LEVEL);
    return id;
}

// Needs k_world_class to exist already. Each copy is made after its source has been given its
// methods, so that it starts out with them and replaces only what differs.
sClass* define_wall_class()
{
    sClass* wall = new_class(sizeof(sClass), "Wall", sizeof(sK_world), k_world_class);
    add_methods(wall, {
                          method("update", wall_update),
                          method("video_silent", wall_update),
                          method("pre_load", level_pre_load),
                          method("destroy", wall_destroy),
                      });
    wall_class = wall;

    // Both kill messages run the same handler, so the effects and the timer come with either one.
    bigship_class = copy_class(wall, "BigShip");
    add_methods(bigship_class, {
                                   method("kill", bigship_kill),
                                   method("video_kill", bigship_kill),
                               });

    thruwall_class = copy_class(wall, "ThruWall");
    add_methods(thruwall_class, {
                                    method("treat_as_solid", thruwall_treat_as_solid),
                                    pointer_method("fd_read", thruwall_fd_read),
                                });

    guiwall_class = copy_class(wall, "GuiWall");
    add_methods(guiwall_class, {
                                   method("pre_load", front_end_pre_load),
                                   method("reset", guiwall_reset),
                                   pointer_method("fd_read", guiwall_fd_read),
                               });

    // Copied from ThruWall and not from Wall, which brings treat_as_solid along; only the loading,
    // reset and reading methods are replaced.
    guithruwall_class = copy_class(thruwall_class, "GuiThruWall");
    add_methods(guithruwall_class, {
                                       method("pre_load", front_end_pre_load),
                                       method("reset", guithruwall_reset),
                                       pointer_method("fd_read", guithruwall_fd_read),
                                   });

    // The timer derives from K_world directly and has no shape loading of its own; its record adds
    // just the countdown.
    complev_class = new_class(sizeof(sClass), "CompLev", sizeof(sCompLev), k_world_class);
    add_methods(complev_class, {
                                   method("update", complev_update),
                                   pointer_method("save_state", complev_save_state),
                                   pointer_method("load_state", complev_load_state),
                               });
    intern_selectors({"kill", "player_completed"});
    sel_player_completed = getsym("player_completed");
    return wall;
}
