// Transit, Teleport and Netcntl volumes: where they put the objects entering
// them, the craft messages they send, and their state lines.

#include "Code/objects/transit.h"
#include "Code/shell/dispatch.h"
#include "core/random.h"
#include "framework/app_loop.h"
#include "game/craft_standin.h"

#include <string>
#include <vector>

namespace {

// Adds named destinations to the volume tests. The world and the frame counter are globals that
// these tests change, so they are put back before the base tears down.
class Transits : public Craft_volumes {
protected:
    void TearDown() override
    {
        current_world = WORLD_NONE;
        frame_count = 0;
        Craft_volumes::TearDown();
    }
    // A named object at the position.
    Object_id named(const char* name, GVector pos)
    {
        // Links both ways: the symbol's value leads to the object, which is how :moveto finds it,
        // and the object's name leads back to the symbol.
        Object_id id = new_object(k_mobile_class);
        sSymbol* s = getsym(name);
        s->value = make_object_cell(id);
        k_mobile_of(id)->name = s;
        k_mobile_of(id)->pos = pos;
        return id;
    }
};

TEST_F(Transits, EntryMovesToTheNamedObjectAndKeepsTheVelocity)
{
    named("pad", {50000, 2000, -7000});
    getsym("just_a_word");  // a symbol that names no object
    const struct {
        const char* keys;
        GVector after;
    } cases[] = {
        {"( :radii 10 10 10 :moveto pad )", {50000, 2000, -7000}},
        {"( :radii 10 10 10 :moveto nowhere )", {0, 0, 0}},
        {"( :radii 10 10 10 :moveto just_a_word )", {0, 0, 0}},
        {"( :radii 10 10 10 )", {0, 0, 0}},
    };
    for (const auto& k : cases) {
        // Without this the volumes of earlier cases would still be listed and could catch the
        // object too.
        reset_volume_lists();
        Object_id t = volume(transit_class, k.keys);
        EXPECT_EQ(volume_of(t)->vflags, VOL_TRANSIT);
        // The list head carries no volume itself; the newest one is in the node after it.
        EXPECT_EQ(transits_list->next->data, static_cast<std::uintptr_t>(t));
        Object_id o = mobile({0, 0, 0}, VOL_TRANSIT);
        k_mobile_of(o)->velocity = {5, 6, 7};
        update_volumes();
        EXPECT_EQ(k_mobile_of(o)->pos.x, k.after.x) << k.keys;
        EXPECT_EQ(k_mobile_of(o)->pos.y, k.after.y) << k.keys;
        EXPECT_EQ(k_mobile_of(o)->pos.z, k.after.z) << k.keys;
        EXPECT_EQ(k_mobile_of(o)->velocity.z, 7);
        // Takes the object off the lists so that later passes of update_volumes leave it alone.
        set_list_membership(o, 0);
    }
}

TEST_F(Transits, RandomDestinationTurnsWithTheFrameCounter)
{
    named("a", {1024, 0, 0});
    named("b", {2048, 0, 0});
    named("c", {3072, 0, 0});
    // Read a, b, c: the list runs c, b, a from its head; the last entry (a)
    // is never chosen.
    volume(transit_class, "( :moveto a )");
    volume(transit_class, "( :moveto b )");
    Object_id jumper = volume(transit_class, "( :moveto c :randomize )");
    const struct {
        std::int32_t frame;
        // With the last entry left out there are two candidates, and the results match the frame
        // number modulo 2 as an index from the head: 6 gives 0, which is c at 3072, while 7 and 9
        // give 1, which is b at 2048.
        std::int32_t x;
    } cases[] = {{7, 2048}, {6, 3072}, {9, 2048}};
    for (const auto& k : cases) {
        frame_count = k.frame;
        Object_id o = mobile({0, 0, 0}, VOL_TRANSIT);
        send1(jumper, "entry_action", o);
        EXPECT_EQ(k_mobile_of(o)->pos.x, k.x) << "frame " << k.frame;
    }
}

TEST_F(Transits, RandomDestinationWithOneTransitIsItsOwn)
{
    named("only", {4096, 0, 0});
    // Leaving out the last entry of a list of one would leave nothing to choose from, so the
    // volume's own destination has to serve.
    Object_id t = volume(transit_class, "( :moveto only :randomize )");
    Object_id o = mobile({0, 0, 0}, VOL_TRANSIT);
    frame_count = 5;
    send1(t, "entry_action", o);
    EXPECT_EQ(k_mobile_of(o)->pos.x, 4096);
}

TEST_F(Transits, LongNamesAreCutAndStateLinesRoundTrip)
{
    // 40 characters are cut to 31 without a stop.
    const std::string name(40, 'n');
    Object_id t = volume(transit_class, ("( :moveto " + name + " :randomize )").c_str());
    const sTransit* v = static_cast<const sTransit*>(volume_of(t));
    EXPECT_EQ(std::string(v->moveto), name.substr(0, 31));
    EXPECT_EQ(v->randomize, 1);
    expect_round_trip(t);
    expect_round_trip(volume(transit_class, "( )"));  // the empty name as empty quotes
    expect_round_trip(volume(netcntl_class, "( :safety )"));
    // A name longer than the field in a state file is refused, not overrun.
    save(t);
    std::string text = read_text("state.txt");
    const auto at = text.find('"' + name.substr(0, 31) + '"');
    ASSERT_NE(at, std::string::npos);
    // Inserted just behind the opening quote, which makes the saved name 51 characters long.
    text.insert(at + 1, std::string(20, 'x'));
    write("state.txt", text);
    Object_id copy = new_object(transit_class);
    sfile* f = sfopen(path, "state.txt", "r");
    char cls[64];
    // The class name comes first in the state and is consumed here, because load_state expects the
    // stream to be just behind it. The width 63 leaves room for the terminator in cls.
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send1(copy, "load_state", to_msg(f)), 0);
    sfclose(f);
}

TEST_F(Transits, TransitOfThePlayerInTheNetworkGameTakesTheSafetyCatchOff)
{
    named("pad", {9000, 0, 0});
    volume(transit_class, "( :radii 10 10 10 :moveto pad )");
    const struct {
        std::int32_t world;
        std::int32_t safety;
    } cases[] = {{WORLD_NET, 0}, {WORLD_SIM, -1}};
    // Both worlds move the craft. The -1 in WORLD_SIM is the value a craft shows while no safety
    // message has reached it.
    for (const auto& k : cases) {
        current_world = k.world;
        Object_id c = craft({0, 0, 0}, VOL_TRANSIT);
        update_volumes();
        EXPECT_EQ(standin_of(c)->pos.x, 9000);
        EXPECT_EQ(standin_of(c)->safety, k.safety) << k.world;
        set_list_membership(c, 0);
    }
}

// These outlive a single test and are written by the lambdas without a capture, so the test resets
// them before it starts.
std::vector<GVector> effects;
bool effects_fail = false;
int pursuit_cleared = 0;

TEST_F(Transits, TeleportMovesWithEffectsAtBothEndsAndTellsTheObject)
{
    effects.clear();
    effects_fail = false;
    pursuit_cleared = 0;
    shell_links.spawn_teleport_effect = [](const GVector* at, const GAngles*) {
        effects.push_back(*at);
        return effects_fail ? 0 : 1;
    };
    shell_links.clear_pursuit_list = [] { ++pursuit_cleared; };
    named("exit", {70000, 0, 0});
    Object_id tp = volume(teleport_class, "( :radii 10 10 10 :moveto exit )");
    EXPECT_EQ(volume_of(tp)->vflags, VOL_TRANSIT);
    EXPECT_TRUE(is_ancestor(teleport_class, transit_class));
    Object_id c = craft({1000, 0, 0}, VOL_TRANSIT);
    update_volumes();
    EXPECT_EQ(standin_of(c)->pos.x, 70000);
    EXPECT_EQ(standin_of(c)->teleported, 1);
    EXPECT_EQ(pursuit_cleared, 1);
    // The order matters: one effect at the place being left, then one at the destination.
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].x, 1000);
    EXPECT_EQ(effects[1].x, 70000);
    // Another object: no pursuit trail to clear; a failed effect makes the
    // answer 0, the move stands.
    effects_fail = true;
    Object_id other = craft({0, 0, 0}, VOL_TRANSIT, false);
    // Sent directly instead of through update_volumes, so that the answer can be checked.
    EXPECT_EQ(send1(tp, "entry_action", other), 0);
    EXPECT_EQ(standin_of(other)->pos.x, 70000);
    EXPECT_EQ(standin_of(other)->teleported, 1);
    EXPECT_EQ(pursuit_cleared, 1);
    // No destination: nothing moves, both effects at the same place.
    effects.clear();
    Object_id nowhere = volume(teleport_class, "( :moveto gone )");
    Object_id stay = craft({500, 0, 0}, VOL_TRANSIT, false);
    send1(nowhere, "entry_action", stay);
    EXPECT_EQ(standin_of(stay)->pos.x, 500);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].x, effects[1].x);
    EXPECT_EQ(standin_of(stay)->teleported, 1);
}

int net_quits = 0;

TEST_F(Transits, NetcntlPlacesTheCraftEndsTheGameOrHoldsTheSafetyCatch)
{
    net_quits = 0;
    shell_links.net_quit = [] { ++net_quits; };
    const struct {
        const char* keys;
        std::int32_t mode;
        int placed, quits;
        std::int32_t safety_inside, safety_after;
    } cases[] = {
        {"( :radii 10 10 10 :entry )", NETCNTL_ENTRY, 1, 0, -1, -1},
        {"( :radii 10 10 10 :exit )", NETCNTL_EXIT, 0, 1, -1, -1},
        {"( :radii 10 10 10 :safety )", NETCNTL_SAFETY, 0, 0, 1, 0},
        {"( :radii 10 10 10 :entry :safety )", NETCNTL_SAFETY, 0, 0, 1, 0},  // the last key wins
        {"( :radii 10 10 10 )", NETCNTL_NONE, 0, 0, -1, -1},
    };
    for (const auto& k : cases) {
        reset_volume_lists();
        net_quits = 0;
        Object_id n = volume(netcntl_class, k.keys);
        EXPECT_EQ(volume_of(n)->vflags, VOL_NETCNTL);
        EXPECT_EQ(static_cast<const sNetcntl*>(volume_of(n))->mode, k.mode);
        Object_id c = craft({0, 0, 0}, VOL_NETCNTL);
        // A second craft in the same volume that is not the player; no mode may affect it.
        Object_id other = craft({0, 0, 0}, VOL_NETCNTL, false);
        player_id = c;
        update_volumes();
        EXPECT_EQ(standin_of(c)->setposn_count, k.placed) << k.keys;
        EXPECT_EQ(net_quits, k.quits) << k.keys;
        EXPECT_EQ(standin_of(c)->safety, k.safety_inside) << k.keys;
        // Far beyond the radii, so the next update sees both craft as having left.
        standin_of(c)->pos.x = standin_of(other)->pos.x = 90000;
        update_volumes();
        EXPECT_EQ(standin_of(c)->safety, k.safety_after) << k.keys;
        // Untouched means a count of 0 and a safety of -1, and 0 - 1 + 1 is 0.
        EXPECT_EQ(standin_of(other)->setposn_count + standin_of(other)->safety + 1, 0) << k.keys;
        set_list_membership(c, 0);
        set_list_membership(other, 0);
    }
}

TEST_F(Transits, NetcntlStartPointIsOneOfTheFour)
{
    Object_id n = volume(netcntl_class, "( :entry )");
    Object_id c = craft({0, 0, 0}, VOL_NETCNTL);
    int seen[4] = {};
    // Fixed seeds make the run repeatable, and 40 of them give the choice room to vary.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        random_seed(seed);
        send1(n, "entry_action", c);
        const GVector at = standin_of(c)->placed_at;
        // Stays -1 if the position matches no start point in all three coordinates, and the
        // assertion then prints where the craft was put.
        int which = -1;
        for (int i = 0; i < 4; ++i)
            if (at.x == netcntl_start_points[i].x && at.y == netcntl_start_points[i].y &&
                at.z == netcntl_start_points[i].z)
                which = i;
        ASSERT_GE(which, 0) << at.x << " " << at.y << " " << at.z;
        ++seen[which];
    }
    EXPECT_GT((seen[0] > 0) + (seen[1] > 0) + (seen[2] > 0) + (seen[3] > 0), 1);  // not always the same point
}

}  // namespace
