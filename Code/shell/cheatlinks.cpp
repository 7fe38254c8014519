// What the cheat words change: the player's craft, its weapons, the shell's
// flags, the menus and the renderer's fill mode and overlay.
#include "Code/actors/troop.h"
#include "Code/objects/slots.h"
#include "Code/shell/cheats.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/steering.h"
#include "Code/actors/weapon_state.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/shell/controls.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/settings.h"
#include "Code/shell/winshell.h"
#include "core/symbol.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/fpsread.h"
#include "Graph/gscreen.h"
#include "World/base.h"
#include "World/class.h"

#include <algorithm>
#include <cstring>

namespace {

void frame_rate_overlay() { draw_frame_rate(border_x + 32, border_y + 32); }

// Looked up afresh on each use, since the player's craft can change. The effects below test it for
// null.
sBodyship* craft() { return bodyship_of(player_id); }

}  // namespace

void bind_cheat_hooks()
{
    BIND_SLOT(control_links.cheat_box = [] { open_cheat_box(); });
    Cheat_hooks& c = cheat_hooks;
    BIND_SLOT(c.wake_dragon = release_kept_dragon);
    BIND_SLOT(c.craft_id = [] { return player_id; });
    BIND_SLOT(c.craft_exists = [] { return static_cast<std::int32_t>(player_id && object_class(player_id)); });
    // "torpa_vesk" goes out without an argument and the message is dropped; other selectors carry
    // it along.
    BIND_SLOT(c.send = [](Object_id id, const char* selector, std::int32_t message) {
        if (std::strcmp(selector, "torpa_vesk") == 0)
            send_msg0(id, getsym(selector));
        else
            send_msg1(id, getsym(selector), message);
    });
    BIND_SLOT(c.toggle_frame_rate = [] {
        // The render hook has a single slot. The overlay takes it only when it is free and gives
        // it up only when it holds it itself, so another user's hook is left alone.
        if (view_render_hook == frame_rate_overlay)
            view_render_hook = nullptr;
        else if (!view_render_hook)
            view_render_hook = frame_rate_overlay;
    });
    // The registry values keep the choice for later runs, while the two variables make it count
    // now. The menus are updated last because they are to show the new values.
    BIND_SLOT(c.select_every_level = [] {
        write_registry_value("Options", "Episode", "7");
        write_registry_value("Options", "Level", "4");
        furthest_episode = 7;
        furthest_level = 4;
        update_menus();
    });
    // Flips the craft's constant and copies the result to the player's, so both agree; the new
    // value goes back to the caller, which picks its message by it.
    BIND_SLOT(c.toggle_vulnerable = [] {
        const std::int32_t v = !bodyship_constants.vulnerable;
        bodyship_constants.vulnerable = player_constants.vulnerable = v;
        return v;
    });
    BIND_SLOT(c.toggle_munitions = [] { return unlimited_munitions = !unlimited_munitions; });
    BIND_SLOT(c.repair = [] {
        if (sBodyship* b = craft())
            b->damage = 0;
    });
    BIND_SLOT(c.refill = [] {
        // Fills consumable 3 to its present maximum; fill_all instead raises the maximum itself to
        // the cap.
        if (sBodyship* b = craft(); b && b->weapons)
            b->weapons->consumable[3] = b->weapons->consumable_max[3];
    });
    BIND_SLOT(c.fill_all = [] {
        sBodyship* b = craft();
        if (!b)
            return;
        if (Weapon_state* w = b->weapons)
            for (int i : {3, 2})
                w->consumable[i] = w->consumable_max[i] = w->consumable_cap[i];
        // Strength and damage are set even for a craft that has no weapon state.
        b->strength = 20000;
        b->damage = 0;
    });
    BIND_SLOT(c.toggle_free_passage = [] {
        sBodyship* b = craft();
        return b ? (b->collidable = !b->collidable) : 0;
    });
    // The Dragon's release is the Troop family's (its kept Dragon).
    BIND_SLOT(c.cycle_fill_mode = [] {
        // Points always give solid again; wire frame and points come only
        // where the device draws them.
        const GDevice* d = dx_applied.current;
        const bool points_lines = d && (d->device_flags & DEVF_POINTS_LINES);
        // The clamp brings an out-of-range mode back into 0 to 3 before a choice is made. Where
        // the device draws points and lines, repeated calls go 3, 2, 1 and back to 3; elsewhere a
        // mode of 2 or 3 stays as it is.
        const std::int32_t mode = std::clamp(gscreen.fill_mode, 0, 3);
        if (mode <= 1)
            set_fill_mode(3);
        else if (points_lines)
            set_fill_mode(mode == 3 ? 2 : 1);
    });
}
