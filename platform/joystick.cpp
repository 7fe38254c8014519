// SDL back end of the joystick functions. Devices are opened on first use
// and closed when SDL reports them detached; the joystick subsystem is
// started on first use.

#include "platform/joystick.h"

#include <SDL.h>

#include <array>
#include <cstdlib>

#include "platform/window.h"

namespace {

std::array<SDL_Joystick*, PLAT_JOY_MAX_DEVICES> open_sticks{};
std::int32_t dead_zone = 1024;
const Plat_joy_backend* backend = nullptr;

bool joystick_subsystem()
{
    // The device is read whichever window has the focus (or none has it, as
    // on a display without a window manager): SDL would otherwise drop its
    // movements while no window of ours has the keyboard.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0) {
        return true;
    }
    plat_catch_termination_signals();
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// The open joystick at an id, or null when none is attached there.
SDL_Joystick* stick(std::uint32_t id)
{
    if (!joystick_subsystem()) {
        return nullptr;
    }
    SDL_JoystickUpdate();
    SDL_Joystick*& j = open_sticks[id];
    if (j != nullptr && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (j == nullptr && static_cast<int>(id) < SDL_NumJoysticks()) {
        // After an unplug SDL renumbers its devices: a device already open
        // under another id stays there.
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(static_cast<int>(id));
        for (SDL_Joystick* other : open_sticks) {
            if (other != nullptr && SDL_JoystickInstanceID(other) == instance) {
                return nullptr;
            }
        }
        j = SDL_JoystickOpen(static_cast<int>(id));
    }
    return j;
}

std::uint32_t axis(SDL_Joystick* j, int index, bool use_dead_zone)
{
    if (index >= SDL_JoystickNumAxes(j)) {
        return 32768;
    }
    std::int32_t v = SDL_JoystickGetAxis(j, index);
    if (use_dead_zone && std::abs(v) <= dead_zone) {
        v = 0;
    }
    return static_cast<std::uint32_t>(v + 32768);
}

std::uint32_t hat_hundredths(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return JOY_POVCENTERED;
    }
}

std::uint32_t sdl_num_devs()
{
    return PLAT_JOY_MAX_DEVICES;
}

std::uint32_t sdl_dev_caps(std::uint32_t id, Plat_joy_caps* caps)
{
    SDL_Joystick* j = stick(id);
    if (j == nullptr) {
        return JOYERR_UNPLUGGED;
    }
    *caps = Plat_joy_caps{};
    // Axes the device lacks report an empty range.
    const int n = SDL_JoystickNumAxes(j);
    std::uint32_t* maxima[] = {&caps->xmax, &caps->ymax, &caps->zmax,
                               &caps->rmax, &caps->umax, &caps->vmax};
    for (int a = 0; a < 6 && a < n; ++a) {
        *maxima[a] = 0xFFFF;
    }
    const int buttons = SDL_JoystickNumButtons(j);
    caps->num_buttons = static_cast<std::uint32_t>(buttons < 0 ? 0 : buttons > 32 ? 32 : buttons);
    const int axes = SDL_JoystickNumAxes(j);
    caps->num_axes = static_cast<std::uint32_t>(axes < 0 ? 0 : axes > 6 ? 6 : axes);
    caps->caps = SDL_JoystickNumHats(j) > 0 ? JOYCAPS_HASPOV : 0;
    return JOYERR_NOERROR;
}

std::uint32_t sdl_pos_ex(std::uint32_t id, Plat_joy_pos* pos)
{
    SDL_Joystick* j = stick(id);
    if (j == nullptr) {
        return JOYERR_UNPLUGGED;
    }
    const bool dz = (pos->flags & JOY_USEDEADZONE) != 0;
    pos->x = axis(j, 0, dz);
    pos->y = axis(j, 1, dz);
    pos->z = axis(j, 2, dz);
    pos->r = axis(j, 3, dz);
    pos->u = axis(j, 4, dz);
    pos->v = axis(j, 5, dz);
    pos->buttons = 0;
    pos->button_number = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; ++b) {
        if (SDL_JoystickGetButton(j, b)) {
            pos->buttons |= 1u << b;
            ++pos->button_number;
        }
    }
    pos->pov = SDL_JoystickNumHats(j) > 0 ? hat_hundredths(SDL_JoystickGetHat(j, 0))
                                          : JOY_POVCENTERED;
    pos->reserved1 = pos->reserved2 = 0;
    return JOYERR_NOERROR;
}

}  // namespace

std::uint32_t plat_joy_num_devs()
{
    return backend != nullptr ? backend->num_devs() : sdl_num_devs();
}

std::uint32_t plat_joy_dev_caps(std::uint32_t id, Plat_joy_caps* caps)
{
    if (id >= PLAT_JOY_MAX_DEVICES || caps == nullptr) {
        return JOYERR_PARMS;
    }
    return backend != nullptr ? backend->dev_caps(id, caps) : sdl_dev_caps(id, caps);
}

std::uint32_t plat_joy_pos_ex(std::uint32_t id, Plat_joy_pos* pos)
{
    if (id >= PLAT_JOY_MAX_DEVICES || pos == nullptr || pos->size != PLAT_JOY_POS_SIZE) {
        return JOYERR_PARMS;
    }
    return backend != nullptr ? backend->pos_ex(id, pos) : sdl_pos_ex(id, pos);
}

void plat_joy_set_dead_zone(std::int32_t distance)
{
    dead_zone = distance < 0 ? 0 : distance > 32767 ? 32767 : distance;
}

void plat_joy_set_backend(const Plat_joy_backend* b)
{
    backend = b;
}
