// Designer-wired message links (event lists) and Reporter, the physical
// object that fires three of them: when it is killed, and when its activation
// count rises above 0 or falls back to 0 or below.
//
// One event list is a message, an argument count (0: the message alone; 1 or
// below 0: the sender's id; 2 or more: the sender's id and `arg`), and the
// names of its receivers. Receivers are held by name and looked up each time
// the list fires: a name bound to no object at that moment is skipped. Names
// are added at the head, so a list fires in the reverse of the order it was
// read in. A saved list names its targets in the order they were read, so a
// loaded list fires as the saved one did.
//
// In a parameter block a list stands in its own parentheses:
//
//   ( :ON_DESTROY 1 open_sesame door1 door2 )
//
// A selector whose methods take pointers (a vector, a file, a block; see
// takes_pointers in World/class.h) is never sent by an event list, nor by the
// other messages a level file names (a door's :sym, a pickup's message, a
// keybot's action): their numbers would be taken as addresses. Main thread
// only.
#pragma once

#include "Code/objects/realobj.h"

struct sParam_block;
struct sfile;

struct Event_target {
    sSymbol* name;
    Event_target* next;
};

struct Event_list {
    sSymbol* message;  // none: the list fires nothing
    std::int32_t nargs;
    std::int32_t arg;
    Event_target* targets;
};

constexpr int EVENT_NAME_SIZE = 100;  // 99 characters and the terminator

// Reads the keys ":ON_DESTROY", ":ON_ACTIVATE", ":ON_DEACTIVATE" (object) or
// ":ON_VOL_ENTRY", ":IN_VOL", ":ON_VOL_EXIT" (volume) into the three lists; an
// absent key leaves its list as it is.
void read_object_events(Event_list lists[3], sParam_block* block);
void read_volume_events(Event_list lists[3], sParam_block* block);
// Fires list `which` (0..2) with the sender's id.
void fire_object_event(Object_id sender, std::int32_t which, Event_list lists[3]);
void fire_volume_event(Object_id sender, std::int32_t which, Event_list lists[3]);
void fire_event_list(Object_id sender, const Event_list* list);
void save_event_list(const Event_list* list, sfile* f);
void load_event_list(Event_list* list, sfile* f);
void free_event_targets(Event_list* list);

// True, with a line on the error output naming the object and `what` (the
// kind of message), when the selector takes pointers: the caller then sends
// nothing.
bool refuse_pointer_selector(const sSymbol* selector, Object_id from, const char* what);

struct sReporter : sRealobj {
    Event_list on_destroy;
    Event_list on_activate;
    Event_list on_deactivate;
};

extern sClass* reporter_class;

sClass* define_reporter_class();
sReporter* reporter_of(Object_id id);
