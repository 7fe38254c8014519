// Netobj: the local copy of an object that another player of the network game
// owns (their craft, projectiles, pickups, switches, flags). A copy is made
// from a create record, moved by updates, carries its motion on between
// updates (for 100 frame-step units), dies when its updates stop, and passes
// to its owner what happens to it here: hits, pickups and kill requests. It
// also draws the target marker over remote objects and drives the local
// craft's homing lock-on. Main thread only.
#pragma once

#include "Code/net/netrep.h"
#include "Code/objects/kmobile.h"

struct sNetobj : sK_mobile {
    GMatrix previous_orientation;
    std::uint32_t owner_player;
    std::uint32_t owner_object;
    std::int32_t timeout;  // frame-step units left
    std::uint32_t kind;    // NET_KIND_* bits
    std::int32_t team;
    sSymbol* pickup_message;  // whitelisted; null none or taken
    std::int32_t pickup_args[2];
    Object_id volume_effect;
    GElement* weapon_elements[NET_WEAPON_ELEMENTS];
    Object_id own_team_carrier;
    Object_id enemy_carrier;
    sShape* first_shape;
    sShape* second_shape;
    std::int32_t thruster_countdown;
    std::int32_t collvol_active;  // last state of a morphing copy's box
    std::int32_t hits_landed;     // hits that a shot's copy was named in
};

extern sClass* netobj_class;

sClass* define_netobj_class();
// Fills the module's slots of the link tables (the network binding step calls it).
void bind_netobj_links();
sNetobj* netobj_of(Object_id id);  // null unless the object is a Netobj

// The start of the time-out of a copy (20000 for pickups, else 8000).
std::int32_t netobj_timeout_start(const sNetobj* n);
// Removes a craft copy's weapon elements from the view.
void netobj_remove_weapon_elements(sNetobj* n);
// Places the weapon elements at the craft's mounts.
void netobj_move_weapon_elements(sNetobj* n);
// The mount offsets in the craft's frame: two per mount.
extern const GVector net_mount_offsets[NET_WEAPON_ELEMENTS];

// The viewpoint's visuals mode (2: long range markers), set by the network frame.
extern std::int32_t net_visuals_mode;
