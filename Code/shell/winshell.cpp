// The window shell: the hooks the framework's window calls.

#include "Code/shell/savedlg.h"
#include "Code/shell/winshell.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Code/actors/steering.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/utils.h"
#include "Code/shell/cheats.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/hiscore.h"
#include "Code/shell/keyconfig.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/music.h"
#include "Code/shell/options.h"
#include "Code/shell/settings.h"
#include "Code/shell/sounddlg.h"
#include "core/fileio.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "framework/cdaudio.h"
#include "Graph/gscreen.h"
#include "Graph/image.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/winmsg.h"

// Turns menu choices and window messages into game actions and keeps the menu bar in step with the
// game's state. build_menus assembles the bar from the item tables and the string library; the ids
// it hands out come back through menu_command, which changes a setting, opens a dialog or files a
// request, then calls update_menus to renew ticks and greyed items. game_window_hook covers mouse
// clipping, closing and the posted screen grab. The quit item and the window's close message share
// quit_confirm, whose dialog procedure leaves its answer in quit_confirmed.
std::int32_t quit_confirmed = 0;
std::int32_t grab_counter = 0;
std::int32_t border_repaint = 0, border_repaint_count = 0;

namespace {

// Bounds the title ids that build_menus asks for: episodes 1 to 7 take strings 120 to 126.
constexpr std::int32_t EPISODE_POPUPS_MAX = 7;

// The bar build_menus filled, kept so that the_menu still has a handle when the window reports
// none.
Plat_menu saved_menu = 0;

// One menu line: the command id that menu_command switches on, and the string-library number of
// its label.
struct Item {
    std::uint32_t id;  // 0 for a separator
    std::uint32_t text;
};

// An id here needs a matching case in menu_command, and one in update_menus if it carries a tick
// or can be greyed.
const Item file_items[] = {{4062, 58}, {4063, 59}, {0, 0}, {4, 6}};
const Item game_items_before[] = {{4116, 85}, {4117, 86}};
const Item game_items_after[] = {{4003, 2}, {4035, 3}, {4124, 119}, {4023, 5}};
const Item options_items[] = {{4042, 33}, {4055, 60}, {4112, 83}, {4113, 84},
                              {4114, 87}, {4115, 88}, {4123, 113}};
// These ids must stay consecutive: the music mode is the id less 4071, so 4073 selects mode 2.
const Item music_items[] = {{4071, 118}, {4072, 117}, {4073, 116}};
const Item controls_items[] = {{4036, 4}, {4051, 55}, {0, 0}, {4050, 34}, {4065, 67}};
const Item view_items[] = {{4039, 45}, {4040, 46}, {0, 0}, {4024, 16}, {4025, 17}, {0, 0}, {4069, 82}};
const Item help_items[] = {{4022, 54}, {4061, 71}, {4067, 72}};

// A string the library lacks leaves its item out.
template <std::size_t N>
void append_items(Plat_menu menu, Plat_strings* strings, const Item (&items)[N])
{
    for (const Item& item : items) {
        // Separators are added whatever the library holds, so they stay even when the items around
        // them are left out.
        if (!item.id) {
            plat_menu_append_separator(menu);
            continue;
        }
        if (const char* text = plat_strings_text(strings, item.text); text && *text)
            plat_menu_append_item(menu, item.id, text);
    }
}

// A popup with a title the library has, attached to its parent; else destroyed.
void attach_popup(Plat_menu parent, Plat_menu popup, Plat_strings* strings, std::uint32_t title)
{
    // An unattached popup would belong to no menu, so it is destroyed here. Callers fill a popup
    // before this call and must not use it afterwards.
    const char* text = plat_strings_text(strings, title);
    if (text && *text)
        plat_menu_append_popup(parent, popup, text);
    else
        plat_menu_destroy(popup);
}

// The window's own bar comes first; the saved one stands in while the window has none. Before
// build_menus has run the result can be 0.
Plat_menu the_menu()
{
    if (Plat_menu bar = plat_window_menu(app_main_window))
        return bar;
    return saved_menu;
}

bool in_front_end() { return current_world == WORLD_GUI; }
bool in_network_game() { return current_world == WORLD_NET; }

void check(std::uint32_t id, bool on) { plat_menu_check(the_menu(), id, on); }
void enable(std::uint32_t id, bool on) { plat_menu_enable(the_menu(), id, on); }

// Fills in the quit dialog's texts when it opens and records which button ended it. Answers 1 for
// a message it dealt with and 0 for the rest.
std::intptr_t quit_dialog_proc(Plat_dialog* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        Plat_strings* strings = plat_strings_load(string_library_name());
        // The strings are copied into local buffers, so the library can be freed before the
        // controls are given their texts.
        char ok[64], cancel[64], caption[256];
        plat_strings_get(strings, 294, ok, sizeof ok);
        plat_strings_get(strings, 295, cancel, sizeof cancel);
        plat_strings_get(strings, 347, caption, sizeof caption);
        plat_strings_free(strings);
        plat_dialog_set_text(dialog, DLG_OK, ok);
        plat_dialog_set_text(dialog, DLG_CANCEL, cancel);
        plat_dialog_set_title(dialog, caption);
        plat_dialog_set_text(dialog, 1000, (std::string(caption) + " Korvastel ?").c_str());
        return 1;
    }
    // The high half of wparam holds the notification and the low half the control's id;
    // notifications other than a click fall through to 0.
    if (message == DLG_COMMAND && (wparam >> 16) == DLG_CLICKED) {
        const std::int32_t id = static_cast<std::int32_t>(wparam & 0xFFFF);
        if (id == DLG_OK || id == DLG_CANCEL) {
            // Stored before the dialog ends, because quit_confirm reads this variable rather than
            // the dialog's result.
            quit_confirmed = id == DLG_OK;
            plat_dialog_end(dialog, id);
            return 1;
        }
    }
    return 0;
}

const Dlg_control quit_controls[] = {
    {1000, Dlg_kind::static_text, 0, 8, 8, 160, 12, 0},
    {DLG_OK, Dlg_kind::default_button, 294, 24, 28, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 295, 100, 28, 50, 14, DLG_TABSTOP},
};
const Dlg_template quit_template = {QUIT_DIALOG, 347, 176, 50, quit_controls, 3, nullptr};

void confirmed_quit()
{
    if (quit_confirm())
        quit_without_asking();
}

// Undoes the numbering of build_menus: id 60203 leaves 203, which is episode 2, level 3. Ids that
// name no existing level, or that fall in a network episode, are ignored.
void start_level_item(std::uint32_t id)
{
    const std::int32_t e = static_cast<std::int32_t>((id - LEVEL_MENU_BASE) / 100);
    const std::int32_t l = static_cast<std::int32_t>((id - LEVEL_MENU_BASE) % 100);
    if (e >= 1 && e <= episode_count() && !episode_is_network(e) && l >= 1 && l <= episode_level_count(e))
        start_new_game(e, l);
}

// The lowest-numbered network episode, or 0 when there is none; episodes count from 1, so 0 cannot
// be mistaken for one.
std::int32_t first_network_episode()
{
    for (std::int32_t e = 1; e <= episode_count(); ++e)
        if (episode_is_network(e))
            return e;
    return 0;
}

// The help file of the language, shown in a window of its own: a missing
// file, or a language without one, shows nothing.
const char* help_file_name()
{
    switch (language_letter) {
    case 'D': case 'd': return "korvhlpd.hlp";
    case 'E': case 'e': return "korvhelp.hlp";
    case 'F': case 'f': return "korvhlpf.hlp";
    default: return nullptr;
    }
}

constexpr std::int32_t HELP_TEXT_ID = 1001;
const Dlg_control help_controls[] = {
    {HELP_TEXT_ID, Dlg_kind::edit, 0, 4, 4, 282, 150, DLG_MULTILINE | DLG_READONLY},
    {DLG_OK, Dlg_kind::default_button, 207, 122, 160, 45, 12, DLG_TABSTOP},
};

// Shows the text whose address plat_dialog_run passes along as the last argument. The procedure
// only borrows it, so open_help keeps the string alive until the dialog has returned.
std::intptr_t help_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t text)
{
    if (message == DLG_INIT) {
        // The limit is raised to 65536 before the text goes in, so that a long help file is not
        // held to a smaller default.
        plat_dialog_set_limit(d, HELP_TEXT_ID, 1 << 16);
        plat_dialog_set_text(d, HELP_TEXT_ID, reinterpret_cast<const char*>(text));
        return 1;
    }
    // The notification half of wparam is not looked at here, unlike in quit_dialog_proc.
    if (message == DLG_COMMAND && ((wparam & 0xFFFF) == DLG_OK || (wparam & 0xFFFF) == DLG_CANCEL)) {
        plat_dialog_end(d, 0);
        return 1;
    }
    return 0;
}

}  // namespace

// Puts the shell's variables back to their starting values. The menu handle is dropped too, so
// the_menu has no fallback until build_menus runs again.
void winshell_reset_state()
{
    quit_confirmed = 0;
    grab_counter = 0;
    border_repaint = border_repaint_count = 0;
    voices_on = 1;
    saved_menu = 0;
}

void quit_without_asking()
{
    // The network game is ended before the quit flag goes up, and the settings are written last.
    SHELL_HOOK(net_game_stop);
    app_quit = 1;
    save_settings();
}

std::int32_t quit_confirm()
{
    // Cleared first, so a dialog that ends without OK counts as a refusal and an earlier yes
    // cannot linger.
    quit_confirmed = 0;
    plat_dialog_run(&quit_template, nullptr, quit_dialog_proc, 0);
    return quit_confirmed;
}

void screen_grab()
{
    // The counter starts at 0 every run: names the folder already holds (the
    // grabs of earlier runs) are passed over rather than written over.
    char name[32];
    // A hundred tries go through each two-digit number once, from wherever the counter stands.
    for (int tries = 0; tries < 100; ++tries) {
        // The remainder keeps the number to two digits: a counter of 105 gives GRAB05.PCX, lowered
        // to grab05.pcx below.
        std::snprintf(name, sizeof name, "GRAB%02d.PCX", grab_counter % 100);
        ++grab_counter;
        for (char* c = name; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (!file_exists(working_spath, name))
            break;
    }
    save_screen_pcx(working_spath, name);
    char title[64];
    std::snprintf(title, sizeof title, "Korvstel (%s)", name);
    if (app_main_window)
        plat_window_set_title(app_main_window, title);
}

void game_window_hook(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // CD audio sees each message before the switch, including those the shell itself does nothing
    // with.
    cdaudio_notify(message, wparam, lparam);
    switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        // A zero wparam means the window or application is losing activation. The mouse is then
        // let go whatever the settings say, but caught again only when it steers.
        if (wparam == 0)
            release_mouse_clip(1);
        else if (settings.using_mouse)
            reclip_mouse();
        break;
    case WM_ENTERMENULOOP:
        // While the mouse steers it is clipped, so it has to be freed before the player can reach
        // the menu.
        if (settings.using_mouse)
            release_mouse_clip(1);
        break;
    case WM_CLOSE:
        // Closing the window asks the same question as the quit item; on a refusal nothing more is
        // done here.
        confirmed_quit();
        break;
    case WM_EXITMENULOOP:
        reclip_mouse();
        border_repaint_count = 3;
        border_repaint = 1;
        break;
    case WM_SCREEN_GRAB:
        screen_grab();
        break;
    default:
        break;
    }
}

// Builds the tree from the inside out: a popup is created, filled and only then attached, and one
// without a title vanishes with its contents. The order of the calls is the order on screen. A
// window without a bar is left alone.
void build_menus()
{
    Plat_menu bar = plat_window_menu(app_main_window);
    if (!bar)
        return;
    Plat_strings* strings = plat_strings_load(string_library_name());

    Plat_menu file = plat_menu_create();
    append_items(file, strings, file_items);
    attach_popup(bar, file, strings, 115);

    Plat_menu game = plat_menu_create();
    append_items(game, strings, game_items_before);
    Plat_menu levels = plat_menu_create();
    // Episode e takes title 120 + e - 1: a network episode leaves its title unused.
    for (std::int32_t e = 1; e <= episode_count() && e <= EPISODE_POPUPS_MAX; ++e) {
        if (episode_is_network(e))
            continue;
        Plat_menu episode = plat_menu_create();
        // Levels without a title get no item, but the others keep their own numbers, so ids may
        // have gaps.
        for (std::int32_t l = 1; l <= episode_level_count(e); ++l)
            if (const char* t = level_title(e, l); t && *t)
                plat_menu_append_item(episode, LEVEL_MENU_BASE + 100 * e + l, t);
        attach_popup(levels, episode, strings, static_cast<std::uint32_t>(120 + e - 1));
    }
    // The level popup goes in between the two item tables, which is why the game menu's items are
    // split.
    attach_popup(game, levels, strings, 73);
    append_items(game, strings, game_items_after);
    attach_popup(bar, game, strings, 1);

    Plat_menu options = plat_menu_create();
    append_items(options, strings, options_items);
    Plat_menu music = plat_menu_create();
    append_items(music, strings, music_items);
    attach_popup(options, music, strings, 32);
    Plat_menu controls = plat_menu_create();
    append_items(controls, strings, controls_items);
    attach_popup(options, controls, strings, 68);
    Plat_menu view = plat_menu_create();
    append_items(view, strings, view_items);
    attach_popup(options, view, strings, 69);
    attach_popup(bar, options, strings, 25);

    Plat_menu help = plat_menu_create();
    append_items(help, strings, help_items);
    attach_popup(bar, help, strings, 52);

    plat_strings_free(strings);
    plat_draw_menu_bar(app_main_window);
    // Stored before show_menu_bar(0), so that the_menu has a handle to fall back on once the bar
    // is hidden.
    saved_menu = bar;
    show_menu_bar(0);
}

// Recomputes ticks and greyed items from the current state instead of tracking changes, so calling
// it again does no harm. menu_command ends with it; code that changes these settings elsewhere has
// to call it itself.
void update_menus()
{
    enable(4116, !in_front_end());
    // A level opens once reached: with episode 2, level 3 as the furthest, all of episode 1 and
    // levels 1 to 3 of episode 2 are enabled.
    for (std::int32_t e = 1; e <= episode_count(); ++e)
        for (std::int32_t l = 1; l <= episode_level_count(e); ++l)
            enable(LEVEL_MENU_BASE + 100 * e + l,
                   e < furthest_episode || (e == furthest_episode && l <= furthest_level));
    // Ticks the level held in slot 0. A zero episode or level ticks none, and without a slot the
    // old ticks stay.
    if (const sGameinfo* slot = get_game_info(0))
        for (std::int32_t e = 1; e <= episode_count(); ++e)
            for (std::int32_t l = 1; l <= episode_level_count(e); ++l)
                check(LEVEL_MENU_BASE + 100 * e + l, slot->episode && slot->level &&
                                                         static_cast<std::int32_t>(slot->episode) == e &&
                                                         static_cast<std::int32_t>(slot->level) == l);
    check(4042, settings.inertial_cockpit);
    // The tick is the reverse of the setting: it shows when gravity is not ignored.
    check(4055, settings.ignore_gravity == 0);
    check(4112, settings.auto_pitch);
    check(4113, voices_on);
    check(4114, settings.automount);
    check(4115, settings.pickup_messages);
    check(4050, settings.using_mouse);
    check(4065, use_hat);
    // Exactly the item whose mode equals cd_player is ticked, so the three act as a radio group.
    for (std::int32_t mode = 0; mode < 3; ++mode)
        check(4071 + mode, settings.cd_player == mode);
    // The two camera items are greyed in a network game and ticked as opposites, since both read
    // fixed_cams.
    enable(4039, !in_network_game());
    enable(4040, !in_network_game());
    check(4039, settings.fixed_cams == 0);
    check(4040, settings.fixed_cams != 0);
    // The front end shows the mode chosen for the next game; otherwise the player's own mode is
    // asked for. A mode other than 1 or 2 leaves both items without a tick.
    const std::int32_t hud = in_front_end() ? next_game_hud_mode : SHELL_HOOK(player_hud_mode);
    check(4024, hud == 2);
    check(4025, hud == 1);
    check(4069, settings.crosshair);
}

void size_window_to_screen(std::int32_t restore)
{
    if (!app_main_window || plat_window_full_screen(app_main_window))
        return;
    if (plat_window_maximized(app_main_window)) {
        plat_window_show(app_main_window, restore ? PLAT_SW_SHOWNORMAL : PLAT_SW_SHOWMAXIMIZED);
        return;
    }
    const Plat_rect client = plat_window_client_rect(app_main_window);
    const std::int32_t bar = plat_window_menu_bar_shown(app_main_window) ? plat_menu_bar_height() : 0;
    // The bar's height is taken off the top and added to the height, so the client area stays put.
    // With a 20-pixel bar and a 640 x 480 screen, the window starts 20 higher and is 500 tall.
    plat_window_place(app_main_window, client.left, client.top - bar, gscreen.width, gscreen.height + bar);
}

void open_help()
{
    // An unknown language, an unset data folder or an unreadable file returns here, before the
    // game is paused.
    const char* name = help_file_name();
    std::vector<std::uint8_t> bytes;
    if (!name || !data_spath || !sfread_whole(data_spath, name, bytes))
        return;
    // The help files are UTF-8; the dialogs take ISO 8859-1.
    std::string utf8;
    for (std::uint8_t b : bytes)
        if (b != '\r')
            utf8 += static_cast<char>(b);
    // Latin-1 text is never longer than its UTF-8 form, so the same size plus one zero byte is
    // enough.
    std::vector<char> latin1(utf8.size() + 1, 0);
    plat_utf8_to_latin1(utf8.c_str(), latin1.data(), static_cast<std::int32_t>(latin1.size()));
    const std::string text = latin1.data();
    // The pause brackets the dialog; a return added between the two calls would leave the game
    // paused.
    app_pause(1);
    const Dlg_template tmpl = {120, 72, 290, 176, help_controls,
                               static_cast<std::int32_t>(sizeof help_controls / sizeof help_controls[0]),
                               string_library_name()};
    plat_dialog_run(&tmpl, nullptr, help_proc, reinterpret_cast<std::intptr_t>(text.c_str()));
    app_pause(0);
}

// Carries out one menu item. Both ways out call update_menus, so ticks follow at once. Items that
// toggle flip their setting here, without asking the menu for its tick.
void menu_command(std::uint32_t id)
{
    // Level ids lie above all the fixed ones, so they are taken out before the switch.
    if (id > LEVEL_MENU_BASE) {
        start_level_item(id);
        update_menus();
        return;
    }
    switch (id) {
    case 4:
        confirmed_quit();
        break;
    case 4003:
        // A running network game is stopped first. Slot 0 then gets the first network episode with
        // level 0, and the request is filed last, once the slot is ready.
        SHELL_HOOK(net_game_stop);
        if (sGameinfo* slot = get_game_info(0)) {
            slot->episode = static_cast<std::uint32_t>(first_network_episode());
            slot->level = 0;
        }
        pending_request = NEW_NET_GAME;
        break;
    case 4035:
        start_new_game(1, 1);
        break;
    case 4062:
        open_save_load_dialog(1);
        break;
    case 4063:
        if (!player_dead)
            open_save_load_dialog(2);
        break;
    case 4023:
        // Posted rather than called, so the grab happens when game_window_hook receives the
        // message and not inside this command.
        if (app_main_window)
            plat_post_message(app_main_window, WM_SCREEN_GRAB, 0, 0);
        break;
    case 4042:
        settings.inertial_cockpit = !settings.inertial_cockpit;
        break;
    case 4055:
        // In the front end the next craft takes the flag when it is made; in
        // play the craft's own flag flips and the setting follows it.
        if (in_front_end())
            settings.ignore_gravity = !settings.ignore_gravity;
        else if (SHELL_HOOK(player_exists) && control_links.flip_autolevel)
            settings.ignore_gravity = control_links.flip_autolevel();
        break;
    case 4112:
        if (SHELL_HOOK(player_exists))
            settings.auto_pitch = !settings.auto_pitch;
        break;
    case 4113:
        voices_on = !voices_on;
        break;
    case 4114:
        settings.automount = !settings.automount;
        break;
    case 4115:
        settings.pickup_messages = !settings.pickup_messages;
        break;
    case 4039:
    case 4040:
        // One assignment serves both items: 4040 stores 1 and 4039 stores 0. An existing craft is
        // told as well, since it may be in play already.
        settings.fixed_cams = id == 4040;
        if (SHELL_HOOK(player_exists) && control_links.craft_view)
            control_links.craft_view(settings.fixed_cams);
        break;
    case 4024:
    case 4025: {
        // The same pairing as in update_menus: 4024 is mode 2 and 4025 is mode 1.
        const std::int32_t mode = id == 4024 ? 2 : 1;
        if (in_front_end())
            next_game_hud_mode = mode;
        else
            SHELL_HOOK(set_player_hud_mode, mode);
        break;
    }
    case 4069:
        settings.crosshair = !settings.crosshair;
        break;
    case 4050:
        toggle_mouse_steering();
        break;
    case 4036:
        key_config_window();
        break;
    case 4022:
        about_box();
        break;
    case 4123:
        sound_dialog();
        break;
    case 4071:
    case 4072:
    case 4073:
        // Choosing the mode already in force does nothing, so the music is not set up again.
        if (settings.cd_player != std::int32_t(id - 4071))
            set_music_mode(std::int32_t(id - 4071));
        break;
    case 4117:
        open_options_sheet(0);
        break;
    case 4065:
        use_hat = !use_hat;
        break;
    case 4116:
        if (!in_network_game()) {
            app_clear_screens();
            briefing_request = 1;
        }
        break;
    case 4124:
        // The write flag is cleared before the table opens from the menu.
        hiscore_write_flag = 0;
        show_hiscore_table(0, 0);
        break;
    case 4061:
        open_cheat_box();
        break;
    case 4067:
        open_help();
        break;
    case 4051:
        button_dialog();
        break;
    default:
        // The dialogs (save/load, options sheet, sound, keys, about, cheat)
        // and the briefing are reached here as their modules come.
        break;
    }
    update_menus();
}
