// The role lists of the current world and the list helpers of the game's
// objects: membership by kind bits, pruning of dead ids, class ancestry, and
// the integer and name lists kept in state files.
//
// The list heads are the current world's (its game controller swaps them in
// and out, see gamectrl.h); a head that is none means the list does not exist
// now, and then set_list_membership leaves both the list and the object's bits
// alone. Main thread only.
#pragma once

#include "core/fileio.h"
#include "core/list.h"
#include "World/class.h"

#include <cstdint>

// Kind bits of set_list_membership; the in-list bit is the kind bit << 8.
constexpr std::int32_t LIST_TARGET = 0x01;
constexpr std::int32_t LIST_BODY = 0x02;
constexpr std::int32_t LIST_VOLUME_TESTED = 0x08;
constexpr std::int32_t LIST_PICKUP = 0x20;
constexpr std::int32_t LIST_NETMASTER = 0x40;
constexpr std::int32_t LIST_IN_SHIFT = 8;
// Other bits of the list flags word.
constexpr std::int32_t LIST_CLOAKED = 0x80;

// Longest integer or name list a state file holds.
constexpr std::int32_t ID_LIST_MAX = 2000;

extern sList_node* bodies_list;
extern sList_node* targets_list;
extern sList_node* pickups_list;
extern sList_node* vol_objects_list;
extern sList_node* volumes_list;
extern sList_node* lights_list;
extern sList_node* rooms_list;
extern sList_node* collvols_list;
extern sList_node* ctfflags_list;
extern sList_node* navaids_list;
extern sList_node* robnavs_list;
extern sList_node* transits_list;
extern sList_node* netmaster_list;  // the network game's own, not a controller's

// Gives every object on the role lists its kind and in-list bits again:
// state files keep the lists but not the objects' bits, so after a load the
// objects would count as on no list (and volumes would pass the craft by).
void mark_list_members();
// Puts the object on exactly the lists whose kind bits flags holds (pickups,
// targets, bodies, vol_objects, netmaster) and off the others it is on.
void set_list_membership(Object_id id, std::int32_t flags);
// Takes every id that no longer names an object with an instance off the list.
void prune_dead_ids(sList_node* list);
// The first node after the head holding key; none when there is none.
sList_node* list_find_node(std::uintptr_t key, sList_node* list);
// 1 when cls is ancestor or descends from it; the root class Base is never
// tested, so every answer for Base is 0. Stops on a missing argument.
std::int32_t is_ancestor(const sClass* cls, const sClass* ancestor);

// Integer lists: "<count> <v> <v> ..." on one line, no line end. A list longer
// than ID_LIST_MAX is cut to its first ID_LIST_MAX values. Answers 1 when
// written.
std::int32_t SaveIntList(sfile* f, sList_node* list);
// Appends the saved values at the tail; 0 (nothing appended) for a count
// outside 0..ID_LIST_MAX or a short file. Stops on a missing list.
std::int32_t LoadIntList(sfile* f, sList_node* list);

using Save_one = void (*)(sfile* f, sList_node* node);
using Load_one = std::int32_t (*)(sfile* f, sList_node* list);
// Name lists: "<count> " then each entry by save_one, then a line end.
std::int32_t SaveIDList(Save_one save_one, sfile* f, sList_node* list);
std::int32_t LoadIDList(Load_one load_one, sfile* f, sList_node* list);
// Entries of name lists: a node holding a symbol as a quoted name line.
void save_name_node(sfile* f, sList_node* node);
std::int32_t load_name_node(sfile* f, sList_node* list);

// The list flag of a network copy of another machine's object (its Netobj).
constexpr std::uint32_t NET_LIST_COPY = 0x01000000;
