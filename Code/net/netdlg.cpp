// The game's network session dialogs (see netdlg.h).

#include "Code/net/netdlg.h"

#include <string>

#include "Code/net/netgame.h"
#include "Code/objects/gamedef.h"
#include "framework/netdialog.h"
#include "platform/dialog.h"

namespace {

// Lays out the game's three network dialogs as control tables and hands them to the framework's
// session dialog code, along with a text source, an init callback and a callback for a created
// session. The tables hold ids, kinds and positions but no words; on_init puts the words on,
// through set_dialog_texts, by string-library number. run_session_dialog is the way in and passes
// its arguments on unchanged behind the game's face.
constexpr std::int32_t STATIC_1 = -1, STATIC_2 = -2, STATIC_3 = -3;
constexpr std::int32_t WAIT_TEXT = 1000, SESSION_TEXT = 1001;
// An id has to be unique within one template, not across them: STATIC_1 is in both the session and
// the create-or-join table, and on_init gives it text 323 in one and 318 in the other.
constexpr std::int32_t ADDRESSES_LABEL = -4;

const Dlg_control session_controls[] = {
    {STATIC_1, Dlg_kind::static_text, 0, 7, 7, 120, 10, 0},
    {NETDLG_PROVIDERS, Dlg_kind::combo, 0, 7, 18, 180, 12, DLG_TABSTOP},
    {SESSION_TEXT, Dlg_kind::static_text, 0, 7, 36, 120, 10, 0},
    {NETDLG_SESSIONS, Dlg_kind::list, 0, 7, 47, 180, 80, DLG_TABSTOP},
    {ADDRESSES_LABEL, Dlg_kind::static_text, 0, 7, 132, 250, 10, 0},
    {NETDLG_ADDRESSES, Dlg_kind::edit, 0, 7, 143, 180, 12, DLG_TABSTOP},
    {NETDLG_BROADCAST, Dlg_kind::check, 0, 7, 160, 180, 10, DLG_TABSTOP},
    {NETDLG_CREATE, Dlg_kind::button, 0, 196, 18, 60, 14, DLG_TABSTOP},
    {NETDLG_JOIN, Dlg_kind::default_button, 0, 196, 47, 60, 14, DLG_TABSTOP},
    {NETDLG_REFRESH, Dlg_kind::button, 0, 196, 66, 60, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 0, 196, 113, 60, 14, DLG_TABSTOP},
    {NETDLG_HELP, Dlg_kind::button, 0, 196, 143, 60, 14, DLG_TABSTOP},
};
const Dlg_control create_join_controls[] = {
    {STATIC_3, Dlg_kind::static_text, 0, 7, 9, 60, 10, 0},
    {NETDLG_STRINGS, Dlg_kind::combo, 0, 70, 7, 130, 12, DLG_TABSTOP},
    {STATIC_2, Dlg_kind::static_text, 0, 7, 27, 60, 10, 0},
    {NETDLG_SESSION_NAME, Dlg_kind::edit, 0, 70, 25, 130, 12, DLG_TABSTOP},
    {STATIC_1, Dlg_kind::static_text, 0, 7, 45, 60, 10, 0},
    {NETDLG_PLAYER_NAME, Dlg_kind::edit, 0, 70, 43, 130, 12, DLG_TABSTOP},
    {DLG_OK, Dlg_kind::default_button, 0, 210, 7, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 0, 210, 25, 50, 14, DLG_TABSTOP},
    {NETDLG_HELP, Dlg_kind::button, 0, 210, 43, 50, 14, DLG_TABSTOP},
};
const Dlg_control wait_controls[] = {
    {WAIT_TEXT, Dlg_kind::static_text, 0, 10, 12, 160, 20, 0},
};

template <std::size_t N>
Dlg_template make_template(std::int32_t id, std::int16_t w, std::int16_t h, const Dlg_control (&controls)[N])
{
    // N is deduced from the array, so the control count follows the table when a row is added or
    // removed.
    return {id, 0, w, h, controls, std::int32_t(N), nullptr};
}
const Dlg_template session_template = make_template(NETDLG_SESSION_TEMPLATE, 264, 178, session_controls);
const Dlg_template create_join_template = make_template(NETDLG_CREATE_JOIN_TEMPLATE, 268, 64, create_join_controls);
const Dlg_template wait_template = make_template(NETDLG_WAIT_TEMPLATE, 180, 40, wait_controls);

// The library is read for each text; the dialogs copy a text before asking
// for the next.
const char* text_of(std::int32_t n)
{
    // One buffer serves every call, so a returned pointer holds its text only until the next call.
    // Text 0 is library string 297 and text 17 is 314, just below the 315 that titles the
    // create-or-join dialog.
    static std::string t;
    t = library_text(netdlg_text_id(n), 255);
    return t.c_str();
}

void on_init(Plat_dialog* d, std::int32_t template_id, bool)
{
    switch (template_id) {
    case NETDLG_SESSION_TEMPLATE:
        set_dialog_texts(d, 321,
                  {{SESSION_TEXT, 322}, {STATIC_1, 323}, {DLG_CANCEL, 209}, {NETDLG_REFRESH, 324},
                   {NETDLG_CREATE, 325}, {NETDLG_JOIN, 326}, {NETDLG_HELP, 9007}, {ADDRESSES_LABEL, 9008},
                   {NETDLG_BROADCAST, 9009}});
        break;
    case NETDLG_CREATE_JOIN_TEMPLATE:
        set_dialog_texts(d, 315,
                  {{STATIC_3, 316}, {STATIC_2, 317}, {STATIC_1, 318}, {DLG_OK, 207}, {DLG_CANCEL, 209},
                   {NETDLG_HELP, 9007}});
        break;
    case NETDLG_WAIT_TEMPLATE:
        set_dialog_texts(d, 319, {{WAIT_TEXT, 320}});
        break;
    default:
        break;
    }
}

// The last entry marks this machine as the creator. net_game_start clears net.created before the
// dialog runs and copies it to net.host afterwards, so this callback decides which machine acts as
// host.
const Netdlg_face game_face = {&session_template, &create_join_template, &wait_template, text_of, on_init,
                               [] { net.created = 1; }};

}  // namespace

void set_dialog_texts(Plat_dialog* d, std::uint32_t title, std::initializer_list<Dialog_text> list)
{
    plat_dialog_set_title(d, library_text(title, 127).c_str());
    for (const Dialog_text& c : list)
        plat_dialog_set_text(d, c.id, library_text(c.text, 255).c_str());
}

std::int32_t run_session_dialog(const Net_guid* application, std::uint32_t max_players, std::uint32_t enum_flags,
                                const char* user_text, std::uint32_t user1, std::uint32_t user2, std::uint32_t user3,
                                std::int32_t string_count, const char* const* strings)
{
    return netplay_session_dialog_face(&game_face, application, max_players, enum_flags, user_text, user1, user2,
                                       user3, string_count, strings);
}
