/*
 * Runs one frame of play and tells the dispatcher what comes next. sim_frame draws first and
 * updates afterwards, so the picture shows the state left by the previous frame. It then goes down
 * one of two paths, replay_step during playback or live_step otherwise, and both drive the same
 * death_timer and break_up_done. Sound, HUD, present and pacing follow, and end_checks turns
 * game_over and level_complete into the returned selection. The clamps in frame_draw_steps must
 * run before the death sequence, which counts in frame_time.
 */
#include "Code/shell/levelframe.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Code/actors/pickup.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/volume.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/savegame.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "World/base.h"
#include "World/object.h"
#include "World/shape.h"

std::int32_t replay_pause = 0;
std::int32_t frame_clear = 0;
std::int32_t briefing_request = 0;
std::int32_t graphics_change_pending = 0;
std::int32_t debug_overlay_mode = 0;
std::int32_t replay_resume_flag = 0;
std::int32_t menu_replay_mark = 0;
std::int32_t window_maximized = 0;
std::int32_t replay_view_mode = 0;


namespace {

// Tick count taken after the last frame's wait; 0 until a first frame has been paced.
std::uint32_t previous_tick = 0;

#define F FRAME_HOOK
#define S SHELL_HOOK

// The request is cleared first, so one change runs once. The hook fills in the new width and
// height, from which the view geometry is worked out again. An answer of 0, which an empty slot
// gives too, stops the program.
void graphics_change()
{
    graphics_change_pending = 0;
    std::int32_t w = 0, h = 0;
    if (!F(apply_graphics_change, &w, &h))
        stop("Error!!!!Graphics Configuration Failed");
    view_border = std::clamp(view_border, 0, 7);
    F(apply_view_geometry, view_geometry(w, h, view_border), w, h);
    F(show_maximized);
}

// Mode 0 and any other number draw nothing.
void debug_overlays(std::int32_t mode)
{
    switch (mode) {
    case 1:
        F(target_overlays);
        F(robot_info);
        F(event_messages, 200, 50);
        F(robnav_overlays);
        F(robnav_info);
        F(player_data, 100, 20);
        break;
    case 2:
        F(frame_rate_overlay);
        F(texture_stats, 100, 200);
        F(object_overlays);
        break;
    case 3:
        F(volume_overlay);
        break;
    default:
        break;
    }
}

// Ends a replay (Esc, or its last frame when it was played from the menu).
std::int32_t end_replay()
{
    // With a quick save to return to, the slot has to be chosen before LOAD is requested, and the
    // flag is dropped so that the next replay does not come back here.
    if (replay_resume_flag) {
        chosen_save_slot = GAMEINFO_QUICK_SAVE;
        S(end_recording);
        replay_resume_flag = 0;
        pending_request = LOAD;
        return LOAD;
    }
    // Without a quick save to go back to, the replay ends in the front end:
    // slot 0 is reset, no resume flag and no new-game request stay behind.
    start_first_game();
    // Cleared after start_first_game, because that call leaves a request of its own.
    pending_request = 0;
    replay_resume_flag = 0;
    S(end_recording);
    return REPLAY_END;
}

// The replay part of the frame; answers a selection to return at once, or 0
// to go on with the frame.
std::int32_t replay_step()
{
    ++replayed_frames;
    set_reserved_id_mode(1);  // what the playback itself makes keeps off the recorded ids
    F(replay_sound_frame);
    F(camera_indicator);
    // A paused replay leaves before replay_frame is called, so no recorded frame is used up.
    if (replay_pause)
        return REPLAY_LOAD;
    app_pump_messages();
    if (S(typed_char) == KEY_ESC) {
        S(flush_typed);
        return end_replay();
    }
    const std::int32_t n = F(replay_frame);
    // No frame left. A replay from the menu ends at once; one over a quick save ends only when the
    // queue is empty. Otherwise a queued recording is loaded next, or playback is over.
    if (n < 1) {
        const std::int32_t queued = F(replay_queue_left);
        // A replay played over a quick-saved game goes back to that game.
        if (menu_replay_mark || (replay_resume_flag && !queued)) {
            menu_replay_mark = 0;
            return end_replay();
        }
        return queued ? REPLAY_LOAD : REPLAY_END;
    }
    // Playback only reads death_timer here and does not advance it. The break-up runs once per
    // death, and a timer back at 0 arms it for the next one.
    if (player_dead && death_timer) {
        if (!break_up_done && death_timer >= BREAK_UP_TIME) {
            F(break_up);
            break_up_done = 1;
        }
    } else if (!death_timer) {
        break_up_done = 0;
    }
    replay_view_mode = F(craft_shows_body) ? 1 : 2;
    return 0;
}

void live_step()
{
    replayed_frames = 0;
    set_reserved_id_mode(0);
    if (player_dead) {
        player_death_sequence();
    } else {
        // controls_frozen is overwritten from steering_frozen in each live frame of a living
        // player, so a freeze meant to last has to be set in steering_frozen. The controls are not
        // read in a frame where level_loaded is set.
        controls_frozen = steering_frozen;
        if (!level_loaded)
            F(update_control);
    }
    F(world_update);
    F(setup_alerts);
    F(update_volumes);
    F(liquid_particles_step);
    F(room_exclusions);
}

std::int32_t end_checks()
{
    if (!game_over && !level_complete) {
        in_game = 1;
        saved_flag = 0;
        return ENTER_SIM;
    }
    S(end_recording);
    F(end_sounds);
    // Game over is tested before the finished level, so it wins when both are set. The level's
    // score joins the total before the total is offered as a high score.
    if (game_over) {
        in_game = 0;
        sGameinfo* g = get_game_info(0);
        g->total_score += g->score;
        F(game_over_screen);
        offer_high_score(g->total_score);
        S(flush_typed);
        return GAME_OVER;
    }
    S(show_menu_bar, 0);
    F(level_end_screen);
    // Keys typed during play are dropped, so an old space cannot skip the wait. The unsigned
    // difference stays right when the tick count wraps.
    S(flush_typed);
    const std::uint32_t start = F(ticks);
    while (F(ticks) - start < LEVEL_END_WAIT_MS) {
        if (app_pump_messages())
            break;
        if (S(typed_char) == ' ')
            break;
        F(wait_ms, 10);
    }
    S(flush_typed);
    if (F(next_level))
        return ENTER_SIM;
    level_complete = 0;
    S(clear_screen);
    S(present);
    S(clear_screen);
    F(play_outro);
    in_game = 0;
    return GAME_COMPLETE;
}

}  // namespace

Frame_clamp clamp_frame(std::int32_t time, std::uint32_t elapsed_ms)
{
    // Widened to 64 bits so that a huge elapsed time cannot wrap before the clamp. For example, 50
    // ms gives 40, 5 ms gives 4 and is raised to 8, and 500 ms gives 400 and is cut to 144.
    const std::uint64_t step = std::uint64_t{elapsed_ms} * 8 / 10;
    return {std::clamp(time, 2, 18), static_cast<std::int32_t>(std::clamp<std::uint64_t>(step, 8, 144))};
}

void apply_frame_clamps()
{
    const Frame_clamp c = clamp_frame(frame_time, static_cast<std::uint32_t>(frame_ms));
    frame_time = c.frame_time;
    frame_step = c.frame_step;
    step_clock += frame_step;
}

std::uint32_t pacing_wait_ms(std::uint32_t now, std::uint32_t previous)
{
    // With previous 1000 and now 1006 the wait is 10 ms; at 1020 it is 0. With previous 0 the last
    // two tests cannot both hold, so the first frame does not wait. A clock that has wrapped below
    // previous gives 0 as well.
    if (now > previous && now < previous + FRAME_MIN_MS && now > FRAME_MIN_MS)
        return previous + FRAME_MIN_MS - now;
    return 0;
}

void frame_setup_steps()
{
    if (graphics_change_pending)
        graphics_change();
    F(texture_options);
    if (frame_count % 64 == 37)
        F(poll_maximized);
}

void frame_draw_steps()
{
    apply_frame_clamps();
    F(world_draw);
    F(cdaudio_update);
    F(animate_surfaces);
    F(apply_visuals);
    F(render_view, F(view_has_stars));
}

void frame_present_and_pace()
{
    F(present);
    const std::uint32_t now = F(ticks);
    if (const std::uint32_t wait = pacing_wait_ms(now, previous_tick))
        F(wait_ms, wait);
    // Read again after the wait, so the next frame is measured from the end of this one, waiting
    // included.
    previous_tick = F(ticks);
}

// Called once per live frame while the player is dead. The first call starts the timer at 1 and
// later calls add frame_time. With a frame_time of 10, the break-up comes at 151 after 15 further
// calls and game over at 801 after 80.
void player_death_sequence()
{
    controls_frozen = steering_frozen = 1;
    // The timer is back at 0 once the game is over; without this return the death would begin
    // again.
    if (game_over)
        return;
    if (death_timer == 0) {
        F(death_begin);
        death_timer = 1;
        break_up_done = 0;
        return;
    }
    death_timer += frame_time;
    if (death_timer >= GAME_OVER_TIME) {
        death_timer = 0;
        game_over = 1;
    }
    if (!break_up_done && death_timer >= BREAK_UP_TIME) {
        break_up_done = 1;
        F(break_up);
        F(break_up_voice);
    }
}

std::int32_t sim_frame()
{
    loading_flag = 0;
    if (briefing_request) {
        briefing_request = 0;
        const sGameinfo* g = get_game_info(0);
        S(show_briefing, static_cast<std::int32_t>(g->episode), static_cast<std::int32_t>(g->level));
    }
    frame_setup_steps();
    frame_draw_steps();
    const bool playing = S(replay_playing) != 0;
    if (playing) {
        // A selection from the replay leaves the frame here, skipping the HUD, the present, the
        // pacing and end_checks.
        if (const std::int32_t now = replay_step())
            return now;
    } else {
        F(camera_indicator);
        live_step();
    }
    F(flush_queues);
    // Comes after live_step, so a death or game over raised while the new level was being set up
    // is wiped before end_checks can see it.
    if (level_loaded && !playing) {
        death_timer = break_up_done = player_dead = game_over = 0;
        F(start_camera);
    }
    F(update_viewpoint);
    F(update_listener);
    F(sound_update);
    debug_overlays(debug_overlay_mode);
    // The start time is stamped again in each counted frame, so the clock of the last one stands.
    if (level_start_counter) {
        get_game_info(0)->level_start = static_cast<std::uint32_t>(game_clock);
        --level_start_counter;
    }
    F(draw_2d_hud);
    F(record_frame_end);
    F(screenshot);
    frame_present_and_pace();
    return end_checks();
}

void sim_start()
{
    if (settings.open_options_next_start) {
        settings.open_options_next_start = 0;
        F(open_options_sheet);
    }
    F(view_setup);  // view range, no background or overlay function
    sim_reset_lists();
    // Three kinds of start: a normal one gets intro, front end and base controls; a developer
    // quick start gets only the controls; queued replays get none of these.
    const bool normal = replay_queue_count == 0 && !developer_quick_start;
    // The sound comes first: the logo films play their soundtracks on its device.
    F(open_sound);
    if (normal)
        F(play_intro);
    if (normal) {
        F(load_frontend);
        S(setup_base_controls);
    } else if (replay_queue_count == 0) {
        S(setup_base_controls);
    }
}

namespace {

void empty_or_create(sList_node*& list)
{
    if (list)
        list_clear(list);
    else
        list = list_new();
}

}  // namespace

void sim_reset_lists()
{
    empty_or_create(targets_list);
    empty_or_create(bodies_list);
    reset_pickups_list();
    reset_lights();
    reset_volume_lists();
    // The array holds the addresses of the list variables, so a newly made list is stored in the
    // variable itself.
    for (sList_node** list : {&collvols_list, &rooms_list, &ctfflags_list, &navaids_list, &robnavs_list, &transits_list})
        empty_or_create(*list);
}

void levelframe_reset_state()
{
    // All frame hooks go back to their defaults, so they must be bound again before the next
    // frame.
    frame_hooks = Frame_hooks{};
    player_dead = death_timer = break_up_done = game_over = level_loaded = level_start_counter = 0;
    replay_pause = frame_clear = briefing_request = graphics_change_pending = debug_overlay_mode = 0;
    replay_resume_flag = menu_replay_mark = 0;
    window_maximized = replay_view_mode = 0;
    controls_frozen = steering_frozen = 0;
    deferred_shapes_reset_state();
    previous_tick = 0;
}
