// Driver parts of the library's surfaces: one display surface per mip level,
// the texture palette and the pixel format; locks, restores after a loss, and
// freeing or re-creating the parts when the driver's layers are rebuilt.
//
// The driver keeps its own list of the surfaces it made parts for, from
// drv_create_surface until drv_free_surface, so that parts freed by a layer
// rebuild can be made again and their loaders re-run.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxpalette.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "core/list.h"

using namespace plat;

namespace {

std::vector<sSurface*> known;  // surfaces with (or waiting for) a driver part

Dx_surface_part* part_of(const sSurface* s) { return static_cast<Dx_surface_part*>(s->driver); }

bool is_texture(const sSurface* s) { return s->flags & SURF_TEXTURE; }

std::int32_t bpp_of(const sSurface* s) { return std::int32_t(s->pixel_flags & PIXF_BPP_MASK); }

std::int32_t levels_of(const sSurface* s) { return is_texture(s) ? s->top_mip_level + 1 : 1; }

// The device mip-maps a texture of several levels itself from one chain.
bool device_mip_chain() { return !dx3d.caps.own_mip_levels; }

Disp_surface_desc level_desc(const sSurface* s, const Dx_surface_part* p, std::uint32_t caps, std::int32_t level)
{
    Disp_surface_desc d;
    d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
    d.caps = caps;
    d.width = std::max(1, s->width >> level);
    d.height = std::max(1, s->height >> level);
    d.format = p->format;
    return d;
}

void release_levels(Dx_surface_part* p, std::int32_t count)
{
    for (std::int32_t k = count - 1; k >= 0; --k)
        if (p->level[k])
            disp_surface_release(p->level[k]);
}

// One surface per level, each with its own key and palette.
bool create_level_surfaces(const sSurface* s, Dx_surface_part* p, std::uint32_t caps, bool keyed)
{
    for (std::int32_t l = 0; l < p->levels; ++l) {
        if (dx_keep(disp_create_surface(dx.dd, level_desc(s, p, caps, l), &p->level[l])) != DISP_OK) {
            dx_warn(1, "Unable to create surface");
            release_levels(p, l);
            return false;
        }
        if (keyed && dx_keep(disp_surface_set_color_key(p->level[l], 0, 0)) != DISP_OK)
            dx_warn(1, "Unable to set source colour key on surface");
        if (p->palette && dx_keep(disp_surface_set_palette(p->level[l], p->palette)) != DISP_OK) {
            dx_warn(1, "Unable to attach palette to new surface");
            release_levels(p, l + 1);
            return false;
        }
    }
    return true;
}

// One mip-map chain: the top surface made with every level, each lower level
// taken as the surface attached to the one above; key and palette on the top.
bool create_video_surface(const sSurface* s, Dx_surface_part* p, std::uint32_t caps, bool keyed)
{
    Disp_surface_desc d = level_desc(s, p, caps | DISP_SCAPS_MIPMAP | DISP_SCAPS_COMPLEX, 0);
    d.flags |= DISP_SD_MIPMAPCOUNT;
    d.mip_count = p->levels;
    if (dx_keep(disp_create_surface(dx.dd, d, &p->level[0])) != DISP_OK) {
        dx_warn(1, "Unable to create surface");
        return false;
    }
    if (keyed && dx_keep(disp_surface_set_color_key(p->level[0], 0, 0)) != DISP_OK)
        dx_warn(1, "Unable to set source colour key on surface");
    if (p->palette && dx_keep(disp_surface_set_palette(p->level[0], p->palette)) != DISP_OK) {
        dx_warn(1, "Unable to attach palette to new surface");
        release_levels(p, 1);
        return false;
    }
    for (std::int32_t l = 1; l < p->levels; ++l)
        if (dx_keep(disp_surface_attached(p->level[l - 1], DISP_SCAPS_MIPMAP, &p->level[l])) != DISP_OK) {
            dx_warn(1, "Unable to attach palette to new surface");
            release_levels(p, l);
            return false;
        }
    p->flags |= DXS_MIP_CHAIN;
    return true;
}

// The levels that carry the palette (and are restored one by one).
std::int32_t own_levels(const Dx_surface_part* p) { return (p->flags & DXS_MIP_CHAIN) ? 1 : p->levels; }

std::int32_t create_part(sSurface* s)
{
    auto* p = new Dx_surface_part{};
    s->driver = p;
    if (dx.formats_known && (is_texture(s) || bpp_of(s) == 0)) {
        set_surface_format(s);
    } else {
        // A depth the caller gave keeps its layout; without the device's
        // formats, the display's depth.
        if (bpp_of(s) == 0)
            s->pixel_flags |= (gscreen.screen && bpp_of(gscreen.screen) == 8) ? (8u | PIXF_PALETTISED) : 16u;
        p->format = dx_pixel_format_of(s);
        Dx_texture_format f;
        if (analyse_pixel_format(p->format, &f))
            std::memcpy(s->layout, f.layout, sizeof s->layout);
        set_pixel_format_funcs(s);
    }
    s->driver = nullptr;
    const bool pal = s->pixel_flags & PIXF_PALETTISED;
    if (pal && !create_texture_palette(s->palette, p)) {
        delete p;
        return 0;
    }
    std::uint32_t caps = DISP_SCAPS_SYSTEMMEMORY;
    const bool textures_in_video = gscreen.caps & DEVF_TEXTURES_IN_VIDEO;
    // Textures live in system memory until loaded for drawing, which makes
    // their video copies; only one that asks for it is made there at once.
    if ((s->flags & DXSF_WANTS_VIDEO) && (!is_texture(s) || textures_in_video)) {
        caps = DISP_SCAPS_VIDEOMEMORY;
        p->flags |= DXS_VIDEO;
    }
    if (is_texture(s))
        caps |= DISP_SCAPS_TEXTURE;
    bool keyed = s->pixel_flags & PIXF_COLOUR_KEY;
    if (is_texture(s)) {
        keyed = keyed && !(caps & DISP_SCAPS_SYSTEMMEMORY && textures_in_video);
        if (!(gscreen.flags & DXF_HARDWARE))
            keyed = true;
    }
    p->levels = std::min(levels_of(s), 16);
    if (!(p->levels > 1 && device_mip_chain() ? create_video_surface(s, p, caps, keyed)
                                               : create_level_surfaces(s, p, caps, keyed))) {
        release_texture_palette(p);
        delete p;
        return 0;
    }
    if (s->pixel_flags & PIXF_COLOUR_KEY)
        p->flags |= DXS_KEYED_FORMAT;
    else if (s->pixel_flags & (PIXF_ALPHA_BIT | PIXF_ALPHA_CHANNEL))
        p->flags |= DXS_ALPHA_FORMAT;
    s->driver = p;
    return 1;
}

void release_part(sSurface* s)
{
    Dx_surface_part* p = part_of(s);
    if (!p)
        return;
    dx_unlock_all(s);  // every open lock of the surface ends with its part
    if (s->flags & DXSF_LOADED)
        gfx_driver_slots.drv_unload_texture(s);
    for (std::int32_t l = p->levels - 1; l >= 0; --l) {
        if (p->palette)
            disp_surface_set_palette(p->level[l], nullptr);
        disp_surface_release(p->level[l]);
    }
    release_texture_palette(p);
    delete p;
    s->driver = nullptr;
    s->flags &= ~DXSF_LOADED;
    // The next part takes the format of the device and display then in force.
    s->pixel_flags = 0;
}

// A palettised part whose palette was detached by a tear-down gets one again,
// and one hooked to a shared palette that was made anew is hooked to the new one.
void reattach_palette(sSurface* s)
{
    Dx_surface_part* p = part_of(s);
    if (!(s->pixel_flags & PIXF_PALETTISED))
        return;
    const bool stale_shared = (p->flags & DXS_SHARED_PALETTE) && p->palette != dx_shared_palette();
    if (p->palette && !stale_shared)
        return;
    release_texture_palette(p);
    if (!create_texture_palette(s->palette, p) || !p->palette)
        return;
    for (std::int32_t l = 0; l < own_levels(p); ++l)
        if (dx_keep(disp_surface_set_palette(p->level[l], p->palette)) != DISP_OK)
            dx_warn(1, "Unable to attach palette to new surface");
}

std::int32_t dx_create_surface(sSurface* s)
{
    if (!s || !dx.dd)
        return 0;
    if (!create_part(s))
        return 0;
    if (std::find(known.begin(), known.end(), s) == known.end())
        known.push_back(s);
    return 1;
}

void dx_free_surface(sSurface* s)
{
    if (!s)
        return;
    known.erase(std::remove(known.begin(), known.end(), s), known.end());
    if (s == &dx.screen)
        return;
    release_part(s);
}

}  // namespace

Disp_pixel_format dx_pixel_format_of(const sSurface* s)
{
    if (s->pixel_flags & PIXF_PALETTISED)
        return disp_format_8();
    Disp_pixel_format f = disp_format_565();
    if (s->pixel_flags & PIXF_ALPHA_CHANNEL)
        f = {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
    else if (s->pixel_flags & PIXF_ALPHA_BIT)
        f = {DISP_PF_RGB | DISP_PF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
    return f;
}

Disp_surface* dx_level_surface(const sSurface* s, std::int32_t level)
{
    if (!s)
        return nullptr;
    const Dx_surface_part* p = part_of(s);
    if (!p || level < 0 || level >= p->levels)
        return nullptr;
    return p->level[level];
}

std::int32_t dx_lock_surface(sSurface* s, sLock_descriptor* lock)
{
    Disp_surface* level = dx_level_surface(s, lock->mip_level);
    if (!level)
        return 0;
    std::uint32_t flags = DISP_LOCK_WAIT;
    if (lock->flags & LOCK_READ_ONLY)
        flags |= DISP_LOCK_READONLY;
    if (lock->flags & LOCK_WRITE_ONLY)
        flags |= DISP_LOCK_WRITEONLY;
    if (lock->flags & LOCK_WHOLE_LEVEL) {
        lock->x = lock->y = 0;
        lock->width = std::max(1, s->width >> lock->mip_level);
        lock->height = std::max(1, s->height >> lock->mip_level);
    }
    Disp_rect r{lock->x, lock->y, lock->x + lock->width, lock->y + lock->height};
    // Client origin of this window model is (0, 0): no offset to add.
    void* data = nullptr;
    std::int32_t pitch = 0;
    if (dx_keep(disp_surface_lock(level, &r, flags, &data, &pitch)) != DISP_OK) {
        dx_warn(1, "Surface lock failed");
        lock->flags |= LOCK_NOT_LOCKED;
        return 0;
    }
    lock->data = static_cast<std::uint8_t*>(data);
    lock->pitch = pitch;
    lock->pixel_flags = s->pixel_flags;
    std::memcpy(lock->layout, s->layout, sizeof lock->layout);
    lock->flags &= ~LOCK_NOT_LOCKED;
    if (!s->lock_list)
        s->lock_list = list_new();
    list_push_tail(reinterpret_cast<std::uintptr_t>(lock), s->lock_list);
    lock->surface = s;
    return 1;
}

std::int32_t dx_unlock_surface(sLock_descriptor* lock)
{
    if (lock->flags & LOCK_NOT_LOCKED)
        return 1;
    sSurface* s = lock->surface;
    Disp_surface* level = s ? dx_level_surface(s, lock->mip_level) : nullptr;
    if (level && dx_keep(disp_surface_unlock(level)) != DISP_OK) {
        dx_warn(1, "Unable to unlock surface");
        return 0;
    }
    if (s && s->lock_list)
        list_remove(reinterpret_cast<std::uintptr_t>(lock), s->lock_list);
    lock->surface = nullptr;
    lock->data = nullptr;
    lock->pitch = 0;
    lock->flags |= LOCK_NOT_LOCKED;
    return 1;
}

void dx_unlock_all(sSurface* s)
{
    if (s->lock_list)
        for (sList_node* n = s->lock_list->next; n != s->lock_list;) {
            auto* lock = reinterpret_cast<sLock_descriptor*>(n->data);
            n = n->next;
            dx_unlock_surface(lock);
        }
}

std::int32_t dx_restore_surfaces()
{
    bool restored = false;
    auto check = [&](Disp_surface* s) {
        if (!s || disp_surface_is_lost(s) != DISP_ERR_SURFACELOST)
            return true;
        restored = true;
        return dx_keep(disp_surface_restore(s)) == DISP_OK;
    };
    const bool ok = dx.alt_target ? check(dx.render) && check(dx.saved_back) && check(dx.primary)
                                  : check(dx.primary) && check(dx.saved_back) && check(dx.render);
    if (!ok)
        return 0;
    if (!restored)
        return 1;
    for (sSurface* s : std::vector<sSurface*>(known)) {
        Dx_surface_part* p = part_of(s);
        if (!p)
            continue;
        if (s->flags)
            if (s->flags & DXSF_LOADED)
                gfx_driver_slots.drv_unload_texture(s);
        bool level_restored = false;
        const std::int32_t n = own_levels(p);
        for (std::int32_t l = 0; l < n; ++l)
            if (disp_surface_is_lost(p->level[l]) == DISP_ERR_SURFACELOST) {
                if (dx_keep(disp_surface_restore(p->level[l])) != DISP_OK)
                    return 0;
                level_restored = true;
            }
        if (level_restored && s->loader)
            s->loader(s, s->loader_record);
    }
    return 1;
}

void bind_surface_access_slots()
{
    gfx_driver_slots.drv_restore_surfaces = dx_restore_surfaces;
    gfx_driver_slots.drv_create_surface = dx_create_surface;
    gfx_driver_slots.drv_free_surface = dx_free_surface;
    gfx_driver_slots.drv_lock_surface = dx_lock_surface;
    gfx_driver_slots.drv_unlock_surface = dx_unlock_surface;
}

void bind_surface_slots()
{
    bind_surface_access_slots();
    // Surfaces the library made while another driver ran are taken on too.
    if (sList_node* list = surface_list())
        for (sList_node* n = list->next; n != list; n = n->next) {
            auto* s = reinterpret_cast<sSurface*>(n->data);
            if (!s->driver && s != dx_screen_surface() && std::find(known.begin(), known.end(), s) == known.end())
                known.push_back(s);
        }
    for (sSurface* s : std::vector<sSurface*>(known)) {
        if (!s->driver) {
            if (create_part(s) && s->loader)
                s->loader(s, s->loader_record);
        } else {
            reattach_palette(s);
        }
    }
}

void free_driver_surfaces(std::uint32_t bits)
{
    for (sSurface* s : known) {
        Dx_surface_part* p = part_of(s);
        if (!p)
            continue;
        const bool video = p->flags & DXS_VIDEO;
        if ((!is_texture(s) && (bits & 1)) || (is_texture(s) && !video && (bits & 2)) ||
            (is_texture(s) && video && (bits & 4))) {
            release_part(s);
        } else if ((bits & 8) && p->palette) {
            for (std::int32_t l = 0; l < own_levels(p); ++l)
                disp_surface_set_palette(p->level[l], nullptr);
            release_texture_palette(p);
        }
    }
}

std::int32_t dx_known_surfaces() { return std::int32_t(known.size()); }
void dx_forget_surfaces() { known.clear(); }
