// The shell hooks that the engine and the built modules of the game serve.
// Each slot is bound once (BIND_SLOT): here, or in the binder of the module
// that serves it (the save games, the network game, the cheats, the craft,
// the class registrations of the world objects).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/guiship.h"
#include "Code/actors/hud.h"
#include "Code/actors/partline.h"
#include "Code/actors/project.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/robot_overlay.h"
#include "Code/actors/roco.h"
#include "Code/actors/ship.h"
#include "Code/actors/shipguns.h"
#include "Code/actors/stardust.h"
#include "Code/actors/steering.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netsound.h"
#include "Code/objects/camera.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/messages.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/room.h"
#include "Code/objects/slots.h"
#include "Code/objects/sounds.h"
#include "Code/objects/starfield.h"
#include "Code/objects/surface.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "Code/shell/cheats.h"
#include "Code/shell/controls.h"
#include "Code/shell/debugoverlay.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/frontend.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/hiscore.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/music.h"
#include "Code/shell/options.h"
#include "Code/shell/savedlg.h"
#include "Code/shell/savegame.h"
#include "Code/shell/screens.h"
#include "Code/shell/settings.h"
#include "Code/shell/winshell.h"
#include "core/fileio.h"
#include "core/input.h"
#include "core/list.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "framework/cdaudio.h"
#include "Graph/gdriver.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "Graph/ufn.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "Sstage/sjournal.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/class.h"
#include "World/mobile.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shptex.h"
#include "World/worldfile.h"

namespace {

// The final score the last place was asked for: the table's entry step
// inserts it.
std::int32_t hiscore_final_score = 0;

void unbind_object_symbol(sSymbol* symbol, void*)
{
    if (symbol->value.tag == CELL_OBJECT)
        symbol->value = make_nil_cell();
}

void engine_world_reset()
{
    sym_for_each(unbind_object_symbol, nullptr);
    remove_all_elements();
    free_anim_cache();  // the animations of the world that goes
    // The driver's copies of the loaded textures are released here
    // (drv_unload_texture over the surfaces, with the texture cache).
    sstage_kill_all();
    reset_object_sounds();
    sstage_free_all();
    load_game_sounds();
}

std::int32_t engine_controller_send(Object_id controller, Controller_op op)
{
    static const char* const names[] = {"get_vars", "set_vars", "init_lists", "reset", "get_reset_base"};
    send_msg0(controller, getsym(names[op]));
    return object_class(controller) != nullptr;
}

// The controllers of the controllers list by ascending id: the front end's
// was made first.
Object_id engine_listed_controller(std::int32_t index)
{
    sList_node* list = gamectrl_class ? static_cast<sGamectrl_class*>(gamectrl_class)->controllers : nullptr;
    if (!list)
        return 0;
    Object_id ids[2] = {0, 0};
    int n = 0;
    for (sList_node* node = list->next; node != list && n < 3; node = node->next, ++n) {
        const Object_id id = static_cast<Object_id>(node->data);
        if (object_class(id) != gamectrl_class)
            continue;
        if (!ids[0] || id < ids[0]) {
            ids[1] = ids[0];
            ids[0] = id;
        } else if (!ids[1] || id < ids[1]) {
            ids[1] = id;
        }
    }
    return index >= 0 && index < 2 ? ids[index] : 0;
}

void send_to_world_list(const char* selector)
{
    sSymbol* sel = getsym(selector);
    sList_node* list = active_world_list();
    if (!list)
        return;
    for (sList_node* node = list->next; node != list; node = node->next)
        send_msg0(static_cast<Object_id>(node->data), sel);
}

void player_setposn_zero()
{
    static GVector zero_position{0, 0, 0};
    static GAngles zero_angles{0, 0, 0};
    send_msg2(player_id, getsym("setposn"), to_msg(&zero_position), to_msg(&zero_angles));
}

GMatrix viewer_identity{};

void engine_move_viewer()
{
    Object_id viewer = viewer_object();
    if (!viewer)
        viewer = player_id;
    sClass* cls = object_class(viewer);
    sWorld* w = cls && is_ancestor(cls, world_class) ? instance_of<sWorld>(viewer) : nullptr;
    if (w && w->matrix) {
        move_viewer(w->pos, w->matrix);
        return;
    }
    init_angle_matrix(GAngles{0, 0, 0}, &viewer_identity);
    move_viewer(GVector{0, 0, 0}, &viewer_identity);
}

// The viewpoint object as a World, or null.
sWorld* viewpoint_world(Object_id* id_out)
{
    Object_id viewer = viewer_object();
    if (!viewer)
        viewer = player_id;
    sClass* cls = object_class(viewer);
    *id_out = viewer;
    return cls && is_ancestor(cls, world_class) ? instance_of<sWorld>(viewer) : nullptr;
}

void engine_update_listener()
{
    Object_id id = 0;
    sWorld* w = viewpoint_world(&id);
    if (!w || !w->matrix)
        return;
    GVector front, up;
    rotate_vector(GVector{0, 0, 4096}, front, w->matrix);
    rotate_vector(GVector{0, settings.reverse_stereo ? -4096 : 4096, 0}, up, w->matrix);
    const bool mobile = is_ancestor(object_class(id), mobile_class);
    sstage_set_listener(id, &w->pos, &front, &up, mobile ? &instance_of<sMobile>(id)->velocity : nullptr);
}

void engine_sound_update()
{
    sstage_update_replay();
    for (sList_node* list : {pickups_list, targets_list, bodies_list, volumes_list, vol_objects_list, collvols_list})
        if (list)
            prune_dead_ids(list);
    update_lights();
    if (!replay_playing)
        update_object_sounds();
}

void engine_record_frame_end()
{
    if (!replay_recording)
        return;
    const int written = video_record_frame_end();
    replay_frame_finished = 1;
    if (!written)
        video_close();  // the frame writer failed: the recording ends here
}

void engine_screenshot()
{
    char name[32];
    if (frame_dump)
        std::snprintf(name, sizeof name, "PLAY%04d.PCX", frame_count - 1);
    else if (replay_playing && replay_frame_dump)
        std::snprintf(name, sizeof name, "REC%04d.PCX", frame_count - 1);
    else
        return;
    save_screen_pcx(working_spath, name);
}

void engine_load_frontend()
{
    if (!working_spath)
        return;
    forget_gui_menus();
    if (sfile* f = sfopen(working_spath, frontend_world_file, "rb")) {
        sfclose(f);
        // The start picture again (not the last picture of a logo film), and
        // over it the loading bar, counting the world's objects.
        show_picture("korv.sur");
        // A file of no objects (an empty one has not even the world file's
        // first line) is not read: the front end is empty, and says so.
        const std::int32_t objects = world_file_object_count(working_spath, frontend_world_file);
        if (objects > 0) {
            loading_screen_begin(objects);
            load_worldfile(working_spath, frontend_world_file, nullptr);
            loading_screen_end();
        } else {
            notice_post("The front-end world %s holds no objects: the front end is empty.", frontend_world_file);
        }
        build_room_neighbours();
    } else {
        notice_post("The front-end world %s is missing: the front end is empty.", frontend_world_file);
    }
    // The front end's player: its "player" object, else a new front-end craft.
    SHELL_HOOK(recreate_player, 0, 0);
}

// The closing screens' texts are green; the credits' two star layers grey and white.
// All opaque (flag 255): a flag of 0 is the transparent colour, drawn as 0.
const sColour end_text_green{0, 255, 0, 255};

void draw_end_text(std::int32_t x, std::int32_t y, const char* text)
{
    if (text && ufn_current())
        ufn_draw_text(text, x, y, &end_text_green);
}

void draw_end_text_centred(std::int32_t y, const char* text)
{
    if (!text || !ufn_current())
        return;
    std::int32_t w = 0, h = 0;
    ufn_measure_text(text, &w, &h);
    GConfig c;
    get_graphics_config(c);
    draw_end_text((c.width - w) / 2, y, text);
}

void draw_star_layer(const Screen_point* points, std::int32_t count, std::int32_t white)
{
    if (!gfx_driver_slots.drv_pixel_list || count <= 0)
        return;
    static const sColour grey{192, 192, 192, 255}, bright{255, 255, 255, 255};
    std::vector<GPoint2D> at(static_cast<std::size_t>(count));
    std::vector<const sColour*> colours(static_cast<std::size_t>(count), white ? &bright : &grey);
    for (std::int32_t i = 0; i < count; ++i)
        at[static_cast<std::size_t>(i)] = {points[i].x, points[i].y};
    gfx_driver_slots.drv_pixel_list(count, at.data(), colours.data());
}

// The viewpoint's visuals: its environment for the objects' environment
// tests, then the renderer's settings.
void engine_apply_visuals()
{
    Object_id viewer = viewer_object();
    if (!viewer)
        viewer = player_id;
    const View_visuals* r = get_view_visuals(viewer);
    if (r && r->environment)
        current_environment = r->environment;
    apply_visuals(frame_visuals(viewer, r));
}

// With a border, what lies round the view: the view rectangle widened by 10
// pixels is filled with the background colour, or every row is cleared with
// it while the frame clear or the border repaint runs (or when a border is
// too narrow to hold the widening), so that no earlier picture stays there.
void clear_round_view()
{
    const bool whole = frame_clear > 0 || border_repaint_count > 0 || border_x < 11 || border_y < 11;
    if (frame_clear > 0)
        --frame_clear;
    if (border_repaint_count > 0 && --border_repaint_count == 0)
        border_repaint = 0;
    if (view_border == 0)
        return;
    if (whole) {
        if (gfx_driver_slots.drv_clear)
            gfx_driver_slots.drv_clear(0, gscreen.height - 1, &gscreen.background);
        return;
    }
    if (gfx_driver_slots.drv_fill_rect)
        gfx_driver_slots.drv_fill_rect(border_x - 10, border_y - 10, gscreen.width - border_x + 9,
                                       gscreen.height - border_y + 9, &gscreen.background);
}

// The stars drawn before the scene: the 3D field as the background callback,
// or the flat field while the visuals ask the view render for it.
void engine_render_view(std::int32_t stars)
{
    clear_round_view();
    View_callback before = visuals_background;
    if (stars && visual_links.draw_starmap)
        before = visual_links.draw_starmap;
    draw_view_elements(before, view_render_hook);
}

// display_level to the player's craft with the level panel kind, then the
// camera from whose view the scene goes on, when the craft exists. Answers
// whether it does.
bool craft_camera(std::int32_t panel, Object_id (*make)())
{
    send_msg2(player_id, getsym("display_level"), to_msg(get_game_info(0)), panel);
    if (!object_class(player_id))
        return false;
    if (const Object_id camera = make())
        set_viewer_object(camera);
    return true;
}

// The player's death: the chase camera and the death sound, free of any
// object (a sample that did not load has id 0 and stays silent).
void engine_death_begin()
{
    if (craft_camera(12, new_trailcam) && shell_links.play_net_sound)
        shell_links.play_net_sound(0, game_sounds.death, 0, 1.0f, 0, 0);
}

void wait_ms(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The blinking 32 by 32 marks at the screen's top left: a fixed camera's
// while the craft watches through one, a replay's while one plays. Each
// pair is loaded from the shape folder once; a missing picture is skipped.
struct Indicator {
    const char* names[2];
    sSurface* pictures[2];
    bool sought;
};
Indicator camera_marks{{"cam132.sur", "cam232.sur"}, {}, false};
Indicator replay_marks{{"rpl132.sur", "rpl232.sur"}, {}, false};
std::int32_t indicator_blink = 0;

void show_indicator(Indicator& marks)
{
    if (!marks.sought) {
        marks.sought = true;
        for (int i = 0; i < 2; ++i)
            marks.pictures[i] = shape_dir() ? load_texture_file(shape_dir(), marks.names[i], 0) : nullptr;
    }
    if (++indicator_blink > 8)
        indicator_blink = 0;
    if (sSurface* picture = marks.pictures[indicator_blink < 4 ? 0 : 1])
        blit_surface(picture, 0, 0, 32, 32, nullptr, 0, 0, 0);
}

void forget_indicator(Indicator& marks)
{
    for (sSurface*& picture : marks.pictures) {
        if (picture)
            free_texture_file(picture);
        picture = nullptr;
    }
    marks.sought = false;
}

void engine_indicator()
{
    if (replay_playing) {
        show_indicator(replay_marks);
        return;
    }
    // Back in live play the replay's marks go, and the screen is cleared
    // whole for three frames so that none of them stays behind.
    if (replay_marks.sought) {
        forget_indicator(replay_marks);
        frame_clear = 3;
    }
    const sShip* s = ship_of(player_id);
    if (s && s->fixed_cams_on && s->fixed_camera && viewer_object() == s->fixed_camera)
        show_indicator(camera_marks);
}

// The end of a level: the kept craft, the level panel over the last view.
void engine_level_end_screen()
{
    store_ship_for_next_level(player_id);
    send_msg2(player_id, getsym("display_level"), to_msg(get_game_info(0)), 14);
    engine_render_view(visuals_draw_stars());
    send_msg0(player_id, getsym("draw_2d_hud"));
    show_frame();
}

// A sound attached to an object (or free without one) on this machine; the
// sound stage starts it at its next update. Telling the other players comes
// with the network game.
std::int32_t play_sound_here(std::int32_t, std::int32_t sound, Object_id owner, float volume, Object_id,
                             std::int32_t loops)
{
    if (!sound)
        return 0;
    return static_cast<std::int32_t>(owner ? sstage_make_inst(sound, 3, owner, volume, nullptr, 9, loops)
                                           : sstage_make_inst(sound, 1, 0, volume, nullptr, 9, loops));
}

// The door's two repulsion volumes: the door keeps the first id and the one
// after it, so the two must follow each other.
Object_id door_robgravity_volumes(Object_id object, const GMatrix* matrix, const sShape* shape, std::int32_t depth)
{
    Object_id ids[2] = {};
    create_robgravity_volumes_from_shape(object, matrix, shape, depth, ids);
    if (ids[1] != ids[0] + 1)
        stop("robgravity volumes %d and %d do not follow each other", static_cast<int>(ids[0]),
             static_cast<int>(ids[1]));
    return ids[0];
}

}  // namespace

void bind_shell_links()
{
    const Binding_step step("shell");
    // What the world objects reach of the shell: the difficulty is the
    // player slot's ship-type word, the shape folders follow the level.
    BIND_SLOT(shell_links.difficulty = [] { return get_game_info(0)->ship_type; });
    BIND_SLOT(shell_links.set_directories = set_directories);
    BIND_SLOT(shell_links.progress_step = progress_step);
    BIND_SLOT(shell_links.size_window_to_screen = [] { size_window_to_screen(0); });
    BIND_SLOT(shell_links.save_settings = save_settings);
    BIND_SLOT(shell_links.play_net_sound = play_sound_here);
    BIND_SLOT(shell_links.create_robgravity_volumes = door_robgravity_volumes);
    // A teleported player leaves no trail for the robots to follow.
    BIND_SLOT(shell_links.clear_pursuit_list = [] {
        if (sBodyship* b = bodyship_of(player_id)) {
            if (b->pursuit_list)
                list_clear(b->pursuit_list);
            b->pursuit_count = 0;
        }
    });
    BIND_SLOT(visual_links.draw_starmap = draw_starmap);
    BIND_SLOT(visual_links.draw_starmap_3d = draw_starmap_3d);
    Shell_hooks& h = shell_hooks;
    BIND_SLOT(h.world_reset = engine_world_reset);
    BIND_SLOT(h.after_level_file = [] {
        free_anim_cache();
        reset_robnav_cursor();
        load_robnav_file();
        check_room_exclude_list();
        force_texture_loading();
        reset_overlay_state();
    });
    BIND_SLOT(h.force_textures = force_texture_loading);
    BIND_SLOT(control_links.robnav_edit = robnav_edit);
    // The debug overlay's reset also puts the robnav edit cursor back.
    BIND_SLOT(control_links.reset_overlay = reset_robnav_cursor);
    BIND_SLOT(control_links.toggle_sound_channels = [] { sound_debug_display = !sound_debug_display; });
    BIND_SLOT(control_links.toggle_profiling = [] { dispatch_profiling = !dispatch_profiling; });
    BIND_SLOT(control_links.show_briefing = show_current_briefing);  // B
    BIND_SLOT(robot_links.player_dead = [] { return player_dead; });
    BIND_SLOT(robot_links.sound_alive = [](std::int32_t inst) { return std::int32_t(sstage_inst_exists(std::uint32_t(inst))); });
    BIND_SLOT(robot_links.stop_sound = [](std::int32_t inst) { stop_net_sound(inst); });
    BIND_SLOT(h.setup_base_controls = setup_base_controls);
    BIND_SLOT(h.setup_sim_controls = setup_sim_controls);
    BIND_SLOT(h.setup_gui_controls = setup_gui_controls);
    BIND_SLOT(h.end_play_controls = tidyup_sim_controls);
    // Pictures, briefings and the loading bar of the screens module.
    BIND_SLOT(h.show_picture = show_picture);
    BIND_SLOT(h.show_picture_once = show_picture_once);
    BIND_SLOT(h.show_briefing = show_briefing);
    BIND_SLOT(h.play_level_start_voice = play_level_start_voice);
    BIND_SLOT(h.progress_begin = [](const char* file) { loading_screen_begin(world_file_object_count(data_spath, file)); });
    BIND_SLOT(h.progress_end = loading_screen_end);
    BIND_SLOT(h.load_picture = [](const char* name) -> void* { return load_screen_picture(name); });
    BIND_SLOT(h.free_picture = [](void* picture) { free_screen_picture(static_cast<sSurface*>(picture)); });
    BIND_SLOT(h.draw_picture_fullscreen = [](void* picture) {
        show_surface_fullscreen(static_cast<sSurface*>(picture), nullptr);
    });
    BIND_SLOT(h.clear_screens = app_clear_screens);
    BIND_SLOT(h.world_kill_all = world_kill_all);
    BIND_SLOT(h.destroy_dynamic_objects = destroy_dynamic_objects);
    BIND_SLOT(h.mark_static_objects = [] { mark_static_objects(); });
    BIND_SLOT(h.world_has_objects = [] {
        sList_node* list = active_world_list();
        return static_cast<std::int32_t>(list && list->next != list);
    });
    BIND_SLOT(h.flush_world_queues = world_flush_queues);
    BIND_SLOT(h.new_controller = [] { return gamectrl_class ? new_object(gamectrl_class) : Object_id{0}; });
    BIND_SLOT(h.controller_send = engine_controller_send);
    BIND_SLOT(h.listed_controller = engine_listed_controller);
    BIND_SLOT(h.switching_worlds = [] { send_to_world_list("switching_worlds"); });
    BIND_SLOT(h.player_exists = [] { return static_cast<std::int32_t>(player_id && object_class(player_id)); });
    BIND_SLOT(h.player_continued = [] { send_msg0(player_id, getsym("continued")); });
    BIND_SLOT(h.player_setposn_zero = player_setposn_zero);
    BIND_SLOT(h.sim_start = sim_start);
    BIND_SLOT(h.sim_frame = sim_frame);
    BIND_SLOT(h.net_frame = net_sim_frame);
    BIND_SLOT(h.play_frame = play_frame);
    BIND_SLOT(h.replay_active = [] { return static_cast<std::int32_t>(replay_recording || replay_playing); });
    BIND_SLOT(h.replay_playing = [] { return static_cast<std::int32_t>(replay_playing != 0); });
    BIND_SLOT(h.end_recording = [] {
        sstage_stop_journal();
        do_stop();  // the recording's "hwm" companion
        video_close();
    });
    BIND_SLOT(h.load_level_file = [](const char* name) {
        return static_cast<std::int32_t>(data_spath && load_worldfile(data_spath, name, nullptr));
    });
    BIND_SLOT(h.present = show_frame);
    BIND_SLOT(h.clear_screen = [] {
        const sColour black{0, 0, 0, 0};
        clear_screen(&black);
    });
    BIND_SLOT(h.ticks = plat_tick_count);
    BIND_SLOT(h.wait_ms = wait_ms);
    BIND_SLOT(h.typed_char = typed_char_get);
    BIND_SLOT(h.flush_typed = typed_char_flush);
    BIND_SLOT(h.random = [] { return static_cast<std::int32_t>(std::rand()); });
    BIND_SLOT(h.screen_size = [](std::int32_t* w, std::int32_t* h2) {
        GConfig c;
        get_graphics_config(c);
        *w = c.width;
        *h2 = c.height;
    });
    BIND_SLOT(h.select_font = [](const char* name) { ufn_select(name); });
    BIND_SLOT(h.draw_text = draw_end_text);
    BIND_SLOT(h.draw_text_centred = draw_end_text_centred);
    BIND_SLOT(h.draw_stars = draw_star_layer);
    BIND_SLOT(h.read_credits = [](char rows[][CREDITS_ROW_CHARS], std::int32_t max_rows) {
        return read_credits_file(working_spath, credits_file_name(), rows, max_rows);
    });
    BIND_SLOT(h.build_room_neighbours = build_room_neighbours);
    bind_savegame_hooks();
    BIND_SLOT(h.load_save_slots = [] { load_save_slots(nullptr); });
    // The menu asks with 1 load and 2 save, the quick commands with 1 and 0.
    BIND_SLOT(control_links.open_save_load_dialog = [](std::int32_t mode) { open_save_load_dialog(mode == 1 ? 1 : 2); });
    BIND_SLOT(h.hiscore_place = [](std::uint32_t score) {
        hiscore_final_score = static_cast<std::int32_t>(score);
        return hiscore_place(hiscore_final_score);
    });
    // The dispatcher shows the table at a place only without the cheat mark.
    BIND_SLOT(h.show_hiscore_table = [](std::int32_t place) {
        hiscore_write_flag = 1;
        show_hiscore_table(place, hiscore_final_score);
    });
    // A replay brings its own streaks: their creation is recorded.
    BIND_SLOT(visual_links.start_liquid_particles = [] {
        if (!replay_playing)
            start_liquid_particles();
    });
    BIND_SLOT(visual_links.stop_liquid_particles = stop_liquid_particles);
    BIND_SLOT(shell_links.damp_motion = damp_motion);
    BIND_SLOT(control_links.change_border = change_border);
    BIND_SLOT(h.show_menu_bar = show_menu_bar);
    BIND_SLOT(control_links.play_film = [](const char* name) { play_video(name, 0, 0, 0, 1, 9, 0); });  // Ctrl+F12
    // A game sound by name: a taunt here and on every other machine, the
    // front end's refusal here only.
    BIND_SLOT(control_links.play_game_sound = [](const char* name, std::int32_t everywhere) {
        const std::int32_t sound = find_or_add_sound(name);
        if (everywhere)
            play_net_sound(0, sound, 0, 1.0f, nullptr, 0);
        else if (const std::int32_t instance = play_net_sound(-1, sound, 0, 1.0f, nullptr, 0))
            sstage_play_inst(instance);
    });
    BIND_SLOT(control_links.open_help = open_help);  // F1
    BIND_SLOT(control_links.display_level_record = [] { return to_msg(get_game_info(0)); });
    BIND_SLOT(control_links.menu_bar_shown =
                  [] { return std::int32_t{app_main_window && plat_window_menu_bar_shown(app_main_window)}; });
    BIND_SLOT(control_links.flip_full_screen_menu_bar = flip_menu_bar_over_full_screen);
    BIND_SLOT(control_links.quit_confirmed = quit_confirm);  // Shift+Esc
    BIND_SLOT(h.music_mode_set = [] { return static_cast<std::int32_t>(settings.cd_player != 0); });
    BIND_SLOT(h.music_reapply = [] { set_music_mode(settings.cd_player); });
    BIND_SLOT(h.music_stop = music_stop);
    BIND_SLOT(h.frontend_music = [] {
        music_stop();
        music_front_end();
    });
    bind_cheat_hooks();
    BIND_SLOT(next_level_loader = enter_loaded_level);
    BIND_SLOT(next_level_menus = update_menus);
    BIND_SLOT(control_links.update_menus = update_menus);  // after the commands that change a ticked state
    BIND_SLOT(h.cheat_used = [] { return cheat_mark; });
    BIND_SLOT(h.clear_cheat = [] { cheat_mark = 0; });
    bind_frame_engine_hooks();
    // Leaving a level ends the craft's stardust and the liquid streaks.
    BIND_SLOT(h.kill_particles = [] {
        stardust_kill_all();
        stop_liquid_particles();
    });
}

void free_frame_indicators()
{
    forget_indicator(camera_marks);
    forget_indicator(replay_marks);
    indicator_blink = 0;
}

void bind_frame_engine_hooks()
{
    Frame_hooks& f = frame_hooks;
    BIND_SLOT(f.present_and_pace = frame_present_and_pace);
    BIND_SLOT(f.world_draw = world_draw);
    BIND_SLOT(f.update_control = update_control);
    BIND_SLOT(f.texture_options = options_frame_step);
    // After a film: the configuration it replaced, and the view windows for it.
    BIND_SLOT(f.apply_graphics_change = [](std::int32_t* w, std::int32_t* h) -> std::int32_t {
        GConfig c = film_restore_config;
        if (!config_graphics(c))
            return 0;
        get_graphics_config(c);
        *w = c.width;
        *h = c.height;
        return 1;
    });
    BIND_SLOT(f.apply_view_geometry = [](const View_geometry&, std::int32_t, std::int32_t) { apply_border(view_border); });
    BIND_SLOT(f.world_update = [] {
        robot_frame_reset();
        reset_projectile_ray_budget();
        world_update(frame_time);
    });
    BIND_SLOT(f.flush_queues = world_flush_queues);
    BIND_SLOT(f.liquid_particles_step = liquid_particles_step);
    BIND_SLOT(f.render_view = engine_render_view);
    BIND_SLOT(f.apply_visuals = engine_apply_visuals);
    BIND_SLOT(f.visuals_unapplied = mark_visuals_unapplied);
    BIND_SLOT(f.view_has_stars = visuals_draw_stars);
    BIND_SLOT(f.update_volumes = update_volumes);
    BIND_SLOT(f.target_overlays = [] { send_debug_overlay(targets_list); });
    BIND_SLOT(f.robot_info = [] {
        if (robot_info_choice)
            draw_robot_info(robot_info_choice);
    });
    BIND_SLOT(f.event_messages = [](std::int32_t x, std::int32_t y) {
        if (robot_messages)
            event_messages_draw(robot_messages, x, y);
    });
    BIND_SLOT(f.robnav_overlays = [] { send_debug_overlay(robnavs_list); });
    BIND_SLOT(f.robnav_info = draw_robnav_info);
    BIND_SLOT(f.player_data = draw_player_data_overlay);
    BIND_SLOT(f.frame_rate_overlay = draw_frame_rate_overlay);
    BIND_SLOT(f.texture_stats = [](std::int32_t x, std::int32_t y) { draw_texture_stats(x, y, gscreen.screen); });
    BIND_SLOT(f.object_overlays = draw_object_overlays);
    BIND_SLOT(f.volume_overlay = draw_volume_debug);
    BIND_SLOT(f.frontend_viewpoint = engine_move_viewer);
    BIND_SLOT(f.present = show_frame);
    BIND_SLOT(f.ticks = plat_tick_count);
    BIND_SLOT(f.wait_ms = wait_ms);
    BIND_SLOT(f.load_frontend = engine_load_frontend);
    BIND_SLOT(f.cdaudio_update = cdaudio_update);
    BIND_SLOT(f.animate_surfaces = animate_surface_types);
    BIND_SLOT(f.start_camera = [] { craft_camera(20, new_startcam); });
    BIND_SLOT(f.death_begin = engine_death_begin);
    // The announcer's game-over line as the craft breaks up.
    BIND_SLOT(f.break_up_voice = [] { play_voice(game_sounds.gameover); });
    BIND_SLOT(f.update_listener = engine_update_listener);
    BIND_SLOT(f.sound_update = engine_sound_update);
    BIND_SLOT(f.record_frame_end = engine_record_frame_end);
    BIND_SLOT(f.screenshot = engine_screenshot);
    BIND_SLOT(f.replay_frame = play_replay_frame);
    BIND_SLOT(f.open_sound = open_game_sound);
    BIND_SLOT(f.open_options_sheet = [] { open_options_sheet(0); });
    BIND_SLOT(f.replay_sound_frame = [] { sstage_replay_frame(); });
    BIND_SLOT(f.end_sounds = [] {
        sstage_kill_all();
        reset_object_sounds();
    });
    BIND_SLOT(f.view_setup = [] {
        set_view_range(358400);
        view_render_hook = nullptr;  // a level starts without an overlay
    });
    BIND_SLOT(f.room_exclusions = apply_view_room_exclusions);
    // What the craft carries into the next level; after a game over nothing.
    BIND_SLOT(f.level_end_screen = engine_level_end_screen);
    BIND_SLOT(f.next_level = next_level);
    BIND_SLOT(f.game_over_screen = [] {
        forget_kept_ship();
        show_picture("gameover.sur");
    });
    // A network start (-N) goes straight to its session dialog.
    BIND_SLOT(f.play_intro = [] { play_start_films(settings.intro && !net_start_requested); });
    // The window's state; while windowed it is also the setting that
    // maximizes the window again at the next start.
    BIND_SLOT(f.poll_maximized = [] {
        const bool windowed = app_main_window && !plat_window_full_screen(app_main_window);
        window_maximized = windowed && plat_window_maximized(app_main_window);
        if (windowed)
            settings.saved_maximized_window = window_maximized;
    });
    BIND_SLOT(f.show_maximized = [] {
        if (window_maximized && app_main_window && !plat_window_full_screen(app_main_window))
            plat_window_show(app_main_window, PLAT_SW_SHOWMAXIMIZED);
    });
    BIND_SLOT(f.craft_shows_body = [] {
        const sShip* s = ship_of(player_id);
        return std::int32_t{s && s->hud_mode == 2};
    });
    BIND_SLOT(f.play_outro = [] { play_video("outro.rpl", 0, 0, 0, 0, film_flags("outro.rpl"), 0); });
    BIND_SLOT(f.camera_indicator = engine_indicator);
    bind_craft_hooks();
}
