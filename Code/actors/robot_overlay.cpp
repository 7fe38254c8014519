// The robots' HUD bracket with the homing lock, and their debug overlays
// (see robot_overlay.h). A robot too near the viewpoint to project (depth
// 0) is simply not drawn.

#include "Code/actors/robot_overlay.h"

#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "framework/app_loop.h"
#include "Graph/draw2d.h"
#include "Graph/fixfont.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Draws markers and text for robots over the finished view. Both overlays project the robot's
// position and give up when it is out of view or too deep; the bracket also keeps the craft's
// homing target up to date by message, so drawing it has an effect on play. The debug overlay
// records its robot in robot_info_choice, and draw_robot_info lists a robot's fields as rows of
// text down the right side.
Object_id robot_info_choice = 0;

namespace {

constexpr sColour rgb(int r, int g, int b)
{
    return sColour{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0};
}

// Shared by all brackets and advanced for each one within weapon range, so the pulse runs faster
// when several are in range.
std::int32_t red_pulse = 0;

// With the border on, the whole square of the given margin must fit on the screen; with it off,
// everything passes.
bool inside_border(std::int32_t x, std::int32_t y, std::int32_t margin)
{
    if (!view_border)
        return true;
    return x - margin >= 0 && y - margin >= 0 && x + margin < gscreen.width && y + margin < gscreen.height;
}

void send_homing(Object_id robot, std::int32_t on)
{
    if (player_id)
        send_msg2(player_id, getsym("homing_target"), robot, on);
}

// Four diagonal strokes run from inner to diag around the circle, with sizes chosen by screen
// width so that the mark suits low resolutions.
void draw_lock(std::int32_t x, std::int32_t y)
{
    const std::int32_t w = gscreen.width;
    const std::int32_t diag = w <= 320 ? 6 : w <= 512 ? 10 : 13, circle = w <= 320 ? 4 : w <= 512 ? 8 : 13,
                       inner = w <= 320 ? 3 : w <= 512 ? 5 : 7;
    const sColour yellow = rgb(255, 255, 0);
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            draw_line(x + sx * inner, y + sy * inner, x + sx * diag, y + sy * diag, &yellow);
    draw_circle(x, y, circle, &yellow);
}

}  // namespace

std::int32_t robot_draw_overlay(Object_id id)
{
    sRobot* r = robot_of(id);
    // The mask must equal the current environment, so a robot that belongs to more than one gets
    // no bracket. The debug overlay tests for a shared bit instead.
    if (!r || r->env_mask != current_environment)
        return 0;
    std::int32_t x = 0, y = 0, depth = 0;
    const std::int32_t on = get_screen_coord(r->pos, &x, &y, &depth);
    const std::int32_t m = current_environment == ENV_SPACE ? 2000 : 50;
    Object_id* homing = robot_links.homing_target_id;
    if (!on || depth <= 0 || depth >= m) {
        // Releases a target that has left the view in space. Mixing the id with the frame count
        // limits this to one frame in 16, a different one for different low id bits.
        if (homing && *homing == id && current_environment == ENV_SPACE && ((id ^ frame_count) & 15) == 0)
            send_homing(id, 0);
        return 0;
    }
    // Shrinks with depth: at a limit of 2000, depth 40 gives 2000 / 100 + 4 = 24 with caps of 11
    // either way.
    std::int32_t size = std::clamp(m / (depth + 60) + 4, 4, 60), half = size / 2 - 1, tick = 5;
    sColour colour = rgb(0, 255, 0);
    const std::int32_t range = robot_links.weapon_range ? robot_links.weapon_range() : 0;
    // Range is in 1024ths of a depth unit: a range of 102400 turns the bracket red at depth 99 but
    // not at 100.
    if (std::int64_t{range} > std::int64_t{depth} * 1024) {
        red_pulse = (red_pulse + 1) % 100;
        colour = rgb(255 - red_pulse, 0, 10);
    }
    const bool has_homing = player_id && robot_links.has_homing && robot_links.has_homing();
    // Only the present target goes on from here, or in space any robot while there is no target.
    if (homing && has_homing && ((current_environment == ENV_SPACE && *homing == 0) || *homing == id)) {
        if (*homing == id) {
            send_homing(id, 1);
            const std::int32_t lock = robot_links.homing_lock ? robot_links.homing_lock() : 0;
            if (lock > 240 && inside_border(x, y, 9))
                draw_lock(x, y);
        } else {
            // A new target must lie near a point 10 pixels below the screen centre and closer than
            // depth 800.
            const std::int32_t window = gscreen.width <= 320 ? 20 : gscreen.width <= 512 ? 29 : 40;
            if (depth < 800 && std::abs(x - gscreen.width / 2) < window &&
                std::abs(y - (gscreen.height / 2 + 10)) < window)
                send_homing(id, 1);
        }
    }
    if (gscreen.width <= 400) {
        size /= 2;
        half /= 2;
        tick = 3;
    }
    // Comes after the homing messages, so a robot whose bracket would cross the border can still
    // be held as target.
    if (!inside_border(x, y, size + 9))
        return 0;
    for (int s : {-1, 1}) {
        draw_line(x + s * tick, y, x + s * size, y, &colour);
        draw_line(x, y + s * tick, x, y + s * size, &colour);
        draw_line(x + s * size, y - half, x + s * size, y + half, &colour);
        draw_line(x - half, y + s * size, x + half, y + s * size, &colour);
    }
    return 1;
}

std::int32_t robot_draw_debug_overlay(Object_id id)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r || !(r->env_mask & current_environment))
        return 0;
    std::int32_t x = 0, y = 0, depth = 0;
    const std::int32_t limit = current_environment == ENV_SPACE ? 2000 : 50;
    // Must come before the division by depth below.
    if (!get_screen_coord(r->pos, &x, &y, &depth) || depth <= 0 || depth >= limit)
        return 0;
    // The last robot to pass the tests in a frame remains the choice.
    robot_info_choice = id;
    // Depth 30 gives 14, and very near robots are held at 100.
    const std::int32_t half = std::min(300 / depth + 4, 100);
    sColour side = r->target && r->target == player_id ? rgb(255, 0, 0) : rgb(0, 255, 0);
    // Blinks yellow for two frames in every four while the robot is close and near the middle of
    // the screen.
    if ((frame_count & 2) && depth < 80 && std::abs(x - gscreen.width / 2) < 30 &&
        std::abs(y - (gscreen.height / 2 + 20)) < 20)
        side = rgb(255, 255, 0);
    for (int s : {-1, 1}) {
        draw_line(x + s * half, y - half, x + s * half, y + half, &side);
        draw_line(x + s * half, y - half, x + s * (half - 4), y - half, &side);
        draw_line(x + s * half, y + half, x + s * (half - 4), y + half, &side);
    }
    const sColour orange = rgb(255, 155, 50), white = rgb(255, 255, 255);
    // A name spelled "nil" counts as no name.
    const char* name = r->name && r->name->name && std::strcmp(r->name->name, "nil") ? r->name->name : "No name";
    font_draw_text(x, y - half - 5, name, &orange);
    const std::int32_t values[4] = {r->pursuit_level, r->strength, r->damage, c->max_damage};
    const std::int32_t rows[4] = {60, 50, 40, 30};
    char text[32];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(text, sizeof text, "%d", values[i]);
        font_draw_text(x + 10 - half, y - half + rows[i], text, &white);
    }
    if (sWorld* k = player_id ? world_part_of(player_id) : nullptr) {
        GVector d;
        std::snprintf(text, sizeof text, "%d", point_distance(r->pos, k->pos, d) >> 10);
        font_draw_text(x + 10 + half, y - half + 60, text, &white);
    }
    return 1;
}

void draw_robot_info(Object_id id)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    // Must stand before any use of c, which was fetched without a test.
    if (!r)
        return;
    const sColour colour = rgb(200, 255, 0);
    const std::int32_t lx = gscreen.width - 160, vx = gscreen.width - 60;
    std::int32_t y = 7;
    char text[48];
    // Moves y down after each row, so the order of the calls is the order on the screen.
    auto row = [&](const char* label, const char* value) {
        font_draw_text(lx, y, label, &colour);
        font_draw_text(vx, y, value, &colour);
        y += 12;
    };
    // All numbers share one buffer, which works because row draws the text before the next call
    // overwrites it.
    auto num = [&](const char* label, std::int64_t v) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        row(label, text);
    };
    GVector d{};
    sWorld* k = player_id ? world_part_of(player_id) : nullptr;
    num("pdist", k ? point_distance(r->pos, k->pos, d) >> 10 : 0);
    num("ID", id);
    row("Class", c->name);
    row("ENV", r->env_mask == 1 ? "IN" : r->env_mask == 2 ? "OUT" : "BOTH");
    num("env", r->env_mask);
    // A mode outside the name table leaves its row out instead of reading past the array.
    if (r->mode >= 0 && r->mode < ROBOT_MODE_COUNT)
        row("mode", robot_mode_names[r->mode]);
    num("subm", r->submode);
    if (r->next_mode >= 0 && r->next_mode < ROBOT_MODE_COUNT)
        row("dmode", robot_mode_names[r->next_mode]);
    num("upright", r->upright);
    num("pu.tgt", r->pursuit_node);
    num("pu.dist", r->pursuit_distance >> 10);
    num("pu.count", r->pursuit_count);
    // Negative while offscreen_pursuit is still holding the robot back: it starts at -1600 and
    // passes 0 when movement begins.
    num("pu.delay", r->offscreen_time - 1600);
    if (sClass* pc = r->pursuit_node ? object_class(r->pursuit_node) : nullptr)
        row("pu class", pc->name);
    num("des speed ", r->desired_velocity.z);
    num("int.x", r->steer_point.x >> 10);
    num("int.y", r->steer_point.y >> 10);
    num("int.z", r->steer_point.z >> 10);
    num("wv.x", r->velocity.x);
    num("wv.y", r->velocity.y);
    num("wv.z", r->velocity.z);
    num("pursue", r->pursuit_level);
    num("can see", r->can_see);
    num("can shoot", r->can_shoot);
    num("sight range", c->tgt_sight_range >> 10);
    // A negative value means the reload is over, which is what may_fire requires.
    num("firing", std::int64_t{r->next_fire_time} - step_clock);
}
