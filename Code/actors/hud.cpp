// The player craft's cockpit and 2D HUD (see hud.h).

#include "Code/actors/hud.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/gun.h"
#include "Code/actors/hudobj.h"
#include "Code/actors/shipguns.h"
#include "Code/actors/weapon_state.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "Graph/draw2d.h"
#include "Graph/fixfont.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/ufn.h"
#include "platform/strings.h"
#include "Sstage/sstage.h"
#include "World/replay.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Draws the player craft's 2D HUD and sets up and tears down its cockpit. Message handlers only
// store a timer and a number or record in the craft; the draw handler, run each frame, counts the
// timers down and picks what to show. The level panel's wording comes from texts that
// fetch_hud_texts must have filled, and messages to other objects go through selectors that
// bind_hud_selectors must have bound. Requests for a HUD mode change the craft at once, or are
// left pending while the GUI is open. hud_reset_state returns the file's state to its start, after
// which texts and fonts have to be loaded again.
std::int32_t hud_request_pending = 0, pending_hud_mode = 0, pending_gravity = 0;
std::int32_t replay_hud_request = 0;
// Stays 1 for a little after the last message frame, see message_countdown.
std::int32_t hud_message_showing = 0;
std::int32_t craft_debug_display = 0, sound_debug_display = 0;
std::int32_t mode_notice_timer = 0, mode_notice_kind = 0;

Shatter_hook shatter_shape_nodes_hook = nullptr;

namespace {

constexpr std::int32_t PANEL_TIME = 600;

// Copies of the message strings, so that drawing needs no lookup; empty until fetch_hud_texts
// runs.
struct Hud_texts {
    std::string kills, score, secrets, time, panel_line;
    std::string extra[5];
};
Hud_texts texts;
bool fonts_loaded = false;
// Set to 3 by each frame that draws a message. Frames showing neither panel nor message count it
// down, so hud_message_showing drops on the third of them and a gap of one or two frames does not
// make it flicker.
std::int32_t message_countdown = 0;
std::string notice_lines[2];
bool notice_loaded = false;

// bind_hud_selectors fills this by position, so the order of the members matters.
struct Selectors {
    sSymbol *is_volume, *deactivate, *display_message, *identify, *draw_overlay, *kill, *activate;
};
Selectors selectors{};
Selectors& sel() { return selectors; }

// The colour members run blue, green, red, alpha, which is why the 45 of dark_red stands third.
const sColour green{0, 255, 0, 255};
const sColour dark_red{1, 2, 45, 255};

// The first index is the alternative_cockpit choice, the second the part. The columns must keep
// the order of cockpit_parts, since setup_cockpit uses one index for both tables and for the
// craft's hud_parts.
const char* const cockpit_shapes[2][5] = {
    {"comp.fsd", "co_pb1.fsd", "co_pb2.fsd", "co_pb4.fsd", "co_pb5.fsd"},
    {"comp.fsd", "co_pb1a.fsd", "co_pb2a.fsd", "co_pb4a.fsd", "co_pb5a.fsd"},
};

// Where each cockpit part rides in the craft's frame, and its kind.
const struct {
    GVector offset;
    std::int32_t kind;
} cockpit_parts[HUD_PARTS] = {
    {{2000, -1500, 4500}, HUD_BODY},          {{0, 1350, 2867}, HUD_WEAPON_PANEL},
    {{-2600, -819, 4096}, HUD_GAUGE_PANEL},   {{-2560, -250, 4198}, HUD_PICKUP_PANEL},
    {{2560, -307, 4198}, HUD_ALERT_PANEL},
};

void screen_size(std::int32_t* w, std::int32_t* h)
{
    GConfig c;
    get_graphics_config(c);
    *w = c.width;
    *h = c.height;
}

// The border takes sixteenths of the width from both sides: 640 with a border of 2 leaves 480.
// Clamping to 7 keeps at least an eighth of the screen, so the width never reaches zero.
std::int32_t view_width_now(std::int32_t w) { return w - 2 * (w / 16 * std::clamp(view_border, 0, 7)); }

std::int32_t text_height(const char* text)
{
    std::int32_t w = 0, h = 0;
    ufn_measure_text(text, &w, &h);
    return h;
}

std::int32_t draw_centred(const char* text, std::int32_t y, std::int32_t screen_w)
{
    return draw_hud_text_centred(text, y, screen_w);
}

// Sizes come in three steps by the width of the view, not of the screen, so the sight shrinks with
// the border. Its centre lies 10 pixels below the middle of the screen.
void draw_hud_panel(const sBodyship* b, const sColour& colour, bool end_bars, std::int32_t screen_w,
                    std::int32_t screen_h)
{
    const std::int32_t vw = view_width_now(screen_w);
    std::int32_t inner = 2, outer = 6, bar = 1, bracket = 20, arm = 4;
    if (vw > 512) {
        inner = 5, outer = 15, bar = 2, bracket = 40, arm = 10;
    } else if (vw > 320) {
        inner = 3, outer = 10, bar = 2, bracket = 29, arm = 8;
    }
    const std::int32_t cx = screen_w / 2, cy = screen_h / 2 + 10;
    const bool space = b->visuals.environment == ENV_SPACE;
    if (settings.crosshair) {
        draw_line(cx + inner, cy, cx + outer, cy, &colour);
        draw_line(cx - inner, cy, cx - outer, cy, &colour);
        draw_line(cx, cy + inner, cx, cy + outer, &colour);
        draw_line(cx, cy - inner, cx, cy - outer, &colour);
        if (end_bars) {
            draw_line(cx + outer, cy - bar, cx + outer, cy + bar, &colour);
            draw_line(cx - outer, cy - bar, cx - outer, cy + bar, &colour);
            draw_line(cx - bar, cy + outer, cx + bar, cy + outer, &colour);
            draw_line(cx - bar, cy - outer, cx + bar, cy - outer, &colour);
        }
        // In space four corner marks surround the cross, each made of two strokes from a corner
        // back towards the centre.
        if (space)
            for (const std::int32_t sx : {-1, 1})
                for (const std::int32_t sy : {-1, 1}) {
                    const std::int32_t px = cx + sx * bracket, py = cy + sy * bracket;
                    draw_line(px, py, px - sx * arm, py - sy * outer, &dark_red);
                    draw_line(px, py, px - sx * outer, py - sy * arm, &dark_red);
                }
    }
    // The lock ring does not depend on the crosshair setting. A radius of 0 means there is no ring
    // to draw.
    if (space && b->homing_target_id)
        if (const std::int32_t m = homing_ring_radius(b->homing_lock_time, vw)) {
            draw_circle(cx, cy, m, &green);
            // Four diagonal strokes run from half the radius to the full radius on both axes, so
            // each one crosses the ring.
            for (const std::int32_t sx : {-1, 1})
                for (const std::int32_t sy : {-1, 1})
                    draw_line(cx + sx * m / 2, cy + sy * m / 2, cx + sx * m, cy + sy * m, &green);
        }
}

// The velocity is turned into the craft's own frame, so the colour shows sideways and vertical
// drift whatever way the craft faces.
void draw_crosshair(const sBodyship* b, std::int32_t w, std::int32_t h)
{
    GVector local{};
    unrotate_vector(b->velocity, local, b->matrix);
    const Crosshair_look look = crosshair_look(local.x, local.y);
    const sColour c{look.blue, look.green, look.red, 255};
    draw_hud_panel(b, c, look.end_bars, w, h);
}

// Each bit of level_panel_value switches one part on: 1 the episode name, 2 the fixed line, 4 the
// title, 8 the figures, 16 the extra line. The timer is lowered before drawing, so the frame in
// which it reaches 0 still shows the panel.
void draw_level_panel(sBodyship* b, std::int32_t w, std::int32_t h)
{
    b->level_panel_timer = std::max(0, b->level_panel_timer - frame_time);
    const std::int32_t gap = h < 400 ? 5 : 10;
    std::int32_t y = h / 2 - 40;
    const sGameinfo& r = b->level_record;
    const auto e = static_cast<std::int32_t>(r.episode), l = static_cast<std::int32_t>(r.level);
    const std::int32_t flags = b->level_panel_value;
    // Every line moves y down by its own height plus the gap, so parts that are left out leave no
    // hole.
    auto line = [&](const char* text) { y += draw_centred(text, y, w) + gap; };
    if (flags & 1)
        if (const char* name = episode_name(e); name && *name)
            line(name);
    if (flags & 2)
        line(texts.panel_line.c_str());
    const char* title = level_title(e, l);
    const bool has_title = title && *title;
    if ((flags & 4) && has_title) {
        line(title);
        y += 5;
    }
    // The extra line's index comes from saves and rules data: 0..4 only.
    if ((flags & 16) && has_title && r.extra <= 4) {
        line(texts.extra[r.extra].c_str());
        y += 5;
    }
    if (flags & 8) {
        char s[160];
        std::snprintf(s, sizeof s, "%s %u", texts.kills.c_str(), r.kills);
        line(s);
        std::snprintf(s, sizeof s, "%s %u / %d", texts.secrets.c_str(), r.secrets, level_secret_count(e, l));
        line(s);
        std::snprintf(s, sizeof s, "%s %u", texts.score.c_str(), r.score + r.total_score);
        line(s);
        // The clock runs in hundredths of a second: 12345 gives 2 minutes and 123 % 60 = 3
        // seconds, shown as 2:03. A start later than the clock counts as 0.
        const std::int64_t t = std::max<std::int64_t>(0, std::int64_t{game_clock} - r.level_start);
        std::snprintf(s, sizeof s, "%s %d:%02d", texts.time.c_str(), static_cast<int>(t / 6000),
                      static_cast<int>(t / 100 % 60));
        line(s);
    }
}

void draw_message(sBodyship* b, std::int32_t w, std::int32_t h)
{
    b->message_timer = std::max(0, b->message_timer - frame_time);
    hud_message_showing = 1;
    message_countdown = 3;
    const std::int32_t n = get_message_count(b->message_number);
    // A number without any lines ends the message now instead of holding the slot for the full
    // time.
    if (n <= 0) {
        b->message_timer = 0;
        return;
    }
    // In a net game the text starts a quarter of the screen lower.
    const std::int32_t base = h / 2 + (net_game ? h / 4 : 0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const char* s = get_message_string(b->message_number, i);
        const std::int32_t th = text_height(s);
        // Lines count from 1, so three of them land at 0, 1 and 2 steps below base, and four at -1
        // to 2.
        draw_centred(s, base + (i - n / 2) * (th + 10), w);
    }
}

void draw_debug(const sBodyship* b)
{
    char s[160];
    // The first frame can have a frame_time of 0, hence the test before the division.
    std::snprintf(s, sizeof s, "Time %d (%d)", frame_time, frame_time ? 1000 / frame_time : 0);
    font_draw_text(30, 30, s, &green);
    // Positions are shown in units of 1024.
    std::snprintf(s, sizeof s, "x,y,z: %4.2f %4.2f %4.2f", b->pos.x / 1024.0, b->pos.y / 1024.0, b->pos.z / 1024.0);
    font_draw_text(300, 70, s, &green);
    std::snprintf(s, sizeof s, "vel: %d %d %d", b->velocity.x, b->velocity.y, b->velocity.z);
    font_draw_text(300, 80, s, &green);
    std::snprintf(s, sizeof s, "damage: %4d, strength %4d", b->damage, b->strength);
    font_draw_text(300, 90, s, &green);
    std::snprintf(s, sizeof s, "pickup time %4d", b->pickup_time);
    font_draw_text(300, 100, s, &green);
    // The target's name is asked for only with upgrade bit 1 set and a target present; a null
    // answer prints as empty.
    if ((b->upgrade_flags & 1) && b->pickup_target) {
        const auto* name = from_msg<const char>(send_msg0(b->pickup_target, sel().identify));
        std::snprintf(s, sizeof s, "pickup in range: %s", name ? name : "");
        font_draw_text(300, 110, s, &green);
    }
}

// The sound stage's eight channels, one line each, then the instances
// waiting for a channel below them.
void draw_sound_channels()
{
    constexpr std::int32_t CHANNELS = 8, X = 20, Y = 10, LINE = 16;
    char s[160];
    std::int32_t y = Y;
    for (std::int32_t channel = 0; channel < CHANNELS; ++channel, y += LINE) {
        std::uint32_t id = 0;
        char name[SSTAGE_NAME_MAX + 1] = "";
        std::int32_t priority = 0, effective = 0, volume = 0;
        sstage_channel_info(channel, &id, name, &priority, &effective, &volume);  // an idle channel: an empty name
        std::snprintf(s, sizeof s, "%d: %s %d %d %d %d", channel, name, static_cast<int>(id), priority, effective,
                      volume);
        ufn_draw_text(s, X, y, &green);
    }
    // The count is taken once, so the loop also stops at the first instance that can no longer be
    // read.
    const int waiting = sstage_inst_count();
    for (int n = 0; n < waiting; ++n, y += LINE) {
        std::uint32_t id = 0;
        char name[SSTAGE_NAME_MAX + 1] = "";
        std::int32_t priority = 0, effective = 0;
        if (!sstage_inst_info(n, &id, name, &priority, &effective))
            break;
        std::snprintf(s, sizeof s, "%s %d %d %d", name, static_cast<int>(id), priority, effective);
        ufn_draw_text(s, X, y, &green);
    }
}

// The list is a ring whose head carries no object, so the walk starts behind the head and ends on
// meeting it again. n->next is read after the message returns: a handler must leave its own node
// linked.
void send_to_list(sList_node* list, sSymbol* selector)
{
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next)
        send_msg0(static_cast<Object_id>(n->data), selector);
}

}  // namespace

void draw_mode_notice(std::int32_t w, std::int32_t h, bool centred)
{
    mode_notice_timer -= frame_step;
    // The kind is kept before the timer can clear it, so the last frame still shows its text.
    const std::int32_t kind = mode_notice_kind;
    if (mode_notice_timer < 0)
        mode_notice_timer = mode_notice_kind = 0;
    char s[48];
    std::snprintf(s, sizeof s, "%d x %d", w, h);
    const std::int32_t th = text_height(s);
    // The lower position leaves room for the second line: with h 480 and a text height of 20 the
    // size stands at 410 and the line below it at 440, ending at 460.
    const std::int32_t y = centred ? (h - th) / 2 : h - 3 * th - 10;
    draw_centred(s, y, w);
    if (!kind)
        return;
    // The string-library texts are read once.
    if (!notice_loaded) {
        // Set before the reading, so a missing text is not looked up again each frame and its line
        // stays empty.
        notice_loaded = true;
        for (std::uint32_t i = 0; i < 2; ++i)
            if (const std::string text = library_text(136 + i, 255); !text.empty())
                notice_lines[i] = text;
    }
    // Kind 1 takes the first text, any other nonzero kind the second.
    draw_centred(notice_lines[kind == 1 ? 0 : 1].c_str(), y + th + 10, w);
}

// Measures in the font currently selected and answers the height, from which callers work out the
// next line.
std::int32_t draw_hud_text_centred(const char* text, std::int32_t y, std::int32_t screen_w)
{
    std::int32_t w = 0, h = 0;
    ufn_measure_text(text, &w, &h);
    ufn_draw_text(text, (screen_w - w) / 2, y, &green);
    return h;
}

void load_hud_fonts()
{
    if (fonts_loaded)
        return;
    fonts_loaded = true;
    ufn_load(current_dir_path, "srf30");
    ufn_load(current_dir_path, "8x8");
}

namespace {

// Answers player_id even when the id is no bodyship.
Msg bodyship_draw_2d_hud(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return player_id;
    load_hud_fonts();
    std::int32_t w = 0, h = 0;
    screen_size(&w, &h);
    if (!player_dead)
        draw_crosshair(b, w, h);
    // The choice must come before the panels, as they measure and draw in the selected font.
    ufn_select(w > 400 ? "srf30" : "8x8");
    if (sound_debug_display)
        draw_sound_channels();
    // The level panel goes before a message, whose timer stands still meanwhile and runs on once
    // the panel is gone.
    if (b->level_panel_timer && !replay_playing) {
        draw_level_panel(b, w, h);
    } else if (b->message_timer && !replay_playing && !player_dead) {
        draw_message(b, w, h);
    } else {
        if (message_countdown && --message_countdown == 0)
            hud_message_showing = 0;
        // Also reached when a replay or the player's death suppresses the display, so a suppressed
        // message is dropped rather than shown later.
        b->message_timer = b->level_panel_timer = 0;
    }
    if (craft_debug_display)
        draw_debug(b);
    // Target overlays belong to space only; navaid overlays are drawn everywhere.
    if (b->visuals.environment == ENV_SPACE)
        send_to_list(targets_list, sel().draw_overlay);
    send_to_list(navaids_list, sel().draw_overlay);
    if (mode_notice_timer)
        draw_mode_notice(w, h, false);
    if (net_game && shell_links.draw_net_hud)
        shell_links.draw_net_hud();
    draw_notices(w, h);
    return player_id;
}

// A sender that is a zone speaks once.
void deactivate_zone(Object_id sender)
{
    // The sender may be any object, so it is asked whether it is a volume before being told to
    // deactivate.
    if (send_msg0(sender, sel().is_volume))
        send_msg0(sender, sel().deactivate);
}

Msg bodyship_display_level(Object_id id, Msg record, Msg flags)
{
    sBodyship* b = bodyship_of(id);
    const auto* r = from_msg<const sGameinfo>(record);
    // Net games show no level panel.
    if (!b || net_game)
        return 0;
    b->level_panel_timer = PANEL_TIME;
    b->level_panel_value = static_cast<std::int32_t>(flags);
    // Without a record the panel shows the one stored before.
    if (r)
        b->level_record = *r;
    return id;
}

// A new message replaces the one on show and starts the full time again.
Msg show_message(Object_id id, Msg number)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    b->message_timer = PANEL_TIME;
    b->message_number = static_cast<std::int32_t>(number);
    return id;
}

Msg bodyship_display_message(Object_id id, Msg sender, Msg number)
{
    deactivate_zone(static_cast<Object_id>(sender));
    return show_message(id, number);
}

// Leaves the sender active, so the same zone can show its message again, unlike display_message.
Msg bodyship_every_display_message(Object_id id, Msg, Msg number) { return show_message(id, number); }

Msg bodyship_secret(Object_id id, Msg sender)
{
    play_voice(game_sounds.sec_area);
    ++get_game_info(0)->secrets;
    // The craft names itself as the sender here; the zone that was found is deactivated by the
    // next line.
    send_msg2(id, sel().display_message, id, 4305);
    deactivate_zone(static_cast<Object_id>(sender));
    return id;
}

Msg bodyship_player_completed(Object_id id, Msg sender)
{
    // Only the player's own craft can complete the level.
    if (!id || id != player_id)
        return 0;
    level_complete = 1;
    deactivate_zone(static_cast<Object_id>(sender));
    play_level_complete_voice();
    return id;
}

// Credits the score and the kill to the current game record and answers the new number of kills.
Msg bodyship_deceased(Object_id, Msg, Msg score)
{
    sGameinfo* g = get_game_info(0);
    g->score += static_cast<std::uint32_t>(score);
    return ++g->kills;
}

// Bit i - 1 of the kept parts stands for hud part i: a value of 5 activates parts 1 and 3. Part 0,
// the body, and part 4, the alert panel, are left alone. The parts must already be attached by
// setup_cockpit.
Msg bodyship_setup_hudobjs(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    for (int i = 1; i <= 3; ++i)
        if (kept_ship.kept_hud_parts & (1 << (i - 1)))
            send_msg0(b->hud_parts[i], sel().activate);
    return id;
}

Msg bodyship_setup_alerts(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    b->alerts = controls_frozen ? 2 : 0;
    return id;
}

std::string first_string(std::int32_t message)
{
    const char* s = get_message_string(message, 1);
    // A std::string must not be built from a null pointer, so a missing message becomes an empty
    // text.
    return s ? s : "";
}

}  // namespace

Crosshair_look crosshair_look(std::int32_t sideways, std::int32_t vertical)
{
    // Drift below 10 on both axes counts as none: pure green with end bars on the cross.
    if (std::abs(sideways) < 10 && std::abs(vertical) < 10)
        return {0, 255, 0, true};
    // Beyond that the colour slides from yellow to dark red as the summed drift goes to 250.
    // Drifts of 100 and 25 give 125, halfway, so 235 and 45 mix to 140. The sum is taken in 64
    // bits so that large speeds cannot overflow it.
    const std::int64_t a = std::clamp<std::int64_t>(std::abs(std::int64_t{sideways}) + std::abs(std::int64_t{vertical}), 0, 250);
    auto mix = [a](std::int64_t yellow, std::int64_t red) {
        return static_cast<std::uint8_t>((yellow * (250 - a) + red * a) / 250);
    };
    return {mix(235, 45), mix(220, 2), mix(20, 1), false};
}

// The ring closes in as the lock builds up: radius 40 at time 0, 81 / 8 = 10 at 239, and none from
// 240 on. Views up to 400 wide get half of that.
std::int32_t homing_ring_radius(std::int32_t lock_time, std::int32_t view_width)
{
    if (lock_time >= 240)
        return 0;
    std::int32_t m = (320 - lock_time) / 8;
    if (view_width <= 400)
        m /= 2;
    return m;
}

void define_bodyship_hud_methods(sClass* c)
{
    add_methods(c, {
                       method("draw_2d_hud", bodyship_draw_2d_hud),
                       pointer_method("display_level", bodyship_display_level),
                       method("player_completed", bodyship_player_completed),
                       method("display_message", bodyship_display_message),
                       method("secret", bodyship_secret),
                       method("every_display_message", bodyship_every_display_message),
                       method("deceased", bodyship_deceased),
                       method("setup_hudobjs", bodyship_setup_hudobjs),
                       method("setup_alerts", bodyship_setup_alerts),
                   });
}

void fetch_hud_texts()
{
    texts.kills = first_string(4300);
    texts.score = first_string(4301);
    texts.secrets = first_string(4302);
    texts.time = first_string(4303);
    texts.panel_line = first_string(4304);
    // The extra lines are messages 4306 to 4310, cut to 40 characters each.
    for (int i = 0; i < 5; ++i)
        texts.extra[i] = first_string(4306 + i).substr(0, 40);
}

void preload_cockpit_shapes()
{
    // Same choice as in setup_cockpit, so the preloaded set is the one attached later if the
    // setting has not changed between the two.
    const int set = alternative_cockpit ? 1 : 0;
    for (const char* name : cockpit_shapes[set])
        shape_find(name, 1);
    // The muzzle flashes are the weapons' shapes; they are loaded here when
    // they exist, and the guns load them again at use.
    shape_try_find("pellmuzz.fsd");
    shape_try_find("photmuzz.fsd");
}

void setup_cockpit(Object_id craft)
{
    sBodyship* b = bodyship_of(craft);
    if (!b)
        return;
    if (weapon_links.setup_cockpit)
        weapon_links.setup_cockpit(craft, b->weapons);
    const int set = alternative_cockpit ? 1 : 0;
    // Each part is handed the address of its offset in the static table, which stays valid for the
    // whole run.
    for (int i = 0; i < HUD_PARTS; ++i)
        b->hud_parts[i] = hudobj_attach(craft, &cockpit_parts[i].offset, cockpit_shapes[set][i], cockpit_parts[i].kind);
}

// Can be called again: the render node is cleared once removed. A craft without weapon state is
// finished after its body.
void free_cockpit(sBodyship* b)
{
    if (!b)
        return;
    if (b->render_node) {
        // The hook works on the render node, so it must run before the node is removed.
        if (shatter_shape_nodes_hook)
            shatter_shape_nodes_hook(b->render_node, 30, 20, 400, player_id);
        remove_element(b->render_node);
        b->render_node = nullptr;
    }
    b->shape = nullptr;
    Weapon_state* ws = b->weapons;
    if (!ws)
        return;
    for (const Object_id gun : ws->guns)
        if (sGun* g = gun_of(gun)) {
            // The barrels go first, while the gun can still be reached through its id.
            remove_barrel_elements(g);
            send_msg0(gun, sel().kill);
        }
    // The mount rows are emptied; the row offsets after them stay as they are.
    for (int row = 1; row < GUN_ROWS; ++row)
        ws->row_slot[row] = ws->pending_slot[row] = 0;
}

namespace {

// HUD mode 1 hides the craft's body (render flag 4), mode 2 shows it.
void request_hud_mode(std::int32_t mode)
{
    // While the GUI is open the request is only noted; a later one replaces it.
    if (current_selection == ENTER_GUI) {
        pending_hud_mode = mode;
        hud_request_pending = 1;
        return;
    }
    sBodyship* b = bodyship_of(player_id);
    // Since 3 - mode is the other mode, a request passes only when the craft is in that one;
    // asking for the current mode does nothing.
    if (!b || b->hud_mode != 3 - mode)
        return;
    // In a replay the craft's hud_mode stays untouched and the wish goes to replay_hud_request,
    // but the render flag below changes in both cases.
    if (replay_playing)
        replay_hud_request = mode;
    else
        b->hud_mode = mode;
    if (mode == 1)
        b->render_flags |= 4;
    else
        b->render_flags &= ~4;
}

}  // namespace

void player_hud_on() { request_hud_mode(1); }
void player_hud_off() { request_hud_mode(2); }

// Clears the shatter hook too, so it has to be installed again. The selectors are not touched;
// bind_hud_selectors renews them.
void hud_reset_state()
{
    hud_request_pending = pending_hud_mode = pending_gravity = replay_hud_request = 0;
    hud_message_showing = craft_debug_display = sound_debug_display = 0;
    mode_notice_timer = mode_notice_kind = 0;
    texts = Hud_texts{};
    fonts_loaded = false;
    message_countdown = 0;
    notice_loaded = false;
    notice_lines[0].clear();
    notice_lines[1].clear();
    shatter_shape_nodes_hook = nullptr;
    hudobj_reset_state();
}

// The selectors the craft sends, interned again with each registration (a
// new symbol table makes new symbols).
void bind_hud_selectors()
{
    selectors = Selectors{getsym("is_volume"), getsym("deactivate"), getsym("display_message"), getsym("identify"),
                       getsym("draw_overlay"), getsym("kill"), getsym("activate")};
}
