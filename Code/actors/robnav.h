// Robnav: the navigation nodes of a level that robots follow when they chase
// the player out of sight or flee, with the level's robnav file, the searches
// over the graph and the editing commands that place, join, delete and save
// nodes.
//
// A node has a radius (a robot nearer than it has reached it), a level (a
// robot follows only nodes whose level is below its pursuit level) and a list
// of neighbour ids. Every node of the world is on robnavs_list.
//
// The robnav file is the level file's name with its last character made "n":
//   ROBNEW name x y z radius level   (file units; a node made at run time)
//   ROBNAV name count n1 ... ncount  (the node's neighbours)
// with "#" comments. It is read from the writable folder first, then the data
// folder; a missing file is no error (the level then has no pursuits). Any
// fault in it stops the program naming the line. Saving writes it into the
// writable folder. Main thread only.
#pragma once

#include "Code/objects/kbase.h"

#include <cstdint>
#include <string>

struct sList_node;
struct spath;

struct sRobnav : sK_world {
    sList_node* neighbours;
    std::int32_t radius;
    std::int32_t made_at_run_time;
    std::int32_t level;
};

constexpr std::int32_t ROBNAV_WORD_MAX = 32;
constexpr std::int32_t ROBNAV_DEFAULT_RADIUS = 5120;

extern sClass* robnav_class;
// Set by a successful load; cleared by every load attempt.
extern std::int32_t robnav_file_loaded;

sClass* define_robnav_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_robnav_links();
sRobnav* robnav_of(Object_id id);

// The robnav file name of a level file ("demo.dat" -> "demo.dan").
std::string robnav_file_name(const char* level_file);
// Loads the current level's file (from the player's slot record); 1 when found.
std::int32_t load_robnav_file();
// Reads one robnav file from the folder (the writable one first when
// `first` is given); 1 when found. Rooms of all nodes are set afterwards.
std::int32_t load_robnav_file_named(const spath* first, const spath* path, const char* name);
void parse_robnav_text(const std::string& text, const char* file);
// Writes every node: ROBNEW records of run-time nodes, then ROBNAV of all.
std::int32_t save_robnav_file();
std::int32_t save_robnav_file_named(const spath* path, const char* name);

void add_to_robnav_list(Object_id node);
void unique_robnav_name(char* buffer, std::size_t size, const char* prefix);
Object_id new_robnav(Object_id at);
Object_id move_robnav_cursor(std::int32_t forward);
Object_id robnav_cursor();
void reset_robnav_cursor();
void link_current_robnav();
void delete_current_robnav();
void set_robnav_link_distance(std::int32_t step);
// The distance the craft constants give (LINK_MAX_LENGTH, whole units; 0 or
// less: 75): the link distance becomes it, and step 0 above goes back to it.
void use_robnav_link_distance(std::int32_t distance);
// The editing commands of the control bindings (snap, next, prev, save, gen,
// del, vis_res, vis_inc, vis_dec: 0..8).
void robnav_edit(std::int32_t op);

// Moves *current to a neighbour nearer the object (or, without one, to the
// nearest node under 30 units); 1 when it changed.
std::int32_t robnav_nearest_changed(Object_id object, Object_id* current);
// The nearest node of the list within the limit that is closer than 10 units
// or in clear sight of the object; 1 when one was chosen.
std::int32_t nearest_visible_node(Object_id object, Object_id* out, sList_node* list, std::int32_t limit);
void emergency_room_jump(Object_id robot, Object_id room);
// 1 when a ray from a to b over their distance meets no polygon of the view.
std::int32_t robnav_ray_clear(const GVector& a, const GVector& b);
