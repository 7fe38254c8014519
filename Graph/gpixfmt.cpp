/*
 * Converts between colours and packed pixels for 16-bit and palettised surfaces.
 * set_pixel_format_funcs matches a surface against the formats table and stores an encoder, a
 * decoder and a set of row functions in it. The row functions then walk a locked surface and call
 * that encoder or decoder for each pixel, except that 8-bit indices are copied as they are.
 * Palette lookups go through the gfx_nearest_index pointer. The surface must have been matched
 * before its rows are read or written.
 */
#include "Graph/gpixfmt.h"

#include <algorithm>
#include <cstring>

namespace {

bool transparent(const sColour* c)
{
    return c->flag == 0;
}

// Keeps the top five bits of each channel: red 255, green 128, blue 0 packs to 31 << 10 | 16 << 5
// = 0x7E00.
std::uint32_t rgb555(const sColour* c)
{
    return std::uint32_t(c->red >> 3) << 10 | std::uint32_t(c->green >> 3) << 5 | std::uint32_t(c->blue >> 3);
}

// 555 and 565 keep black apart from the transparent value 0.
std::uint32_t e555(const sSurface*, const sColour* c)
{
    if (transparent(c))
        return 0;
    const std::uint32_t v = rgb555(c);
    // An opaque (7, 7, 7) packs to 0 and would read back as transparent, so it is stored as 1, the
    // lowest blue bit, which decodes to blue 8.
    return v ? v : 1;
}

std::uint32_t e565(const sSurface*, const sColour* c)
{
    if (transparent(c))
        return 0;
    const std::uint32_t v =
        std::uint32_t(c->red >> 3) << 11 | std::uint32_t(c->green >> 2) << 5 | std::uint32_t(c->blue >> 3);
    return v ? v : 1;
}

std::uint32_t e1555_opaque(const sSurface*, const sColour* c)
{
    return rgb555(c) | 0x8000;
}

std::uint32_t e1555_keyed(const sSurface*, const sColour* c)
{
    // Bit 15 already tells opaque black, 0x8000, from transparent 0, so black needs no substitute
    // here.
    return transparent(c) ? 0 : rgb555(c) | 0x8000;
}

std::uint32_t rgb444(const sColour* c)
{
    return std::uint32_t(c->red >> 4) << 8 | std::uint32_t(c->green >> 4) << 4 | std::uint32_t(c->blue >> 4);
}

std::uint32_t e4444_opaque(const sSurface*, const sColour* c)
{
    return rgb444(c) | 0xF000;
}

std::uint32_t e4444_keyed(const sSurface*, const sColour* c)
{
    return transparent(c) ? 0 : rgb444(c) | 0xF000;
}

std::uint32_t e4444_alpha(const sSurface*, const sColour* c)
{
    // Here flag is a level of opacity and not a yes or no: its top four bits go to bits 12 to 15,
    // so 200 is stored as 12.
    return rgb444(c) | std::uint32_t(c->flag >> 4) << 12;
}

// Packs by the shifts and widths in the surface's layout, for formats without functions of their
// own. A channel of width 0 adds nothing; widths above 8 would make the shift count negative.
std::uint32_t mask_rgb(const sSurface* s, const sColour* c)
{
    const std::uint8_t* l = s->layout;
    auto part = [](std::uint32_t channel, std::uint8_t shift, std::uint8_t bits) {
        return bits ? (channel >> (8 - bits)) << shift : 0u;
    };
    return part(c->red, l[LAYOUT_RED_SHIFT], l[LAYOUT_RED_BITS]) |
           part(c->green, l[LAYOUT_GREEN_SHIFT], l[LAYOUT_GREEN_BITS]) |
           part(c->blue, l[LAYOUT_BLUE_SHIFT], l[LAYOUT_BLUE_BITS]);
}

std::uint32_t emask(const sSurface* s, const sColour* c)
{
    if (transparent(c))
        return 0;
    const std::uint32_t v = mask_rgb(s, c);
    return v ? v : 1u << s->layout[LAYOUT_BLUE_SHIFT];
}

std::uint32_t emask_alpha_bit_opaque(const sSurface* s, const sColour* c)
{
    return mask_rgb(s, c) | 1u << s->layout[LAYOUT_ALPHA_SHIFT];
}

std::uint32_t emask_alpha_bit_keyed(const sSurface* s, const sColour* c)
{
    return transparent(c) ? 0 : emask_alpha_bit_opaque(s, c);
}

std::uint32_t palette_opaque(const sSurface* s, const sColour* c)
{
    return s->palette ? gfx_nearest_index(s->palette, *c) : 0;
}

std::uint32_t palette_keyed(const sSurface* s, const sColour* c)
{
    return transparent(c) ? 0 : palette_opaque(s, c);
}

constexpr sColour clear_colour{0, 0, 0, 0};

// The initialiser runs blue, green, red, flag. The low three bits come back as 0 and are not
// filled from the high ones, so 0x7E00 gives red 248, green 128, blue 0, and white returns as 248.
sColour d555(const sSurface*, std::uint32_t p)
{
    return {std::uint8_t(p << 3), std::uint8_t((p >> 2) & 0xF8), std::uint8_t((p >> 7) & 0xF8), 255};
}

sColour d555_keyed(const sSurface* s, std::uint32_t p)
{
    return p == 0 ? clear_colour : d555(s, p);
}

sColour d565(const sSurface*, std::uint32_t p)
{
    return {std::uint8_t(p << 3), std::uint8_t((p >> 3) & 0xFC), std::uint8_t((p >> 8) & 0xF8), 255};
}

sColour d565_keyed(const sSurface* s, std::uint32_t p)
{
    return p == 0 ? clear_colour : d565(s, p);
}

sColour d1555_keyed(const sSurface* s, std::uint32_t p)
{
    return (p & 0x8000) ? d555(s, p) : clear_colour;
}

sColour d4444(const sSurface*, std::uint32_t p)
{
    return {std::uint8_t(p << 4), std::uint8_t(p & 0xF0), std::uint8_t((p >> 4) & 0xF0), 255};
}

sColour d4444_keyed(const sSurface* s, std::uint32_t p)
{
    // Below 4096 the four alpha bits are all 0. Any other alpha reads as fully opaque.
    return p < 4096 ? clear_colour : d4444(s, p);
}

sColour d4444_alpha(const sSurface* s, std::uint32_t p)
{
    sColour c = d4444(s, p);
    // 17 spreads 0..15 over 0..255: 15 gives 255, and a flag of 200 stored as 12 returns as 204.
    c.flag = std::uint8_t(((p >> 12) & 15) * 17);
    return c;
}

sColour dmask(const sSurface* s, std::uint32_t p)
{
    const std::uint8_t* l = s->layout;
    auto part = [p](std::uint8_t shift, std::uint8_t bits) {
        // Bits of higher channels end up at bit 8 or above and drop off in the cast, so no mask is
        // needed.
        return bits ? std::uint8_t((p >> shift) << (8 - bits)) : std::uint8_t(0);
    };
    return {part(l[LAYOUT_BLUE_SHIFT], l[LAYOUT_BLUE_BITS]), part(l[LAYOUT_GREEN_SHIFT], l[LAYOUT_GREEN_BITS]),
            part(l[LAYOUT_RED_SHIFT], l[LAYOUT_RED_BITS]), 255};
}

sColour dmask_keyed(const sSurface* s, std::uint32_t p)
{
    return p == 0 ? clear_colour : dmask(s, p);
}

sColour dmask_alpha_bit_keyed(const sSurface* s, std::uint32_t p)
{
    return (p >> s->layout[LAYOUT_ALPHA_SHIFT]) & 1 ? dmask(s, p) : clear_colour;
}

sColour dpalette(const sSurface* s, std::uint32_t p)
{
    if (!s->palette || !s->palette->entries)
        return clear_colour;
    // The entry is returned with its own flag, so an opaque surface can still yield a transparent
    // colour here.
    return s->palette->entries[p & 0xFF];
}

sColour dpalette_keyed(const sSurface* s, std::uint32_t p)
{
    return p == 0 ? clear_colour : dpalette(s, p);
}

struct Format {
    std::uint32_t key;
    // A red width of 0 marks a row that takes any layout with its key.
    std::uint8_t layout[LAYOUT_BYTES];
    Pixel_encoder encode[3];  // opaque, colour key, alpha
    Pixel_decoder decode[3];
};

// The first match wins, so rows with an exact layout must stand before the open row with the same
// key; the other way round, their faster functions would not be reached. Key 0x210 has no open row
// and is accepted with the listed layout alone.
const Format formats[] = {
    {0x10, {0, 0, 10, 5, 5, 5, 0, 5}, {e555, e555, e555}, {d555, d555_keyed, d555_keyed}},
    {0x10, {0, 0, 11, 5, 5, 6, 0, 5}, {e565, e565, e565}, {d565, d565_keyed, d565_keyed}},
    {0x110, {15, 1, 10, 5, 5, 5, 0, 5}, {e1555_opaque, e1555_keyed, e1555_keyed}, {d555, d1555_keyed, d1555_keyed}},
    {0x210, {12, 4, 8, 4, 4, 4, 0, 4}, {e4444_opaque, e4444_keyed, e4444_alpha}, {d4444, d4444_keyed, d4444_alpha}},
    {0x10, {}, {emask, emask, emask}, {dmask, dmask_keyed, dmask_keyed}},
    {0x110, {}, {emask_alpha_bit_opaque, emask_alpha_bit_keyed, emask_alpha_bit_keyed},
     {dmask, dmask_alpha_bit_keyed, dmask_alpha_bit_keyed}},
    {0x48, {}, {palette_opaque, palette_keyed, palette_keyed}, {dpalette, dpalette_keyed, dpalette_keyed}},
};

std::uint8_t* row(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, int bytes)
{
    // The product is widened before multiplying, so y * pitch is not limited to 32 bits where
    // pointers are wider. The result is the address of pixel x, not of the row's start.
    return lock->data + std::ptrdiff_t(y) * lock->pitch + std::ptrdiff_t(x) * bytes;
}

// Goes byte by byte, low byte first, so neither alignment nor the processor's byte order matters.
std::uint16_t load16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

void store16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Does not clip: the caller keeps x, y and count inside the locked surface. A count of 0 or less
// writes nothing.
void write_colours_16(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                      const sColour* colours)
{
    const sSurface* s = lock->surface;
    std::uint8_t* p = row(lock, x, y, 2);
    for (std::int32_t i = 0; i < count; ++i)
        store16(p + 2 * i, s->encoder(s, &colours[i]));
}

void read_colours_16(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                     sColour* colours)
{
    const sSurface* s = lock->surface;
    const std::uint8_t* p = row(lock, x, y, 2);
    for (std::int32_t i = 0; i < count; ++i)
        colours[i] = s->decoder(s, load16(p + 2 * i));
}

void write_indices_16(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                      const std::uint8_t* indices)
{
    const sSurface* s = lock->surface;
    std::uint8_t* p = row(lock, x, y, 2);
    for (std::int32_t i = 0; i < count; ++i) {
        // Without palette entries each index becomes clear_colour, which the keyed encoders store
        // as 0.
        const sColour c = s->palette && s->palette->entries ? s->palette->entries[indices[i]] : clear_colour;
        store16(p + 2 * i, s->encoder(s, &c));
    }
}

void read_indices_16(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                     std::uint8_t* indices)
{
    const sSurface* s = lock->surface;
    const std::uint8_t* p = row(lock, x, y, 2);
    for (std::int32_t i = 0; i < count; ++i) {
        const sColour c = s->decoder(s, load16(p + 2 * i));
        // Transparent pixels become index 0. Each opaque one costs a palette search, so long rows
        // are slow to read this way.
        indices[i] = (c.flag && s->palette) ? gfx_nearest_index(s->palette, c) : 0;
    }
}

void write_colours_8(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                     const sColour* colours)
{
    const sSurface* s = lock->surface;
    std::uint8_t* p = row(lock, x, y, 1);
    for (std::int32_t i = 0; i < count; ++i)
        p[i] = std::uint8_t(s->encoder(s, &colours[i]));
}

void read_colours_8(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                    sColour* colours)
{
    const sSurface* s = lock->surface;
    const std::uint8_t* p = row(lock, x, y, 1);
    for (std::int32_t i = 0; i < count; ++i)
        colours[i] = s->decoder(s, p[i]);
}

void write_indices_8(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                     const std::uint8_t* indices)
{
    // A negative count would turn into a huge size in the cast, so it is stopped here.
    if (count > 0)
        std::memcpy(row(lock, x, y, 1), indices, std::size_t(count));
}

void read_indices_8(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                    std::uint8_t* indices)
{
    if (count > 0)
        std::memcpy(indices, row(lock, x, y, 1), std::size_t(count));
}

}  // namespace

const GPixel_rows pixel_rows_16 = {write_colours_16, read_colours_16, write_indices_16, read_indices_16};
const GPixel_rows pixel_rows_8 = {write_colours_8, read_colours_8, write_indices_8, read_indices_8};

// Searches low to high, both included, by squared distance over red, green and blue; flag counts
// only if usable looks at it. On a tie the lower index stays. If usable rejects every entry the
// answer is 0, even when low is above 0. Indices must stay within 255 to fit the result.
std::uint8_t nearest_entry(const sColour* entries, std::int32_t low, std::int32_t high, const sColour& colour,
                           bool (*usable)(const sColour& entry))
{
    // The largest possible distance is 195075, so the first usable entry is taken whatever its
    // colour.
    std::int32_t best = 195076;  // above 3 x 255 x 255
    std::uint8_t index = 0;
    for (std::int32_t i = low; i <= high; ++i) {
        const sColour& e = entries[i];
        if (usable && !usable(e))
            continue;
        const std::int32_t dr = e.red - colour.red, dg = e.green - colour.green, db = e.blue - colour.blue;
        const std::int32_t d = dr * dr + dg * dg + db * db;
        if (d == 0)
            return std::uint8_t(i);
        if (d < best) {
            best = d;
            index = std::uint8_t(i);
        }
    }
    return index;
}

std::uint8_t plain_nearest_index(const sPalette* palette, const sColour& colour)
{
    if (!palette || !palette->entries)
        return 0;
    return nearest_entry(palette->entries, 0, PALETTE_ENTRIES - 1, colour, nullptr);
}

// The palette encoders and read_indices_16 call through this pointer, so assigning another
// function changes their matching at once.
Nearest_index gfx_nearest_index = plain_nearest_index;

// Writes to the surface only on a match; on 0 its old functions remain. Call it again after
// changing the flags or layout, since the choice is made here and not per pixel.
std::int32_t set_pixel_format_funcs(sSurface* surface)
{
    const std::uint32_t key = surface->pixel_flags & 0x358;
    for (const Format& f : formats) {
        if (f.key != key)
            continue;
        if (f.layout[LAYOUT_RED_BITS] != 0 && std::memcmp(f.layout, surface->layout, LAYOUT_BYTES) != 0)
            continue;
        // 0 selects opaque, 1 colour key, and the cap sends 2 and above to alpha, which keeps the
        // index inside the three-entry arrays.
        const int kind = std::min(surface->flags & SURF_TRANSPARENCY_MASK, 2);
        surface->encoder = f.encode[kind];
        surface->decoder = f.decode[kind];
        surface->rows = (surface->pixel_flags & PIXF_PALETTISED) ? &pixel_rows_8 : &pixel_rows_16;
        return 1;
    }
    return 0;
}
