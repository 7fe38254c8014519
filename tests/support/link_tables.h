// The game's link and hook tables and its standalone hooks, walked slot by
// slot: what the game's own set-up left empty, and the slots it bound from
// more than one place.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/explode.h"
#include "Code/actors/hud.h"
#include "Code/actors/robot.h"
#include "Code/actors/waypoint.h"
#include "Code/actors/weapons.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/camera.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/realobj.h"
#include "Code/objects/slots.h"
#include "Code/objects/sounds.h"
#include "Code/objects/visual.h"
#include "Code/objects/wall.h"
#include "Code/shell/cheats.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/savegame.h"

namespace korv_test {

struct Link_table {
    const char* name;
    void* base;
    std::size_t size;
};

// Every table is made of pointers only, so that it can be walked word by word.
template <class T>
constexpr Link_table link_table(const char* name, T& table)
{
    static_assert(sizeof(T) % sizeof(void*) == 0 && alignof(T) == alignof(void*), "a table of pointers");
    return Link_table{name, &table, sizeof(T)};
}

#define KORV_LINK_TABLE(t) ::korv_test::link_table(#t, t)

inline std::vector<Link_table> game_link_tables()
{
    return {
        KORV_LINK_TABLE(shell_links),       KORV_LINK_TABLE(control_links),
        KORV_LINK_TABLE(frame_hooks),       KORV_LINK_TABLE(shell_hooks),
        KORV_LINK_TABLE(cheat_hooks),       KORV_LINK_TABLE(weapon_links),
        KORV_LINK_TABLE(weapon_hooks),      KORV_LINK_TABLE(robot_links),
        KORV_LINK_TABLE(net_game_links),    KORV_LINK_TABLE(net_player_links),
        KORV_LINK_TABLE(net_frame_links),   KORV_LINK_TABLE(visual_links),
        KORV_LINK_TABLE(bigship_links),     KORV_LINK_TABLE(camera_craft_links),
        KORV_LINK_TABLE(savegame_progress), KORV_LINK_TABLE(next_level_loader),
        KORV_LINK_TABLE(next_level_menus),  KORV_LINK_TABLE(new_particle_line_hook),
        KORV_LINK_TABLE(robnav_nearest_hook), KORV_LINK_TABLE(explosion_announce_hook),
        KORV_LINK_TABLE(shatter_shape_nodes_hook), KORV_LINK_TABLE(new_deadobj_hook),
        KORV_LINK_TABLE(waypoint_explosion_hook), KORV_LINK_TABLE(weapon_sound_walk),
        KORV_LINK_TABLE(craft_net_links),
    };
}

// A slot the game leaves empty on purpose, with the reason.
struct Empty_slot {
    const void* slot;
    const char* reason;
};

// Calls each(table, word index, slot address, bound) for every word of every table.
template <class Each>
void for_each_slot(Each each)
{
    for (const Link_table& t : game_link_tables())
        for (std::size_t offset = 0; offset < t.size; offset += sizeof(void*)) {
            const char* word = static_cast<const char*>(t.base) + offset;
            void* value = nullptr;
            std::memcpy(&value, word, sizeof value);
            each(t, offset / sizeof(void*), static_cast<const void*>(word), value != nullptr);
        }
}

// The empty slots of the tables that are not among the allowed ones, each
// named by its table, its word and the nearest bound slot before it.
inline std::vector<std::string> unexpected_empty_slots(const std::vector<Empty_slot>& allowed)
{
    std::vector<std::string> found;
    const void* table = nullptr;
    std::string after;
    for_each_slot([&](const Link_table& t, std::size_t index, const void* word, bool bound) {
        if (table != t.base) {
            table = t.base;
            after = "its start";
        }
        if (bound) {
            if (const Slot_binding* b = find_slot_binding(word))
                after = b->name;
            return;
        }
        bool listed = false;
        for (const Empty_slot& e : allowed)
            listed = listed || e.slot == word;
        if (!listed)
            found.push_back(std::string(t.name) + " word " + std::to_string(index) + " (after " + after + ")");
    });
    return found;
}

// The bound slots whose last binding was made outside the set-up's binding
// steps (a table filled somewhere else), each with the place that bound it.
inline std::vector<std::string> slots_bound_outside_steps()
{
    std::vector<std::string> found;
    for_each_slot([&](const Link_table&, std::size_t, const void* word, bool bound) {
        if (const Slot_binding* b = bound ? find_slot_binding(word) : nullptr; b && b->step.empty())
            found.push_back(b->name + " at " + b->where);
    });
    return found;
}

// Clears every table but the one filled where it is defined, so that what
// a walk finds was bound by the set-up that follows.
inline void clear_game_link_tables()
{
    for (const Link_table& t : game_link_tables())
        if (t.base != &savegame_progress)
            std::memset(t.base, 0, t.size);
}

}  // namespace korv_test
