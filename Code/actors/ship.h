// Steered craft: Ship, the base class of the player's craft and of the front
// end's craft. It adds to Realobj the thrust demands set by messages, the stop
// demand, the collision switch, the eye position and orientation, the zoom,
// fixed-camera bookkeeping, a team with its team shape, the posed shape shown
// to outside cameras, the craft's own view environment and the freezing of the
// controls. Also damp_motion, the damping every frame-rate dependent motion
// of the game goes through.
//
// The thrust, stop and goanywhere messages act only for the player's craft
// (player_id) and answer 0 for any other receiver. Main thread only.
#pragma once

#include "Code/objects/realobj.h"
#include "Code/objects/visual.h"
#include "Graph/gsurface.h"

#include <cstdint>

constexpr int ALT_ANIMATION_SIZE = 33;  // 32 characters and the terminator

struct sShip : sRealobj {
    std::int32_t controls_overide;
    std::int32_t stopping;
    std::int32_t thrusting;
    std::int32_t collidable;
    std::int32_t x_thrust, y_thrust, z_thrust;
    Object_id light;
    GVector view_position;
    GMatrix view_matrix;
    Object_id fixed_camera;
    std::int32_t fixed_cams_on;
    float zoom;  // 1.0 .. 4.0
    sShape* alt_shape;
    sShape* own_shape;
    char alt_animation[ALT_ANIMATION_SIZE];
    std::int32_t posed;  // 999 after a load: the next pose_for_camera always acts
    std::int32_t team;   // 0 none, 1..8
    std::int32_t booster;
    std::int32_t booster_factor;
    View_visuals visuals;
    std::int32_t visuals_extra[2];  // the liquid streak volume's two words, copied with it
    std::int32_t thrust_sound, reverse_sound, engine_sound;  // sound instances, 0 none
    std::int32_t hud_mode;  // 1 cockpit shown, body hidden; 2 the reverse
    GVector last_free_position;
};

extern sClass* ship_class;
extern std::int32_t ship_type;  // 0..15, the craft shape chosen last

// The zoom of the viewing craft goes to the steering module's camera_zoom;
// the zoom input is the controls' zoom_timer (positive while zooming in).
// The death words are the level frame's player_dead and death_timer.
// Choices of the network game dialog the craft obeys.
extern std::int32_t team_game, max_team, fixed_ship_option, net_scored, net_player_dead;
// The local craft waits out of the world for its start in a network game
// (its team not yet known): its flight leaves it there, as a dead craft's.
extern std::int32_t net_craft_waiting;
// SPACE_REV_MUL / SPACE_REV_DIV of the craft data: reverse thrust in space.
extern std::int32_t space_rev_mul, space_rev_div;

sClass* define_ship_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_ship_links();
// The craft takes the shape of the ship type chosen last as the one the
// others see (and it shows when posed); 0 when that shape is missing.
Msg show_ship_type(Object_id id);
// The applied record set so that the next application sets everything again.
void unapply_visuals();
sShip* ship_of(Object_id id);  // null unless the object is a Ship

// Damps the three components in place: an absolute step a x frame_time
// (never past 0), then a loss of p/256 per four hundredths (p kept in
// 0..256), rounding towards zero on both signs.
void damp_motion(GVector* v, std::int32_t proportional, std::int32_t absolute);

void ship_reset_state();  // module state as at start (the tests use it)
