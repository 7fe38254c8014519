/*
 * Checks the reader of parameter blocks, which are texts of keys and values. A test puts a text
 * into a block, looks for a key, which leaves the position at what follows it, and then reads a
 * string, a whole number or a float from there. The reads report success as 1 or 0 and move the
 * position on.
 */
#include "World/param.h"

#include "core/fileio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

sParam_block block_of(const char* text)
{
    sParam_block b{};
    param_set_text(&b, text);
    return b;
}

TEST(Param, KeysAndValuesAsWritten)
{
    struct Case {
        const char* text;
        const char* key;
        int found;
        int read;           // answer of param_read_int after the key
        std::int32_t value; // 99: left unchanged
    };
    // An unquoted value needs a blank after it: with " :a 1 :b 2" the key :b is found, but the
    // read answers 0 and v keeps its 99. Keys match by case, and of 12abc the leading digits
    // count, giving 12.
    const Case cases[] = {
        {" :a 1 :b 2 ", ":b", 1, 1, 2},
        {" :a 1 :b 2", ":b", 1, 0, 99},  // the last value of a block is not read
        {" :on T ", ":on", 1, 1, 1},
        {" :on false ", ":on", 1, 1, 0},
        {" :n 5 :n 6 ", ":n", 1, 1, 5},  // the first place
        {" :a 1 :last", ":last", 0, 0, 0},
        {" :radius 3 ", ":Radius", 0, 0, 0},
        {" :v 12abc ", ":v", 1, 1, 12},
        {" :v\t-7\t", ":v", 1, 1, -7},
        {"", ":a", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sParam_block b = block_of(c.text);
        EXPECT_EQ(param_find_key(&b, c.key), c.found);
        if (!c.found) {
            EXPECT_EQ(b.pos, 0);  // rewound
            continue;
        }
        std::int32_t v = 99;
        EXPECT_EQ(param_read_int(&b, &v), c.read);
        EXPECT_EQ(v, c.value);
    }
}

TEST(Param, TokensStringsAndTheEndOfTheBlock)
{
    sParam_block b = block_of(" :label \"two words\" (inner) :f 2.5 ");
    char out[32];
    EXPECT_EQ(param_find_key(&b, ":label"), 1);
    EXPECT_EQ(param_read_string(&b, out, sizeof out), 1);
    EXPECT_STREQ(out, "two words");
    // Brackets are tokens of their own even with no blank beside them, so (inner) takes three
    // reads.
    EXPECT_EQ(param_read_string(&b, out, sizeof out), 1);
    EXPECT_STREQ(out, "(");
    EXPECT_EQ(param_read_string(&b, out, sizeof out), 1);
    EXPECT_STREQ(out, "inner");
    EXPECT_EQ(param_read_string(&b, out, sizeof out), 1);
    EXPECT_STREQ(out, ")");
    float f = 0;
    EXPECT_EQ(param_find_key(&b, ":f"), 1);
    EXPECT_EQ(param_read_float(&b, &f), 1);
    EXPECT_FLOAT_EQ(f, 2.5f);
    // Past the end: empty tokens, no reads beyond the text.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(param_read_string(&b, out, sizeof out), 0);
        EXPECT_STREQ(out, "");
    }
    // However often a read is tried at the end, the position stops at the size.
    EXPECT_EQ(b.pos, b.size);
}

TEST(Param, FloatsAsWrittenAndWordsThatAreNoNumberAsZero)
{
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {" :f 2.5 ", 2.5f},
        {" :f -1e3 ", -1000.0f},
        {" :f abc ", 0.0f},
        {" :f nan ", 0.0f},
        {" :f -NaN ", 0.0f},
        {" :f inf ", HUGE_VALF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sParam_block b = block_of(c.text);
        ASSERT_EQ(param_find_key(&b, ":f"), 1);
        // Starts at a value no case expects, so a result of 0 shows that the read wrote it.
        float f = 99;
        EXPECT_EQ(param_read_float(&b, &f), 1);
        EXPECT_EQ(f, c.value);
    }
}

TEST(Param, OutputsNeverOverflow)
{
    std::string word(PARAM_BLOCK_MAX, 'w');
    sParam_block b = block_of(word.c_str());
    EXPECT_EQ(b.size, PARAM_BLOCK_MAX);
    char small[8];
    // Leaves no zero in the buffer, so the terminator found below was put there by the read.
    std::memset(small, 'z', sizeof small);
    // The word fills the block with no separator after it, so the answer is 0, yet the seven
    // letters that fit beside the terminator are still copied.
    EXPECT_EQ(param_read_string(&b, small, sizeof small), 0);
    EXPECT_STREQ(small, "wwwwwww");
    sParam_block q = block_of(" :name \"a long quoted name that will not fit\" ");
    EXPECT_EQ(param_find_key(&q, ":name"), 1);
    EXPECT_EQ(param_read_string(&q, small, sizeof small), 1);
    EXPECT_STREQ(small, "a long ");
    sParam_block broken = block_of(" x ");
    broken.size = -1;  // a block that failed to read
    EXPECT_EQ(param_read_string(&broken, small, sizeof small), 0);
}

}  // namespace
