// Whole-program runs from the logo films into the front end, headless, with
// a script told each frame from the front end's fifth on: a refused replay
// asked for there, a new game started from there, and the sounds of its menu.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Code/objects/gamevars.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/notices.h"
#include "Code/objects/sounds.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/cdaudio.h"
#include "game/app_fixture.h"
#include "platform/cdaudio.h"
#include "platform/display.h"
#include "platform/window.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/object.h"
#include "World/shape.h"

namespace {

std::string instance_name;
int frame_number = 0;
int gui_frames = 0;
int from = 0;  // the program's frame of the front end's fifth; 0 before
int frame_limit = 400;  // the run ends after this many frames
std::function<void(int)> script;  // told each frame n from that one on

std::uint32_t centre_pixel()
{
    const plat::Disp_shown s = plat::disp_last_shown();
    if (!s.pixels || s.bpp != 16)
        return 0;
    return *reinterpret_cast<const std::uint16_t*>(s.pixels + (s.height / 2) * s.pitch + s.width);
}

bool craft_flies() { return player_id && object_class(player_id); }

// The newest instance of the sound, waiting or on a channel; null when none.
const sSound_inst* newest_instance(std::int32_t sound)
{
    std::vector<std::uint32_t> ids;
    std::uint32_t id = 0;
    for (int n = 0; sstage_inst_info(n, &id, nullptr, nullptr, nullptr); ++n)
        ids.push_back(id);
    for (std::int32_t c = 0; c < SSTAGE_CHANNELS; ++c)
        if (sstage_channel_info(c, &id, nullptr, nullptr, nullptr, nullptr))
            ids.push_back(id);
    const sSound_inst* found = nullptr;
    for (std::uint32_t i : ids)
        if (const sSound_inst* s = sstage_find_inst(i); s && s->handle == sound && (!found || s->id > found->id))
            found = s;
    return found;
}

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel front-end run " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        ++frame_number;
        if (frame_number == 1)
            korv_test::pass_level_briefings_by();
        if (!from && current_world == WORLD_GUI && ++gui_frames == 5)
            from = frame_number;
        if (from)
            script(frame_number - from);
        game_frame();
        if (frame_number > frame_limit)
            app_quit = 1;
    };
    return 1;
}

struct FrontEndRun : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        plat_set_tick_source(korv_test::clock_through_films);
        frame_limit = 400;
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    void run()
    {
        game_reset_state();
        app = sApplication{};
        frame_number = gui_frames = from = 0;
        ASSERT_EQ(0, WinMain(setup, nullptr, "", PLAT_SW_SHOWNORMAL));
        plat_video_quit();
        ASSERT_NE(from, 0) << "the front end never ran";
    }
};

// Shift+F9 asks for the replay; whatever part of its files is bad, the player
// is told why and gets a front end that works again: its hall drawn, its
// craft flying, frame after frame. Each case has every file of the set (the
// id mark too), so that it is refused for its own fault; it takes its files
// and notices away after it, as later programs of the same run expect none.
TEST_F(FrontEndRun, ARefusedReplayGivesAMessageAndAWorkingFrontEnd)
{
    struct Case {
        const char* what;
        const char* gin;  // the episode and level companion
        const char* why;  // in the notice the player is shown
    } cases[] = {
        {"an episode the rules do not have", "\t99 1\n", "Replay.gin names episode 99 level 1"},
        {"a level its episode does not have", "\t1 99\n", "Replay.gin names episode 1 level 99"},
        {"no numbers", "replay\n", "Replay.gin holds no episode and level"},
        {"a state file that is none (the level is the demo's first)", "\t1 1\n", "Replay.sav "},
    };
    const char* const set[] = {"Replay.gin", "Replay.sav", "Replay.rpl", "Replay.dat", "Replay.hwm"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(user / "Replay.gin", c.gin);
        write(user / "Replay.sav", "1\n");
        write(user / "Replay.rpl", "not a frame stream");
        write(user / "Replay.dat", "not a journal");
        write(user / "Replay.hwm", "5\n");
        notices_reset_state();
        std::vector<std::string> notices;
        int front_end_frames = 0;
        std::uint32_t hall = 0;
        script = [&](int n) {
            if (n == 0)
                pending_request = REPLAY_LOAD;  // replay_playback1
            for (std::int32_t i = 0; i < notice_count(); ++i)
                if (std::find(notices.begin(), notices.end(), notice_text(i)) == notices.end())
                    notices.emplace_back(notice_text(i));
            if (n > 1 && current_world == WORLD_GUI && craft_flies() && ++front_end_frames == 10) {
                hall = centre_pixel();
                app_quit = 1;
            }
        };
        testing::internal::CaptureStderr();  // where a message box is shown headless
        run();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("Korvastel: The replay could not be played"), std::string::npos) << told;
        ASSERT_EQ(notices.size(), 1u) << told;
        EXPECT_EQ(notices[0].rfind(std::string("Replay Replay.rpl refused: ") + c.why, 0), 0u) << notices[0];
        EXPECT_EQ(front_end_frames, 10) << "the front end did not come back";
        EXPECT_NE(hall, 0u) << "its hall is drawn";
        EXPECT_EQ(in_game, 0);
        for (const char* file : set)
            std::filesystem::remove(user / file);
    }
    notices_reset_state();
}

// Back in the front end from a level its own CD track plays (from the demo's
// disc); a new game started there ends it, and the level's music begins with
// the level's first track.
TEST_F(FrontEndRun, ANewGameEndsTheFrontEndsTrack)
{
    std::int32_t front_end_track = 0, level_track = 0;
    plat::cd_set_disc_folder(KORV_SOURCE_DIR "/data/music");
    const auto track = [] { return cdaudio_playing_track() ? cdaudio_playing_track() : cdaudio_requested_track(); };
    int step = 0, since = 0;  // the script's step, and the frames it has waited
    script = [&](int n) {
        ++since;
        if (n == 0) {
            start_new_game(1, 1);  // the front end's new-game choice
            step = 1, since = 0;
        } else if (step == 1 && current_world == WORLD_SIM && since > 5) {
            pending_request = SWITCH_SIM;  // Esc: back to the front end
            step = 2, since = 0;
        } else if (step == 2 && current_world == WORLD_GUI && since > 5) {
            front_end_track = track();
            start_new_game(1, 1);
            step = 3, since = 0;
        } else if (step == 3 && current_world == WORLD_SIM && since > 2) {
            level_track = track();
            app_quit = 1;
        }
    };
    run();
    plat::cd_set_disc_folder("");
    ASSERT_EQ(front_end_track, 2);
    EXPECT_EQ(level_track, 3);
}

// The front end's menu items and gates sound where the player is, whatever
// their place in the hall: not positional, with the priority of the other
// sounds of no place (voices, typing).
TEST_F(FrontEndRun, TheMenusSoundsPlayAtTheListener)
{
    struct Heard {
        const char* what;
        std::int32_t sound = 0;
        bool made = false;
        std::int32_t flags = -1, priority = -1;
    };
    Heard heard[] = {{"a menu item chosen"}, {"a gate refusing its request"}};
    const auto newest = [](Heard& h, std::int32_t sound) {
        h.sound = sound;
        if (const sSound_inst* found = newest_instance(sound)) {
            h.made = true;
            h.flags = found->flags;
            h.priority = found->priority;
        }
    };
    script = [&](int n) {
        if (n != 0)
            return;
        Object_id item = 0, gate = 0;
        for (Object_id id = 1; id <= object_highest_id(); ++id) {
            if (const sGuiMenu* m = guimenu_of(id); m && !item && (m->menu_kind == MENU_MOVE || m->menu_kind == MENU_PERSON))
                item = id;
            if (const sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class); v && !gate && (v->request == 10 || v->request == 11))
                gate = id;  // save and go on: refused outside a game
        }
        if (item) {
            send_msg0(item, getsym("action"));
            newest(heard[0], game_sounds.key_ack);
        }
        if (gate) {
            send_msg1(gate, getsym("entry_action"), player_id);
            newest(heard[1], game_sounds.key_ill);
        }
        app_quit = 1;
    };
    run();
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.what);
        ASSERT_NE(h.sound, 0) << "no such object in the hall, or no sound for it";
        ASSERT_TRUE(h.made) << "no sound made";
        EXPECT_EQ(h.flags & SSTAGE_NOT_POSITIONAL, SSTAGE_NOT_POSITIONAL);
        EXPECT_EQ(h.priority, 9);
    }
}

// The object a name of the loaded world binds, 0 when none.
Object_id named(const char* name)
{
    const sSymbol* s = getsym(name);
    return s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
}

// The back gate of the hall: the craft that starts facing the normal game's
// item sees it in its selected shape. Set down before the gate's curtain of
// light, facing it, the craft flies forward (Up held) through the curtain,
// which does not stop it; out of a game the gate turns it back to the origin
// with the refusal sound; from a game left with Esc it takes the player back
// into that game where it was.
TEST_F(FrontEndRun, TheBackGateLeadsThroughItsCurtainIntoTheGameInProgressOnly)
{
    const GVector before_curtain{0, 4 * 1024, -38 * 1024};
    const GAngles facing_back{0, 32768, 0};
    const auto place_before_curtain = [&] {
        GVector at = before_curtain;
        GAngles angles = facing_back;
        send_msg2(player_id, getsym("setposn"), to_msg(&at), to_msg(&angles));
    };
    std::string start_shape;  // the normal game's item as the front end opens
    std::int32_t deepest = 0;  // the craft's smallest z sampled on its first flight
    bool turned_away = false, refusal_heard = false;
    bool resumed = false;
    GVector left_at{}, back_at{};  // the game's craft as it was left, and as found again
    Object_id left_craft = 0, back_craft = 0;
    int step = 0, since = 0;
    korv_test::Level_frames level;
    script = [&](int n) {
        ++since;
        const int in_level = level.at(n);
        if (n == 0) {
            const sGuiMenu* normal = guimenu_of(named("m_normal"));
            start_shape = normal && normal->shape ? normal->shape->name : "";
            place_before_curtain();
            korv_test::push_key(SDL_SCANCODE_UP, true);  // forward
            step = 1, since = 0;
        } else if (step == 1) {
            const sBase* craft = instance_of<sBase>(player_id);
            deepest = std::min(deepest, craft->pos.z);
            // The gate's box lies wholly beyond the curtain (its near face at -46, the
            // curtain's far face at -45): a craft it sends back came through the curtain.
            // The frame that reaches the box also ends at the origin, so how deep the
            // flight was sampled depends on the frames' lengths on the real clock.
            if (deepest < before_curtain.z && craft->pos.z == 0 && craft->pos.x == 0) {
                turned_away = true;
                refusal_heard = newest_instance(game_sounds.key_ill) != nullptr;
                korv_test::push_key(SDL_SCANCODE_UP, false);
                start_new_game(1, 1);
                step = 2, since = 0;
            } else if (since > 400) {  // frames are short on an idle machine: the flight takes more
                app_quit = 1;
            }
        } else if (step == 2 && in_level > 5) {  // the start camera has handed the controls over
            left_craft = player_id;
            sBase* craft = instance_of<sBase>(player_id);
            craft->pos.x += 3 * 1024;  // somewhere a new game would not start it
            left_at = craft->pos;
            korv_test::push_key(SDL_SCANCODE_ESCAPE, true);  // back to the front end
            step = 3, since = 0;
        } else if (step == 3 && since == 1) {
            korv_test::push_key(SDL_SCANCODE_ESCAPE, false);
        } else if (step == 3 && current_world == WORLD_GUI && since > 5) {
            place_before_curtain();
            korv_test::push_key(SDL_SCANCODE_UP, true);
            step = 4, since = 0;
        } else if (step == 4 && current_world == WORLD_SIM) {
            korv_test::push_key(SDL_SCANCODE_UP, false);
            resumed = true;
            back_craft = player_id;
            back_at = instance_of<sBase>(player_id)->pos;
            app_quit = 1;
        } else if (since > 400) {
            app_quit = 1;
        }
    };
    frame_limit = 2000;
    run();
    EXPECT_EQ(start_shape, "m_normal_s.fsd") << "the item the craft faces shows its selected shape";
    EXPECT_LT(deepest, -40 * 1024) << "the craft did not fly up to the curtain";
    EXPECT_TRUE(turned_away) << "the curtain stopped the craft, or out of a game the gate does not send it back";
    EXPECT_TRUE(refusal_heard);
    ASSERT_TRUE(resumed) << "the gate did not lead back into the game";
    EXPECT_EQ(back_craft, left_craft);
    EXPECT_EQ(back_at.x, left_at.x) << "a new game, not the one left";
}

}  // namespace
