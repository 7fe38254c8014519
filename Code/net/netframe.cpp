// The network frame (see netframe.h).

#include "Code/net/netframe.h"

#include <algorithm>

#include "Code/actors/ship.h"
#include "Code/net/netobj.h"
#include "Code/net/netrep.h"
#include "Code/net/netsound.h"
#include "Code/net/shellhooks.h"
#include "Code/objects/camera.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/visual.h"
#include "core/list.h"
#include "framework/app_loop.h"
#include "framework/netplay.h"
#include "Graph/gscreen.h"
#include "World/base.h"

// Runs one pass of a network game: it clamps the frame's times, moves the flags, renders, steps
// the simulation, sends the state of this machine's objects and then draws the HUD. net_sim_frame
// keeps that order and returns the main loop's next selection; the first pass after a level load
// goes through first_frame as well. send_netmaster_updates walks netmaster_list, and
// net_frame_recipients tells it how many players this frame may serve, carrying the fraction over
// in accumulator.
Net_frame_links net_frame_links{};
std::int32_t net_first_frame = 1;

namespace {

std::uint32_t accumulator = 0;  // recipients, 8 fraction bits

struct Selectors {
    sSymbol *draw_2d_hud, *update_viewpos, *net_reset, *kill, *setup_alerts, *setup_hudobjs, *init_netpos;
} sel{};

// Looks up the selectors, makes sure replication runs, and places the craft before sharing it, so
// that the shared craft has already handled init_netpos. A craft that already has LIST_NETMASTER
// is not announced again. respawn_on_space relies on the selectors found here.
void first_frame()
{
    sel = {getsym("draw_2d_hud"), getsym("update_viewpos"), getsym("net_reset"), getsym("kill"),
           getsym("setup_alerts"), getsym("setup_hudobjs"), getsym("init_netpos")};
    // The game's start normally made the batch and tables already.
    if (!net_replication_running())
        net_replication_start();
    netobj_init();
    send_msg0(player_id, sel.init_netpos);
    send_msg0(player_id, sel.setup_hudobjs);
    // The local craft is shared from the first frame on.
    const sWorld* craft = object_class(player_id) ? instance_of<sWorld>(player_id) : nullptr;
    if (craft && !(craft->list_flags & LIST_NETMASTER))
        shell_links.send_object_create(player_id);
    net_first_frame = 0;
    level_start_counter = 0;
}

// Space brings a dead player back; other characters do nothing. net_player_dead has to be cleared
// here, or the frame would go on polling for the key and drawing the dead player's screen.
void respawn_on_space()
{
    const std::int32_t c = SHELL_HOOK(typed_char);
    if (c != ' ')
        return;
    send_msg0(player_id, sel.net_reset);
    controls_frozen = 0;
    net_player_dead = 0;
    if (death_camera)
        send_msg0(death_camera, sel.kill);
    set_viewer_object(player_id);
}

}  // namespace

std::uint32_t net_frame_recipients(std::int32_t step, std::int32_t others)
{
    if (others < 1)
        return 0;
    const std::uint64_t u = static_cast<std::uint64_t>(std::clamp(net_vars.update_time, 1, 500));
    const std::uint64_t s = static_cast<std::uint64_t>(std::clamp(net_vars.saturation, 1, 16));
    const std::uint64_t st = static_cast<std::uint64_t>(std::max(step, 0));
    const std::uint64_t n = static_cast<std::uint64_t>(others);
    // Both rates are in 1/256 recipients: a is the saturation budget, b reaches each other player
    // once per update_time. With step 40, update_time 100, saturation 4 and 7 others, a is 409 and
    // b is 716. The 409 gives 1 recipient and keeps 153; the next frame's 562 gives 2 and keeps
    // 50.
    const std::uint64_t a = st * s * 256 / u, b = st * n * 256 / u;
    accumulator += static_cast<std::uint32_t>(std::min(a, b));
    const std::uint32_t recipients = std::min<std::uint32_t>(accumulator >> 8, static_cast<std::uint32_t>(others));
    // Only the fraction is kept. Whole recipients cut off by the cap are dropped, so a long frame
    // causes no burst later.
    if (accumulator >= 256)
        accumulator &= 255;
    return recipients;
}

void send_netmaster_updates()
{
    if (net_vars.chat_pending) {
        if (net_game_links.send_chat_line)
            net_game_links.send_chat_line();
        net_vars.chat_pending = 0;
    }
    if (net_vars.lock_on_pending) {
        net_vars.lock_on_pending = 0;
        if (net_game_links.send_lock_on_notice)
            net_game_links.send_lock_on_notice(net_vars.lock_on_player);
    }
    if (!netmaster_list)
        return;
    const std::int32_t entries = net_player_entries();
    const std::uint32_t recipients = entries < 2 ? 0 : net_frame_recipients(frame_step, entries - 1);
    set_frame_recipients(recipients);
    if ((frame_count & 63) == 0 && net_game_links.send_game_state)
        net_game_links.send_game_state();
    if (recipients)
        open_update_batch();
    for (sList_node* node = netmaster_list->next; !list_is_head(node);) {
        sList_node* next = node->next;
        const auto id = static_cast<Object_id>(node->data);
        const sWorld* w = object_class(id) ? instance_of<sWorld>(id) : nullptr;
        if (w && (w->list_flags & LIST_NETMASTER)) {
            if (recipients)
                send_object_update(id, (w->list_flags & NET_LIST_POSITION_ONLY) ? 1 : 0);
        } else {
            // The object is gone or no longer has LIST_NETMASTER. This runs even without
            // recipients, and next was read beforehand so that the unlink does not break the walk.
            forget_object_update(id);
            list_unlink(node);
        }
        node = next;
    }
    if (recipients) {
        send_sound_keepalives();
        flush_update_batch();
    }
    netplay_flush_queues();
}

std::int32_t net_sim_frame()
{
    if (net_first_frame)
        first_frame();
    frame_time = std::clamp(frame_time, 3, 18);
    // This is 0.8 of the frame's milliseconds: 33 ms gives 26, and the limits are reached at 10 ms
    // and 180 ms.
    frame_step = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{frame_ms} * 8 / 10, 8, 144));
    step_clock += frame_step;
    if ((frame_count & 0xFF) == 0)
        refresh_net_players();
    if (net_frame_links.update_ctf_flags)
        net_frame_links.update_ctf_flags();
    FRAME_HOOK(world_draw);
    FRAME_HOOK(cdaudio_update);
    FRAME_HOOK(animate_surfaces);
    FRAME_HOOK(apply_visuals);
    net_visuals_mode = net_frame_links.visuals_mode ? net_frame_links.visuals_mode() : 0;
    FRAME_HOOK(render_view, FRAME_HOOK(view_has_stars));
    if (net_player_dead)
        respawn_on_space();
    if (net_frame_links.fire_holdoff)
        net_frame_links.fire_holdoff(frame_time);
    FRAME_HOOK(update_control);
    FRAME_HOOK(world_update);
    FRAME_HOOK(setup_alerts);
    FRAME_HOOK(update_volumes);
    FRAME_HOOK(liquid_particles_step);
    FRAME_HOOK(flush_queues);
    send_netmaster_updates();
    send_sound_keepalives();
    FRAME_HOOK(update_viewpoint);
    FRAME_HOOK(update_listener);
    FRAME_HOOK(sound_update);
    if (net_player_dead) {
        if (get_message_count(4205) > 0)
            SHELL_HOOK(draw_text_centred, gscreen.height / 2, get_message_string(4205, 1));
        if (net_frame_links.draw_net_hud)
            net_frame_links.draw_net_hud();
    } else {
        FRAME_HOOK(draw_2d_hud);
    }
    FRAME_HOOK(present_and_pace);
    FRAME_HOOK(record_frame_end);
    // Tested after the frame is presented, so a quit asked for during the pass still lets the
    // frame finish.
    if (net_vars.game_ending) {
        SHELL_HOOK(net_game_stop);
        return SWITCH_SIM;
    }
    return ENTER_NETWORK;
}

void netframe_reset_state()
{
    accumulator = 0;
    net_first_frame = 1;
    net_frame_links = {};
}
