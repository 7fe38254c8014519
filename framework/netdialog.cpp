/*
 * Lets the player pick a network provider and a game session, then join that session or create a
 * new one, through nested modal dialogs. netplay_session_dialog_face fills the one static state
 * and runs the session dialog, whose procedure lists providers and enumerates sessions whenever
 * the provider changes. Create and Join run a second dialog that makes the netplay call; its
 * result 1 ends the session dialog with 1 as well, while a cancel returns to the list. List items
 * carry provider and session pointers as their data, with 0 for the placeholders. As all
 * procedures share that state, only one such call can run at a time.
 */
#include "framework/netdialog.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window.h"

namespace {

// Code refers to these by position, and a face's text function is asked with the same numbers, so
// the order must stay. 0 and 1 are the error captions for joining and creating; 3 and 4 have a
// "%s" for the reason.
const char* const texts[] = {
    "Error joining game",
    "Error creating game",
    "You must fill in all the fields to create or join a game session",
    "Unable to join selected game session\n%s",
    "Unable to create requested new game session\n%s",
    "No service provider has been selected.",
    "No game session has been selected.",
    "Join Selected Session",
    "Create New Session",
    "Help for joining an existing game",
    "Enter a the names you want to be known by within\nthe game, and click on the 'OK' button to join the\ngame "
    "session shown.",
    "Help for creating a new game",
    "Enter the name you want to call the new game session\nand the names you are to be known by within the "
    "game,\nfinally click on the 'OK' button to create the game.",
    "Refresh Error",
    "(none selected)",
    "(none)",
    "Help for create or join game",
    "This dialog box can be used to create a new game, or join an existing\none.\n\nThe service provider is the "
    "system which will be used to communicate\nbetween the different machines. One must be selected before a "
    "game\ncan be created or joined.\n\nOnce a service provider has been selected, either select a game from\nthe "
    "list, and click on 'Join' to join the game, or click on create to\nto create a new game.\n\nIf the game you "
    "wish to join is not shown, click on refresh to update\nthe list of games.\n\nTo see a list of the players who "
    "have already joined a game, click on\nthe 'Refresh' button.\n",
};
// Adjacent literals join silently, so a lost comma would shift all later numbers; the count
// catches that.
static_assert(sizeof texts / sizeof texts[0] == 18);

// Label numbers of the string libraries.
enum : std::uint32_t {
    // The rest count on from here, up to 9016 for S_WAIT. A label put in the middle would renumber
    // those after it.
    S_PROVIDER = 9001,
    S_SESSIONS,
    S_CREATE,
    S_JOIN,
    S_REFRESH,
    S_CANCEL,
    S_HELP,
    S_ADDRESSES,
    S_BROADCAST,
    S_TITLE,
    S_GAME,
    S_SESSION_NAME,
    S_PLAYER_NAME,
    S_OK,
    S_WAIT_TITLE,
    S_WAIT,
};

// Shared by all the labels, since no code here addresses one of them by id.
constexpr std::int32_t STATIC_ID = -1;

// Label 0 marks the controls whose content is filled in at run time. The button column starts at
// 196 and is 60 wide, so it ends at 256, inside the template's 264.
const Dlg_control session_controls[] = {
    {STATIC_ID, Dlg_kind::static_text, S_PROVIDER, 7, 7, 120, 10, 0},
    {NETDLG_PROVIDERS, Dlg_kind::combo, 0, 7, 18, 180, 12, DLG_TABSTOP},
    {STATIC_ID, Dlg_kind::static_text, S_SESSIONS, 7, 36, 120, 10, 0},
    {NETDLG_SESSIONS, Dlg_kind::list, 0, 7, 47, 180, 80, DLG_TABSTOP},
    {STATIC_ID, Dlg_kind::static_text, S_ADDRESSES, 7, 132, 250, 10, 0},
    {NETDLG_ADDRESSES, Dlg_kind::edit, 0, 7, 143, 180, 12, DLG_TABSTOP},
    {NETDLG_BROADCAST, Dlg_kind::check, S_BROADCAST, 7, 160, 180, 10, DLG_TABSTOP},
    {NETDLG_CREATE, Dlg_kind::button, S_CREATE, 196, 18, 60, 14, DLG_TABSTOP},
    {NETDLG_JOIN, Dlg_kind::default_button, S_JOIN, 196, 47, 60, 14, DLG_TABSTOP},
    {NETDLG_REFRESH, Dlg_kind::button, S_REFRESH, 196, 66, 60, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, S_CANCEL, 196, 113, 60, 14, DLG_TABSTOP},
    {NETDLG_HELP, Dlg_kind::button, S_HELP, 196, 143, 60, 14, DLG_TABSTOP},
};
const Dlg_template session_template = {NETDLG_SESSION_TEMPLATE, S_TITLE, 264, 178, session_controls,
                                       std::int32_t(std::size(session_controls)), nullptr};

const Dlg_control create_join_controls[] = {
    {STATIC_ID, Dlg_kind::static_text, S_GAME, 7, 9, 60, 10, 0},
    {NETDLG_STRINGS, Dlg_kind::combo, 0, 70, 7, 130, 12, DLG_TABSTOP},
    {STATIC_ID, Dlg_kind::static_text, S_SESSION_NAME, 7, 27, 60, 10, 0},
    {NETDLG_SESSION_NAME, Dlg_kind::edit, 0, 70, 25, 130, 12, DLG_TABSTOP},
    {STATIC_ID, Dlg_kind::static_text, S_PLAYER_NAME, 7, 45, 60, 10, 0},
    {NETDLG_PLAYER_NAME, Dlg_kind::edit, 0, 70, 43, 130, 12, DLG_TABSTOP},
    {DLG_OK, Dlg_kind::default_button, S_OK, 210, 7, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, S_CANCEL, 210, 25, 50, 14, DLG_TABSTOP},
    {NETDLG_HELP, Dlg_kind::button, S_HELP, 210, 43, 50, 14, DLG_TABSTOP},
};
// The title label is 0 because the procedure sets the title itself, according to whether it joins
// or creates.
const Dlg_template create_join_template = {NETDLG_CREATE_JOIN_TEMPLATE, 0, 268, 64, create_join_controls,
                                           std::int32_t(std::size(create_join_controls)), nullptr};

const Dlg_control wait_controls[] = {
    {STATIC_ID, Dlg_kind::static_text, S_WAIT, 10, 12, 160, 20, 0},
};
// It has no buttons: netplay_refresh_sessions opens and closes it around the enumeration.
const Dlg_template wait_template = {NETDLG_WAIT_TEMPLATE, S_WAIT_TITLE, 180, 40, wait_controls, 1, nullptr};

// One call's state.
struct Dialog_state {
    // The face, application and user_text are borrowed from the caller and are needed only until
    // the modal call returns.
    const Netdlg_face* face = nullptr;
    const Net_guid* application = nullptr;
    std::uint32_t max_players = 0;
    std::uint32_t enum_flags = 0;
    const char* user_text = nullptr;
    std::uint32_t user[3] = {};
    // Own copies of the caller's strings, in the caller's order, because the index of one is what
    // gets sent to other machines.
    std::vector<std::string> strings;
    // Provider and session point at netplay's own entries and are not freed here. Null means that
    // nothing is chosen, and the buttons test for that.
    sNet_provider* provider = nullptr;
    sNet_session* session = nullptr;
    Plat_dialog* session_dialog = nullptr;
    Plat_dialog* create_join = nullptr;
    Plat_dialog* wait = nullptr;
    // Set when the create or join dialog opens; it decides which fields can be edited and what OK
    // does.
    bool create_mode = false;
    // Goes into the description of a created session; a joining machine reads the index back from
    // desc.user[3]. It stays 0 when the caller gave no strings.
    std::int32_t string_index = 0;
} st;

// Text n of the call's face, else the built-in one. A face's texts may come
// from a data file: copied at once, as the next one may reuse their room.
std::string text(std::int32_t n)
{
    // A face with a text function is asked alone: a null from it becomes an empty text, not the
    // built-in one.
    const char* t = st.face && st.face->text ? st.face->text(n) : netplay_dialog_text(n);
    return t ? t : "";
}

// The member pointer names which of the face's templates is wanted; a missing face or a null
// member falls back to the built-in template.
const Dlg_template* face_template(const Dlg_template* own, const Dlg_template* Netdlg_face::*member)
{
    return st.face && st.face->*member ? st.face->*member : own;
}

// Runs before the procedures fill their controls, so what they write afterwards replaces what the
// face put there.
void face_init(Plat_dialog* d, std::int32_t template_id)
{
    if (st.face && st.face->on_init)
        st.face->on_init(d, template_id, st.create_mode);
}

// Takes a finished message, as some carry a failure reason, but a text number for the caption.
void error_box(Plat_dialog* owner, const std::string& message, std::int32_t caption)
{
    plat_dialog_message_box(owner, message.c_str(), text(caption).c_str(), DLG_BOX_ERROR);
}

void info_box(Plat_dialog* owner, std::int32_t message, std::int32_t caption)
{
    plat_dialog_message_box(owner, text(message).c_str(), text(caption).c_str(), DLG_BOX_INFORMATION);
}

// The first "%s" of the text becomes the detail; nothing else of the text is
// taken as a format.
std::string formatted(std::int32_t n, const char* detail)
{
    // A face's text without "%s" is shown as it is and the detail is dropped; a second "%s" would
    // stay visible.
    std::string t = text(n);
    if (const std::size_t at = t.find("%s"); at != std::string::npos)
        t.replace(at, 2, detail ? detail : "");
    return t;
}

// The address field and the broadcast box say where enumeration asks.
void apply_search_settings(Plat_dialog* d)
{
    char addresses[256];
    // Must run before an enumeration, which relies on what is handed over here; the address text
    // is limited to this buffer.
    plat_dialog_get_text(d, NETDLG_ADDRESSES, addresses, sizeof addresses);
    plat_net_set_addresses(addresses);
    plat_net_set_broadcast(plat_dialog_checked(d, NETDLG_BROADCAST));
}

void join_or_create(Plat_dialog* d, bool create)
{
    // Creating needs only a provider and joining needs a chosen session. The message boxes leave
    // the session dialog open.
    if (create && !st.provider) {
        error_box(d, text(5), 1);
        return;
    }
    if (!create && !st.session) {
        error_box(d, text(6), 0);
        return;
    }
    // The last argument reaches the dialog's DLG_INIT as lparam, where 1 means create. Only a
    // result of 1 closes the session dialog too; a cancel gives 2 and leaves the list on screen.
    if (plat_dialog_run(face_template(&create_join_template, &Netdlg_face::create_join), d,
                        netplay_create_join_dialog_proc, create ? 1 : 0) == 1)
        plat_dialog_end(d, 1);
}

}  // namespace

// Accepts 0 to 17; other numbers give an empty text, so callers need not check for null.
const char* netplay_dialog_text(std::int32_t n)
{
    return n >= 0 && n < std::int32_t(std::size(texts)) ? texts[n] : "";
}

// Dialogs are drawn inside the main window, so the screen they are centred on
// is its client area (the area of a dialog without owner).
void netplay_centre_dialog(Plat_dialog* dialog)
{
    std::int32_t sx = 0, sy = 0, sw = 0, sh = 0, w = 0, h = 0;
    plat_dialog_area(nullptr, &sx, &sy, &sw, &sh);
    plat_dialog_size(dialog, &w, &h);
    // For an area of 640 by 480 at the origin and a dialog of 300 by 200 this gives (170, 140).
    plat_dialog_move(dialog, sx + (sw - w) / 2, sy + (sh - h) / 2);
}

std::intptr_t netplay_wait_dialog_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    if (message == DLG_INIT) {
        face_init(dialog, NETDLG_WAIT_TEMPLATE);
        netplay_centre_dialog(dialog);
    }
    return 0;
}

// Rebuilds the session list. With a provider it shows the wait dialog, enumerates and adds
// whatever sessions netplay then holds; without one it lists only the placeholder.
void netplay_refresh_sessions()
{
    Plat_dialog* d = st.session_dialog;
    // The old items and the chosen session go first, so that no pointer from the earlier list is
    // used once the enumeration has run.
    plat_dialog_reset(d, NETDLG_SESSIONS);
    st.session = nullptr;
    bool any = false;
    if (st.provider) {
        // Opened without running modally, so the code goes on to the enumeration; the test avoids
        // a second wait dialog while one is up.
        if (!st.wait)
            st.wait = plat_dialog_open(face_template(&wait_template, &Netdlg_face::wait), d,
                                       netplay_wait_dialog_proc, 0);
        apply_search_settings(d);
        // The screen keeps being drawn while the enumeration waits.
        plat_net_set_wait_hook(plat_dialog_pump);
        netplay_enum_sessions(st.application, st.enum_flags, NETDLG_ENUM_TIMEOUT_MS);
        // The hook is in place only for the enumeration, so other waits in the network code do not
        // pump dialogs.
        plat_net_set_wait_hook(nullptr);
        plat_dialog_close(st.wait);
        st.wait = nullptr;
        for (sNet_session* s = netplay_next_session(nullptr); s; s = netplay_next_session(s)) {
            const std::int32_t i = plat_dialog_add(d, NETDLG_SESSIONS, s->desc.name);
            // The pointer travels as item data and is turned back into a session when the item is
            // selected.
            plat_dialog_set_data(d, NETDLG_SESSIONS, i, reinterpret_cast<std::intptr_t>(s));
            any = true;
        }
    }
    if (!any) {
        // The placeholder carries 0, so selecting it leaves no session chosen.
        const std::int32_t i = plat_dialog_add(d, NETDLG_SESSIONS, text(15).c_str());
        plat_dialog_set_data(d, NETDLG_SESSIONS, i, 0);
    }
    // Nothing is selected after a refresh, in step with the cleared session: the player must pick
    // one before Join works.
    plat_dialog_select(d, NETDLG_SESSIONS, -1);
}

std::intptr_t netplay_session_dialog_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t)
{
    if (message == DLG_INIT) {
        // Stored first, because netplay_refresh_sessions finds the dialog through the state and
        // not through a parameter.
        st.session_dialog = d;
        face_init(d, NETDLG_SESSION_TEMPLATE);
        netplay_centre_dialog(d);
        plat_dialog_reset(d, NETDLG_PROVIDERS);
        // The first entry stands for no provider and has data 0; it is selected to match the null
        // provider below.
        std::int32_t i = plat_dialog_add(d, NETDLG_PROVIDERS, text(14).c_str());
        plat_dialog_set_data(d, NETDLG_PROVIDERS, i, 0);
        plat_dialog_select(d, NETDLG_PROVIDERS, i);
        for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p)) {
            i = plat_dialog_add(d, NETDLG_PROVIDERS, p->name);
            plat_dialog_set_data(d, NETDLG_PROVIDERS, i, reinterpret_cast<std::intptr_t>(p));
        }
        // Filled before the refresh, since a later enumeration reads the addresses back from this
        // field.
        plat_dialog_set_text(d, NETDLG_ADDRESSES, plat_net_addresses());
        st.provider = nullptr;
        netplay_refresh_sessions();
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // The low 16 bits hold the control's id and the high 16 bits the notification: 0x00020005
    // would be notification 2 from control 5.
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    const std::uint32_t code = std::uint32_t(wparam >> 16);
    switch (id) {
    case NETDLG_PROVIDERS: {
        if (code != DLG_SELCHANGE)
            return 0;
        const std::intptr_t data =
            plat_dialog_data(d, NETDLG_PROVIDERS, plat_dialog_selection(d, NETDLG_PROVIDERS));
        // 0 is the "(none selected)" entry; -1 is treated as no choice as well and must not become
        // a pointer.
        st.provider = data == 0 || data == -1 ? nullptr : reinterpret_cast<sNet_provider*>(data);
        // Choosing no provider closes the current one. If the new one cannot be selected the state
        // falls back to none, so Create and Refresh answer with the "no provider" message.
        if (!st.provider)
            netplay_close_provider();
        else if (!netplay_select_provider(st.provider))
            st.provider = nullptr;
        // Run in all three cases, since the sessions listed belonged to the earlier choice.
        netplay_refresh_sessions();
        return 1;
    }
    case NETDLG_SESSIONS: {
        if (code == DLG_SELCHANGE) {
            const std::int32_t sel = plat_dialog_selection(d, NETDLG_SESSIONS);
            // Without a selection there is no item to ask for data, so 0 stands in and clears the
            // session.
            const std::intptr_t data = sel < 0 ? 0 : plat_dialog_data(d, NETDLG_SESSIONS, sel);
            st.session = data == 0 || data == -1 ? nullptr : reinterpret_cast<sNet_session*>(data);
        } else if (code == DLG_DBLCLK) {
            // Acts on the session stored by the last selection change, just as the Join button
            // does.
            join_or_create(d, false);
        }
        return 1;
    }
    case NETDLG_CREATE:
        join_or_create(d, true);
        return 1;
    case NETDLG_JOIN:
        join_or_create(d, false);
        return 1;
    case NETDLG_REFRESH:
        if (st.provider)
            netplay_refresh_sessions();
        else
            error_box(d, text(5), 13);
        return 1;
    case NETDLG_ADDRESSES:
    case NETDLG_BROADCAST:
        // Done for whatever notification these two controls send, so the settings follow the
        // fields without a refresh.
        apply_search_settings(d);
        return 1;
    case NETDLG_HELP:
        info_box(d, 17, 16);
        return 0;
    case DLG_CANCEL:
        // Any result other than 1 reaches the caller of the whole dialog as 0.
        plat_dialog_end(d, 2);
        return 1;
    default:
        return 0;
    }
}

std::intptr_t netplay_create_join_dialog_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam,
                                              std::intptr_t lparam)
{
    if (message == DLG_INIT) {
        st.create_join = d;
        // Set before face_init, which passes the mode on to the face.
        st.create_mode = lparam == 1;
        face_init(d, NETDLG_CREATE_JOIN_TEMPLATE);
        // The limits are one less than the sizes that OK reads with, 32 and 52, which leaves room
        // for the terminator.
        plat_dialog_set_limit(d, NETDLG_SESSION_NAME, 31);
        plat_dialog_set_limit(d, NETDLG_PLAYER_NAME, 51);
        netplay_centre_dialog(d);
        plat_dialog_reset(d, NETDLG_STRINGS);
        const std::uint32_t name_style = plat_dialog_style(d, NETDLG_SESSION_NAME);
        if (st.create_mode) {
            for (const std::string& s : st.strings)
                plat_dialog_add(d, NETDLG_STRINGS, s.c_str());
            plat_dialog_select(d, NETDLG_STRINGS, 0);
            // The session name can be typed only when creating. When joining it is locked and
            // filled with the chosen session's name, which also lets it pass the check for empty
            // fields.
            plat_dialog_set_style(d, NETDLG_SESSION_NAME, (name_style | DLG_TABSTOP) & ~(DLG_DISABLED | DLG_READONLY));
            plat_dialog_set_title(d, text(8).c_str());
        } else {
            plat_dialog_set_style(d, NETDLG_SESSION_NAME, (name_style & ~DLG_TABSTOP) | DLG_DISABLED | DLG_READONLY);
            plat_dialog_set_text(d, NETDLG_SESSION_NAME, st.session ? st.session->desc.name : "");
            plat_dialog_set_title(d, text(7).c_str());
            // The host's index may name a string this machine does not have.
            const std::uint32_t index = st.session ? st.session->desc.user[3] : 0;
            // With three strings, an index of 2 shows the third, while 5 shows "(none)". The combo
            // is then disabled, because the host has already decided.
            plat_dialog_add(d, NETDLG_STRINGS,
                            index < st.strings.size() ? st.strings[index].c_str() : text(15).c_str());
            plat_dialog_select(d, NETDLG_STRINGS, 0);
            plat_dialog_enable(d, NETDLG_STRINGS, false);
        }
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    switch (id) {
    case DLG_OK: {
        // Without strings there is no meaningful selection, so the index keeps its 0.
        if (!st.strings.empty())
            st.string_index = plat_dialog_selection(d, NETDLG_STRINGS);
        char first[NET_FIRST_NAME_ROOM], second[NET_SECOND_NAME_ROOM], session_name[NET_SESSION_NAME_ROOM];
        // One field supplies both names, the second in a shorter room of 20: "Bartholomew the
        // Navigator" gives the whole name and "Bartholomew the Nav".
        plat_dialog_get_text(d, NETDLG_PLAYER_NAME, first, 52);
        plat_dialog_get_text(d, NETDLG_PLAYER_NAME, second, 20);
        plat_dialog_get_text(d, NETDLG_SESSION_NAME, session_name, 32);
        const std::int32_t caption = st.create_mode ? 1 : 0;
        // The dialog stays open after this message, so the player can fill in what is missing.
        if (!*first || !*second || !*session_name) {
            error_box(d, text(2), caption);
            return 1;
        }
        // Success ends the dialog with 1. A failure shows netplay's last result as text and keeps
        // the dialog open for another try.
        if (!st.create_mode) {
            if (netplay_join_session(st.session, first, second))
                plat_dialog_end(d, 1);
            else
                error_box(d, formatted(3, netplay_error_text(netplay_state()->last_result)), 0);
            return 1;
        }
        Net_session_desc desc;
        netplay_make_session_desc(&desc, st.application, session_name, st.max_players, st.user_text, st.user[0],
                                  st.user[1], st.user[2], std::uint32_t(st.string_index));
        if (netplay_create_session(&desc, first, second)) {
            // The face is told only after the session exists, and before the dialogs close.
            if (st.face && st.face->on_created)
                st.face->on_created();
            plat_dialog_end(d, 1);
        }
        else
            error_box(d, formatted(4, netplay_error_text(netplay_state()->last_result)), 1);
        return 1;
    }
    case NETDLG_HELP:
        if (st.create_mode)
            info_box(d, 12, 11);
        else
            info_box(d, 10, 9);
        return 0;
    case DLG_CANCEL:
        // 2 tells join_or_create that nothing was joined or created, so the session list stays.
        plat_dialog_end(d, 2);
        return 1;
    default:
        return 0;
    }
}

// The same dialog with the built-in texts and templates, as a null face selects them everywhere.
std::int32_t netplay_session_dialog(const Net_guid* application, std::uint32_t max_players,
                                    std::uint32_t enum_flags, const char* user_text, std::uint32_t user1,
                                    std::uint32_t user2, std::uint32_t user3, std::int32_t string_count,
                                    const char* const* strings)
{
    return netplay_session_dialog_face(nullptr, application, max_players, enum_flags, user_text, user1, user2, user3,
                                       string_count, strings);
}

std::int32_t netplay_session_dialog_face(const Netdlg_face* face, const Net_guid* application,
                                         std::uint32_t max_players, std::uint32_t enum_flags, const char* user_text,
                                         std::uint32_t user1, std::uint32_t user2, std::uint32_t user3,
                                         std::int32_t string_count, const char* const* strings)
{
    // Starts from a clean state, so no choice, mode or string of an earlier call carries over.
    st = Dialog_state{};
    st.face = face;
    st.application = application;
    st.max_players = max_players;
    st.enum_flags = enum_flags;
    st.user_text = user_text;
    st.user[0] = user1;
    st.user[1] = user2;
    st.user[2] = user3;
    // A null array gives no strings; a null entry becomes an empty one, so that the indices still
    // match the caller's.
    for (std::int32_t i = 0; strings && i < string_count; ++i)
        st.strings.emplace_back(strings[i] ? strings[i] : "");
    // Modal: it returns once the session dialog has ended, with 1 for joined or created.
    const std::intptr_t result = plat_dialog_run(face_template(&session_template, &Netdlg_face::session), nullptr,
                                                 netplay_session_dialog_proc, 0);
    // Also drops the borrowed pointers, which the caller may free after the return.
    st = Dialog_state{};  // the copies of the strings go with it
    return result == 1 ? 1 : 0;
}
