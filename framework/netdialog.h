// The framework's network session dialogs: pick a service provider, see the
// sessions of the application, create a new one or join one with a player
// name. The session dialog (template 101) opens the create-or-join dialog
// (template 106); a small wait window (template 107) shows while sessions are
// enumerated. All network work goes through the wrapper (framework/netplay.h).
#pragma once

#include <cstdint>

#include "framework/netplay.h"
#include "platform/dialog.h"

// Control ids.
constexpr std::int32_t NETDLG_CREATE = 1000;
constexpr std::int32_t NETDLG_PROVIDERS = 1003;
constexpr std::int32_t NETDLG_SESSIONS = 1006;
constexpr std::int32_t NETDLG_JOIN = 1008;
constexpr std::int32_t NETDLG_REFRESH = 1009;
constexpr std::int32_t NETDLG_ADDRESSES = 1010;  // where to ask for sessions
constexpr std::int32_t NETDLG_BROADCAST = 1011;  // ask the local network too
constexpr std::int32_t NETDLG_PLAYER_NAME = 1018;
constexpr std::int32_t NETDLG_SESSION_NAME = 1021;
constexpr std::int32_t NETDLG_STRINGS = 1023;
constexpr std::int32_t NETDLG_HELP = 32651;

constexpr std::int32_t NETDLG_SESSION_TEMPLATE = 101;
constexpr std::int32_t NETDLG_CREATE_JOIN_TEMPLATE = 106;
constexpr std::int32_t NETDLG_WAIT_TEMPLATE = 107;
constexpr std::uint32_t NETDLG_ENUM_TIMEOUT_MS = 5000;

// 1 when a session was created or joined (it is then open in the wrapper), else 0.
std::int32_t netplay_session_dialog(const Net_guid* application, std::uint32_t max_players,
                                    std::uint32_t enum_flags, const char* user_text, std::uint32_t user1,
                                    std::uint32_t user2, std::uint32_t user3, std::int32_t string_count,
                                    const char* const* strings);

// What a program makes its own of the dialogs: its templates (with the same
// control ids), texts 0 to 17 in place of the built-in ones, a hook run first
// when each dialog opens (the wait window, the session dialog, the
// create-or-join dialog in either mode) and one run when a session was
// created. Null members keep the framework's.
struct Netdlg_face {
    const Dlg_template* session;
    const Dlg_template* create_join;
    const Dlg_template* wait;
    const char* (*text)(std::int32_t n);
    void (*on_init)(Plat_dialog* dialog, std::int32_t template_id, bool create_mode);
    void (*on_created)();
};
std::int32_t netplay_session_dialog_face(const Netdlg_face* face, const Net_guid* application,
                                         std::uint32_t max_players, std::uint32_t enum_flags, const char* user_text,
                                         std::uint32_t user1, std::uint32_t user2, std::uint32_t user3,
                                         std::int32_t string_count, const char* const* strings);

std::intptr_t netplay_session_dialog_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
std::intptr_t netplay_create_join_dialog_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam,
                                              std::intptr_t lparam);
std::intptr_t netplay_wait_dialog_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam);
void netplay_refresh_sessions();
// Centres a dialog on the screen the dialogs are drawn on, the main window
// (position only).
void netplay_centre_dialog(Plat_dialog* dialog);

// The built-in texts, by number (0 to 17).
const char* netplay_dialog_text(std::int32_t n);
