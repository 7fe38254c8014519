// Volume kinds with a stand-in for the player's craft: a K_mobile class that
// carries the craft's alerts and booster words (reached through the shell
// links as the real craft's are), a View_visuals record it answers to
// get_visuals, and a log of the craft messages that volumes send it.
#pragma once

#include "Code/objects/classdef.h"
#include "Code/objects/visual.h"
#include "game/volume_fixture.h"

struct sStandin_craft : sK_mobile {
    std::int32_t alerts;
    std::int32_t booster;
    View_visuals visuals;
    std::int32_t fixedcam;  // answers is_fixedcam with it
    GVector placed_at;      // the last setposn
    std::int32_t setposn_count;
    std::int32_t safety;    // the last safety_catch switch, -1 none
    Object_id safety_volume;
    std::int32_t teleported;
    std::int32_t entering_space, leaving_space;
};

inline sClass* standin_craft_class = nullptr;

inline sStandin_craft* standin_of(Object_id id)
{
    return object_class(id) == standin_craft_class ? instance_of<sStandin_craft>(id) : nullptr;
}

namespace standin {

inline Msg get_visuals(Object_id id)
{
    sStandin_craft* c = standin_of(id);
    return c ? to_msg(&c->visuals) : 0;
}
inline Msg is_fixedcam(Object_id id)
{
    return standin_of(id)->fixedcam;
}
inline Msg setposn(Object_id id, Msg pos, Msg)
{
    sStandin_craft* c = standin_of(id);
    c->placed_at = *from_msg<GVector>(pos);
    c->pos = c->placed_at;
    ++c->setposn_count;
    return id;
}
inline Msg safety_catch(Object_id id, Msg volume, Msg on)
{
    sStandin_craft* c = standin_of(id);
    c->safety = static_cast<std::int32_t>(on);
    c->safety_volume = static_cast<Object_id>(volume);
    return id;
}
inline Msg teleport(Object_id id)
{
    ++standin_of(id)->teleported;
    return id;
}
inline Msg entering_space(Object_id id)
{
    ++standin_of(id)->entering_space;
    return id;
}
inline Msg leaving_space(Object_id id)
{
    ++standin_of(id)->leaving_space;
    return id;
}

}  // namespace standin

class Craft_volumes : public Volume_kinds {
protected:
    void SetUp() override
    {
        Volume_kinds::SetUp();
        standin_craft_class =
            new_class(sizeof(sK_mobile_class), "Standincraft", sizeof(sStandin_craft), k_mobile_class);
        add_methods(standin_craft_class, {
                                             method("get_visuals", standin::get_visuals),
                                             method("is_fixedcam", standin::is_fixedcam),
                                             method("setposn", standin::setposn),
                                             method("safety_catch", standin::safety_catch),
                                             method("teleport", standin::teleport),
                                             method("entering_space", standin::entering_space),
                                             method("leaving_space", standin::leaving_space),
                                         });
        shell_links.craft_alerts = [](Object_id id) { return standin_of(id) ? &standin_of(id)->alerts : nullptr; };
        shell_links.craft_booster = [](Object_id id) {
            return standin_of(id) ? &standin_of(id)->booster : nullptr;
        };
    }
    // A craft at the position, tested by the volumes with the mask; the
    // player's when `player`.
    Object_id craft(GVector pos, std::int32_t mask, bool player = true)
    {
        Object_id id = new_object(standin_craft_class);
        sStandin_craft* c = standin_of(id);
        c->pos = pos;
        c->vflags = mask;
        c->visuals = default_visuals;
        c->safety = -1;
        set_list_membership(id, LIST_VOLUME_TESTED);
        if (player)
            player_id = id;
        return id;
    }
};
