/*
 * Draws debugging text and numbers over the picture: the state of the player's craft, the frame
 * timing and the robnav node under the cursor. It also sends draw_debug_overlay to listed objects
 * so that they can draw their own. The functions that draw text themselves need a current font and
 * return at once without one, because beside_text reads the font's height through that pointer.
 * Values are read afresh from the game's globals and objects on each call, and no state is kept
 * here.
 */
#include "Code/shell/debugoverlay.h"

#include <cmath>
#include <cstdio>

#include "Code/actors/bodyship.h"
#include "Code/actors/robnav.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "core/symbol.h"
#include "framework/app_loop.h"
#include "Graph/draw2d.h"
#include "Graph/fixfont.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "World/base.h"
#include "World/class.h"
#include "World/object.h"

namespace {

// sColour is filled blue first, so the arguments are turned round: rgb(200, 205, 180) gives {180,
// 205, 200, 0}.
constexpr sColour rgb(int r, int g, int b)
{
    return sColour{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
}

constexpr std::int32_t ROW = 10;

// Digits are centred on their point, texts hang from theirs: a number beside
// a text at y goes at the text's middle.
std::int32_t beside_text(std::int32_t y)
{
    return y + font_current()->height / 2;
}

// The first method index no class has declared.
std::int32_t next_method_slot()
{
    // Index 0 is never offered. When every index is taken the result is MAX_METHODS, which is
    // itself out of range.
    for (int i = 1; i < MAX_METHODS; ++i)
        if (!method_arity(i))
            return i;
    return MAX_METHODS;
}

// Pitch, heading and roll of an orientation, 65536 to the turn.
GAngles matrix_angles(const GMatrix* m)
{
    // Turns the three unit axes, scaled to 4096, by the matrix and reads the angles off the
    // results. The scale cancels out in atan2. With the front axis straight up or down, both
    // heading arguments are 0 and atan2 gives 0 instead of failing.
    GVector front, up, right;
    rotate_vector(GVector{0, 0, 4096}, front, m);
    rotate_vector(GVector{0, 4096, 0}, up, m);
    rotate_vector(GVector{4096, 0, 0}, right, m);
    constexpr double turn = 65536.0 / (2 * 3.14159265358979323846);
    const double flat = std::hypot(double(front.x), double(front.z));
    return GAngles{static_cast<GAngle>(std::atan2(-double(front.y), flat) * turn),
                   static_cast<GAngle>(std::atan2(double(front.x), double(front.z)) * turn),
                   static_cast<GAngle>(std::atan2(double(right.y), double(up.y)) * turn)};
}

// The room's name and its is_drawn answer at (x, y).
void draw_room(std::int32_t x, std::int32_t y, Object_id room, const sColour& colour)
{
    sClass* cls = room ? object_class(room) : nullptr;
    if (!cls) {
        font_draw_text(x, y, "looking for room", &colour);
        return;
    }
    const sSymbol* name = instance_of<sBase>(room)->name;
    // font_draw_text returns the x where the text ended, so the answer follows a name of any
    // length.
    const std::int32_t after = font_draw_text(x, y, name && name->name ? name->name : "nil", &colour);
    draw_number(static_cast<std::int32_t>(send_msg0(room, getsym("is_drawn"))), after + 10, beside_text(y), &colour);
}

}  // namespace

std::int32_t overlay_degrees(std::int32_t angle)
{
    // Wraps to a signed 16-bit angle first, so the result runs from -180 to 180; 182 is about
    // 65536 / 360. For example 49152 becomes -16384 and shows as -90.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(angle)) / 182;
}

void send_debug_overlay(sList_node* list)
{
    if (!list)
        return;
    sSymbol* selector = getsym("draw_debug_overlay");
    // The list is circular and its head carries no object, so the walk ends on returning to the
    // head. The next link is read after the message, so a handler must not free its own node.
    for (sList_node* n = list->next; n != list; n = n->next)
        send_msg0(static_cast<Object_id>(n->data), selector);
}

void draw_player_data_overlay(std::int32_t x, std::int32_t y)
{
    if (!font_current())
        return;
    const sColour colour = rgb(200, 205, 180);
    const std::int32_t lx = x - 80;
    auto label = [&](const char* text) {
        font_draw_text(lx, y, text, &colour);
        y += ROW;
    };
    // The value is drawn before the label because label moves y on to the next row.
    auto number = [&](const char* text, std::int32_t value) {
        draw_number(value, x, beside_text(y), &colour);
        label(text);
    };
    label("Player data");
    number("next_method_slot", next_method_slot());
    // Drawn without moving y, so the word shares the row of the env number that follows.
    const char* env = current_environment == ENV_INSIDE ? "IN" : current_environment == ENV_ALL ? "BOTH" : "";
    font_draw_text(x + 40, y, env, &colour);
    number("env", current_environment);
    sK_mobile* craft = k_mobile_of(player_id);
    if (!craft) {
        font_draw_text(400, 80, "looking for room", &colour);
        return;
    }
    // The shift drops the low 10 bits, so 2048 shows as 2; the velocities below are shown
    // unshifted.
    number("pos.x", craft->pos.x >> 10);
    number("pos.y", craft->pos.y >> 10);
    number("pos.z", craft->pos.z >> 10);
    number("wv.x", craft->velocity.x);
    number("wv.y", craft->velocity.y);
    number("wv.z", craft->velocity.z);
    number("Room", static_cast<std::int32_t>(craft->room));
    number("Vulner", bodyship_constants.vulnerable);
    const GAngles a = craft->matrix ? matrix_angles(craft->matrix) : GAngles{};
    number("pitch", overlay_degrees(a.pitch));
    number("yaw", overlay_degrees(a.heading));
    number("roll", overlay_degrees(a.roll));
    const sBodyship* b = bodyship_of(player_id);
    number("pursuers ", b ? b->pursuit_count : 0);
    number("r dam.list", targets_list ? list_count(targets_list) : 0);
    // Comes before the room test, so the cross also appears while the craft has no room.
    draw_debug_cross(last_turret_ray_hit, 0x7FFFFFFF, &colour);
    if (!craft->room) {
        font_draw_text(400, 80, "looking for room", &colour);
        return;
    }
    draw_room(400, 80, craft->room, colour);
    draw_room(400, 100, craft->previous_room, colour);
}

void draw_frame_rate_overlay()
{
    if (!font_current())
        return;
    const sColour colour = rgb(200, 205, 80);
    const std::int32_t x = gscreen.width / 2;
    std::int32_t y = gscreen.height / 2;
    font_draw_text(x, y, "frame_rate", &colour);
    draw_number(frame_rate, x + 90, beside_text(y), &colour);
    y += ROW;
    font_draw_text(x, y, "frame_time", &colour);
    draw_number(frame_time, x + 90, beside_text(y), &colour);
    for (const char* hint : {"screen buffers: more than 16 is too many", "tex changes < ~15 ", "tri.~300,peak 1000"}) {
        y += ROW;
        font_draw_text(x, y, hint, &colour);
    }
}

void draw_robnav_info()
{
    const sRobnav* node = robnav_of(robnav_cursor());
    if (!node || !font_current())
        return;
    const sColour colour = rgb(200, 62, 50);
    const std::int32_t h = gscreen.height;
    font_draw_text(10, h - 103, "Robnav info", &colour);
    font_draw_text(10, h - 91, "cur", &colour);
    // These rows are placed by hand from the bottom edge; numbers sit 3 lower than their labels
    // because digits are centred on their point.
    draw_number(static_cast<std::int32_t>(robnav_cursor()), 60, h - 88, &colour);
    font_draw_text(60, h - 76, node->name && node->name->name ? node->name->name : "nil", &colour);
    font_draw_text(10, h - 67, "level", &colour);
    draw_number(node->level, 60, h - 64, &colour);
}

void draw_object_overlays()
{
    sList_node* list = active_world_list();
    if (!list)
        return;
    sSymbol* selector = getsym("draw_debug_overlay");
    for (sList_node* n = list->next; n != list; n = n->next) {
        const Object_id id = static_cast<Object_id>(n->data);
        sClass* cls = object_class(id);
        // The class test must come first: only a descendant of world_class can be read as sWorld.
        // Objects without a render node get no message, unlike in send_debug_overlay.
        if (cls && is_ancestor(cls, world_class) && instance_of<sWorld>(id)->render_node)
            send_msg0(id, selector);
    }
}
