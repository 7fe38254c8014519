// A pilot for whole-game runs: it watches the player's craft and presses the
// real keys (arrows turn and climb, Home and End slide up and down, A and Z
// speed up and slow down, S stops, Space fires) into the window's event queue to fly to a point or to shoot
// at one.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>

#include "Code/actors/bodyship.h"
#include "Code/objects/gamevars.h"
#include "game/app_fixture.h"  // push_key
#include "Graph/gmatrix.h"
#include "platform/display.h"
#include "platform/window.h"

namespace korv_test {

inline GVector file_units(double x, double y, double z)
{
    return {static_cast<std::int32_t>(x * 1024), static_cast<std::int32_t>(y * 1024),
            static_cast<std::int32_t>(z * 1024)};
}

struct Pilot {
    struct Steer {
        double forward, right, up, distance;  // the target's direction in the craft's frame
    };
    std::map<SDL_Scancode, bool> held;  // keys held now: only changes are sent
    Steer last_aim{};
    std::function<void(SDL_Scancode, bool)> noted;  // told every change sent, when set
    bool slides = true;  // fly_to slides up and down (Home, End) on a steep climb or drop

    void set_key(SDL_Scancode key, bool down)
    {
        if (held[key] == down)
            return;
        held[key] = down;
        if (noted)
            noted(key, down);
        push_key(key, down);
    }
    static Steer towards(const GVector& target)
    {
        const sBodyship* b = bodyship_of(player_id);
        const GVector d{target.x - b->pos.x, target.y - b->pos.y, target.z - b->pos.z};
        GVector local{};
        unrotate_vector(d, local, b->matrix);
        const double n =
            std::sqrt(double(local.x) * local.x + double(local.y) * local.y + double(local.z) * local.z);
        if (n < 1)
            return {1, 0, 0, 0};
        return {local.z / n, local.x / n, local.y / n, n / 1024};
    }
    // Turns towards the target; answers how well the nose is on it (1 dead on).
    double aim(const GVector& target, double tolerance = 0.03)
    {
        const Steer s = towards(target);
        // The craft keeps turning a while after a key is let go: steer by
        // where the nose will be a few frames on.
        const double right = s.right + 6 * (s.right - last_aim.right), up = s.up + 6 * (s.up - last_aim.up);
        last_aim = s;
        set_key(SDL_SCANCODE_RIGHT, right > tolerance || (s.forward < 0 && s.right >= 0));
        set_key(SDL_SCANCODE_LEFT, right < -tolerance || (s.forward < 0 && s.right < 0));
        set_key(SDL_SCANCODE_DOWN, up > tolerance);  // climb
        set_key(SDL_SCANCODE_UP, up < -tolerance);   // dive
        return s.forward;
    }
    // The speed along the craft's nose (negative going backwards).
    static std::int32_t forward_speed()
    {
        const sBodyship* b = bodyship_of(player_id);
        GVector local{};
        unrotate_vector(b->velocity, local, b->matrix);
        return local.z;
    }
    static std::int32_t speed()
    {
        const GVector& v = bodyship_of(player_id)->velocity;
        return static_cast<std::int32_t>(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
    }
    // Flies towards the target: thrust while the nose is on it and the craft
    // is slow enough for the distance left. True once within `near` units.
    bool fly_to(const GVector& target, double near = 3)
    {
        const double on = aim(target);
        const double left = towards(target).distance;
        if (left < near) {
            set_key(SDL_SCANCODE_A, false);
            set_key(SDL_SCANCODE_HOME, false);
            set_key(SDL_SCANCODE_END, false);
            return true;
        }
        // A steep climb or drop the auto-levelling would undo: slide up or down.
        if (slides) {
            const double up = towards(target).up;
            set_key(SDL_SCANCODE_HOME, up > 0.3);
            set_key(SDL_SCANCODE_END, up < -0.3);
        }
        const std::int32_t wanted = static_cast<std::int32_t>(std::min(150.0, 20 + left * 6));
        const std::int32_t ahead = forward_speed();
        set_key(SDL_SCANCODE_A, on > 0.95 && ahead < wanted);
        set_key(SDL_SCANCODE_Z, (on < 0.5 && ahead > 10) || ahead > wanted + 40);
        return false;
    }
    // Fires in taps while the nose is on the target. The guns sit a unit
    // below the nose, so the nose points a unit above the target.
    void shoot_at(const GVector& centre)
    {
        const GVector target{centre.x, centre.y + 1024, centre.z};
        const double on = aim(target, 0.02);
        set_key(SDL_SCANCODE_A, false);
        set_key(SDL_SCANCODE_Z, false);
        set_key(SDL_SCANCODE_S, speed() > 4);  // stop
        set_key(SDL_SCANCODE_SPACE, on > 0.985 && !held[SDL_SCANCODE_SPACE]);
    }
    // Lets go of the flying and firing keys, but those kept.
    void release_all(std::initializer_list<SDL_Scancode> kept = {})
    {
        for (const SDL_Scancode key : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                                       SDL_SCANCODE_A, SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_SPACE,
                                       SDL_SCANCODE_HOME, SDL_SCANCODE_END})
            if (std::find(kept.begin(), kept.end(), key) == kept.end())
                set_key(key, false);
    }
};

}  // namespace korv_test
