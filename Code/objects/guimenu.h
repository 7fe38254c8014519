// The front end's menu objects: GuiMenu, a slowly spinning item that the
// front-end craft selects by pointing at it and whose `action` (the
// "select_option" command) starts a game, opens the save or load dialog,
// continues, exits or moves the craft; and Guivol, a trigger volume whose
// entry by the craft asks for one of those choices directly. Both end in
// `guiaction` (request, a, b, c) to the craft. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"
#include "Code/objects/volume.h"

#include <cstdint>

constexpr int GUI_PERSON_LINE = 64;

enum Gui_menu_kind : std::int32_t {
    MENU_MOVE = 0,
    MENU_EXIT,
    MENU_EASY,
    MENU_NORMAL,
    MENU_HARD,
    MENU_IMPOSSIBLE,
    MENU_NETWORK,
    MENU_LOAD,
    MENU_SAVE,
    MENU_CONTINUE,
    MENU_PERSON,
};

struct sGuiMenu : sK_mobile {
    sShape* selected_shape;  // null keeps the normal shape
    sShape* normal_shape;
    std::int32_t menu_kind;
    GVector new_pos;  // where a plain item sends the craft
    std::int32_t spin;  // 0..65536 about the vertical axis
    GMatrix base_matrix;
    Object_id item_light;  // on only while the item is selected
    std::int32_t read_mark;  // 163 once read from a world file; kept only in state files
    char person_lines[3][GUI_PERSON_LINE];
};

struct sGuivol : sVolume {
    std::int32_t request_args[3];
    std::int32_t request;  // 6: none
};

extern sClass* guimenu_class;
extern sClass* guivol_class;

sClass* define_guimenu_class();
sClass* define_guivol_class();

sGuiMenu* guimenu_of(Object_id id);  // null unless the object is a GuiMenu

// Plays a game sound here only, not positioned.
void play_local_sound(std::int32_t sound, float volume);
