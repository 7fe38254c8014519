// Method tables of the game's classes.
//
// Every class registers its methods from one table of method(name, function)
// entries. The arity given to the object system (arguments counting the
// receiver) is taken from the function's own signature, so a table cannot
// declare a count that differs from what the function takes. A method whose
// arguments include an address (a record, a vector, a file, a block) is
// entered with pointer_method instead: every argument is a message word, so
// only the table can say which words are addresses, and a selector entered so
// once takes pointers in every class (see takes_pointers in World/class.h).
#pragma once

#include "World/class.h"

#include <initializer_list>

struct Method_def {
    const char* name;
    int arity;  // counting the receiver
    Method_slot fn;
    Arg_kinds kinds;
};

template <class... Args>
Method_def method(const char* name, Msg (*fn)(Object_id, Args...))
{
    static_assert(sizeof...(Args) <= 4, "sends carry at most four arguments");
    return {name, static_cast<int>(sizeof...(Args)) + 1, reinterpret_cast<Method_slot>(fn), Arg_kinds::numbers};
}

// A method with at least one argument that is an address.
template <class... Args>
Method_def pointer_method(const char* name, Msg (*fn)(Object_id, Args...))
{
    static_assert(sizeof...(Args) >= 1, "a method without arguments takes no pointer");
    Method_def m = method(name, fn);
    m.kinds = Arg_kinds::pointers;
    return m;
}

// Adds each method of the table to the class, in table order.
void add_methods(sClass* cls, std::initializer_list<Method_def> table);

// Interns the selectors a class sends (the object system keeps them from the
// class's registration on).
void intern_selectors(std::initializer_list<const char*> names);

// The method that answers 1 and does nothing else (class tests such as
// `is_world`, `is_mobile`, `immoveable`).
Msg answer_one(Object_id id);
