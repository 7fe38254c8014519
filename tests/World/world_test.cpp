/*
 * Drives the update and draw passes, the kill and detach queues, the percentage table, distance
 * and ray queries, shape sizes and print_name. Scenes are built from actors whose handlers write
 * to one shared log, so a test can compare the exact order of calls. Ids run 1, 2, 3 in order of
 * creation, and the expected strings rely on that. Kills and queued detaches take effect in
 * world_flush_queues, so the tests look at an object before and after that call.
 */
#include "World/engine_fixture.h"
#include "World/objfile.h"

#include "Graph/gview.h"

#include <vector>

namespace {

// Lives outside the fixture because the handlers are plain functions without captures. It outlasts
// each test, so SetUp empties it.
std::vector<std::string> events;

struct Passes : Engine {
    void SetUp() override
    {
        Engine::SetUp();
        events.clear();
        actor = new_class(sizeof(sClass), "Actor", sizeof(sWorld), world_class);
        // The number matches the handler's arguments with the object id counted in: 1 here, 2 for
        // detaching. The unary plus turns the lambda into a plain function pointer.
        add_method(actor, "update", 1, +[](Object_id id) -> Msg {
            events.push_back("update " + std::to_string(id));
            sWorld* w = instance_of<sWorld>(id);
            if (w->kpval == 1)
                send_msg0(id, engine_sel.kill);  // kills itself
            if (w->kpval == 2)
                send_msg0(id + 1, engine_sel.detach);  // detaches the next object
            if (w->kpval == 3)
                w->update_delay = 50;
            return 0;
        });
        add_method(actor, "detaching", 2, +[](Object_id id, Msg other) -> Msg {
            events.push_back("detaching " + std::to_string(id) + " of " + std::to_string(other));
            if (instance_of<sWorld>(id)->kpval == 4 && other == id - 1)
                send_msg0(id + 1, engine_sel.detach);  // the one before leaves: so does the next
            return other;
        });
        add_method(actor, "draw", 1, +[](Object_id id) -> Msg {
            events.push_back("draw " + std::to_string(id));
            return 0;
        });
        add_method(actor, "destroy", 1, +[](Object_id id) -> Msg {
            events.push_back("destroy " + std::to_string(id));
            // This handler takes the place of the inherited one, so the message is handed on after
            // logging.
            return resend_msg_to_class0(base_class, id);
        });
    }
    // Behaviour 0 only logs, 1 to 3 act on update and 4 acts on detaching. It is set before the
    // attach, so it is in place once a pass can reach the object.
    Object_id make(std::int32_t behaviour = 0)
    {
        Object_id id = new_object(actor);
        instance_of<sWorld>(id)->kpval = behaviour;
        attach_object(id);
        return id;
    }
    // The list is circular and its head carries no object: the walk starts after the head and ends
    // on meeting it again.
    std::vector<Object_id> attached()
    {
        std::vector<Object_id> out;
        sList_node* l = active_world_list();
        for (sList_node* n = l->next; n != l; n = n->next)
            out.push_back(static_cast<Object_id>(n->data));
        return out;
    }
    sClass* actor = nullptr;
};

TEST_F(Passes, KilledObjectRunsOnUntilTheFlush)
{
    Object_id a = make(1);
    Object_id b = make();
    world_update(10);
    world_draw();
    // The kill sent during update 1 only queues the object, so it is still drawn in this frame.
    // Drawing runs from the last attached to the first, the reverse of updating.
    EXPECT_EQ(events, (std::vector<std::string>{"update 1", "update 2", "draw 2", "draw 1"}));
    EXPECT_NE(object_handle(a), nullptr);
    world_flush_queues();
    EXPECT_EQ(object_handle(a), nullptr);
    EXPECT_EQ(attached(), std::vector<Object_id>{b});
    EXPECT_EQ(events.back(), "destroy 1");
}

TEST_F(Passes, DetachingTheNextObjectSkipsNothingElse)
{
    Object_id a = make(2);
    Object_id b = make();
    Object_id c = make();
    // Object 1 takes 2 out while the pass stands on 1. The pass must go on to 3 and not through
    // the object just removed.
    world_update(10);
    std::vector<std::string> updates;
    for (const std::string& e : events)
        if (e.rfind("update", 0) == 0)
            updates.push_back(e);
    EXPECT_EQ(updates, (std::vector<std::string>{"update 1", "update 3"}));
    EXPECT_EQ(attached(), (std::vector<Object_id>{a, c}));
    EXPECT_EQ(instance_of<sWorld>(b)->status & BASE_ATTACHED, 0);
}

TEST_F(Passes, DetachingHandlerThatDetachesTheNextObjectSkipsNothingElse)
{
    Object_id a = make();
    make(4);
    Object_id c = make();
    Object_id d = make();
    EXPECT_EQ(send_msg0(a, engine_sel.detach), 1);
    // Object 1 starts to leave: 1 is told, then 2, whose behaviour 4 detaches 3 at once. That
    // inner detach tells 1, 2, 3 and 4 before the outer one goes on. The outer one then passes
    // over 3, which has left, and tells 4.
    EXPECT_EQ(events, (std::vector<std::string>{"detaching 1 of 1", "detaching 2 of 1", "detaching 1 of 3",
                                                "detaching 2 of 3", "detaching 3 of 3", "detaching 4 of 3",
                                                "detaching 4 of 1"}));
    EXPECT_EQ(attached(), (std::vector<Object_id>{2, d}));
    EXPECT_EQ(instance_of<sWorld>(c)->status & BASE_ATTACHED, 0);
}

TEST_F(Passes, UpdateDelayCountsDownFrameTime)
{
    make(3);
    world_update(10);  // delay 0: at once, then 50
    for (int frame = 0; frame < 5; ++frame)
        world_update(10);
    EXPECT_EQ(events, (std::vector<std::string>{"update 1", "update 1"}));
    // A step of 100 would more than use up the new delay of 50, yet no update runs while a replay
    // plays.
    replay_playing = 1;
    world_update(100);
    replay_playing = 0;
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Passes, KillAndDetachQueuesAtTheEndOfTheFrame)
{
    struct Case {
        const char* what;
        void (*act)(Object_id);
        bool alive, attached;
    };
    // A kill wins over a detach in either order, and a second kill must not destroy the object
    // twice.
    const Case cases[] = {
        {"kill", [](Object_id id) { send_msg0(id, engine_sel.kill); }, false, false},
        {"two kills", [](Object_id id) { send_msg0(id, engine_sel.kill); send_msg0(id, engine_sel.kill); }, false, false},
        {"detach", [](Object_id id) { queue_detach_object(id); }, true, false},
        {"kill after detach", [](Object_id id) { queue_detach_object(id); queue_kill_object(id); }, false, false},
        {"detach after kill", [](Object_id id) { queue_kill_object(id); queue_detach_object(id); }, false, false},
        {"detach request for an object out of the world",
         [](Object_id id) { send_msg0(id, engine_sel.detach); queue_detach_object(id); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        Object_id id = make();
        c.act(id);
        EXPECT_NE(object_handle(id), nullptr);  // alive until the flush
        world_flush_queues();
        EXPECT_EQ(object_handle(id) != nullptr, c.alive);
        int destroys = 0;
        for (const std::string& e : events)
            destroys += e.rfind("destroy", 0) == 0;
        EXPECT_EQ(destroys, c.alive ? 0 : 1);
        EXPECT_EQ(list_contains(static_cast<std::uintptr_t>(id), active_world_list()), c.attached);
        EXPECT_EQ(list_count(kill_queue()) + list_count(detach_queue()), 0);
        if (c.alive) {
            // A survivor must lose its queued mark as well, or the kill below could be taken for
            // one already waiting.
            EXPECT_EQ(instance_of<sWorld>(id)->status & (BASE_ATTACHED | BASE_QUEUED), 0);
            send_msg0(id, engine_sel.kill);  // a later kill still takes
            world_flush_queues();
            EXPECT_EQ(object_handle(id), nullptr);
        }
    }
}

TEST_F(Passes, KillAllEmptiesTheWorld)
{
    world_kill_all();
    EXPECT_EQ(list_count(active_world_list()), 0);
    make();
    make();
    queue_detach_object(2);
    world_kill_all();
    EXPECT_EQ(list_count(active_world_list()) + list_count(kill_queue()) + list_count(detach_queue()), 0);
    EXPECT_EQ(object_live_count(), 0);
}

TEST_F(Passes, PercentagesFollowTheFixedTable)
{
    EXPECT_EQ(rand_percent(), 43);
    EXPECT_EQ(rand_percent(), 20);
    EXPECT_EQ(rand_percent(), 45);
    // Three calls above and 63 here make 66. The call after the 67th gives 43 again, so the table
    // repeats after 67 entries.
    for (int i = 3; i < 66; ++i)
        rand_percent();
    EXPECT_EQ(rand_percent(), 0);  // the 67th call
    EXPECT_EQ(rand_percent(), 43);
    // 43 percent of 200 is 86: the first entry, although rand_percent has already moved past it.
    // The second entry, 20, makes -2 of -10.
    EXPECT_EQ(rand_percent_of(200), 86);  // its own cursor
    EXPECT_EQ(rand_percent_of(-10), -2);
}

TEST_F(Passes, DistanceAndRay)
{
    Object_id a = make();
    Object_id b = make();
    Object_id c = make();
    instance_of<sWorld>(b)->pos = {300 * 1024, 0, 3000 * 1024};  // far enough to need 64-bit products
    instance_of<sWorld>(b)->radius = 100 * 1024;
    instance_of<sWorld>(c)->pos = {0, 50 * 1024, 400 * 1024};
    GVector d;
    // Not the straight-line length but an estimate: the larger part plus a quarter of the smaller,
    // 400 * 1024 + 50 * 1024 / 4.
    EXPECT_EQ(object_distance(a, c, &d), 400 * 1024 + 50 * 256);
    EXPECT_EQ(d.y, 50 * 1024);
    std::int32_t offset = 0;
    GVector point{};
    Object_id hit = nearest_object_on_ray(a, 0, &identity_matrix, active_world_list(), 4000 * 1024, 1000 * 1024,
                                          &offset, &point);
    EXPECT_EQ(hit, c);
    EXPECT_EQ(offset, 50 * 1024);
    EXPECT_EQ(point.z, 400 * 1024);
    // Passing c as the second argument leaves it out of the search, so the farther b is found.
    hit = nearest_object_on_ray(a, c, &identity_matrix, active_world_list(), 4000 * 1024, 1000 * 1024, &offset, &point);
    EXPECT_EQ(hit, b);
    EXPECT_EQ(offset, 200 * 1024);  // 300 off the ray less the radius of 100
    EXPECT_EQ(point.z, 3000 * 1024);
}

// A stand-in shape: one level with a box and a shift.
struct Fake_shape {
    sShape_mesh mesh;
    bool in_range;
};

TEST_F(Passes, SizesComeFromTheLastLevelAndFarObjectsStoreNoElement)
{
    // Static, so the lambdas below can name it without a capture and still convert to function
    // pointers.
    static Fake_shape fake{};
    fake.mesh.box_min = {-30, -10, -5};
    fake.mesh.box_max = {20, 30, 40};
    fake.mesh.shift = 2;
    fake.mesh.radius = 50;
    world_shape_ops.find = [](const char*) { return reinterpret_cast<sShape*>(&fake); };
    world_shape_ops.name = [](const sShape*) { return "box.fsd"; };
    world_shape_ops.last_level = [](const sShape* s) { return &reinterpret_cast<const Fake_shape*>(s)->mesh; };
    world_shape_ops.pick_level = [](sShape* s, const GVector&, GMatrix*, GElement*) -> GElement* {
        return reinterpret_cast<Fake_shape*>(s)->in_range ? new_element() : nullptr;
    };
    Object_id id = new_object(mobile_class);
    sWorld* w = world(id);
    w->shape = world_shape_find("box.fsd");
    size_from_shape(id);
    // Mesh sizes are scaled by the level's shift of 2, that is by 4: radius 50 becomes 200, and
    // the 160 comes from 40.
    EXPECT_EQ(w->radius, 200);
    EXPECT_EQ(w->centre_height, 40);
    EXPECT_EQ(w->half_extent, 160);
    w->render_flags = 0x28;
    fake.in_range = false;
    EXPECT_EQ(send_msg0(id, engine_sel.draw), 1);
    EXPECT_EQ(w->render_node, nullptr);
    fake.in_range = true;
    send_msg0(id, engine_sel.draw);
    ASSERT_NE(w->render_node, nullptr);
    EXPECT_EQ(w->render_node->user, id);
    EXPECT_EQ(w->render_node->flags & 0xFFFF, 0x28u);
    free_element(w->render_node);
    w->render_node = nullptr;
    w->shape = nullptr;
    size_from_shape(id);
    EXPECT_EQ(w->radius + w->centre_height + w->half_extent, 0);
}

// print_name is told the buffer's size and never writes past it.
TEST_F(Passes, PrintNameFillsOnlyTheBufferItIsGiven)
{
    const Object_id id = make();
    const std::string long_name(OBJECT_NAME_MAX, 'n');
    instance_of<sBase>(id)->name = getsym(long_name.c_str());
    struct Case {
        std::size_t size;
        std::string text;
    };
    // The size counts the terminating zero: 1 leaves room for no letter, 8 for seven, and the
    // longest name needs one more than its length.
    const Case cases[] = {{1, ""}, {8, "nnnnnnn"}, {OBJECT_NAME_MAX + 1, long_name}};
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size + 4, '#');
        EXPECT_EQ(send_msg2(id, engine_sel.print_name, to_msg(buffer.data()), static_cast<Msg>(c.size)), id);
        EXPECT_EQ(std::string(buffer.data()), c.text) << c.size;
        EXPECT_EQ(std::string(buffer.data() + c.size, 4), "####") << c.size;
    }
    char unused[4] = "##";
    // With size 0 not even the terminator fits, so nothing is written and the answer is 0 instead
    // of the id.
    EXPECT_EQ(send_msg2(id, engine_sel.print_name, to_msg(unused), 0), 0);
    EXPECT_STREQ(unused, "##");
}

}  // namespace
