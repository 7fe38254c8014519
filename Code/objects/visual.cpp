// View visuals and the Visual volume (see visual.h).

#include "Code/objects/visual.h"

#include <algorithm>

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"
#include "World/base.h"
#include "World/object.h"
#include "World/param.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Keeps the view's stars, stardust, lighting, fog, environment and liquid in line with a
// View_visuals record. A Visual volume writes its settings into the record of the object that
// enters it; apply_visuals then compares a record with applied_visuals and passes on what has
// changed. In most fields 0 means no wish, a positive value switches on and a negative one off.
// The same records are written to and read from state and video files, while the update functions
// at the end decide from current_environment and the drawn room whether an object is active.
// define_visual_class has to run first, after volume_class exists, because it fills the selectors
// used throughout.
const View_visuals default_visuals = {
    -1, -1, -1, -1, {0, 0, 0, 255}, 0, 0, 0, 0, {0, 0, 0, 255}, ENV_INSIDE, -1,
};
// The settings last handed to the graphics side. Comparing against them spares repeated calls, so
// code that changes those settings elsewhere needs mark_visuals_unapplied.
View_visuals applied_visuals{};
// The Visual entered last that had something to set; only this one is written to a video.
Object_id last_visual = 0;
bool visuals_pending_all = false;
// Set while the star map is drawn by callback; null with stars on means that visuals_draw_stars
// answers 1 instead.
View_callback visuals_background = nullptr;
Visual_links visual_links{};
sClass* visual_class = nullptr;

namespace {

constexpr sColour black{0, 0, 0, 255};
constexpr sColour white{255, 255, 255, 255};
constexpr std::int32_t NEAR_FAR_DISTANCE = 358400;
constexpr std::int32_t STARS_FAR_DISTANCE = 10240000;
constexpr std::int32_t SPACE_VIEW_RANGE = 3072000;
constexpr std::int32_t INSIDE_VIEW_RANGE = 204800;

struct Selectors {
    sSymbol *get_visuals, *is_fixedcam, *entering_space, *leaving_space, *in_drawn_room, *update_room;
} sel{};

// A display device with 3D hardware, not turned off by the configuration.
bool hardware_3d()
{
    return (gscreen.caps & 0x10000) && !(gscreen.flags & 0x10);
}

bool same_rgb(const sColour& a, const sColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// 1 when the light is coloured: anything but white at the plain brightness.
std::int32_t coloured(const sColour& c)
{
    return same_rgb(c, white) && glights.gamma == 1.0f ? 0 : 1;
}

void point_lights_only()
{
    set_shaders(shade_point_lights, shade_line_lights);
}

// Falls back on the player when there is no viewer object.
Object_id viewpoint()
{
    const Object_id v = viewer_object();
    return v ? v : player_id;
}

// Negative stars give a plain background in the clear colour and the shorter far distance.
// Positive stars use the star map callback on 3D hardware, and otherwise leave the callback null.
// apply_fog reads that callback, so this has to run before it.
void apply_stars(const View_visuals& r, const sColour& clear_colour)
{
    std::int32_t far = STARS_FAR_DISTANCE;
    if (r.stars < 0) {
        set_background_colour(view_border == 0 ? 1 : 0, &clear_colour);
        visuals_background = nullptr;
        far = NEAR_FAR_DISTANCE;
    } else if (hardware_3d()) {
        visuals_background = visual_links.draw_starmap_3d;
        if (view_border)
            set_background_colour(0, &black);
    } else {
        set_background_colour(0, &black);
        visuals_background = nullptr;
    }
    set_far_distance(far);
    applied_visuals.stars = r.stars;
}

void apply_lighting(const View_visuals& r)
{
    View_visuals& a = applied_visuals;
    // Sun comes first and wins over ambient: with sun 1 and ambient 1 the sun shaders are set
    // here, and the ambient step below only records its value.
    if (r.sun && r.sun != a.sun) {
        if (r.sun < 0) {
            point_lights_only();
        } else {
            set_shaders(shade_point_sun, shade_line_sun);
            glights.coloured_sun = coloured(r.sun_colour);
        }
        a.sun = r.sun;
    }
    // The colour is shared by sun and ambient light. The pending flag is tested by itself because
    // apply_visuals spoils only the integer fields, so an equal colour would otherwise be skipped.
    if ((r.sun == 1 || r.ambient == 1) && (!same_rgb(r.sun_colour, a.sun_colour) || visuals_pending_all)) {
        set_sun_colour(r.sun_colour);
        a.sun_colour = r.sun_colour;
        // Worked out again here, since the colour can change while the sun value stays the same.
        glights.coloured_sun = coloured(r.sun_colour);
    }
    if (r.ambient && r.ambient != a.ambient) {
        if (r.sun <= 0) {
            if (r.ambient > 0) {
                set_shaders(shade_point_ambient, shade_line_ambient);
                glights.coloured_sun = coloured(r.sun_colour);
            } else {
                point_lights_only();
            }
        }
        a.ambient = r.ambient;
    }
}

// The fog colour darkened by the density: at density 128 a component of 200 becomes 200 * 128 >> 8
// = 100, at 0 it stays 200 and at 256 it is 0. sColour is filled in the order blue, green, red,
// flag.
sColour fog_clear_colour(const View_visuals& f)
{
    if (!f.fog_on)
        return black;
    const std::int32_t keep = 256 - f.fog_density;
    auto part = [keep](std::uint8_t c) { return static_cast<std::uint8_t>(c * keep >> 8); };
    return {part(f.fog_colour.blue), part(f.fog_colour.green), part(f.fog_colour.red), f.fog_colour.flag};
}

// `r` supplies the stars setting and `f` the fog, which is default_visuals when fog is off. Only
// the fog call needs 3D hardware; the background colour is set either way.
void apply_fog(const View_visuals& r, const View_visuals& f)
{
    View_visuals& a = applied_visuals;
    if (!visuals_pending_all && f.fog_on == a.fog_on && same_rgb(f.fog_colour, a.fog_colour) &&
        f.fog_density == a.fog_density && f.fog_start == a.fog_start && f.fog_end == a.fog_end)
        return;
    if (hardware_3d())
        set_fog(f.fog_on ? 3 : 0, f.fog_colour, f.fog_start, f.fog_end, f.fog_density);
    const sColour clear = fog_clear_colour(f);
    const bool callback = visuals_background != nullptr;
    // With stars on, the flag is 1 only if the callback draws them; without stars it is always 1.
    const bool cleared = r.stars > 0 ? callback : true;
    set_background_colour(cleared ? 1 : 0, &clear);
    a.fog_on = f.fog_on;
    a.fog_start = f.fog_start;
    a.fog_end = f.fog_end;
    a.fog_density = f.fog_density;
    a.fog_colour = f.fog_colour;
}

void apply_environment(const View_visuals& r)
{
    if (r.environment == applied_visuals.environment && !visuals_pending_all)
        return;
    // Unlike the stars or the sun, a 0 is recorded too. Going from space to 0 and back to space
    // therefore sends entering_space a second time.
    applied_visuals.environment = r.environment;
    if (!r.environment)
        return;
    // Any environment other than ENV_SPACE counts as inside.
    const bool space = r.environment == ENV_SPACE;
    send_msg0(viewpoint(), space ? sel.entering_space : sel.leaving_space);
    set_view_range(space ? SPACE_VIEW_RANGE : INSIDE_VIEW_RANGE);
}

template <class F>
void call(F* fn)
{
    if (fn)
        fn();
}

// --- State forms ---

void write_value(sfile* f, std::int32_t v)
{
    std::fprintf(f->stream, "%" PRId32 "\n", v);
}

// Four lines in the order flag, red, green, blue; read_colour depends on it.
void write_colour(sfile* f, const sColour& c)
{
    for (std::int32_t v : {std::int32_t{c.flag}, std::int32_t{c.red}, std::int32_t{c.green}, std::int32_t{c.blue}})
        write_value(f, v);
}

// The values arrive as flag, red, green, blue, while sColour begins with blue, so they are put in
// from last to first. `c` is untouched on failure.
bool read_colour(sfile* f, sColour* c)
{
    std::int32_t v[4] = {};
    if (!read_state_ints(f, v, 4))
        return false;
    *c = {static_cast<std::uint8_t>(v[3]), static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[1]),
          static_cast<std::uint8_t>(v[0])};
    return true;
}

// --- The Visual volume ---

sVisual* visual_of(Object_id id)
{
    return volume_kind_of<sVisual>(id, visual_class);
}

// The record that a Visual's own fields make (its fog setting as fog_on).
View_visuals record_of(const sVisual* v)
{
    return {v->stars,    v->stardust,  v->sun,         v->ambient,    v->sun_colour, v->fog,
            v->fog_start, v->fog_end, v->fog_density, v->fog_colour, v->env_mask,   v->liquid};
}

// The reverse of record_of. A field added to one must go into the other, or it is lost between
// saving and loading.
void set_from_record(sVisual* v, const View_visuals& r)
{
    v->stars = r.stars;
    v->stardust = r.stardust;
    v->sun = r.sun;
    v->ambient = r.ambient;
    v->sun_colour = r.sun_colour;
    v->fog = r.fog_on;
    v->fog_start = r.fog_start;
    v->fog_end = r.fog_end;
    v->fog_density = r.fog_density;
    v->fog_colour = r.fog_colour;
    v->env_mask = r.environment;
    v->liquid = r.liquid;
}

// ":<name>" followed by a light profile name (white when there is none), or
// ":<name>_val" followed by alpha, red, green and blue.
void read_colour_keys(sParam_block* block, const char* key, sColour* out)
{
    char name[64];
    // An unknown profile name gives white; with neither key present the colour keeps its former
    // value.
    if (param_find_key(block, key)) {
        name[0] = '\0';
        param_read_string(block, name, sizeof name);
        Light_profile p{};
        *out = find_light_profile(name, &p) ? p.colour : white;
    }
    // Looked up second, so explicit numbers win when both keys are given. The key ":fog_colour"
    // becomes ":fog_colour_val".
    std::snprintf(name, sizeof name, "%s_val", key);
    if (param_find_key(block, name)) {
        std::int32_t v[4] = {};
        for (std::int32_t& c : v)
            param_read_int(block, &c);
        *out = {static_cast<std::uint8_t>(v[3]), static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[1]),
                static_cast<std::uint8_t>(v[0])};
    }
}

// A field whose key is missing keeps its value, so defaults must be set before the call.
void read_int_keys(sParam_block* block, std::initializer_list<std::pair<const char*, std::int32_t*>> keys)
{
    for (const auto& [key, field] : keys)
        if (param_find_key(block, key))
            param_read_int(block, field);
}

Msg visual_fd_read(Object_id id, Msg block_msg)
{
    // The parent reads its part first; if it answers 0, nothing of the Visual is set up.
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sVisual* v = visual_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->vflags |= VOL_VISUAL;
    // Zero makes a setting leave the entering object's record alone, so a Visual changes only what
    // its block names.
    v->stars = v->stardust = v->sun = v->ambient = v->liquid = 0;
    v->fog = 0;
    v->fog_start = 0;
    v->fog_end = 40960;
    v->fog_density = 128;
    v->env_mask = 0;
    // Without a block, or for an object already due to be killed, the defaults stand and the id is
    // still returned.
    if (!block || queued_for_kill(id))
        return id;
    read_int_keys(block, {{":stars", &v->stars}, {":stardust", &v->stardust}, {":sun", &v->sun},
                          {":ambient", &v->ambient}});
    read_colour_keys(block, ":sun_colour", &v->sun_colour);
    read_int_keys(block, {{":fog", &v->fog}, {":fog_start", &v->fog_start}, {":fog_end", &v->fog_end},
                          {":fog_density", &v->fog_density}});
    read_colour_keys(block, ":fog_colour", &v->fog_colour);
    if (param_find_key(block, ":space"))
        v->env_mask = ENV_SPACE;
    // Tested after ":space", so it wins if a block holds both.
    if (param_find_key(block, ":inside"))
        v->env_mask = ENV_INSIDE;
    read_int_keys(block, {{":liquid", &v->liquid}});
    return id;
}

Msg visual_entry(Object_id id, Msg object)
{
    sVisual* v = visual_of(id);
    if (!v)
        return 0;
    const Object_id oid = static_cast<Object_id>(object);
    View_visuals* r = get_view_visuals(oid);
    // A fixed camera keeps its own settings. The liquid setting further down is outside this test
    // and reaches it all the same.
    if (r && !send_msg0(oid, sel.is_fixedcam)) {
        if (v->env_mask)
            r->environment = v->env_mask;
        // Three cases: 0 leaves the fog as it is, a positive value turns it on, and a negative one
        // such as -1 turns it off.
        if (v->fog)
            r->fog_on = v->fog > 0 ? 1 : 0;
        if (v->stars)
            r->stars = v->stars;
        if (v->stardust)
            r->stardust = v->stardust;
        if (v->sun) {
            r->sun = v->sun;
            r->sun_colour = v->sun_colour;
        }
        if (v->ambient) {
            r->ambient = v->ambient;
            r->sun_colour = v->sun_colour;
        }
        if (r->fog_on) {
            r->fog_start = v->fog_start;
            r->fog_end = v->fog_end;
            r->fog_density = v->fog_density;
            r->fog_colour = v->fog_colour;
        }
    }
    // Marks this Visual for visual_video_record. A Visual that sets only liquid is not marked.
    if (v->stars || v->stardust || v->sun || v->ambient || v->fog || v->env_mask) {
        v->applied = 1;
        last_visual = id;
    }
    if (v->liquid && r)
        r->liquid = v->liquid;
    return id;
}

Msg visual_reset(Object_id id)
{
    resend_msg_to_class0(volume_class, id);
    if (sVisual* v = visual_of(id))
        v->sun_colour = white;
    return id;
}

Msg visual_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sVisual* v = after_parent_state(visual_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    const View_visuals r = record_of(v);
    visuals_save_state(f, &r);
    return 1;
}

// The record is read completely before it is copied, so a failed read leaves the Visual's own
// settings as they were.
Msg visual_load_state(Object_id id, Msg file)
{
    View_visuals r{};
    sfile* f = nullptr;
    sVisual* v = after_parent_state(visual_of(id), id, volume_class, file, &f);
    if (!v || !visuals_load_state(f, &r))
        return 0;
    set_from_record(v, r);
    return 1;
}

Msg visual_video_record(Object_id id, Msg file)
{
    sVisual* v = visual_of(id);
    sfile* f = state_file(file);
    // Written once for an entry: `applied` is cleared below, and visual_entry has to set it again
    // before the next write.
    if (v && f && v->applied && last_visual == id) {
        std::fprintf(f->stream, "(%" PRId32 "\n", id);
        const View_visuals r = record_of(v);
        visuals_save_state(f, &r);
        std::fprintf(f->stream, ")\n");
        v->applied = 0;
    }
    return 1;
}

// Reads the bare record, so the stream must already stand behind the "(" and the id. The
// not-replayed bit is cleared even if the read then fails.
Msg visual_video_replay(Object_id id, Msg file)
{
    sVisual* v = visual_of(id);
    sfile* f = state_file(file);
    View_visuals r{};
    if (!v || !f)
        return 0;
    v->status &= ~BASE_NOT_REPLAYED;
    if (!visuals_load_state(f, &r))
        return 0;
    set_from_record(v, r);
    return 1;
}

// A Visual that sets an environment stays on the volumes list whatever its room.
Msg visual_update(Object_id id)
{
    if (sVisual* v = visual_of(id))
        if (!v->env_mask)
            update_volume_activation(id, v);
    return id;
}

// One environment bit in common is enough; a mask of 0 never matches.
bool env_matches(std::int32_t mask)
{
    return (mask & current_environment) != 0;
}

// In space, in a world without rooms, or for an object with no room, the answer is yes without
// asking the object.
bool in_drawn_room(Object_id id, Object_id room)
{
    return current_environment == ENV_SPACE || !rooms_in_use || !room || send_msg0(id, sel.in_drawn_room);
}

// Null when the symbol holds no class, which callers must test.
sClass* robot_class()
{
    const sSymbol* s = getsym("Robot");
    return s->cls.tag == CELL_CLASS ? cell_class(s->cls) : nullptr;
}

}  // namespace

// Null for id 0, for an id without an object, or when the object answers with no record.
// visual_entry writes through this pointer.
View_visuals* get_view_visuals(Object_id id)
{
    if (!id || !object_class(id))
        return nullptr;
    return from_msg<View_visuals>(send_msg0(id, sel.get_visuals));
}

void apply_visuals(const View_visuals* rp)
{
    if (!rp)
        return;
    const View_visuals& r = *rp;
    View_visuals& a = applied_visuals;
    // With fog off the defaults stand in, so leftover fog numbers in the record do not count as a
    // change.
    const View_visuals& f = r.fog_on ? r : default_visuals;
    if (visuals_pending_all) {
        // Every word differs from any record's: each setting is applied again.
        const std::int32_t none = INT32_MIN;
        a.stars = a.stardust = a.sun = a.ambient = a.liquid = none;
    }
    if (r.stars && r.stars != a.stars)
        apply_stars(r, fog_clear_colour(f));
    if (r.stardust && r.stardust != a.stardust) {
        if (r.stardust > 0) {
            if (visual_links.stardust_create_all)
                visual_links.stardust_create_all(r.stardust - 1);
        } else {
            call(visual_links.stardust_kill_all);
        }
        a.stardust = r.stardust;
    }
    apply_lighting(r);
    apply_fog(r, f);
    apply_environment(r);
    if (r.liquid && r.liquid != a.liquid) {
        a.liquid = r.liquid;
        call(r.liquid > 0 ? visual_links.start_liquid_particles : visual_links.stop_liquid_particles);
    }
    // Cleared last, because the lighting, fog and environment steps above still test it.
    visuals_pending_all = false;
}

// Takes effect at the next apply_visuals. Setting stars to -1 at once also makes
// visuals_draw_stars answer 0 until then.
void mark_visuals_unapplied()
{
    applied_visuals.stars = -1;
    visuals_pending_all = true;
}

std::int32_t visuals_draw_stars()
{
    return applied_visuals.stars > 0 && !visuals_background ? 1 : 0;
}

// The full form has a fixed length of 18 lines, both colours taking four each. visuals_load_state
// must follow any change of order.
void visuals_save_state(sfile* f, const View_visuals* r)
{
    if (!f || !f->stream || !r)
        return;
    for (std::int32_t v : {r->stars, r->stardust, r->sun, r->ambient})
        write_value(f, v);
    write_colour(f, r->sun_colour);
    for (std::int32_t v : {r->fog_on, r->fog_start, r->fog_end, r->fog_density})
        write_value(f, v);
    write_colour(f, r->fog_colour);
    write_value(f, r->environment);
    write_value(f, r->liquid);
}

// Collects into a temporary record, so `r` changes only after all 18 numbers have been read.
std::int32_t visuals_load_state(sfile* f, View_visuals* r)
{
    if (!f || !f->stream || !r)
        return 0;
    std::int32_t a[4] = {}, b[4] = {}, c[2] = {};
    View_visuals t{};
    if (!read_state_ints(f, a, 4) || !read_colour(f, &t.sun_colour) || !read_state_ints(f, b, 4) ||
        !read_colour(f, &t.fog_colour) || !read_state_ints(f, c, 2))
        return 0;
    t.stars = a[0];
    t.stardust = a[1];
    t.sun = a[2];
    t.ambient = a[3];
    t.fog_on = b[0];
    t.fog_start = b[1];
    t.fog_end = b[2];
    t.fog_density = b[3];
    t.environment = c[0];
    t.liquid = c[1];
    *r = t;
    return 1;
}

// A shorter form: the sun colour is left out when sun and ambient are both 0, and the fog details
// when fog is off. It runs from 7 to 18 lines, and visuals_video_replay must test the same
// conditions to stay in step.
void visuals_video_record_data(sfile* f, const View_visuals* r)
{
    if (!f || !f->stream || !r)
        return;
    for (std::int32_t v : {r->stars, r->stardust, r->sun, r->ambient})
        write_value(f, v);
    if (r->sun || r->ambient)
        write_colour(f, r->sun_colour);
    write_value(f, r->fog_on);
    if (r->fog_on) {
        for (std::int32_t v : {r->fog_start, r->fog_end, r->fog_density})
            write_value(f, v);
        write_colour(f, r->fog_colour);
    }
    write_value(f, r->environment);
    write_value(f, r->liquid);
}

std::int32_t visuals_video_replay(sfile* f, View_visuals* r)
{
    if (!f || !f->stream || !r)
        return 0;
    // Starts from the present record, so fields left out of the file keep their values.
    View_visuals t = *r;
    std::int32_t a[4] = {};
    if (!read_state_ints(f, a, 4))
        return 0;
    t.stars = a[0];
    t.stardust = a[1];
    t.sun = a[2];
    t.ambient = a[3];
    if ((t.sun || t.ambient) && !read_colour(f, &t.sun_colour))
        return 0;
    if (!read_state_ints(f, &t.fog_on, 1))
        return 0;
    // `a` can be used again, as its first four values have already been copied.
    if (t.fog_on && (!read_state_ints(f, a, 3) || !read_colour(f, &t.fog_colour)))
        return 0;
    if (t.fog_on) {
        t.fog_start = a[0];
        t.fog_end = a[1];
        t.fog_density = a[2];
    }
    std::int32_t c[2] = {};
    if (!read_state_ints(f, c, 2))
        return 0;
    t.environment = c[0];
    t.liquid = c[1];
    *r = t;
    return 1;
}

// The answer depends on the mask alone; an object without a world part just has nothing to hide.
std::int32_t update_world_env_active(Object_id id, std::int32_t mask)
{
    sK_world* w = k_world_of(id);
    const bool active = env_matches(mask);
    if (w)
        w->hidden = active ? 0 : 1;
    return active ? 1 : 0;
}

// Sets the moving object's dormant field and answers whether it is active.
std::int32_t set_mobile_active(sK_mobile* m, bool active)
{
    if (m)
        m->dormant = active ? 0 : 1;
    return active ? 1 : 0;
}

std::int32_t update_env_active(Object_id id, std::int32_t mask)
{
    return set_mobile_active(k_mobile_of(id), env_matches(mask));
}

// Needs both the environment and the room; an object without a room passes the room test.
std::int32_t update_env_room_active(Object_id id, std::int32_t mask)
{
    sK_mobile* m = k_mobile_of(id);
    return set_mobile_active(m, env_matches(mask) && in_drawn_room(id, m ? m->room : 0));
}

std::int32_t update_robot_env_active(Object_id id, std::int32_t mask)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    bool active = false;
    if (env_matches(mask)) {
        if (current_environment == ENV_SPACE || !rooms_in_use) {
            active = true;
        } else {
            // Sent before the question that follows, so that the room is brought up to date first.
            send_msg0(id, sel.update_room);
            active = send_msg0(id, sel.in_drawn_room) != 0;
        }
        if (!active) {
            sClass* robot = robot_class();
            const char* name = object_class(id)->name;
            // Meant for Robot descendants that have no room; classes whose names begin with
            // "Still" are left out. Whatever is done here, the object stays dormant for this call,
            // as `active` remains false.
            if (robot && is_ancestor(object_class(id), robot) && std::strncmp(name, "Still", 5) != 0 &&
                !m->room) {
                const GVector& s = m->saved_position;
                if (s.x == (m->pos.x == 0 ? 1 : 0) && s.y == m->pos.y && s.z == m->pos.z)
                    m->pos = s;
                else if (visual_links.emergency_room_jump)
                    visual_links.emergency_room_jump(id);
            }
        }
    }
    return set_mobile_active(m, active);
}

sClass* define_visual_class()
{
    sClass* c = new_class(sizeof(sClass), "Visual", sizeof(sVisual), volume_class);
    // Leaving a volume does nothing, so what visual_entry changed stays until another Visual or
    // other code changes it.
    add_methods(c, {
                       pointer_method("fd_read", visual_fd_read),
                       method("entry_action", visual_entry),
                       method("continuous_action", volume_no_action),
                       method("exit_action", volume_no_action),
                       method("reset", visual_reset),
                       pointer_method("save_state", visual_save_state),
                       pointer_method("load_state", visual_load_state),
                       pointer_method("video_record", visual_video_record),
                       pointer_method("video_replay", visual_video_replay),
                       method("update", visual_update),
                   });
    intern_selectors({"get_visuals", "is_fixedcam", "entering_space", "leaving_space"});
    // The order must match the members of Selectors, since they are filled by position.
    sel = {getsym("get_visuals"),   getsym("is_fixedcam"),   getsym("entering_space"),
           getsym("leaving_space"), getsym("in_drawn_room"), getsym("update_room")};
    visual_class = c;
    return c;
}

// Fixed values for certain sizes, otherwise width / 320: 640 by 480 gives 2.0 and 1280 gives 4.0.
// The rule alone would give 2.5 for a width of 800, not 2.4.
double projection_scale(std::int32_t width, std::int32_t height)
{
    if (width == 800)
        return 2.4;
    if (width == 640 && height == 400)
        return 1.6666666;
    if (width == 320 && height == 200)
        return 0.8333333;
    if (width == 1024)
        return 3.4;
    return width * 0.003125;
}

View_geometry view_geometry(std::int32_t width, std::int32_t height, std::int32_t border)
{
    View_geometry g{};
    // Each step takes a sixteenth off every side, so 8 would leave no picture; 7 still leaves
    // about an eighth.
    border = std::clamp(border, 0, 7);
    // For 640 by 480 with border 2 the margins are 80 and 60, which leaves a view of 480 by 360.
    // The division comes first, so margins are whole multiples of the truncated sixteenth.
    g.border_x = width / 16 * border;
    g.border_y = height / 16 * border;
    g.view_width = width - 2 * g.border_x;
    g.view_height = height - 2 * g.border_y;
    // Taken from the view inside the border and not from the screen: that 480-wide view gets 1.5,
    // where the full 640 would get 2.0.
    g.scale = projection_scale(g.view_width, g.view_height);
    return g;
}
