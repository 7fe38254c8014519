// Texture formats, and textures loaded for drawing on the 3D device.
//
// Three texture paths, chosen when the slots are bound:
//  - ramp (the mono software device): each texture gets a texture material,
//    and selecting a texture starts a vertex batch under it;
//  - video memory (textures must live there): a video copy per texture, made
//    on first use and evicted least recently used first when video memory
//    runs out; a texture used in the frame being drawn never goes;
//  - system memory: the device draws straight from the texture's surfaces.
#include "Graph/Drivers/dxtexture.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxpalette.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "Graph/gscreen.h"
#include "platform/raster3d.h"

using namespace plat;

// Per mip level: the interface and handle of the texture's own surface and,
// on the video-memory path, of its video copy.
struct Dx_texture_level {
    bool has_interface;
    // The handles are made from the address of this object, so it must not move while a handle
    // lives. Refreshes refill the same object and leave the handle valid.
    R3Texture texture;
    std::uint32_t handle;
    // Owned by the record and released in unload_texture. Where the device has no mip levels of
    // its own, only level 0 holds one, and it is the head of the whole mip chain.
    Disp_surface* video;
    bool has_video_interface;
    R3Texture video_texture;
    std::uint32_t video_handle;
};

// Made on the first load by record_of and deleted in unload_texture, which first gives back the
// handles, the material and the video surfaces it holds.
struct Dx_texture {
    Dx_texture_level level[16];
    std::uint32_t material;  // own texture material (ramp path), 0 for none
};

namespace {

// ---- formats

Dx_texture_format kinds[TEXKIND_COUNT];
// Entry 0 is what the draw buffer reports; both entries are refilled on each call of
// choose_texture_formats, even when the texture formats are already known.
Dx_texture_format display_formats[2];  // own, and the colour-keyed variant
Dx_texture_format_fixup format_fixup = nullptr;

// Running result of one format enumeration, passed to take_format as its context. A score still at
// INT_MAX afterwards means that no published format suited that kind.
struct Choice {
    std::int32_t score[TEXKIND_COUNT];
    std::uint32_t config_flags;
};

// Codes in order of preference, best first. The place in the list is the main part of the score in
// take_format, so reordering a list changes which format textures get.
constexpr std::uint32_t list_opaque[] = {0x10, 0x110, 0x210, 0x48};
constexpr std::uint32_t list_keyed[] = {0x90, 0x110, 0x210, 0x10, 0xC8, 0x48};
constexpr std::uint32_t list_alpha[] = {0x210, 0x90, 0x110, 0x10, 0xC8, 0x48};
constexpr std::uint32_t list_mono_opaque[] = {0x48};
constexpr std::uint32_t list_mono_other[] = {0xC8, 0x48};

// Place of a code in the preference list of a use, or -1.
std::int32_t preference(std::int32_t use, bool mono, std::uint32_t code)
{
    const std::uint32_t* list;
    std::size_t n;
    if (mono) {
        list = use == TEXKIND_OPAQUE ? list_mono_opaque : list_mono_other;
        n = use == TEXKIND_OPAQUE ? std::size(list_mono_opaque) : std::size(list_mono_other);
    } else if (use == TEXKIND_OPAQUE) {
        list = list_opaque, n = std::size(list_opaque);
    } else if (use == TEXKIND_KEYED) {
        list = list_keyed, n = std::size(list_keyed);
    } else {
        list = list_alpha, n = std::size(list_alpha);
    }
    // Codes are compared whole: a format that carries one flag more than a listed code does not
    // match it and is not considered for that use.
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] == code)
            return std::int32_t(i);
    return -1;
}

// Compares shift and width of red, green and blue only. The alpha entries lie before
// LAYOUT_RED_SHIFT and are left out, so two formats that differ just in alpha count as equal.
bool same_rgb_layout(const Dx_texture_format& a, const Dx_texture_format& b)
{
    return std::memcmp(a.layout + LAYOUT_RED_SHIFT, b.layout + LAYOUT_RED_SHIFT, LAYOUT_BYTES - LAYOUT_RED_SHIFT) == 0;
}

// Enumeration callback: offers one published format to all texture kinds, and each kind keeps it
// if it scores lower than its best so far. It answers true for a rejected format as well as for a
// taken one.
bool take_format(const Disp_pixel_format& published, void* ctx)
{
    Choice& choice = *static_cast<Choice*>(ctx);
    Disp_pixel_format pf = published;
    // The fixup works on a copy and runs before the analysis, so it can change both whether a
    // format is accepted and what is stored in kinds.
    if (format_fixup)
        format_fixup(&pf);
    Dx_texture_format f;
    if (!analyse_pixel_format(pf, &f))
        return true;
    if ((f.code & (PIXF_ALPHA_BIT | PIXF_ALPHA_CHANNEL)) && !(dx3d.caps.render_flags & 0x80))
        return true;
    const bool mono = choice.config_flags & DXF_MONO;
    const bool copy_only = choice.config_flags & DXF_COPY_ONLY;
    for (std::int32_t k = 0; k < TEXKIND_COUNT; ++k) {
        // The low two bits of a kind are the source class and the rest is the use: kind 6 is class
        // 2 of use 4. The score depends on the use alone, so the four classes of a use end up with
        // the same format.
        const std::int32_t use = k & ~3;
        std::uint32_t code = f.code;
        // A format without alpha gains the colour key bit for the keyed and alpha uses when the
        // device can key textures. The lists are searched with this extended code, and it is the
        // one stored.
        if (use != TEXKIND_OPAQUE && !(f.code & (PIXF_ALPHA_BIT | PIXF_ALPHA_CHANNEL)) && dx3d.caps.keyed_textures)
            code |= PIXF_COLOUR_KEY;
        std::int32_t score;
        if (copy_only) {
            // With DXF_COPY_ONLY no conversion is possible, so only the draw buffer's exact code
            // and colour layout will do. The preference lists are not consulted.
            if (f.code != display_formats[0].code || !same_rgb_layout(f, display_formats[0]))
                continue;
            score = 0;
        } else {
            const std::int32_t place = preference(use, mono, code);
            if (place < 0)
                continue;
            // The layout only breaks ties within one place: place 1 scores 2 with the display's
            // layout and 3 without, while place 2 starts at 4. A lower score wins.
            score = 2 * place + (same_rgb_layout(f, display_formats[0]) ? 0 : 1);
        }
        // Strictly less, so among equal scores the format published first stays.
        if (score < choice.score[k]) {
            choice.score[k] = score;
            kinds[k] = f;
            kinds[k].code = code;
        }
    }
    return true;
}

// What the chosen formats allow, into the device flags in force.
void apply_format_flags(std::uint32_t& flags)
{
    for (const Dx_texture_format& k : kinds)
        if (k.code & PIXF_PALETTISED)
            flags |= DEVF_PALETTISED_TEXTURES;
    // Looking at one class is enough, since all four classes of a use hold the same format.
    if (!(kinds[TEXKIND_KEYED + 3].code & (PIXF_COLOUR_KEY | PIXF_ALPHA_BIT)))
        flags &= ~DEVF_KEYED_TEXTURES;
    if (!(kinds[TEXKIND_ALPHA + 3].code & PIXF_ALPHA_CHANNEL))
        flags &= ~DEVF_ALPHA_TEXTURES;
}

// Index 0 to 3 within a use, by the number of palette entries: up to 2, up to 4, up to 16, and
// more. A 16-entry palette gives 2, a 17-entry one gives 3. A surface without a palette counts as
// having PALETTE_ENTRIES.
std::int32_t source_class(const sSurface* s)
{
    const std::int32_t colours = s->palette ? s->palette->entry_count : PALETTE_ENTRIES;
    return colours <= 2 ? 0 : colours <= 4 ? 1 : colours <= 16 ? 2 : 3;
}

// ---- textures

enum class Path { ramp, video, system };

// Set in bind_texture_slots together with the driver slots. vidmem_copy, select_none and
// select_texture_common read it, so it must agree with the loader that is bound.
Path path = Path::system;
// Textures whose load succeeded, each listed once. The surfaces are not owned here; forget takes a
// texture out when it is unloaded.
std::vector<sSurface*> loaded;
std::vector<sSurface*> resident;  // oldest use first
// The selected texture, or null. forget clears it, so it does not outlive the texture's record.
sSurface* current = nullptr;
std::int32_t current_level = 0;
std::uint32_t untextured_material = 0;
// The 1x1 texture that carries the shared texture palette (ramp path).
Disp_surface* shared_surface = nullptr;
R3Texture shared_texture;
std::uint32_t shared_handle = 0;
std::uint32_t shared_material = 0;

// Null for a surface without a driver part, so callers test it before they use it.
Dx_surface_part* part_of(const sSurface* s) { return static_cast<Dx_surface_part*>(s->driver); }
std::uint32_t frame() { return gscreen.frame_counter; }

bool own_mips() { return dx3d.caps.own_mip_levels; }

// Queues a render state only when its value differs from the one remembered, which keeps repeated
// selections of one texture out of the state stream. The value is stored first, because
// add_render_state is given just the state's number.
void set_state(std::uint32_t state, std::uint32_t value)
{
    if (dx3d.render_states[state] == value)
        return;
    dx3d.render_states[state] = value;
    add_render_state(state);
}

// Harmless when the surface is not in the list, which lets forget call it for both lists.
void drop(std::vector<sSurface*>& list, sSurface* s) { list.erase(std::remove(list.begin(), list.end(), s), list.end()); }

// The palette flag is tested first, so a palettised format is read as pal8 whatever other flags it
// has, and 16-bit colours without alpha fall through to rgb565.
R3Format r3_format_of(std::uint32_t pixel_flags)
{
    if (pixel_flags & PIXF_PALETTISED)
        return R3Format::pal8;
    if (pixel_flags & PIXF_ALPHA_CHANNEL)
        return R3Format::argb4444;
    if (pixel_flags & PIXF_ALPHA_BIT)
        return R3Format::argb1555;
    return R3Format::rgb565;
}

// The texture interface of one surface: its pixels as the rasteriser reads
// them, through the palette attached to it (or the library palette).
bool take_interface(Disp_surface* level, std::uint32_t pixel_flags, const sPalette* library_palette, R3Texture& out)
{
    if (!level)
        return false;
    void* data = nullptr;
    std::int32_t pitch = 0;
    // Once this lock succeeds there must be no early return before the unlock below, or the
    // surface would stay locked.
    if (dx_keep(disp_surface_lock(level, nullptr, DISP_LOCK_WAIT | DISP_LOCK_READONLY, &data, &pitch)) != DISP_OK)
        return false;
    const Disp_surface_info info = disp_surface_info(level);
    std::uint32_t palette[256];
    const std::uint32_t* pal = nullptr;
    if (pixel_flags & PIXF_PALETTISED) {
        // A palette attached to the surface wins over the library palette. With neither, pal stays
        // null and is handed on like that.
        if (info.palette) {
            pal = disp_palette_rgb(info.palette);
        } else if (library_palette) {
            // Packs each entry as 0x00RRGGBB: red 255, green 128, blue 0 becomes 0xFF8000.
            for (int i = 0; i < 256; ++i) {
                const sColour& c = library_palette->entries[i];
                palette[i] = std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
            }
            pal = palette;
        }
    }
    r3_texture_load(out, r3_format_of(pixel_flags), data, info.width, info.height, pitch, pal, info.has_key);
    disp_surface_unlock(level);
    // A texture left without texels is reported as a failure, so callers need only this one
    // result.
    return !out.texels.empty();
}

bool take_interface(Disp_surface* level, const sSurface* s, R3Texture& out)
{
    return take_interface(level, s->pixel_flags, s->palette, out);
}

// The handle goes before the object it was made from is emptied. The cleared fields make a second
// call do nothing to the device.
void release_interface(R3Texture& t, std::uint32_t& handle, bool& has)
{
    if (handle)
        d3_release_texture_handle(dx3d.device, handle);
    handle = 0;
    t = R3Texture{};
    has = false;
}

// Releases and clears the texture interface held in each of count level
// records (the S3 driver draws from renderer descriptions and holds none).
void release_level_interfaces(Dx_texture_level* levels, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        release_interface(levels[i].texture, levels[i].handle, levels[i].has_interface);
}

// Number of level records in use. Where the device does not take levels one by one, only level 0
// has a record, however many levels the surface has.
std::int32_t level_count(const sSurface* s)
{
    const Dx_surface_part* p = part_of(s);
    return own_mips() ? p->levels : 1;
}

// Takes the surface out of all bookkeeping but frees nothing. unload_texture calls it last, after
// the record is gone, or alone when there is no driver part.
void forget(sSurface* s)
{
    drop(loaded, s);
    drop(resident, s);
    if (current == s)
        current = nullptr;
    s->flags &= ~(DXSF_LOADED | DXSF_CHANGED);
}

// Frees everything a load made, in whatever state it stopped, since each member is tested before
// its release. Null, never loaded and half loaded textures are all accepted, which is what lets
// load_failed use it.
void unload_texture(sSurface* s)
{
    Dx_surface_part* p = s ? part_of(s) : nullptr;
    if (!p) {
        if (s)
            forget(s);
        return;
    }
    // The material is released first because its description was built from the level 0 handle,
    // which is released further down.
    if (Dx_texture* t = p->texture) {
        if (t->material && dx3d.device)
            d3_release_material(dx3d.device, t->material);
        for (Dx_texture_level& l : t->level) {
            release_interface(l.video_texture, l.video_handle, l.has_video_interface);
            if (l.video)
                disp_surface_release(l.video);
            l.video = nullptr;
        }
        release_level_interfaces(t->level, std::int32_t(std::size(t->level)));
        delete t;
        p->texture = nullptr;
    }
    forget(s);
}

Dx_texture& record_of(Dx_surface_part* p)
{
    if (!p->texture)
        p->texture = new Dx_texture{};
    return *p->texture;
}

// Marks a failed load so it is not tried again in this frame.
std::int32_t load_failed(sSurface* s)
{
    // The unload comes first because it resets the loaded flags. The failure mark and the frame
    // number set after it are the pair that load_precheck compares, so a new try is made once the
    // frame counter has moved on.
    unload_texture(s);
    if (Dx_surface_part* p = part_of(s))
        p->flags |= DXS_LOAD_FAILED;
    s->last_used_frame = frame();
    return 0;
}

// 1 when loaded already, 0 when the last load failed in this frame, -1 to go on.
std::int32_t load_precheck(sSurface* s)
{
    if (!s || !part_of(s))
        return 0;
    if (s->flags & DXSF_LOADED)
        return 1;
    if ((part_of(s)->flags & DXS_LOAD_FAILED) && s->last_used_frame == frame())
        return 0;
    return -1;
}

// Adds the texture to the list once, and clears the failure mark of an earlier frame.
void load_succeeded(sSurface* s)
{
    if (std::find(loaded.begin(), loaded.end(), s) == loaded.end())
        loaded.push_back(s);
    part_of(s)->flags &= ~DXS_LOAD_FAILED;
}

// Interfaces and handles of the texture's own surfaces.
std::int32_t load_common(sSurface* s)
{
    const std::int32_t pre = load_precheck(s);
    // Only -1 goes on to load. Both 0 and 1 are final answers for the caller.
    if (pre >= 0)
        return pre;
    // The 2D code may still hold a lock on one of the surfaces about to be read, so it must let go
    // before they are locked here.
    release_2d_lock();
    s->flags |= DXSF_LOADED;
    Dx_surface_part* p = part_of(s);
    Dx_texture& t = record_of(p);
    for (std::int32_t l = 0; l < level_count(s); ++l) {
        Dx_texture_level& lv = t.level[l];
        if (!take_interface(p->level[l], s, lv.texture)) {
            dx_warn(1, "Unable to get surface texture interface");
            return load_failed(s);
        }
        // Set before the handle is asked for, so that a failure at the handle leaves a record that
        // unload_texture can clear like any other.
        lv.has_interface = true;
        lv.handle = d3_texture_handle(dx3d.device, &lv.texture);
        if (!lv.handle) {
            dx_warn(1, "Unable to get texture surface handle");
            return load_failed(s);
        }
    }
    load_succeeded(s);
    return 1;
}

// Loads the surfaces' interfaces and then gives the texture its own material over the level 0
// handle, unless a shared material or copy-only drawing makes that needless. In that case
// t.material stays 0 and select_texture_ramp picks another.
std::int32_t load_texture_ramp(sSurface* s, std::int32_t)
{
    const std::int32_t pre = load_precheck(s);
    if (pre >= 0)
        return pre;
    if (!load_common(s))
        return 0;
    Dx_texture& t = record_of(part_of(s));
    if (dx_applied.flags & DXF_COPY_ONLY || shared_material)
        return 1;  // the shared material serves
    if (!create_material(dx3d.device, &t.material, texture_material_desc(t.level[0].handle))) {
        dx_warn(1, "Unable to create texture material");
        return load_failed(s);
    }
    return 1;
}

std::int32_t load_texture_sysmem(sSurface* s, std::int32_t)
{
    return load_common(s);
}

// Evicts one resident texture to make room for s; false when none may go.
bool evict_for(const sSurface* s)
{
    sSurface* taken = nullptr;
    sSurface* first = nullptr;
    for (sSurface* r : resident) {
        // The list runs from oldest to newest use, so the first texture used in this frame ends
        // the search: those behind it are treated as in use too.
        if (r->last_used_frame == frame())
            break;
        if (r->flags & SURF_NO_EVICT)
            continue;
        // A texture of the same pixel size, width and top mip level is preferred even if older
        // ones exist, since the room it frees is most likely to fit s.
        if ((r->pixel_flags & PIXF_BPP_MASK) == (s->pixel_flags & PIXF_BPP_MASK) && r->width_shift == s->width_shift &&
            r->top_mip_level == s->top_mip_level) {
            taken = r;
            break;
        }
        // Otherwise the oldest texture that may go is taken.
        if (!first)
            first = r;
    }
    if (!taken)
        taken = first;
    if (!taken) {
        dx_warn(0, "Unable to allocate texture video memory, nothing to unload");
        return false;
    }
    unload_texture(taken);
    return true;
}

// One video surface like the texture's level (or its whole chain), evicting
// as long as video memory runs out and something may go.
bool create_video_level(sSurface* s, std::int32_t level, std::int32_t chain_levels, Disp_surface** out)
{
    const Dx_surface_part* p = part_of(s);
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
    d.caps = DISP_SCAPS_ALLOCONLOAD | DISP_SCAPS_VIDEOMEMORY | DISP_SCAPS_TEXTURE;
    // Small levels stop at one pixel: a 64x16 texture has a level 5 of 2x1, as 16 >> 5 would be 0.
    d.width = std::max(1, s->width >> level);
    d.height = std::max(1, s->height >> level);
    d.format = p->format;
    // Reached with more than one level only when the device takes the whole chain as one surface;
    // with its own mip levels each level is created by a separate call.
    if (chain_levels > 1) {
        d.caps |= DISP_SCAPS_MIPMAP | DISP_SCAPS_COMPLEX;
        d.flags |= DISP_SD_MIPMAPCOUNT;
        d.mip_count = chain_levels;
    }
    // Colour key 0 is set at creation, for both ends of the range, so the copy keys the same as
    // any keyed format texture.
    if (p->flags & DXS_KEYED_FORMAT) {
        d.flags |= DISP_SD_CKSRCBLT;
        d.ckey_low = d.ckey_high = 0;
    }
    // Ends for certain: each eviction removes an entry from resident, and s itself is added there
    // only after its surfaces exist. Errors other than lack of video memory are not cured by
    // evicting, so they fail at once.
    for (;;) {
        const Disp_result r = dx_keep(disp_create_surface(dx.dd, d, out));
        if (r == DISP_OK)
            return true;
        if (r != DISP_ERR_OUTOFVIDEOMEMORY) {
            dx_warn(1, "Unable to allocate texture video memory");
            return false;
        }
        if (!evict_for(s))
            return false;
    }
}

// Copies the texture's pixels into its video copy and re-reads the copy.
bool copy_to_video(sSurface* s)
{
    Dx_surface_part* p = part_of(s);
    Dx_texture& t = *p->texture;
    for (std::int32_t l = level_count(s) - 1; l >= 0; --l) {
        Dx_texture_level& lv = t.level[l];
        // The blit must come before the interface is taken, because take_interface reads the
        // texels out of the video surface. On failure DXSF_CHANGED stays set.
        if (!lv.video || dx_keep(disp_surface_blt(lv.video, nullptr, p->level[l], nullptr, DISP_BLT_WAIT)) != DISP_OK ||
            !take_interface(lv.video, s, lv.video_texture)) {
            dx_warn(1, "Unable to copy texture into video memory");
            return false;
        }
    }
    s->flags &= ~DXSF_CHANGED;
    return true;
}

std::int32_t load_texture_vidmem(sSurface* s, std::int32_t mip)
{
    // A texture whose own surface is already in video memory needs no copy and is drawn from
    // directly. It never enters resident, so it is not evicted.
    if (s && part_of(s) && (part_of(s)->flags & DXS_VIDEO))
        return load_texture_sysmem(s, mip);
    const std::int32_t pre = load_precheck(s);
    if (pre >= 0)
        return pre;
    release_2d_lock();
    Dx_surface_part* p = part_of(s);
    // A new copy is empty, so the texture counts as changed until copy_to_video has filled it at
    // the end of this load.
    s->flags |= DXSF_LOADED | DXSF_CHANGED;
    Dx_texture& t = record_of(p);
    const std::int32_t levels = level_count(s);
    for (std::int32_t l = 0; l < levels; ++l)
        t.level[l].has_interface = true;  // read from the surface itself by the copy

    if (own_mips()) {
        for (std::int32_t l = 0; l < levels; ++l)
            if (!create_video_level(s, l, 1, &t.level[l].video))
                return load_failed(s);
    } else {
        if (!create_video_level(s, 0, p->levels, &t.level[0].video))
            return load_failed(s);
    }
    // The palette must be attached before the copy is read back, since take_interface looks for it
    // on the surface.
    if (p->palette && dx_keep(disp_surface_set_palette(t.level[0].video, p->palette)) != DISP_OK) {
        dx_warn(1, "Unable to attach palette to top video surface");
        return load_failed(s);
    }
    for (std::int32_t l = 0; l < levels; ++l) {
        Dx_texture_level& lv = t.level[l];
        lv.has_video_interface = true;
        // The handle is taken while video_texture is still empty. This works because copy_to_video
        // fills the same object in place.
        lv.video_handle = d3_texture_handle(dx3d.device, &lv.video_texture);
        if (!lv.video_handle) {
            dx_warn(1, "Unable to get video texture interface");
            return load_failed(s);
        }
    }
    // Entered at the newest end. If the copy then fails, load_failed takes it out of both lists
    // again.
    resident.push_back(s);
    load_succeeded(s);
    if ((s->flags & DXSF_CHANGED) && !copy_to_video(s))
        return load_failed(s);
    return 1;
}

// True when drawing goes through a video copy made here. The surface must have a driver part.
bool vidmem_copy(const sSurface* s)
{
    return path == Path::video && !(part_of(s)->flags & DXS_VIDEO);
}

std::uint32_t handle_of(const sSurface* s, std::int32_t level)
{
    const Dx_texture* t = part_of(s)->texture;
    if (!t)
        return 0;
    // A level past the last is drawn with the smallest one. Without own mip levels the count is 1,
    // so each request gives level 0.
    level = std::clamp(level, 0, level_count(s) - 1);
    return vidmem_copy(s) ? t->level[level].video_handle : t->level[level].handle;
}

}  // namespace

// The blend index's texture bits for the current texture: colour key 4 and
// alpha 8, as render flags 0x40 and 0x80 allow.
void dx_refresh_texture_bits()
{
    std::uint32_t bits = 0;
    // Flag 0x40 gates both bits and 0x80 only the alpha one. A texture with both formats gives 12
    // under 0xC0, 4 under 0x40 and 0 under 0x80 alone.
    if (current && part_of(current) && (dx3d.render_flags & 0x40)) {
        const Dx_surface_part* p = part_of(current);
        if (p->flags & DXS_KEYED_FORMAT)
            bits |= 4;
        if ((p->flags & DXS_ALPHA_FORMAT) && (dx3d.render_flags & 0x80))
            bits |= 8;
    }
    dx3d.texture_bits = bits;
}

namespace {

// Puts the texture state back to none: the remembered selection, the blend bits, the handle and,
// on the ramp path, the material batch, which would otherwise stay under the last texture's
// material.
void select_none()
{
    current = nullptr;
    dx3d.texture_selected = 0;
    dx3d.texture_bits = 0;
    if (path == Path::ramp)
        set_material_batch(untextured_material);
    set_state(D3_RS_TEXTUREHANDLE, 0);
}

std::int32_t select_texture_common(sSurface* s, std::int32_t mip)
{
    // Selecting nothing, or anything while render flag 0x20 is off, is a success that draws
    // untextured. 0 is returned only when a load fails.
    if (!s || !part_of(s) || !(dx3d.render_flags & 0x20)) {
        select_none();
        return 1;
    }
    release_2d_lock();
    if ((s->flags & DXSF_LOADED) && (s->flags & DXSF_CHANGED) && vidmem_copy(s)) {
        copy_to_video(s);
        s->flags &= ~DXSF_CHANGED;
    }
    if (!(s->flags & DXSF_LOADED) && !gfx_driver_slots.drv_load_texture(s, mip)) {
        select_none();
        return 0;
    }
    // Moves the texture to the newest end once per frame, on its first use. This keeps the
    // textures of the current frame together at the end, which evict_for relies on. It must run
    // before last_used_frame is updated.
    if (path == Path::video && s->last_used_frame != frame() && vidmem_copy(s)) {
        drop(resident, s);
        resident.push_back(s);
    }
    s->last_used_frame = frame();
    current = s;
    current_level = dx_per_polygon_mips() ? mip : 0;
    dx3d.texture_selected = 1;
    // Must follow the load, since an unloaded texture has no handle.
    set_state(D3_RS_TEXTUREHANDLE, handle_of(s, current_level));
    set_state(D3_RS_TEXTUREADDRESS, (s->flags & DXSF_WRAP) ? dx3d.caps.address_wrap : dx3d.caps.address_default);
    dx_refresh_texture_bits();
    return 1;
}

std::int32_t select_texture_direct(sSurface* s, std::int32_t mip)
{
    return select_texture_common(s, mip);
}

std::int32_t select_texture_ramp(sSurface* s, std::int32_t mip)
{
    if (!select_texture_common(s, mip))
        return 0;
    // The common part may succeed with no texture selected; select_none has then already set the
    // untextured material.
    if (!current)
        return 1;
    const Dx_texture* t = part_of(current)->texture;
    // The texture's own material is used first, then the shared one, then the untextured one.
    // Copy-only drawing always gets the untextured one.
    std::uint32_t material = t && t->material ? t->material : shared_material;
    if (!material || (dx_applied.flags & DXF_COPY_ONLY))
        material = untextured_material;
    set_material_batch(material);
    const bool gouraud = (current->pixel_flags & PIXF_COLOUR_KEY) || (dx3d.render_flags & 0x1000);
    // Mode 2 is Gouraud and 1 is flat shading. Colour-keyed textures get Gouraud even when render
    // flag 0x1000 is off.
    set_state(D3_RS_SHADEMODE, gouraud ? 2 : 1);
    return 1;
}

void unload_texture_slot(sSurface* s) { unload_texture(s); }

// Can be called at any time, also after a partly failed make_ramp_materials, because whatever was
// not made is still 0 or null. The material goes before the texture handle it was built on.
void release_shared_materials()
{
    if (dx3d.device) {
        if (untextured_material)
            d3_release_material(dx3d.device, untextured_material);
        if (shared_material)
            d3_release_material(dx3d.device, shared_material);
        if (shared_handle)
            d3_release_texture_handle(dx3d.device, shared_handle);
    }
    untextured_material = shared_material = shared_handle = 0;
    shared_texture = R3Texture{};
    if (shared_surface) {
        disp_surface_set_palette(shared_surface, nullptr);
        disp_surface_release(shared_surface);
    }
    shared_surface = nullptr;
}

// The ramp path's shared materials: untextured, and on a device with one
// palette for all textures, a material over a 1x1 texture carrying it.
std::int32_t make_ramp_materials()
{
    if (!create_material(dx3d.device, &untextured_material, texture_material_desc(0))) {
        dx_warn(1, "Unable to create texture material");
        return 0;
    }
    // Other devices stop here with shared_material at 0, which makes load_texture_ramp create a
    // material per texture.
    if (!(gscreen.caps & DEVF_MONO_SOFTWARE) || (gscreen.caps & DEVF_OWN_TEXTURE_PALETTES))
        return 1;
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
    d.caps = DISP_SCAPS_TEXTURE | DISP_SCAPS_SYSTEMMEMORY;
    d.width = d.height = 1;
    d.format = disp_format_8();
    bool ok = dx_keep(disp_create_surface(dx.dd, d, &shared_surface)) == DISP_OK;
    if (ok && dx_shared_palette())
        ok = dx_keep(disp_surface_set_palette(shared_surface, dx_shared_palette())) == DISP_OK;
    // system_palette is only the fallback for when no shared palette was attached above; an
    // attached palette takes precedence.
    if (ok && !take_interface(shared_surface, 8u | PIXF_PALETTISED, &system_palette, shared_texture)) {
        dx_warn(1, "Unable to get surface texture interface");
        ok = false;
    }
    if (ok && !(shared_handle = d3_texture_handle(dx3d.device, &shared_texture))) {
        dx_warn(1, "Unable to get texture surface handle");
        ok = false;
    }
    if (ok && !create_material(dx3d.device, &shared_material, texture_material_desc(shared_handle))) {
        dx_warn(1, "Unable to create texture material");
        ok = false;
    }
    // One exit for all failures after the first material, so that nothing half made remains, the
    // untextured material included.
    if (!ok) {
        release_shared_materials();
        return 0;
    }
    return 1;
}

}  // namespace

// ---- formats

bool analyse_pixel_format(const Disp_pixel_format& pf, Dx_texture_format* out)
{
    // Only plain RGB formats pass. Compressed, YUV, depth and alpha-only formats are refused, and
    // so are indices into another 8-bit palette.
    if (!(pf.flags & DISP_PF_RGB) ||
        (pf.flags & (DISP_PF_FOURCC | DISP_PF_ALPHA | DISP_PF_YUV | DISP_PF_ZBUFFER | DISP_PF_PALETTEINDEXEDTO8)))
        return false;
    Dx_texture_format f{};
    f.format = pf;
    const std::uint32_t indexed =
        pf.flags & (DISP_PF_PALETTEINDEXED1 | DISP_PF_PALETTEINDEXED2 | DISP_PF_PALETTEINDEXED4 | DISP_PF_PALETTEINDEXED8);
    if (indexed) {
        if (pf.bit_count != 1 && pf.bit_count != 2 && pf.bit_count != 4 && pf.bit_count != 8)
            return false;
        f.code = pf.bit_count | PIXF_PALETTISED;
    } else if (pf.bit_count == 16) {
        f.code = 16;
        const std::uint32_t alpha = (pf.flags & DISP_PF_ALPHAPIXELS) ? pf.a_mask : 0;
        // One alpha bit, as in 1555, marks an on or off alpha; more bits, as in 4444, mark an
        // alpha channel. The mask counts only if DISP_PF_ALPHAPIXELS is set.
        if (alpha)
            f.code |= std::popcount(alpha) == 1 ? PIXF_ALPHA_BIT : PIXF_ALPHA_CHANNEL;
        const std::uint32_t masks[4] = {alpha, pf.r_mask, pf.g_mask, pf.b_mask};
        for (int c = 0; c < 4; ++c) {
            // The layout holds a shift and a width for each of alpha, red, green and blue. In 565
            // red's mask 0xF800 gives shift 11 and width 5. An absent channel gives 0 and 0,
            // because counting the zeros of an empty mask would give 32.
            f.layout[2 * c] = std::uint8_t(masks[c] ? std::countr_zero(masks[c]) : 0);
            f.layout[2 * c + 1] = std::uint8_t(std::popcount(masks[c]));
        }
    } else {
        return false;
    }
    // A null out just tests whether the format is usable.
    if (out)
        *out = f;
    return true;
}

// Reads the draw buffer's format first, because take_format scores the texture formats against it.
// The enumeration is skipped while dx.formats_known is set, and kinds then keeps its earlier
// result.
std::int32_t choose_texture_formats()
{
    Disp_pixel_format pf;
    if (dx_keep(disp_surface_pixel_format(dx.render, &pf)) != DISP_OK) {
        dx_warn(1, "Unable to get draw buffer pixel format");
        return 0;
    }
    if (!analyse_pixel_format(pf, &display_formats[0]))
        return 0;
    display_formats[1] = display_formats[0];
    if (dx3d.caps.emulated_keys)
        display_formats[1].code |= PIXF_COLOUR_KEY;
    if (!dx.formats_known) {
        Choice choice;
        std::fill(std::begin(choice.score), std::end(choice.score), INT_MAX);
        choice.config_flags = dx_applied.flags;
        if (dx_keep(d3_enum_texture_formats(dx3d.device, take_format, &choice)) != DISP_OK) {
            dx_warn(1, "Enumerate texture formats failed");
            return 0;
        }
        // Every kind must have found a format. One gap fails the whole choice and leaves
        // formats_known unset, so the next call enumerates again.
        for (std::int32_t k = 0; k < TEXKIND_COUNT; ++k)
            if (choice.score[k] == INT_MAX) {
                dx_warn(0, "Unable to find texture format type: %d", k);
                return 0;
            }
        dx.formats_known = 1;
    }
    // Kept with the formats: a rebuild of the 3D layer starts from the check's flags again.
    apply_format_flags(gscreen.caps);
    dx3d.caps.device_flags = gscreen.caps;
    return 1;
}

// Gives a surface the format that fits its use. Textures take one of the chosen kinds, other
// surfaces the display's own format or its keyed variant. The driver part is optional; with one,
// the platform format is stored there for creating surfaces.
void set_surface_format(sSurface* s)
{
    const Dx_texture_format* f;
    if (s->flags & SURF_TEXTURE) {
        // Transparency values above 2 count as 2. A texture with transparency 1 and a 16-entry
        // palette gets kind 1 * 4 + 2 = 6.
        const std::int32_t use = std::min(s->flags & SURF_TRANSPARENCY_MASK, 2) * 4;
        f = &kinds[use + source_class(s)];
    } else {
        f = &display_formats[(s->flags & SURF_TRANSPARENCY_MASK) == SURF_COLOUR_KEY ? 1 : 0];
    }
    s->pixel_flags = f->code;
    std::memcpy(s->layout, f->layout, LAYOUT_BYTES);
    if (Dx_surface_part* p = part_of(s))
        p->format = f->format;
    set_pixel_format_funcs(s);
}

// Out of range kinds are clamped, so the reference returned is always to an entry of the table.
const Dx_texture_format& dx_texture_format(std::int32_t kind) { return kinds[std::clamp(kind, 0, TEXKIND_COUNT - 1)]; }
const Dx_texture_format& dx_display_format(std::int32_t keyed) { return display_formats[keyed ? 1 : 0]; }

void set_texture_format_fixup(Dx_texture_format_fixup fixup) { format_fixup = fixup; }
Dx_texture_format_fixup texture_format_fixup() { return format_fixup; }

// ---- textures

std::int32_t bind_texture_slots()
{
    // The lists are only emptied here and no texture record is freed; that is the work of
    // unload_all_textures.
    release_shared_materials();
    loaded.clear();
    resident.clear();
    current = nullptr;
    set_ramp_size(dx_ramp_size());
    if (dx_applied.flags & DXF_MONO)
        path = Path::ramp;
    else if (gscreen.caps & DEVF_TEXTURES_IN_VIDEO)
        path = Path::video;
    else
        path = Path::system;
    // The materials must exist before the ramp slots are bound, since select_none and
    // select_texture_ramp use them. On failure the slots keep their former functions.
    if (path == Path::ramp && !make_ramp_materials())
        return 0;
    gfx_driver_slots.drv_load_texture = path == Path::ramp    ? load_texture_ramp
                                        : path == Path::video ? load_texture_vidmem
                                                              : load_texture_sysmem;
    gfx_driver_slots.drv_unload_texture = unload_texture_slot;
    gfx_driver_slots.drv_select_texture = path == Path::ramp ? select_texture_ramp : select_texture_direct;
    gfx_driver_slots.drv_set_texture_palette = texture_palette_changed;
    return 1;
}

void unload_all_textures()
{
    // Walks a copy of the list, because unload_texture erases from loaded while the loop runs.
    for (sSurface* s : std::vector<sSurface*>(loaded))
        unload_texture(s);
    loaded.clear();
    resident.clear();
    // Comes after the textures. The slots stay bound, so bind_texture_slots must run again before
    // the ramp path has its shared materials back.
    release_shared_materials();
    current = nullptr;
}

// The range of changed entries is ignored and all levels are read again. Surfaces that are not
// palettised, have no display palette or were never loaded need nothing, as a later load reads the
// palette anyway.
void texture_palette_changed(sSurface* s, std::int32_t, std::int32_t)
{
    if (!s || !(s->pixel_flags & PIXF_PALETTISED))
        return;
    Dx_surface_part* p = part_of(s);
    if (!p || !p->palette || !p->texture)
        return;
    // The device re-reads the entries through the interfaces: both are taken again.
    release_2d_lock();
    for (std::int32_t l = 0; l < level_count(s); ++l) {
        Dx_texture_level& lv = p->texture->level[l];
        // Refills the texture behind the existing handle, so the handle in the render state stays
        // good and no new selection is needed.
        if (lv.handle)
            take_interface(p->level[l], s, lv.texture);
        if (lv.video_handle)
            take_interface(lv.video, s, lv.video_texture);
    }
}

std::int32_t dx_loaded_texture_count() { return std::int32_t(loaded.size()); }

// Copies out at most max textures, oldest use first, but returns the full count, which can be
// larger than max. With max 0 nothing is written.
std::int32_t dx_resident_textures(sSurface** out, std::int32_t max)
{
    const std::int32_t n = std::min<std::int32_t>(max, std::int32_t(resident.size()));
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = resident[i];
    return std::int32_t(resident.size());
}
