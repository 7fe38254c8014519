// Message zones: trigger volumes carrying three designer-wired event lists,
// fired with the zone as sender when an object enters, every pass while one
// stays inside, and when one leaves. The object itself is not passed on.
// Main thread only.
#pragma once

#include "Code/objects/reporter.h"
#include "Code/objects/volume.h"

enum Message_events : std::int32_t { MESSAGE_ON_ENTRY = 0, MESSAGE_INSIDE = 1, MESSAGE_ON_EXIT = 2 };

struct sMessage : sVolume {
    Event_list events[3];  // entry, in, exit
};

extern sClass* message_class;

sClass* define_message_class();
