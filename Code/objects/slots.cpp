/*
 * Keeps a record of which source place filled each function slot, keyed by the slot's address, and
 * collects a fault when a second place binds the same slot. note_slot_binding looks the slot up,
 * then adds it, refreshes its step or reports the clash; Binding_step sets the step name a record
 * takes. The lists and the step name are plain file-level state without a lock.
 */
#include "Code/objects/slots.h"

#include <algorithm>
#include <cstdio>

#include "core/stop.h"

namespace {

std::vector<Slot_binding> bindings;
std::vector<std::string> faults;
const char* current_step = nullptr;

std::string place_of(const Slot_place& where)
{
    std::string file = where.file;
    const std::size_t cut = file.rfind("Code/");
    if (cut != std::string::npos)
        file.erase(0, cut);
    return file + ":" + std::to_string(where.line);
}

// "table.slot = fn" gives "table.slot".
std::string slot_name(const char* binding)
{
    std::string name = binding;
    // Without an "=", find gives npos; min turns that into the name's length, so erase removes
    // nothing instead of throwing.
    name.erase(std::min(name.find('='), name.size()));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

}  // namespace

void note_slot_binding(const void* slot, const char* binding, const Slot_place& where)
{
    const std::string name = slot_name(binding);
    const std::string place = place_of(where);
    const std::string step = current_step ? current_step : "";
    // Points into bindings, so it must not be used after a push_back there, which may move the
    // elements.
    Slot_binding* earlier = const_cast<Slot_binding*>(find_slot_binding(slot));
    if (!earlier) {
        bindings.push_back(Slot_binding{slot, name, place, step});
        return;
    }
    if (earlier->where == place) {
        earlier->step = step;  // the same set-up run again
        return;
    }
    const std::string fault = "slot " + name + " bound at " + place + " is already bound as " +
                              earlier->name + " at " + earlier->where;
    faults.push_back(fault);
#ifndef NDEBUG
    stop("%s", fault.c_str());
#endif
}

// Steps nest: the outer name is put back on destruction. The pointer is kept, not the text, so the
// name must outlive the step.
Binding_step::Binding_step(const char* name) : outer_(current_step) { current_step = name; }

Binding_step::~Binding_step() { current_step = outer_; }

bool slot_faults_stop()
{
#ifndef NDEBUG
    return true;
#else
    return false;
#endif
}

const std::vector<std::string>& slot_binding_faults() { return faults; }

const Slot_binding* find_slot_binding(const void* slot)
{
    for (const Slot_binding& b : bindings)
        if (b.slot == slot)
            return &b;
    return nullptr;
}
