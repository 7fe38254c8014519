// Trigger volumes: the box, the entry/continuous/exit sequence over frames,
// changes made by actions during the pass, Excvol, room activation and the
// state lines.

#include "Code/objects/classdef.h"
#include "Code/objects/volume.h"
#include "game/world_objects_fixture.h"

#include <string>
#include <vector>

namespace {

// The actions a probe volume received, as "kind volume object".
std::vector<std::string> calls;
// An action to run inside the next matching call (changes during the walk).
void (*during)(Object_id volume, Object_id object) = nullptr;

// Logs the call first and runs during afterwards, so calls caused by that action appear later in
// the log. An action that should run once has to clear during itself.
Msg record(const char* kind, Object_id v, Msg o)
{
    calls.push_back(std::string(kind) + " " + std::to_string(v) + " " + std::to_string(o));
    if (during)
        during(v, static_cast<Object_id>(o));
    return 0;
}
Msg probe_entry(Object_id v, Msg o) { return record("entry", v, o); }
Msg probe_continuous(Object_id v, Msg o) { return record("cont", v, o); }
Msg probe_exit(Object_id v, Msg o) { return record("exit", v, o); }

// Fixture with a probe class derived from the plain volume whose three actions write to calls.
// Tests place volumes and mobiles, run a pass and compare the log, including its order.
class Volumes : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        calls.clear();
        during = nullptr;
        // Starts from empty lists, so that a pass visits just what the test creates.
        reset_volume_lists();
        probe = new_class(sizeof(sClass), "Vol_probe", sizeof(sVolume), volume_class);
        add_methods(probe, {method("entry_action", probe_entry), method("continuous_action", probe_continuous),
                            method("exit_action", probe_exit)});
    }
    void TearDown() override
    {
        // Cleared before the base fixture goes, so an action sent while objects are torn down
        // cannot run a test's leftover change.
        during = nullptr;
        World_objects::TearDown();
    }
    // Reading the block is what scales the keys and puts the volume on volumes_list; creating the
    // object alone does not. Without a class the probe is used.
    Object_id volume(const char* keys, sClass* cls = nullptr)
    {
        Object_id id = new_object(cls ? cls : probe);
        read_block(id, keys);
        return id;
    }
    // The new object is inside or outside by its position and is acted on if its mask shares a bit
    // with the volume's vflags. Joining the list is what makes passes see it.
    Object_id mobile(GVector pos, std::int32_t mask = 1)
    {
        Object_id id = new_object(k_mobile_class);
        k_mobile_of(id)->pos = pos;
        k_mobile_of(id)->vflags = mask;
        set_list_membership(id, LIST_VOLUME_TESTED);
        return id;
    }
    // Must build the same text as record, or no expectation would match.
    static std::string c(const char* kind, Object_id v, Object_id o)
    {
        return std::string(kind) + " " + std::to_string(v) + " " + std::to_string(o);
    }
    // Returns the calls of this pass alone, as a copy that the next pass cannot change.
    std::vector<std::string> pass()
    {
        calls.clear();
        update_volumes();
        return calls;
    }
    sClass* probe = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(Volumes, ReadsKeysScaledAndListsTheVolume)
{
    Object_id v = volume("( :radii 2 3 4 :offset 1 -1 0 :vflags 5 :on 3 )");
    sVolume* s = volume_of(v);
    ASSERT_NE(s, nullptr);
    // Radii and offsets are given in units of 1024, so 2 becomes 2048 and an offset of -1 becomes
    // -1024. The on count is taken unscaled.
    EXPECT_EQ(s->radii.x, 2048);
    EXPECT_EQ(s->radii.y, 3072);
    EXPECT_EQ(s->radii.z, 4096);
    EXPECT_EQ(s->offset.x, 1024);
    EXPECT_EQ(s->offset.y, -1024);
    EXPECT_EQ(s->on, 3);
    EXPECT_EQ(s->listed, 1);
    EXPECT_TRUE(list_contains(v, volumes_list));
    EXPECT_TRUE(s->render_flags & 0x02);

    Object_id d = volume("( )");
    // An empty block leaves radii of one unit, switched on, with no mask bits: such a volume acts
    // on nothing until it gets some.
    EXPECT_EQ(volume_of(d)->radii.x, 1024);
    EXPECT_EQ(volume_of(d)->on, 1);
    EXPECT_EQ(volume_of(d)->vflags, 0);
    // Added at the head: the newest volume runs first.
    EXPECT_EQ(static_cast<Object_id>(volumes_list->next->data), d);

    // A radius too large to scale is bounded instead of wrapping.
    Object_id big = volume("( :radii 3000000 1 1 )");
    // 3000000 * 1024 is 3072000000, beyond a signed 32-bit value; wrapped, it would be negative
    // and this check would fail.
    EXPECT_GT(volume_of(big)->radii.x, 0);
}

TEST_F(Volumes, FaceEdgeAndCornerAreInsideOneUnitBeyondIsNot)
{
    Object_id v = volume("( :radii 1 2 0 :offset 1 0 0 :vflags 1 )");
    volume_of(v)->pos = {1000, 0, 500};
    // Box: x 1000+1024 +-1024, y +-2048, z exactly 500.
    const struct {
        GVector p;
        std::int32_t inside;
    } cases[] = {
        {{2024, 0, 500}, 1},    {{1000, 0, 500}, 1},     {{3048, 0, 500}, 1},   {{3049, 0, 500}, 0},
        {{999, 0, 500}, 0},     {{3048, 2048, 500}, 1},  {{1000, -2048, 500}, 1}, {{1000, -2049, 500}, 0},
        {{2024, 0, 501}, 0},    {{2024, 0, 499}, 0},
    };
    for (const auto& k : cases) {
        Object_id o = mobile(k.p);
        EXPECT_EQ(object_in_volume(o, v, 0), k.inside) << k.p.x << " " << k.p.y << " " << k.p.z;
        // The message must agree with the direct call.
        EXPECT_EQ(send2(v, "check_inside", o, 0), k.inside);
    }
    volume_of(v)->on = 0;
    Object_id o = mobile({2024, 0, 500});
    EXPECT_EQ(object_in_volume(o, v, 0), 0);
    // A last argument of 1 tests the box even though the volume is off.
    EXPECT_EQ(object_in_volume(o, v, 1), 1);
    // Id 0 on either side answers 0, even with the off state ignored.
    EXPECT_EQ(object_in_volume(0, v, 1), 0);
    EXPECT_EQ(object_in_volume(o, 0, 1), 0);
}

TEST_F(Volumes, AnObjectCrossingGetsEntryContinuousThenExitOverFrames)
{
    Object_id v = volume("( :radii 1 1 1 :vflags 1 )");
    // Starts three steps out: frames 0 and 1 see -3072 and -2048, frames 2 to 4 see -1024, 0 and
    // 1024, which are inside because faces count, and frame 5 sees 2048.
    Object_id o = mobile({-3072, 0, 0});
    Object_id still = mobile({0, 0, 0});
    // One step of 1024 per frame along x, from outside through the box and
    // out; vol_objects_list runs newest first, so `still` comes before `o`.
    const std::vector<Calls> expected = {
        {c("entry", v, still), c("cont", v, still)},
        {c("cont", v, still)},
        {c("cont", v, still), c("entry", v, o), c("cont", v, o)},
        {c("cont", v, still), c("cont", v, o)},
        {c("cont", v, still), c("cont", v, o)},
        {c("cont", v, still), c("exit", v, o)},
        {c("cont", v, still)},
    };
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        // The pass runs before the move, so frame 0 sees the starting position.
        EXPECT_EQ(pass(), expected[frame]) << "frame " << frame;
        k_mobile_of(o)->pos.x += 1024;
    }
}

TEST_F(Volumes, MaskOffAndListLeavingSendExitAtTheNextPass)
{
    // 1028 is 0x404, so either 0x400 or 0x4 in an object's mask is enough.
    Object_id v = volume("( :vflags 1028 )");
    Object_id a = mobile({0, 0, 0}, 0x400);
    Object_id b = mobile({0, 0, 0}, 0x1);  // shares no bit: never acted on
    (void)b;
    EXPECT_EQ(pass(), (Calls{c("entry", v, a), c("cont", v, a)}));
    // The object has not moved; losing the shared bit is enough to count as leaving.
    k_mobile_of(a)->vflags = 0x2;
    EXPECT_EQ(pass(), (Calls{c("exit", v, a)}));
    EXPECT_EQ(pass(), Calls{});
    k_mobile_of(a)->vflags = 0x4;
    EXPECT_EQ(pass(), (Calls{c("entry", v, a), c("cont", v, a)}));
    // Off the list the object is no longer visited, yet the volume still remembers it and sends
    // the exit.
    set_list_membership(a, 0);
    EXPECT_EQ(pass(), (Calls{c("exit", v, a)}));

    // Off, then on again: exit, then a new entry.
    set_list_membership(a, LIST_VOLUME_TESTED);
    // Lets the object enter again, so that the deactivation has someone to send away.
    pass();
    send0(v, "deactivate");
    EXPECT_EQ(pass(), (Calls{c("exit", v, a)}));
    // The count stops at 0. If it went to -1, the single activate below would not switch the
    // volume on again.
    send0(v, "deactivate");
    EXPECT_EQ(volume_of(v)->on, 0);
    send0(v, "activate");
    EXPECT_EQ(pass(), (Calls{c("entry", v, a), c("cont", v, a)}));
}

TEST_F(Volumes, ObjectsOfOtherClassesOnTheListAreSkipped)
{
    Object_id v = volume("( :vflags 1 )");
    Object_id plain = new_object(k_world_class);  // no volume mask
    // Pushed by hand, since the list itself does not check the class. The walk has to skip it and
    // still reach the probe's real object.
    list_push_head(plain, vol_objects_list);
    Object_id o = mobile({0, 0, 0});
    EXPECT_EQ(pass(), (Calls{c("entry", v, o), c("cont", v, o)}));
}

TEST_F(Volumes, ADeadObjectGetsNoExitAndADeadVolumeIsFatal)
{
    Object_id v = volume("( :vflags 1 )");
    Object_id o = mobile({0, 0, 0});
    pass();
    // The volume still remembers this id, but the object behind it is gone, so no exit may be sent
    // for it.
    destroy_object(o);
    EXPECT_EQ(pass(), Calls{});

    // No object has this id. At the head of the list it is met before the valid volume.
    list_push_head(999, volumes_list);
    mobile({0, 0, 0});
    EXPECT_EQ(stop_message([] { update_volumes(); }), "dead volume in volumes list, ID = 999");
    (void)v;
}

TEST_F(Volumes, ActionsThatKillTheVolumeOrChangeTheListsKeepTheWalkValid)
{
    Object_id older = volume("( :vflags 1 )");
    Object_id v = volume("( :vflags 1 )");
    Object_id a = mobile({0, 0, 0});
    Object_id b = mobile({0, 0, 0});
    // b is visited first (newest first); its entry kills the volume: the
    // turn ends, the older volume still runs.
    during = [](Object_id vol, Object_id) {
        // Cleared first so that the kill happens once; the older volume's calls later in the pass
        // must not trigger it again.
        during = nullptr;
        send_msg0(vol, getsym("kill"));
    };
    // After the kill the volume sends neither its continuous call for b nor anything for a.
    EXPECT_EQ(pass(), (Calls{c("entry", v, b), c("entry", older, b), c("cont", older, b), c("entry", older, a),
                             c("cont", older, a)}));
    EXPECT_FALSE(list_contains(v, volumes_list));

    // An object taken off the list by an action is not visited again.
    static Object_id victim;
    victim = a;
    during = [](Object_id, Object_id) {
        during = nullptr;
        set_list_membership(victim, 0);
    };
    k_mobile_of(b)->pos.x = 5000;  // b leaves
    // b stands before a on the list, yet its exit comes after a's continuous call: exits are sent
    // after the visit of the objects. a was removed during its own call and gets no exit in this
    // pass.
    EXPECT_EQ(pass(), (Calls{c("cont", older, a), c("exit", older, b)}));
}

TEST_F(Volumes, ExcvolStartsOneLowerAndIsNoVolumeDescendant)
{
    // A check for descendants of volume_class does not cover this class, although volume_of works
    // on both.
    EXPECT_FALSE(is_ancestor(excvol_class, volume_class));
    Object_id e = volume("( :vflags 1 )", excvol_class);
    // One below the value read: the default 1 becomes 0, so a single activate is needed before it
    // works, and :on 2 becomes 1.
    EXPECT_EQ(volume_of(e)->on, 0);
    Object_id two = volume("( :on 2 )", excvol_class);
    EXPECT_EQ(volume_of(two)->on, 1);
    Object_id o = mobile({0, 0, 0});
    EXPECT_EQ(object_in_volume(o, e, 0), 0);
    send0(e, "activate");
    EXPECT_EQ(object_in_volume(o, e, 0), 1);
    // The base classes implement no action: sends answer 0, nothing breaks.
    EXPECT_EQ(send1(e, "entry_action", o), 0);
    update_volumes();
}

TEST_F(Volumes, IsExitingAnswersTheInwardNormalOnlyForACrossing)
{
    Object_id v = volume("( :radii 1 1 1 )");
    const GVector in{0, 0, 0};
    // The normal has length 4096 and points back inside from the faces crossed: one face gives
    // 4096, two give 4096 / sqrt(2) = 2896 per axis, three give 4096 / sqrt(3) = 2365.
    const struct {
        GVector to;
        Msg answer;
        GVector normal;
    } cases[] = {
        {{2000, 0, 0}, 1, {-4096, 0, 0}},
        {{-2000, 2000, 0}, 1, {2896, -2896, 0}},
        {{2000, 2000, -2000}, 1, {-2365, -2365, 2365}},
        {{500, 0, 0}, 0, {7, 7, 7}},  // still inside: no normal, no stop
    };
    for (const auto& k : cases) {
        // The 7s are a marker that must survive when nothing was crossed.
        GVector n{7, 7, 7};
        EXPECT_EQ(send_msg4(v, getsym("is_exiting"), to_msg(&k.to), to_msg(&in), 0, to_msg(&n)), k.answer);
        EXPECT_EQ(n.x, k.normal.x);
        EXPECT_EQ(n.y, k.normal.y);
        EXPECT_EQ(n.z, k.normal.z);
    }
    GVector out{2000, 0, 0};
    volume_of(v)->on = 0;
    EXPECT_EQ(send_msg4(v, getsym("is_exiting"), to_msg(&out), to_msg(&in), 0, 0), 0);
    // As in object_in_volume, 1 asks to ignore the off state. The normal may be left out by
    // passing 0.
    EXPECT_EQ(send_msg4(v, getsym("is_exiting"), to_msg(&out), to_msg(&in), 1, 0), 1);
}

TEST_F(Volumes, NotReadWithoutTheListAndQueuedForKilling)
{
    sList_node* keep = volumes_list;
    // Without a list the volume cannot be registered, so reading answers 0 and queues the object
    // for removal.
    volumes_list = nullptr;
    Object_id v = new_object(probe);
    sParam_block block{};
    param_set_text(&block, "( )");
    EXPECT_EQ(send_msg1(v, engine_sel.fd_read, to_msg(&block)), 0);
    EXPECT_TRUE(volume_of(v)->status & BASE_QUEUED);
    // Put back for the fixture and for later tests, which share this global.
    volumes_list = keep;
}

TEST_F(Volumes, AVolumeInAnUndrawnRoomLeavesThePassAndComesBack)
{
    Object_id v = volume("( :vflags 1 )");
    Object_id o = mobile({0, 0, 0});
    pass();
    rooms_in_use = 1;
    // Any object without the method will do as a room, so the mobile serves here.
    volume_of(v)->room = o;  // a room that answers no is_drawn: not drawn
    volume_of(v)->room_known = 1;  // kept: no room tracking finds it again
    EXPECT_EQ(update_volume_activation(v, volume_of(v)), 0);
    EXPECT_FALSE(list_contains(v, volumes_list));
    k_mobile_of(o)->pos.x = 9000;
    // o has left the box, but an unlisted volume takes no part in the pass, so the exit is not
    // sent yet.
    EXPECT_EQ(pass(), Calls{});
    rooms_in_use = 0;
    send0(v, "update");
    EXPECT_TRUE(list_contains(v, volumes_list));
    // The list of insiders survived the absence, so the overdue exit goes out once the volume is
    // back.
    EXPECT_EQ(pass(), (Calls{c("exit", v, o)}));
}

TEST_F(Volumes, StateLinesRoundTripAndLoadedInsidersGetNoNewEntry)
{
    Object_id v = volume("( :radii 2 1 1 :offset 0 1 0 :vflags 9 :on 2 )");
    Object_id a = mobile({0, 1024, 0});
    Object_id b = mobile({100, 1024, 0});
    pass();
    expect_round_trip(v);
    const std::string lines = save(v);
    // Radii and offset are saved already scaled, 2048 for a radius of 2, so loading must not
    // multiply them again.
    EXPECT_NE(lines.find("2\r\n9\r\n2048 1024 1024\r\n0 1024 0\r\n2\r\n"), std::string::npos) << lines;

    Object_id copy = load_copy(v);
    // The copy takes the original's place; with both listed, the log would mix their calls.
    list_remove(v, volumes_list);
    list_push_head(copy, volumes_list);
    volume_of(copy)->pos = volume_of(v)->pos;
    // Continuous calls without entries show that the insiders came back with the state.
    EXPECT_EQ(pass(), (Calls{c("cont", copy, b), c("cont", copy, a)}));
}

TEST_F(Volumes, DebugOverlayOutlinesEachListedVolumeInItsKindsColour)
{
    const struct {
        std::int32_t vflags;
        std::uint8_t red, green, blue;
    } cases[] = {
        {VOL_GRAVITY, 255, 0, 255}, {VOL_PGRAVITY, 255, 0, 255},    {VOL_ROBGRAVITY, 0, 200, 255},
        {VOL_WIND, 155, 0, 155},    {VOL_FIXEDCAM, 155, 155, 255},  {VOL_MESSAGE, 255, 10, 5},
        {VOL_VISUAL, 25, 255, 25},  {VOL_GRAVITY | VOL_WIND, 155, 155, 155},
    };
    for (const auto& k : cases) {
        // Leaves one volume per case, so every line drawn belongs to it.
        reset_volume_lists();
        Object_id v = volume("( :radii 1 1 1 )");
        // Set after reading, straight into the field, so one probe class can stand for each kind.
        // The last case mixes two kinds and gets a grey of its own.
        volume_of(v)->vflags = k.vflags;
        volume_of(v)->pos = {0, 0, 20480};  // in front of the viewer
        rd.calls.clear();
        draw_volume_debug();  // no font selected: the box only
        const auto lines = rd.of("drv_line");
        // An empty result would let the colour loop below pass without checking anything.
        ASSERT_FALSE(lines.empty()) << k.vflags;
        for (const auto& l : lines) {
            EXPECT_EQ(l.colour.red, k.red) << k.vflags;
            EXPECT_EQ(l.colour.green, k.green) << k.vflags;
            EXPECT_EQ(l.colour.blue, k.blue) << k.vflags;
        }
    }
}

}  // namespace
