// Mounting a gun of the craft in a row as the weapon keys do: the slot's gun
// owned, the row enabled, and the row's gun sent away first when it has one.
#pragma once

#include "Code/actors/gun.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "World/class.h"

#include <cstdint>

inline void start_mounting(Weapon_state* w, std::int32_t slot, std::int32_t row)
{
    w->row_enabled[row] = 1;
    gun_of(w->guns[slot])->owned = 1;
    if (w->row_slot[row] && w->row_slot[row] != slot) {
        send_msg1(w->guns[w->row_slot[row]], weapon_sel.mount_gun_sym, 0);
        w->pending_slot[row] = slot;
    } else {
        w->row_slot[row] = slot;
        send_msg1(w->guns[slot], weapon_sel.mount_gun_sym, row);
    }
}
