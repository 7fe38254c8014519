// Doors and morphing doors: the state machine over frames, blocking with the
// shape and the box, opening on hits and activation, autoclose timing and
// the reader's checks.

#include "game/structure_fixture.h"

#include "Code/objects/classdef.h"
#include "Code/objects/motion.h"

namespace {

// A three-frame animation whose one node holds no points.
const char* const three_frames = "ZRQAnimation 1 1 0 3\ngun \"gun\" 0 0 0 0 0\n-2 x\n";

// A panel across z = 0 from (x0, y0) to (x1, y1).
std::unique_ptr<Test_mesh> panel(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
{
    return Test_mesh::quad(x0, y0, x1, y1);
}

class Doors : public Structure {
protected:
    void SetUp() override
    {
        Structure::SetUp();
        closed = shape("door0.fsd", panel(-8000, -8000, 8000, 8000));
        // The same panel moved up out of the way: the same polygons over the same points.
        opened = shape("dopen.fsd", panel(-8000, 12000, 8000, 28000));
        projectile = new_class(sizeof(sK_mobile_class), "Shot", sizeof(sK_mobile), k_mobile_class);
        add_methods(projectile, {method("is_projectile", answer_one)});
    }
    Object_id door(const char* block) { return placed(door_class, {0, 0, 5000}, closed, block); }
    Object_id morpdoor(const char* block) { return placed(morpdoor_class, {0, 0, 5000}, closed, block); }
    sCollVol* box(Object_id id) { return instance_of<sCollVol>(door_of(id)->collvol); }
    // Frames until the door's state is `until` (at most 500); the states seen, one per change.
    std::vector<std::int32_t> run_to(Object_id id, std::int32_t until, std::int32_t* frames = nullptr)
    {
        std::vector<std::int32_t> seen{door_of(id)->state};
        int n = 0;
        for (; n < 500 && door_of(id)->state != until; ++n) {
            step({id});
            const bool slides = morpdoor_of(id) && morpdoor_of(id)->single_slide;
            const bool shut = door_of(id)->state == DOOR_CLOSED;
            EXPECT_EQ(box(id)->enabled, slides || shut);
            // The repulsion volumes on both faces push robots off only while it is shut.
            for (Object_id v : door_of(id)->linked_object)
                EXPECT_EQ(volume_of(v)->on, shut ? 1 : 0);
            if (door_of(id)->state != seen.back())
                seen.push_back(door_of(id)->state);
        }
        if (frames)
            *frames = n;
        return seen;
    }

    sShape* closed = nullptr;
    sShape* opened = nullptr;
    sClass* projectile = nullptr;
};

TEST_F(Doors, OpenAndCloseCycleFollowsTheAnimationSlots)
{
    for (const char* f : {"dclose0.fkf", "dopen0.fkf", "dopened0.fkf", "dshut0.fkf"})
        write(f, three_frames);
    write("door.lst", "0 dclose0.fkf 0\n1 dopen0.fkf 0\n2 dopened0.fkf 0\n3 dshut0.fkf 0\n");
    const Object_id d = door(":anims door.lst ");
    ASSERT_NE(k_mobile_of(d)->anims, nullptr);
    EXPECT_EQ(send0(d, "getcuranim"), 0);
    EXPECT_EQ(box(d)->enabled, 1);

    send0(d, "open");
    std::int32_t frames = 0;
    EXPECT_EQ(run_to(d, DOOR_OPEN, &frames), (std::vector<std::int32_t>{0, 1, 2}));
    // Each state waits for its slot to come round after the running animation.
    EXPECT_GE(frames, 4);
    EXPECT_EQ(send0(d, "getcuranim"), DOOR_OPEN);
    EXPECT_EQ(sounds, (std::vector<Played_sound>{{11, d}}));

    send0(d, "close");
    EXPECT_EQ(run_to(d, DOOR_CLOSED), (std::vector<std::int32_t>{2, 3, 0}));
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_EQ(door_of(d)->changing, 0);
}

TEST_F(Doors, MessagesSetTheTargetAsATable)
{
    struct Case {
        std::int32_t state;
        const char* message;
        std::int32_t on;
        std::int32_t target;  // -1: unchanged and not changing
    };
    const Case cases[] = {
        {0, "open", 1, 1},   {0, "open", 0, -1},  {0, "toggle", 0, 1}, {0, "close", 1, -1},
        {1, "open", 1, -1},  {1, "close", 1, 3},  {1, "toggle", 1, 3}, {2, "open", 1, -1},
        {2, "close", 1, 3},  {2, "toggle", 1, 3}, {3, "open", 1, 1},   {3, "close", 1, -1},
        {3, "toggle", 0, 1},
    };
    for (sClass* cls : {door_class, morpdoor_class})
        for (const Case& c : cases) {
            const Object_id id = placed(cls, {0, 0, 5000}, closed, ":open_shape dopen.fsd ");
            sDoor* d = door_of(id);
            d->state = d->target_state = c.state;
            d->changing = 0;
            d->on = c.on;
            send0(id, c.message);
            EXPECT_EQ(d->changing, c.target >= 0) << cls->name << " " << c.state << " " << c.message;
            EXPECT_EQ(d->target_state, c.target >= 0 ? c.target : c.state) << cls->name << " " << c.message;
        }
}

TEST_F(Doors, HitsTouchesAndActivationOpen)
{
    const Object_id d = door(":open_on_hit ");
    const Object_id shot = new_object(projectile), rock = new_object(k_mobile_class);
    const std::int32_t strength = door_of(d)->strength;
    send2(d, "hit", rock, 400);
    EXPECT_EQ(door_of(d)->changing, 0);
    send2(d, "hit", shot, 400);
    EXPECT_EQ(door_of(d)->target_state, DOOR_OPENING);
    EXPECT_EQ(door_of(d)->strength, strength);

    // The player's craft touching it opens it (a morphing door only outside a network game).
    player_id = new_object(k_mobile_class);
    for (std::int32_t net : {0, 1}) {
        net_game = net;
        const Object_id m = placed(morpdoor_class, {0, 0, 5000}, closed, ":open_on_hit :open_shape dopen.fsd ");
        EXPECT_EQ(send1(m, "treat_as_solid", player_id), 1);
        EXPECT_EQ(door_of(m)->changing, net == 0) << net;
    }
    net_game = 0;

    const Object_id a = door(":open_on_activate ");
    send0(a, "activate");  // on 1 -> 2
    EXPECT_EQ(door_of(a)->target_state, DOOR_OPENING);
    door_of(a)->state = DOOR_OPEN;
    door_of(a)->changing = 0;
    send0(a, "deactivate");  // 2 -> 1: still on
    EXPECT_EQ(door_of(a)->changing, 0);
    send0(a, "deactivate");  // 1 -> 0
    EXPECT_EQ(door_of(a)->target_state, DOOR_CLOSING);
}

TEST_F(Doors, AClosedDoorBlocksAndAnOpenOneLetsThrough)
{
    const Object_id d = morpdoor(":open_shape dopen.fsd :open_time 50 :close_time 50 ");
    step({d});
    collvol_update_active(door_of(d)->collvol);
    auto shot_hits = [&] { return collvol_hit_test_all({0, 0, 3000}, {0, 0, 7000}, nullptr, nullptr, 0, 1, COLLVOL_STOPS_SHOTS); };
    auto crash = [&] {
        const Object_id m = mover_at({0, 0, 3900}, {0, 0, 200});
        move_with_collision(m, 1024, 256);
        return k_mobile_of(m)->velocity.z;
    };
    EXPECT_EQ(crash(), -200);
    EXPECT_EQ(shot_hits(), d);

    send0(d, "open");
    std::int32_t frames = 0;
    EXPECT_EQ(run_to(d, DOOR_OPEN, &frames), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_NEAR(frames, 51, 2);  // 50 hundredths of morph at 10 ms a frame
    EXPECT_EQ(k_mobile_of(d)->shape, opened);
    step({d});
    EXPECT_EQ(crash(), 200);
    EXPECT_EQ(shot_hits(), 0);

    send0(d, "close");
    run_to(d, DOOR_CLOSED);
    EXPECT_EQ(k_mobile_of(d)->shape, closed);
    step({d});
    EXPECT_EQ(crash(), -200);
    EXPECT_EQ(shot_hits(), d);
}

TEST_F(Doors, AutocloseCountsFrameStepsEightTimesFasterForADoor)
{
    // A door without anims changes state at once: open at the second update.
    struct Case {
        sClass* cls;
        std::int32_t autoclose_time;
    } const cases[] = {{door_class, 200}, {morpdoor_class, 1600}};
    for (const Case& c : cases) {
        const Object_id id = placed(c.cls, {0, 0, 5000}, closed, ":autoclose 2.0 :open_shape dopen.fsd :open_time 0 ");
        sDoor* d = door_of(id);
        EXPECT_EQ(d->autoclose_time, c.autoclose_time) << c.cls->name;
        send0(id, "open");
        run_to(id, DOOR_OPEN);
        // The count started on entering 2 and ran once in that update.
        std::int32_t open_updates = 1;
        while (d->target_state != DOOR_CLOSING && open_updates < 1000) {
            step({id});
            ++open_updates;
        }
        EXPECT_EQ(open_updates, c.autoclose_time / 8) << c.cls->name;
        EXPECT_EQ(d->autoclose_left, 0);
        run_to(id, DOOR_CLOSED);
    }
    // A door read open with autoclose starts counting at once.
    const Object_id open = door(":state 2 :autoclose 1.0 ");
    EXPECT_EQ(door_of(open)->autoclose_left, 100);
}

TEST_F(Doors, SingleSlideBoxFollowsTheMorph)
{
    const Object_id id = morpdoor(":open_shape dopen.fsd :open_time 100 :single_slide ");
    const sMorpDoor* d = morpdoor_of(id);
    EXPECT_EQ(d->closed_box[0].y, -8000);
    EXPECT_EQ(d->open_box[1].y, 28000);
    send0(id, "open");
    step({id});  // enters 1 and starts the morph
    for (int i = 0; i < 50; ++i)
        step({id});
    // Half way (500 of 1000 ms): the box is half way between the bounds.
    EXPECT_EQ(box(id)->box_min.y, 2000);
    EXPECT_EQ(box(id)->box_max.y, 18000);
    run_to(id, DOOR_OPEN);
    EXPECT_EQ(box(id)->box_min.y, 12000);
    EXPECT_EQ(box(id)->enabled, 1);
}

TEST_F(Doors, ReaderEdges)
{
    EXPECT_EQ(stop_message([&] { morpdoor(":state 0 "); }),
              "No open shape for MorpDoor door0.fsd");
    // States outside 0..3 are taken as the nearest; half-way states go on moving.
    struct Case {
        std::int32_t given, state, target, changing;
    } const cases[] = {{-4, 0, 0, 0}, {1, 1, 2, 1}, {3, 3, 0, 1}, {9, 3, 0, 1}};
    for (const Case& c : cases)
        for (sClass* cls : {door_class, morpdoor_class}) {
            const std::string block = ":open_shape dopen.fsd :state " + std::to_string(c.given) + " ";
            const Object_id id = placed(cls, {0, 0, 5000}, closed, block.c_str());
            EXPECT_EQ(door_of(id)->state, c.state) << cls->name << " " << c.given;
            EXPECT_EQ(door_of(id)->target_state, c.target);
            EXPECT_EQ(door_of(id)->changing, c.changing);
            EXPECT_NE(door_of(id)->collvol, 0);
        }
    // A morph of no time ends at once instead of dividing by its duration.
    const Object_id id = morpdoor(":open_shape dopen.fsd :open_time 0 ");
    send0(id, "open");
    step({id});
    EXPECT_EQ(k_mobile_of(id)->shape, opened);
    step({id});
    EXPECT_EQ(door_of(id)->state, DOOR_OPEN);
}

TEST_F(Doors, StateRoundTrips)
{
    const Object_id d = door(":open_on_hit :autoclose 3.5 :state 2 ");
    expect_round_trip(d);
    const Object_id m = morpdoor(":open_shape dopen.fsd :single_slide :close_time 70 ");
    expect_round_trip(m);
    EXPECT_EQ(morpdoor_of(load_copy(m))->close_time, 70);
}

}  // namespace
