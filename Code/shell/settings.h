// The game's settings read and written: load_settings reads all of them once
// at start-up and applies them; save_settings writes them all after a
// confirmed quit (the store and the settings record: Code/objects/registry.h).
// A value that does not parse leaves its variable unchanged. Main thread only.
#pragma once

#include "Code/objects/registry.h"

void load_settings();
void save_settings();
