// The game as its own set-up wires it: started through WinMain headless, in
// the front end and then in level 1, and in a network game it hosts on
// loopback, every slot of every link and hook table is bound (but for the few
// listed below, each with its reason), and no slot was bound from two places.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Code/objects/slots.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/netplay.h"
#include "platform/window.h"
#include "support/headless_game.h"
#include "support/link_tables.h"
#include "support/net_session_script.h"

namespace {

using korv_test::Empty_slot;

// Slots the running game may leave empty, each as {&table.slot, "why"}: none today.
const std::vector<Empty_slot>& allowed_empty()
{
    static const std::vector<Empty_slot> allowed;
    return allowed;
}

struct Walk {
    std::int32_t world = 0;
    std::vector<std::string> empty;
    std::vector<std::string> outside_steps;
};

int frame_number = 0;
Walk in_front_end, in_level, in_network_level;
int network_frames = 0;  // frames played in the network level

void walk(Walk& w)
{
    w.world = current_world;
    w.empty = korv_test::unexpected_empty_slots(allowed_empty());
    w.outside_steps = korv_test::slots_bound_outside_steps();
}

std::int32_t wiring_setup()
{
    headless_game_setup("Korvastel wiring", [] {
        ++frame_number;
        if (frame_number == 4) {
            walk(in_front_end);
            start_new_game(1, 1);  // what the front end's "new game" choice does
        }
        game_frame();
        if (frame_number == 10) {
            walk(in_level);
            app_quit = 1;
        }
    });
    return 1;
}

// A network game started with -N: the session dialogs create a session on
// UDP (the script's host), the game loads the network level, and a few of
// its frames later the tables are walked there.
std::int32_t network_wiring_setup()
{
    headless_game_setup("Korvastel network wiring", [] {
        ++frame_number;
        game_frame();
        if (current_world == WORLD_NET && netplay_state()->session_open && ++network_frames == 5) {
            walk(in_network_level);
            app_quit = 1;
        }
        if (frame_number > 2000)
            app_quit = 1;
    });
    return 1;
}

struct Wiring : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frame_number = 0;
        network_frames = 0;
        korv_test::clear_game_link_tables();
        faults_before = slot_binding_faults().size();
        plat_set_tick_source(korv_test::clock_through_films);
    }
    std::vector<std::string> new_faults() const
    {
        return {slot_binding_faults().begin() + std::ptrdiff_t(faults_before), slot_binding_faults().end()};
    }
    std::size_t faults_before = 0;
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
};

std::string lines(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& line : v)
        s += "\n  " + line;
    return s;
}

TEST_F(Wiring, EverySlotIsBoundOnceInTheFrontEndAndInALevel)
{
    ASSERT_EQ(0, WinMain(wiring_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_TRUE(new_faults().empty()) << "slots bound from two places:" << lines(new_faults());
    ASSERT_EQ(WORLD_GUI, in_front_end.world);
    EXPECT_TRUE(in_front_end.empty.empty()) << "empty in the front end:" << lines(in_front_end.empty);
    ASSERT_EQ(WORLD_SIM, in_level.world);
    EXPECT_TRUE(in_level.empty.empty()) << "empty in the level:" << lines(in_level.empty);
    EXPECT_TRUE(in_level.outside_steps.empty()) << "bound outside the binding steps:" << lines(in_level.outside_steps);
}

TEST_F(Wiring, EverySlotIsBoundOnceInANetworkGameOnLoopback)
{
    plat_net_set_port(0);  // cases running at once each take a port of their own
    Net_session_script session;
    session.make(0, 0, [] {});
    plat_dialog_set_script(&session.script);
    ASSERT_EQ(0, WinMain(network_wiring_setup, nullptr, "-N", PLAT_SW_SHOWNORMAL));
    plat_dialog_set_script(nullptr);
    plat_net_set_port(NET_DEFAULT_PORT);
    EXPECT_TRUE(session.script.error.empty()) << session.script.error;
    EXPECT_TRUE(new_faults().empty()) << "slots bound from two places:" << lines(new_faults());
    ASSERT_EQ(WORLD_NET, in_network_level.world) << "the network level was reached";
    EXPECT_TRUE(in_network_level.empty.empty()) << "empty in the network level:" << lines(in_network_level.empty);
    EXPECT_TRUE(in_network_level.outside_steps.empty())
        << "bound outside the binding steps:" << lines(in_network_level.outside_steps);
}

// The check itself: a second place binding a bound slot is a fault (a stop
// in a debug build), the same place binding it again is not, and a declared
// replacement is not.
TEST(SlotBinding, ASecondPlaceIsAFaultTheSamePlaceAgainAndADeclaredReplacementAreNot)
{
    static void (*slot)() = nullptr;
    auto bind_here = [] { BIND_SLOT(slot = [] {}); };
    bind_here();
    bind_here();
    const std::size_t before = slot_binding_faults().size();
    EXPECT_NE(nullptr, find_slot_binding(&slot));
    REPLACE_SLOT(slot = [] {});
    EXPECT_EQ(before, slot_binding_faults().size());
    stop_set_sink(korv_test::throwing_sink);
    if (slot_faults_stop())
        EXPECT_THROW(BIND_SLOT(slot = [] {}), korv_test::Stopped);
    else
        BIND_SLOT(slot = [] {});
    stop_set_sink(nullptr);
    ASSERT_EQ(before + 1, slot_binding_faults().size());
    EXPECT_NE(std::string::npos, slot_binding_faults().back().find("already bound as slot at")) << slot_binding_faults().back();
}

// A binding keeps the step it was last made in: the wiring walk's test of a
// table filled outside the set-up's steps rests on it.
TEST(SlotBinding, ABindingKeepsTheStepItWasLastMadeIn)
{
    static void (*slot)() = nullptr;
    auto bind_here = [] { BIND_SLOT(slot = [] {}); };
    bind_here();
    ASSERT_NE(nullptr, find_slot_binding(&slot));
    EXPECT_EQ("", find_slot_binding(&slot)->step);
    {
        const Binding_step outer("actors");
        {
            const Binding_step inner("network");
            bind_here();
            EXPECT_EQ("network", find_slot_binding(&slot)->step);
        }
        bind_here();
        EXPECT_EQ("actors", find_slot_binding(&slot)->step);
    }
    bind_here();
    EXPECT_EQ("", find_slot_binding(&slot)->step);
}

}  // namespace
