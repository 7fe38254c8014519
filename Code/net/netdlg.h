// The game's network session dialogs: the framework's session, create-or-join
// and wait dialogs on the game's own templates, with every text taken from the
// game's string library and set by the dialogs themselves. A session created
// here marks this machine as the network game's creator.
#pragma once

#include <cstdint>
#include <initializer_list>

struct Net_guid;
struct Plat_dialog;

// 1 when a session was created or joined (it is then open), else 0.
std::int32_t run_session_dialog(const Net_guid* application, std::uint32_t max_players, std::uint32_t enum_flags,
                                const char* user_text, std::uint32_t user1, std::uint32_t user2, std::uint32_t user3,
                                std::int32_t string_count, const char* const* strings);

// The string-library number of the dialogs' text n (0..17).
constexpr std::uint32_t netdlg_text_id(std::int32_t n) { return 297u + std::uint32_t(n); }

// The game's dialogs set their own texts from the string library: the title
// and each listed control's text by number.
struct Dialog_text {
    std::int32_t id;
    std::uint32_t text;
};
void set_dialog_texts(Plat_dialog* dialog, std::uint32_t title, std::initializer_list<Dialog_text> list);
