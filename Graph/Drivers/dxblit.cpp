// Blits and colour fills: per operation a table of routines indexed by where
// the two surfaces live and by the destination's depth, filled once from the
// display driver's capabilities: the display blitter where it offers the
// operation, software loops on locked surfaces otherwise. Alpha copies are
// always software.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxpalette.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/gdriver.h"

using namespace plat;

namespace {

// Fills and copies rectangles through tables of routines. select_blits fills the tables and puts
// the entry points into gfx_driver_slots; an entry point forms rectangles and calls run_fill or
// run_copy, which check them, pick a routine and hand it this bundle. Routines starting with dd_
// pass the work to the display blitter, those starting with sw_ lock the surfaces and move the
// pixels themselves. dx_encode and dx_decode convert between colours and raw pixels for fills and
// alpha copies. select_blits must run first: a null table entry makes a call return 0.
struct Blit_args {
    sSurface* src;
    // The driver's surface for the chosen level of src. A fill leaves src, s and sr empty.
    Disp_surface* s;
    Disp_rect sr;
    sSurface* dst;
    Disp_surface* d;
    Disp_rect dr;
    std::uint32_t value;  // fill value, key flag or alpha
};

using Routine = std::int32_t (*)(const Blit_args&);

// Four groups of five: the group says where source and destination live, the place within it is
// the depth class. A 16-bit copy from system to video memory uses entry 5 + 4 = 9.
Routine fill_table[20], blit_table[20], stretch_table[20], alpha_table[20];

// The place within a group of five. Depths not listed share class 0, for which there is no
// software routine.
std::int32_t depth_class(const sSurface* s)
{
    switch (s->pixel_flags & PIXF_BPP_MASK) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 0;
    }
}

bool in_video(const sSurface* s)
{
    // The screen has no flag of its own here and follows dx.render_in_video; a surface without a
    // driver part counts as system memory.
    const auto* p = static_cast<const Dx_surface_part*>(s->driver);
    return s == &dx.screen ? dx.render_in_video & 1 : (p && (p->flags & DXS_VIDEO));
}

// Copies move raw pixel values, so both the low flag bits and the channel layout must agree.
bool formats_match(const sSurface* a, const sSurface* b)
{
    return (a->pixel_flags & 0x7F) == (b->pixel_flags & 0x7F) && std::memcmp(a->layout, b->layout, LAYOUT_BYTES) == 0;
}

std::int32_t bytes_of(const sSurface* s) { return (s->pixel_flags & PIXF_BPP_MASK) == 8 ? 1 : 2; }

bool rect_inside(Disp_surface* s, const Disp_rect& r)
{
    // Right and bottom are exclusive: on a 640-wide surface a right edge of 640 still fits. Empty
    // and reversed rectangles are refused too, so the routines can rely on a positive width and
    // height.
    const Disp_surface_info i = disp_surface_info(s);
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= i.width &&
           r.bottom <= i.height;
}

// ---- display blitter routines

std::int32_t dd_fill(const Blit_args& a)
{
    return dx_keep(disp_surface_blt(a.d, &a.dr, nullptr, nullptr, DISP_BLT_COLORFILL | DISP_BLT_WAIT, a.value)) ==
           DISP_OK;
}

// A non-zero value asks for the source colour key. One routine serves both kinds of copy, so
// select_blits requires key support before choosing it.
std::int32_t dd_blit(const Blit_args& a)
{
    return dx_keep(disp_surface_blt(a.d, &a.dr, a.s, &a.sr, DISP_BLT_WAIT | (a.value ? std::uint32_t(DISP_BLT_KEYSRC) : 0u))) ==
           DISP_OK;
}

std::int32_t dd_stretch(const Blit_args& a)
{
    return dx_keep(disp_surface_blt(a.d, &a.dr, a.s, &a.sr, DISP_BLT_WAIT)) == DISP_OK;
}

// ---- software routines on locked surfaces

struct Locked {
    // Both pointers address the first pixel of their own rectangle, not of the surface; pitches
    // are in bytes.
    std::uint8_t* src = nullptr;
    std::uint8_t* dst = nullptr;
    std::int32_t src_pitch = 0, dst_pitch = 0;
};

// Locks both rectangles; one lock over both when they share a surface level.
bool lock_pair(const Blit_args& a, Locked& l)
{
    void* p = nullptr;
    std::int32_t pitch = 0;
    if (a.s == a.d) {
        // One surface is locked once, over the smallest rectangle that holds both parts, and the
        // two pointers are worked out from its corner.
        Disp_rect all{std::min(a.sr.left, a.dr.left), std::min(a.sr.top, a.dr.top), std::max(a.sr.right, a.dr.right),
                      std::max(a.sr.bottom, a.dr.bottom)};
        if (dx_keep(disp_surface_lock(a.d, &all, DISP_LOCK_WAIT, &p, &pitch)) != DISP_OK)
            return false;
        const std::int32_t bpp = bytes_of(a.dst);
        auto* base = static_cast<std::uint8_t*>(p);
        // With the source at (10, 20), the destination at (4, 30) and two bytes per pixel, the
        // lock starts at (4, 20): the source lies 12 bytes in, the destination 10 rows down.
        l.src = base + (a.sr.top - all.top) * pitch + (a.sr.left - all.left) * bpp;
        l.dst = base + (a.dr.top - all.top) * pitch + (a.dr.left - all.left) * bpp;
        l.src_pitch = l.dst_pitch = pitch;
        return true;
    }
    if (dx_keep(disp_surface_lock(a.s, &a.sr, DISP_LOCK_WAIT | DISP_LOCK_READONLY, &p, &pitch)) != DISP_OK)
        return false;
    l.src = static_cast<std::uint8_t*>(p);
    l.src_pitch = pitch;
    if (dx_keep(disp_surface_lock(a.d, &a.dr, DISP_LOCK_WAIT | DISP_LOCK_WRITEONLY, &p, &pitch)) != DISP_OK) {
        // The first lock is undone when the second fails, so a caller that gets false holds
        // nothing and must not call unlock_pair.
        disp_surface_unlock(a.s);
        return false;
    }
    l.dst = static_cast<std::uint8_t*>(p);
    l.dst_pitch = pitch;
    return true;
}

// The counterpart of a successful lock_pair: a surface shared by both sides was locked once and is
// unlocked once.
void unlock_pair(const Blit_args& a)
{
    disp_surface_unlock(a.d);
    if (a.s != a.d)
        disp_surface_unlock(a.s);
}

template <typename Pixel>
std::int32_t sw_fill(const Blit_args& a)
{
    void* p = nullptr;
    std::int32_t pitch = 0;
    if (dx_keep(disp_surface_lock(a.d, &a.dr, DISP_LOCK_WAIT | DISP_LOCK_WRITEONLY, &p, &pitch)) != DISP_OK)
        return 0;
    const Pixel v = static_cast<Pixel>(a.value);
    for (std::int32_t y = 0; y < a.dr.bottom - a.dr.top; ++y) {
        // Rows are stepped by the pitch in bytes, which may be larger than the row's pixels, and
        // only then treated as pixels.
        auto* row = reinterpret_cast<Pixel*>(static_cast<std::uint8_t*>(p) + y * pitch);
        std::fill_n(row, a.dr.right - a.dr.left, v);
    }
    disp_surface_unlock(a.d);
    return 1;
}

// Copies without scaling, taking the size from the destination rectangle; dx_blit gives both
// rectangles the same size. With a key, source pixels of value 0 leave the destination as it was.
template <typename Pixel>
std::int32_t sw_blit(const Blit_args& a)
{
    Locked l;
    if (!lock_pair(a, l))
        return 0;
    const std::int32_t w = a.dr.right - a.dr.left, h = a.dr.bottom - a.dr.top;
    // Within one surface a destination below the source is copied bottom up.
    const bool up = a.s == a.d && a.dr.top > a.sr.top;
    for (std::int32_t i = 0; i < h; ++i) {
        // Going upwards, a source row is read before it is overwritten: moving three rows from 0
        // down to 1 writes rows 3, 2, 1.
        const std::int32_t y = up ? h - 1 - i : i;
        const auto* s = reinterpret_cast<const Pixel*>(l.src + y * l.src_pitch);
        auto* d = reinterpret_cast<Pixel*>(l.dst + y * l.dst_pitch);
        if (!a.value) {
            // Source and destination may overlap within a row when a copy moves sideways, which
            // memmove allows.
            std::memmove(d, s, std::size_t(w) * sizeof(Pixel));
        } else if (a.s == a.d) {
            // The row is copied first, since writing d[x] could change a source pixel that is
            // still to be read.
            std::vector<Pixel> row(s, s + w);
            for (std::int32_t x = 0; x < w; ++x)
                if (row[x] != 0)
                    d[x] = row[x];
        } else {
            for (std::int32_t x = 0; x < w; ++x)
                if (s[x] != 0)
                    d[x] = s[x];
        }
    }
    unlock_pair(a);
    return 1;
}

// Scales by taking the nearest source pixel at or before the exact position, with whole-number
// steps and no blending. Handles shrinking and enlarging alike.
template <typename Pixel>
std::int32_t sw_stretch(const Blit_args& a)
{
    Locked l;
    if (!lock_pair(a, l))
        return 0;
    const std::int32_t sw = a.sr.right - a.sr.left, sh = a.sr.bottom - a.sr.top;
    const std::int32_t dw = a.dr.right - a.dr.left, dh = a.dr.bottom - a.dr.top;
    // A copy within one surface reads from a copy of its source rows.
    std::vector<Pixel> copy;
    const std::uint8_t* src = l.src;
    std::int32_t src_pitch = l.src_pitch;
    if (a.s == a.d) {
        // The copy is packed without gaps, so its pitch becomes the source width in bytes instead
        // of the surface's pitch.
        copy.resize(std::size_t(sw) * sh);
        for (std::int32_t y = 0; y < sh; ++y)
            std::memcpy(&copy[std::size_t(y) * sw], l.src + y * l.src_pitch, std::size_t(sw) * sizeof(Pixel));
        src = reinterpret_cast<const std::uint8_t*>(copy.data());
        src_pitch = sw * std::int32_t(sizeof(Pixel));
    }
    // The error terms start at minus the destination size and gain the remainder at each step;
    // reaching 0 moves the source on by one. Three pixels stretched to five read columns 0, 0, 1,
    // 1, 2.
    std::int32_t sy = 0, ey = -dh;
    for (std::int32_t y = 0; y < dh; ++y) {
        const auto* s = reinterpret_cast<const Pixel*>(src + sy * src_pitch);
        auto* d = reinterpret_cast<Pixel*>(l.dst + y * l.dst_pitch);
        std::int32_t sx = 0, ex = -dw;
        for (std::int32_t x = 0; x < dw; ++x) {
            d[x] = s[sx];
            sx += sw / dw;
            ex += sw % dw;
            if (ex >= 0) {
                ++sx;
                ex -= dw;
            }
        }
        sy += sh / dh;
        ey += sh % dh;
        if (ey >= 0) {
            ++sy;
            ey -= dh;
        }
        // After the last row the sum reaches sh; the clamp keeps sy on an existing row.
        sy = std::min(sy, sh - 1);
    }
    unlock_pair(a);
    return 1;
}

// Mixes source over destination by one constant weight. Both pixels are decoded to eight bits per
// channel, mixed, and encoded in the destination's format.
template <typename Pixel>
std::int32_t sw_alpha(const Blit_args& a)
{
    Locked l;
    if (!lock_pair(a, l))
        return 0;
    const std::int32_t w = a.dr.right - a.dr.left, h = a.dr.bottom - a.dr.top;
    const std::uint32_t alpha = a.value & 255;
    for (std::int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const Pixel*>(l.src + y * l.src_pitch);
        auto* d = reinterpret_cast<Pixel*>(l.dst + y * l.dst_pitch);
        for (std::int32_t x = 0; x < w; ++x) {
            const sColour cs = dx_decode(a.src, s[x]), cd = dx_decode(a.dst, d[x]);
            sColour m;
            // With 100 below, 200 above and alpha 128, the sum is 12700 + 25600 = 38300, and the
            // shift makes it 149.
            m.blue = std::uint8_t((cd.blue * (255 - alpha) + cs.blue * alpha) >> 8);
            m.green = std::uint8_t((cd.green * (255 - alpha) + cs.green * alpha) >> 8);
            m.red = std::uint8_t((cd.red * (255 - alpha) + cs.red * alpha) >> 8);
            m.flag = 255;
            d[x] = static_cast<Pixel>(dx_encode(a.dst, &m));
        }
    }
    unlock_pair(a);
    return 1;
}

// The start of the group in the tables: 0 system to system, 5 system to video, 10 video to system,
// 15 video to video. select_blits fills them in the same order.
std::int32_t pair_of(const sSurface* src, const sSurface* dst)
{
    return (src && in_video(src) ? 10 : 0) + (in_video(dst) ? 5 : 0);
}

// A null surface stands for the screen throughout these entry points.
sSurface* or_screen(sSurface* s) { return s ? s : &dx.screen; }

// Turns a position and size into edges, with right and bottom just past the last pixel.
Disp_rect to_rect(const GRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

std::int32_t run_fill(sSurface* surface, std::int32_t level, const Disp_rect& r, const sColour* colour)
{
    // Called before the surface is looked up and drawn on, here and in run_copy.
    release_2d_lock();
    surface = or_screen(surface);
    Disp_surface* d = dx_level_surface(surface, level);
    if (!d || !colour || !rect_inside(d, r))
        return 0;
    // A fill has no source, so only the system group at 0 and the video group at 15 are read.
    Routine f = fill_table[(in_video(surface) ? 15 : 0) + depth_class(surface)];
    if (!f)
        return 0;
    Blit_args a{nullptr, nullptr, {}, surface, d, r, dx_encode(surface, colour)};
    if (!f(a)) {
        dx_warn(1, "Colour fill failed");
        return 0;
    }
    return 1;
}

// The shared path of plain, alpha and stretched copies. The table decides the operation, and value
// means what its routines take it for: a key flag, an alpha, or nothing.
std::int32_t run_copy(Routine* table, const char* failure, sSurface* src, std::int32_t src_level,
                      const Disp_rect& sr, sSurface* dst, std::int32_t dst_level, const Disp_rect& dr,
                      std::uint32_t value)
{
    release_2d_lock();
    src = or_screen(src);
    dst = or_screen(dst);
    Disp_surface* s = dx_level_surface(src, src_level);
    Disp_surface* d = dx_level_surface(dst, dst_level);
    if (!s || !d || !rect_inside(s, sr) || !rect_inside(d, dr))
        return 0;
    Routine f = table[pair_of(src, dst) + depth_class(dst)];
    // Bad arguments, a missing routine or differing formats return 0 silently; a warning is given
    // only when a chosen routine fails.
    if (!f || !formats_match(src, dst))
        return 0;
    Blit_args a{src, s, sr, dst, d, dr, value};
    if (!f(a)) {
        dx_warn(1, "%s", failure);
        return 0;
    }
    return 1;
}

std::int32_t dx_fill_rows(sSurface* surface, std::int32_t level, std::int32_t first, std::int32_t last,
                          const sColour* colour)
{
    sSurface* s = or_screen(surface);
    // A level's width halves with each step and never drops below 1: 64 at level 3 is 8, while 4
    // at level 3 would be 0 and becomes 1.
    const std::int32_t w = std::max(1, s->width >> level);
    // The last row is included, so one is added for the exclusive bottom edge: rows 10 to 19
    // become 10 to 20.
    return run_fill(s, level, {0, first, w, last + 1}, colour);
}

std::int32_t dx_fill_surface_rect(sSurface* surface, std::int32_t level, const GRect* rect, const sColour* colour)
{
    if (!rect)
        return 0;
    return run_fill(surface, level, to_rect(*rect), colour);
}

std::int32_t dx_blit(sSurface* src, std::int32_t src_level, const GRect* sr, sSurface* dst, std::int32_t dst_level,
                     std::int32_t x, std::int32_t y, std::int32_t flags)
{
    if (!sr)
        return 0;
    // The destination takes its size from the source rectangle, and only the lowest flag bit, the
    // colour key, is passed on.
    return run_copy(blit_table, "Blit failed", src, src_level, to_rect(*sr), dst, dst_level,
                    {x, y, x + sr->width, y + sr->height}, std::uint32_t(flags & 1));
}

std::int32_t dx_blit_alpha(sSurface* src, std::int32_t src_level, const GRect* sr, sSurface* dst,
                           std::int32_t dst_level, std::int32_t x, std::int32_t y, std::int32_t alpha)
{
    if (!sr)
        return 0;
    // Alpha is held to 0 to 255 before it becomes unsigned, so -5 counts as 0 and 300 as 255.
    return run_copy(alpha_table, "Alpha constant blit failed", src, src_level, to_rect(*sr), dst, dst_level,
                    {x, y, x + sr->width, y + sr->height}, std::uint32_t(std::clamp(alpha, 0, 255)));
}

std::int32_t dx_blit_stretch(sSurface* src, std::int32_t src_level, const GRect* sr, sSurface* dst,
                             std::int32_t dst_level, const GRect* dr)
{
    if (!sr || !dr)
        return 0;
    return run_copy(stretch_table, "Stretch blit failed", src, src_level, to_rect(*sr), dst, dst_level, to_rect(*dr), 0);
}

void dx_blit_fx(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    dx_warn(0, "Call to unimplemented function blit_fx_prim");
}

}  // namespace

// Packs a colour into the surface's pixel format. The surface's own encoder goes first, then
// palette, four-bit alpha and one-bit alpha; a surface with none of these is packed as 5-6-5.
std::uint32_t dx_encode(const sSurface* s, const sColour* c)
{
    if (s->encoder)
        return s->encoder(s, c);
    if (s->pixel_flags & PIXF_PALETTISED)
        return nearest_palette_index(s->palette ? s->palette : &system_palette, *c);
    // Four bits per channel, alpha on top: flag 255, red 128, green 64 and blue 0 give 0xF840.
    if (s->pixel_flags & PIXF_ALPHA_CHANNEL)
        return std::uint32_t((c->flag >> 4) << 12 | (c->red >> 4) << 8 | (c->green >> 4) << 4 | (c->blue >> 4));
    if (s->pixel_flags & PIXF_ALPHA_BIT)
        return std::uint32_t((c->flag ? 0x8000 : 0) | (c->red >> 3) << 10 | (c->green >> 3) << 5 | (c->blue >> 3));
    // Red 255, green 128 and blue 0 give 31, 32 and 0, packed as 0xFC00.
    return std::uint32_t((c->red >> 3) << 11 | (c->green >> 2) << 5 | (c->blue >> 3));
}

// The reverse of dx_encode, testing the formats in the same order. The low bits dropped by
// encoding cannot come back, so a round trip may change a channel slightly.
sColour dx_decode(const sSurface* s, std::uint32_t v)
{
    if (s->decoder)
        return s->decoder(s, v);
    // Repeats the top bits in the low ones so that the range is filled: 31 becomes 255, 16 becomes
    // 132 and 0 stays 0.
    auto x5 = [](std::uint32_t b) { return std::uint8_t((b << 3) | (b >> 2)); };
    if (s->pixel_flags & PIXF_PALETTISED) {
        Disp_palette_entry e{};
        const Dx_surface_part* p = static_cast<const Dx_surface_part*>(s->driver);
        Disp_palette* pal = p && p->palette ? p->palette : dx.display_palette;
        // Without a palette the entry stays zero and the pixel decodes as black.
        if (pal)
            disp_palette_get_entries(pal, std::int32_t(v & 255), 1, &e);
        return {e.blue, e.green, e.red, 255};
    }
    if (s->pixel_flags & PIXF_ALPHA_CHANNEL)
        return {std::uint8_t((v & 15) * 17), std::uint8_t(((v >> 4) & 15) * 17), std::uint8_t(((v >> 8) & 15) * 17),
                std::uint8_t(((v >> 12) & 15) * 17)};
    if (s->pixel_flags & PIXF_ALPHA_BIT)
        return {x5(v & 31), x5((v >> 5) & 31), x5((v >> 10) & 31), std::uint8_t((v & 0x8000) ? 255 : 0)};
    // Green has six bits, and its top two fill the gap below: 63 gives 255, 32 gives 130.
    return {x5(v & 31), std::uint8_t(((v >> 5) & 63) << 2 | ((v >> 9) & 3)), x5((v >> 11) & 31), 255};
}

// Starts from the software routines and then replaces whole groups with blitter routines where the
// capabilities allow. The alpha table is never replaced.
std::int32_t select_blits()
{
    for (int pair = 0; pair < 20; pair += 5) {
        std::fill_n(fill_table + pair, 5, nullptr);
        std::fill_n(blit_table + pair, 5, nullptr);
        std::fill_n(stretch_table + pair, 5, nullptr);
        std::fill_n(alpha_table + pair, 5, nullptr);
        // Places 3 and 4 are the 8-bit and 16-bit classes; the other three stay null unless the
        // blitter takes them over.
        fill_table[pair + 3] = sw_fill<std::uint8_t>;
        fill_table[pair + 4] = sw_fill<std::uint16_t>;
        blit_table[pair + 3] = sw_blit<std::uint8_t>;
        blit_table[pair + 4] = sw_blit<std::uint16_t>;
        stretch_table[pair + 3] = sw_stretch<std::uint8_t>;
        stretch_table[pair + 4] = sw_stretch<std::uint16_t>;
        alpha_table[pair + 3] = sw_alpha<std::uint8_t>;
        alpha_table[pair + 4] = sw_alpha<std::uint16_t>;
    }
    Disp_caps hw{}, hel{};
    // On failure the software entries stand, but the driver slots have not been set by this call.
    if (!dx.dd || dx_keep(disp_get_caps(dx.dd, &hw, &hel)) != DISP_OK) {
        dx_warn(1, "Unable to get Direct Draw driver capabilities for blit selection");
        return 0;
    }
    for (int pair = 0; pair < 20; pair += 5) {
        // The capability words of this pair's kind of transfer, from each side
        // that can take part in it.
        auto words = [pair](const Disp_caps& c) -> Disp_transfer_caps {
            // Video to video is described by the main capability words. The other groups have
            // words of their own, which count only if the driver can blit from or to system memory
            // at all.
            if (pair == 15)
                return {c.caps, c.ckey_caps, c.fx_caps};
            if (!(c.caps & DISP_CAPS_CANBLTSYSMEM))
                return {};
            return pair == 0 ? c.ssb : pair == 5 ? c.svb : c.vsb;
        };
        const Disp_transfer_caps a = words(hw), b = words(hel);
        // The hardware and the emulation layer are joined: a feature that either one offers is
        // enough.
        const std::uint32_t caps = a.caps | b.caps, ckey = a.ckey_caps | b.ckey_caps, fx = a.fx_caps | b.fx_caps;
        if (caps & DISP_CAPS_BLTCOLORFILL)
            std::fill_n(fill_table + pair, 5, dd_fill);
        // Key support is required even though many copies use no key, because the same entry
        // serves both.
        if ((caps & DISP_CAPS_COLORKEY) && (ckey & DISP_CKEYCAPS_SRCBLT))
            std::fill_n(blit_table + pair, 5, dd_blit);
        const std::uint32_t all = DISP_FXCAPS_BLTSHRINKX | DISP_FXCAPS_BLTSHRINKY | DISP_FXCAPS_BLTSTRETCHX |
                                  DISP_FXCAPS_BLTSTRETCHY;
        // All four directions are needed, since one entry handles shrinking and enlarging on both
        // axes.
        if ((caps & DISP_CAPS_BLTSTRETCH) && (fx & all) == all)
            std::fill_n(stretch_table + pair, 5, dd_stretch);
    }
    gfx_driver_slots.drv_fill_rows = dx_fill_rows;
    gfx_driver_slots.drv_fill_surface_rect = dx_fill_surface_rect;
    gfx_driver_slots.drv_blit = dx_blit;
    gfx_driver_slots.drv_blit_alpha = dx_blit_alpha;
    gfx_driver_slots.drv_blit_stretch = dx_blit_stretch;
    gfx_driver_slots.drv_blit_fx = dx_blit_fx;
    return 1;
}

// Tests choose the software routines for every entry.
void dx_use_software_blits()
{
    // Call it after select_blits, which would refill the tables. Only the 8-bit and 16-bit places
    // change; the other classes keep what was chosen, and the alpha table is software already.
    for (int pair = 0; pair < 20; pair += 5) {
        fill_table[pair + 3] = sw_fill<std::uint8_t>;
        fill_table[pair + 4] = sw_fill<std::uint16_t>;
        blit_table[pair + 3] = sw_blit<std::uint8_t>;
        blit_table[pair + 4] = sw_blit<std::uint16_t>;
        stretch_table[pair + 3] = sw_stretch<std::uint8_t>;
        stretch_table[pair + 4] = sw_stretch<std::uint16_t>;
    }
}
