// Card quirks chosen by vendor word; the fix-ups run inside the capability
// check and the texture-format enumeration through their hooks.
#include "Graph/Drivers/dxquirks.h"

#include <array>
#include <cctype>
#include <cstring>

#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/texfile.h"

using namespace plat;

namespace {

bool in_viewer = false;

enum Vendor { VENDOR_3DFX, VENDOR_3DLABS, VENDOR_ATI, VENDOR_MATROX, VENDOR_PVR, VENDOR_RENDITION, VENDOR_S3 };

constexpr std::array<const char*, 7> vendors = {"3DFX", "3DLABS", "ATI", "MATROX", "PVR", "RENDITION", "S3"};

bool starts_with(const char* text, const char* word)
{
    for (; *word; ++word, ++text)
        if (std::toupper(static_cast<unsigned char>(*text)) != *word)
            return false;
    return true;
}

// Each fix-up edits the triangle capabilities of a hardware description that
// exists; all but the first apply only to the primary display driver.
void fix_3dfx(std::uint32_t*, const Disp_guid* driver, D3_device_desc* d)
{
    if (d->flags && driver)
        d->tri_caps.src_blend &= ~D3_BLEND_BOTHSRCALPHA;
}

void fix_ati(std::uint32_t*, const Disp_guid* driver, D3_device_desc* d)
{
    if (!d->flags || driver)
        return;
    d->tri_caps.texture_filter &= ~(D3_FILTER_MIPNEAREST | D3_FILTER_LINEARMIPNEAREST | D3_FILTER_LINEARMIPLINEAR);
    d->tri_caps.texture_blend &= ~D3_TBLEND_DECAL;
}

void fix_ati_format(Disp_pixel_format* f)
{
    if (f->a_mask)
        f->flags |= DISP_PF_ALPHAPIXELS;
}

void fix_pvr(std::uint32_t*, const Disp_guid* driver, D3_device_desc* d)
{
    if (d->flags && !driver)
        d->tri_caps.texture &= ~D3_TEX_TRANSPARENCY;
}

void fix_rendition(std::uint32_t*, const Disp_guid* driver, D3_device_desc* d)
{
    if (d->flags && !driver)
        d->tri_caps.texture_blend &= ~D3_TBLEND_DECAL;
}

void fix_s3(std::uint32_t*, const Disp_guid* driver, D3_device_desc* d)
{
    if (!d->flags || driver)
        return;
    d->tri_caps.src_blend = D3_BLEND_ONE | D3_BLEND_SRCALPHA;
    d->tri_caps.dest_blend = D3_BLEND_ZERO | D3_BLEND_INVSRCALPHA;
}

}  // namespace

std::int32_t select_card_quirks(const char* text)
{
    if (!text)
        return 0;
    std::size_t v = 0;
    while (v < vendors.size() && !starts_with(text, vendors[v]))
        ++v;
    // Whatever follows the word (a model number) changes nothing.
    switch (v) {
        case VENDOR_3DFX:
            set_dx_caps_fixup(fix_3dfx);
            return 1;
        case VENDOR_ATI:
            set_dx_caps_fixup(fix_ati);
            set_texture_format_fixup(fix_ati_format);
            return 1;
        case VENDOR_MATROX:
            set_min_texture_width(8);
            return 1;
        case VENDOR_PVR:
            if (in_viewer)
                return 0;
            set_dx_caps_fixup(fix_pvr);
            return 1;
        case VENDOR_RENDITION:
            set_dx_caps_fixup(fix_rendition);
            return 1;
        case VENDOR_S3:
            set_dx_caps_fixup(fix_s3);
            return 1;
        default:  // 3DLABS, or no vendor known
            return 0;
    }
}

void set_card_quirks_viewer(bool viewer) { in_viewer = viewer; }

void clear_card_quirks()
{
    set_dx_caps_fixup(nullptr);
    set_texture_format_fixup(nullptr);
}
