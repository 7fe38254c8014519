// Doors: Door plays the keyframe animations of its anim list (slot 0 closed,
// 1 opening, 2 open, 3 closing), MorpDoor blends its closed shape into an
// open shape and back. Both share one state machine: `open`, `close` and
// `toggle` (from switches and other event lists) only set the state to move
// to, and `update` makes the change. While a door is closed its collision
// box stops shots and sight and its two Robgravity volumes push robots off
// its faces; both are off while it is not closed. A door may open when shot
// or touched by the player's craft, on activation, and close by itself after
// a while.
//
// Also the pieces the level's moving structure (doors, fans, moving walls,
// switches) shares. Main thread only.
#pragma once

#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"

struct sShape;

enum Door_state : std::int32_t { DOOR_CLOSED = 0, DOOR_OPENING = 1, DOOR_OPEN = 2, DOOR_CLOSING = 3 };

struct sDoor : sRealobj {
    std::int32_t state;
    std::int32_t target_state;
    std::int32_t changing;
    std::int32_t open_on_hit;
    std::int32_t autoclose_time;  // Door: seconds x 100, MorpDoor: seconds x 800; frame_step units
    std::int32_t autoclose_left;
    std::int32_t on;  // `open` works only while above 0
    std::int32_t open_on_activate;
};

struct sMorpDoor : sDoor {
    std::int32_t open_time;   // hundredths of a second
    std::int32_t close_time;
    std::int32_t single_slide;  // the box slides with the morph instead of switching off
    GVector open_box[2];        // vertex bounds of the open shape, min then max
    GVector closed_box[2];
};

extern sClass* door_class;
extern sClass* morpdoor_class;

// Door, then MorpDoor.
sClass* define_door_classes();
// The door part of a Door or MorpDoor; null for others.
sDoor* door_of(Object_id id);
sMorpDoor* morpdoor_of(Object_id id);

// --- Shared by the level's moving structure ---

// The environment test of a moving object: sets `dormant`, answers true when
// the object acts this frame.
bool structure_env_active(sK_mobile* m);
// Hands the shape's file name to the release at the next world change.
void release_shape_later(const sShape* shape);
// The state file of a save_state or load_state message; null without a stream.
sfile* state_file_arg(Msg file);
// The instance of an object of class c or a descendant; null for others.
template <class T>
T* instance_in_class(Object_id id, const sClass* c)
{
    sClass* cls = object_class(id);
    return cls && c && is_ancestor(cls, c) ? instance_of<T>(id) : nullptr;
}
