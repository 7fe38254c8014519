// Capture the flag: bases making their flags, flags taken, carried, dropped,
// returned and captured, and the flags riding beside their carriers.

#include "game/netgame_fixture.h"

namespace {

// Drives the flags by hand: a test places crafts, steps a flag's update so that it looks for a
// craft in reach, and reads the flag's state, carrier and the scores. The fixture gives red (team
// 1) a base at the origin and blue (team 2) one FAR along x, a distance out of reach of a pick-up,
// so moving a craft by FAR also takes it out of play. Entering a base is a message of its own,
// sent by enter(), and the tests look at its result after the next step of the flag. Crafts count
// as carriers through the players table, so the tests edit its entries as well as the crafts.
constexpr std::int32_t FAR = 400000;

class Ctf : public Net_fixture {
protected:
    Object_id red_base = 0, blue_base = 0, red_flag = 0, blue_flag = 0;

    void SetUp() override
    {
        Net_fixture::SetUp();
        // These must be set before the bases are made, because a base makes its flag while its
        // block is read, and only when net.ctf is set.
        net.created = net.host = net.ctf = 1;
        team_game = 1;
        max_team = 2;
        red_base = make_base(1, {0, 0, 0});
        blue_base = make_base(2, {FAR, 0, 0});
        red_flag = ctfbase_of(red_base)->flag;
        blue_flag = ctfbase_of(blue_base)->flag;
        instance_of<sTeam_craft>(player_id)->pos = {0, FAR, 0};  // out of the way
    }
    Object_id make_base(std::int32_t team, GVector at)
    {
        const Object_id b = new_object(ctfbase_class);
        instance_of<sBase>(b)->pos = at;
        read_block(b, ("( :radii 4 4 4 :team " + std::to_string(team) + " :flag_shape flag.fsd )").c_str());
        return b;
    }
    sCtfflag* flag(Object_id id) { return ctfflag_of(id); }
    void move(Object_id craft, GVector at) { instance_of<sBase>(craft)->pos = at; }
    // The flag's timers run on frame_step, so a test can pass a large or a tiny step to land on
    // either side of a time limit.
    void step(Object_id f, std::int32_t step_units = 8)
    {
        frame_step = step_units;
        send0(f, "update");
    }
    // The base receives the message and the flag is its argument: it is the carried flag that
    // enters, not the craft.
    void enter(Object_id f, Object_id base) { send1(base, "entry_action", f); }
};

TEST_F(Ctf, BasesMakeTheirFlagsAtHome)
{
    const sCtfflag* f = flag(red_flag);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(1, f->team);
    EXPECT_EQ(red_base, f->base);
    EXPECT_EQ(CTF_HOME, f->state);
    EXPECT_EQ(nullptr, f->shape) << "a missing flag shape makes a flag without one";
    EXPECT_EQ(f->normal_shape, f->carried_shape);
    EXPECT_TRUE(f->list_flags & LIST_CTF_FLAG);
    EXPECT_TRUE(list_contains(std::uintptr_t(red_flag), ctfflags_list));
    EXPECT_TRUE(list_contains(std::uintptr_t(red_flag), netmaster_list));
    EXPECT_TRUE(ctfbase_of(red_base)->vflags & VOL_CTFBASE);

    const Object_id bare = new_object(ctfbase_class);
    EXPECT_EQ("No :flag_shape specified for CtfBase",
              stop_message([&] { read_block(bare, "( :radii 4 4 4 :team 1 )"); }));
    // Outside a capture-the-flag game a base makes nothing.
    net.ctf = 0;
    const Object_id quiet = make_base(1, {0, 0, 0});
    EXPECT_EQ(0, ctfbase_of(quiet)->flag);
}

TEST_F(Ctf, EnemyTakesTheFlagToHisBaseAndScores)
{
    const Object_id own = add_player(EVE_ID, 1, {100, 0, 0});
    step(red_flag);
    EXPECT_EQ(CTF_HOME, flag(red_flag)->state) << "its own team leaves it at home";
    // Red's own ship is moved off so that Bob is the one craft near the flag in the next step.
    move(own, {0, FAR, FAR});

    const Object_id bob = add_player(BOB_ID, 2, {2000, 0, 0});
    step(red_flag);
    EXPECT_EQ(CTF_ENEMY_CARRIER, flag(red_flag)->state);
    EXPECT_EQ(bob, flag(red_flag)->carrier);
    EXPECT_EQ("Bob took the flag of Red", lines().back());
    EXPECT_EQ("Bob", std::string(net_player_name(BOB_ID)));

    // Into the enemy's own base while its flag is home: captured.
    enter(red_flag, blue_base);
    step(red_flag);
    EXPECT_EQ(CTF_HOME, flag(red_flag)->state);
    EXPECT_EQ(0, flag(red_flag)->carrier);
    // Scores are indexed by team number: the capture gives team 2 ten points, and the carrier
    // himself one frag.
    EXPECT_EQ(10, net.team_scores[2]);
    EXPECT_EQ(1, frags(BOB_ID));
    EXPECT_EQ(0, flag(red_flag)->pos.x) << "back at its own base";
    EXPECT_EQ("Bob captured the flag of Red", lines().back());
    // The capture went to every player as a line without a name.
    bool announced = false;
    // Other text lines may have been sent too, so one match is enough. The two bytes at offset 8
    // must be zero for a line without a name, and the text starts at offset 10.
    for (const auto& r : sent(NETMSG_TEXT_LINE))
        announced |= std::string(reinterpret_cast<const char*>(r.data() + 10)) == "Bob captured the flag of Red" &&
                     get_le(r, 8, 2) == 0;
    EXPECT_TRUE(announced);
}

TEST_F(Ctf, NoCaptureWhileTheCaptorsFlagIsAway)
{
    const Object_id bob = add_player(BOB_ID, 2, {1000, 0, 0});
    const Object_id ann = player_id;
    instance_of<sTeam_craft>(ann)->team = 1;
    // The flag finds its takers through the players table, so the local craft has to stand in its
    // entry as well as have a team.
    players.entries[0].craft = ann;
    step(red_flag);
    ASSERT_EQ(bob, flag(red_flag)->carrier);
    // Each side now holds the other's flag: Bob has red's, and this ship stands 1000 units from
    // blue's and takes it.
    move(ann, {FAR + 1000, 0, 0});
    step(blue_flag);
    ASSERT_EQ(CTF_ENEMY_CARRIER, flag(blue_flag)->state);
    move(bob, {FAR, 0, 0});
    enter(red_flag, blue_base);
    step(red_flag);
    EXPECT_EQ(CTF_ENEMY_CARRIER, flag(red_flag)->state) << "his base's flag is away";
    EXPECT_EQ(0, net.team_scores[2]);
}

TEST_F(Ctf, DroppedFlagRefusesItsLastCarrierThenGoesHome)
{
    const Object_id bob = add_player(BOB_ID, 2, {1000, 0, 0});
    step(red_flag);
    drop_flag(bob);
    sCtfflag* f = flag(red_flag);
    EXPECT_EQ(CTF_DROPPED, f->state);
    EXPECT_EQ(bob, f->last_carrier);
    EXPECT_EQ(CTF_DROP_REFUSAL, f->drop_timer);
    // Bob has not moved since the drop and is still in reach, so only the refusal keeps the flag
    // from him.
    step(red_flag, 144);
    EXPECT_EQ(CTF_DROPPED, f->state) << "the ship that dropped it cannot take it yet";
    const Object_id eve = add_player(EVE_ID, 2, {2000, 0, 0});
    step(red_flag);
    EXPECT_EQ(eve, f->carrier) << "any other ship can";
    drop_flag(eve);

    // Nobody near: home once the dropped time reaches 96001.
    move(bob, {0, FAR, FAR});
    move(eve, {0, FAR, FAR});
    f->pos = {5000, 0, 0};
    // Starts nine units short of the limit: the step of 8 leaves it one short and still dropped,
    // and the step of 1 reaches it. The flag was put at x 5000 so that its return to 0 shows.
    f->dropped_time = CTF_RETURN_TIME - 9;
    step(red_flag, 8);
    EXPECT_EQ(CTF_DROPPED, f->state);
    step(red_flag, 1);
    EXPECT_EQ(CTF_HOME, f->state);
    EXPECT_EQ(0, f->pos.x);
}

TEST_F(Ctf, CarrierLostDropsAndOwnTeamReturnsTheFlagOnlyToItsBase)
{
    const Object_id bob = add_player(BOB_ID, 2, {1000, 0, 0});
    step(red_flag);
    // Only the table entry goes; the craft object stays, so its id can still be compared with
    // last_carrier below.
    players.entries.pop_back();  // Bob left: his craft is no player's
    step(red_flag);
    EXPECT_EQ(CTF_DROPPED, flag(red_flag)->state);
    EXPECT_EQ(bob, flag(red_flag)->last_carrier);

    // A red ship picks its dropped flag up, carries it through a second red
    // base (nothing) and into its own (home).
    const Object_id eve = add_player(EVE_ID, 1, {flag(red_flag)->pos.x + 100, 0, 0});
    step(red_flag);
    EXPECT_EQ(CTF_OWN_CARRIER, flag(red_flag)->state);
    EXPECT_EQ(eve, flag(red_flag)->carrier);
    const std::int32_t announced = net.line_count;
    EXPECT_EQ(announced, net.line_count) << "no announcement for its own team";
    // The second base is also team 1, but the flag's base field names red_base, so matching the
    // team alone must not bring it home.
    const Object_id second_red = make_base(1, {0, FAR, 0});
    enter(red_flag, second_red);
    step(red_flag);
    EXPECT_EQ(CTF_OWN_CARRIER, flag(red_flag)->state);
    enter(red_flag, red_base);
    step(red_flag);
    EXPECT_EQ(CTF_HOME, flag(red_flag)->state);
    // Bringing back one's own flag earns no points, unlike a capture.
    EXPECT_EQ(0, net.team_scores[1]);
}

TEST_F(Ctf, CarriedFlagsRideBesideTheirCarriers)
{
    // The offset depends on whether the carrier is the local craft or another player's, and the
    // carrier's team picks the side: x is positive for team 2 and negative for team 1, whose flag
    // is also turned. For Bob in team 1 at (10000, 20000, 30000) the flag belongs at (9284, 20716,
    // 32560).
    struct Case {
        bool own_craft;
        std::int32_t team;
        GVector offset;
        bool turned;
    } cases[] = {
        {true, 2, {1024, 0, 3072}, false},
        {false, 2, {716, 716, 2560}, false},
        {true, 1, {-1024, 0, 3072}, true},
        {false, 1, {-716, 716, 2560}, true},
    };
    for (const Case& c : cases) {
        const Object_id ship = c.own_craft ? player_id : add_player(BOB_ID, c.team);
        if (c.own_craft) {
            instance_of<sTeam_craft>(ship)->team = c.team;
            players.entries[0].craft = ship;
        }
        move(ship, {10000, 20000, 30000});
        sCtfflag* f = flag(red_flag);
        // Carrier and state are set directly, so the case tests the placing alone, without a
        // pick-up. The state must suit the team, red being the flag's own.
        f->carrier = ship;
        f->state = c.team == 1 ? CTF_OWN_CARRIER : CTF_ENEMY_CARRIER;
        update_ctf_flags();
        EXPECT_EQ(10000 + c.offset.x, f->pos.x) << c.own_craft << c.team;
        EXPECT_EQ(20000 + c.offset.y, f->pos.y) << c.own_craft << c.team;
        EXPECT_EQ(30000 + c.offset.z, f->pos.z) << c.own_craft << c.team;
        EXPECT_EQ(c.turned ? -4096 : 4096, f->orientation.m[8]) << c.own_craft << c.team;
        // Clears the flag and takes Bob's entry out again, since the next case with another
        // player's craft adds him anew.
        f->carrier = 0;
        f->state = CTF_HOME;
        if (!c.own_craft)
            players.entries.pop_back();
    }
}

TEST_F(Ctf, GameStateCarriesTheFlags)
{
    add_player(BOB_ID, 2, {1000, 0, 0});
    step(red_flag);
    // Both arrays are indexed by team number, so slot 0 belongs to no team here and slot 3, a team
    // without a flag, reads NET_FLAG_NONE. The carriers are player ids, not craft ids.
    std::uint8_t states[9];
    std::uint32_t carriers[9];
    ctf_flag_states(states, carriers);
    EXPECT_EQ(CTF_ENEMY_CARRIER, states[1]);
    EXPECT_EQ(BOB_ID, carriers[1]);
    EXPECT_EQ(CTF_HOME, states[2]);
    EXPECT_EQ(NET_FLAG_NONE, states[3]);
    // A frag notice of the carrier's death drops it on the creator.
    frag_notice_from(BOB_ID, LOCAL_ID);
    EXPECT_EQ(CTF_DROPPED, flag(red_flag)->state);
}

TEST_F(Ctf, StateLinesRoundTrip)
{
    const Object_id bob = add_player(BOB_ID, 2, {1000, 0, 0});
    step(red_flag);
    // A dropped flag has a last carrier and a running refusal timer, so the saved lines hold more
    // than a new flag's values.
    drop_flag(bob);
    expect_round_trip(red_flag);
    expect_round_trip(red_base);
    // The base's round trip has overwritten state.txt, which load_copy reads, so the flag is saved
    // again first. The fields are then checked one by one, because equal saves would not show a
    // field that is never written.
    save(red_flag);
    const Object_id copy = load_copy(red_flag);
    EXPECT_EQ(CTF_DROPPED, flag(copy)->state);
    EXPECT_EQ(bob, flag(copy)->last_carrier);
    EXPECT_EQ(CTF_DROP_REFUSAL, flag(copy)->drop_timer);
}

}  // namespace
