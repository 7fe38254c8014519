// Method tables of the game's classes (see classdef.h).

#include "Code/objects/classdef.h"

#include "core/symbol.h"

// Registers method tables with the object system and holds small helpers for class definitions;
// add_methods casts each function back to the type its arity stands for, so the two must agree.
void add_methods(sClass* cls, std::initializer_list<Method_def> table)
{
    for (const Method_def& m : table) {
        switch (m.arity) {
        case 1:
            // The receiver is the sole argument here, so there are no argument kinds to pass on.
            add_method(cls, m.name, 1, reinterpret_cast<Method0>(m.fn));
            break;
        case 2:
            add_method(cls, m.name, 2, reinterpret_cast<Method1>(m.fn), m.kinds);
            break;
        case 3:
            add_method(cls, m.name, 3, reinterpret_cast<Method2>(m.fn), m.kinds);
            break;
        case 4:
            add_method(cls, m.name, 4, reinterpret_cast<Method3>(m.fn), m.kinds);
            break;
        default:
            add_method(cls, m.name, 5, reinterpret_cast<Method4>(m.fn), m.kinds);
            break;
        }
    }
}

void intern_selectors(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        getsym(n);
}

Msg answer_one(Object_id)
{
    return 1;
}
