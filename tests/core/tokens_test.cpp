/*
 * Tests the readers and writers of text tokens on sfile streams: numbers, words, quoted and
 * bracketed text, lines and symbols. Most tests write their text with with(), call a reader, and
 * use rest() to see exactly where it stopped. The fixture keeps one open reading stream in f,
 * which with() replaces and TearDown closes before the file layer is shut down.
 */
#include "core/fastfile.h"
#include "core/fileio.h"
#include "core/symbol.h"
#include "core/tokens.h"

#include "core/file_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

class Tokens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a file layer or a path.
        ASSERT_EQ(fileio_setup(), 1);
        path = new_spath(tree.root().c_str(), nullptr);
        ASSERT_NE(path, nullptr);
    }
    void TearDown() override
    {
        sfclose(f);
        fileio_tidyup();
    }
    // Opens a fresh file holding text.
    sfile* with(const std::string& text)
    {
        // On the first call f is still null, so sfclose has to accept null; TearDown relies on the
        // same.
        sfclose(f);
        tree.file("t.txt", text);
        f = sfopen(path, "t.txt", "r");
        EXPECT_NE(f, nullptr);
        return f;
    }
    std::string rest()
    {
        std::string out;
        // A negative result marks the end. The loop uses up the stream, so nothing can be read
        // after rest().
        for (int c; (c = sfgetc(f)) >= 0;)
            out.push_back(static_cast<char>(c));
        return out;
    }
    Scratch_tree tree;
    spath* path = nullptr;
    sfile* f = nullptr;
};

TEST_F(Tokens, IntegersSkipCommentsAndStopAtTheirEnd)
{
    struct Case {
        const char* text;
        int result;
        std::int32_t value;
        const char* left;
    };
    // Overflow wraps instead of stopping at a limit: 4294967297 is 2^32 + 1 and gives 1, and
    // twenty nines leave 1661992959. A sign after the first digit ends the number, so 1-2 reads as
    // 1 and leaves -2.
    const Case cases[] = {
        {"# one\n# two\r\n  \t42 x", 1, 42, " x"},
        {"#c\n\r-17\n", 1, -17, "\n"},
        {"+5", 1, 5, ""},
        {"-a", 0, 0, "a"},         // the sign is consumed even without digits
        {"12ab", 1, 12, "ab"},
        {"1-2", 1, 1, "-2"},
        {"--3", 0, 0, "-3"},
        {"4294967297", 1, 1, ""},  // wraps modulo 2^32
        {"-2147483648", 1, INT32_MIN, ""},
        {"99999999999999999999", 1, static_cast<std::int32_t>(1661992959u), ""},
        {"a#b", 0, 0, "a#b"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        with(c.text);
        // The start value differs from every expected one, so the failing cases also prove that 0
        // is stored when no number is found.
        std::int32_t v = 1234;
        EXPECT_EQ(sfread_int(f, &v), c.result);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(rest(), c.left);
    }
    with("7");
    // With a null destination the number is still read and reported, and its value dropped.
    EXPECT_EQ(sfread_int(f, nullptr), 1);
}

TEST_F(Tokens, HexAndUnsignedAndFloat)
{
    // The first three numbers are read as hex, so 10 gives 16. The z ends the second one and is
    // taken by hand, since the next read would otherwise stop on it.
    with("ff FFz 10 # c\n 4294967295 -1.5 3");
    std::int32_t h = 0;
    EXPECT_EQ(sfread_hex(f, &h), 1);
    EXPECT_EQ(h, 255);
    EXPECT_EQ(sfread_hex(f, &h), 1);
    EXPECT_EQ(h, 255);
    EXPECT_EQ(sfgetc(f), 'z');
    EXPECT_EQ(sfread_hex(f, &h), 1);
    EXPECT_EQ(h, 16);
    std::uint32_t u = 0;
    EXPECT_EQ(sfread_uint(f, &u), 1);
    EXPECT_EQ(u, 4294967295u);
    float x = 0;
    EXPECT_EQ(sfread_float(f, &x), 1);
    EXPECT_FLOAT_EQ(x, -1.5f);
    // This takes the final 3, so the read after it finds the end of the file and returns 0.
    EXPECT_EQ(sfread_hex(f, nullptr), 1);
    EXPECT_EQ(sfread_hex(f, &h), 0);
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma: one the
// system has (tools/setup.sh makes de_DE.UTF-8), else one made with localedef
// into the folder given, found through LOCPATH. False when neither works.
bool use_comma_locale(const std::string& folder)
{
    // The separator is checked as well as the name, because a locale can load and still use a
    // point.
    auto comma = [](const char* name) {
        return std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',';
    };
    if (comma("de_DE.UTF-8") || comma("fr_FR.UTF-8"))
        return true;
    // The name contains a slash, so localedef writes to this folder and not to the system's locale
    // archive.
    const std::string made = folder + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // warnings give a non-zero status with a usable locale
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (comma("de_DE.UTF-8"))
        return true;
    ::unsetenv("LOCPATH");
    return false;
}

TEST_F(Tokens, FloatsUseThePointWhateverTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    // Restoring in a destructor covers the skip, a failed ASSERT and the normal end alike; a comma
    // locale left set would reach the tests that follow.
    struct Restore {
        std::string locale;
        ~Restore()
        {
            std::setlocale(LC_NUMERIC, locale.c_str());
            ::unsetenv("LOCPATH");
        }
    } restore{saved};
    tree.folder("locales");
    if (!use_comma_locale(tree.path("locales")))
        GTEST_SKIP() << "no locale with a decimal comma, and localedef could not make one";
    // A reader that followed the locale would stop at the point and give 2 for the first number.
    with("2.5 -0.25");
    float x = 0, y = 0;
    EXPECT_EQ(sfread_float(f, &x), 1);
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_EQ(sfread_float(f, &y), 1);
    EXPECT_FLOAT_EQ(y, -0.25f);
    sfclose(f);
    f = sfopen(path, "out.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(sfwrite_float(f, &x), 1);
    // Closed before the file is read back, so that the written text is complete on disk. Clearing
    // f then keeps TearDown from closing the stream twice.
    sfclose(f);
    f = nullptr;
    EXPECT_EQ(tree.read("out.txt"), "2.500000 ");
}

TEST_F(Tokens, QuotedAndPlainTokens)
{
    // Once the C++ escapes are resolved, the file has one backslash before each inner quote of the
    // third token and four backslashes between a and b.
    with("  \"two words\" next \"say \\\"hi\\\"\" \"a\\\\\\\\b\" \"\" tail");
    char buf[64];
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "two words");
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "next");
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "say \"hi\"");
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a\\b");  // a run of backslashes is one
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 0);  // an empty quoted token
    // The 0 for the empty token did not mean the end of the file: the stream had moved past it. A
    // plain token may end with the file and still count.
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "tail");
    EXPECT_EQ(sfread_token(f, buf, sizeof buf), 0);

    with("abcdefgh");
    char small[4];
    // Size 4 holds three characters and the terminator. The remainder of the token stays in the
    // stream and is not thrown away.
    EXPECT_EQ(sfread_token(f, small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(rest(), "defgh");

    // In the file two backslashes stand before the first closing quote. They form one escaped
    // backslash, so that quote still ends the text.
    with("\"quoted \\\"text\\\\\" \"unterminated");
    EXPECT_EQ(sfread_quoted(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "quoted \"text\\");
    // Without a closing quote the result is 0, yet the text read so far is stored and terminated.
    EXPECT_EQ(sfread_quoted(f, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unterminated");

    with("\"toolong\" word");
    EXPECT_EQ(sfread_quoted(f, small, sizeof small), 0);
    EXPECT_STREQ(small, "too");
    with("word");
    // With no opening quote nothing is consumed, as rest() shows.
    EXPECT_EQ(sfread_quoted(f, buf, sizeof buf), 0);
    EXPECT_EQ(rest(), "word");
}

TEST_F(Tokens, WordsNeedTrailingWhiteSpace)
{
    struct Case {
        const char* text;
        int result;
        const char* word;
    };
    // The result is 1 only if white space follows the word within the buffer's limit; on 0 the
    // letters read so far are still stored.
    const Case cases[] = {
        {"abc next", 1, "abc"},
        {"abcd next", 0, "abc"},  // size 4: four letters do not fit
        {"ab", 0, "ab"},          // end of file before white space
        {"# c\n\tab\n", 1, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        with(c.text);
        char buf[4] = "zzz";
        EXPECT_EQ(sfread_word(f, buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.word);
    }
}

TEST_F(Tokens, BracketedTextKeepsInnerPairsAndStaysTerminated)
{
    // Only the outer pair is dropped. The inner pairs are counted, so the first closing
    // parenthesis does not end the text.
    with("  ( :label \"x\" (inner (deep)) ) after");
    char buf[64];
    EXPECT_EQ(sfread_bracketed(f, '(', ')', buf, sizeof buf), 1);
    EXPECT_STREQ(buf, " :label \"x\" (inner (deep)) ");
    EXPECT_EQ(rest(), " after");

    struct Case {
        const char* text;
        std::size_t size;
        int result;
        const char* stored;
    };
    // In (a(b) the one closing parenthesis matches the inner pair, so the outer is still open when
    // the file ends.
    const Case cases[] = {
        {"(abc)", 4, 1, "abc"},
        {"(abcd)", 4, 0, "abc"},  // never more than size - 1 characters
        {"(a(b)", 16, 0, "a(b)"}, // the file ends inside
        {"x(a)", 16, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        with(c.text);
        char out[16];
        // Filled with z so that a missing terminator cannot be hidden by a zero that was already
        // there.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(sfread_bracketed(f, '(', ')', out, c.size), c.result);
        EXPECT_STREQ(out, c.stored);
    }
}

TEST_F(Tokens, LinesEndInAnyOfTheThreeForms)
{
    // A carriage return and a line feed in either order count as one end, while two line feeds
    // make the empty line after four. The last line needs no end.
    with("one\ntwo\r\nthree\n\rfour\n\nsix");
    std::vector<std::string> lines;
    char buf[32];
    while (sfgets(f, buf, sizeof buf))
        lines.push_back(buf);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));

    // A line longer than the buffer comes back in pieces of size - 1 characters.
    with("abcdef\nx");
    char small[4];
    EXPECT_EQ(sfgets(f, small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(sfgets(f, small, sizeof small), 1);
    EXPECT_STREQ(small, "def");

    struct Case {
        const char* text;
        int result;
        const char* left;
    };
    // A lone carriage return also ends the skipping and is consumed, but the result is 0.
    const Case cases[] = {
        {"skip me\r\nnext", 1, "next"},
        {"skip me\nnext", 1, "next"},  // a bare line feed is accepted too
        {"skip me\rnext", 0, "next"},
        {"no line end", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        with(c.text);
        EXPECT_EQ(sfskip_line(f), c.result);
        EXPECT_EQ(rest(), c.left);
    }
}

TEST_F(Tokens, SymbolsAreNamesUpToWhiteSpaceOrParentheses)
{
    sym_setup();
    struct Case {
        const char* text;
        int result;
        const char* name;  // null: out left alone; "nil": nil stored
        const char* left;
    };
    const Case cases[] = {
        {"  Mobile crate", 1, "mobile", " crate"},
        {"name)", 1, "NAME", ")"},
        {"(x", 0, "nil", "x"},  // the parenthesis is consumed
        {"42", 0, nullptr, "42"},
        {"-x", 0, nullptr, "-x"},
        {"\"q\"", 0, nullptr, "\"q\""},
        {"", 0, nullptr, ""},
        {"tail", 0, "nil", ""},  // the file ends before a delimiter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        with(c.text);
        // The marker tells an untouched out apart from one that was set to nil.
        sSymbol* marker = getsym("marker");
        sSymbol* out = marker;
        EXPECT_EQ(sfread_symbol(f, &out), c.result);
        EXPECT_EQ(out, c.name ? getsym(c.name) : marker);
        EXPECT_EQ(rest(), c.left);
    }
    // A name of 300 letters is refused even though a delimiter follows it, and nil is stored.
    with(std::string(300, 'a') + " ");
    sSymbol* out = nullptr;
    EXPECT_EQ(sfread_symbol(f, &out), 0);
    EXPECT_EQ(out, nil);
}

TEST_F(Tokens, WritersProduceTheGivenForms)
{
    sfile* out = sfopen(path, "w.txt", "w");
    ASSERT_NE(out, nullptr);
    std::int32_t n = -12;
    std::uint32_t u = 4000000000u;
    float x = 0.25f;
    std::int32_t three[3] = {1, -2, 3};
    EXPECT_EQ(sfwrite_int(out, &n), 1);
    EXPECT_EQ(sfwrite_uint(out, &u), 1);
    EXPECT_EQ(sfwrite_float(out, &x), 1);
    // The size counts the word and one space after it, with the word right-aligned: a in 2 gives
    // one letter and a space, ab in 5 gives two spaces, ab and a space.
    EXPECT_EQ(sfwrite_word(out, "a", 2), 1);
    EXPECT_EQ(sfwrite_word(out, "ab", 5), 1);
    EXPECT_EQ(sfwrite_quoted(out, "say \"x\\y\"", 64), 1);
    EXPECT_EQ(sfwrite_bracketed(out, '(', ')', " :n 3 ", 64), 1);
    // The second argument picks the direction: 0 writes the three numbers, 1 reads them.
    EXPECT_EQ(sfio_int3(out, 0, three), 1);
    EXPECT_EQ(sfputs(out, "end"), 1);
    EXPECT_EQ(sfclose(out), 1);
    EXPECT_EQ(tree.read("w.txt"),
              "-12 4000000000 0.250000 a   ab \"say \\\"x\\\\y\\\"\"( :n 3 )1 -2 3 end\r\n");

    // Reads the quoted and triple forms back, so the writers' escapes are proved to suit the
    // readers.
    with("\"say \\\"x\\\\y\\\"\" 1 -2 3");
    char buf[32];
    EXPECT_EQ(sfread_quoted(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "say \"x\\y\"");
    std::int32_t back[3] = {};
    EXPECT_EQ(sfio_int3(f, 1, back), 1);
    EXPECT_EQ(back[1], -2);
}

TEST_F(Tokens, ArchiveTextMemberEndsAtItsMarker)
{
    std::vector<std::uint8_t> bytes;
    std::string a = "10 last";
    std::string b = "99 beyond";
    ASSERT_TRUE(fastfile_pack({{"A.TXT", {a.begin(), a.end()}, true}, {"B.TXT", {b.begin(), b.end()}, true}}, bytes));
    tree.file("FASTFILE.DAT", bytes);
    sfclose(f);
    // No a.txt lies in the folder, so this opens the member A.TXT, whatever the case of its
    // letters.
    f = sfopen(path, "a.txt", "r");
    ASSERT_NE(f, nullptr);
    std::int32_t v = 0;
    char buf[16];
    EXPECT_EQ(sfread_int(f, &v), 1);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(sfread_word(f, buf, sizeof buf), 0);  // the member ends without white space
    EXPECT_STREQ(buf, "last");
    // Running on into the next member would give 99 here.
    EXPECT_EQ(sfread_int(f, &v), 0);
}

}  // namespace
