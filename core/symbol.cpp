/*
 * Interns names in a chained hash table, so that one spelling, in upper or lower case, leads to
 * one shared symbol. getsym() hashes the name, walks one bucket and, on a miss, makes a symbol and
 * an entry that points to it. It builds the table itself on first use, whereas t and the closing
 * parenthesis stay null until sym_make_constants() runs. freesym() walks the same chains and gives
 * all of it back.
 */
#include "core/symbol.h"

#include <cstring>

#include "core/pool.h"
#include "core/stop.h"

sSymbol* nil = nullptr;
sSymbol* t = nullptr;
sSymbol* sym_close_paren = nullptr;

namespace {

struct Sym_entry {
    Sym_entry* next;
    char* name;  // the entry's own copy of the text
    sSymbol* symbol;
};

Sym_entry** buckets = nullptr;

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int hash_name(const char* name)
{
    // Case is folded before adding, as in same_name(), or "Nil" and "nil" would land in different
    // buckets. Letter order does not count: "ab" and "BA" both sum to 97 + 98 = 195 and share
    // bucket 195.
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        sum += lower(*p);
    return static_cast<int>(sum % SYM_BUCKETS);
}

bool same_name(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
        if (!*a)
            return true;
    }
}

char* copy_text(const char* name)
{
    std::size_t size = std::strlen(name) + 1;
    auto* text = static_cast<char*>(block_alloc(size));
    if (!text)
        stop("Failed to block_alloc string size %s\n", name);
    std::memcpy(text, name, size);
    return text;
}

// The size is worked out again from the text, so a name must keep the length it had in
// copy_text().
void free_text(char* text) { block_free(text, std::strlen(text) + 1); }

sSymbol* new_symbol(const char* name)
{
    auto* s = static_cast<sSymbol*>(block_alloc(sizeof(sSymbol)));
    if (!s)
        return nullptr;
    s->value = make_nil_cell();
    s->cls = make_nil_cell();
    s->spare = make_nil_cell();
    s->method = make_int_cell(0);
    s->name = copy_text(name);
    return s;
}

void enter(sSymbol* s, int bucket)
{
    auto* e = static_cast<Sym_entry*>(block_alloc(sizeof(Sym_entry)));
    if (!e)
        stop("Failed to block_alloc hash entry\n");
    e->name = copy_text(s->name);
    e->symbol = s;
    e->next = buckets[bucket];
    buckets[bucket] = e;
}

}  // namespace

sCell make_nil_cell() { return {CELL_NIL, reinterpret_cast<std::intptr_t>(nil)}; }

void sym_setup()
{
    if (buckets)
        return;
    mem_init();
    buckets = static_cast<Sym_entry**>(mem_alloc_raw(SYM_BUCKETS * sizeof(Sym_entry*)));
    if (!buckets)
        stop("Failed to alloc nil symbol");
    std::memset(buckets, 0, SYM_BUCKETS * sizeof(Sym_entry*));
    // nil's cells refer to nil itself, so it is made before anything reads make_nil_cell().
    nil = static_cast<sSymbol*>(block_alloc(sizeof(sSymbol)));
    if (!nil)
        stop("Failed to alloc nil symbol");
    nil->value = {CELL_NIL, reinterpret_cast<std::intptr_t>(nil)};
    nil->cls = nil->value;
    nil->spare = nil->value;
    nil->method = make_int_cell(0);
    nil->name = copy_text("nil");
    enter(nil, hash_name("nil"));
}

void sym_make_constants()
{
    t = getsym("t");
    t->value = make_constant_cell(t);
    sym_close_paren = getsym(")");
    sym_close_paren->value = make_constant_cell(sym_close_paren);
}

sSymbol* getsym(const char* name)
{
    if (!buckets)
        sym_setup();
    if (!name)
        name = "";
    int bucket = hash_name(name);
    for (Sym_entry* e = buckets[bucket]; e; e = e->next)
        if (same_name(e->name, name))
            return e->symbol;
    sSymbol* s = new_symbol(name);
    if (!s)
        stop("Failed to block_alloc string size %s\n", name);
    enter(s, bucket);
    return s;
}

void sym_for_each(void (*function)(sSymbol* symbol, void* argument), void* argument)
{
    if (!buckets)
        return;
    // A symbol made by the function during the walk goes to the head of its chain, so it is
    // visited only if its bucket comes later.
    for (int i = 0; i < SYM_BUCKETS; ++i)
        for (Sym_entry* e = buckets[i]; e; e = e->next)
            function(e->symbol, argument);
}

void freesym()
{
    if (!buckets)
        return;
    for (int i = 0; i < SYM_BUCKETS; ++i) {
        Sym_entry* e = buckets[i];
        while (e) {
            Sym_entry* next = e->next;
            // Symbol and entry own separate copies of the text, so both are freed.
            free_text(e->symbol->name);
            block_free(e->symbol, sizeof(sSymbol));
            free_text(e->name);
            block_free(e, sizeof(Sym_entry));
            e = next;
        }
    }
    // With buckets null again, a later getsym() builds a new table and a new nil; symbol pointers
    // kept from before are dangling.
    mem_free_raw(buckets);
    buckets = nullptr;
    nil = nullptr;
    t = nullptr;
    sym_close_paren = nullptr;
}
