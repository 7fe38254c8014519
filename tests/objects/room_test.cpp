/*
 * Builds rooms from key blocks and checks their boxes, the tests for points and overlaps, the
 * neighbour lists, the tracking of an object's room, the exclusions and the saved state. Reading a
 * block only stores excluded names; check_room_exclude_list then resolves them, and
 * apply_room_exclusions hides the rooms they name. Tracking from a known room relies on
 * build_room_neighbours having run. Names live in global symbols, so several tests rebind or clear
 * a symbol to see what the room code does with it.
 */
#include "game/volume_fixture.h"

#include <array>
#include <cstring>

namespace {

constexpr std::int32_t U = 1024;  // position units per file unit

class Rooms : public Volume_kinds {
protected:
    // A room at pos (file units) read from the keys, named when a name is
    // given, with a radius that lets it meet rooms within 100 units.
    Object_id room(GVector pos, const char* keys, const char* name = nullptr)
    {
        Object_id id = new_object(room_class);
        sRoom* r = room_of(id);
        r->pos = {pos.x * U, pos.y * U, pos.z * U};
        r->radius = 100 * U;
        // The name is bound before the keys are read, so the read already sees a named room.
        if (name)
            bind(id, name);
        read_block(id, keys);
        return id;
    }
    // Links both ways: the object points at its symbol, and the symbol's value holds the object.
    static void bind(Object_id id, const char* name)
    {
        sSymbol* s = getsym(name);
        world_part_of(id)->name = s;
        s->value = make_object_cell(id);
    }
    // The list is circular with a head node that carries no name, so the walk starts after the
    // head and stops on coming back to it; an empty list gives an empty vector.
    static std::vector<std::string> exclusion_names(Object_id id)
    {
        std::vector<std::string> out;
        sList_node* l = room_of(id)->exclusions;
        for (sList_node* n = l->next; n != l; n = n->next)
            out.push_back(reinterpret_cast<sSymbol*>(n->data)->name);
        return out;
    }
    static std::array<std::int32_t, 3> xyz(const GVector& v) { return {v.x, v.y, v.z}; }
    static std::vector<Object_id> neighbours(Object_id id)
    {
        const sRoom* r = room_of(id);
        return std::vector<Object_id>(r->neighbours, r->neighbours + r->neighbour_count);
    }
};

TEST_F(Rooms, BoxKeysGiveTheBoxAndItsReach)
{
    struct Case {
        const char* keys;
        GVector lo, hi;
        std::int32_t reach;
    };
    // :wholeroom takes a corner and a size, :wholeroom2 two opposite corners, and either way the
    // bounds come out sorted on each axis: 0 with size -10 gives -10240 to 0. The reach is the
    // largest absolute bound plus 10240, so in the last case 0.5 + 1.25 units make 1792, and the
    // reach is 1792 + 10240.
    const Case cases[] = {
        {"( :wholeroom 0 0 0 -10 5 5 )", {-10240, 0, 0}, {0, 5120, 5120}, 20480},
        {"( :wholeroom2 5 -1 2 -5 1 -2 )", {-5120, -1024, -2048}, {5120, 1024, 2048}, 15360},
        {"( :wholeroom 0 0 0 1 1 1 :wholeroom2 -2 -2 -2 2 2 2 )", {-2048, -2048, -2048}, {2048, 2048, 2048}, 12288},
        {"( :wholeroom 0.5 0 0 1.25 1 1 )", {512, 0, 0}, {512 + 1280, 1024, 1024}, 1792 + 10240},
    };
    for (const Case& c : cases) {
        const sRoom* r = room_of(room({}, c.keys));
        EXPECT_EQ(xyz(r->box_min), xyz(c.lo)) << c.keys;
        EXPECT_EQ(xyz(r->box_max), xyz(c.hi)) << c.keys;
        EXPECT_EQ(r->reach, c.reach) << c.keys;
    }
}

TEST_F(Rooms, RoomvolsAreCountedToTheEndOfTheBlock)
{
    // Six numbers make one volume, a corner and a size: 1 1 1 with -1 -1 -1 becomes 0 to 1024 on
    // each axis. Seven numbers are no multiple of six, so that block stops.
    const sRoom* r = room_of(room({}, "( :wholeroom2 -1 -1 -1 1 1 1 :roomvols 0 0 0 1 2 3 1 1 1 -1 -1 -1 )"));
    ASSERT_EQ(r->roomvol_count, 2);
    const std::int32_t expected[12] = {0, 0, 0, 1024, 2048, 3072, 0, 0, 0, 1024, 1024, 1024};
    EXPECT_EQ(0, std::memcmp(r->roomvols, expected, sizeof expected));
    EXPECT_EQ(stop_message([&] { room({}, "( :roomvols 1 2 3 4 5 6 7 )"); }),
              "Insufficient number of room volume parameters for room nil");
}

TEST_F(Rooms, BadExclusionListsStop)
{
    // A missing count gives the first message; a count of 2 with a single name gives the second.
    EXPECT_NE(stop_message([&] { room({}, "( :exclude )"); }).find("oops 1"), std::string::npos);
    EXPECT_NE(stop_message([&] { room({}, "( :exc 2 a )"); }).find("oops 2"), std::string::npos);
}

TEST_F(Rooms, PointInRoomCountsTheFacesAndLosesCornersBeyondTheReach)
{
    Object_id plain = room({100, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id turned = room({0, 0, 0}, "( :wholeroom2 -100 -100 -100 100 100 100 )");
    matrix_rotate_y(room_of(turned)->matrix, 0x2000);  // 45 degrees
    // The turned room sits at the origin, so rotation alone takes a local point to the world.
    auto world_of_local = [&](GVector local) {
        GVector w{};
        rotate_vector(local, w, room_of(turned)->matrix);
        return w;
    };
    struct Case {
        Object_id room;
        GVector p;
        std::int32_t inside;
    };
    // The plain box spans x 90 to 110 with its faces included, so one position unit more is
    // outside. The turned room's reach is 100 units plus 10240, which is 110 units: local (99, 0,
    // 99) is inside the box, but after the turn it lies about 140 units out on one axis and is
    // refused.
    const Case cases[] = {
        {plain, {110 * U, 10 * U, -10 * U}, 1},  // a corner
        {plain, {90 * U, 0, 0}, 1},
        {plain, {110 * U + 1, 0, 0}, 0},
        {plain, {100 * U, -10 * U - 1, 0}, 0},
        {turned, world_of_local({50 * U, 0, 0}), 1},
        {turned, world_of_local({0, 0, 99 * U}), 1},
        {turned, world_of_local({99 * U, 0, 99 * U}), 0},  // 140 units along x: beyond the reach
        {0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(point_in_room(c.room, c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(Rooms, OverlapNeedsACornerInsideTheGrownBox)
{
    // Room a ends at x 10, where face begins, and touching counts as overlap. The two plus rooms
    // cross at their middles, yet neither has a corner inside the other, so the answer is 0. The
    // far room is 300 units away, more than the two radii of 100 together.
    Object_id a = room({0, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id face = room({20, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id gap = room({20, 0, 0}, "( :wholeroom2 -9 -10 -10 10 10 10 )");  // 1 unit off, within 512
    Object_id plus_a = room({0, 100, 0}, "( :wholeroom2 -30 -5 -5 30 5 5 )");
    Object_id plus_b = room({0, 100, 0}, "( :wholeroom2 -5 -30 -5 5 30 5 )");
    Object_id far = room({300, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id shapeless = room({20, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    room_of(shapeless)->radius = 0;
    struct Case {
        Object_id a, b;
        std::int32_t overlap;
    };
    const Case cases[] = {
        {a, face, 1}, {face, a, 1}, {a, gap, 0}, {plus_a, plus_b, 0}, {a, far, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rooms_overlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
    // The gap room now starts at 11 * 1024 - 600 = 10664, which is 424 past a's face at 10240 and
    // so within the 512 of growth.
    room_of(gap)->box_min.x = -9 * U - 600;  // the grown bound now reaches the face
    EXPECT_EQ(rooms_overlap(a, gap), 1);
    // The shapeless room has the place and box of the face room, which did overlap a, so only the
    // radii can change the answer.
    room_of(a)->radius = 0;
    room_of(shapeless)->radius = 0;
    EXPECT_EQ(rooms_overlap(a, shapeless), 0) << "rooms of radius 0 never meet";
}

TEST_F(Rooms, NeighboursInListOrderAndRebuiltWithoutDoubling)
{
    Object_id a = room({0, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id b = room({20, 0, 0}, "( :wholeroom2 -12 -10 -10 12 10 10 )");
    Object_id c = room({0, 0, 20}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    Object_id lone = room({500, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    build_room_neighbours();
    // Each list follows the order in which the rooms were made and leaves out the room itself.
    // Rooms b and c meet only along an edge at z 10, which is enough.
    EXPECT_EQ(neighbours(a), (std::vector<Object_id>{b, c}));
    EXPECT_EQ(neighbours(b), (std::vector<Object_id>{a, c}));
    EXPECT_EQ(neighbours(lone), std::vector<Object_id>{});
    build_room_neighbours();  // a second world file of the same level
    EXPECT_EQ(neighbours(a), (std::vector<Object_id>{b, c}));
    EXPECT_EQ(neighbours(c), (std::vector<Object_id>{a, b}));
}

TEST_F(Rooms, TrackObjectRoomTriesTheLastRoomsBeforeSearching)
{
    // a holds x -10..10; b and c both hold x 8..32, c only above y 0.
    const Object_id a = room({0, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 )");
    const Object_id b = room({20, 0, 0}, "( :wholeroom2 -12 -10 -10 12 10 10 )");
    const Object_id c = room({20, 0, 0}, "( :wholeroom2 -12 0 -10 12 10 10 )");
    build_room_neighbours();
    const Object_id o = new_object(k_mobile_class);
    struct Case {
        Object_id room, second;
        GVector p;
        Object_id room_after, second_after;
    };
    // Each row gives the two rooms remembered before the call, the object's place in file units,
    // and the two rooms expected after it. In the fifth row b comes first among a's neighbours,
    // and c is then found among b's.
    const Case cases[] = {
        {a, b, {9, -1, 0}, a, b},   // in both: kept
        {a, 0, {0, 0, 0}, a, 0},
        {a, b, {0, 0, 0}, a, 0},    // left the second room
        {a, b, {25, -5, 0}, b, 0},  // into the second room
        {a, 0, {25, 5, 0}, b, c},   // two neighbours hold it: the first, then the last of the new room's
        {0, 0, {9, -1, 0}, a, b},   // searched
        {a, 0, {0, 0, 500}, 0, 0},  // outside every room
    };
    for (const Case& t : cases) {
        k_mobile_of(o)->pos = {t.p.x * U, t.p.y * U, t.p.z * U};
        // The call rewrites both rooms in place, so it works on copies of the row.
        Object_id r = t.room, s = t.second;
        track_object_room(o, &r, &s);
        EXPECT_EQ(r, t.room_after) << t.p.x << " " << t.p.y << " " << t.p.z;
        EXPECT_EQ(s, t.second_after) << t.p.x << " " << t.p.y << " " << t.p.z;
    }
    // The object still stands where the last row put it, outside every room.
    send0(o, "update_room");
    EXPECT_EQ(k_mobile_of(o)->room, 0) << "the moving objects track through the shell link";
    k_mobile_of(o)->pos = {0, 0, 0};
    send0(o, "update_room");
    EXPECT_EQ(k_mobile_of(o)->room, a);
}

TEST_F(Rooms, ExcvolExclusionsNameUnnamedRoomsAndSkipTakenNames)
{
    Object_id vol = volume(excvol_class, "( :radii 10 10 10 )");
    bind(vol, "vol");
    // The volume at the origin holds hall, first and second, so its name in the list is replaced
    // by those of the rooms inside, ahead of "far". Unnamed rooms need a name for this; "room0" is
    // in use, so they become room1 and room2.
    const Object_id hall = room({0, 0, 0}, "( :exclude 2 vol far )", "hall");
    const Object_id taken = room({200, 0, 0}, "( )", "room0");
    const Object_id first = room({5, 0, 0}, "( )");
    const Object_id second = room({8, 0, 0}, "( )");
    const Object_id far = room({100, 0, 0}, "( )", "far");
    check_room_exclude_list();
    EXPECT_EQ(exclusion_names(hall), (std::vector<std::string>{"room1", "room2", "far"}))
        << "hall lies in the volume but is not excluded from itself";
    EXPECT_EQ(cell_object_id(getsym("room1")->value), first);
    EXPECT_EQ(cell_object_id(getsym("room2")->value), second);
    EXPECT_EQ(world_part_of(taken)->name, getsym("room0"));
    EXPECT_EQ(world_part_of(far)->name, getsym("far"));
}

TEST_F(Rooms, ExclusionChecksStopOnNamesThatAreNoRooms)
{
    room({0, 0, 0}, "( :exclude 1 nosuch )", "hall");
    EXPECT_EQ(stop_message(check_room_exclude_list), "excluding room prob. <hall> looking for  <nosuch>");
    // The first hall has to go, or its unknown name would stop the next check as well.
    destroy_object(cell_object_id(getsym("hall")->value));
    // The block is read before "mover" is bound, which works because names are resolved in the
    // check and not in the read.
    room({0, 0, 0}, "( :exclude 1 mover )", "hall");
    bind(new_object(k_mobile_class), "mover");
    EXPECT_NE(stop_message(check_room_exclude_list).find("should be a room class or Exvol"), std::string::npos);
}

// The rooms list of a loaded state file names objects by id: one that is no
// room is a fault the load refuses, not a stop of the game.
TEST_F(Rooms, AListedIdThatIsNoRoomIsAFaultNotAStop)
{
    room({0, 0, 0}, "( )", "hall");
    const Object_id gone = new_object(k_mobile_class);
    destroy_object(gone);
    struct Case {
        const char* what;
        Object_id listed;
        const char* said;
    };
    const Case cases[] = {
        {"a mover", new_object(k_mobile_class), "which is no room (K_mobile)"},
        {"a gone object", gone, "which is no room (none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list_push_tail(static_cast<std::uintptr_t>(c.listed), rooms_list);
        std::string fault;
        EXPECT_EQ(stop_message([&] { fault = room_exclude_fault(); }), "<no stop>");
        EXPECT_NE(fault.find(std::to_string(c.listed) + ", " + c.said), std::string::npos) << fault;
        EXPECT_NE(stop_message(check_room_exclude_list).find(c.said), std::string::npos)
            << "a level file's list still stops";
        // Taken out again so that the next case meets only its own bad id.
        list_remove(static_cast<std::uintptr_t>(c.listed), rooms_list);
    }
}

TEST_F(Rooms, TheViewsRoomHidesItsExclusionsForOneFrame)
{
    const Object_id hall = room({0, 0, 0}, "( :exclude 2 hall side )", "hall");
    const Object_id side = room({50, 0, 0}, "( )", "side");
    const Object_id other = room({90, 0, 0}, "( :exclude 1 side )", "other");
    check_room_exclude_list();
    // The hiding lasts for one update after this call, so it has to be applied again each frame to
    // keep a room hidden.
    apply_room_exclusions(hall);
    EXPECT_EQ(room_of(hall)->hidden, 1) << "a room naming itself hides itself";
    EXPECT_EQ(room_of(side)->hidden, 1);
    send0(side, "update");
    EXPECT_EQ(room_of(side)->hidden, 1) << "the frame's update keeps it hidden";
    send0(side, "update");
    EXPECT_EQ(room_of(side)->hidden, 0) << "no longer excluded: shown again";
    apply_room_exclusions(0);
    // Exclusions are followed through the symbol at the time of the call, so a name that holds no
    // object hides nothing.
    getsym("side")->value = make_nil_cell();  // the world that named it was left
    apply_room_exclusions(other);
    EXPECT_EQ(room_of(side)->hidden, 0);
}

TEST_F(Rooms, ObjectsInAnExcludedRoomAreNotInADrawnRoom)
{
    std::unique_ptr<Test_mesh> cube = Test_mesh::cube(2000);
    Test_shape shape{"room.fsd", &cube->mesh};
    const Object_id hall = room({0, 0, 0}, "( :wholeroom2 -10 -10 -10 10 10 10 :exclude 1 side )", "hall");
    const Object_id side = room({0, 0, 20}, "( :wholeroom2 -10 -10 -10 10 10 10 )", "side");
    for (Object_id r : {hall, side}) {
        room_of(r)->shape = &shape.shape;
        attach_object(r);
    }
    check_room_exclude_list();
    build_room_neighbours();
    const Object_id crate = new_object(k_mobile_class);
    // This is inside the side room, which spans z 10 to 30.
    k_mobile_of(crate)->pos = {0, 0, 20 * U};
    send0(crate, "update_room");
    ASSERT_EQ(k_mobile_of(crate)->room, side);
    world_update(2);
    frame();
    EXPECT_EQ(send0(crate, "in_drawn_room"), 1);
    // The exclusion is applied before the update and the frame, because the answer of
    // in_drawn_room changes only once both have run. The next pair runs without it, and the room
    // is drawn again.
    apply_room_exclusions(hall);  // the view is in the hall
    world_update(2);
    frame();
    EXPECT_EQ(world_part_of(side)->render_node, nullptr);
    EXPECT_EQ(send0(crate, "in_drawn_room"), 0);
    world_update(2);  // the view left the hall
    frame();
    EXPECT_EQ(send0(crate, "in_drawn_room"), 1);
}

TEST_F(Rooms, SetVarsBindsTheNamesOfTheEnteredWorld)
{
    const Object_id hall = room({0, 0, 0}, "( :exclude 1 side )", "hall");
    const Object_id side = room({50, 0, 0}, "( )", "side");
    check_room_exclude_list();
    attach_object(hall);
    attach_object(side);
    const Object_id front_end = new_object(gamectrl_class);
    // On leaving a world its controller stores the bindings with get_vars, and the next one puts
    // its own in place with set_vars. The same pair runs in the other direction for the return.
    send0(controller, "get_vars");
    send0(front_end, "set_vars");
    // Clearing each symbol that holds an object leaves set_vars as the only way for the names to
    // come back.
    sym_for_each([](sSymbol* s, void*) {  // the world reset
        if (s->value.tag == CELL_OBJECT)
            s->value = make_nil_cell();
    },
                 nullptr);
    send0(front_end, "get_vars");
    send0(controller, "set_vars");
    EXPECT_EQ(cell_object_id(getsym("hall")->value), hall);
    EXPECT_EQ(cell_object_id(getsym("side")->value), side);
    apply_room_exclusions(hall);
    EXPECT_EQ(room_of(side)->hidden, 1);
}

TEST_F(Rooms, StateLinesRoundTripAndBadCountsAreRefused)
{
    const Object_id a = room({0, 0, 0}, "( :wholeroom2 -7 -7 -7 7 7 7 :exclude 1 b :roomvols 1 2 3 4 5 6 )", "a");
    room({14, 0, 0}, "( :wholeroom2 -7 -7 -7 7 7 7 )", "b");
    build_room_neighbours();
    // A nonzero value, so that the round trip would show a field that was dropped.
    room_of(a)->excluded = 1;
    expect_round_trip(a);
    const Object_id copy = load_copy(a);
    EXPECT_EQ(room_of(copy)->roomvol_count, 1);
    EXPECT_EQ(room_of(copy)->neighbour_count, 1);
    EXPECT_EQ(exclusion_names(copy), std::vector<std::string>{"b"});
    save(a);
    const std::string good = read_text("state.txt");
    // The lower corner of a's box, -7 * 1024 on each axis, marks the place in the text: the count
    // to spoil is the "1" on the line just before it.
    const std::string box = "\n-7168 -7168 -7168\n";
    for (const char* count : {"-1", "99999999"}) {
        std::string bad = good;
        const std::size_t at = bad.find("\n1" + box);
        ASSERT_NE(at, std::string::npos);
        // The match starts at the line break, so the digit is one character further on.
        bad.replace(at + 1, 1, count);
        write("state.txt", bad);
        Object_id target = new_object(room_class);
        sfile* f = sfopen(path, "state.txt", "r");
        char cls[64];
        // The class name leads the state text and is read here, as load_state expects the stream
        // to stand after it.
        ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        EXPECT_EQ(send_msg1(target, engine_sel.load_state, to_msg(f)), 0) << count;
        sfclose(f);
    }
}

}  // namespace
