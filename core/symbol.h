// Symbols and typed cells: the one table of interned names.
//
// A name is looked up without regard to case and always yields the same
// sSymbol, whose cells other modules bind: the object a name denotes, the class
// a class name denotes, the method index of a selector. Names are compared in
// full, so long names intern as reliably as short ones. Symbols live until
// freesym() at shutdown. Single thread only.
#pragma once

#include <cstddef>
#include <cstdint>

using Object_id = std::int32_t;  // index into the object table; 0 is no object
struct sClass;

enum : std::int32_t {
    CELL_INT = 1,
    CELL_CONSTANT = 4,
    CELL_NIL = 8,
    CELL_OBJECT = 128,
    CELL_CLASS = 4096,
};

// {tag, value}; the value is pointer-sized since constants and classes hold pointers.
struct sCell {
    std::int32_t tag;
    std::intptr_t value;
};

struct sSymbol {
    sCell value;   // what the name denotes; nil when new
    sCell cls;     // (CELL_CLASS, class) for a class name, else nil
    sCell spare;   // nil; not used by the engine
    sCell method;  // (CELL_INT, method index) for a selector, (CELL_INT, 0) otherwise
    char* name;    // the spelling of the first request
};

constexpr int SYM_BUCKETS = 503;

extern sSymbol* nil;              // value (CELL_NIL, nil)
extern sSymbol* t;                // value (CELL_CONSTANT, t)
extern sSymbol* sym_close_paren;  // the symbol ")", value (CELL_CONSTANT, itself)

void sym_setup();           // the table and nil; once until freesym()
void sym_make_constants();  // t and ")"
sSymbol* getsym(const char* name);  // finds or creates; stops when memory runs out
void sym_for_each(void (*function)(sSymbol* symbol, void* argument), void* argument);
void freesym();             // frees every symbol; nil, t and ")" become null

sCell make_nil_cell();  // (CELL_NIL, nil)
inline sCell make_int_cell(std::int32_t n) { return {CELL_INT, n}; }
inline sCell make_object_cell(Object_id id) { return {CELL_OBJECT, id}; }
inline sCell make_class_cell(sClass* c) { return {CELL_CLASS, reinterpret_cast<std::intptr_t>(c)}; }
inline sCell make_constant_cell(sSymbol* s) { return {CELL_CONSTANT, reinterpret_cast<std::intptr_t>(s)}; }
// The value word; the tag is not tested (callers test it first).
inline std::int32_t cell_int(const sCell& c) { return static_cast<std::int32_t>(c.value); }
inline Object_id cell_object_id(const sCell& c) { return static_cast<Object_id>(c.value); }
inline sClass* cell_class(const sCell& c) { return reinterpret_cast<sClass*>(c.value); }
