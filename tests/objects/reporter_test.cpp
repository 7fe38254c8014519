/*
 * Reads reporters from text blocks, sends them activate, deactivate, kill or destroy, and compares
 * what their targets received with what the lists in the block ask for. The targets belong to a
 * small class whose handlers append the receiver, the selector and the arguments to one log. A
 * block names its targets through symbols, so a test binds those symbols to objects before the
 * list fires. The last tests take lists through saved state and a hand-written list file.
 */
#include "game/received.h"
#include "game/world_objects_fixture.h"

#include "Code/objects/classdef.h"

namespace {

using korv_test::Received;
using korv_test::selector_name;

// Class methods are plain functions with no fixture at hand, so they reach the running test's log
// through this pointer; SetUp must aim it there before a message is sent.
std::vector<Received>* received;

Msg got0(Object_id id)
{
    received->push_back({id, selector_name(), {}});
    return id;
}
Msg got1(Object_id id, Msg a)
{
    received->push_back({id, selector_name(), {a}});
    return id;
}
Msg got2(Object_id id, Msg a, Msg b)
{
    received->push_back({id, selector_name(), {a, b}});
    return id;
}

class Reporters : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        received = &log;
        // The class adds no fields, hence the instance size of its parent. Each selector has a
        // handler with its own argument count, so a log entry also shows how many arguments
        // arrived.
        listener = new_class(sizeof(sK_mobile_class), "Listener", sizeof(sK_mobile), k_mobile_class);
        add_methods(listener, {method("wake", got0), method("ping", got1), method("do_step", got2)});
    }
    // A receiver bound to its name.
    Object_id named(const char* name)
    {
        Object_id id = new_object(listener);
        getsym(name)->value = make_object_cell(id);
        return id;
    }
    Object_id reporter(const char* block)
    {
        Object_id id = new_object(reporter_class);
        read_block(id, block);
        return id;
    }

    std::vector<Received> log;
    sClass* listener = nullptr;
};

TEST_F(Reporters, ListsFireAtTheirNamedTargetsWithTheirArguments)
{
    const Object_id door1 = named("door1"), door2 = named("door2"), lift = named("lift");
    const Object_id r = reporter(
        ":side 1 ( :ON_DESTROY 1 ping door1 door2 ) ( :ON_ACTIVATE 2 5 do_step lift ) "
        "( :ON_DEACTIVATE 0 wake door2 nobody ) ");
    struct Step {
        const char* message;
        std::vector<Received> sent;
    };
    // The number after the key is the argument count: 0 sends none, 1 sends the reporter's own id,
    // and 2 sends that id and then the value that follows, here {r, 5}.
    const Step steps[] = {
        {"activate", {{lift, "do_step", {r, 5}}}},
        {"deactivate", {{door2, "wake", {}}}},  // "nobody" names no object
        {"kill", {{door2, "ping", {r}}, {door1, "ping", {r}}}},  // last read fires first
    };
    for (const Step& s : steps) {
        log.clear();
        EXPECT_EQ(send0(r, s.message), r);
        EXPECT_EQ(log, s.sent) << s.message;
    }
}

TEST_F(Reporters, ActivationFiresOnlyWhenTheCountCrossesZero)
{
    named("t");
    struct Case {
        std::int32_t active;
        const char* message;
        bool fires;
    };
    // Activate fires from a count of 0 and deactivate from 1; the neighbouring counts on both
    // sides stay quiet.
    const Case cases[] = {
        {0, "activate", true},   {1, "activate", false},    {-1, "activate", false},
        {1, "deactivate", true}, {0, "deactivate", false},  {2, "deactivate", false},
    };
    for (const Case& c : cases) {
        log.clear();
        const Object_id r = reporter("( :ON_ACTIVATE 1 ping t ) ( :ON_DEACTIVATE 1 ping t ) ");
        reporter_of(r)->active = c.active;
        send0(r, c.message);
        EXPECT_EQ(log.size(), c.fires ? 1u : 0u) << c.active << " " << c.message;
    }
    // ":active 2" then one deactivate: nothing.
    log.clear();
    send0(reporter(":active 2 ( :ON_DEACTIVATE 1 ping t ) "), "deactivate");
    EXPECT_TRUE(log.empty());
}

TEST_F(Reporters, PlaybackKeepsKillsQuietButNotActivation)
{
    const Object_id t = named("t");
    const Object_id r = reporter("( :ON_DESTROY 0 wake t ) ( :ON_ACTIVATE 0 wake t ) ");
    // The flag is global, so it goes back to 0 before the test ends. Kill comes first: with the
    // log still empty after it, the one later entry must come from the activation.
    replay_playing = 1;
    send0(r, "kill");
    EXPECT_TRUE(log.empty());
    send0(r, "activate");
    replay_playing = 0;
    EXPECT_EQ(log, (std::vector<Received>{{t, "wake", {}}}));
}

TEST_F(Reporters, TargetsAreLookedUpWhenTheListFires)
{
    const Object_id r = reporter("( :ON_ACTIVATE 1 ping later gone ) ");
    getsym("gone")->value = make_int_cell(42);  // bound, but to no object
    const Object_id later = named("later");
    send0(r, "activate");
    EXPECT_EQ(log, (std::vector<Received>{{later, "ping", {r}}}));
}

TEST_F(Reporters, SelectorsTakingPointersAreNotSent)
{
    // add_velocity takes a vector: the sender's id must not reach it.
    Object_id mover = new_object(k_mobile_class);
    getsym("mover")->value = make_object_cell(mover);
    // With a count of 2 the second list would pass the sender's id and then 7.
    const Object_id r = reporter("( :ON_ACTIVATE 1 add_velocity mover ) ( :ON_DEACTIVATE 2 7 fd_read mover ) ");
    send0(r, "activate");
    send0(r, "deactivate");
    const GVector v = k_mobile_of(mover)->velocity;
    EXPECT_EQ(v.x | v.y | v.z, 0);
}

TEST_F(Reporters, EdgesOfTheFileSyntax)
{
    const Object_id t = named("t");
    // A count of 0 followed by a number: the number is read as the message.
    Object_id r = reporter("( :ON_ACTIVATE 0 5 t ) ");
    EXPECT_STREQ(reporter_of(r)->on_activate.message->name, "5");
    send0(r, "activate");
    EXPECT_TRUE(log.empty());
    // A list whose ")" never comes ends with the block.
    r = reporter("( :ON_ACTIVATE -3 ping t");
    send0(r, "activate");
    EXPECT_EQ(log, (std::vector<Received>{{t, "ping", {r}}}));  // a negative count sends the sender
}

TEST_F(Reporters, StateKeepsTheListsAndTheirOrder)
{
    const Object_id a = named("a"), b = named("b"), c = named("c");
    const Object_id r = reporter("( :ON_DESTROY 2 9 do_step a b c ) ( :ON_ACTIVATE 0 wake b ) ");
    const std::string text = save(r);
    // A saved list holds the message, the argument count, the value and the targets in the order
    // they were read; an absent list has "!" in place of the message.
    EXPECT_NE(text.find("do_step 2 9 ( a b c )"), std::string::npos);
    EXPECT_NE(text.find("wake 0 0 ( b )"), std::string::npos);
    EXPECT_NE(text.find("! 0 0 ( )"), std::string::npos);  // no ON_DEACTIVATE list
    expect_round_trip(r);
    const Object_id copy = load_copy(r);
    EXPECT_EQ(reporter_of(copy)->on_deactivate.message, nullptr);
    // The arguments must carry the copy's id, not r's, and the targets still fire from last to
    // first.
    send0(copy, "kill");
    EXPECT_EQ(log, (std::vector<Received>{{c, "do_step", {copy, 9}}, {b, "do_step", {copy, 9}},
                                          {a, "do_step", {copy, 9}}}));
    send0(copy, "destroy");  // frees the target lists (the sanitiser build checks)
}

TEST_F(Reporters, OverlongNamesInAStateFileAreCut)
{
    sfile* f = sfopen(path, "list.txt", "w");
    std::fprintf(f->stream, "%s 1 0 ( %s )\n", std::string(150, 'm').c_str(), std::string(120, 'x').c_str());
    sfclose(f);
    f = sfopen(path, "list.txt", "r");
    Event_list list{};
    load_event_list(&list, f);
    sfclose(f);
    ASSERT_NE(list.message, nullptr);
    EXPECT_EQ(std::string(list.message->name).size(), 99u);
    // No reporter owns this list, so the test frees its targets itself.
    free_event_targets(&list);
}

}  // namespace
