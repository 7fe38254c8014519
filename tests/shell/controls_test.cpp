/*
 * Runs the game's commands from key event to effect. Keyboard and hat events enter the input
 * layers, the loaded map files tie them to commands, and the handlers then change global state,
 * call a control link or send a message to an object. The fixture records the last two: the player
 * is of a class whose methods write to a log, and the links count calls or return answers that a
 * test has set. Base controls are loaded first, with the sim or gui set on top, before a test
 * presses a command.
 */
#include "game/received.h"
#include "game/world_objects_fixture.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/hud.h"
#include "Code/objects/classdef.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "core/analog.h"
#include "core/map.h"
#include "core/vbutton.h"
#include "framework/app.h"

#include <cstdlib>
#include <functional>
#include <set>

namespace {

using korv_test::Received;
using korv_test::selector_name;

// The recording methods are plain functions that cannot see the fixture, so SetUp points this at
// its log. It must be set before a message is sent to an object of the Recorder class.
std::vector<Received>* received;

// One body serves many selectors; selector_name gives the one being run. The four variants differ
// in how many arguments they take, and a selector has to be registered with the variant that fits
// the arguments it is sent.
Msg got0(Object_id id)
{
    received->push_back({id, selector_name(), {}});
    return 1;
}
Msg got1(Object_id id, Msg a)
{
    received->push_back({id, selector_name(), {a}});
    return 1;
}
// For setposn the record becomes the y and a 0, such as {4096, 0}, since the arguments themselves
// are addresses that a table could not name in advance.
Msg got2(Object_id id, Msg a, Msg b)
{
    // setposn carries two vectors: record the position's y.
    if (std::string(selector_name()) == "setposn")
        a = from_msg<GVector>(a)->y, b = 0;
    received->push_back({id, selector_name(), {a, b}});
    return 1;
}
Msg got3(Object_id id, Msg a, Msg b, Msg c)
{
    received->push_back({id, selector_name(), {a, b, c}});
    return 1;
}

// Counters of the links the handlers call.
struct Link_calls {
    // dialog holds the argument of the last call, where 1 asks for loading, so -1 has to stand for
    // a dialog that was never opened.
    int quit = 0, record = 0, dialog = -1, overlay_reset = 0, chat = 0, net_configure = 0, end_recording = 0;
    std::vector<std::string> sounds;
} calls;
Object_id guided = 0, mounted_one = 0, menu = 0;
std::int32_t quit_answer = 0, holdoff = 0, cloak_full = 1;

// Brings up the input layers in order and takes them down in reverse. The controls, dispatcher and
// level frame are reset at both ends because their state lives in globals that outlast a test.
class Controls : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        game_reset_state();
        levelframe_reset_state();
        dispatch_reset_state();
        controls_reset_state();
        settings = Game_settings{};
        pending_request = 0;
        app_quit = 0;
        net_game = 0;
        ASSERT_EQ(vbutton_setup(), 1);
        ASSERT_EQ(analog_setup(), 1);
        ASSERT_EQ(pov_setup(), 1);
        ASSERT_EQ(map_setup(), 1);
        // The map files come from the source tree, so the variable must name the folder that holds
        // data. A failed assertion here ends SetUp and skips the test body, though TearDown still
        // runs.
        const char* source = std::getenv("KORV_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        data_spath = new_spath((std::string(source) + "/data/").c_str(), nullptr);

        received = &log;
        calls = Link_calls{};
        guided = mounted_one = menu = 0;
        quit_answer = holdoff = 0;
        cloak_full = 1;
        craft_class = new_class(sizeof(sK_mobile_class), "Recorder", sizeof(sK_mobile), k_mobile_class);
        std::vector<Method_def> methods;
        // Grouped by argument count to match got0 to got3. A selector left out of these lists
        // would not be recorded, so a test could not see it sent.
        for (const char* m : {"unlshield", "goanywhere", "defyg", "rot180", "fixed_toggle", "stop", "escape_hit",
                              "load_weapons", "drop_waypoint", "next_ship", "torpa_vesk", "toggle_munitions",
                              "action", "toggle"})
            methods.push_back(method(m, got0));
        for (const char* m : {"set_light", "zthrust", "fire", "player_completed", "select_team", "cloak"})
            methods.push_back(method(m, got1));
        for (const char* m : {"change_weapon", "change_delivery", "display_level", "setposn"})
            methods.push_back(method(m, got2));
        methods.push_back(method("nudge_craft", got3));
        for (const Method_def& m : methods)
            add_methods(craft_class, {m});
        player_id = new_object(craft_class);

        // These lambdas capture nothing and read the file-scope variables when called, so a test
        // changes an answer by assigning to guided, holdoff or quit_answer, even after the keys
        // are bound.
        Control_links& l = control_links;
        l.quit_confirmed = [] { ++calls.quit; return quit_answer; };
        l.start_video_record = [] { ++calls.record; };
        l.open_save_load_dialog = [](std::int32_t load) { calls.dialog = load; };
        l.reset_overlay = [] { ++calls.overlay_reset; };
        l.chat_open = [] { ++calls.chat; };
        l.net_configure = [] { ++calls.net_configure; };
        l.guided_projectile = [] { return guided; };
        l.fire_holdoff = [] { return holdoff; };
        l.cloak_full = [] { return cloak_full; };
        l.mounted = [](std::int32_t i) { return i == 0 ? mounted_one : Object_id{0}; };
        l.menu_object = [] { return menu; };
        l.team_allowed = [](std::int32_t team) { return static_cast<std::int32_t>(team <= 4); };
        l.play_game_sound = [](const char* name, std::int32_t everywhere) {
            calls.sounds.push_back(std::string(name) + (everywhere ? "+net" : ""));
        };
        shell_hooks.end_recording = [] { ++calls.end_recording; };
    }
    void TearDown() override
    {
        map_tidyup();
        pov_tidyup();
        analog_tidyup();
        vbutton_tidyup();
        data_spath = nullptr;
        controls_reset_state();
        dispatch_reset_state();
        levelframe_reset_state();
        World_objects::TearDown();
    }
    // The first line of a command in the loaded files, or null.
    static const Button_map* line_of(const char* command)
    {
        for (std::int32_t i = map_button_count() - 1; i >= 0; --i)
            // Names are one symbol whatever their case; a class of the same
            // name (Fixedcam) may have spelt it first.
            if (::strcasecmp(map_button_at(i)->binding->name, command) == 0)
                return map_button_at(i);
        return nullptr;
    }
    // Bit 0 stands for button 16, bit 1 for 17 and bit 2 for 18, so bits of 5 send events for 16
    // and 18.
    static void set_modifiers(std::int32_t bits, std::int32_t down)
    {
        for (std::int32_t b = 0; b < 3; ++b)
            if (bits & (1 << b))
                vbutton_event(16 + b, down);
    }
    // Presses the command's first button with the modifiers its line asks
    // for, polls once while it is held, and lets go.
    static void press(const char* command)
    {
        const Button_map* line = line_of(command);
        ASSERT_NE(line, nullptr) << command;
        const std::int32_t code = line->code, state = line->state;
        // Modifiers go down first and come up last, so both the press and the release of the
        // button happen with them held.
        set_modifiers(state, 1);
        vbutton_event(code, 1);
        // The number of polls matters: weapon_fire sends one message per poll, so this single poll
        // is why the tables expect exactly one.
        vbutton_update_held();
        vbutton_event(code, 0);
        set_modifiers(state, 0);
    }

    std::vector<Received> log;
    sClass* craft_class = nullptr;
};

TEST_F(Controls, EachMapFileBindsEveryCommandItNames)
{
    struct File {
        const char* name;
        std::function<void()> setup;
        std::size_t commands;
    };
    const File files[] = {
        {"base.iom", setup_base_controls, 35},
        {"sim.iom", setup_sim_controls, 120},
        {"gui.iom", setup_gui_controls, 32},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        f.setup();
        std::set<std::string> names;
        for (std::int32_t i = 0; i < map_button_count(); ++i) {
            const Button_map* b = map_button_at(i);
            // A handle of -1 marks a line whose command was not bound. Lines of files loaded
            // earlier are checked too, while the name count takes only those of the current file.
            EXPECT_NE(b->handle, -1) << b->binding->name;
            if (std::string(b->file->name) == f.name)
                names.insert(b->binding->name);
        }
        EXPECT_EQ(names.size(), f.commands);
    }
    for (std::int32_t i = 0; i < map_analog_count(); ++i)
        EXPECT_NE(map_analog_at(i)->handle, -1) << map_analog_at(i)->binding->name;
    ASSERT_EQ(map_pov_count(), 1);
    EXPECT_NE(map_pov_at(0)->handle, -1);
    EXPECT_EQ(hat_angle, -1);
}

TEST_F(Controls, HatIsBoundOnlyWhileTheHatFlagIsSet)
{
    use_hat = 0;
    setup_base_controls();
    ASSERT_EQ(map_pov_count(), 1);
    // The line is loaded but stays unbound, so the 16380 sent below does not reach hat_angle,
    // which keeps its resting -1.
    EXPECT_EQ(map_pov_at(0)->handle, -1);
    EXPECT_EQ(hat_angle, -1);
    pov_update(0, 16380);
    EXPECT_EQ(hat_angle, -1);
    use_hat = 1;
    setup_base_controls();
    pov_update(0, 9000);
    EXPECT_EQ(hat_angle, 9000);
}

TEST_F(Controls, SimAndGuiReplaceEachOtherAndBaseBindsAgain)
{
    setup_base_controls();
    setup_sim_controls();
    setup_sim_controls();  // already loaded: nothing doubles
    // The count of base plus one sim set is the yardstick: it must come back after a detour
    // through the gui set and after the base file is bound twice more.
    const std::int32_t with_sim = map_button_count();
    setup_gui_controls();
    EXPECT_EQ(line_of("weapon_fire"), nullptr);
    ASSERT_NE(line_of("select_option"), nullptr);
    setup_sim_controls();
    EXPECT_EQ(map_button_count(), with_sim);
    EXPECT_EQ(line_of("select_option"), nullptr);
    // Binding the base file again leaves one live Shift+Esc and working keys.
    setup_base_controls();
    setup_base_controls();
    EXPECT_EQ(map_button_count(), with_sim);
    // The answer is no, so the game runs on and only the question is counted. A second live
    // Shift+Esc line would make the count 2.
    quit_answer = 0;
    set_modifiers(VB_SHIFT, 1);
    vbutton_event(27, 1);
    vbutton_event(27, 0);
    set_modifiers(VB_SHIFT, 0);
    EXPECT_EQ(calls.quit, 1);
    press("rot180");
    EXPECT_EQ(log, (std::vector<Received>{{player_id, "rot180", {}}}));
}

TEST_F(Controls, UnknownCommandIsIgnoredAndABadButtonNameStops)
{
    data_spath = path;
    // The first line names no known command and must be skipped without ending the read, so Q
    // sends nothing and R still sends rot180.
    std::ofstream(dir + "base.iom") << "BUTTON no_such_command NORMAL Q U U\nBUTTON rot180 NORMAL R U U\n";
    setup_base_controls();
    for (std::int32_t key : {'Q', 'R'}) {
        vbutton_event(key, 1);
        vbutton_event(key, 0);
    }
    EXPECT_EQ(log, (std::vector<Received>{{player_id, "rot180", {}}}));

    std::ofstream(dir + "sim.iom") << "BUTTON weapon_fire NORMAL NoSuchKey U U\n";
    EXPECT_EQ(stop_message(setup_sim_controls), "Unrecognised button ID in map file sim.iom");
    EXPECT_EQ(stop_message(setup_gui_controls), "Could not read keymap (gui.iom) file. Not in load directory!\n");
}

// One row of a command table. An empty before or after is skipped, but an empty sent is a claim:
// the command must send no message at all.
struct Case {
    const char* command;
    std::function<void()> before;
    std::function<void()> after;  // checks the state after
    std::vector<Received> sent;   // to the craft (id 0 stands for it)
};

// reset and press come in as pointers because press is a protected member of the fixture, which a
// free function cannot name.
void run_cases(const std::vector<Case>& cases, std::vector<Received>& log, void (*reset)(),
               void (*press)(const char*))
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        reset();
        log.clear();
        if (c.before)
            c.before();
        press(c.command);
        // The button is already up here, so a row sees what the release leaves behind: yaw_left_in
        // still reads -64 after left.
        if (c.after)
            c.after();
        // The rows are const, so the id 0 is replaced in a copy. The comparison is exact: an
        // extra, missing or reordered message fails the row.
        std::vector<Received> expected = c.sent;
        for (Received& r : expected)
            if (!r.receiver)
                r.receiver = player_id;
        EXPECT_EQ(log, expected);
    }
}

// The resting state for the tables. It does not cover loading_flag, current_world, the crosshair
// setting, volume_room_check or the vulnerable flags, so a row that changes one of these has to
// put it back, or a later row that depends on it has to set it.
void reset_play_state()
{
    controls_frozen = steering_frozen = player_dead = net_game = 0;
    single_step_mode = step_count = 0;
    throttle_axis_on = 0;
    strafe_bits = yaw_left_in = yaw_right_in = pitch_key_in = rclock_in = raclock_in = 0;
    joystrafe_held = zoom_timer = 0;
    pending_request = chosen_save_slot = 0;
    settings.last_save = 0;
    // Away from 0.1 and 1.0, where the rows expect a step down or up to change nothing, so one
    // step up shows as 0.6.
    lighting_gamma = 0.5f;
    guided = 0;
    holdoff = 0;
    cloak_full = 1;
    debug_overlay_mode = 0;
    calls = Link_calls{};
}

// Rows with the same command show its gates. Frozen controls stop left and rot180 but not
// quick_save, togglepause or a frame step, while a network game stops those three. A frame step
// also needs single_step_mode; without it step_count stays 0.
TEST_F(Controls, PlayCommandsAsATable)
{
    setup_base_controls();
    setup_sim_controls();
    // Of the same class as the player, so its messages land in the same log under its own id.
    // While it is guided, c_z_accelerate sends it zthrust 3 instead of sending the craft 600, and
    // weapon_fire and c_z_decelerate send nothing.
    const Object_id projectile = new_object(craft_class);
    // The quick commands go by settings.last_save: with 3 they post a request for slot 3, while
    // with 0 quick_load opens the dialog with argument 1. A network game blocks both ways. A dead
    // player gets no save dialog, yet can still load slot 3. A request already pending, such as
    // ENTER_GUI, wins over save3, which then leaves chosen_save_slot at 0.
    const std::vector<Case> cases = {
        {"toggle_throttle", {}, [] { EXPECT_EQ(throttle_axis_on, 1); }, {}},
        {"toggle_throttle", [] { controls_frozen = 1; }, [] { EXPECT_EQ(throttle_axis_on, 0); }, {}},
        {"invincible", {}, {}, {{0, "unlshield", {}}}},
        {"defygravity", {}, {}, {{0, "defyg", {}}}},
        {"usuit_y-", {}, {}, {{0, "nudge_craft", {0, -1024, 0}}}},
        {"usuit_z", {}, {}, {{0, "nudge_craft", {0, 0, 1024}}}},
        {"frameadvten", [] { single_step_mode = 1; }, [] { EXPECT_EQ(step_count, 10); }, {}},
        {"frameadvance", [] { single_step_mode = controls_frozen = 1; }, [] { EXPECT_EQ(step_count, 1); }, {}},
        {"frameadvance", {}, [] { EXPECT_EQ(step_count, 0); }, {}},
        {"frameadvten", [] { single_step_mode = net_game = 1; }, [] { EXPECT_EQ(step_count, 0); }, {}},
        {"togglepause", [] { controls_frozen = 1; }, [] { EXPECT_EQ(single_step_mode, 1); }, {}},
        {"togglepause", [] { net_game = 1; }, [] { EXPECT_EQ(single_step_mode, 0); }, {}},
        {"rclock", {}, [] { EXPECT_EQ(rclock_in, 80); }, {}},
        {"raclock", {}, [] { EXPECT_EQ(raclock_in, -80); }, {}},
        {"left", {}, [] { EXPECT_EQ(yaw_left_in, -64); }, {}},
        {"left", [] { joystrafe_held = 1; }, [] { EXPECT_EQ(strafe_bits, 4); EXPECT_EQ(yaw_left_in, 0); }, {}},
        {"left", [] { controls_frozen = 1; }, [] { EXPECT_EQ(yaw_left_in, 0); }, {}},
        {"right", {}, [] { EXPECT_EQ(yaw_right_in, 64); }, {}},
        {"climb", {}, [] { EXPECT_EQ(pitch_key_in, 64); }, {}},
        {"dive", [] { joystrafe_held = 1; }, [] { EXPECT_EQ(strafe_bits, 1); }, {}},
        {"dive", {}, [] { EXPECT_EQ(pitch_key_in, -64); }, {}},
        {"rot180", [] { controls_frozen = 1; }, {}, {}},
        {"set_light_full", {}, {}, {{0, "set_light", {2}}}},
        {"set_light_off", {}, {}, {{0, "set_light", {0}}}},
        {"fixedcam", {}, {}, {{0, "fixed_toggle", {}}}},
        {"fixedcam", [] { player_dead = 1; }, {}, {}},
        {"zoom_in", {}, [] { EXPECT_EQ(zoom_timer, 400); }, {}},
        {"inc_gamma", {}, [] { EXPECT_FLOAT_EQ(lighting_gamma, 0.6f); }, {}},
        {"inc_gamma", [] { lighting_gamma = 1.0f; }, [] { EXPECT_EQ(lighting_gamma, 1.0f); }, {}},
        {"dec_gamma", [] { lighting_gamma = 0.1f; }, [] { EXPECT_EQ(lighting_gamma, 0.1f); }, {}},
        {"quick_save", [] { settings.last_save = 3; controls_frozen = 1; },
         [] { EXPECT_EQ(pending_request, SAVE); EXPECT_EQ(chosen_save_slot, 3); }, {}},
        {"quick_load", {}, [] { EXPECT_EQ(pending_request, 0); EXPECT_EQ(calls.dialog, 1); }, {}},
        {"quick_save", [] { settings.last_save = 3; net_game = 1; },
         [] { EXPECT_EQ(pending_request, 0); EXPECT_EQ(calls.dialog, -1); }, {}},
        {"quick_load", [] { settings.last_save = 3; net_game = 1; },
         [] { EXPECT_EQ(pending_request, 0); EXPECT_EQ(calls.dialog, -1); }, {}},
        {"quick_load", [] { net_game = 1; }, [] { EXPECT_EQ(calls.dialog, -1) << "no dialog"; }, {}},
        {"quick_save", [] { player_dead = 1; }, [] { EXPECT_EQ(calls.dialog, -1) << "no dialog"; }, {}},
        {"quick_load", [] { settings.last_save = 3; player_dead = 1; },
         [] { EXPECT_EQ(pending_request, LOAD); EXPECT_EQ(chosen_save_slot, 3); }, {}},
        {"switch_sim", {}, [] { EXPECT_EQ(pending_request, SWITCH_SIM); }, {}},
        {"switch_sim", [] { net_game = 1; }, [] { EXPECT_EQ(pending_request, 0); }, {{0, "escape_hit", {}}}},
        {"save3", {}, [] { EXPECT_EQ(pending_request, SAVE); EXPECT_EQ(chosen_save_slot, 3); }, {}},
        {"save3", [] { net_game = 1; }, [] { EXPECT_EQ(pending_request, 0); }, {}},
        {"save3", [] { pending_request = ENTER_GUI; },
         [] { EXPECT_EQ(pending_request, ENTER_GUI); EXPECT_EQ(chosen_save_slot, 0); }, {}},
        {"load2", {}, [] { EXPECT_EQ(pending_request, LOAD); EXPECT_EQ(chosen_save_slot, 2); }, {}},
        {"load2", [] { loading_flag = 1; }, [] { EXPECT_EQ(pending_request, 0); loading_flag = 0; }, {}},
        {"replay_record1", {}, [] { EXPECT_EQ(calls.record, 1); }, {}},
        {"replay_playback1", {}, [] { EXPECT_EQ(pending_request, REPLAY_LOAD); }, {}},
        {"end_video", {}, [] { EXPECT_EQ(calls.end_recording, 1); }, {}},
        {"c_z_accelerate", {}, {}, {{0, "zthrust", {600}}}},
        {"c_z_decelerate", {}, {}, {{0, "zthrust", {-600}}}},
        {"c_z_decelerate", [] { player_dead = 1; }, {}, {}},
        {"c_z_accelerate", [projectile] { guided = projectile; }, {}, {{projectile, "zthrust", {3}}}},
        {"c_z_decelerate", [projectile] { guided = projectile; }, {}, {}},
        {"weapon_fire", {}, {}, {{0, "fire", {1}}}},
        {"weapon_fire", [projectile] { guided = projectile; }, {}, {}},
        {"weapon_fire", [] { holdoff = 2; }, {}, {}},
        {"secondary_fire", {}, {}, {{0, "fire", {2}}}},
        {"tertiary_fire", {}, {}, {{0, "fire", {3}}}},
        {"fire_flare", {}, {}, {{0, "fire", {0}}}},
        {"stop_ship", {}, {}, {{0, "stop", {}}}},
        {"player_completed", {}, {}, {{0, "player_completed", {0}}}},
        {"strafe_right", {}, [] { EXPECT_EQ(strafe_bits, 8); }, {}},
        {"strafe_up", [] { controls_frozen = 1; }, [] { EXPECT_EQ(strafe_bits, 0); }, {}},
        {"torpa_vesk", [] { net_game = 1; }, {}, {}},
        {"toggle_munitions", {}, {}, {{0, "toggle_munitions", {}}}},
        {"load_weapon", {}, {}, {{0, "load_weapons", {}}}},
        {"drop_waypoint", {}, {}, {{0, "drop_waypoint", {}}}},
        {"team3", [] { net_game = 1; }, {}, {{0, "select_team", {3}}}},
        {"team6", [] { net_game = 1; }, {}, {}},  // the team rules refuse it
        {"no_team", {}, {}, {}},                  // no network game
        {"next_ship_shape", [] { net_game = 1; }, {}, {{0, "next_ship", {}}}},
        {"decloak", [] { cloak_full = 0; }, {}, {{0, "cloak", {0}}}},
        {"cloak", [] { cloak_full = 0; }, {}, {}},
        {"cloak", {}, {}, {{0, "cloak", {1}}}},
        {"netmessage", {}, [] { EXPECT_EQ(controls_frozen, 1); EXPECT_EQ(calls.chat, 1); }, {}},
        {"configure_network", [] { net_game = 1; },
         [] { EXPECT_EQ(controls_frozen, 1); EXPECT_EQ(steering_frozen, 1); EXPECT_EQ(calls.net_configure, 1); }, {}},
        {"configure_network", {}, [] { EXPECT_EQ(controls_frozen, 0); }, {}},
        {"toggle_crosshair", {}, [] { EXPECT_EQ(settings.crosshair, 1); settings.crosshair = 0; }, {}},
        {"miscel_but_0", {}, [] { EXPECT_EQ(volume_room_check, 0); volume_room_check = 1; }, {}},
        {"toggle_vulnerability", [] { bodyship_constants.vulnerable = player_constants.vulnerable = 1; },
         [] {
             EXPECT_EQ(player_constants.vulnerable, 0);
             EXPECT_EQ(bodyship_constants.vulnerable, 0) << "the craft's hits read this one";
             // reset_play_state leaves these two alone, so the row restores them itself.
             bodyship_constants.vulnerable = player_constants.vulnerable = 1;
         },
         {}},
        {"joystrafe", [] { controls_frozen = 1; }, [] { EXPECT_EQ(joystrafe_held, 0); }, {}},  // released again
    };
    run_cases(cases, log, reset_play_state, press);
}

TEST_F(Controls, WeaponChoiceSendsTheKindAndSlot)
{
    setup_base_controls();
    setup_sim_controls();
    // The number at the end of the command is the slot and goes last; the kind goes first. So
    // select_gmissile2 sends {7, 2}, and select_nothing3 sends kind 0 for slot 3.
    struct Choice {
        const char* command;
        Received sent;
    };
    const Choice choices[] = {
        {"select_gmissile2", {player_id, "change_weapon", {7, 2}}},
        {"select_nothing3", {player_id, "change_weapon", {0, 3}}},
        {"select_photon1", {player_id, "change_weapon", {1, 1}}},
        {"select_bbomb2", {player_id, "change_weapon", {5, 2}}},
        {"select_single2", {player_id, "change_delivery", {2, 2}}},
        {"select_shotgun1", {player_id, "change_delivery", {8, 1}}},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.command);
        log.clear();
        press(c.command);
        EXPECT_EQ(log, (std::vector<Received>{c.sent}));
    }
}

TEST_F(Controls, ShiftEscapeQuitsUnlessOnlyTheChatFroze)
{
    setup_base_controls();
    // No poll takes place, so this also shows that quitting follows the key event itself and does
    // not wait for vbutton_update_held.
    auto shift_escape = [] {
        set_modifiers(VB_SHIFT, 1);
        vbutton_event(27, 1);
        vbutton_event(27, 0);
        set_modifiers(VB_SHIFT, 0);
    };
    controls_frozen = 1;  // the chat entry line is open
    quit_answer = 1;
    shift_escape();
    EXPECT_EQ(calls.quit, 0);
    steering_frozen = 1;  // the death sequence
    shift_escape();
    EXPECT_EQ(calls.quit, 1);
    EXPECT_EQ(app_quit, 1);
    EXPECT_EQ(pending_request, 0);
}

TEST_F(Controls, OverlayCyclesFiveModesAndTauntsWaitTheirTurn)
{
    setup_base_controls();
    setup_sim_controls();
    for (std::int32_t mode : {1, 2, 3, 4, 0}) {
        press("toggle_overlay");
        EXPECT_EQ(debug_overlay_mode, mode);
    }
    EXPECT_EQ(calls.overlay_reset, 1);

    net_game = 1;
    step_clock = 10000;
    press("taunt3");
    step_clock = 13000;  // 3000 later: ignored
    press("taunt4");
    // This is 5000 after taunt3, so it plays. The refused taunt4 must not restart the wait:
    // measured from 13000 this would be only 2000 and would be refused as well.
    step_clock = 15000;
    press("taunt5");
    step_clock = 20;  // wrapped below the last taunt: played at once
    press("taunt9");
    EXPECT_EQ(calls.sounds, (std::vector<std::string>{"taunt3.wav+net", "taunt5.wav+net", "taunt9.wav+net"}));
}

// A game's first taunt comes early on its step clock, sooner than a taunt's
// wait: it plays, and the next waits its turn after it.
TEST_F(Controls, TheFirstTauntPlaysEvenInTheGamesFirstSeconds)
{
    setup_base_controls();
    setup_sim_controls();
    net_game = 1;
    // A last-taunt time that merely started at 0 would make this look like 1000 after a taunt and
    // refuse it. The next press is 2000 after this one and is refused; the third, 4001 after,
    // plays.
    step_clock = 1000;
    press("taunt1");
    step_clock = 3000;
    press("taunt2");
    step_clock = 5001;
    press("taunt3");
    EXPECT_EQ(calls.sounds, (std::vector<std::string>{"taunt1.wav+net", "taunt3.wav+net"}));
}

TEST_F(Controls, HeldButtonsFollowPressAndRelease)
{
    setup_base_controls();
    setup_sim_controls();
    const Button_map* line = line_of("change_view");
    ASSERT_NE(line, nullptr);
    set_modifiers(line->state, 1);
    vbutton_event(line->code, 1);
    // This held flag changes on the event itself; no poll has run yet.
    EXPECT_EQ(look_around_held, 1);
    vbutton_event(line->code, 0);
    set_modifiers(line->state, 0);
    EXPECT_EQ(look_around_held, 0);
    // Holding the fire button fires on every poll.
    vbutton_event(' ', 1);
    vbutton_update_held();
    vbutton_update_held();
    vbutton_event(' ', 0);
    // The button is up, so this third poll adds nothing and the log holds two shots.
    vbutton_update_held();
    EXPECT_EQ(log, (std::vector<Received>(2, {player_id, "fire", {1}})));
}

TEST_F(Controls, FrontEndCommands)
{
    setup_base_controls();
    setup_gui_controls();
    // Made before the table, because the rows copy the id as they are built. reset_play_state does
    // not clear it, so the menu is still there when a row runs.
    menu = new_object(craft_class);
    const std::vector<Case> cases = {
        {"select_option", {}, {}, {{menu, "action", {}}}},
        {"reset_posn", [] { current_world = WORLD_GUI; },
         [] { EXPECT_EQ(calls.sounds, std::vector<std::string>{"key_ill.wav"}); }, {{0, "setposn", {4096, 0}}}},
        {"reset_posn", [] { current_world = WORLD_SIM; }, {}, {}},
        {"save_sim4", {}, [] { EXPECT_EQ(pending_request, SAVE_THEN_SIM); EXPECT_EQ(chosen_save_slot, 4); }, {}},
        {"load8", {}, [] { EXPECT_EQ(pending_request, LOAD); EXPECT_EQ(chosen_save_slot, 8); }, {}},
        {"guistrafe_left", {}, [] { EXPECT_EQ(strafe_bits, 4); }, {}},
    };
    run_cases(cases, log, reset_play_state, press);
}

TEST(ControlsText, InstructionsListTheDefaultKeys)
{
    const std::string text = instructions_text();
    // rfind with a start of 0 can match only at the beginning, so this checks how the text opens
    // and not just that the words occur.
    EXPECT_EQ(text.rfind("Instructions\n\nPress ALT for menus\nExit: \t\tShift+Esc\n\nDefault keys:\n\nFire: \t\tSpace\n", 0),
              0u);
    EXPECT_NE(text.find("Move Down: \tEnd\n"), std::string::npos);
}

// The two debug switches of the level's keys as the game binds them: the
// sound-channel display of the HUD and the dispatcher's profiling switch,
// each flipped by its command and back by the next press.
TEST_F(Controls, TheSoundChannelAndProfilingSwitchesFlipThroughTheGamesBinding)
{
    // The links that SetUp fills include none for these two switches, so the game's own binding
    // has to supply them.
    bind_shell_links();
    setup_base_controls();
    setup_sim_controls();
    struct Case {
        const char* command;
        std::int32_t* flag;
    };
    const Case cases[] = {{"sound_channels", &sound_debug_display}, {"sim_profiled", &dispatch_profiling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        *c.flag = 0;
        press(c.command);
        EXPECT_EQ(*c.flag, 1);
        press(c.command);
        EXPECT_EQ(*c.flag, 0);
        // The flag is at 0, so a press that got through would show as 1. The controls are thawed
        // again below, or the next row's first press would be blocked too.
        controls_frozen = 1;
        press(c.command);
        EXPECT_EQ(*c.flag, 0) << "frozen controls";
        controls_frozen = 0;
    }
}

}  // namespace
