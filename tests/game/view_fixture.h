// World objects seen from a view object: a 640 x 480 projection at zoom 1
// centred on the screen, and an eye (a World object) that is the view object
// and that the viewer follows.
#pragma once

#include "game/world_objects_fixture.h"

// Looking along +x, and back along -z.
inline const GMatrix along_x{{0, 0, -4096, 0, 4096, 0, 4096, 0, 0}, 0, 0, 0};
inline const GMatrix facing_back{{-4096, 0, 0, 0, 4096, 0, 0, 0, -4096}, 0, 0, 0};

class View_scene : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        set_screen_centre(320, 240);
        set_zoom(1.0);
        eye = new_object(world_class);
        set_viewer_object(eye);
    }
    void TearDown() override
    {
        gscreen.width = 640;
        view_border = 0;
        World_objects::TearDown();
    }
    void place_eye(GVector pos, const GMatrix& m)
    {
        instance_of<sWorld>(eye)->pos = pos;
        instance_of<sWorld>(eye)->orientation = m;
        viewer = m;
        move_viewer(pos, &viewer);
    }
    Object_id eye = 0;
};
