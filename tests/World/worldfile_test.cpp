/*
 * Writes small level files into the scratch folder, loads them with load_worldfile and checks the
 * objects made or the message the load stops with. Probe is a Mobile that also records the
 * parameter block it is given. The loader puts the new ids into the list in file order, and a null
 * list is accepted too. Tests that load several files reset the object table in between and must
 * then make Probe again; symbols outlive that reset, so their values are cleared separately.
 */
#include "World/engine_fixture.h"
#include "World/worldfile.h"

#include "Graph/gmatrix.h"

#include <vector>

namespace {

std::vector<std::string> blocks;  // the block text each fd_read saw

// Keeps its own copy of the text, then passes the message on so that the Mobile handler still
// reads the block.
Msg probe_fd_read(Object_id id, Msg block)
{
    blocks.emplace_back(from_msg<sParam_block>(block)->text);
    return resend_msg_to_class1(find_class("Mobile"), id, block);
}

struct Worldfile : Engine {
    void SetUp() override
    {
        Engine::SetUp();
        blocks.clear();
        sClass* probe = new_class(sizeof(sClass), "Probe", sizeof(sMobile), mobile_class);
        add_method(probe, "fd_read", 2, probe_fd_read);
        list = list_new();
    }
    void TearDown() override
    {
        list_free(list);
        Engine::TearDown();
    }
    std::vector<Object_id> ids()
    {
        std::vector<Object_id> out;
        for (sList_node* n = list->next; n != list; n = n->next)
            out.push_back(static_cast<Object_id>(n->data));
        return out;
    }
    sList_node* list = nullptr;
};

// A null name stands for an object named nil. A null block means the probe handler is not expected
// to run, as for class World.
struct Expected {
    const char* class_name;
    const char* name;
    GVector pos;
    GAngles angles;
    const char* block;
};

TEST_F(Worldfile, EveryVersionLoadsItsObjects)
{
    struct Case {
        const char* what;
        const char* text;
        std::vector<Expected> objects;
    };
    // Positions are stored times 1024, so -2.5 becomes -2560, and angles at 182 to the degree, so
    // 90 becomes 16380. The block is the text between the outer brackets, with inner brackets and
    // spaces kept. Versions 1 to 4 give a count after Objects and load no more than that, and
    // Paths can end them sooner; version 5 has no count and runs up to Paths. In the last case
    // 2097151.9 * 1024 is cut to 2147483545, just inside 32 bits.
    const Case cases[] = {
        {"version 5",
         "# loader fixture: two objects, version 5\n"
         "ZRQPC 5\n"
         "World   floor  0 -2.5 0      0 0 0    nil  ( )\n"
         "Probe   crate  1.5 2 -0.75   90 0 0   nil  ( :label \"two words\" :n (3) )\n"
         "Paths\n"
         "Probe   after_paths 0 0 0 0 0 0 nil ( )\n",
         {{"World", "floor", {0, -2560, 0}, {0, 0, 0}, nullptr},
          {"Probe", "crate", {1536, 2048, -768}, {16380, 0, 0}, " :label \"two words\" :n (3) "}}},
        {"version 3", "ZRQPC 3\nObjects 1\nProbe door1 2 -3 4 0 45 -10 nil ( :a 1 )\nProbe never 0 0 0 0 0 0 nil ( )\n",
         {{"Probe", "door1", {2048, -3072, 4096}, {0, 8190, -1820}, " :a 1 "}}},
        {"version 1 with no block", "ZRQPC 1\r\nObjects 1\r\nProbe nil 1 1 1 0 0 0 nil\r\n",
         {{"Probe", nullptr, {1024, 1024, 1024}, {0, 0, 0}, ""}}},
        {"version 4 ended by Paths", "ZRQPC 4\nObjects 5\nProbe a 0 0 0 0 0 0 nil ( )\nPaths\n",
         {{"Probe", "a", {0, 0, 0}, {0, 0, 0}, " "}}},
        {"version 2 with count 0", "ZRQPC 2\nObjects 0\nProbe a 0 0 0 0 0 0 nil ( )\n", {}},
        {"huge position in version 5 wraps no further than 32 bits",
         "ZRQPC 5\nProbe big 2097151.9 -2097152 0 0 0 0 nil ( )\nPaths\n",
         {{"Probe", "big", {2147483545, INT32_MIN, 0}, {0, 0, 0}, " "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_object_table();
        object_system_init();
        sClass* probe = new_class(sizeof(sClass), "Probe", sizeof(sMobile), mobile_class);
        add_method(probe, "fd_read", 2, probe_fd_read);
        list_clear(list);
        blocks.clear();
        write("level.dat", c.text);
        // The file was written as level.dat, so this also shows that the name is found whatever
        // its case.
        ASSERT_EQ(load_worldfile(path, "LEVEL.DAT", list), 1);
        std::vector<Object_id> got = ids();
        // Ends the test on a wrong count, as the loop below uses one index for both vectors.
        ASSERT_EQ(got.size(), c.objects.size());
        std::size_t probe_blocks = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.objects[i];
            Object_id id = got[i];
            EXPECT_STREQ(object_class(id)->name, e.class_name);
            sWorld* w = world(id);
            EXPECT_EQ(w->pos.x, e.pos.x);
            EXPECT_EQ(w->pos.y, e.pos.y);
            EXPECT_EQ(w->pos.z, e.pos.z);
            GMatrix m = identity_matrix;
            angles_to_matrix(e.angles, &m);
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(w->orientation.m[k], m.m[k]) << "matrix entry " << k;
            EXPECT_EQ(w->matrix, &w->orientation);
            EXPECT_NE(w->status & BASE_ATTACHED, 0);
            if (e.name) {
                // Symbols are matched without regard to case and keep the
                // spelling they were first made with, perhaps by another test.
                EXPECT_STRCASEEQ(w->name->name, e.name);
                // The binding runs both ways: the object points to its symbol, and the symbol's
                // value holds the object's id.
                EXPECT_EQ(w->name->value.tag, CELL_OBJECT);
                EXPECT_EQ(cell_object_id(w->name->value), id);
            } else {
                EXPECT_EQ(w->name, nil);
            }
            if (e.block) {
                EXPECT_EQ(blocks.at(probe_blocks++), e.block);
            }
        }
        // A block left over would mean that fd_read ran for an object where none was expected.
        EXPECT_EQ(probe_blocks, blocks.size());
        // The names are bound to objects of this table only.
        for (Object_id id : got)
            if (world(id)->name != nil)
                world(id)->name->value = make_nil_cell();
    }
}

TEST_F(Worldfile, BadFilesStopWithTheirMessages)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The first token must match in case, and the versions taken are 1 to 5. 2097152 * 1024 is
    // 2^31, one more than a 32-bit position can hold, and stops the load in version 3 as in
    // version 5. In the last case the first object already holds the name, so the second cannot
    // have it.
    const Case cases[] = {
        {"", "load_worldfile - first line"},
        {"ZRQPCX 5\n", "load_worldfile - first token ZRQPCX"},
        {"zrqpc 5\n", "load_worldfile - first token zrqpc"},
        {"ZRQPC 6\n", "load_worldfile - wrong version 6"},
        {"ZRQPC 0\n", "load_worldfile - wrong version 0"},
        {"ZRQPC 3\nObject 1\n", "Error during load Object"},
        {"ZRQPC 5\n", "failed to read classname"},
        {"ZRQPC 5\nGizmo a 0 0 0 0 0 0 nil ( )\n", "Loader does not recognise class Gizmo"},
        {"ZRQPC 5\nProbe ", "load_objects reached EOF while reading name"},
        {"ZRQPC 5\nProbe a 0 0 0 0 0 0 nil ( :a (1 )\n", "Error during World file read (object id = 1)"},
        {"ZRQPC 5\nProbe a 1.5x 0 0 0 0 0 nil ( )\n", "Error during load level.dat"},
        {"ZRQPC 5\nProbe a 2097152 0 0 0 0 0 nil ( )\n", "Error during load level.dat"},
        {"ZRQPC 3\nObjects 1\nProbe a 2097152 0 0 0 0 0 nil ( )\n", "Error during load level.dat"},
        {"ZRQPC 5\nProbe twice 0 0 0 0 0 0 nil ( )\nProbe twice 0 0 0 0 0 0 nil ( )\n",
         "reserved object id already in use new Probe exist Probe 1 - can't replace [Symbolic Name: twice]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_object_table();
        object_system_init();
        sClass* probe = new_class(sizeof(sClass), "Probe", sizeof(sMobile), mobile_class);
        add_method(probe, "fd_read", 2, probe_fd_read);
        // A name still bound from an earlier text would be refused as in use, and that message
        // would hide the expected one.
        getsym("a")->value = make_nil_cell();
        getsym("twice")->value = make_nil_cell();
        write("level.dat", c.text);
        EXPECT_EQ(stop_message([&] { load_worldfile(path, "level.dat", nullptr); }), c.message);
    }
    EXPECT_EQ(stop_message([&] { load_worldfile(path, "missing.dat", nullptr); }), "World file missing.dat not found");
}

TEST_F(Worldfile, LongestBlockFitsAndOneMoreStops)
{
    std::string fits(PARAM_BLOCK_MAX, 'x');
    write("level.dat", "ZRQPC 5\nProbe a 0 0 0 0 0 0 nil (" + fits + ")\nPaths\n");
    load_worldfile(path, "level.dat", nullptr);
    EXPECT_EQ(blocks.at(0), fits);
    // Starts the ids again from 1, the id the message below names, and frees the way for a second
    // object called a.
    reset_object_table();
    object_system_init();
    sClass* probe = new_class(sizeof(sClass), "Probe", sizeof(sMobile), mobile_class);
    add_method(probe, "fd_read", 2, probe_fd_read);
    getsym("a")->value = make_nil_cell();
    write("level.dat", "ZRQPC 5\nProbe a 0 0 0 0 0 0 nil (" + fits + "x)\nPaths\n");
    EXPECT_EQ(stop_message([&] { load_worldfile(path, "level.dat", nullptr); }),
              "Error during World file read (object id = 1)");
}

TEST_F(Worldfile, UnknownClassStandsInAndHearsTheName)
{
    static std::string heard;
    // With this class present, an unregistered class such as Gizmo loads as an Unknown object,
    // which is sent the missing name. Without it the same text stops the load, as in
    // BadFilesStopWithTheirMessages.
    sClass* unknown = new_class(sizeof(sClass), "Unknown", sizeof(sWorld), world_class);
    add_method(unknown, "unknown", 2, +[](Object_id id, Msg text) -> Msg {
        heard = from_msg<const char>(text);
        return id;
    });
    write("level.dat", "ZRQPC 5\nGizmo g 0 0 0 0 0 0 nil ( )\nPaths\n");
    ASSERT_EQ(load_worldfile(path, "level.dat", list), 1);
    ASSERT_EQ(ids().size(), 1u);
    EXPECT_EQ(object_class(ids()[0]), unknown);
    EXPECT_EQ(heard, "Gizmo");
}

TEST_F(Worldfile, WrittenRecordReadsBackTheSame)
{
    write("level.dat", "ZRQPC 5\nProbe crate 1.5 2 -0.75 20 30 -45 nil ( )\nPaths\n");
    load_worldfile(path, "level.dat", list);
    Object_id id = ids().at(0);
    sfile* f = sfopen(path, "out.dat", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("ZRQPC 5\n", f->stream);
    EXPECT_EQ(send_msg1(id, engine_sel.file_write, to_msg(f)), id);
    std::fputs("Paths\n", f->stream);
    // Closed before the read below, so that buffered text has reached the file.
    ASSERT_EQ(sfclose(f), 1);
    // Positions are written with two decimals and angles in whole degrees, which loses nothing of
    // the values loaded above. Newlines put into the stream come back as carriage return and line
    // feed.
    EXPECT_EQ(read("out.dat"), "ZRQPC 5\r\nProbe crate 1.50 2.00 -0.75 20 30 -45 nil (  )\r\nPaths\r\n");
}

}  // namespace
