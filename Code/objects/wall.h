// Walls: the static scenery of a level. Wall is a K_world object drawn and
// collided with like any other; BigShip is a wall-like craft that explodes,
// breaks into debris and ends the level 15 seconds after it is destroyed;
// ThruWall lets moving objects and ray casts through; GuiWall and
// GuiThruWall are the front end's walls (shapes from the front-end folder,
// in both environments). CompLev is the invisible timer that reports the level
// completed to the player's craft when it runs out.
//
// BigShip, ThruWall and GuiWall are copies of Wall's class record (siblings
// of Wall, not descendants), GuiThruWall a copy of ThruWall's.
//
// level_pre_load is the `pre_load` of every class whose shapes live in the
// episode's level folder (walls, doors, moving walls, fans, switches,
// surfaces, some robots). Main thread only.
#pragma once

#include "Code/objects/kbase.h"

struct GElement;

struct sCompLev : sK_world {
    std::int32_t countdown;  // hundredths of a second left
};

extern sClass* wall_class;
extern sClass* bigship_class;
extern sClass* thruwall_class;
extern sClass* guiwall_class;
extern sClass* guithruwall_class;
extern sClass* complev_class;

// Wall, BigShip, ThruWall, GuiWall, GuiThruWall and CompLev, in this order.
sClass* define_wall_class();

sCompLev* complev_of(Object_id id);

// Selects the episode's level folder for the shapes that follow; answers id.
Msg level_pre_load(Object_id id);
// The reset and fd_read of the front end's walls and rooms: the parent
// class's, then both environments (fd_read: unless the block names one).
Msg front_end_reset(sClass* parent, Object_id id);
Msg front_end_fd_read(sClass* parent, Object_id id, Msg block);

// The effects a destroyed BigShip makes, filled by the explosion and debris
// classes when they are registered; while a slot is empty that effect is left
// out.
struct Bigship_links {
    // An explosion at pos (velocity, size, kind, announce to the other
    // players, kept out of a replay being recorded).
    void (*new_explosion)(const GVector& pos, const GVector& velocity, std::int32_t size, std::int32_t kind,
                          std::int32_t announce, std::int32_t not_recorded);
    // Every part of the node flies off as debris ending in an explosion.
    void (*shatter_shape_nodes_random)(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                       Object_id owner);
};
extern Bigship_links bigship_links;
