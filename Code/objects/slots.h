// One binding per slot of the game's link and hook tables.
//
// Every slot of a table of function slots (and every standalone hook) is
// bound at one place of the game's set-up, through BIND_SLOT, written as the
// assignment it is (`BIND_SLOT(robot_links.robot_fire = fire)`), so that a
// reader or a search of the source sees where each slot is filled. A set-up run
// again binds from the same places and is no fault; a slot bound from a
// second place is a set-up fault: it is kept in the list that
// slot_binding_faults() answers and, in a debug build, stops the program.
// One binder that deliberately takes over a slot another has bound (the
// network game's sound slot, for one) says so with REPLACE_SLOT.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Where a binding is written (the source file and line).
struct Slot_place {
    const char* file;
    int line;
};

struct Slot_binding {
    const void* slot;
    std::string name;   // as written at the binding
    std::string where;  // file:line of the binding
    std::string step;   // the binding step that bound it last; empty outside every step
};

// Marks a subsystem's binding step while it runs (the set-up's four steps
// open one each), so that a binding made outside every step can be seen.
class Binding_step {
public:
    explicit Binding_step(const char* name);
    ~Binding_step();
    Binding_step(const Binding_step&) = delete;
    Binding_step& operator=(const Binding_step&) = delete;

private:
    const char* outer_;
};

// Records a binding ("table.slot = fn") of the slot from the place; a fault
// when another place bound it before.
void note_slot_binding(const void* slot, const char* binding, const Slot_place& where);

// The faults seen so far (a check a test reads), and the first binding of a slot.
const std::vector<std::string>& slot_binding_faults();
const Slot_binding* find_slot_binding(const void* slot);
// True in a build where a slot bound from a second place stops the program.
bool slot_faults_stop();

// The assignment yields the slot itself, so its address is what is recorded;
// the name kept is the text before the assignment's "=".
#define BIND_SLOT(...) note_slot_binding(&(__VA_ARGS__), #__VA_ARGS__, Slot_place{__FILE__, __LINE__})
#define REPLACE_SLOT(...) static_cast<void>(__VA_ARGS__)

// Calls a hook slot: an empty slot does nothing and answers 0.
template <typename R, typename... P, typename... A>
R call_hook(R (*f)(P...), A&&... a)
{
    if (f)
        return f(std::forward<A>(a)...);
    if constexpr (!std::is_void_v<R>)
        return R{};
}
