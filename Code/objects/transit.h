// Volumes that move or control the objects entering them. A Transit moves an
// entering object at once to the position of the object its `moveto` names
// (or, with `randomize`, the one another Transit names, chosen by turns); a
// Teleport does the same with a teleport effect where the object left and
// where it arrives, the teleport sound and a `teleport` message to the
// object. A Netcntl is a control zone of network levels: it places the
// player's craft at one of four start points, ends the network game, or puts
// the craft's safety catch on while it is inside. Main thread only.
#pragma once

#include "Code/objects/volume.h"

constexpr int MOVETO_SIZE = 32;  // 31 characters and the terminator

struct sTransit : sVolume {
    char moveto[MOVETO_SIZE];
    std::int32_t randomize;
};

enum Netcntl_mode : std::int32_t {
    NETCNTL_NONE = 0,
    NETCNTL_ENTRY = 1,   // the craft to a start point
    NETCNTL_EXIT = 2,    // the network game ends
    NETCNTL_SAFETY = 3,  // safety catch on while inside
};

struct sNetcntl : sVolume {
    std::int32_t mode;
};

// The start points of the network levels, position units.
constexpr GVector netcntl_start_points[4] = {
    {16384, -10240, 34816}, {352256, -10240, 473088}, {209920, -10240, 468992}, {-278528, -10240, 182272}};

extern sClass* transit_class;
extern sClass* teleport_class;
extern sClass* netcntl_class;

// Transit, then Teleport below it.
sClass* define_transit_class();
sClass* define_teleport_class();
sClass* define_netcntl_class();
