// The network frame: the budget of recipients per frame, the sending step
// alone and with peers, the respawn on space and the end of the game.

#include "game/net_fixture.h"
#include "game/net_links.h"

#include "Code/actors/ship.h"
#include "Code/net/netgame.h"
#include "Code/net/netobj.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"

namespace {

using namespace net_test;

// Each case sums what net_frame_recipients grants over a run of frames, then bounds both the
// largest single grant and the total, so a budget that averages right but comes in bursts still
// fails.
TEST(NetFrameBudget, RecipientsFollowTheUpdateTimeAndSaturation)
{
    struct Case {
        const char* what;
        std::int32_t update_time, saturation, others, step, frames;
        std::uint32_t max_per_frame, total_low, total_high;
    };
    // The totals follow from frames * step / update_time * min(saturation, others). The defaults
    // give 100 * 16 / 80 * 3 = 60, and the third case 625 * 16 / 500 * 1 = 20; the low bound is
    // one less, for a fraction not yet paid out. In the second case a step of 144 spans 1.8 update
    // times, so the grant stops at the 2 others in each frame: 50 * 2 = 100.
    const Case cases[] = {
        // About 3 players every 80 step units: 100 frames of 16 are 20 update times.
        {"defaults", 80, 3, 3, 16, 100, 1, 59, 60},
        {"two others, saturation 16: never more than both", 80, 16, 2, 144, 50, 2, 100, 100},
        {"update time 500, saturation 1: one every 500 units", 500, 1, 5, 16, 625, 1, 19, 20},
        {"alone", 80, 3, 0, 16, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The budget carries over between frames, so a remainder left by one case would shift the
        // next one's total.
        netframe_reset_state();
        net_vars.update_time = c.update_time;
        net_vars.saturation = c.saturation;
        std::uint32_t total = 0, most = 0;
        for (int f = 0; f < c.frames; ++f) {
            const std::uint32_t r = net_frame_recipients(c.step, c.others);
            total += r;
            most = std::max(most, r);
        }
        EXPECT_LE(most, c.max_per_frame);
        EXPECT_GE(total, c.total_low);
        EXPECT_LE(total, c.total_high);
    }
    net_vars = {};
}

class NetFrame : public Net_world {
protected:
    void SetUp() override
    {
        Net_world::SetUp();
        frame_ms = 20;
        frame_time = 2;
        // The lambda captures nothing and reads the global frame_time when it runs, so a test may
        // change the step after SetUp.
        frame_hooks.world_update = [] { world_update(frame_time); };
        frame_hooks.flush_queues = world_flush_queues;
    }
    void TearDown() override
    {
        // The hooks are globals that outlive the fixture; they are emptied before the base class
        // takes the world down.
        frame_hooks = {};
        shell_hooks = {};
        Net_world::TearDown();
    }
};

TEST_F(NetFrame, AloneNothingIsSentButDeadIdsLeaveTheNetmasterList)
{
    // The raw peer leaves: this world is alone in the table.
    raw().leave();
    settle();
    net_sim_frame();  // the first frame shares the craft
    const Object_id a = make_object(k_mobile_class, {}), b = make_object(k_mobile_class, {});
    send_object_create(0, a, "");
    send_object_create(0, b, "");
    // The three entries are the craft, shared by the first frame, and a and b.
    ASSERT_EQ(list_count(netmaster_list), 3);
    send0(b, "kill");
    world_flush_queues();
    // The baseline is taken after the creates and the kill, so the comparison covers the ten
    // frames alone.
    const Net_traffic before = net_traffic();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(net_sim_frame(), ENTER_NETWORK);
    EXPECT_EQ(net_traffic().bytes_sent, before.bytes_sent);
    EXPECT_EQ(list_count(netmaster_list), 2);
}

// The target markers reach farther in open space: the frame takes the
// viewpoint's environment for them.
TEST_F(NetFrame, TheMarkersRangeFollowsTheViewpointsEnvironment)
{
    const Net_links_bound net_links;
    // Two environments in turn show that the frame sets the mode anew: a value kept from the first
    // pass would fail the second.
    for (const std::int32_t environment : {ENV_SPACE, ENV_INSIDE}) {
        current_environment = environment;
        net_sim_frame();
        EXPECT_EQ(net_visuals_mode, environment);
    }
}

TEST_F(NetFrame, FramesSendTheSharedObjectsToThePeersInBatches)
{
    net_sim_frame();  // the first frame shares the craft
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(3)));
    ASSERT_EQ(raw().of_type(NETMSG_OBJECT_CREATE).size(), 1u);
    // Emptied so that what is examined below was sent during the moving frames.
    raw().heard.clear();
    for (int i = 0; i < 30; ++i) {
        // Thirty moves of 100 add 3000 to x, so a position above 1000 in the last batch shows that
        // updates follow the craft.
        instance_of<sWorld>(craft)->pos.x += 100;
        net_sim_frame();
        settle(10);
    }
    settle_heard(NETMSG_UPDATE_BATCH, 1);
    const auto batches = raw().of_type(NETMSG_UPDATE_BATCH);
    ASSERT_FALSE(batches.empty());
    Net_batch_walk w;
    const Heard& last = batches.back();
    ASSERT_TRUE(net_batch_begin(last.bytes.data(), static_cast<std::uint32_t>(last.bytes.size()), &w));
    std::int32_t type;
    const std::uint8_t* r;
    std::uint32_t size;
    // Only the batch's first record is read. The ASSERTs matter here, as each call fills the
    // variables that the next one uses.
    ASSERT_TRUE(net_batch_next(&w, &type, &r, &size));
    Net_update u;
    ASSERT_TRUE(net_read_update(r, size, &u));
    EXPECT_EQ(u.object, static_cast<std::uint32_t>(craft));
    EXPECT_GT(u.position.x, 1000);
}

TEST_F(NetFrame, SpaceRevivesTheCraftAndTheEndingFlagEndsTheGame)
{
    // Static because the method lambda has no captures; it is zeroed by hand since it keeps its
    // value if the test is repeated in one process.
    static int resets;
    // One key is consumed per frame: the first frame below takes 'x' and changes nothing, the
    // second takes the space and revives.
    net_typed_keys = {'x', ' '};
    resets = 0;
    hand_out_typed_keys();
    sClass* c = new_class(sizeof(sK_mobile_class), "Revived", sizeof(sK_mobile), k_mobile_class);
    add_method(c, "net_reset", 1, [](Object_id) -> Msg { return ++resets; });
    // The live craft changes class in place, which works because the new class derives from its
    // old one and declares the same instance size.
    set_object_class(c, craft);
    net_player_dead = 1;
    controls_frozen = 1;
    EXPECT_EQ(net_sim_frame(), ENTER_NETWORK);
    EXPECT_EQ(resets, 0) << "other characters do nothing";
    EXPECT_EQ(net_player_dead, 1);
    EXPECT_EQ(net_sim_frame(), ENTER_NETWORK);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(net_player_dead, 0);
    EXPECT_EQ(controls_frozen, 0);
    EXPECT_EQ(viewer_object(), craft);

    static int stops;
    stops = 0;
    shell_hooks.net_game_stop = [] { ++stops; };
    // The flag changes the frame's answer from ENTER_NETWORK to SWITCH_SIM, and the stop hook runs
    // once.
    net_vars.game_ending = 1;
    EXPECT_EQ(net_sim_frame(), SWITCH_SIM);
    EXPECT_EQ(stops, 1);
}

}  // namespace
