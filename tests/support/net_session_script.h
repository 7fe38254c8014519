// The session dialogs of a whole network game, played by a script: UDP is
// picked from the list; the host (index 0) creates the session "Bench" with
// teams and capture the flag on (or, without capture the flag, `teams`
// teams) and calls `created` in its options dialog, once the session stands
// (its port can be told then); a joiner asks the
// host's address, joins its session, calls `choosing` in its team craft
// dialog (a player looking at the craft) and keeps its team craft.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Code/net/netopts.h"
#include "framework/netdialog.h"
#include "framework/netplay.h"
#include "platform/dialog.h"

struct Net_session_script {
    Dlg_script script;
    std::string name, address;  // the texts the script types
    bool ctf = true;  // the host's choices
    int teams = 2;    // 1..4, without capture the flag

    void make(int index, std::uint16_t host_port, std::function<void()> created, std::function<void()> choosing = [] {})
    {
        name = "P" + std::to_string(index);
        address = index == 0 ? "" : "127.0.0.1:" + std::to_string(host_port);
        Dlg_script* s = &script;
        auto& act = s->actions;
        act = {dlg_set_text(NETDLG_ADDRESSES, address.c_str(), NETDLG_SESSION_TEMPLATE),
               dlg_call(
                   [s](Plat_dialog*) {
                       for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
                           if (p->guid == NET_PROVIDER_UDP)
                               s->actions[s->next].value = reinterpret_cast<std::intptr_t>(p);
                   },
                   NETDLG_SESSION_TEMPLATE),
               dlg_pick_data(NETDLG_PROVIDERS, 0, NETDLG_SESSION_TEMPLATE)};
        if (index == 0) {
            act.insert(act.end(),
                       {dlg_press(NETDLG_CREATE, NETDLG_SESSION_TEMPLATE),
                        dlg_pick(NETDLG_STRINGS, 0, NETDLG_CREATE_JOIN_TEMPLATE),
                        dlg_set_text(NETDLG_SESSION_NAME, "Bench", NETDLG_CREATE_JOIN_TEMPLATE),
                        dlg_set_text(NETDLG_PLAYER_NAME, name.c_str(), NETDLG_CREATE_JOIN_TEMPLATE),
                        dlg_press(DLG_OK, NETDLG_CREATE_JOIN_TEMPLATE),
                        dlg_check(NETOPTS_NO_TEAMS, false, NETOPTS_TEMPLATE),
                        ctf ? dlg_check(NETOPTS_CTF, true, NETOPTS_TEMPLATE)
                            : dlg_check(NETOPTS_TEAMS_1 + teams - 1, true, NETOPTS_TEMPLATE),
                        dlg_call([created](Plat_dialog*) { created(); }, NETOPTS_TEMPLATE),
                        dlg_press(DLG_OK, NETOPTS_TEMPLATE)});
        } else {
            act.insert(act.end(), {dlg_pick(NETDLG_SESSIONS, 0, NETDLG_SESSION_TEMPLATE),
                                   dlg_press(NETDLG_JOIN, NETDLG_SESSION_TEMPLATE),
                                   dlg_set_text(NETDLG_PLAYER_NAME, name.c_str(), NETDLG_CREATE_JOIN_TEMPLATE),
                                   dlg_press(DLG_OK, NETDLG_CREATE_JOIN_TEMPLATE),
                                   dlg_call([choosing](Plat_dialog*) { choosing(); }, TEAMSHIP_TEMPLATE),
                                   dlg_press(DLG_OK, TEAMSHIP_TEMPLATE)});
        }
    }
};
