// The cheat box: a small dialog in which the player types one word. Each
// known word changes the player's craft or the game; most set the cheat mark,
// which clears slot 0's counters and keeps the game out of the high-score
// table. The words depend on the string library in use.
//
// The effects reach the craft and the renderer through a hook table; empty
// slots do nothing. Main thread only.
#pragma once

#include <cstdint>

#include "core/symbol.h"

extern std::int32_t cheat_mark;  // 0 or 1; cleared by the high-score step and a new game

struct Cheat_hooks {
    Object_id (*craft_id)();       // the player's craft, 0 for none
    std::int32_t (*craft_exists)();  // its object exists
    // Sends a message to the craft: "display_message" with the rules data
    // message number, or "torpa_vesk" (message 0).
    void (*send)(Object_id craft, const char* selector, std::int32_t message);
    void (*toggle_frame_rate)();
    void (*select_every_level)();
    std::int32_t (*toggle_vulnerable)();   // the new value of VULNERABLE
    std::int32_t (*toggle_munitions)();    // the new value of unlimited munitions
    void (*repair)();                      // damage := 0
    void (*refill)();                      // consumable 3 := its maximum
    void (*fill_all)();                    // consumables 3 and 2 to their cap, strength 20000, damage 0
    std::int32_t (*toggle_free_passage)();  // the new free-passage word
    void (*wake_dragon)();
    void (*cycle_fill_mode)();
};
extern Cheat_hooks cheat_hooks;

// 0 for an empty word; otherwise applies the word and answers 1.
std::int32_t handle_cheat_word(const char* word);
// Runs the box; answers the result of resuming the application.
std::int32_t open_cheat_box();
// Fills cheat_hooks with the craft, weapon, menu and renderer effects.
void bind_cheat_hooks();
