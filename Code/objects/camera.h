// Cameras: views taken from somewhere other than the player's cockpit.
//
//   Fixedcam  a volume the level designer places: while the player's craft is
//             inside it, the craft may take its view from the camera (the
//             craft decides, on curfixedcam), which turns to face the craft
//             and zooms with the distance.
//   Startcam  made at a level's start: flies past the craft from above and
//             behind, keeping pace with it, and hands the view back to the
//             craft when it passes the craft's nose.
//   Trailcam  made at the player's death: moves away from the craft and keeps
//             looking at it, stopping at its target or before a wall.
//   Fallcam   made at the player's death in a network game: drops towards the
//             floor, then topples onto its side and stays.
//
// Each carries a View_visuals record of its own and answers get_visuals with
// it. The new_ functions answer the new camera (0 when none could be made);
// their caller makes it the view object. They and the cameras' updates need
// the player's craft (player_id). What the cameras change of the craft's own
// state goes through camera_craft_links. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"

#include <cstdint>

struct sFixedcam : sVolume {
    std::int32_t maxdist;   // follows the craft within this distance
    std::int32_t distance;  // to the craft at the last update
    std::int32_t in_range;
    View_visuals visuals;
};

struct sTrailcam : sK_mobile {
    View_visuals visuals;
    GVector target;  // where it stops
    std::int32_t stop_at_target;
};

struct sFallcam : sK_mobile {
    View_visuals visuals;
    std::int32_t landed;     // stopped and done toppling
    std::int32_t fall_time;  // hundredths left to fall
    std::int32_t spare[3];   // saved and loaded, otherwise 0
};

struct sStartcam : sK_mobile {
    View_visuals visuals;
    std::int32_t froze_controls;  // this camera froze the controls and must free them
};

extern sClass* fixedcam_class;
extern sClass* trailcam_class;
extern sClass* fallcam_class;
extern sClass* startcam_class;

// The network game's death camera (the Fallcam), 0 when there is none.
extern Object_id death_camera;

// What the start camera does to the player's craft: show it posed for an
// outside camera (posed, its alternative shape), and give it back its own
// shape. They start as the Ship's; empty slots do nothing.
struct Camera_craft_links {
    void (*show_posed)(Object_id craft);
    void (*show_own_shape)(Object_id craft);
};
extern Camera_craft_links camera_craft_links;

// Defines Fixedcam, Trailcam, Fallcam and Startcam in this order; answers
// Fixedcam.
sClass* define_camera_classes();

Object_id new_startcam();
Object_id new_trailcam();
Object_id new_fallcam();

// The fixed camera's zoom at a distance (position units): distance / 20480,
// held within 0.8 .. 4.0.
float fixedcam_zoom(std::int32_t distance);

// The zoom the fixed cameras give the view (1.0 at start; the steering resets it).
extern float camera_zoom;
