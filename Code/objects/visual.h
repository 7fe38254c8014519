// View visuals: what is seen around the scene (star background, dust, the
// lighting model, distance fog, inside or open space, liquid streaks). Every
// object that can be looked through carries a View_visuals record; each frame
// the frame of play hands the viewpoint's record to apply_visuals, which
// touches the renderer only where the record differs from what was applied
// last. A Visual volume changes the record of an object that enters it (and
// nothing back when it leaves). Objects outside the view's environment rest:
// the environment tests below decide it for their update.
//
// In a setting 0 leaves the current state, > 0 means on and < 0 off, except
// fog_on (0 is off) and environment (ENV_INSIDE, ENV_SPACE, 0 unchanged).
// The star field, the dust, the liquid streaks and the robots' room jump
// belong to other modules, reached through visual_links. Main thread only.
#pragma once

#include "Code/objects/volume.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"

struct View_visuals {
    std::int32_t stars;
    std::int32_t stardust;  // n > 0: dust with setting n - 1
    std::int32_t sun;
    std::int32_t ambient;   // ignored while sun > 0
    sColour sun_colour;
    std::int32_t fog_on;
    std::int32_t fog_start;  // position units
    std::int32_t fog_end;
    std::int32_t fog_density;  // 0..256
    sColour fog_colour;
    std::int32_t environment;
    std::int32_t liquid;
};

extern const View_visuals default_visuals;
extern View_visuals applied_visuals;  // the record applied last; all 0 at start
extern Object_id last_visual;         // the Visual whose entry applied a setting last

// The renderer's background callback (the 3D star field while the visuals
// ask for stars on 3D hardware); null when none.
extern View_callback visuals_background;

struct Visual_links {
    void (*draw_starmap)();     // the stars drawn by the view render itself
    void (*draw_starmap_3d)();  // the background callback of 3D hardware
    void (*stardust_create_all)(std::int32_t setting);
    void (*stardust_kill_all)();
    void (*start_liquid_particles)();
    void (*stop_liquid_particles)();
    // Moves a robot stuck outside every room towards its previous room.
    void (*emergency_room_jump)(Object_id robot);
};
extern Visual_links visual_links;

struct sVisual : sVolume {
    std::int32_t applied;
    std::int32_t stars, stardust, sun, ambient;
    sColour sun_colour;
    std::int32_t fog;  // > 0 on, < 0 off, 0 unchanged
    std::int32_t fog_start, fog_end, fog_density;
    sColour fog_colour;
    std::int32_t liquid;
    // The environment it sets is K_world's env_mask: 0 none, ENV_INSIDE, ENV_SPACE.
};

extern sClass* visual_class;
sClass* define_visual_class();

// The record of the object (`get_visuals`), null when it has none.
View_visuals* get_view_visuals(Object_id id);
void apply_visuals(const View_visuals* r);
// The next apply_visuals applies every setting again (after a change of the
// graphics mode or of the border).
void mark_visuals_unapplied();
// 1 while the visuals ask the view render to draw the stars itself.
std::int32_t visuals_draw_stars();

// State (18 lines) and replay forms of a record; nothing for a null record or file.
void visuals_save_state(sfile* f, const View_visuals* r);
std::int32_t visuals_load_state(sfile* f, View_visuals* r);
void visuals_video_record_data(sfile* f, const View_visuals* r);
std::int32_t visuals_video_replay(sfile* f, View_visuals* r);

// Environment tests of an object's update with its environment mask: each
// sets K_world `hidden` or K_mobile `dormant` and answers 1 when the object
// is active this frame.
std::int32_t update_world_env_active(Object_id id, std::int32_t mask);
std::int32_t update_env_active(Object_id id, std::int32_t mask);
std::int32_t update_env_room_active(Object_id id, std::int32_t mask);  // also a drawn room
std::int32_t update_robot_env_active(Object_id id, std::int32_t mask);

// The projection scale of a screen size.
double projection_scale(std::int32_t width, std::int32_t height);

// The view border and projection of a screen: border size 0..7 sixteenths.
struct View_geometry {
    std::int32_t border_x, border_y;  // pixels
    std::int32_t view_width, view_height;
    double scale;
};
View_geometry view_geometry(std::int32_t width, std::int32_t height, std::int32_t border);
