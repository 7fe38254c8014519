// Whole network games, headless: the game started with "-kg -N" through
// WinMain, its session dialogs played by a script that creates a session on
// UDP with teams and capture the flag, the demo arena loaded by the game's
// network start. Each case acts once the player's craft flies there.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Code/actors/bodyship.h"
#include "Code/actors/ship.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/netmsg.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/netplay.h"
#include "platform/window.h"
#include "support/headless_game.h"
#include "support/helper_process.h"
#include "support/net_session_script.h"
#include "World/object.h"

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
        plat_set_tick_source(korv_test::clock_through_films);
        plat_net_set_port(0);  // cases running at once each take a port of their own
        session.script = {};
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

// A machine of the session in a process of its own (the helper of the case
// below): it joins the session at the port it is named by, writes "joined"
// and then "removed <id>" for each object the host's machine takes out of
// the game, and ends when the host has left.
TEST(NetgameWholePeer, DISABLED_WatchesTheHost)
{
    const char* port = std::getenv("KORV_HELPER_NAME");
    ASSERT_NE(port, nullptr);
    game_setup();
    const auto* guid = static_cast<const Net_guid*>(app.session_guid);
    ASSERT_TRUE(netplay_init());
    for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
        if (p->guid == NET_PROVIDER_UDP) {
            ASSERT_TRUE(netplay_select_provider(p));
        }
    plat_net_set_addresses((std::string("127.0.0.1:") + port).c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool joined = false;
    while (!joined && std::chrono::steady_clock::now() < deadline) {
        sNet_session* s = netplay_enum_sessions(guid, NET_ENUM_AVAILABLE, 500) ? netplay_next_session(nullptr)
                                                                                : nullptr;
        joined = s && netplay_join_session(s, "W", "W");
    }
    ASSERT_TRUE(joined);
    std::printf("joined\n");
    std::fflush(stdout);
    netplay_add_handler(NETMSG_OBJECT_REMOVE, [](std::uint32_t, void* message, std::uint32_t length) {
        Net_object_ref r;
        if (net_read_object_ref(static_cast<const std::uint8_t*>(message), length, &r))
            std::printf("removed %u\n", r.object);
        std::fflush(stdout);
    });
    while (netplay_receive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    netplay_shutdown();
}

// The game ends while another machine plays with it, by a termination signal
// or the window system's quit request, not by the game's own quit: it ends as
// a confirmed quit does, without asking, and leaves the session as a quit
// does, so that the other machine takes its craft out of the game.
TEST_F(NetgameWhole, EndedFromOutsideItLeavesTheSession)
{
    struct Case {
        const char* how;
        void (*end)();
    };
    const Case cases[] = {
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
        {"the system's quit request",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             SDL_PushEvent(&quit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (&c != cases) {  // a program run of its own, in the same folders
            TearDown();
            game_reset_state();
            SetUp();
        }
        int peer_out = -1;
        pid_t peer = -1;
        session.make(0, 0, [&] {
            const std::uint16_t port = plat_net_session_port(netplay_state()->dp);
            peer = korv_test::spawn_helper("NetgameWholePeer.DISABLED_WatchesTheHost", std::to_string(port),
                                           &peer_out);
        });
        Object_id craft = 0;
        int together = 0;
        script = [&](int) {
            int players = 0;
            for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
                ++players;
            together = players >= 2 ? together + 1 : 0;
            if (together == 20 && !craft) {
                craft = player_id;
                c.end();
            }
        };
        run();
        ASSERT_GT(peer, 0) << "the other machine's process did not start";
        int status = 0;
        const std::string heard = korv_test::read_until_exit(peer, peer_out, &status);
        ASSERT_NE(craft, 0) << "the other machine never joined; it wrote:\n" << heard;
        EXPECT_NE(heard.find("removed " + std::to_string(craft) + "\n"), std::string::npos)
            << "the other machine was not told that the craft left; it heard:\n" << heard;
        EXPECT_EQ(net_game, 0) << "the network game was not stopped";
        EXPECT_EQ(app_quit, 1) << "not ended as a confirmed quit";
    }
}

}  // namespace
