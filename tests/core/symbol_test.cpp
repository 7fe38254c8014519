/*
 * Tests the symbol table and the tagged cells its symbols hold: lookup, the constants, traversal
 * and teardown. The table is global, so the fixture frees and rebuilds it before each test;
 * otherwise first spellings and symbol counts would depend on earlier tests.
 */
#include "core/symbol.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Symbols : testing::Test {
    void SetUp() override
    {
        freesym();
        sym_setup();
        sym_make_constants();
    }
    void TearDown() override { freesym(); }
};

TEST_F(Symbols, LookupIgnoresCaseAndKeepsTheFirstSpelling)
{
    sSymbol* s = getsym("Update");
    EXPECT_EQ(getsym("UPDATE"), s);
    EXPECT_EQ(getsym("update"), s);
    EXPECT_STREQ(s->name, "Update");
    EXPECT_NE(getsym("Updates"), s);
    EXPECT_NE(getsym("Updat"), s);
}

TEST_F(Symbols, LongNamesInternInFull)
{
    const std::string a(40, 'q');
    std::string b = a;
    b[35] = 'r';  // differs only after the 32nd character
    sSymbol* sa = getsym(a.c_str());
    EXPECT_EQ(getsym(std::string(40, 'Q').c_str()), sa);
    EXPECT_NE(getsym(b.c_str()), sa);
    // The 32-character prefix has to be a symbol of its own, so a long name may not be cut before
    // it is compared.
    EXPECT_NE(getsym(a.substr(0, 32).c_str()), sa);
}

TEST_F(Symbols, NewSymbolAndConstantsHoldTheirCells)
{
    sSymbol* s = getsym("fresh_name");
    EXPECT_EQ(s->value.tag, CELL_NIL);
    EXPECT_EQ(s->value.value, reinterpret_cast<std::intptr_t>(nil));
    EXPECT_EQ(s->cls.tag, CELL_NIL);
    EXPECT_EQ(s->spare.tag, CELL_NIL);
    EXPECT_EQ(s->method.tag, CELL_INT);
    EXPECT_EQ(cell_int(s->method), 0);

    EXPECT_EQ(getsym("NIL"), nil);
    EXPECT_EQ(nil->value.tag, CELL_NIL);
    EXPECT_EQ(getsym("T"), t);
    EXPECT_EQ(t->value.tag, CELL_CONSTANT);
    EXPECT_EQ(t->value.value, reinterpret_cast<std::intptr_t>(t));
    EXPECT_EQ(getsym(")"), sym_close_paren);
    EXPECT_EQ(sym_close_paren->value.tag, CELL_CONSTANT);
}

TEST_F(Symbols, CellHelpersCarryTagAndValue)
{
    // The pointer is never dereferenced. Its value needs more than 32 bits, which shows that a
    // cell keeps a whole pointer.
    auto* klass = reinterpret_cast<sClass*>(std::uintptr_t{0x12345678abcdULL});
    EXPECT_EQ(make_int_cell(-7).tag, CELL_INT);
    EXPECT_EQ(cell_int(make_int_cell(-7)), -7);
    EXPECT_EQ(make_object_cell(123).tag, CELL_OBJECT);
    EXPECT_EQ(cell_object_id(make_object_cell(123)), 123);
    EXPECT_EQ(make_class_cell(klass).tag, CELL_CLASS);
    EXPECT_EQ(cell_class(make_class_cell(klass)), klass);
}

TEST_F(Symbols, ForEachVisitsEverySymbolOnce)
{
    // Six lookups add five symbols, because ALPHA finds alpha.
    for (const char* n : {"alpha", "beta", "gamma", "ALPHA", "x1", "1x"})  // x1 and 1x share a bucket
        getsym(n);
    std::map<sSymbol*, int> seen;
    // The callback captures nothing, so the map reaches it through the void pointer.
    sym_for_each([](sSymbol* s, void* arg) { ++(*static_cast<std::map<sSymbol*, int>*>(arg))[s]; }, &seen);
    EXPECT_EQ(seen.size(), 8u);  // nil, t, ")" and five names
    for (auto& [symbol, count] : seen)
        EXPECT_EQ(count, 1) << symbol->name;
    EXPECT_EQ(seen.count(getsym("1x")), 1u);
}

TEST_F(Symbols, FreesymThenSetupStartsAnEmptyTable)
{
    sSymbol* old = getsym("keeper");
    old->value = make_int_cell(5);
    freesym();
    EXPECT_EQ(nil, nullptr);
    sym_setup();
    // The old pointer is not used after freesym; a new lookup of the same name must hold nil, not
    // the 5 stored before.
    sSymbol* s = getsym("keeper");
    EXPECT_EQ(s->value.tag, CELL_NIL);
}

}  // namespace
