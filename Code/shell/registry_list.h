// The game's class registration list: every class of the game is defined in
// one fixed order, which also fixes the numbering of the selectors interned
// after the engine's own classes. Between some classes the list reads a
// data file or interns selectors of its own.
#pragma once

#include <cstdint>

struct sClass;

struct Class_registration {
    const char* name;        // the class the entry defines; null for a step
    sClass* (*define)();     // the class-defining function, or null
    void (*step)();          // a step between classes, or null
};

// The list in its order; `count` gets its length.
const Class_registration* class_registrations(std::int32_t* count);
// Runs the list: defines the classes and runs the steps in order.
void register_game_classes();
