/*
 * Checks how text lines for shots, guns and blasts become the weapon tables. The tests write
 * weaps.dat, delivery.dat and blast.dat, read them, bind the links and then look records up by
 * kind, or by kind and level. Bad input is judged by the text of the stop it causes, lesser
 * trouble by an on-screen notice. The tables are global and outlive a read, so tests that loop
 * over whole file sets free them before each case, while the re-read test relies on them staying
 * filled.
 */
#include "game/weapons_fixture.h"

#include "Code/objects/notices.h"
#include "game/notice_lines.h"

#include <algorithm>

namespace {

// Looks at the names requested, not at what loaded, so a test can also prove that a shape was
// never asked for.
bool asked_for(const Weapon_shapes& s, const char* name)
{
    return std::find(s.asked.begin(), s.asked.end(), name) != s.asked.end();
}

}  // namespace

TEST_F(Weapon_tables, AGoodSetFillsTheTables)
{
    read_weapon_files();
    bind_weapons_links();
    const Projectile_kind* k3 = projectile_kind(3);
    ASSERT_NE(k3, nullptr);
    EXPECT_EQ(k3->kind, 3);
    EXPECT_EQ(k3->damage, 103);
    // The file's life is stored times eight: 200 becomes 1600.
    EXPECT_EQ(k3->life, 200 * 8);
    EXPECT_EQ(k3->detonation, ON_CONTACT);
    EXPECT_STREQ(k3->shape_name, "shot3.fsd");
    EXPECT_EQ(k3->shape, shape("shot3.fsd"));

    const Weapon_record* r = weapon_record(1, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "gun12");
    // Reload is scaled by eight like a life, speed by ten: 30 and 40 in the file are held as 240
    // and 400.
    EXPECT_EQ(r->reload, 30 * 8);
    EXPECT_EQ(r->speed, 40 * 10);
    EXPECT_EQ(r->cost_2, 10);
    EXPECT_EQ(r->cost_3, 1);
    EXPECT_STREQ(r->gun_shape_name, "gun1.fsd");
    EXPECT_STREQ(r->second_shape_name, "fwd1.fsd");
    EXPECT_STREQ(r->flash_shape_name, "flash.fsd");
    // Barrels of the gun kinds are loaded with their 'x' twins; robot kinds are not.
    EXPECT_TRUE(asked_for(shapes, "xun1.fsd"));
    EXPECT_TRUE(asked_for(shapes, "xwd1.fsd"));
    // A twin's name has 'x' in place of the first letter, so gun1.fsd gives xun1.fsd. The flash is
    // not a barrel, and its would-be twin must not be requested.
    EXPECT_FALSE(asked_for(shapes, "xlash.fsd"));
    const Weapon_record* flare = weapon_record(0, 0);
    EXPECT_EQ(flare->gun_shape_name, nullptr);
    EXPECT_EQ(flare->flash_shape_name, nullptr);

    const Blast_kind* b = blast_kind(3);
    EXPECT_STREQ(b->name, "rocket");
    // Blast radii are scaled by 1024 as they are stored; the two damages are kept as written.
    EXPECT_EQ(b->inner_radius, 2 * 1024);
    EXPECT_EQ(b->outer_radius, 6 * 1024);
    EXPECT_EQ(b->full_damage, 400);
    EXPECT_EQ(b->edge_damage, 50);
    EXPECT_EQ(blast_kind(4)->inner_radius, 0);

    EXPECT_EQ(blakbomb_shape, shape("blakbomb.fsd"));
    EXPECT_EQ(telebomb_shape, shape("telebomb.fsd"));
    EXPECT_NE(weapon_sel.cs_fire, nullptr);
    EXPECT_EQ(weapon_sel.null_method, getsym("NULL"));
}

TEST_F(Weapon_tables, RecordLookupStaysInsideTheTable)
{
    EXPECT_NE(weapon_record(17, 3), nullptr);
    // The table is one flat array of 18 kinds with 4 levels each, so (17, 3) is index 17 * 4 + 3 =
    // 71, the last one. Level 4 must be refused by its own check: (0, 4) would otherwise land on
    // index 4, the record of (1, 0).
    EXPECT_EQ(weapon_record(17, 3), weapon_record(0, 0) + 17 * 4 + 3);
    EXPECT_EQ(weapon_record(18, 0), nullptr);
    EXPECT_EQ(weapon_record(0, 4), nullptr);
    EXPECT_EQ(weapon_record(-1, 0), nullptr);
    EXPECT_EQ(projectile_kind(18), nullptr);
    EXPECT_EQ(blast_kind(-1), nullptr);
}

TEST_F(Weapon_tables, EachKindOfBadLineStopsWithItsLineAndType)
{
    const std::string weaps = good_weaps(), delivery = good_delivery(), blast = good_blast();
    auto lines = [](const std::string& s) { return std::to_string(std::count(s.begin(), s.end(), '\n') + 1); };
    struct Case {
        // The same number picks the entry in file_names and good and is the data type quoted in
        // the stop message. Its order differs from the arguments of write_files, which take
        // delivery before blast.
        int file;  // 0 weaps, 1 blast, 2 delivery
        const char* line;
    };
    // The scaled fields must be checked after scaling: 300000000 fits in 32 bits, but times 10 or
    // times 8 it passes 2147483647, as does 3000000 times 1024.
    const Case cases[] = {
        {0, "18 150 0 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},      // kind past the table
        {0, "-1 150 0 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},      // negative kind
        {0, "1 150 0 0 0 0 0 0 0 50001 0 ON_CONTACT s.fsd"},     // life too long
        {0, "1 150 2 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},       // a switch above 1
        {0, "1 x150 0 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},      // a number starting with a letter
        {0, "1 -5 0 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},        // a negative number
        {0, "1 150 0 0 0 0 0 0 0 100 0 BOOM s.fsd"},             // no such detonation
        {0, "1 150 0 0 0 0 0 0 0 100 0 ON_CONTACT 9s.fsd"},      // a name starting with a digit
        {0, "1 150 0 0 0 0 0 0 0 100 0 ON_CONTACT"},             // a field short
        {0, "1 99999999999 0 0 0 0 0 0 0 100 0 ON_CONTACT s.fsd"},  // past 32 bits
        {2, "1 4 gun NULL NULL 30 40 1 0 0 0 0 NULL"},           // level past the table
        {2, "19 1 gun NULL NULL 30 40 1 0 0 0 0 NULL"},          // kind past the table
        {2, "1 1 null NULL NULL 30 40 1 0 0 0 0 NULL"},          // the name may not be NULL
        {2, "1 1 gun NULL NULL 30 300000000 1 0 0 0 0 NULL"},    // speed x 10 past 32 bits
        {2, "1 1 gun NULL NULL 300000000 40 1 0 0 0 0 NULL"},    // reload x 8 past 32 bits
        {2, "1 1 gun NULL NULL 30 40 257 0 0 0 0 NULL"},         // too many per shot
        {1, "18 big 2 6 400 50"},                                // blast of no kind
        {1, "1 bang"},                                           // the line ends after the name
        {1, "1 bang 2 3000000 400 50"},                          // radius x 1024 past 32 bits
    };
    static const char* const file_names[] = {"weaps.dat", "blast.dat", "delivery.dat"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        free_weapon_tables();
        const std::string* good[] = {&weaps, &blast, &delivery};
        // Restores all three files, since the case before left its bad line in one of them.
        write_files(weaps, delivery, blast);
        write(file_names[c.file], *good[c.file] + c.line + "\n");
        EXPECT_EQ(stop_message([] { read_weapon_files(); }),
                  "read_cs_data Error in line " + lines(*good[c.file]) + " of data type " + std::to_string(c.file) +
                      " file\n(line " + lines(*good[c.file]) + " of " + file_names[c.file] + ")");
    }
}

TEST_F(Weapon_tables, MissingFilesAndShapesStopWithTheirMessages)
{
    struct Case {
        const char* remove;         // a file to delete, or ""
        const char* missing_shape;  // a shape that does not load, or ""
        std::string weaps;
        const char* message;
    };
    std::string without_5 = good_weaps();
    without_5.erase(without_5.find("\n5 ") + 1, without_5.find("\n6 ") - without_5.find("\n5 "));
    const Case cases[] = {
        {"weaps.dat", "", good_weaps(), "File weaps.dat does not exist in the game directory"},
        {"delivery.dat", "", good_weaps(), "File delivery.dat does not exist in the game directory"},
        {"blast.dat", "", good_weaps(), "File blast.dat does not exist in the game directory"},
        {"", "", without_5, "No shape defined for weapon 5 in weapons file\n(weaps.dat has no line for weapon 5)"},
        {"", "", "", "No shape defined for weapon 0 in weapons file\n(weaps.dat is empty)"},
        {"", "", "# only a comment\n\n", "No shape defined for weapon 0 in weapons file\n(weaps.dat is empty)"},
        {"", "shot4.fsd", good_weaps(), "Unable to read shape shot4.fsd for weapon 4\n(line 6 of weaps.dat)"},
        {"", "blakbomb.fsd", good_weaps(), "Blakbomb.fsd not found"},
        {"", "telebomb.fsd", good_weaps(), "telebomb.fsd not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        free_weapon_tables();
        write_files(c.weaps, good_delivery(), good_blast());
        // An empty name would make the path the test directory itself.
        if (c.remove[0])
            std::filesystem::remove(dir + c.remove);
        // Assigned rather than added to, so the shape missing in the last case loads again.
        shapes.missing = {c.missing_shape};
        EXPECT_EQ(stop_message([] { read_weapon_files(); }), c.message);
        // Binding also runs after a stop, on whatever the interrupted read left in the tables.
        bind_weapons_links();
    }
}

// An empty delivery or blast table would leave the guns or the blasts
// without their records and no word: it is said on screen.
TEST_F(Weapon_tables, AnEmptyDeliveryOrBlastTableIsSaidOnScreen)
{
    struct Case {
        const char* empty;  // "" none
        const char* notice;
    } cases[] = {
        {"", ""},
        {"delivery.dat", "The weapon table delivery.dat is empty: the guns have no shapes, names or shots."},
        {"blast.dat", "The weapon table blast.dat is empty: the blasts have no reach or damage."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty);
        free_weapon_tables();
        write_files(good_weaps(), good_delivery(), good_blast());
        // The file still exists but holds only blank lines; a missing file would stop the read
        // instead.
        if (*c.empty)
            write(c.empty, "\n\n");
        // Clears the notices of the case before, so the comparison below sees this case's alone.
        notices_reset_state();
        EXPECT_EQ(stop_message([] { read_weapon_files(); }), "<no stop>");
        bind_weapons_links();
        EXPECT_EQ(korv_test::notice_lines(), korv_test::one_notice(c.notice));
    }
    notices_reset_state();
}

TEST_F(Weapon_tables, LinesAtTheEdgesOfTheGrammar)
{
    struct Case {
        std::int32_t type;
        const char* line;
        std::int32_t accepted;
    };
    // A blast line may end after its name only if something follows the name, if just a space: "1
    // bang " passes and "1 bang" does not.
    const Case cases[] = {
        {CS_WEAPS, "", 1},
        {CS_WEAPS, "   \t ", 1},
        {CS_WEAPS, "  # a comment", 1},
        {CS_WEAPS, "2 150 0 0 0 0 0 0 0 50000 0 on_contact s.fsd", 1},   // lower-case word, longest life
        {CS_WEAPS, "5 150 0 0 0 0 0 0 0 100 0 ON_DEATH s.fsd extra", 1},  // a 14th field is ignored
        {CS_WEAPS, "2 150 0 0 0 0 0 0 0 50000 0 ON_DEATH s.fsd # c", 1},
        {CS_BLAST, "1 bang # only a name", 1},
        {CS_BLAST, "1 bang ", 1},
        {CS_BLAST, "1 bang", 0},
        {CS_DELIVERY, "1 1 gun Null NULL 30 40 1 0 0 0 0 NULL", 1},
        {CS_DELIVERY, "1 1 gun NULL NULL 30 40 256 0 0 0 0 NULL", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The parser takes a writable buffer, so the literal is copied first. The copy dies with
        // each pass, yet the names are still read after the loop: the tables must hold their own.
        std::string text = c.line;
        EXPECT_EQ(parse_cs_line(text.data(), c.type), c.accepted);
    }
    EXPECT_EQ(projectile_kind(2)->life, 400000);
    // The tables are not freed between cases, so the last accepted line for a kind wins: ON_DEATH
    // replaces the earlier on_contact.
    EXPECT_EQ(projectile_kind(2)->detonation, ON_DEATH);
    EXPECT_STREQ(blast_kind(1)->name, "bang");
    EXPECT_EQ(blast_kind(1)->inner_radius, 0);
    // The word NULL is matched in any case, here as "Null", and is stored as a null pointer, not
    // as text.
    EXPECT_EQ(weapon_record(1, 1)->gun_shape_name, nullptr);
    // 256 is the highest count accepted; 257 is refused in the bad-line test.
    EXPECT_EQ(weapon_record(1, 1)->count, 256);
}

TEST_F(Weapon_tables, AReReadReplacesWhatTheFilesSayAndKeepsTheRest)
{
    read_weapon_files();
    bind_weapons_links();
    // These files would not do for a first read, as weaps.dat lacks kind 0. The re-read accepts
    // them because it lays them over filled tables.
    write_files("3 999 0 0 0 0 0 0 0 300 0 ON_DEATH rocket.fsd\n", "1 2 big gun9.fsd NULL 10 90 2 0 0 0 0 NULL\n",
                "");
    reread_weapon_files();
    bind_weapons_links();
    EXPECT_EQ(projectile_kind(3)->damage, 999);
    EXPECT_EQ(projectile_kind(3)->shape, shape("rocket.fsd"));
    EXPECT_EQ(projectile_kind(4)->damage, 104);
    EXPECT_STREQ(weapon_record(1, 2)->name, "big");
    EXPECT_EQ(weapon_record(1, 2)->speed, 900);
    // A line replaces its whole record: the NULL here clears the flash.fsd of the first read
    // instead of leaving it.
    EXPECT_EQ(weapon_record(1, 2)->flash_shape_name, nullptr);
    // Replacement goes by kind and level together, so level 1 of the same kind keeps its old
    // record.
    EXPECT_STREQ(weapon_record(1, 1)->name, "gun11");
    // The empty blast.dat wipes nothing.
    EXPECT_EQ(blast_kind(3)->full_damage, 400);
}
