/*
 * Checks saving and loading of the object table: a filled world must survive a round trip byte for
 * byte, a minimal hand-written file must load, and damaged or missing files must be reported. The
 * round trip empties and sets up the table again before loading, so what it finds afterwards came
 * from the file.
 */
#include "World/engine_fixture.h"
#include "World/objfile.h"

namespace {

// Fills the fields with differing values, so that one lost or swapped by a save shows up. With a
// name, the symbol's value refers back to the object; a null name leaves both unset.
Object_id make_mobile(const char* name, GVector pos)
{
    Object_id id = new_object(mobile_class);
    sMobile* m = instance_of<sMobile>(id);
    m->pos = pos;
    m->prev = {pos.x - 10, pos.y, pos.z + 3};
    m->spin = {1, -2, 3};
    m->velocity = {40, 0, -40};
    m->speed = 50;
    m->radius = 700;
    m->strength = 9;
    m->orientation.m[1] = 100;
    if (name) {
        m->name = getsym(name);
        m->name->value = make_object_cell(id);
    }
    attach_object(id);
    return id;
}

using Objects_file = Engine;

TEST_F(Objects_file, SaveLoadSaveGivesTheSameBytes)
{
    Object_id crate = make_mobile("crate", {1536, 2048, -768});
    // Destroyed before the save, so its id becomes a hole between two live objects.
    Object_id gone = make_mobile(nullptr, {0, 0, 0});
    Object_id plain = new_object(world_class);
    attach_object(plain);
    for (int i = 0; i < 110; ++i)  // past the first capacity
        attach_object(new_object(world_class));
    Object_id high = make_mobile("high", {5, 6, 7});
    destroy_object(gone);
    ASSERT_EQ(object_capacity(), 200);
    ASSERT_EQ(save_objects_file(path, "save1.sav"), 1);
    std::string first = read("save1.sav");

    world_kill_all();
    // Clears what world_kill_all may leave behind. It starts at 1 and also visits ids that hold no
    // object.
    for (Object_id id = 1; id < object_capacity(); ++id)
        destroy_object(id);
    reset_object_table();
    object_system_init();
    // The capitals are deliberate: the file was saved in lower case and must be found regardless.
    ASSERT_EQ(load_objects_file(path, "SAVE1.SAV"), 1);
    EXPECT_EQ(object_capacity(), 200);
    sMobile* m = mobile(crate);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pos.x, 1536);
    EXPECT_EQ(m->prev.x, 1526);
    EXPECT_EQ(m->spin.y, -2);
    EXPECT_EQ(m->velocity.z, -40);
    EXPECT_EQ(m->speed, 50);
    EXPECT_EQ(m->orientation.m[1], 100);
    EXPECT_NE(m->status & BASE_ATTACHED, 0);
    EXPECT_NE(m->status & BASE_MOVING, 0);
    EXPECT_EQ(cell_object_id(getsym("crate")->value), crate);
    EXPECT_NE(mobile(high), nullptr);
    EXPECT_EQ(object_handle(gone), nullptr);
    EXPECT_EQ(new_object(world_class), gone);  // the lowest id whose record was NIL

    // The object that probed for the free id must go, or the second save would hold a record where
    // the first has NIL.
    destroy_object(gone);
    ASSERT_EQ(save_objects_file(path, "save2.sav"), 1);
    EXPECT_EQ(read("save2.sav"), first);
    EXPECT_NE(first.find("(2 NIL )\r\n"), std::string::npos);
}

TEST_F(Objects_file, HandWrittenMinimalFileLoads)
{
    // The leading 3 is the table's capacity, not a count of records: ids 1 and 2 follow, and id 0
    // has none.
    write("min.sav",
          "3\n(1 Mobile crate\n1536 2048 -768\n80\n4096 0 0 0 4096 0 0 0 4096\n0\n0\n0\n\"\"\n"
          "1536 2048 -768\n0 0 0\n0 0 0\n0\n)\n(2 NIL )\n");
    ASSERT_EQ(load_objects_file(path, "min.sav"), 1);
    EXPECT_EQ(object_capacity(), 3);
    ASSERT_NE(mobile(1), nullptr);
    EXPECT_EQ(mobile(1)->pos.z, -768);
    // The file gives the status in decimal, and 80 is 0x50.
    EXPECT_EQ(mobile(1)->status, 0x50);
    EXPECT_EQ(object_handle(2), nullptr);
}

TEST_F(Objects_file, DamagedFilesStopOrAnswerTheirFaultAndMissingOnesAnswerZero)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "Error reading objects data file\n"},
        {"1\n", "Error reading objects data file\n"},
        {"-5\n", "Error reading objects data file\n"},
        {"2000000000\n(1 NIL )\n", "Error reading objects data file\n"},
        {"3\n(1 NIL )\n", "Error reading objects data file\n"},
        {"3\n(1 NIL \n", "Error reading objects data file after NIL\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write("bad.sav", c.text);
        EXPECT_EQ(stop_message([] { load_objects_file_cwd("bad.sav"); }), c.message);
        std::string fault;
        // The same damage is loaded both ways: one call stops with the message, the other answers
        // 0 and puts the same text into the string.
        EXPECT_EQ(stop_message([&] { EXPECT_EQ(try_load_objects_file(path, "bad.sav", &fault), 0); }), "<no stop>");
        EXPECT_EQ(fault, c.message);
    }
    // A missing file is no reason to stop, even for the loader that stops on damage.
    EXPECT_EQ(load_objects_file(path, "none.sav"), 0);
    std::string fault;
    EXPECT_EQ(try_load_objects_file(path, "none.sav", &fault), 0);
    EXPECT_EQ(fault, "cannot be read");
}

}  // namespace
