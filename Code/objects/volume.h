// Trigger volumes: invisible axis-aligned boxes that notice which objects are
// inside them and send them actions. Volume is the base class of every kind
// of trigger box; Excvol is a copy of its class under another name (the same
// fields and methods, not a descendant) that starts switched off.
//
// The volume protocol: each frame update_volumes tests the objects of
// vol_objects_list whose volume mask (K_mobile `vflags`) shares a bit with a
// volume's kind flags against its box, and sends the volume, with the
// object's id:
//   entry_action       found inside and not inside at the previous pass;
//   continuous_action  inside at this pass (also right after entry_action);
//   exit_action        inside at the previous pass and not now, after the
//                      entry and continuous actions of that volume's pass.
// Volume and Excvol implement none of the three. Actions may kill volumes or
// objects and change both lists while the pass runs. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "Code/objects/objlists.h"
#include "core/list.h"

#include <cstdint>

// Kind bits of `vflags` (a volume acts on an object sharing any bit).
constexpr std::int32_t VOL_GRAVITY = 0x1;  // also every Blkhole
constexpr std::int32_t VOL_PGRAVITY = 0x2;
constexpr std::int32_t VOL_WIND = 0x4;
constexpr std::int32_t VOL_VISUAL = 0x8;
constexpr std::int32_t VOL_TRANSIT = 0x40;  // Transit, Teleport, Telebomb
constexpr std::int32_t VOL_GUIVOL = 0x80;
constexpr std::int32_t VOL_MESSAGE = 0x100;
constexpr std::int32_t VOL_FIXEDCAM = 0x200;
constexpr std::int32_t VOL_DAMPING = 0x400;
constexpr std::int32_t VOL_BOOSTER = 0x800;
constexpr std::int32_t VOL_NETCNTL = 0x1000;
constexpr std::int32_t VOL_CTFBASE = 0x8000;
constexpr std::int32_t VOL_ROBGRAVITY = 0x10000;

struct sVolume : sK_world {
    std::int32_t on;  // acts while not 0
    std::int32_t vflags;
    GVector radii;    // half sizes, world units
    GVector offset;   // box centre from the position
    sList_node* curr_list;  // ids found inside by the latest pass
    sList_node* prev_list;  // ids inside at the pass before
    std::int32_t room_known;
    std::int32_t listed;    // 1 while on volumes_list
};

extern sClass* volume_class;
extern sClass* excvol_class;

// rooms_in_use (gamevars.h): while set, a volume in a room acts only while
// its room is drawn.

// Volume, then Excvol as its copy.
sClass* define_volume_class();

// The instance of a Volume or Excvol (or a descendant of either); null else.
sVolume* volume_of(Object_id id);

void reset_volume_lists();
void update_volumes();
// 1 when the object's position is inside the volume's box and the volume is
// on (or even_if_off); 0 otherwise, also for a missing object or volume.
std::int32_t object_in_volume(Object_id object, Object_id volume, std::int32_t even_if_off);
// The volume overlay of the debug overlay cycle: a legend of the kinds'
// colours, then each listed volume's box and `on` value.
void draw_volume_debug();
// The room activation step of a volume's update; 0 when it was never read.
std::int32_t update_volume_activation(Object_id id, sVolume* v);

// --- Helpers of the volume kinds ---
// The open file of a state or replay message; null else.
sfile* state_file(Msg file);
// The instance of an object of the class (or a descendant); null else.
template <class T>
T* volume_kind_of(Object_id id, sClass* cls)
{
    sClass* c = object_class(id);
    return c && cls && is_ancestor(c, cls) ? instance_of<T>(id) : nullptr;
}
// For a save_state or load_state method: the instance v and the open file once
// the parent class's method has handled the message; null when either is
// missing or the parent failed.
template <class T>
T* after_parent_state(T* v, Object_id id, sClass* parent, Msg file, sfile** f)
{
    *f = state_file(file);
    return v && *f && resend_msg_to_class1(parent, id, file) ? v : nullptr;
}
// An action that does nothing.
Msg volume_no_action(Object_id id, Msg object);
