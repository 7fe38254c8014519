// The network game's two choice dialogs: the options the session's creator
// picks (teams or not, how many, capture the flag, or the craft type without
// teams) and the craft choice of the players who join. The craft type goes to
// ship_type (ship.h); the craft names are the first strings of the rules
// data's messages 4050 to 4065, read again each time a dialog opens.
#pragma once

#include <cstdint>

constexpr std::int32_t NET_CRAFT_TYPES = 16;
constexpr std::int32_t NET_CRAFT_NAME_MAX = 19;
constexpr std::int32_t NETOPTS_TEMPLATE = 110;
constexpr std::int32_t TEAMSHIP_TEMPLATE = 104;

// Control ids.
constexpr std::int32_t NETOPTS_NO_TEAMS = 1001;
constexpr std::int32_t NETOPTS_CTF = 1002;
constexpr std::int32_t NETOPTS_CRAFT = 1006;
constexpr std::int32_t NETOPTS_TEAMS_1 = 1007;  // to 1010 for 4 teams

// The choices of the last accepted options.
extern std::int32_t net_ctf_choice, net_team_play, net_team_count;

// 1 when the options were accepted, 0 when cancelled.
std::int32_t run_net_game_dialog();
void run_team_ship_dialog();
