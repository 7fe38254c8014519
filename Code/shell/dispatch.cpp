/*
 * Runs one step of the game per call of dispatch_selection: a posted request replaces the
 * selection, the selection picks one function, and that function leaves in current_selection what
 * the next call does. The functions share the current and previous world, the two controllers, one
 * end picture, and slot 0 of the game info, which names the episode and level to load. The enter
 * functions change worlds only when current_world differs from the world asked for; otherwise they
 * just run a frame. Work done by other modules goes through the H calls, whose answers decide many
 * of the branches.
 */
#include "Code/shell/dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "core/tokens.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "World/object.h"

// Slot that the game-over screen loads from; at 0 that screen restarts the level instead.
std::int32_t last_save_slot = 0;
std::int32_t dispatch_profiling = 0;
// Fixed on the first credits frame and offered to the high-score table when the final screen is
// left.
std::uint32_t final_score = 0;
Object_id gui_controller = 0;
Object_id sim_controller = 0;
// Mode last reported by the craft in run_switch_sim; a reported 0 leaves the older value.
std::int32_t hud_mode_request = 0;
// While set, the next entry into the level world with a craft present hands over hud_mode_request
// and clears this.
std::int32_t hud_mode_request_pending = 0;
std::int32_t loading_flag = 0;
// Pixels the credits have moved up, one per frame.
std::int32_t credits_scroll = 0;
std::int32_t credits_row_count = 0;

namespace {

// While false, the next switch_sim_vars creates both controllers, whatever worlds it is given.
bool controllers_made = false;
// Keeps dispatch_selection from starting the queued replays a second time.
bool replays_started = false;
void* end_picture = nullptr;        // "gameover.sur" or "complete.sur" while shown
bool game_over_picture_sought = false;  // a missing picture is not sought every frame
bool credits_first_done = false;    // the credits' first frame has run
char credits_rows[CREDITS_ROWS][CREDITS_ROW_CHARS];
constexpr std::int32_t STAR_COUNT = 64;
Screen_point stars[2][STAR_COUNT];
std::uint32_t credits_last_tick = 0;

#define H SHELL_HOOK

// The defaults are stored before the call because an empty hook does nothing: callers then still
// get 640 by 480.
void screen_size(std::int32_t& w, std::int32_t& h)
{
    w = 640;
    h = 480;
    H(screen_size, &w, &h);
}

// Answers an empty string instead of null, so the result can go straight to draw_text.
const char* message_line(std::int32_t m)
{
    // The rules data number a message's strings from 1.
    const char* s = get_message_count(m) > 0 ? get_message_string(m, 1) : nullptr;
    return s ? s : "";
}

// The limit of 400 is also the one run_game_complete uses for its line height, so font and row
// spacing change together.
void select_end_font()
{
    std::int32_t w, h;
    screen_size(w, h);
    H(select_font, w > 400 ? "srf30" : "8x8");
}

// Clearing the pointer makes a second call harmless and lets the game-over screen load its picture
// again.
void free_end_picture()
{
    if (end_picture)
        H(free_picture, end_picture);
    end_picture = nullptr;
}

// Empties the level before another is loaded. The level's controller has to outlive the
// destruction of the dynamic objects, since it is sent its reset last.
void level_reset()
{
    H(world_reset);
    H(clear_screens);
    replay_episode = 0;
    H(world_kill_all);
    H(destroy_dynamic_objects);
    release_deferred_shapes();
    H(controller_send, sim_controller, CTRL_RESET);
}

void enter_clear()
{
    H(clear_screens);
    replay_episode = 0;
}

// The track of the world left behind is stopped (its end starts no other)
// and the mode chooses again for the world entered.
void music_reapply()
{
    if (H(music_mode_set)) {
        H(music_stop);
        H(music_reapply);
    }
}

void clear_level_flags()
{
    player_dead = death_timer = break_up_done = game_over = 0;
    level_complete = 0;
}

// Clears the game's totals as well as the level's own counts, so every caller starts the whole
// score from nothing.
void zero_level_counters(sGameinfo* g)
{
    g->kills = g->score = g->secrets = 0;
    g->total_kills = g->total_score = g->total_secrets = 0;
}

// Builds the front end at program start. It sets current_world to WORLD_GUI itself, so the
// ENTER_GUI that follows finds the world already entered and goes straight to its frame.
void start_normal()
{
    H(controller_send, gui_controller, CTRL_INIT_LISTS);
    H(world_reset);
    H(world_kill_all);
    H(sim_start);
    replay_episode = 0;
    H(mark_static_objects);
    H(controller_send, gui_controller, CTRL_GET_RESET_BASE);
    current_selection = ENTER_GUI;
    previous_world = current_world;
    current_world = WORLD_GUI;
    in_game = saved_flag = 0;
    // Stores the fresh globals in the front end's controller, from which a later return to the
    // front end loads them.
    switch_sim_vars(WORLD_GUI, WORLD_NONE);
    H(setup_gui_controls);
    H(load_save_slots);
    H(switching_worlds);
    // The front end starts here, not through ENTER_GUI's way in: its music too.
    if (H(music_mode_set))
        H(frontend_music);
}

// Goes directly into episode 1, level 1 with slot 0 filled in here. In a network game the level is
// not loaded, because run_start_game then selects NEW_NET_GAME, which loads its own.
void start_quick()
{
    sGameinfo* g = get_game_info(0);
    std::snprintf(g->name, sizeof g->name, "%s", "Developer");
    zero_level_counters(g);
    g->level_start = g->game_start = 0;
    g->ship_type = 2;
    g->episode = 1;
    g->level = 1;
    H(controller_send, sim_controller, CTRL_INIT_LISTS);
    H(world_reset);
    H(world_kill_all);
    H(sim_start);
    replay_episode = 0;
    current_selection = ENTER_SIM;
    previous_world = current_world;
    current_world = WORLD_SIM;
    in_game = saved_flag = 0;
    if (!app_network) {
        load_episode_level();
        H(recreate_player, 1, 1);
        H(setup_cockpit);
    }
    switch_sim_vars(WORLD_SIM, WORLD_NONE);
    H(setup_sim_controls);
    // Stored a second time so that the controller also holds whatever setup_sim_controls changed.
    switch_sim_vars(WORLD_SIM, WORLD_NONE);
}

// Episodes count from 1, so 0 can stand for "none".
std::int32_t first_network_episode()
{
    for (std::int32_t e = 1; e <= episode_count(); ++e)
        if (episode_is_network(e))
            return e;
    return 0;
}

void run_start_game()
{
    // With no world on either side nothing is moved; the call creates the controllers that the
    // start functions send messages to.
    switch_sim_vars(WORLD_NONE, WORLD_NONE);
    get_game_info(0)->used = 1;
    if (developer_quick_start)
        start_quick();
    else
        start_normal();
    if (app_network || net_start_requested) {
        net_start_requested = 0;
        if (const std::int32_t e = first_network_episode()) {
            get_game_info(0)->episode = static_cast<std::uint32_t>(e);
            get_game_info(0)->level = 0;
        }
        current_selection = NEW_NET_GAME;
    }
}

// Stores the globals of the world being left and selects the other one; the actual entry happens
// when that selection runs. Assigning previous_world to the selection relies on a world's value
// being the selection that enters it.
void run_switch_sim()
{
    if (!H(replay_playing)) {
        if (current_world == WORLD_SIM) {
            H(kill_particles);
            H(flush_world_queues);
        }
        H(controller_send, current_world == WORLD_GUI ? gui_controller : sim_controller, CTRL_GET_VARS);
        current_selection = previous_world;
    } else {
        // A replay keeps its world: without this the selection would stay
        // SWITCH_SIM and no frame would be presented while it plays.
        current_selection = current_world;
    }
    if (H(player_exists)) {
        if (const std::int32_t mode = H(player_hud_mode))
            hud_mode_request = mode;
    }
}

// Catches selections that dispatch_selection has no case for. If the world still has objects, play
// goes on in the current world, or in the previous one when there is none. An empty world leads to
// the front end, with current_world cleared so that run_enter_gui goes through its full entry.
void run_no_selection()
{
    if (H(replay_active))
        H(end_recording);
    if (H(world_has_objects)) {
        current_selection = current_world ? current_world : previous_world;
    } else {
        switch_sim_vars(WORLD_NONE, WORLD_GUI);
        previous_world = current_world;
        current_world = WORLD_NONE;
        current_selection = ENTER_GUI;
    }
    // Without the stop, the next frame would arrive here again with nothing changed.
    if (current_selection == NO_SELECTION)
        stop("%s, %d: Stuck in a bad NO_SELECTION loop\n", __FILE__, __LINE__);
}

// The front end's globals are stored only when it is the world being left; a new game begun inside
// a level does not store that level's. The level's variables are loaded in both cases, before the
// world is emptied.
void new_game_common()
{
    clear_level_flags();
    switch_sim_vars(current_world == WORLD_GUI ? WORLD_GUI : WORLD_NONE, WORLD_SIM);
    level_reset();
}

void start_counters()
{
    sGameinfo* g = get_game_info(0);
    zero_level_counters(g);
    g->level_start = g->game_start = static_cast<std::uint32_t>(game_clock);
}

// Slot 0 must already hold the episode and level, because load_episode_level reads them from
// there. The counters are zeroed and the start times taken after the load.
void run_new_game()
{
    new_game_common();
    load_episode_level();
    start_counters();
    current_selection = ENTER_SIM;
    // A new game begun inside the level keeps both world values as they are.
    if (current_world == WORLD_GUI) {
        previous_world = WORLD_GUI;
        current_world = WORLD_SIM;
    }
    music_reapply();
    in_game = 1;
    saved_flag = 0;
    H(setup_sim_controls);
    H(recreate_player, 1, 1);
    H(setup_cockpit);
    // Puts the new level's globals into its controller, so that switching away and back finds
    // them.
    switch_sim_vars(WORLD_SIM, WORLD_NONE);
}

// Settles the episode first, then starts the network game, and loads the level only if that start
// succeeds. The episode and level are read again from slot 0 after the start, so a change made
// during it counts.
void run_new_net_game()
{
    new_game_common();
    start_counters();
    music_reapply();
    current_selection = ENTER_NETWORK;
    if (current_world == WORLD_GUI)
        previous_world = WORLD_GUI;
    current_world = WORLD_NET;
    in_game = 1;
    saved_flag = 0;
    H(show_picture_once, "loadnet.sur");
    sGameinfo* g = get_game_info(0);
    if (developer_quick_start) {
        const std::int32_t e = first_network_episode();
        if (!e)
            stop("%s, %d: No network levels in game(.def)!\n", __FILE__, __LINE__);
        g->episode = static_cast<std::uint32_t>(e);
        g->level = 1;
    } else if (!episode_is_network(static_cast<std::int32_t>(g->episode))) {
        stop("%s, %d: Someone has to implement network episode selection from GUI, I think!\n", __FILE__, __LINE__);
    }
    // After a failed start current_world is already WORLD_NET, so ENTER_GUI makes its full way
    // back into the front end. A quick start has no front end to return to and falls back to an
    // ordinary game at episode 1, level 1.
    if (!H(net_game_start)) {
        in_game = 0;
        if (developer_quick_start) {
            g->episode = g->level = 1;
            zero_level_counters(g);
            current_selection = NEW_GAME;
        } else {
            current_selection = ENTER_GUI;
        }
        return;
    }
    H(show_picture, "loadnet.sur");
    const std::int32_t e = static_cast<std::int32_t>(g->episode), l = static_cast<std::int32_t>(g->level);
    const char* file = level_file(e, l);
    if (file && *file)
        H(progress_begin, file);
    if (!H(load_network_level, file, level_net_file(e, l))) {
        const char* en = episode_name(e);
        const char* lt = level_title(e, l);
        stop("%s, %d: Could not load network game. episode \"%s\", level \"%s\"\n", __FILE__, __LINE__,
             en ? en : "", lt ? lt : "");
    }
    H(progress_end);
    H(clear_screens);
    H(show_menu_bar, 0);
    H(setup_sim_controls);
    H(recreate_player, 1, 1);
    H(setup_cockpit);
    switch_sim_vars(WORLD_SIM, WORLD_NONE);
}

// While the replay still plays, or outside the level world, the selection stays REPLAY_END and the
// test is repeated next frame.
void run_replay_end()
{
    if (H(replay_playing) || current_world != WORLD_SIM)
        return;
    H(end_recording);
    in_game = 0;
    current_selection = developer_quick_start ? NEW_GAME : ENTER_GUI;
}

void run_enter_gui()
{
    if (developer_quick_start) {
        app_quit = 1;
        return;
    }
    if (current_world != WORLD_GUI) {
        // The selection stays ENTER_GUI, so the entry is taken up on a later pass, once no replay
        // is active.
        if (H(replay_active)) {
            H(end_recording);
            return;
        }
        H(world_reset);
        enter_clear();
        if (!switch_sim_vars(WORLD_NONE, WORLD_GUI))
            stop("%s, %d: Could not re-enter the GUI! State Corrupt. \n", __FILE__, __LINE__);
        H(setup_gui_controls);
        H(recreate_player, 0, 1);
        H(load_save_slots);
        H(player_setposn_zero);
        if (H(music_mode_set))
            H(frontend_music);
        previous_world = current_world;
        current_world = WORLD_GUI;
    }
    // The frame's answer is the next selection: the front end goes on for as long as it answers
    // ENTER_GUI.
    current_selection = H(play_frame);
}

// The entry steps shared by the level and the network level; false when the
// world could not be entered (the front end follows).
bool enter_play_world(std::int32_t world)
{
    if (current_world == world)
        return true;
    H(world_reset);
    enter_clear();
    // The network level uses the level's controller too, so WORLD_SIM is right for both. After a
    // failure current_world keeps its old value, from which run_enter_gui decides whether it has
    // to enter afresh.
    if (!switch_sim_vars(WORLD_NONE, WORLD_SIM)) {
        current_selection = ENTER_GUI;
        return false;
    }
    H(setup_sim_controls);
    H(recreate_player, 0, 1);
    if (world == WORLD_SIM) {
        H(player_continued);
        // The request is used once. Without a craft it stays pending for a later entry; a mode of
        // 0 changes nothing but still clears it.
        if (hud_mode_request_pending && H(player_exists)) {
            if (hud_mode_request)
                H(set_player_hud_mode, hud_mode_request);
            hud_mode_request_pending = 0;
        }
    } else {
        H(setup_cockpit);
    }
    previous_world = current_world;
    current_world = world;
    music_reapply();
    return true;
}

// A world without objects has nothing to play, so the front end follows; otherwise the frame's
// answer is the next selection.
void run_enter_sim(std::int32_t world)
{
    if (!enter_play_world(world))
        return;
    if (!H(world_has_objects)) {
        current_selection = ENTER_GUI;
        return;
    }
    current_selection = world == WORLD_SIM ? H(sim_frame) : H(net_frame);
}

}  // namespace

// The cheat mark is tested before it is cleared, so it bars this game's score but not the next
// one's.
void offer_high_score(std::uint32_t score)
{
    const std::int32_t place = H(hiscore_place, score);
    if (place > 0 && !H(cheat_used))
        H(show_hiscore_table, place);
    H(clear_cheat);
}

// The closing switch stores the loaded level in its controller. The worlds and the selection are
// left to the caller.
void enter_loaded_level()
{
    level_reset();
    load_episode_level();
    H(recreate_player, 1, 1);
    H(setup_cockpit);
    switch_sim_vars(WORLD_SIM, WORLD_NONE);
}

namespace {

// Typed keys are thrown away before and after the load, so neither the key that left the game-over
// screen nor one pressed while loading reaches the level. The totals of earlier levels go back to
// zero too.
void restart_level()
{
    sGameinfo* g = get_game_info(0);
    zero_level_counters(g);
    g->level_start = 0;
    current_selection = ENTER_SIM;
    H(flush_typed);
    enter_loaded_level();
    H(flush_typed);
}

// Draws one frame and stays selected until a key comes. Esc leads to the front end and the space
// bar restarts the level; another key loads the last save, or restarts when last_save_slot is 0.
void run_game_over()
{
    std::int32_t w, h;
    screen_size(w, h);
    if (!end_picture && !game_over_picture_sought) {
        end_picture = H(load_picture, "gameover.sur");
        game_over_picture_sought = true;
    }
    if (end_picture)
        H(draw_picture_fullscreen, end_picture);
    select_end_font();
    H(draw_text, 16, h / 2 - 24, message_line(4200));
    H(draw_text, 16, h / 2 - 8, message_line(4201));
    H(draw_text, 16, h / 2 + 8, message_line(4204));
    H(present);
    const std::int32_t c = H(typed_char);
    // Both 0 and -1 count as no key.
    if (c == 0 || c == -1)
        return;
    free_end_picture();
    // Lets the next game over look for its picture again.
    game_over_picture_sought = false;
    if (c == KEY_ESC) {
        H(flush_typed);
        current_selection = ENTER_GUI;
    } else if (c != ' ' && last_save_slot) {
        chosen_save_slot = last_save_slot;
        current_selection = LOAD;
    } else {
        restart_level();
    }
}

void credits_first_frame(std::int32_t w, std::int32_t h)
{
    // The closing screens read their own keys: the level's Esc would leave
    // them for the front end before the high-score table.
    H(end_play_controls);
    H(flush_typed);
    sGameinfo* g = get_game_info(0);
    // Adds the last level's score: a total of 1200 and a level score of 300 give 1500. A score
    // that next_level has already moved into the total is 0 here. The level's score is not
    // cleared, so this must run once per finished game, which credits_first_done ensures.
    g->total_score += g->score;
    final_score = g->total_score;
    credits_scroll = 0;
    for (auto& layer : stars)
        for (Screen_point& p : layer)
            p = {H(random) % w, H(random) % h};
    end_picture = H(load_picture, "complete.sur");
    std::memset(credits_rows, 0, sizeof credits_rows);
    credits_row_count = H(read_credits, credits_rows, CREDITS_ROWS);
    // The drawing loop indexes credits_rows with this count, so it is held between 0 and
    // CREDITS_ROWS.
    if (credits_row_count < 0)
        credits_row_count = 0;
    if (credits_row_count > CREDITS_ROWS)
        credits_row_count = CREDITS_ROWS;
    credits_first_done = true;
    credits_last_tick = H(ticks);
}

// The first layer moves left by 4 pixels a frame and the second by 8, which gives depth. A star
// past the left edge keeps its overshoot: on a screen 640 wide, x = 3 in the second layer becomes
// -5 and then 635, at a new random height.
void move_stars(std::int32_t w, std::int32_t h)
{
    for (int layer = 0; layer < 2; ++layer)
        for (Screen_point& p : stars[layer]) {
            p.x -= layer == 0 ? 4 : 8;
            if (p.x < 0) {
                p.x += w;
                p.y = H(random) % h;
            }
        }
}

void run_game_complete()
{
    std::int32_t w, h;
    screen_size(w, h);
    // The stars take random numbers modulo the width and height, so neither may be 0.
    if (w < 1 || h < 1)
        w = h = 1;
    if (!credits_first_done)
        credits_first_frame(w, h);
    const std::int32_t line = w > 400 ? 16 : 8;
    // The screen ends by itself once every row has passed the top: 10 rows of 16 pixels on a
    // screen 480 high end at a scroll of 640.
    if (H(typed_char) == KEY_ESC || credits_scroll >= credits_row_count * line + h) {
        H(flush_typed);
        current_selection = FINAL_SCREEN;
        return;
    }
    select_end_font();
    if (end_picture)
        H(draw_picture_fullscreen, end_picture);
    H(draw_stars, stars[0], STAR_COUNT, 0);
    H(draw_stars, stars[1], STAR_COUNT, 1);
    move_stars(w, h);
    for (std::int32_t i = 0; i < credits_row_count; ++i) {
        // The first row starts at the bottom pixel line and climbs one pixel a frame: with h = 480
        // and 16-pixel lines, row 2 at scroll 100 is drawn at 480 + 32 - 100 - 1 = 411. Rows
        // partly above the top are still drawn.
        const std::int32_t y = h + line * i - credits_scroll - 1;
        if (y > -line && y < h)
            H(draw_text_centred, y, credits_rows[i]);
    }
    H(present);
    const std::uint32_t now = H(ticks);
    // Waits only for what is left of the frame time: a frame that took 5 ms waits CREDITS_FRAME_MS
    // - 5. A slower frame is not made up for, because the clock is read afresh below.
    if (now > CREDITS_FRAME_MS && now - credits_last_tick < CREDITS_FRAME_MS)
        H(wait_ms, CREDITS_FRAME_MS - (now - credits_last_tick));
    credits_last_tick = H(ticks);
    ++credits_scroll;
}

// Draws over the picture the credits loaded and waits for Esc or Q. Both offer the score; Esc also
// frees the picture and clears credits_first_done, so that the next finished game gets its own
// first credits frame.
void run_final_screen()
{
    std::int32_t w, h;
    screen_size(w, h);
    if (end_picture)
        H(draw_picture_fullscreen, end_picture);
    select_end_font();
    H(draw_text, 16, h / 2 - 24, message_line(4200));
    H(draw_text, 16, h / 2 - 8, message_line(4202));
    H(present);
    const std::int32_t c = H(typed_char);
    if (c == KEY_ESC) {
        H(flush_typed);
        offer_high_score(final_score);
        free_end_picture();
        credits_first_done = false;
        current_selection = ENTER_GUI;
        H(show_menu_bar, 1);
    } else if (c == 'Q' || c == 'q') {
        offer_high_score(final_score);
        app_quit = 1;
    }
}

// A request of 0 means none. With a quick start only the requests listed below replace the
// selection; others leave it as it was.
void take_request()
{
    if (!pending_request)
        return;
    if (!developer_quick_start) {
        current_selection = pending_request;
        return;
    }
    // A quick start has no front end: a request for it ends the program.
    switch (pending_request) {
    case ENTER_GUI:
    case NEW_GAME:
    case NEW_NET_GAME:
    case REPLAY_LOAD:
    case LOAD:
    case SAVE: current_selection = pending_request; break;
    default: break;
    }
}

// Takes the place of the normal program start: the level world becomes current with nothing
// loaded, and REPLAY_LOAD runs in the same pass. The first switch only creates the controllers.
void start_queued_replays()
{
    switch_sim_vars(WORLD_NONE, WORLD_NONE);
    previous_world = current_world;
    current_world = WORLD_SIM;
    H(world_reset);
    H(world_kill_all);
    H(sim_start);
    replay_episode = 0;
    in_game = saved_flag = 0;
    H(setup_sim_controls);
    current_selection = REPLAY_LOAD;
    replays_started = true;
}

}  // namespace

// Stores the globals in the controller of the world being left, then loads those of the world
// entered. The order matters, as loading first would overwrite values not yet stored. A side that
// is neither WORLD_GUI nor WORLD_SIM is skipped, so passing WORLD_NONE as the second world just
// saves. Answers 1 unless a needed controller is missing or a send answers 0.
std::int32_t switch_sim_vars(std::int32_t from, std::int32_t to)
{
    if (!controllers_made) {
        controllers_made = true;
        gui_controller = H(new_controller);
        sim_controller = H(new_controller);
        if (developer_quick_start)
            H(mark_static_objects);
    }
    auto controller = [](std::int32_t world) { return world == WORLD_GUI ? gui_controller : sim_controller; };
    // Each chain tests ok last, so the load is attempted even after a failed store.
    bool ok = true;
    if (from == WORLD_GUI || from == WORLD_SIM)
        ok = controller(from) && H(controller_send, controller(from), CTRL_GET_VARS) && ok;
    if (to == WORLD_GUI || to == WORLD_SIM)
        ok = controller(to) && H(controller_send, controller(to), CTRL_SET_VARS) && ok;
    return ok ? 1 : 0;
}

// Entry 0 is the front end's controller and entry 1 the level's, the order in which
// switch_sim_vars makes them. Both are checked before either is assigned, so a failure leaves the
// old ids in place.
std::int32_t dispatch_retake_controllers()
{
    const Object_id gui = H(listed_controller, 0), sim = H(listed_controller, 1);
    if (!gui || !sim)
        return 0;
    gui_controller = gui;
    sim_controller = sim;
    return 1;
}

std::int32_t dispatch_start_afresh()
{
    if (H(replay_active))
        H(end_recording);
    set_reserved_id_mode(0);
    H(world_reset);
    H(world_kill_all);
    set_object_first_dynamic(1);  // the front end's own objects go too
    H(destroy_dynamic_objects);
    release_deferred_shapes();
    // The old controllers are gone with the other objects; clearing this makes run_start_game's
    // first switch_sim_vars create new ones.
    controllers_made = false;
    gui_controller = sim_controller = 0;
    current_world = previous_world = WORLD_NONE;
    in_game = saved_flag = 0;
    run_start_game();
    return current_selection;
}

// Loads the level named by slot 0, showing the briefing and then a picture while the file is read.
// A failed load stops the program, so callers get no result to check.
void load_episode_level()
{
    loading_flag = 1;
    if (H(replay_active))
        H(end_recording);
    sGameinfo* g = get_game_info(0);
    const std::int32_t e = static_cast<std::int32_t>(g->episode), l = static_cast<std::int32_t>(g->level);
    H(show_briefing, e, l);
    H(play_level_start_voice);
    const char* m = mission_picture(e, episode_level_count(e));
    std::string picture = m ? m : "";
    // Only a name of exactly 12 characters, as in eight, a dot and three, has a letter to swap:
    // with the language letter 'g', "level01e.sur" becomes "level01g.sur".
    if (picture.size() == 12 && language_letter != 'e' && language_letter != 'E')
        picture[7] = language_letter;
    const auto ends_sur = [](const std::string& s) {
        if (s.size() < 3)
            return false;
        std::string tail = s.substr(s.size() - 3);
        // Setting this bit turns ASCII capitals into small letters, so "SUR" is accepted as well.
        for (char& c : tail)
            c = static_cast<char>(c | 0x20);
        return tail == "sur";
    };
    // Covers an empty name too, which is what a level without a mission picture gives.
    if (!ends_sur(picture))
        picture = "load.sur";
    H(show_menu_bar, 0);
    H(show_picture, picture.c_str());
    const char* file = level_file(e, l);
    std::int32_t loaded = 0;
    // Without a file name loaded stays 0 and the stop below is reached.
    if (file && *file) {
        H(progress_begin, file);
        loaded = H(load_level_file, file);
        H(progress_end);
        H(after_level_file);
    }
    if (H(music_mode_set))
        H(music_reapply);
    if (!loaded)
        stop("%s, %d: Error loading episode data file %s --- episode %d, level %d\n", __FILE__, __LINE__,
             file ? file : "", e, l);
    H(build_room_neighbours);
    level_start_counter = 4;
    level_loaded = 1;
    H(clear_screen);
    H(present);
    H(show_menu_bar, 1);
    H(clear_screen);
    H(present);
}

std::int32_t read_credits_file(const spath* path, const char* name, char rows[][CREDITS_ROW_CHARS],
                               std::int32_t max_rows)
{
    // A null path or name is treated like a missing file.
    sfile* f = path && name ? sfopen(path, name, "r") : nullptr;
    if (!f)
        return 0;
    std::int32_t n = 0;
    char token[40];
    // The table has room for max_rows rows: the lines after them are not read.
    while (n < max_rows && sfread_token(f, token, sizeof token)) {
        std::snprintf(rows[n++], CREDITS_ROW_CHARS, "%s", token);
        sfskip_line(f);
    }
    sfclose(f);
    return n;
}

// The posted request is taken first, but queued replays override it while no world has been
// entered. The correction of SWITCH_SIM comes last, so it applies to a requested switch as well.
void dispatch_selection()
{
    take_request();
    if (replay_queue_count > 0 && current_world == WORLD_NONE && !replays_started)
        start_queued_replays();
    // With no game in progress there is no level to switch to, so the front end simply goes on.
    if (current_selection == SWITCH_SIM && current_world == WORLD_GUI && !in_game)
        current_selection = ENTER_GUI;
    switch (current_selection) {
    case SWITCH_SIM: run_switch_sim(); break;
    case START_GAME: run_start_game(); break;
    case NEW_GAME: run_new_game(); break;
    case NEW_NET_GAME: run_new_net_game(); break;
    case REPLAY_LOAD:
        // A replay starts from its state file, which makes the controllers again.
        current_selection = H(replay_load);
        // Any other answer means that no state was taken over, and the present controller ids
        // stay.
        if (current_selection == ENTER_SIM)
            dispatch_retake_controllers();
        break;
    case REPLAY_END: run_replay_end(); break;
    case ENTER_GUI: run_enter_gui(); break;
    case ENTER_SIM: run_enter_sim(WORLD_SIM); break;
    case ENTER_NETWORK: run_enter_sim(WORLD_NET); break;
    case LOAD:
        // A loaded state file makes the controllers again at the file's ids.
        current_selection = H(load_game);
        if (current_selection == ENTER_SIM)
            dispatch_retake_controllers();
        break;
    case SAVE: current_selection = H(save_game, 0); break;
    case SAVE_THEN_SIM: current_selection = H(save_game, 1); break;
    case EXIT:
        H(net_game_stop);
        app_quit = 1;
        break;
    case GAME_OVER: run_game_over(); break;
    case GAME_COMPLETE: run_game_complete(); break;
    case FINAL_SCREEN: run_final_screen(); break;
    default: run_no_selection(); break;
    }
    pending_request = 0;
}

// Emptying the hook table makes every slot answer 0, so the binding steps have to run again before
// the dispatcher can do useful work.
void dispatch_reset_state()
{
    shell_hooks = Shell_hooks{};
    current_selection = START_GAME;
    current_world = previous_world = WORLD_NONE;
    saved_flag = chosen_save_slot = last_save_slot = 0;
    dispatch_profiling = 0;
    final_score = 0;
    replay_episode = 0;
    gui_controller = sim_controller = 0;
    hud_mode_request = hud_mode_request_pending = 0;
    loading_flag = 0;
    credits_scroll = credits_row_count = 0;
    controllers_made = replays_started = false;
    end_picture = nullptr;
    game_over_picture_sought = false;
    credits_first_done = false;
    credits_last_tick = 0;
    pending_request = 0;
    in_game = 0;
    level_complete = 0;
}
