/*
 * Builds world, mobile and base objects from short text blocks and messages, then checks the
 * fields, files and lists that result. A typical test makes an object with new_object, feeds it
 * keys through read_block or sends it a message, and looks at the instance through k_world_of,
 * k_mobile_of or world_part_of. The game around the objects is replaced by lambdas in shell_links,
 * which pass in the difficulty and collect removals, folder choices and started sounds in
 * variables declared in this code. Kills of world objects take effect in two steps, so a test has
 * to call world_flush_queues before it can expect the instance to be gone.
 */
#include "game/world_objects_fixture.h"

#include "World/worldfile.h"

#include <cmath>
#include <cstring>

namespace {

// SetUp does not reset this, so a value set by one test lasts into the next one in the same
// process. A test whose result depends on the difficulty has to set it before it reads a block or
// a world file.
std::int32_t test_difficulty = DIFFICULTY_NORMAL;
// Held at namespace scope so that the lambda in SetUp can reach it without a capture. SetUp
// empties it, since it outlives the fixture object.
std::vector<Object_id> removed;

class KBase : public World_objects {
protected:
    void SetUp() override
    {
        // The hooks go in after the base SetUp, so nothing that runs there can replace them.
        World_objects::SetUp();
        shell_links.difficulty = [] { return test_difficulty; };
        shell_links.send_object_remove = [](Object_id id) { removed.push_back(id); };
        removed.clear();
    }
};

// A kept block leaves BASE_QUEUED clear and has its :strength read. A dropped one sets the bit and
// leaves strength at 0, which shows that the filter is applied before the ordinary keys are
// stored.
TEST_F(KBase, DifficultyFilterKeepsOrQueuesBeforeAnyKey)
{
    struct Case {
        const char* block;
        std::int32_t difficulty;
        bool kept;
    };
    // A + as the last word extends the match to the levels above the one before it: EASY HARD +
    // accepts EASY, HARD and IMPOSSIBLE but not NORMAL. A + with no level before it lets the
    // tested levels through. Level names match in either case. Once :notlevels has dropped the
    // object, a :levels that names the current difficulty does not bring it back.
    const Case cases[] = {
        {":strength 5 ", DIFFICULTY_EASY, true},
        {"(:levels NORMAL ) :strength 5 ", DIFFICULTY_HARD, false},
        {"(:levels NORMAL ) :strength 5 ", DIFFICULTY_NORMAL, true},
        {"(:levels EASY HARD + ) :strength 5 ", DIFFICULTY_EASY, true},
        {"(:levels EASY HARD + ) :strength 5 ", DIFFICULTY_NORMAL, false},
        {"(:levels EASY HARD + ) :strength 5 ", DIFFICULTY_HARD, true},
        {"(:levels EASY HARD + ) :strength 5 ", DIFFICULTY_IMPOSSIBLE, true},
        {"(:levels + HARD ) :strength 5 ", DIFFICULTY_IMPOSSIBLE, false},  // a + not last does nothing
        {"(:levels + ) :strength 5 ", DIFFICULTY_NETWORKED, true},
        {"(:levels + ) :strength 5 ", DIFFICULTY_IMPOSSIBLE, true},
        {"(:levels easy ) :strength 5 ", DIFFICULTY_EASY, true},
        {"(:notlevels EASY ) (:levels EASY ) :strength 5 ", DIFFICULTY_EASY, false},
        {"(:notlevels EASY HARD ) :strength 5 ", DIFFICULTY_NORMAL, true},
        {"(:notlevels impossible ) :strength 5 ", DIFFICULTY_IMPOSSIBLE, false},
    };
    // Both classes go through the same table, because the filter has to behave alike for each. A
    // new object is made for every row, so a queued bit or a strength from the row before cannot
    // carry over.
    for (sClass* cls : {k_world_class, k_mobile_class})
        for (const Case& c : cases) {
            test_difficulty = c.difficulty;
            Object_id id = new_object(cls);
            read_block(id, c.block);
            sWorld* w = world_part_of(id);
            EXPECT_EQ((w->status & BASE_QUEUED) == 0, c.kept) << cls->name << " " << c.block << " " << c.difficulty;
            EXPECT_EQ(w->strength, c.kept ? 5 : 0) << c.block;
        }
}

// An unknown level word stops the program with a message that names the word and the class, and
// stop_message hands that text back for comparison. A lone + is refused by :notlevels although
// :levels accepts it. When the text ends before the closing bracket, the word read is empty, hence
// the "()" in the last message.
TEST_F(KBase, DifficultyFilterStopsOnWordsItDoesNotKnow)
{
    struct Case {
        const char* block;
        const char* message;
    };
    const Case cases[] = {
        {"(:levels EASY bogus ) ", "Illegal difficulty level (bogus) for K_world"},
        {"(:notlevels + ) ", "Illegal difficulty level (+) for K_world"},
        {"(:levels EASY", "Illegal difficulty level () for K_world"},  // no closing ")"
    };
    for (const Case& c : cases) {
        Object_id id = new_object(k_world_class);
        EXPECT_EQ(stop_message([&] { read_block(id, c.block); }), c.message) << c.block;
    }
}

// The order of the keys in the text does not decide the mask. :space_only beats an :inside_only
// written after it, and :all_environments beats a later :space_only, so "last" means the order in
// which the reader looks for the keys. A block with none of them gets ENV_INSIDE.
TEST_F(KBase, EnvironmentMasksLastKeyPresentWins)
{
    struct Case {
        const char* block;
        std::int32_t mask;
    };
    const Case cases[] = {
        {":strength 1 ", ENV_INSIDE},
        {":space_only T ", ENV_SPACE},
        {":space_only T :inside_only T ", ENV_SPACE},
        {":inside_only T ", ENV_INSIDE},
        {":all_environments T :space_only T ", ENV_ALL},
    };
    for (const Case& c : cases) {
        Object_id w = new_object(k_world_class);
        read_block(w, c.block);
        EXPECT_EQ(k_world_of(w)->env_mask, c.mask) << c.block;
        // The same text is read into a mobile object as well, since its env_mask is reached
        // through a different accessor and must follow the same precedence.
        Object_id m = new_object(k_mobile_class);
        read_block(m, c.block);
        EXPECT_EQ(k_mobile_of(m)->env_mask, c.mask) << c.block;
    }
}

// :sound_vol is an integer scale on which 64 gives 0.5 and 256 is held at 1.0, while :sound_volume
// is taken as it stands, may pass 1.0 and wins when both are given. The attenuation distances are
// multiplied by 1024, so 10 becomes 10240. They are first limited to 2097151 either way, because
// 2097151 x 1024 = 2147482624 still fits in 32 bits.
TEST_F(KBase, SoundKeysScaleClampAndCut)
{
    struct Case {
        const char* block;
        float volume;
        std::int32_t start, end;
        const char* name;
    };
    // The last row shows the length limit of a sound name: 19 characters are kept and the rest is
    // cut off. The first row gives the values that a block without sound keys leaves in place.
    const Case cases[] = {
        {":strength 0 ", 0.5f, 204800, 307200, ""},
        {":sound_vol 256 ", 1.0f, 204800, 307200, ""},
        {":sound_vol 64 ", 0.5f, 204800, 307200, ""},
        {":sound_volume 1.5 :sound_vol 64 ", 1.5f, 204800, 307200, ""},
        {":sound_atten_start 10 :sound_atten_end 20 ", 0.5f, 10240, 20480, ""},
        {":sound_atten_start 99999999 :sound_atten_end -99999999 ", 0.5f, 2097151 * 1024, -2097151 * 1024, ""},
        {":sound hum.wav ", 0.5f, 204800, 307200, "hum.wav"},
        {":sound a_very_long_sound_name.wav ", 0.5f, 204800, 307200, "a_very_long_sound_n"},
    };
    for (const Case& c : cases) {
        Object_id id = new_object(k_world_class);
        read_block(id, c.block);
        sK_world* w = k_world_of(id);
        EXPECT_FLOAT_EQ(w->sound_volume, c.volume) << c.block;
        EXPECT_EQ(w->sound_atten_start, c.start) << c.block;
        EXPECT_EQ(w->sound_atten_end, c.end) << c.block;
        EXPECT_STREQ(w->sound_name, c.name) << c.block;
    }
}

TEST_F(KBase, RenderFlagKeys)
{
    Object_id id = new_object(k_world_class);
    // The flags are compared as a whole, so the test also fails if either key sets a bit besides
    // its own.
    read_block(id, ":vn T :selflit T ");
    EXPECT_EQ(world_part_of(id)->render_flags, EF_POINT_NORMALS | EF_UNLIT);
}

// An item is the object's id after an opening bracket, then the position, then a closing bracket
// on a line of its own. It is written while record_pending is set, and writing it clears the flag.
TEST_F(KBase, ReplayItemOnlyWhileRecordPendingAndPlayedBack)
{
    Object_id id = new_object(k_base_class);
    sK_base* b = k_base_of(id);
    b->pos = {1, -2, 3};
    sfile* f = sfopen(path, "frame.txt", "wb");
    send_msg1(id, engine_sel.video_record, to_msg(f));
    // Of the three sends, this flag lets just the middle one write. The first finds it clear and
    // the third finds it cleared again, so the file must hold a single item.
    b->record_pending = 1;
    send_msg1(id, engine_sel.video_record, to_msg(f));
    EXPECT_EQ(b->record_pending, 0);
    send_msg1(id, engine_sel.video_record, to_msg(f));
    sfclose(f);
    const std::string item = "(" + std::to_string(id) + "\n1 -2 3\n)\n";
    EXPECT_EQ(read("frame.txt"), item);

    // The position is wiped and the not-replayed bit set, so that the checks below can pass only
    // if the replay restores the one and clears the other.
    b->pos = {};
    b->status |= BASE_NOT_REPLAYED;
    f = sfopen(path, "frame.txt", "r");
    char open_item[16];
    // The replay method starts reading after the "(id" token, so the caller has to consume it
    // first. The %15s leaves room for the terminating null in the 16 bytes.
    ASSERT_EQ(std::fscanf(f->stream, "%15s", open_item), 1);
    EXPECT_EQ(send_msg1(id, engine_sel.video_replay, to_msg(f)), 1);
    sfclose(f);
    EXPECT_EQ(b->pos.x, 1);
    EXPECT_EQ(b->pos.y, -2);
    EXPECT_EQ(b->pos.z, 3);
    EXPECT_EQ(b->status & BASE_NOT_REPLAYED, 0);
}

// A plain base object is destroyed inside the kill itself, without a call to world_flush_queues.
// The answer is still its id, although the instance no longer exists.
TEST_F(KBase, KillOfABaseObjectDestroysAtOnce)
{
    Object_id id = new_object(k_base_class);
    EXPECT_EQ(send_msg0(id, engine_sel.kill), id);
    EXPECT_EQ(object_instance(id), nullptr);
}

// A world object is only queued by its kill and stays alive until the queues are flushed. The
// second kill in the same frame must therefore notice that the object is already queued, or a
// second removal would be sent for the same id.
TEST_F(KBase, WorldKillIsDoneOnceAFrame)
{
    Object_id id = new_object(k_world_class);
    world_part_of(id)->list_flags |= LIST_NETMASTER;
    send_msg0(id, engine_sel.kill);
    send_msg0(id, engine_sel.kill);
    EXPECT_EQ(removed, std::vector<Object_id>{id});
    world_flush_queues();
    EXPECT_EQ(object_instance(id), nullptr);
}

TEST_F(KBase, StateLinesRoundTrip)
{
    Object_id id = new_object(k_world_class);
    // The values differ from those a plain block leaves (volume 0.5, end 307200, ENV_INSIDE), so a
    // field that was skipped in saving or loading would show. :sound_atten_end 400 is held as
    // 409600.
    read_block(id, ":sound hum.wav :sound_volume 0.3 :sound_atten_end 400 :space_only T :selflit T ");
    sK_world* w = k_world_of(id);
    w->room = 7;
    w->second_room = 9;
    w->hidden = 1;
    w->pos = {1024, -2048, 99};
    expect_round_trip(id);
    sK_world* copy = k_world_of(load_copy(id));
    EXPECT_STREQ(copy->sound_name, "hum.wav");
    EXPECT_EQ(copy->sound_volume, 0.3f);  // exactly: the line keeps every digit
    EXPECT_EQ(copy->env_mask, ENV_SPACE);
    EXPECT_EQ(copy->render_flags, EF_UNLIT);
}

// The thing and both its rooms share one shape and one position, so the hidden flag is what makes
// the difference between drawn and not drawn.
TEST_F(KBase, AHiddenObjectLosesItsRenderNodeAndRoomsMustAllBeDrawn)
{
    auto cube = Test_mesh::cube(1000);
    Test_shape shape("cube.fsd", &cube->mesh);
    Object_id rooms[2], thing = new_object(k_world_class);
    for (Object_id& r : rooms) {
        r = new_object(k_world_class);
        world_part_of(r)->shape = &shape.shape;
        world_part_of(r)->pos = {0, 0, 20000};
    }
    sK_world* w = k_world_of(thing);
    w->shape = &shape.shape;
    w->pos = {0, 0, 20000};
    for (Object_id id : {rooms[0], rooms[1], thing})
        send_msg0(id, engine_sel.draw);
    EXPECT_EQ(send0(thing, "is_drawn"), 1);
    w->room = rooms[0];
    w->second_room = rooms[1];
    EXPECT_EQ(send0(thing, "in_drawn_room"), 1);
    // Setting hidden does nothing to the render node until the next draw message, which is why the
    // room is drawn again before the question is asked. The first room is still drawn, so the
    // answer 0 shows that one drawn room out of two is not enough.
    k_world_of(rooms[1])->hidden = 1;
    send_msg0(rooms[1], engine_sel.draw);
    EXPECT_EQ(send0(thing, "in_drawn_room"), 0);
    w->hidden = 1;
    send_msg0(thing, engine_sel.draw);
    EXPECT_EQ(w->render_node, nullptr);
    EXPECT_EQ(send0(thing, "is_drawn"), 0);
}

// A class question put to an object of another class is answered with 0 and does not stop the
// program. Callers can thus ask is_world or is_mobile of an object without knowing its class.
TEST_F(KBase, ClassTestsAnswerOneOnlyForTheirClasses)
{
    Object_id w = new_object(k_world_class), m = new_object(k_mobile_class), b = new_object(k_base_class);
    EXPECT_EQ(send0(w, "is_world"), 1);
    EXPECT_EQ(send0(w, "immoveable"), 1);
    EXPECT_EQ(send0(m, "is_world"), 0);
    EXPECT_EQ(send0(m, "is_mobile"), 1);
    EXPECT_EQ(send0(b, "is_mobile"), 0);
    EXPECT_EQ(send1(w, "treat_as_solid", m), 1);
}

}  // namespace

namespace {

// Object a is drawn through its draw message and b through world_draw_per_poly. Both must end with
// a split element that carries the object's id and has six parts, one for each face of the cube,
// with the unlit flag passed on to every part.
TEST_F(KBase, PerPolygonDrawsMarkEveryPart)
{
    auto cube = Test_mesh::cube(1000);
    Test_shape shape("cube.fsd", &cube->mesh);
    Object_id a = new_object(k_world_class), b = new_object(k_world_class);
    for (Object_id id : {a, b}) {
        world_part_of(id)->shape = &shape.shape;
        world_part_of(id)->pos = {0, 0, 20000};
        world_part_of(id)->render_flags = EF_UNLIT;
    }
    send_msg0(a, engine_sel.draw);
    world_draw_per_poly(b);
    for (Object_id id : {a, b}) {
        GElement* e = world_part_of(id)->render_node;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->state, static_cast<std::uint32_t>(E_SPLIT));
        EXPECT_EQ(e->user, id);
        int parts = 0;
        // The parts form a ring with a head node, so the walk starts after the head and ends on
        // reaching it again. The data of a node is an address held as an integer, which has to be
        // cast back to the element.
        for (sList_node* n = e->shape()->parts->next; n != e->shape()->parts; n = n->next, ++parts) {
            auto* part = reinterpret_cast<GElement*>(n->data);
            EXPECT_NE(part->flags & EF_UNLIT, 0u);
            if (id == b) {
                EXPECT_EQ(part->user, b);
            }
        }
        EXPECT_EQ(parts, 6);
    }
}

}  // namespace

namespace {

TEST_F(KBase, WorldFileRecordsPassTheFilterAndSelectTheCommonShapes)
{
    // Static, so that the hook lambda can use it without a capture. It keeps its contents between
    // runs of the test in one process, hence the clear.
    static std::vector<std::int32_t> folders;
    folders.clear();
    shell_links.set_directories = [](std::int32_t kind) { folders.push_back(kind); };
    test_difficulty = DIFFICULTY_HARD;
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // written before load_worldfile opens it. The filter keys stand after :strength in the first
    // record and before it in the second, and must work in both places.
    std::ofstream(dir + "level.wld") << "ZRQPC 5\n"
                                        "K_world keep 1 2 3 0 0 0 nil ( :strength 7 (:levels HARD + ) )\n"
                                        "K_mobile drop 0 0 0 0 0 0 nil ( (:notlevels hard ) :strength 7 )\n"
                                        "Paths\n";
    sList_node* made = list_new();
    load_worldfile(path, "level.wld", made);
    // The dropped object is still made and listed, with its queued bit set, so the count is two.
    // The list is a ring, which makes next the first object made and prev the last.
    ASSERT_EQ(list_count(made), 2);
    auto keep = static_cast<Object_id>(made->next->data), drop = static_cast<Object_id>(made->prev->data);
    EXPECT_EQ(world_part_of(keep)->strength, 7);
    EXPECT_EQ(world_part_of(keep)->pos.x, 1024);
    EXPECT_EQ(world_part_of(keep)->status & BASE_QUEUED, 0);
    EXPECT_NE(world_part_of(drop)->status & BASE_QUEUED, 0);
    EXPECT_EQ(world_part_of(drop)->strength, 0);
    // pre_load and post_load reach each object twice; each selects the common folder.
    EXPECT_EQ(folders, std::vector<std::int32_t>(8, SHAPES_COMMON));
    list_free(made);
}

}  // namespace

namespace {

// One call of the add_object_sound hook, with its arguments in the order they were passed.
struct Started {
    Object_id owner;
    std::int32_t sound;
    float volume;
    std::int32_t priority, loops, start, end;
};
std::vector<Started> started;

TEST_F(KBase, SwitchingWorldsStartsTheLoopingSound)
{
    started.clear();
    // The hook knows a single name and answers 0 for others. An answer of 0 must keep the object
    // from starting a sound.
    shell_links.find_or_add_sound = [](const char* name) { return std::strcmp(name, "hum.wav") == 0 ? 5 : 0; };
    shell_links.add_object_sound = [](Object_id owner, std::int32_t sound, float volume, std::int32_t priority,
                                      std::int32_t loops, std::int32_t start, std::int32_t end) {
        started.push_back({owner, sound, volume, priority, loops, start, end});
        return 0;
    };
    // Two of the four objects must stay silent: quiet names no sound, and unknown names one that
    // the hook cannot find.
    Object_id w = new_object(k_world_class), m = new_object(k_mobile_class), quiet = new_object(k_world_class),
              unknown = new_object(k_world_class);
    read_block(w, ":sound hum.wav :sound_vol 64 :sound_atten_start 10 ");
    read_block(m, ":sound hum.wav :sound_atten_end 20 ");
    read_block(unknown, ":sound none.wav ");
    for (Object_id id : {w, m, quiet, unknown})
        send0(id, "switching_worlds");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].owner, w);
    EXPECT_EQ(started[0].sound, 5);
    EXPECT_FLOAT_EQ(started[0].volume, 0.5f);
    EXPECT_EQ(started[0].priority, 8);
    EXPECT_EQ(started[0].loops, -1);
    // The distances arrive already scaled: 10 x 1024 = 10240 from the key, and 307200 for the end
    // that the block does not give.
    EXPECT_EQ(started[0].start, 10240);
    EXPECT_EQ(started[0].end, 307200);
    EXPECT_EQ(started[1].owner, m);
    EXPECT_EQ(started[1].end, 20480);
}

}  // namespace
