/*
 * Carries the player's settings between the stored "Render" and "Options" keys and the running
 * program. Loading puts most values in the settings record and hands the rest, or a copy, to the
 * modules that act on them: graphics, sound stage, steering and view border. Saving gathers them
 * again, partly from the record and partly from live state such as gscreen and view_border, which
 * can have moved on since loading. Loading may reconfigure the graphics and stops the program if
 * that fails, so the screen has to be set up before it runs.
 */
#include "Code/shell/settings.h"

#include <algorithm>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Code/actors/steering.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/screens.h"
#include "core/stop.h"
#include "Graph/gscreen.h"
#include "Graph/texfile.h"
#include "platform/settings.h"
#include "Sstage/sstage.h"

namespace {

// Bits of GConfig::flags: load_settings tests the first in the current configuration and adds the
// second before configuring again.
constexpr std::uint32_t GCF_RAMP = 0x10, GCF_RAMP_DEFAULT = 0x2000;

// Drops the answer whether a number was stored and checks no range, so it suits settings where any
// number will do.
void read_int(const char* section, const char* name, std::int32_t* v) { read_registry_number(section, name, v); }

// A stored number outside the range that the dialogs and keys give is
// brought to the nearer end.
void read_int_in(const char* section, const char* name, std::int32_t* v, std::int32_t lo, std::int32_t hi)
{
    // Only a number that was really read is clamped; the default is left alone. With 0 to 1000, a
    // stored 1500 becomes 1000 and -5 becomes 0.
    if (read_registry_number(section, name, v))
        *v = std::clamp(*v, lo, hi);
}
// Answers whether a value was stored, so that the caller passes it on to the sound stage only
// then.
bool read_float_in(const char* section, const char* name, float* v, float lo, float hi)
{
    if (!read_registry_float(section, name, v))
        return false;
    *v = std::clamp(*v, lo, hi);
    return true;
}

}  // namespace

void load_settings()
{
    Game_settings& s = settings;
    // Has no starting value, so it may be used only behind a successful read.
    std::int32_t v;
    // The flags are stored as a signed number; the cast back restores the same 32 bits, the top
    // one included.
    if (read_registry_number("Render", "3DCaps", &v))
        set_render_flags(std::uint32_t(v));
    // Both filters are set in one call, so each read passes the other filter as gscreen holds it
    // at that moment.
    if (read_registry_number("Render", "MagFilter", &v))
        set_texture_filters(v, gscreen.min_filter);
    if (read_registry_number("Render", "MinFilter", &v))
        set_texture_filters(gscreen.mag_filter, v);
    if (read_registry_number("Render", "FillMode", &v))
        set_fill_mode(std::clamp(v, 1, 3));  // points, wire frame or solid
    read_int("Render", "saved_maximized_window", &s.saved_maximized_window);
    read_int("Options", "No_Particles", &s.no_particles);
    read_int("Options", "Uncoloured_Particles", &s.uncoloured_particles);
    read_int_in("Options", "Explosion_Limit", &s.explosion_limit, 0, 1000);
    read_int("Options", "Cd_Player", &s.cd_player);
    read_int("Options", "Inertial_Cockpit", &s.inertial_cockpit);
    read_int("Options", "Ignore_Gravity", &s.ignore_gravity);
    read_int("Options", "Auto_Pitch", &s.auto_pitch);
    read_int("Options", "using_mouse", &s.using_mouse);
    read_int("Options", "mouse_sens_x", &s.mouse_sens_x);
    read_int("Options", "mouse_sens_y", &s.mouse_sens_y);
    // Unlike read_int_in, this also clamps when nothing was stored. A stored 0 becomes 1, and 25
    // becomes 10.
    s.mouse_sens_x = std::clamp(s.mouse_sens_x, 1, 10);  // the range the dialog offers
    s.mouse_sens_y = std::clamp(s.mouse_sens_y, 1, 10);
    read_int("Options", "coolie_hat", &use_hat);
    read_int("Options", "crosshair", &s.crosshair);
    read_int("Options", "automount", &s.automount);
    read_int("Options", "pickup_messages", &s.pickup_messages);
    if (read_float_in("Options", "saved_volume", &s.saved_volume, 0.0f, 1.0f))
        sstage_set_volume(s.saved_volume);
    if (read_float_in("Options", "saved_doppler", &s.saved_doppler, 0.0f, 2.0f))
        sstage_set_velocity_scale(s.saved_doppler);
    read_int("Options", "sound_uses_3d", &s.sound_uses_3d);
    read_int("Options", "reverse_stereo", &s.reverse_stereo);
    read_int("Options", "FixedCams", &s.fixed_cams);
    read_int("Options", "Episode", &furthest_episode);
    read_int("Options", "Level", &furthest_level);
    // One zero resets both: episode 3 with level 0 becomes episode 1, level 1. save_settings does
    // not write these two.
    if (furthest_episode == 0 || furthest_level == 0)
        furthest_episode = furthest_level = 1;
    if (!read_registry_number("Options", "Last_save", &s.last_save))
        s.last_save = 0;
    // Without a stored choice the logo films play when they are all there.
    if (!read_registry_number("Options", "Intro", &s.intro))
        s.intro = intro_films_present() ? 1 : 0;
    read_int("Options", "Screen_saver", &s.screen_saver);
    read_int("Options", "Colour_mode", &s.colour_mode);
    GConfig c;
    // Comes after Colour_mode is read, because the texture class depends on it. Only the flags of
    // this copy are changed before it is handed back.
    get_graphics_config(c);
    if (c.flags & GCF_RAMP) {
        // Class 1 needs both conditions: colour mode 0 at depth 16 gives 1, while mode 0 at depth
        // 32 or mode 2 at depth 16 gives 0.
        set_texture_class(s.colour_mode == 0 && c.depth == 16 ? 1 : 0);
        c.flags |= GCF_RAMP_DEFAULT;
        if (!config_graphics(c))
            stop("Graphics config failed");
    } else {
        // Without the ramp flag the stored colour mode is discarded, and a later save writes 0
        // unless it was changed meanwhile.
        s.colour_mode = 0;
    }
    // The border keeps to 0..7 and sets the view windows, without clearing
    // the screen; without a stored one the device's default stays.
    std::int32_t border = s.border_size;
    read_registry_number("Options", "Clip_ratio", &border);
    apply_border(border);
    // Takes back the border that apply_border settled on, so a stored 12 is kept as 7.
    s.border_size = view_border;
}

void save_settings()
{
    const Game_settings& s = settings;
    // load_settings hands these values to the graphics without keeping them in the record, so they
    // are read back from gscreen.
    write_registry_number("Render", "3DCaps", std::int32_t(gscreen.requested_flags));
    write_registry_number("Render", "MagFilter", gscreen.mag_filter);
    write_registry_number("Render", "MinFilter", gscreen.min_filter);
    write_registry_number("Render", "saved_maximized_window", s.saved_maximized_window);
    write_registry_number("Render", "FillMode", gscreen.fill_mode);
    // During a level the craft's own HUD mode is written; otherwise the
    // choice kept for the next game.
    const bool in_level = current_world == WORLD_SIM || current_world == WORLD_NET;
    // The hook is asked only during a level; 0 stands for no mode of the craft's own and lets
    // next_game_hud_mode be written instead.
    const std::int32_t craft_hud = in_level ? SHELL_HOOK(player_hud_mode) : 0;
    write_registry_number("Render", "Hud", craft_hud ? craft_hud : next_game_hud_mode);
    write_registry_number("Options", "No_Particles", s.no_particles);
    write_registry_number("Options", "Uncoloured_Particles", s.uncoloured_particles);
    write_registry_number("Options", "Explosion_Limit", s.explosion_limit);
    write_registry_number("Options", "CD_Player", s.cd_player);
    write_registry_number("Options", "Inertial_Cockpit", s.inertial_cockpit);
    write_registry_number("Options", "Ignore_Gravity", s.ignore_gravity);
    write_registry_number("Options", "Auto_Pitch", s.auto_pitch);
    write_registry_number("Options", "using_mouse", s.using_mouse);
    write_registry_number("Options", "mouse_sens_x", s.mouse_sens_x);
    write_registry_number("Options", "mouse_sens_y", s.mouse_sens_y);
    write_registry_number("Options", "coolie_hat", use_hat);
    write_registry_number("Options", "crosshair", s.crosshair);
    write_registry_number("Options", "automount", s.automount);
    write_registry_number("Options", "pickup_messages", s.pickup_messages);
    // The formats set the precision that survives a restart: eight decimals for the volume but one
    // for the doppler scale, so 1.26 comes back as 1.3.
    write_registry_float("Options", "saved_volume", "%1.8f", s.saved_volume);
    write_registry_float("Options", "saved_doppler", "%1.1f", s.saved_doppler);
    write_registry_number("Options", "sound_uses_3d", s.sound_uses_3d);
    write_registry_number("Options", "reverse_stereo", s.reverse_stereo);
    write_registry_number("Options", "FixedCams", s.fixed_cams);
    write_registry_number("Render", "Mip_level", s.mip_level);
    write_registry_number("Render", "Mip_warning", s.mip_warning);
    write_registry_number("Options", "Colour_mode", s.colour_mode);
    // Once this is written, the next start finds a stored choice and no longer looks whether the
    // logo films are present.
    write_registry_number("Options", "Intro", s.intro);
    write_registry_number("Options", "Sysmem", s.sysmem);
    write_registry_number("Options", "Clip_ratio", view_border);  // the border in force, as shrink and enlarge left it
    write_registry_number("Options", "Screen_saver", s.screen_saver);
}
