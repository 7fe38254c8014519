/*
 * Exercises the file layer against real folders and archives built in a scratch tree. A test
 * writes loose files or a packed FASTFILE.DAT, makes a search path with new_spath, opens names
 * through sfopen and compares what comes back, through the handle or straight from disk. The layer
 * keeps global state, so the fixture sets it up before a test and tidies it up afterwards. The
 * last two tests work on path strings alone.
 */
#include "core/fastfile.h"
#include "core/fileio.h"
#include "core/fileio_path.h"
#include "core/fileio_temp.h"
#include "core/tokens.h"

#include "core/file_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

// Reads through sfgetc until it returns a negative value, so the text ends where the layer says
// the file or member ends. The handle stays open for the caller to close.
std::string slurp(sfile* f)
{
    std::string out;
    for (int c; (c = sfgetc(f)) >= 0;)
        out.push_back(static_cast<char>(c));
    return out;
}

// A packing failure is recorded without stopping the test, because ASSERT cannot be used in a
// function that returns a value.
std::vector<std::uint8_t> pack(std::vector<sFastfile_member> members)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(fastfile_pack(members, bytes));
    return bytes;
}

sFastfile_member member(const std::string& name, const std::string& text, bool is_text = true)
{
    return {name, std::vector<std::uint8_t>(text.begin(), text.end()), is_text};
}

class Fileio : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fileio_setup(), 1); }
    void TearDown() override
    {
        fileio_tidyup();
        set_fastfile_name(nullptr);
    }
    Scratch_tree tree;
};

TEST_F(Fileio, SearchPathResolvesNamesAsWindowsDataExpects)
{
    tree.file("r1/Data/Gui.DAT", "loose gui");
    tree.file("r1/Data/Sub/deep.txt", "deep");
    // This file exists on disk, so a null result for it shows a refusal and not a mere miss.
    tree.file("r1/secret.txt", "outside the root");
    tree.file("r2/data/extra.txt", "loose extra");
    // gui.dat and extra.txt are also loose files with other contents, so the text read tells which
    // source won.
    tree.file("r1/Data/FASTFILE.DAT", pack({member("gui.dat", "packed gui"), member("EXTRA.TXT", "packed extra"),
                                            member("onlypack.txt", "packed only")}));
    const char* r1 = new_dir_string(tree.path("r1").c_str(), nullptr);
    const char* r2 = new_dir_string(tree.path("r2").c_str(), nullptr);
    ASSERT_TRUE(r1 && r2);
    spath* path = new_spath("DATA", r1);
    ASSERT_NE(path, nullptr);
    path->roots.push_back(r2);

    struct Case {
        const char* name;
        const char* expected;  // null: not found
    };
    // The longest climb goes from Data/Sub to Data, to r1, to the scratch root and back down to
    // r1/secret.txt, which exists; it must still be refused.
    const Case cases[] = {
        {"gui.dat", "loose gui"},          // loose before archive, any case
        {"GUI.DAT", "loose gui"},
        {"extra.txt", "loose extra"},      // loose in the second root beats a member in the first
        {"onlypack.txt", "packed only"},   // then the archive
        {"sub\\DEEP.TXT", "deep"},         // backslashes and case in folders
        {"sub/deep.txt", "deep"},
        {"sub\\..\\gui.dat", "loose gui"}, // climbing back inside the root is fine
        {"..\\secret.txt", nullptr},       // leaves the root
        {"sub\\..\\..\\..\\r1\\secret.txt", nullptr},
        {"/etc/passwd", nullptr},          // absolute
        {"\\etc\\passwd", nullptr},
        {"C:\\data\\gui.dat", nullptr},
        {"\\\\server\\gui.dat", nullptr},
        {"missing.txt", nullptr},
        {"sub", nullptr},                  // a folder is no file
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sfile* f = sfopen(path, c.name, "r");
        if (!c.expected) {
            EXPECT_EQ(f, nullptr);
            sfclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(slurp(f), c.expected);
        EXPECT_EQ(sfclose(f), 1);
    }
}

TEST_F(Fileio, NewSpathNeedsRelativeUnderRootAndAbsoluteAlone)
{
    tree.folder("root/Levels");
    const char* root = new_dir_string(tree.path("root").c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root[std::strlen(root) - 1], '/');

    struct Case {
        std::string directory;
        bool with_root;
        bool made;
    };
    // The folder on disk is Levels, so the lower and upper case spellings need a case-blind match.
    // The ".." case names a folder that does exist, the scratch root, and is turned down for
    // leaving the path's root.
    const Case cases[] = {
        {"levels", true, true},
        {"LEVELS\\", true, true},
        {"levels", false, false},                      // relative without a root
        {tree.path("root/Levels"), true, false},       // absolute under a root
        {tree.path("root/Levels"), false, true},
        {"C:\\game\\levels", false, false},            // drive forms find nothing
        {"\\\\server\\share", false, false},
        {"missing", true, false},
        {"..", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        spath* p = new_spath(c.directory.c_str(), c.with_root ? root : nullptr);
        EXPECT_EQ(p != nullptr, c.made);
        if (p) {
            EXPECT_EQ(p->directory[std::strlen(p->directory) - 1], '/');
        }
        free_spath(p);
    }
}

TEST_F(Fileio, PathKeptPastTidyUpIsNotFreedTwice)
{
    tree.folder("kept");
    spath* kept = new_spath(tree.path("kept").c_str(), nullptr);
    ASSERT_NE(kept, nullptr);
    spath* twice = new_spath(tree.path("kept").c_str(), nullptr);
    free_spath(twice);
    free_spath(twice);  // a second free of the same path does nothing
    fileio_tidyup();
    free_spath(kept);   // tidy-up already freed it: the holder's late free is harmless
    ASSERT_EQ(fileio_setup(), 1);
}

TEST_F(Fileio, ModesGiveBinaryFlagAndWindowsLineEnds)
{
    tree.folder("out");
    spath* path = new_spath(tree.path("out").c_str(), nullptr);
    ASSERT_NE(path, nullptr);
    struct Case {
        const char* mode;
        std::int32_t binary;
    };
    // The mode changes the binary flag but not the bytes: the three writes give the same file, and
    // each one replaces what was there before.
    const Case cases[] = {{"w", 0}, {"wt", 0}, {"wb", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        sfile* f = sfopen(path, "lines.txt", c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->binary, c.binary);
        EXPECT_EQ(sfputs(f, "one"), 1);
        std::int32_t n = 7;
        EXPECT_EQ(sfwrite_int(f, &n), 1);
        EXPECT_EQ(sfwrite_newline(f), 1);
        EXPECT_EQ(sfclose(f), 1);
        // sfputs adds a line end after "one", sfwrite_int puts a space after the number, and
        // sfwrite_newline supplies the last "\r\n".
        EXPECT_EQ(tree.read("out/lines.txt"), "one\r\n7 \r\n");
    }
    for (const char* mode : {"r", "rt", "rb"}) {
        SCOPED_TRACE(mode);
        sfile* f = sfopen(path, "LINES.TXT", mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->binary, 1);  // every read is binary
        EXPECT_EQ(slurp(f), "one\r\n7 \r\n");
        sfclose(f);
    }
}

TEST_F(Fileio, WriteReplacesTheTargetOnlyAtClose)
{
    tree.file("saves/Save1.sav", "old game");
    spath* path = new_spath(tree.path("saves").c_str(), nullptr);
    ASSERT_NE(path, nullptr);
    sfile* f = sfopen(path, "save1.sav", "wb");
    ASSERT_NE(f, nullptr);
    const char text[] = "new game";
    // The size leaves out the terminating zero, which gives 8 bytes; the result 1 means success
    // and is not a byte count.
    ASSERT_EQ(sfwrite(f, text, 1, sizeof text - 1), 1);
    // Without the flush, the old contents could just mean that the new bytes were still in the
    // stream's buffer. With it, they must have gone to another file.
    std::fflush(f->stream);
    EXPECT_EQ(tree.read("saves/Save1.sav"), "old game");
    EXPECT_EQ(sfclose(f), 1);
    // The existing spelling is kept and no temporary is left behind.
    EXPECT_EQ(tree.read("saves/Save1.sav"), "new game");
    EXPECT_EQ(tree.names_in("saves"), std::vector<std::string>{"Save1.sav"});

    // A writer that dies before closing leaves the old file whole.
    sfile* g = sfopen(path, "save1.sav", "wb");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(sfwrite(g, "x", 1, 1), 1);
    std::fflush(g->stream);
    EXPECT_EQ(tree.read("saves/Save1.sav"), "new game");
    sfclose(g);

    EXPECT_EQ(sfopen(path, "nofolder\\x.sav", "w"), nullptr);
    EXPECT_EQ(sfopen(path, "..\\x.sav", "w"), nullptr);
    EXPECT_FALSE(tree.exists("x.sav"));
}

TEST_F(Fileio, TemporariesOfAKilledWriteAreRemovedAndNothingElse)
{
    tree.file("saves/save1.sav", "old game");
    spath* path = new_spath(tree.path("saves").c_str(), nullptr);
    ASSERT_NE(path, nullptr);
    // A writer killed before its rename: its temporary stays behind.
    sfile* f = sfopen(path, "save1.sav", "wb");
    ASSERT_NE(f, nullptr);
    const std::string temp = f->temp_path.substr(f->temp_path.rfind('/') + 1);
    // The cases draw the pattern: a leading dot, a name, then a dot and six letters or digits.
    // "1234" is too short and "ab-def" holds a hyphen, so those two stay.
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {{".game.inf.a1B2c3", true}, {"save2.sav", false},       {".hidden", false},
                 {".save1.sav.1234", false}, {".x.sav.ab-def", false}, {"..save.sav.abcdef", true}};
    for (const Case& c : cases)
        tree.file(std::string("saves/") + c.name, "bytes");
    // Two of the table's files plus the temporary of the open handle f make 3.
    EXPECT_EQ(remove_stale_temporaries(tree.path("saves").c_str()), 3);
    for (const Case& c : cases)
        EXPECT_EQ(tree.exists(std::string("saves/") + c.name), !c.removed) << c.name;
    EXPECT_FALSE(tree.exists("saves/" + temp)) << temp;
    EXPECT_EQ(tree.read("saves/save1.sav"), "old game");
    // The stream is closed by hand and both fields are emptied first, so sfclose has no temporary
    // left to rename over the save.
    std::fclose(f->stream);
    f->stream = nullptr;
    f->temp_path.clear();
    sfclose(f);
}

TEST_F(Fileio, FolderListingsAreReadOnceUntilTheFolderChanges)
{
    tree.file("cache/ALPHA.TXT", "a");
    tree.file("cache/Beta.txt", "b");
    // A folder changed just now is listed again on every miss; age it.
    std::filesystem::last_write_time(tree.path("cache"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    spath* path = new_spath(tree.path("cache").c_str(), nullptr);
    ASSERT_NE(path, nullptr);
    auto open_text = [&](const char* name) {
        sfile* f = sfopen(path, name, "r");
        std::string s = f ? slurp(f) : "<none>";
        sfclose(f);
        return s;
    };
    EXPECT_EQ(open_text("alpha.txt"), "a");
    // Counted after the first open, which may itself list the folder; the 20 opens below must add
    // nothing.
    int scans = fileio_listing_scans();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(open_text("alpha.txt"), "a");
        EXPECT_EQ(open_text("BETA.TXT"), "b");
    }
    EXPECT_EQ(fileio_listing_scans(), scans);
    // This miss comes before the file exists, so the next open shows that it is not remembered
    // once the folder has changed.
    EXPECT_EQ(open_text("gamma.txt"), "<none>");
    tree.file("cache/GAMMA.txt", "g");
    EXPECT_EQ(open_text("gamma.txt"), "g");
}

TEST_F(Fileio, MemberSeekTellAndEndStayInsideTheMember)
{
    tree.file("d/FASTFILE.DAT", pack({member("FIRST.TXT", "hello"), member("BIN.DAT", "\x01\x02\x03", false),
                                      member("NEXT.TXT", "world")}));
    spath* path = new_spath(tree.path("d").c_str(), nullptr);
    ASSERT_NE(path, nullptr);

    sfile* f = sfopen(path, "first.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->entry, nullptr);
    EXPECT_STREQ(f->name, "");
    // The arguments are origin, then offset: origin 2 with offset 0 goes to the end, which is 5
    // for "hello" counted from the member's start.
    EXPECT_EQ(sfseek(f, 2, 0), 1);
    std::int32_t pos = -1;
    EXPECT_EQ(sfgetpos(f, &pos), 1);
    EXPECT_EQ(pos, 5);
    // The end is reported as soon as the position reaches it, before a read has failed.
    EXPECT_NE(sfeof(f), 0);
    EXPECT_EQ(sfgetc(f), -1);
    EXPECT_EQ(sfsetpos(f, 1), 1);
    EXPECT_EQ(sfeof(f), 0);
    EXPECT_EQ(slurp(f), "ello");  // the archive goes on, the member does not
    EXPECT_NE(sfeof(f), 0);
    sfclose(f);

    // A truncated binary read fails instead of reading the next member.
    sfile* b = sfopen(path, "bin.dat", "rb");
    ASSERT_NE(b, nullptr);
    std::uint32_t word = 0;
    // Four bytes are wanted and the member holds three, so the call fails although NEXT.TXT was
    // packed after it.
    EXPECT_EQ(sfread_u32(b, &word), 0);
    EXPECT_EQ(sfseek(b, 0, 0), 1);
    char four[4];
    EXPECT_EQ(sfread(b, four, 1, 4), 0);
    EXPECT_EQ(sfseek(b, 0, 0), 1);
    std::uint16_t half = 0;
    EXPECT_EQ(sfread_u16(b, &half), 1);
    // The first bytes 01 02 are read low byte first.
    EXPECT_EQ(half, 0x0201);
    sfclose(b);
}

TEST_F(Fileio, EndMarkerEndsATextMemberOnlyAtItsEnd)
{
    // The marker inside the data is an ordinary byte; the one counted as the
    // member's last byte ends it.
    tree.file("d/FASTFILE.DAT", pack({member("A.TXT", std::string("x\x1Ay\x1A"), false)}));
    spath* path = new_spath(tree.path("d").c_str(), nullptr);
    ASSERT_NE(path, nullptr);
    sfile* f = sfopen(path, "a.txt", "r");
    ASSERT_NE(f, nullptr);
    // Of the four bytes three come back: the inner marker passes and the last one does not.
    EXPECT_EQ(slurp(f), "x\x1Ay");
    EXPECT_EQ(sfgetc(f), -1);
    sfclose(f);
}

TEST_F(Fileio, FileExtensionIsTheLastThreeCharactersUpperCased)
{
    struct Case {
        const char* name;
        const char* ext;
    };
    // No dot is looked for: "abc" gives "ABC", and fewer than three characters give an empty
    // string.
    const Case cases[] = {{"wall.pcx", "PCX"}, {"ROCK.Sur", "SUR"}, {"abc", "ABC"}, {"ab", ""}, {"", ""}};
    for (const Case& c : cases) {
        char ext[4] = "zzz";
        get_file_ext(c.name, ext);
        EXPECT_STREQ(ext, c.ext) << c.name;
    }
}

TEST_F(Fileio, SplitAndMakePathRoundTrip)
{
    char drive[FILEIO_MAX_PATH + 1], dir[FILEIO_MAX_PATH + 1], fname[FILEIO_MAX_PATH + 1], ext[FILEIO_MAX_PATH + 1];
    fileio_splitpath("data\\shapes\\ship.fsd", drive, dir, fname, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, "data/shapes/");
    EXPECT_STREQ(fname, "ship");
    EXPECT_STREQ(ext, ".fsd");
    char out[FILEIO_MAX_PATH + 1];
    // Here the folder lacks its last slash and the extension its dot, so fileio_makepath has to
    // add both.
    fileio_makepath(out, drive, "data/shapes", fname, "fsd");
    EXPECT_STREQ(out, "data/shapes/ship.fsd");
    char full[FILEIO_MAX_PATH + 1];
    // ".." cancels b and "." drops out, which leaves /a/c/d.
    ASSERT_NE(fileio_fullpath(full, "/a/b/../c/./d", sizeof full), nullptr);
    EXPECT_STREQ(full, "/a/c/d");
}

}  // namespace
