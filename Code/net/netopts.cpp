// The network game options and team craft dialogs (see netopts.h).

#include "Code/net/netopts.h"

#include <string>

#include "Code/actors/ship.h"
#include "Code/net/netdlg.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "platform/dialog.h"

// Runs the two modal dialogs in which the network game's options and the player's craft are
// chosen. Each run function pauses the application, shows a fixed template and lets its dialog
// procedure handle the messages. The procedures fill the controls at DLG_INIT and write the
// results to these variables and ship_type at DLG_OK. The options dialog changes nothing when
// cancelled, while the craft dialog sets ship_type to 0 before it opens.
std::int32_t net_ctf_choice = 0, net_team_play = 0, net_team_count = 0;

namespace {

constexpr std::int32_t LABEL_CRAFT = 1005, LABEL_TEAMS = 1003, LABEL_COUNT = 1004, LABEL_TEAMSHIP = 1000;
// The team radios have consecutive ids, and the loops below count on it: the radio for n teams is
// NETOPTS_TEAMS_1 + n - 1.
constexpr std::int32_t TEAMS_2 = NETOPTS_TEAMS_1 + 1, TEAMS_4 = NETOPTS_TEAMS_1 + 3;

// The controls carry no text here; options_proc sets it at DLG_INIT. Only the first of the four
// radios is a tab stop.
const Dlg_control options_controls[] = {
    {NETOPTS_NO_TEAMS, Dlg_kind::check, 0, 8, 8, 110, 10, DLG_TABSTOP},
    {LABEL_CRAFT, Dlg_kind::static_text, 0, 20, 22, 60, 10, 0},
    {NETOPTS_CRAFT, Dlg_kind::combo, 0, 80, 20, 90, 12, DLG_TABSTOP},
    {LABEL_TEAMS, Dlg_kind::static_text, 0, 8, 40, 110, 10, 0},
    {NETOPTS_CTF, Dlg_kind::check, 0, 20, 52, 110, 10, DLG_TABSTOP},
    {LABEL_COUNT, Dlg_kind::static_text, 0, 20, 66, 80, 10, 0},
    {NETOPTS_TEAMS_1, Dlg_kind::radio, 0, 100, 66, 18, 10, DLG_TABSTOP},
    {TEAMS_2, Dlg_kind::radio, 0, 120, 66, 18, 10, 0},
    {NETOPTS_TEAMS_1 + 2, Dlg_kind::radio, 0, 140, 66, 18, 10, 0},
    {TEAMS_4, Dlg_kind::radio, 0, 160, 66, 18, 10, 0},
    {DLG_OK, Dlg_kind::default_button, 0, 190, 8, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 0, 190, 26, 50, 14, DLG_TABSTOP},
};
const Dlg_template options_template = {NETOPTS_TEMPLATE, 0, 248, 84, options_controls,
                                       std::int32_t(std::size(options_controls)), nullptr};

// The craft combo has the same id as in the options dialog, which lets fill_craft_names serve
// both.
const Dlg_control teamship_controls[] = {
    {LABEL_TEAMSHIP, Dlg_kind::static_text, 0, 8, 8, 100, 10, 0},
    {NETOPTS_CRAFT, Dlg_kind::combo, 0, 8, 20, 100, 12, DLG_TABSTOP},
    {DLG_OK, Dlg_kind::default_button, 0, 120, 20, 50, 14, DLG_TABSTOP},
};
const Dlg_template teamship_template = {TEAMSHIP_TEMPLATE, 0, 178, 42, teamship_controls,
                                        std::int32_t(std::size(teamship_controls)), nullptr};

// A row's index in the combo is the craft type that goes to ship_type. A type whose message is
// absent therefore still gets an empty row: if 4052 were missing and skipped, type 3 would move to
// row 2.
void fill_craft_names(Plat_dialog* d)
{
    plat_dialog_reset(d, NETOPTS_CRAFT);
    for (std::int32_t t = 0; t < NET_CRAFT_TYPES; ++t) {
        const std::int32_t m = 4050 + t;
        const std::string name = get_message_count(m) > 0 ? get_message_string(m, 1) : "";
        plat_dialog_add(d, NETOPTS_CRAFT, name.substr(0, NET_CRAFT_NAME_MAX).c_str());
    }
    plat_dialog_select(d, NETOPTS_CRAFT, 0);
}

// Disabling also clears the choice, but enabling selects nothing, so a caller that needs a default
// must check one afterwards.
void radios(Plat_dialog* d, bool enable)
{
    for (std::int32_t id = NETOPTS_TEAMS_1; id <= TEAMS_4; ++id) {
        plat_dialog_enable(d, id, enable);
        if (!enable)
            plat_dialog_set_check(d, id, false);
    }
}

// Check boxes flip themselves when clicked: the handlers see the new state.
std::intptr_t options_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        set_dialog_texts(d, 232,
                         {{NETOPTS_NO_TEAMS, 233}, {LABEL_CRAFT, 234}, {LABEL_TEAMS, 235}, {NETOPTS_CTF, 236},
                          {LABEL_COUNT, 237}, {DLG_OK, 207}, {DLG_CANCEL, 209}});
        for (std::int32_t n = 0; n < 4; ++n)
            plat_dialog_set_text(d, NETOPTS_TEAMS_1 + n, std::to_string(n + 1).c_str());
        // The starting state is a game without teams, so the team controls are off and the craft
        // can be chosen.
        plat_dialog_set_check(d, NETOPTS_NO_TEAMS, true);
        plat_dialog_set_check(d, NETOPTS_CTF, false);
        plat_dialog_enable(d, NETOPTS_CTF, false);
        radios(d, false);
        plat_dialog_enable(d, NETOPTS_CRAFT, true);
        fill_craft_names(d);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    switch (std::int32_t(wparam & 0xFFFF)) {
    case NETOPTS_NO_TEAMS:
        // The box has just been cleared, so teams are now on. Two teams are preselected to give
        // the radios a valid choice.
        if (!plat_dialog_checked(d, NETOPTS_NO_TEAMS)) {
            radios(d, true);
            plat_dialog_enable(d, NETOPTS_CTF, true);
            plat_dialog_set_check(d, TEAMS_2, true);
            plat_dialog_enable(d, NETOPTS_CRAFT, false);
        } else {
            // Capture the flag needs teams, so its mark is removed before its box is disabled.
            plat_dialog_set_check(d, NETOPTS_CTF, false);
            plat_dialog_enable(d, NETOPTS_CRAFT, true);
            plat_dialog_enable(d, NETOPTS_CTF, false);
            radios(d, false);
        }
        return 1;
    case NETOPTS_CTF:
        // Leaving capture the flag keeps team play: the radios open up again and the two-team mark
        // stays.
        if (!plat_dialog_checked(d, NETOPTS_CTF)) {
            radios(d, true);
            plat_dialog_enable(d, NETOPTS_CRAFT, false);
        } else {
            // Capture the flag is played by two teams.
            plat_dialog_set_check(d, NETOPTS_NO_TEAMS, false);
            plat_dialog_enable(d, NETOPTS_CRAFT, false);
            // This clears all four radios, so the two-team one must be enabled and checked after
            // it; the other order would lose the choice.
            radios(d, false);
            plat_dialog_enable(d, TEAMS_2, true);
            plat_dialog_set_check(d, TEAMS_2, true);
        }
        return 1;
    case DLG_OK: {
        net_ctf_choice = plat_dialog_checked(d, NETOPTS_CTF) ? 1 : 0;
        // Without teams net_team_count keeps its earlier value, so it has meaning only while
        // net_team_play is 1.
        if (plat_dialog_checked(d, NETOPTS_NO_TEAMS)) {
            net_team_play = 0;
            // A negative selection, meaning that no row is chosen, becomes craft type 0.
            ship_type = std::max(plat_dialog_selection(d, NETOPTS_CRAFT), 0);
        } else {
            net_team_play = 1;
            // Stands if no radio is checked; otherwise the checked one decides, so the third radio
            // gives 3.
            net_team_count = 2;
            for (std::int32_t n = 0; n < 4; ++n)
                if (plat_dialog_checked(d, NETOPTS_TEAMS_1 + n))
                    net_team_count = n + 1;
            ship_type = 0;
        }
        plat_dialog_end(d, 1);
        return 1;
    }
    case DLG_CANCEL:
        // The variables are written only on OK, so cancelling leaves the last accepted options in
        // place.
        plat_dialog_end(d, 0);
        return 1;
    default:
        return 0;
    }
}

// There is no way out but OK: a cancelled or closed dialog keeps the first craft.
std::intptr_t teamship_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        set_dialog_texts(d, 230, {{LABEL_TEAMSHIP, 231}, {DLG_OK, 207}});
        fill_craft_names(d);
        return 1;
    }
    // The low 16 bits of wparam hold the control's id, as in options_proc.
    if (message == DLG_COMMAND && std::int32_t(wparam & 0xFFFF) == DLG_OK) {
        ship_type = std::max(plat_dialog_selection(d, NETOPTS_CRAFT), 0);
        plat_dialog_end(d, 1);
        return 1;
    }
    // Neither Cancel nor Escape ends it.
    if (message == DLG_COMMAND && std::int32_t(wparam & 0xFFFF) == DLG_CANCEL)
        return 1;
    return message == DLG_KEYDOWN && wparam == 27 ? 1 : 0;
}

}  // namespace

// The pause has to be lifted after the dialog returns, whatever its result. A result other than 1
// counts as cancelled.
std::int32_t run_net_game_dialog()
{
    app_pause(1);
    const std::intptr_t r = plat_dialog_run(&options_template, nullptr, options_proc, 0);
    app_pause(0);
    return r == 1 ? 1 : 0;
}

void run_team_ship_dialog()
{
    // Set before the dialog runs, so that an ending without OK leaves a valid craft type and not
    // the one from an earlier game.
    ship_type = 0;
    app_pause(1);
    plat_dialog_run(&teamship_template, nullptr, teamship_proc, 0);
    app_pause(0);
}
