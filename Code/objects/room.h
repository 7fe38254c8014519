// Rooms: the inside of a level is divided into rooms. A Room is a wall whose
// shape is the room's geometry and which carries an oriented box, the part of
// space that belongs to it, in its own frame. Objects keep the room they are
// in and, where two rooms meet, a second room; track_object_room keeps them up
// to date by trying the last room, the second room and the last room's
// neighbours before searching rooms_list.
//
// Each room names the rooms that cannot be seen from it (its exclusions:
// symbols whose values name Room objects, or an Excvol standing for the rooms
// inside it); every frame apply_room_exclusions hides the rooms named by the
// list of the view's room for that frame.
//
// An inconsistent room of a world file is a data error: it stops the program
// with the messages given below. GuiRoom is a copy of Room's class (a sibling,
// not a descendant) for the front end, in both environments. Main thread only.
#pragma once

#include <string>

#include "Code/objects/wall.h"
#include "core/list.h"

struct sRoom : sK_world {
    std::int32_t roomvol_count;
    GVector box_min;   // position units, the room's frame
    GVector box_max;
    std::int32_t* roomvols;  // roomvol_count boxes of six values (min, max), or none
    std::int32_t neighbour_count;
    Object_id* neighbours;   // rooms whose boxes touch this one, in rooms_list order
    std::int32_t reach;      // no point farther than this on an axis is inside
    sList_node* exclusions;  // symbols of the rooms hidden while the view is here
    std::int32_t excluded;   // hidden by the view's room this frame
};

extern sClass* room_class;
extern sClass* guiroom_class;

// Room, then GuiRoom as its copy.
sClass* define_room_class();
// Fills the module's slots of the link tables (the objects binding step calls it).
void bind_room_links();

// The instance of a Room or GuiRoom (or a descendant); null otherwise.
sRoom* room_of(Object_id id);

// 1 when the position lies in the room's box (faces inclusive); 0 otherwise,
// also for an id without a room instance.
std::int32_t point_in_room(Object_id room, const GVector& p);
// The first room of rooms_list holding the position; 0 when none does.
Object_id find_room_containing(const GVector& p);
// Updates an object's room and second room from its position.
void track_object_room(Object_id object, Object_id* room, Object_id* second_room);
// 1 when a corner of either room's box lies in the other's box grown by 512.
std::int32_t rooms_overlap(Object_id a, Object_id b);
// Fills every room's neighbours (the old lists are freed first).
void build_room_neighbours();
// Resolves every room's exclusions after a level's world file is read: names
// of Excvols become the rooms inside them. A name that is no room or Excvol
// of the world stops the game; room_exclude_fault answers it instead ("" when
// every name resolves), for a saved game, whose names come from the player's file.
void check_room_exclude_list();
std::string room_exclude_fault();
// Adds the rooms whose positions lie in the volume (switched on or not) to the
// room's exclusions, naming unnamed ones "room%d".
void replace_excvol_stuff(sRoom* room, Object_id volume);
// Hides the rooms named by the room's exclusions for this frame; a name that
// no longer names an object is skipped. Room 0 excludes nothing.
void apply_room_exclusions(Object_id room);
// The frame's exclusion step: the rooms named by the room of the view object,
// when that is a moving object.
void apply_view_room_exclusions();
