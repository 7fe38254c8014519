// Classes, selectors and message sends (see class.h).

#include "World/class.h"

#include "World/object.h"
#include "core/pool.h"
#include "core/stop.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Holds the class records, gives each method name an index and delivers messages to objects. The
// add_method overloads lead into declare, which puts a function into the class's slot at the
// selector's index. A send reads that index from the symbol, finds the receiver's class in the
// object table and calls the slot. While the method runs, `current` holds the index, so a resend
// can find another class's method for the same message. A subclass starts as a copy of its
// parent's record, so the parent's methods must be added first; later ones do not reach it.
std::array<sClass*, MAX_CLASSES + 1> classes{};
int classes_defined = 1;  // slot 0 is never used

// Indexed by method index. The method count is never reset: symbols keep their
// indices, and a cleared arity lets the selector be declared afresh.
std::array<int, MAX_METHODS> arities{};
std::array<sSymbol*, MAX_METHODS> selectors{};
std::array<bool, MAX_METHODS> pointer_args{};
int method_count = 1;

// Method index of the message being handled, 0 outside sends. Selector_scope is what changes it
// during dispatch.
int current = 0;

// Looked up at the first send that needs it. reset_classes() drops it, because the symbol table
// may be made afresh.
sSymbol* default_method = nullptr;

// Answers 0 for a symbol that is no declared selector, which callers treat as "no method". The
// range test keeps a stray cell value from indexing outside the tables.
int selector_index(const sSymbol* selector)
{
    if (!selector || selector->method.tag != CELL_INT)
        return 0;
    int index = cell_int(selector->method);
    return index > 0 && index < MAX_METHODS ? index : 0;
}

// The handle of an id that a send may reach.
sObject_handle* live_handle(Object_id id)
{
    if (id <= 0 || id > object_highest_id())
        return nullptr;
    return object_handle(id);
}

// Rebuilds the function type from the argument count: the decltype yields one Msg per argument, so
// two arguments give Msg (*)(Object_id, Msg, Msg). Calling through a type other than the
// function's own is undefined, so callers compare the arity first.
template <class... A>
Msg call_slot(Method_slot slot, Object_id id, A... args)
{
    using Fn = Msg (*)(Object_id, decltype((void)args, Msg{})...);
    return reinterpret_cast<Fn>(slot)(id, args...);
}

// Restores the previous index on every return path, which lets sends nest. If the method for index
// 5 sends message 9, `current` is 5 again afterwards and a resend in the first method still works.
class Selector_scope {
public:
    explicit Selector_scope(int index) : saved_(current) { current = index; }
    ~Selector_scope() { current = saved_; }
    Selector_scope(const Selector_scope&) = delete;
    Selector_scope& operator=(const Selector_scope&) = delete;

private:
    int saved_;
};

template <class... A>
Msg send(Object_id id, const sSymbol* selector, A... args)
{
    constexpr int argc = sizeof...(A);
    sObject_handle* h = live_handle(id);
    int index = selector_index(selector);
    // Arities count the receiver, so a send with two arguments needs a selector of arity 3.
    if (!h || !index || arities[index] != argc + 1 || !h->cls)
        return 0;
    Selector_scope scope(index);
    if (Method_slot slot = h->cls->methods[index])
        return call_slot(slot, id, args...);
    // The fallback receives the selector as an extra first argument. A message with four arguments
    // would then need five, more than Method4 takes. `current` stays at the original message's
    // index here.
    if constexpr (argc < 4) {
        // A class may catch every message it lacks through default_method_1.
        if (!default_method)
            default_method = getsym("default_method_1");
        int fallback = selector_index(default_method);
        // The receiver and the selector add two to the count. As a selector has a single arity,
        // the fallback catches messages of one length: declared with arity 3, it gets those with
        // one argument.
        if (fallback && arities[fallback] == argc + 2)
            if (Method_slot slot = h->cls->methods[fallback])
                return call_slot(slot, id, to_msg(selector), args...);
    }
    return 0;
}

// The slot comes from cls and not from the object's class; that is how a subclass's method reaches
// the method it replaced. It relies on `current`, so it answers 0 when called outside a send.
template <class... A>
Msg resend(sClass* cls, Object_id id, A... args)
{
    if (!cls || !live_handle(id) || !current || arities[current] != static_cast<int>(sizeof...(A)) + 1)
        return 0;
    Method_slot slot = cls->methods[current];
    return slot ? call_slot(slot, id, args...) : 0;
}

void check_name(const char* name)
{
    if (!name || !name[0] || std::strlen(name) > static_cast<std::size_t>(CLASS_NAME_MAX))
        stop("Class name \"%s\" must be 1 to %d characters", name ? name : "", CLASS_NAME_MAX);
}

// Gives the new class a block of its own, so that a change to a subclass's data leaves the
// parent's as it was.
void* copy_class_data_table(const void* table)
{
    if (!table)
        return nullptr;
    void* copy = block_alloc(CLASS_DATA_TABLE_SIZE);
    if (!copy)
        stop("No memory for the class data of a new class");
    std::memcpy(copy, table, CLASS_DATA_TABLE_SIZE);
    return copy;
}

void enter_class(sClass* cls)
{
    // Slots 1 to 1022 can be filled; the next class after that stops the program.
    if (classes_defined > MAX_CLASSES - 1)
        stop("Too many classes declared");
    classes[classes_defined++] = cls;
    // find_class() reads this cell. Entering a second class under the same name makes the symbol
    // lead to the newer one.
    getsym(cls->name)->cls = make_class_cell(cls);
}

// The class list "classes.txt" in the current folder: emptied by the first
// class defined, one line per class. A file that cannot be opened is skipped.
void list_class(const sClass* cls, int number)
{
    std::FILE* out = std::fopen("classes.txt", number == 1 ? "w" : "a");
    if (!out)
        return;
    std::fprintf(out, "%2d,%s,", number, cls->name);
    std::vector<const sClass*> ancestors;
    // Ancestors are gathered from the parent upwards and printed in reverse, root first. Class C,
    // number 3, with parent B and grandparent A gives " 3,C,A,B,C".
    for (const sClass* p = cls->parent; p; p = p->parent)
        ancestors.push_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        std::fprintf(out, "%s,", (*it)->name);
    std::fprintf(out, "%s\n", cls->name);
    std::fclose(out);
}

// fn_arity is the parameter count of the function's real type. Requiring it to equal the declared
// arity is what makes the cast in call_slot match the stored function.
int declare(sClass* cls, const char* method, int arity, int fn_arity, Method_slot fn, Arg_kinds kinds)
{
    if (!cls || !method)
        stop("add_method: no class or method name");
    sSymbol* selector = getsym(method);
    int index = selector_index(selector);
    if (arity != fn_arity)
        stop("Inconsistent method declaration %s %s arity=%d, was %d", cls->name, method, arity, fn_arity);
    if (index == 0) {
        if (method_count >= MAX_METHODS)
            stop("Too many methods declared");
        index = method_count++;
        selector->method = make_int_cell(index);
        // The first declaration fixes the arity for all classes; later ones must agree with it.
        arities[index] = arity;
    } else if (arities[index] == 0) {
        arities[index] = arity;
    } else if (arities[index] != arity) {
        stop("Inconsistent method declaration %s %s arity=%d, was %d", cls->name, method, arity, arities[index]);
    }
    if (kinds == Arg_kinds::pointers)
        pointer_args[index] = true;
    cls->methods[index] = fn;
    if (index > cls->highest_method)
        cls->highest_method = index;
    selectors[index] = selector;
    return index;
}

}  // namespace

void reset_classes()
{
    classes.fill(nullptr);
    classes_defined = 1;
    arities.fill(0);
    selectors.fill(nullptr);
    pointer_args.fill(false);
    // Method numbers start again from 1, so no live symbol may keep an old
    // one (the symbol table can outlive the classes, or be made afresh).
    sym_for_each([](sSymbol* symbol, void*) { symbol->method = make_int_cell(0); }, nullptr);
    method_count = 1;
    current = 0;
    default_method = nullptr;
}

sClass* new_class(int record_size, const char* name, int instance_size, sClass* parent)
{
    check_name(name);
    // The copy below takes the parent's whole record, so a smaller one would be overrun.
    if (record_size < static_cast<int>(sizeof(sClass)) || (parent && record_size < parent->record_size))
        stop("Class %s: record of %d bytes is smaller than its parent's", name, record_size);
    auto* cls = static_cast<sClass*>(block_calloc(static_cast<std::size_t>(record_size)));
    if (!cls)
        return nullptr;
    if (parent) {
        std::memcpy(static_cast<void*>(cls), parent, static_cast<std::size_t>(parent->record_size));
        // The record copy brought the parent's pointer along; it is replaced so that the two
        // classes do not share one block.
        cls->class_data_table = copy_class_data_table(parent->class_data_table);
    }
    // Clearing all 17 bytes removes the inherited name and leaves the terminator: a name of 16
    // characters fills bytes 0 to 15 and byte 16 stays zero.
    std::memset(cls->name, 0, sizeof cls->name);
    std::memcpy(cls->name, name, std::strlen(name));
    cls->record_size = record_size;
    cls->instance_size = instance_size;
    cls->parent = parent;
    // Inherited slots are not counted, only methods declared on this class from here on.
    cls->highest_method = 0;
    enter_class(cls);
    // enter_class() has already advanced the count, so this class's number is one less.
    list_class(cls, classes_defined - 1);
    return cls;
}

// The result is a sibling of cls, not a child. It also keeps the highest_method of cls, which
// new_class() would set to 0.
sClass* copy_class(sClass* cls, const char* name)
{
    if (!cls)
        return nullptr;
    check_name(name);
    auto* copy = static_cast<sClass*>(block_alloc(static_cast<std::size_t>(cls->record_size)));
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), cls, static_cast<std::size_t>(cls->record_size));
    copy->class_data_table = copy_class_data_table(cls->class_data_table);
    std::memset(copy->name, 0, sizeof copy->name);
    std::memcpy(copy->name, name, std::strlen(name));
    enter_class(copy);
    return copy;
}

sClass* find_class(const char* name)
{
    if (!name)
        return nullptr;
    sSymbol* s = getsym(name);
    return s->cls.tag == CELL_CLASS ? cell_class(s->cls) : nullptr;
}

// The literal 1 is the parameter count of Method0 with the receiver; each overload passes its own,
// for declare to check.
int add_method(sClass* cls, const char* method, int arity, Method0 fn)
{
    return declare(cls, method, arity, 1, reinterpret_cast<Method_slot>(fn), Arg_kinds::numbers);
}
int add_method(sClass* cls, const char* method, int arity, Method1 fn, Arg_kinds kinds)
{
    return declare(cls, method, arity, 2, reinterpret_cast<Method_slot>(fn), kinds);
}
int add_method(sClass* cls, const char* method, int arity, Method2 fn, Arg_kinds kinds)
{
    return declare(cls, method, arity, 3, reinterpret_cast<Method_slot>(fn), kinds);
}
int add_method(sClass* cls, const char* method, int arity, Method3 fn, Arg_kinds kinds)
{
    return declare(cls, method, arity, 4, reinterpret_cast<Method_slot>(fn), kinds);
}
int add_method(sClass* cls, const char* method, int arity, Method4 fn, Arg_kinds kinds)
{
    return declare(cls, method, arity, 5, reinterpret_cast<Method_slot>(fn), kinds);
}

Msg send_msg0(Object_id id, const sSymbol* selector)
{
    return send(id, selector);
}
Msg send_msg1(Object_id id, const sSymbol* selector, Msg a1)
{
    return send(id, selector, a1);
}
Msg send_msg2(Object_id id, const sSymbol* selector, Msg a1, Msg a2)
{
    return send(id, selector, a1, a2);
}
Msg send_msg3(Object_id id, const sSymbol* selector, Msg a1, Msg a2, Msg a3)
{
    return send(id, selector, a1, a2, a3);
}
Msg send_msg4(Object_id id, const sSymbol* selector, Msg a1, Msg a2, Msg a3, Msg a4)
{
    return send(id, selector, a1, a2, a3, a4);
}

// Sets `current` itself, unlike a resend, so it also works outside a send and the method it runs
// may resend in turn. It does not try default_method_1.
Msg send_msg_to_class1(sClass* cls, Object_id id, const sSymbol* selector, Msg a1)
{
    int index = selector_index(selector);
    if (!cls || !live_handle(id) || !index || arities[index] != 2)
        return 0;
    Selector_scope scope(index);
    Method_slot slot = cls->methods[index];
    return slot ? call_slot(slot, id, a1) : 0;
}

Msg resend_msg_to_class0(sClass* cls, Object_id id)
{
    return resend(cls, id);
}

Msg resend_msg_to_class1(sClass* cls, Object_id id, Msg a1)
{
    return resend(cls, id, a1);
}

// Looks at the selector's own slot only: a class that would catch the message through
// default_method_1 still answers 0.
int responds_to(Object_id id, const sSymbol* selector)
{
    sObject_handle* h = live_handle(id);
    int index = selector_index(selector);
    return h && h->cls && index && h->cls->methods[index] ? 1 : 0;
}

int current_selector()
{
    return current;
}

int method_arity(int index)
{
    return index > 0 && index < MAX_METHODS ? arities[index] : 0;
}

bool takes_pointers(const sSymbol* selector)
{
    const int index = selector_index(selector);
    return index && pointer_args[index];
}

sSymbol* method_selector(int index)
{
    return index > 0 && index < MAX_METHODS ? selectors[index] : nullptr;
}

int class_count()
{
    return classes_defined;
}

sClass* class_at(int index)
{
    return index > 0 && index < classes_defined ? classes[index] : nullptr;
}
