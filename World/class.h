// Classes, selectors and message sends.
//
// A class is made once at start-up as a copy of its parent's record (so it
// inherits every method slot) and then gets methods of its own, each declared
// with an arity (arguments counting the receiver). Methods are reached only by
// sends: a selector (an interned method name) and an object id, with up to
// four arguments. Arguments and answers are pointer-sized, since methods pass
// pointers to records, vectors and buffers through sends. A send the receiver
// cannot answer (id 0 or free, an undeclared selector, a wrong argument count,
// a class without the method) answers 0.
//
// A method may be declared to take pointers (a record, a vector, a file, a
// block): the selector then takes pointers in every class, since a sender
// cannot tell which class will answer. Messages whose numbers come from outside
// (a world file's event lists and the like) ask takes_pointers() and never
// send such a selector.
//
// Class records are typed: a class that keeps class data derives its record
// from sClass and passes sizeof its record to new_class(). Main thread only.
#pragma once

#include "core/symbol.h"

#include <array>
#include <cstdint>
#include <type_traits>

using Msg = std::intptr_t;  // a message argument or answer

constexpr int CLASS_NAME_MAX = 16;
constexpr int MAX_METHODS = 500;        // method indices 1 .. 499
constexpr int MAX_CLASSES = 1023;
constexpr int CLASS_DATA_TABLE_SIZE = 2000;

using Method0 = Msg (*)(Object_id);
using Method1 = Msg (*)(Object_id, Msg);
using Method2 = Msg (*)(Object_id, Msg, Msg);
using Method3 = Msg (*)(Object_id, Msg, Msg, Msg);
using Method4 = Msg (*)(Object_id, Msg, Msg, Msg, Msg);
using Method_slot = void (*)();  // a method of the slot's declared arity

struct sClass {
    char name[CLASS_NAME_MAX + 1];  // always terminated
    std::int32_t record_size;        // bytes of this record (sizeof the record type)
    std::int32_t instance_size;      // bytes of the instance block `create` makes
    sClass* parent;                  // null for Base
    std::int32_t highest_method;     // highest method index set in this class
    std::array<Method_slot, MAX_METHODS> methods;
    void* class_data_table;          // optional CLASS_DATA_TABLE_SIZE block, copied for subclasses
};
static_assert(std::is_trivially_copyable_v<sClass>);

// Defines a class: a record of record_size bytes (at least sizeof(sClass)) that
// starts as a copy of the parent's record. Stops when the name is longer than 16
// characters or the record is smaller than the parent's; null without memory.
sClass* new_class(int record_size, const char* name, int instance_size, sClass* parent);
// A new class identical to cls under a new name; its parent is cls's parent.
sClass* copy_class(sClass* cls, const char* name);
sClass* find_class(const char* name);  // null when the name is no class
// What a method's arguments are: numbers (ids, counts, values) only, or one
// or more addresses carried as message words.
enum class Arg_kinds { numbers, pointers };
// Declares the method and answers its index; stops when the selector was
// declared with another arity, or on the 500th selector. Declared with
// pointers once, the selector takes pointers from then on, whatever later
// declarations say.
int add_method(sClass* cls, const char* method, int arity, Method0 fn);
int add_method(sClass* cls, const char* method, int arity, Method1 fn, Arg_kinds kinds = Arg_kinds::numbers);
int add_method(sClass* cls, const char* method, int arity, Method2 fn, Arg_kinds kinds = Arg_kinds::numbers);
int add_method(sClass* cls, const char* method, int arity, Method3 fn, Arg_kinds kinds = Arg_kinds::numbers);
int add_method(sClass* cls, const char* method, int arity, Method4 fn, Arg_kinds kinds = Arg_kinds::numbers);
// True when some method of the selector was declared to take pointers.
bool takes_pointers(const sSymbol* selector);

Msg send_msg0(Object_id id, const sSymbol* selector);
Msg send_msg1(Object_id id, const sSymbol* selector, Msg a1);
Msg send_msg2(Object_id id, const sSymbol* selector, Msg a1, Msg a2);
Msg send_msg3(Object_id id, const sSymbol* selector, Msg a1, Msg a2, Msg a3);
Msg send_msg4(Object_id id, const sSymbol* selector, Msg a1, Msg a2, Msg a3, Msg a4);
// Runs cls's method for selector (declared with arity 2) on the object,
// whatever the object's own class.
Msg send_msg_to_class1(sClass* cls, Object_id id, const sSymbol* selector, Msg a1);
// Run cls's method for the message being handled (a method's call of its
// parent's method); 0 when cls has none or the message takes another number of
// arguments.
Msg resend_msg_to_class0(sClass* cls, Object_id id);
Msg resend_msg_to_class1(sClass* cls, Object_id id, Msg a1);
int responds_to(Object_id id, const sSymbol* selector);

int current_selector();  // method index of the message being dispatched; 0 outside sends
int method_arity(int index);  // 0 when the index is not declared
sSymbol* method_selector(int index);
int class_count();  // classes defined, the unused first slot included
sClass* class_at(int index);  // 1 .. class_count() - 1

// Clears the class list and the selector tables (reset_object_table does it).
void reset_classes();

// Pointers travel through sends as message words.
template <class T>
Msg to_msg(T* p)
{
    return reinterpret_cast<Msg>(p);
}
template <class T>
T* from_msg(Msg m)
{
    return reinterpret_cast<T*>(m);
}
