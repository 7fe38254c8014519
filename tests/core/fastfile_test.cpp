/*
 * Packs small archives in a scratch folder and reads their members back through the ordinary file
 * calls. The tests cover name matching, damaged headers, the searched range of entries, write
 * modes, several roots and an archive replaced while in use. Most follow one path: pack bytes in
 * memory, perhaps spoil a field, write them as the archive, then open a member through an spath.
 * The archive name is global state, so teardown clears it after each test.
 */
#include "core/fastfile.h"
#include "core/fileio.h"

#include "core/file_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// sfgetc gives a negative number at the end. Keeping the result in an int tells a 0xFF byte, such
// as the last one of wall.pcx, from that end.
std::string slurp(sfile* f)
{
    std::string out;
    for (int c; (c = sfgetc(f)) >= 0;)
        out.push_back(static_cast<char>(c));
    return out;
}

sFastfile_member member(const std::string& name, const std::string& text)
{
    return {name, std::vector<std::uint8_t>(text.begin(), text.end()), true};
}

// GUI.DAT is entry 0 and SIM.IOM entry 1, an order the tests that patch the directory depend on.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::vector<std::uint8_t> two_members()
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(fastfile_pack({member("GUI.DAT", "gui data"), member("SIM.IOM", "sim map")}, bytes));
    return bytes;
}

// Stores the number low byte first: 100000 (0x186A0) becomes A0 86 01 00. The four bytes at the
// offset must already exist.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class Fastfile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fileio_setup(), 1); }
    void TearDown() override
    {
        fileio_tidyup();
        set_fastfile_name(nullptr);
    }
    spath* folder(const std::string& rel)
    {
        tree.folder(rel);
        spath* p = new_spath(tree.path(rel).c_str(), nullptr);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Returns a marker for a file that cannot be opened, so that it differs from an empty one,
    // which gives an empty string.
    std::string read_member(spath* p, const char* name)
    {
        sfile* f = sfopen(p, name, "rb");
        if (!f)
            return "<none>";
        std::string s = slurp(f);
        sfclose(f);
        return s;
    }
    Scratch_tree tree;
};

TEST_F(Fastfile, PackedMembersReadBackOneByOne)
{
    // The nameless last member makes the first pack fail; once it is popped, the same list packs.
    std::vector<sFastfile_member> members = {
        member("ROOM.DAT", "ZRQPC 5\n"),
        {"wall.pcx", {0x0A, 0x05, 0x01, 0x1A, 0x00, 0xFF}, false},
        member("D\\FONT69", "font"),
        member("", "x"),
    };
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(fastfile_pack(members, bytes));  // empty name
    members.pop_back();
    // The name has 13 characters, one more than the 12 bytes an entry has for it.
    EXPECT_FALSE(fastfile_pack({member("THIRTEEN.CHAR", "x")}, bytes));
    ASSERT_TRUE(fastfile_pack(members, bytes));
    tree.file("d/FASTFILE.DAT", bytes);
    spath* p = new_spath(tree.path("d").c_str(), nullptr);
    ASSERT_NE(p, nullptr);
    for (const sFastfile_member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(read_member(p, m.name.c_str()), std::string(m.data.begin(), m.data.end()));
        // Filled beforehand to show that the old contents are replaced, not added to.
        std::vector<std::uint8_t> whole = {1, 2, 3};
        EXPECT_EQ(sfread_whole(p, m.name.c_str(), whole), 1);
        EXPECT_EQ(whole, m.data);  // the member alone, never bytes of the next one
    }
    std::vector<std::uint8_t> whole = {1};
    EXPECT_EQ(sfread_whole(p, "ABSENT.DAT", whole), 0);
    EXPECT_TRUE(whole.empty());
    // Both the case and the slash differ from the stored name, and it still matches.
    EXPECT_EQ(read_member(p, "d/font69"), "font");
}

TEST_F(Fastfile, BadHeadersMakeTheArchiveAbsent)
{
    struct Case {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&);
    };
    // Offsets patched here: header size at 8, flags at 12, first entry at 20, entry count at 24.
    // The directory starts at 28, where each entry has its name, then the member's offset at 12
    // and its length at 16. The count runs from the first entry, so first 1 with count 2 asks for
    // an entry 2 that does not exist. The huge count would overflow a directory size worked out in
    // 32 bits.
    const Case cases[] = {
        {"wrong magic", [](std::vector<std::uint8_t>& b) { b[7] = '2'; }},
        {"flags bit 0", [](std::vector<std::uint8_t>& b) { put_u32(b, 12, 1); }},
        {"header size below 28", [](std::vector<std::uint8_t>& b) { put_u32(b, 8, 27); }},
        {"header size past the file", [](std::vector<std::uint8_t>& b) { put_u32(b, 8, 100000); }},
        {"negative first", [](std::vector<std::uint8_t>& b) { put_u32(b, 20, 0xFFFFFFFF); }},
        {"negative count", [](std::vector<std::uint8_t>& b) { put_u32(b, 24, 0xFFFFFFFF); }},
        {"short directory", [](std::vector<std::uint8_t>& b) { put_u32(b, 24, 3); }},
        {"huge count", [](std::vector<std::uint8_t>& b) { put_u32(b, 24, 0x7FFFFFFF); }},
        {"first past the directory", [](std::vector<std::uint8_t>& b) { put_u32(b, 20, 1); }},
        {"member past the file", [](std::vector<std::uint8_t>& b) { put_u32(b, 28 + 12, 0xFFFFFFF0); }},
        {"member too long", [](std::vector<std::uint8_t>& b) { put_u32(b, 28 + 16, 0x10000); }},
        {"truncated header", [](std::vector<std::uint8_t>& b) { b.resize(20); }},
        {"truncated directory", [](std::vector<std::uint8_t>& b) { b.resize(40); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = two_members();
        c.spoil(bytes);
        // A folder for each case, so that nothing remembered of one archive can answer for the
        // next.
        std::string rel = "bad" + std::to_string(n++);
        spath* p = folder(rel);
        tree.file(rel + "/FASTFILE.DAT", bytes);
        EXPECT_EQ(read_member(p, "gui.dat"), "<none>");
    }
}

TEST_F(Fastfile, OnlyEntriesFromFirstAreSearched)
{
    std::vector<std::uint8_t> bytes = two_members();
    // Entry 0 is still in the file, but with first 1 and count 1 only SIM.IOM can be found.
    put_u32(bytes, 20, 1);
    put_u32(bytes, 24, 1);
    spath* p = folder("d");
    tree.file("d/FASTFILE.DAT", bytes);
    EXPECT_EQ(read_member(p, "gui.dat"), "<none>");
    EXPECT_EQ(read_member(p, "sim.iom"), "sim map");
}

TEST_F(Fastfile, NamesMustMatchTheWholeEntry)
{
    spath* p = folder("d");
    tree.file("d/FASTFILE.DAT", two_members());
    struct Case {
        const char* name;
        const char* expected;
    };
    // Case is ignored, but a shorter or longer name is no match, nor is one with a parent folder
    // in front.
    const Case cases[] = {
        {"gui.dat", "gui data"}, {"Gui.Dat", "gui data"}, {"GUI.D", "<none>"}, {"GUI", "<none>"},
        {"GUI.DATX", "<none>"},  {"", "<none>"},          {"..\\gui.dat", "<none>"},
        {"averylongname.dat", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_member(p, c.name), c.expected) << c.name;
}

TEST_F(Fastfile, WriteModesNeverReachTheArchive)
{
    spath* p = folder("d");
    std::vector<std::uint8_t> bytes = two_members();
    tree.file("d/FASTFILE.DAT", bytes);
    // Even the modes that start by reading are refused, since they also allow writing.
    for (const char* mode : {"w", "wb", "a", "ab", "r+", "rb+", "w+"}) {
        SCOPED_TRACE(mode);
        sfile* f = sffopen(p, "sim.iom", mode);
        EXPECT_EQ(f, nullptr);
        sfclose(f);
    }
    // sfopen makes a loose file instead: it has no archive entry, and the archive keeps its bytes.
    sfile* f = sfopen(p, "sim.iom", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entry, nullptr);
    sfclose(f);
    EXPECT_EQ(tree.read("d/FASTFILE.DAT"), std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(tree.exists("d/sim.iom"));
}

TEST_F(Fastfile, ArchiveNameIsSettableAndFoundInAnyCase)
{
    spath* p = folder("d");
    tree.file("d/KORVSTEL.ZAP", two_members());
    // Until the name is set, this archive is just another file in the folder.
    EXPECT_EQ(read_member(p, "gui.dat"), "<none>");
    set_fastfile_name("korvstel.zap");
    EXPECT_EQ(read_member(p, "gui.dat"), "gui data");
}

TEST_F(Fastfile, FirstArchiveHoldingTheMemberWins)
{
    tree.folder("r1/data");
    tree.folder("r2/data");
    std::vector<std::uint8_t> first, second;
    // The first root's archive is valid but lacks GUI.DAT, so the search has to go on to the
    // second root.
    ASSERT_TRUE(fastfile_pack({member("OTHER.DAT", "other")}, first));
    ASSERT_TRUE(fastfile_pack({member("GUI.DAT", "second gui")}, second));
    tree.file("r1/data/FASTFILE.DAT", first);
    tree.file("r2/data/FASTFILE.DAT", second);
    spath* p = new_spath("data", new_dir_string(tree.path("r1").c_str(), nullptr));
    ASSERT_NE(p, nullptr);
    p->roots.push_back(new_dir_string(tree.path("r2").c_str(), nullptr));
    EXPECT_EQ(read_member(p, "gui.dat"), "second gui");
    EXPECT_EQ(read_member(p, "other.dat"), "other");
}

TEST_F(Fastfile, ChangedArchiveIsReadAgain)
{
    spath* p = folder("d");
    tree.file("d/FASTFILE.DAT", two_members());
    // Held open while the archive is replaced, to show that reading the new directory does not
    // free the entries of the old one.
    sfile* open_member = sfopen(p, "gui.dat", "rb");
    ASSERT_NE(open_member, nullptr);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(fastfile_pack({member("NEW.DAT", "a new member, longer than before")}, bytes));
    tree.file("d/FASTFILE.DAT", bytes);
    EXPECT_EQ(read_member(p, "new.dat"), "a new member, longer than before");
    EXPECT_STREQ(open_member->entry->name, "GUI.DAT");  // entries of an open member stay valid
    sfclose(open_member);
}

TEST_F(Fastfile, PackerToolPacksAFolder)
{
    tree.file("src/Room.dat", "room\n");
    tree.file("src/D/font69", "font");
    tree.folder("out");
    std::string tool = std::string(KORV_BINARY_DIR) + "/tools/mkfastfile";
    // The output goes outside the source folder, so the archive cannot become one of its own
    // members.
    std::string cmd = tool + " " + tree.path("src") + " " + tree.path("out/FASTFILE.DAT") + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    spath* p = new_spath(tree.path("out").c_str(), nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_member(p, "room.dat"), "room\n");
    // A file in a subfolder is stored under its relative path and found with a backslash.
    EXPECT_EQ(read_member(p, "d\\font69"), "font");

    // At 19 characters the name does not fit an entry, and the tool must report failure through
    // its exit status.
    tree.file("src/muchtoolongname.dat", "x");
    EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
}

}  // namespace
