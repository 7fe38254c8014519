// Whole network games, headless: the game started with "-kg -N" through
// WinMain, its session dialogs played by a script that creates a session on
// UDP with teams and capture the flag, the demo arena loaded by the game's
// network start. Each case acts once the player's craft flies there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Code/app/bodyship.h"
#include "Code/app/ctf.h"
#include "Code/app/dispatch.h"
#include "Code/app/gamevars.h"
#include "Code/app/netgame.h"
#include "Code/app/netrep.h"
#include "Code/app/objlists.h"
#include "Code/app/settings.h"
#include "Code/app/ship.h"
#include "World/object.h"
#include "app_fixture.h"
#include "core/list.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/netplay.h"
#include "platform/window.h"
#include "support/headless_game.h"
#include "support/net_session_script.h"

namespace {

using korv_test::push_key;

int frame_number = 0;
int flying = -1;  // network frames since the craft first flew; -1 before
std::function<void(int)> script;  // told each such frame from 0

void tap(SDL_Scancode key)
{
    push_key(key, true);
    push_key(key, false);
}

std::int32_t setup()
{
    headless_game_setup("Korvastel whole network game", [] {
        ++frame_number;
        if (frame_number == 1)
            korv_test::pass_level_briefings_by();
        if (flying < 0 && current_world == WORLD_NET && netplay_state()->session_open && bodyship_of(player_id) &&
            !controls_frozen)
            flying = 0;
        if (flying >= 0)
            script(flying++);
        game_frame();
        if (frame_number > 3000)
            app_quit = 1;
    });
    return 1;
}

struct NetgameWhole : testing::Test, korv_test::Game_folders {
    Net_session_script session;
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frame_number = 0;
        flying = -1;
        // The network module's state is not part of game_reset_state: each
        // case starts it as a program start has it.
        reset_game_vars();
        netgame_reset_state();
        netrep_reset_state();
        plat_set_tick_source(korv_test::clock_through_films);
        plat_net_set_port(0);  // cases running at once each take a port of their own
        session.make(0, 0, [] {});
        plat_dialog_set_script(&session.script);
    }
    void TearDown() override
    {
        plat_dialog_set_script(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    void run()
    {
        ASSERT_EQ(0, WinMain(setup, nullptr, "-kg -N", PLAT_SW_SHOWNORMAL));
        EXPECT_TRUE(session.script.error.empty()) << session.script.error;
        ASSERT_GE(flying, 0) << "the craft never flew in the network level";
    }
};

std::int32_t own_frags()
{
    const Net_player* p = net_player_at(0);
    return p ? p->frags : -999;
}

// F9 and F10 save and load the last slot in a level; a network game is
// neither saved nor replaced by a save.
TEST_F(NetgameWhole, F9AndF10DoNothing)
{
    std::int32_t slot_after = -1, world_after = -1;
    bool open_after = false;
    script = [&](int n) {
        if (n == 2) {
            settings.last_save = 3;
            tap(SDL_SCANCODE_F9);
        }
        if (n == 8)
            tap(SDL_SCANCODE_F10);
        if (n == 20) {
            slot_after = chosen_save_slot;
            world_after = current_world;
            open_after = netplay_state()->session_open;
            plat_post_quit(0);  // as a termination signal: the game leaves the session
        }
    };
    run();
    EXPECT_FALSE(std::filesystem::exists(user / "saves" / "save3.sav")) << "F9 saved the network game";
    EXPECT_EQ(slot_after, 0) << "a save or load was asked for";
    EXPECT_EQ(world_after, WORLD_NET);
    EXPECT_TRUE(open_after);
}

// The craft carries the other team's flag when it dies by its own hand (a hit
// with no player's object as the hitter): its frags go down by one, once, the
// kill line says so, and the flag is dropped where it died, in the world, not
// carried off with the craft.
TEST_F(NetgameWhole, AFlagCarrierWhoKillsHimselfDropsTheFlagAndLosesOneFrag)
{
    Object_id flag = 0;
    GVector died_at{};
    std::int32_t frags_before = 0, frags_after = 0, carried = 0, kill_known = 0, dead = 0;
    std::string victim, killer;
    const sCtfflag* f = nullptr;
    GVector flag_at{};
    std::int32_t flag_state = -1;
    Object_id carrier_after = -1;
    script = [&](int n) {
        sBodyship* b = bodyship_of(player_id);
        if (n == 2) {
            const std::int32_t own_team = std::int32_t(send_msg0(player_id, getsym("get_team")));
            for (sList_node* l = ctfflags_list ? ctfflags_list->next : nullptr; l && l != ctfflags_list; l = l->next)
                if (const sCtfflag* c = ctfflag_of(Object_id(l->data)); c && c->team != own_team)
                    flag = Object_id(l->data);
            f = ctfflag_of(flag);
            if (f)
                b->pos = f->pos;  // onto the flag at its base
        }
        if (n == 6) {
            carried = f && f->carrier == player_id;
            frags_before = own_frags();
            died_at = b->pos;
            send_msg2(player_id, getsym("hit"), 0, b->strength - b->damage + 1000);
        }
        if (n == 40) {
            frags_after = own_frags();
            kill_known = net.kill_known;
            victim = net.victim;
            killer = net.killer;
            dead = net_player_dead;
            if (f) {
                flag_at = f->pos;
                flag_state = f->state;
                carrier_after = f->carrier;
            }
            plat_post_quit(0);
        }
    };
    run();
    ASSERT_NE(flag, 0) << "no flag of the other team";
    ASSERT_EQ(carried, 1) << "the craft did not take the flag";
    EXPECT_EQ(dead, 1) << "the craft waits for its restart";
    EXPECT_EQ(frags_after, frags_before - 1) << "a suicide lowers the frags by one, once";
    EXPECT_EQ(kill_known, 1) << "no kill line";
    EXPECT_EQ(victim, "P0");
    EXPECT_EQ(killer, "");
    EXPECT_EQ(carrier_after, 0) << "the dead craft keeps the flag";
    EXPECT_EQ(flag_state, CTF_DROPPED);
    const std::int64_t apart = std::abs(std::int64_t{flag_at.x} - died_at.x) +
                               std::abs(std::int64_t{flag_at.y} - died_at.y) +
                               std::abs(std::int64_t{flag_at.z} - died_at.z);
    EXPECT_LT(apart, 50 * 1024) << "the flag is not where its carrier died";
}

}  // namespace
