// The menu model and its ImGui menu bar.

#include "platform/menu.h"

#include <imgui.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window.h"

namespace {

// Keeps menus as numbered lists of items, ties a menu to a window as its bar, and draws that bar
// with ImGui, reporting what the user does as posted window messages. A menu is created, filled by
// the append functions and attached to a window; plat_menu_draw_bar then draws it inside an ImGui
// frame and recurses through draw_popup. Comparing the popups open in this draw with those of the
// last one decides which opening and closing messages go out. plat_menu_choose posts a similar
// sequence without drawing. The state is file-wide and unlocked, so calls belong on one thread.
enum class Kind { text, separator, popup };

// The kind decides which fields count: id for text, popup for a popup, neither for a separator. A
// popup is held by number and looked up at each use, so one that has been destroyed is found
// missing rather than left dangling.
struct Item {
    Kind kind = Kind::text;
    std::uint32_t id = 0;
    std::string label, shortcut;
    Plat_menu popup = 0;
    bool enabled = true;
    bool checked = false;
};

struct Menu {
    std::vector<Item> items;
};

// A map keeps a Menu at its address while others come and go, so a pointer from find lasts until
// that menu is erased. Pointers to items do not: an append may move them.
std::map<Plat_menu, Menu> menus;
// Starts at 1 because 0 means no menu. Destroying a menu does not give its number back.
Plat_menu next_menu = 1;

// There is one record for whichever window drew last, not one per window.
struct Bar_state {
    Plat_window* window = nullptr;
    bool open = false;              // a popup of the bar was open at the last draw
    std::set<Plat_menu> was_open;   // popups open at the last draw
    std::set<Plat_menu> open_now;   // popups open in this draw
};
std::map<Plat_window*, Plat_menu> window_menus;
// Stores hidden rather than shown, so a window without an entry has its bar shown.
std::map<Plat_window*, bool> bar_hidden;
std::map<Plat_window*, bool> over_full_screen;  // a shown bar is drawn over a full-screen picture
Bar_state bar;

Menu* find(Plat_menu m)
{
    auto it = menus.find(m);
    return it == menus.end() ? nullptr : &it->second;
}

// '&' marks a mnemonic and is not shown; "&&" shows one '&'. A tab starts the shortcut text.
void split_text(const char* text, std::string* label, std::string* shortcut)
{
    // "&Open\tCtrl+O" gives the label "Open" and the shortcut "Ctrl+O"; "Save && E&xit" gives
    // "Save & Exit". Null text counts as empty.
    std::string s = text ? text : "";
    std::string::size_type tab = s.find('\t');
    std::string head = tab == std::string::npos ? s : s.substr(0, tab);
    *shortcut = tab == std::string::npos ? "" : s.substr(tab + 1);
    label->clear();
    for (std::string::size_type i = 0; i < head.size(); ++i) {
        // Drops the marker and keeps the letter after it. A lone '&' at the very end has nothing
        // to mark and is kept as text.
        if (head[i] == '&' && i + 1 < head.size() && head[i + 1] != '&')
            continue;
        if (head[i] == '&' && i + 1 < head.size())
            ++i;
        *label += head[i];
    }
}

// Searches depth first in menu order, so the first of several items with the same id is the one
// found. The depth limit ends the walk if popups contain one another. The answer points into the
// menu's vector, so use it before appending.
Item* find_item(Plat_menu m, std::uint32_t id, int depth = 0)
{
    Menu* menu = find(m);
    if (!menu || depth > 16)
        return nullptr;
    for (Item& item : menu->items) {
        // Tests the kind as well, since separators and popups keep id 0 and would otherwise answer
        // a search for command 0.
        if (item.kind == Kind::text && item.id == id)
            return &item;
        if (item.kind == Kind::popup)
            if (Item* found = find_item(item.popup, id, depth + 1))
                return found;
    }
    return nullptr;
}

// The position in the bar of the popup that holds the item, or -1.
std::int32_t top_position(Plat_menu bar_menu, std::uint32_t id, Plat_menu* popup)
{
    Menu* menu = find(bar_menu);
    if (!menu)
        return -1;
    // The index counts text items and separators too, matching plat_menu_popup_at. An item
    // directly in the bar belongs to no popup and gives -1, leaving the out parameter alone.
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const Item& item = menu->items[i];
        if (item.kind == Kind::popup && find_item(item.popup, id)) {
            *popup = item.popup;
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// Limits a draw to one command; plat_menu_draw_bar clears it before walking the items.
bool chosen_this_frame = false;

// Runs between the BeginMenu and EndMenu of the popup it fills.
void draw_popup(Plat_window* window, Plat_menu m, int depth)
{
    Menu* menu = find(m);
    if (!menu || depth > 16)
        return;
    // Every message is posted, never handled here, so the menu cannot change under the walk.
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const Item& item = menu->items[i];
        // Using the position as ImGui id keeps items with equal labels apart.
        ImGui::PushID(static_cast<int>(i));
        switch (item.kind) {
        case Kind::separator: ImGui::Separator(); break;
        case Kind::text:
            if (ImGui::MenuItem(item.label.c_str(), item.shortcut.empty() ? nullptr : item.shortcut.c_str(),
                                item.checked, item.enabled) &&
                !chosen_this_frame) {
                chosen_this_frame = true;
                // Posted ahead of the command, so the program sees the menu close before it acts
                // on the choice.
                plat_post_message(window, WM_EXITMENULOOP, 0, 0);
                plat_post_message(window, WM_COMMAND, item.id, 0);
            }
            break;
        case Kind::popup:
            if (ImGui::BeginMenu(item.label.c_str(), item.enabled)) {
                // Posted just when the popup was not open at the last draw, not on each frame it
                // stays open. The program answers after this draw, so items it enables or ticks
                // then show from a later one.
                if (!bar.was_open.count(item.popup))
                    plat_post_message(window, WM_INITMENUPOPUP, static_cast<std::uintptr_t>(item.popup),
                                      static_cast<std::intptr_t>(i));
                bar.open_now.insert(item.popup);
                draw_popup(window, item.popup, depth + 1);
                ImGui::EndMenu();
            }
            break;
        }
        ImGui::PopID();
    }
}

}  // namespace

Plat_menu plat_menu_create()
{
    Plat_menu m = next_menu++;
    // The bare subscript inserts an empty menu, which is what makes the number valid.
    menus[m];
    return m;
}

void plat_menu_destroy(Plat_menu m)
{
    Menu* menu = find(m);
    if (!menu)
        return;
    // The submenu numbers are copied out first because erasing the menu frees its items. Erasing
    // before the recursion also ends it for popups that contain one another: the second visit
    // finds nothing.
    std::vector<Plat_menu> subs;
    for (const Item& item : menu->items)
        if (item.kind == Kind::popup)
            subs.push_back(item.popup);
    menus.erase(m);
    for (Plat_menu s : subs)
        plat_menu_destroy(s);
}

bool plat_menu_valid(Plat_menu m) { return find(m) != nullptr; }

bool plat_menu_append_item(Plat_menu m, std::uint32_t command_id, const char* text)
{
    Menu* menu = find(m);
    if (!menu)
        return false;
    Item item;
    item.id = command_id;
    split_text(text, &item.label, &item.shortcut);
    menu->items.push_back(item);
    return true;
}

bool plat_menu_append_separator(Plat_menu m)
{
    Menu* menu = find(m);
    if (!menu)
        return false;
    Item item;
    item.kind = Kind::separator;
    menu->items.push_back(item);
    return true;
}

bool plat_menu_append_popup(Plat_menu m, Plat_menu popup, const char* title)
{
    Menu* menu = find(m);
    // The popup must exist before it is attached. From then on, destroying the parent destroys it
    // too.
    if (!menu || !find(popup) || popup == m)
        return false;
    Item item;
    item.kind = Kind::popup;
    item.popup = popup;
    // A popup title has no shortcut column, so text after a tab is dropped.
    std::string ignored;
    split_text(title, &item.label, &ignored);
    menu->items.push_back(item);
    return true;
}

Plat_menu plat_menu_popup_at(Plat_menu m, std::int32_t position)
{
    Menu* menu = find(m);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
        return 0;
    const Item& item = menu->items[static_cast<std::size_t>(position)];
    return item.kind == Kind::popup ? item.popup : 0;
}

std::int32_t plat_menu_count(Plat_menu m)
{
    Menu* menu = find(m);
    // Separators are counted, and an empty menu gives 0, distinct from the -1 of an unknown one.
    return menu ? static_cast<std::int32_t>(menu->items.size()) : -1;
}

std::int32_t plat_menu_enable(Plat_menu m, std::uint32_t command_id, bool enable)
{
    // Searches nested popups as well, so the bar's own number is enough to reach a command at
    // depth.
    Item* item = find_item(m, command_id);
    if (!item)
        return -1;
    std::int32_t was = item->enabled ? 1 : 0;
    item->enabled = enable;
    return was;
}

std::int32_t plat_menu_check(Plat_menu m, std::uint32_t command_id, bool check)
{
    Item* item = find_item(m, command_id);
    if (!item)
        return -1;
    std::int32_t was = item->checked ? 1 : 0;
    item->checked = check;
    return was;
}

std::int32_t plat_menu_enabled(Plat_menu m, std::uint32_t command_id)
{
    Item* item = find_item(m, command_id);
    return item ? (item->enabled ? 1 : 0) : -1;
}

std::int32_t plat_menu_checked(Plat_menu m, std::uint32_t command_id)
{
    Item* item = find_item(m, command_id);
    return item ? (item->checked ? 1 : 0) : -1;
}

void plat_window_set_menu(Plat_window* window, Plat_menu bar_menu)
{
    // The window merely refers to the menu: replacing or removing it here destroys nothing.
    if (bar_menu)
        window_menus[window] = bar_menu;
    else
        window_menus.erase(window);
}

Plat_menu plat_window_menu(Plat_window* window)
{
    auto it = window_menus.find(window);
    return it == window_menus.end() ? 0 : it->second;
}

void plat_window_show_menu_bar(Plat_window* window, bool shown) { bar_hidden[window] = !shown; }

void plat_window_menu_over_full_screen(Plat_window* window, bool drawn) { over_full_screen[window] = drawn; }

bool plat_window_menu_drawn_over_full_screen(Plat_window* window)
{
    const auto it = over_full_screen.find(window);
    return it != over_full_screen.end() && it->second;
}

bool plat_window_menu_bar_shown(Plat_window* window)
{
    auto it = bar_hidden.find(window);
    return it == bar_hidden.end() || !it->second;
}

// 13 pixels of font plus 3 of padding above and below make 19; a change to either in ImGui needs a
// change here.
std::int32_t plat_menu_bar_height() { return 19; }  // ImGui's default font and frame padding

// Asks for a repaint; the drawing itself is done by plat_menu_draw_bar.
void plat_draw_menu_bar(Plat_window* window) { plat_invalidate(window); }

bool plat_menu_open() { return bar.open; }

bool plat_menu_choose(Plat_window* window, std::uint32_t command_id)
{
    Plat_menu bar_menu = plat_window_menu(window);
    Item* item = find_item(bar_menu, command_id);
    // Refused before anything is posted, so a false answer means no messages went out.
    if (!item || !item->enabled)
        return false;
    Plat_menu popup = 0;
    // Finds the popup of the bar, even when the item lies deeper. With -1, for an item directly in
    // the bar, WM_INITMENUPOPUP is left out.
    std::int32_t pos = top_position(bar_menu, command_id, &popup);
    plat_post_message(window, WM_ENTERMENULOOP, 0, 0);
    if (pos >= 0)
        plat_post_message(window, WM_INITMENUPOPUP, static_cast<std::uintptr_t>(popup), pos);
    plat_post_message(window, WM_EXITMENULOOP, 0, 0);
    plat_post_message(window, WM_COMMAND, command_id, 0);
    return true;
}

void plat_menu_draw_bar(Plat_window* window, Plat_menu bar_menu)
{
    Menu* menu = find(bar_menu);
    if (!menu)
        return;
    // Popups remembered from another window would suppress this window's opening messages, so the
    // record starts afresh.
    if (bar.window != window) {
        bar = Bar_state{};
        bar.window = window;
    }
    bar.open_now.clear();
    chosen_this_frame = false;
    // Esc closes an open menu (the window keeps every key from the program
    // while one is open); the bar posts WM_EXITMENULOOP once it is shut.
    const bool esc = bar.open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (ImGui::BeginMainMenuBar()) {
        for (std::size_t i = 0; i < menu->items.size(); ++i) {
            const Item& item = menu->items[i];
            ImGui::PushID(static_cast<int>(i));
            if (item.kind == Kind::popup) {
                if (ImGui::BeginMenu(item.label.c_str(), item.enabled)) {
                    // Posted once when the first popup opens; moving along the bar from one popup
                    // to the next does not repeat it.
                    if (!bar.open) {
                        plat_post_message(window, WM_ENTERMENULOOP, 0, 0);
                        bar.open = true;
                    }
                    if (!bar.was_open.count(item.popup))
                        plat_post_message(window, WM_INITMENUPOPUP, static_cast<std::uintptr_t>(item.popup),
                                          static_cast<std::intptr_t>(i));
                    bar.open_now.insert(item.popup);
                    draw_popup(window, item.popup, 1);
                    // CloseCurrentPopup acts on the popup being built, so it has to come before
                    // EndMenu. This popup still counts as open in this draw, and the exit message
                    // follows in the next.
                    if (esc)
                        ImGui::CloseCurrentPopup();
                    ImGui::EndMenu();
                }
            } else if (item.kind == Kind::text) {
                // Opens no popup, so it posts its command without menu-loop messages around it.
                if (ImGui::MenuItem(item.label.c_str(), nullptr, item.checked, item.enabled) && !chosen_this_frame) {
                    chosen_this_frame = true;
                    plat_post_message(window, WM_COMMAND, item.id, 0);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndMainMenuBar();
    }
    // Has to come before the test below, which may empty was_open again.
    bar.was_open = bar.open_now;
    if (chosen_this_frame) {
        bar.open = false;  // the choice already posted WM_EXITMENULOOP
        // Forgets the popups too, so opening the same one again posts WM_INITMENUPOPUP afresh.
        bar.was_open.clear();
    } else if (bar.open && bar.open_now.empty()) {
        // Reached when a popup was open before and none is now, as after Esc or a click elsewhere.
        // Clearing the flag keeps the exit message to one.
        bar.open = false;
        plat_post_message(window, WM_EXITMENULOOP, 0, 0);
    }
}
