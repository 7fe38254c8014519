/*
 * Runs the graphics options sheet and carries the player's choices into the display configuration.
 * Opening the sheet copies the current configuration into one shared record; the page procedures
 * edit that record, and some fields of settings directly, and raise pending flags. The pages do
 * not reconfigure the display themselves: a later options_frame_step updates the texture detail
 * and calls apply_graphics_config, which builds a GConfig from the record. Cancel clears the flags
 * and restores the saved colour, mip and system-memory settings. Separately, next_fallback_mode
 * steps a configuration that failed through a ladder of other modes.
 */
#include "Code/objects/utils.h"
#include "Code/shell/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Code/actors/steering.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/controls.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"
#include "Graph/texfile.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/strings.h"
#include "platform/window.h"

std::int32_t options_apply_pending = 0;
std::int32_t texture_reload_pending = 0;
std::int32_t particles_changed = 0;
std::int32_t display_change_timer = 0;
std::int32_t renderer_notice = 0;
std::int32_t cockpit_shading = 1;

namespace {

// These masks are tested against GDevice::device_flags. The CFG_ masks below belong to
// GConfig::flags, a different word, where 0x2 means full screen instead.
constexpr std::uint32_t RAMP = 0x80, HARDWARE = 0x4, SECONDARY = 0x2, FULL_SCREEN_OK = 0x40;
constexpr std::uint32_t CFG_FULL_SCREEN = 0x2, CFG_MONO = 0x10;

// What the sheet edits; taken when it opens.
struct Sheet {
    // Not owned: it points at an entry of the display device list and is null when that list is
    // empty. apply_graphics_config still reads it after the sheet has closed.
    GDevice* device = nullptr;
    Options_mode mode{640, 480, 16};
    bool full_screen = true;
    // render_flags is what the player asks for. The two caps are copied from the device by
    // take_device, so change the device through that function or they go stale.
    std::uint32_t render_flags = 0, render_caps = 0, filter_caps = 0;
    // The pages store a single filter bit in each of these (1, 2, 4, 8, 16 or 32), not a set of
    // bits.
    std::int32_t mag = 1, min = 1;
    // Values as they stood when the sheet opened. Cancel writes them back, and
    // apply_graphics_config compares the colour mode with its copy to see whether textures need
    // reloading.
    std::int32_t colour_mode_at_open = 0, sysmem_copy = 0, mip_level_at_open = 0;
    std::int32_t no_particles = 0, uncoloured = 0, explosion_limit = 6;
    std::int32_t polygon_mode = 3;
    // Set once the detail page has prepared its slider in this opening of the sheet. While it is
    // false, OK leaves the gamma alone.
    bool slider = false;
    std::int32_t brightness = 10;  // slider position, 1..10
    std::vector<Options_mode> windowed;
    // The device combo's entries hold indexes into this vector, so it must not change while the
    // sheet is open.
    std::vector<GDevice*> devices;
} sheet;

// Collects the devices of a circular list. The walk starts after the head and ends on coming back
// to it, so the head's own data is never read; a missing list gives an empty vector. The pointers
// stay the list's property.
std::vector<GDevice*> devices()
{
    std::vector<GDevice*> out;
    sList_node* list = display_device_list();
    for (sList_node* n = list ? list->next : nullptr; n && n != list; n = n->next)
        if (auto* d = reinterpret_cast<GDevice*>(n->data))
            out.push_back(d);
    return out;
}

std::int32_t desktop_depth() { return plat::disp_desktop().bpp; }

bool is_ramp(const GDevice* d) { return d && (d->device_flags & RAMP); }

// Colour mode 2 is the 8-bit one; 0 and 1 both use 16 bits and differ in the texture class that
// apply_graphics_config picks.
std::int32_t mode_depth(std::int32_t colour_mode) { return colour_mode == 2 ? 8 : 16; }

// A colour mode whose depth a window on this desktop cannot show forces full screen.
bool full_screen_forced()
{
    // Only 8-bit and 16-bit desktops can force full screen: colour mode 2 on a 16-bit desktop, or
    // mode 0 or 1 on an 8-bit one. Any other depth forces nothing.
    const std::int32_t desk = desktop_depth();
    return (settings.colour_mode == 2 && desk == 16) || (settings.colour_mode != 2 && desk == 8);
}

// The order list is a preference, best first, and the first bit found in caps wins. With caps 6
// and the order 8, 2, 4, 1 the answer is 2. If no bit matches, none is returned.
std::uint32_t first_filter(std::uint32_t caps, std::initializer_list<std::uint32_t> order, std::uint32_t none)
{
    for (std::uint32_t f : order)
        if (caps & f)
            return f;
    return none;
}

void take_device(GDevice* d)
{
    sheet.device = d;
    sheet.render_caps = d ? d->render_flags : 0;
    sheet.filter_caps = d ? d->texture_filters : 0;
}

// Choosing another device replaces the requested flags and filters with defaults for it, because
// the old choices may not be among its capabilities. With no device the capabilities become 0 and
// the earlier requests stay.
void device_changed(GDevice* d)
{
    take_device(d);
    if (!d)
        return;
    if (d->device_flags & HARDWARE) {
        // Hardware starts from a fixed base and gains each listed bit the device reports.
        // Capabilities 0x20B, for example, give 0x170 | 0x20B = 0x37B.
        sheet.render_flags = 0x170;
        for (std::uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x80u, 0x200u, 0x800u, 0x1000u})
            if (sheet.render_caps & bit)
                sheet.render_flags |= bit;
        sheet.mag = sheet.min = std::int32_t(first_filter(sheet.filter_caps, {8, 2, 4, 1}, 1));
    } else {
        // A software device gets the base alone, or 0x370, which is the base plus 0x200, when it
        // is not a ramp device and reports that bit.
        sheet.render_flags = (!(d->device_flags & RAMP) && (sheet.render_caps & 0x200)) ? 0x370 : 0x170;
        sheet.mag = sheet.min = 4;
    }
}

// For changes that need the display configured again. The detail page calls plat_sheet_changed
// directly instead, so its choices do not raise options_apply_pending.
void changed(Plat_dialog* page)
{
    options_apply_pending = 1;
    plat_sheet_changed(page);
}

// ---- display page

constexpr std::int32_t DEVICE_LIST = 1100, MODE_LIST = 1107, FULL_BOX = 1118;

// Refills the mode list for the current device, colour mode and full-screen choice, so it has to
// run again after any of the three changes. Full screen takes the device's own modes; a window
// takes the fixed sizes from windowed_modes.
void list_display_modes(Plat_dialog* d)
{
    plat_dialog_reset(d, MODE_LIST);
    std::vector<Options_mode> modes;
    const std::int32_t depth = mode_depth(settings.colour_mode);
    if (sheet.full_screen && sheet.device) {
        sList_node* list = sheet.device->modes;
        for (sList_node* n = list ? list->next : nullptr; n && n != list; n = n->next)
            if (auto* m = reinterpret_cast<GMode*>(n->data)) {
                const Options_mode o{std::int32_t(m->width), std::int32_t(m->height), std::int32_t(m->depth)};
                // 16-bit modes wider than 1024 are left out, so 1280 x 1024 at 16 bits is dropped
                // while the same size at 8 bits is listed.
                if (o.depth == depth && (depth == 8 || o.width <= 1024))
                    modes.push_back(o);
            }
    } else {
        // A device without the ramp flag can only be offered window modes of the desktop's own
        // depth; a ramp device is offered those of the colour mode's depth.
        for (const Options_mode& o : sheet.windowed)
            if (o.depth == depth && (is_ramp(sheet.device) || o.depth == desktop_depth()))
                modes.push_back(o);
    }
    for (const Options_mode& o : modes) {
        char line[48];
        std::snprintf(line, sizeof line, "%d x %d  (%d Bit)", o.width, o.height, o.depth);
        const std::int32_t i = plat_dialog_add(d, MODE_LIST, line);
        // The mode is packed into the entry's data: width from bit 32 up, height in bits 8 to 31,
        // depth in the low 8 bits. display_page unpacks it with the same shifts, so both places
        // must change together. This needs a 64-bit intptr_t.
        plat_dialog_set_data(d, MODE_LIST, i, (std::intptr_t(o.width) << 32) | (o.height << 8) | o.depth);
        // If the current mode is not in the new list, no entry is selected and sheet.mode keeps
        // its value until the player picks one.
        if (o.width == sheet.mode.width && o.height == sheet.mode.height && o.depth == sheet.mode.depth)
            plat_dialog_select(d, MODE_LIST, i);
    }
}

// Brings the colour radios, the full-screen box and the mode list into line with the device. The
// order matters: the colour mode is settled first, since it decides whether full screen is forced,
// and both decide which modes are listed.
void colour_radios(Plat_dialog* d)
{
    const bool ramp = is_ramp(sheet.device);
    // Only ramp devices offer a choice of colour mode. This writes the live setting even when the
    // page is merely shown; page_proc restores it on Cancel.
    if (!ramp)
        settings.colour_mode = 0;
    plat_dialog_enable(d, 1001, ramp);
    plat_dialog_enable(d, 1003, ramp);
    plat_dialog_enable(d, 1002, true);
    plat_dialog_set_check(d, 1001, settings.colour_mode == 2);
    plat_dialog_set_check(d, 1002, settings.colour_mode == 0);
    plat_dialog_set_check(d, 1003, settings.colour_mode == 1);
    const bool may_window = sheet.device && (sheet.device->device_flags & FULL_SCREEN_OK);
    if (full_screen_forced()) {
        // The box is disabled as well as ticked, so the player cannot switch to a window the
        // desktop could not show.
        sheet.full_screen = true;
        plat_dialog_enable(d, FULL_BOX, false);
    } else {
        plat_dialog_enable(d, FULL_BOX, may_window);
    }
    plat_dialog_set_check(d, FULL_BOX, sheet.full_screen);
    list_display_modes(d);
}

void fill_display_page(Plat_dialog* d)
{
    plat_dialog_reset(d, DEVICE_LIST);
    for (std::size_t i = 0; i < sheet.devices.size(); ++i) {
        const GDevice* g = sheet.devices[i];
        char type[32];
        screen_type_name(std::int32_t(g->kind), type);
        const std::uint32_t f = g->device_flags;
        // The tests run from the most specific to the least: both hardware and secondary bits,
        // then hardware alone, then ramp. What is left is a plain software device, named according
        // to whether the processor has MMX.
        const std::uint32_t kind = (f & HARDWARE) && (f & SECONDARY) ? 132
                                   : (f & HARDWARE)                  ? 131
                                   : (f & RAMP)                      ? 133
                                   : cpu_has_mmx                     ? 134
                                                                     : 135;
        const std::string entry = "(" + std::string(type) + ") " + library_text(kind);
        const std::int32_t at = plat_dialog_add(d, DEVICE_LIST, entry.c_str());
        // The entry carries its index into sheet.devices, so reading a selection back does not
        // depend on where the entry stands in the combo.
        plat_dialog_set_data(d, DEVICE_LIST, at, std::intptr_t(i));
        if (g == sheet.device)
            plat_dialog_select(d, DEVICE_LIST, at);
    }
    colour_radios(d);
}

std::intptr_t display_page(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        // The windowed sizes depend on the desktop width and are worked out once, when the page is
        // created. Later activations only refill the controls.
        sheet.windowed.clear();
        Options_mode modes[16];
        const std::int32_t n = windowed_modes(plat::disp_desktop().width, modes, 16);
        sheet.windowed.assign(modes, modes + n);
        fill_display_page(d);
        return 1;
    }
    if (message == DLG_NOTIFY && wparam == DLG_PAGE_ACTIVE) {
        fill_display_page(d);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    // A command packs the control's id in the low 16 bits of wparam and the notification code in
    // the bits above.
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    const std::uint32_t code = std::uint32_t(wparam >> 16);
    // Other notifications from the two lists fall through to the final return 0, so merely opening
    // the combo does not count as a change.
    if (id == DEVICE_LIST && code == DLG_SELCHANGE) {
        const std::intptr_t i = plat_dialog_data(d, id, plat_dialog_selection(d, id));
        if (i >= 0 && std::size_t(i) < sheet.devices.size())
            device_changed(sheet.devices[std::size_t(i)]);
        colour_radios(d);
    } else if (id == MODE_LIST && code == DLG_SELCHANGE) {
        const std::intptr_t m = plat_dialog_data(d, id, plat_dialog_selection(d, id));
        // Reverses the packing done in list_display_modes; a negative value is not a packed mode
        // and is ignored.
        if (m >= 0)
            sheet.mode = {std::int32_t(m >> 32), std::int32_t((m >> 8) & 0xFFFFFF), std::int32_t(m & 0xFF)};
    } else if (id == 1001 || id == 1002 || id == 1003) {
        settings.colour_mode = id == 1001 ? 2 : id == 1002 ? 0 : 1;
        // The wanted depth follows the colour mode, so the refilled list can select the same size
        // at the new depth: 640 x 480 x 16 becomes 640 x 480 x 8 for mode 2.
        sheet.mode.depth = mode_depth(settings.colour_mode);
        colour_radios(d);
    } else if (id == FULL_BOX) {
        sheet.full_screen = !sheet.full_screen;
        list_display_modes(d);
    } else {
        return 0;
    }
    changed(d);
    return 1;
}

// ---- render page

struct Flag_box {
    std::int32_t id;
    std::uint32_t bits;
};
// Each check box with the render flag bits it toggles. Box 1066 stands for two bits, which is why
// the tests compare with the whole mask instead of checking for nonzero.
const Flag_box render_boxes[] = {{1048, 0x20}, {1049, 0x10}, {1066, 0x3}, {1072, 0x1000}, {1065, 0x4}, {1099, 0x8}};

void fill_render_page(Plat_dialog* d)
{
    for (const Flag_box& b : render_boxes) {
        bool on = (sheet.render_caps & b.bits) == b.bits;
        // Box 1049 also depends on box 1048, whose bit is 0x20: it is usable only while that bit
        // is requested. render_page refills the page after each toggle, which keeps the two in
        // step.
        if (b.id == 1049)
            on = on && (sheet.render_flags & 0x20);
        plat_dialog_enable(d, b.id, on);
        plat_dialog_set_check(d, b.id, (sheet.render_flags & b.bits) == b.bits);
    }
    const bool detail = sheet.render_caps & 0x20;
    for (std::int32_t id : {1000, 1001, 1002})
        plat_dialog_enable(d, id, detail);
    plat_dialog_set_check(d, 1000, settings.mip_level == 2);
    plat_dialog_set_check(d, 1001, settings.mip_level == 1);
    plat_dialog_set_check(d, 1002, settings.mip_level == 0);
    plat_dialog_enable(d, 1003, sheet.filter_caps & 4);
    plat_dialog_enable(d, 1101, sheet.filter_caps & 8);
    // A box is ticked when either filter has no bit in the mask. Magnification 1 with minification
    // 4 ticks 1003, as 4 & 3 is 0, but not 1101; magnification 2 with minification 32 ticks both.
    // This reads back the pairs that filters_from_boxes makes.
    plat_dialog_set_check(d, 1003, !((sheet.mag & 3) && (sheet.min & 3)));
    plat_dialog_set_check(d, 1101, !((sheet.mag & 5) && (sheet.min & 5)));
    const bool hardware = sheet.device && (sheet.device->device_flags & HARDWARE);
    // A hardware device shows the setting as off and disables the other radio, but the stored
    // setting is not touched, so it reappears when a software device is chosen.
    const std::int32_t sysmem = hardware ? 0 : settings.sysmem;
    plat_dialog_enable(d, 1005, !hardware);
    plat_dialog_set_check(d, 1004, !sysmem);
    plat_dialog_set_check(d, 1005, sysmem);
    plat_dialog_reset(d, 1098);
    for (const char* name : {"Point", "Wireframe", "Solid"})
        plat_dialog_add(d, 1098, name);
    plat_dialog_select(d, 1098, std::clamp(sheet.polygon_mode, 1, 3) - 1);
}

std::intptr_t render_page(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT || (message == DLG_NOTIFY && wparam == DLG_PAGE_ACTIVE)) {
        fill_render_page(d);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    for (const Flag_box& b : render_boxes)
        if (b.id == id) {
            sheet.render_flags ^= b.bits;
            fill_render_page(d);
            changed(d);
            return 1;
        }
    if (id == 1000 || id == 1001 || id == 1002) {
        // The live setting is written at once, but textures are only brought up to date by
        // options_frame_step. Cancel both restores the level and drops the pending flag.
        settings.mip_level = id == 1000 ? 2 : id == 1001 ? 1 : 0;
        texture_reload_pending = 1;
    } else if (id == 1003 || id == 1101) {
        // Both boxes are read together, as the filter pair depends on their combination. Which one
        // was clicked matters only when mip is ticked on a device that lacks it.
        filters_from_boxes(plat_dialog_checked(d, 1003), plat_dialog_checked(d, 1101), sheet.filter_caps, id == 1003,
                           &sheet.mag, &sheet.min);
    } else if (id == 1004) {
        settings.sysmem = !plat_dialog_checked(d, 1004);
    } else if (id == 1005) {
        settings.sysmem = plat_dialog_checked(d, 1005);
    } else if (id == 1098 && (wparam >> 16) == DLG_SELCHANGE) {
        sheet.polygon_mode = plat_dialog_selection(d, 1098) + 1;
    } else {
        return 0;
    }
    changed(d);
    return 1;
}

// ---- filter page

struct Filter_radio {
    std::int32_t id;
    std::int32_t bit;
};
// Both tables run from the highest bit to the lowest, and tick_filters relies on that order for
// its fallback. They must keep six entries, the count its loops use.
const Filter_radio mag_radios[] = {{1064, 32}, {1063, 16}, {1056, 8}, {1055, 4}, {1054, 2}, {1062, 1}};
const Filter_radio min_radios[] = {{1060, 32}, {1061, 16}, {1059, 8}, {1058, 4}, {1057, 2}, {1043, 1}};

// Enables the radios the device supports and ticks one. If the wanted filter is unsupported, the
// highest supported bit is ticked instead: caps 7 with a wanted 16 ticks the radio for 4. Only the
// display changes; the stored filter stays as it was. With no supported filter nothing is ticked.
void tick_filters(Plat_dialog* d, const Filter_radio* radios, std::int32_t copy, bool magnification)
{
    const Filter_radio* chosen = nullptr;
    for (std::int32_t i = 0; i < 6; ++i) {
        const bool on = sheet.filter_caps & std::uint32_t(radios[i].bit);
        plat_dialog_enable(d, radios[i].id, on);
        plat_dialog_set_check(d, radios[i].id, false);
        if (on && radios[i].bit == copy)
            chosen = &radios[i];
    }
    for (std::int32_t i = 0; !chosen && i < 6; ++i)
        if (sheet.filter_caps & std::uint32_t(radios[i].bit))
            chosen = &radios[i];
    if (!chosen)
        return;
    // On the magnification side, filters 4 and 16 are shown on the radio for 1, and 8 and 32 on
    // the radio for 2. Those four controls are plain buttons in filter_controls and cannot show a
    // tick of their own.
    std::int32_t id = chosen->id;
    if (magnification && (id == 1055 || id == 1063))
        id = 1062;
    else if (magnification && (id == 1056 || id == 1064))
        id = 1054;
    plat_dialog_set_check(d, id, true);
}

std::intptr_t filter_page(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT || (message == DLG_NOTIFY && wparam == DLG_PAGE_ACTIVE)) {
        tick_filters(d, mag_radios, sheet.mag, true);
        tick_filters(d, min_radios, sheet.min, false);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    for (const Filter_radio& r : mag_radios)
        if (r.id == id) {
            sheet.mag = r.bit;
            tick_filters(d, mag_radios, sheet.mag, true);
            changed(d);
            return 1;
        }
    for (const Filter_radio& r : min_radios)
        if (r.id == id) {
            sheet.min = r.bit;
            changed(d);
            return 1;
        }
    return 0;
}

// ---- detail page

constexpr std::int32_t SLIDER = 1006;

std::intptr_t detail_page(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT || (message == DLG_NOTIFY && wparam == DLG_PAGE_ACTIVE)) {
        plat_dialog_set_check(d, 1000, settings.intro);
        plat_dialog_set_check(d, 1010, settings.screen_saver);
        // The two arrays run in parallel: radio ids[i] stands for limits[i]. The command cases
        // below hold the same pairs, so a new limit has to be added in both places.
        const std::int32_t limits[] = {0, 6, 12, 1000};
        const std::int32_t ids[] = {1001, 1002, 1003, 1012};
        for (int i = 0; i < 4; ++i)
            plat_dialog_set_check(d, ids[i], sheet.explosion_limit == limits[i]);
        // The stored value is the negative of what the box says, so it is inverted here and again
        // when the box is clicked.
        plat_dialog_set_check(d, 1004, !sheet.no_particles);
        plat_dialog_set_check(d, 1005, !sheet.uncoloured);
        // The range is set once per opening and before the position, which has to lie within it.
        if (!sheet.slider) {
            plat_dialog_set_range(d, SLIDER, 1, 10);
            sheet.slider = true;
        }
        plat_dialog_set_pos(d, SLIDER, sheet.brightness);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    switch (std::int32_t(wparam & 0xFFFF)) {
    case 1000: settings.intro = plat_dialog_checked(d, 1000); break;
    case 1010: settings.screen_saver = plat_dialog_checked(d, 1010); break;
    case 1001: sheet.explosion_limit = 0; break;
    case 1002: sheet.explosion_limit = 6; break;
    case 1003: sheet.explosion_limit = 12; break;
    case 1012: sheet.explosion_limit = 1000; break;
    case 1004: sheet.no_particles = !plat_dialog_checked(d, 1004); particles_changed = 1; break;
    case 1005: sheet.uncoloured = !plat_dialog_checked(d, 1005); particles_changed = 1; break;
    case SLIDER: sheet.brightness = std::clamp(plat_dialog_pos(d, SLIDER), 1, 10); break;
    default: return 0;
    }
    plat_sheet_changed(d);
    return 1;
}

// OK and Cancel reach every page that was shown; the sheet's own work is done once.
bool applied = false, reset_done = false;

// Stands in front of all four pages. It handles apply and reset itself and passes every other
// message on to the page.
std::intptr_t page_proc(std::intptr_t (*page)(Plat_dialog*, std::uint32_t, std::uintptr_t, std::intptr_t),
                        Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (message == DLG_NOTIFY && wparam == DLG_PAGE_APPLY) {
        if (!applied) {
            applied = true;
            // The gamma is rewritten only if the slider was set up, because its ten steps are
            // coarser than the stored value. A gamma of 0.75 puts the slider at 8, and applying
            // that gives 0.8.
            if (sheet.slider) {
                lighting_gamma = float(sheet.brightness) * 0.1f;
                set_gamma(lighting_gamma);  // the lights take it as they are lit each frame
            }
            // The particle choices live in the sheet's copy until this point, so Cancel has
            // nothing to undo for them.
            if (particles_changed) {
                settings.no_particles = sheet.no_particles;
                settings.uncoloured_particles = sheet.uncoloured;
                settings.explosion_limit = sheet.explosion_limit;
                particles_changed = 0;
            }
        }
        return 1;
    }
    if (message == DLG_NOTIFY && wparam == DLG_PAGE_RESET) {
        if (!reset_done) {
            reset_done = true;
            options_apply_pending = texture_reload_pending = particles_changed = 0;
            // The pages write these settings as they change: Cancel puts them back.
            settings.sysmem = sheet.sysmem_copy;
            settings.colour_mode = sheet.colour_mode_at_open;
            settings.mip_level = sheet.mip_level_at_open;
        }
        return 1;
    }
    return page(d, message, wparam, lparam);
}

// Each wrapper fixes one page function, giving every page a procedure of the plain signature that
// Dlg_page is filled with.
std::intptr_t display_proc(Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return page_proc(display_page, d, m, w, l); }
std::intptr_t render_proc(Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return page_proc(render_page, d, m, w, l); }
std::intptr_t filter_proc(Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return page_proc(filter_page, d, m, w, l); }
std::intptr_t detail_proc(Plat_dialog* d, std::uint32_t m, std::uintptr_t w, std::intptr_t l) { return page_proc(detail_page, d, m, w, l); }

using K = Dlg_kind;
// Control ids are unique within a page only: 1003 is a radio here and a check box on the render
// page. The ids must match the numbers used in that page's procedure.
const Dlg_control display_controls[] = {
    {1005, K::static_text, 270, 6, 6, 100, 8, 0},
    {DEVICE_LIST, K::combo, 0, 6, 16, 200, 80, DLG_TABSTOP},
    {1004, K::static_text, 271, 6, 34, 100, 8, 0},
    {MODE_LIST, K::list, 0, 6, 44, 120, 70, DLG_TABSTOP},
    {FULL_BOX, K::check, 48, 6, 120, 100, 10, DLG_TABSTOP},
    {1001, K::radio, 274, 136, 44, 80, 10, DLG_TABSTOP},
    {1002, K::radio, 272, 136, 56, 80, 10, 0},
    {1003, K::radio, 273, 136, 68, 80, 10, 0},
};
const Dlg_control render_controls[] = {
    {1048, K::check, 280, 6, 6, 100, 10, DLG_TABSTOP}, {1049, K::check, 20, 6, 18, 100, 10, 0},
    {1066, K::check, 11, 6, 30, 100, 10, 0},           {1072, K::check, 8, 6, 42, 100, 10, 0},
    {1065, K::check, 9, 6, 54, 100, 10, 0},            {1099, K::check, 10, 6, 66, 100, 10, 0},
    {1007, K::static_text, 281, 116, 6, 100, 8, 0},     {1000, K::radio, 284, 116, 16, 90, 10, DLG_TABSTOP},
    {1001, K::radio, 283, 116, 28, 90, 10, 0},          {1002, K::radio, 282, 116, 40, 90, 10, 0},
    {1003, K::check, 286, 116, 56, 100, 10, DLG_TABSTOP}, {1101, K::check, 287, 116, 68, 100, 10, 0},
    {1008, K::static_text, 285, 6, 84, 100, 8, 0},      {1004, K::radio, 345, 6, 94, 90, 10, DLG_TABSTOP},
    {1005, K::radio, 346, 6, 106, 90, 10, 0},           {1006, K::static_text, 277, 116, 84, 100, 8, 0},
    {1098, K::combo, 0, 116, 94, 90, 40, DLG_TABSTOP},
};
const Dlg_control filter_controls[] = {
    {1000, K::static_text, 259, 6, 6, 100, 8, 0},       {1062, K::radio, 261, 6, 18, 100, 10, DLG_TABSTOP},
    {1054, K::radio, 262, 6, 30, 100, 10, 0},           {1055, K::button, 263, 6, 46, 100, 10, 0},
    {1056, K::button, 264, 6, 58, 100, 10, 0},          {1063, K::button, 265, 6, 70, 100, 10, 0},
    {1064, K::button, 266, 6, 82, 100, 10, 0},          {1001, K::static_text, 260, 116, 6, 100, 8, 0},
    {1043, K::radio, 261, 116, 18, 100, 10, DLG_TABSTOP}, {1057, K::radio, 262, 116, 30, 100, 10, 0},
    {1058, K::radio, 263, 116, 42, 100, 10, 0},         {1059, K::radio, 264, 116, 54, 100, 10, 0},
    {1061, K::radio, 265, 116, 66, 100, 10, 0},         {1060, K::radio, 266, 116, 78, 100, 10, 0},
};
const Dlg_control detail_controls[] = {
    {1000, K::check, 276, 6, 6, 100, 10, DLG_TABSTOP},  {1010, K::check, 361, 116, 6, 100, 10, DLG_TABSTOP},
    {1007, K::static_text, 257, 6, 22, 100, 8, 0},      {1001, K::radio, 28, 6, 32, 60, 10, DLG_TABSTOP},
    {1002, K::radio, 29, 6, 44, 60, 10, 0},             {1003, K::radio, 30, 6, 56, 60, 10, 0},
    {1012, K::radio, 31, 6, 68, 60, 10, 0},             {1008, K::static_text, 258, 116, 22, 100, 8, 0},
    {1004, K::check, 26, 116, 32, 100, 10, DLG_TABSTOP}, {1005, K::check, 27, 116, 44, 100, 10, 0},
    {1009, K::static_text, 256, 6, 88, 100, 8, 0},      {SLIDER, K::track, 0, 6, 98, 200, 12, DLG_TABSTOP},
};

// The control count comes from the array's type, so it follows the table when a row is added. The
// template refers to the table without copying it, which works because the tables have static
// lifetime.
template <std::size_t N>
Dlg_template page_template(std::int32_t id, std::uint32_t title, const Dlg_control (&controls)[N])
{
    return {id, title, 220, 136, controls, std::int32_t(N), string_library_name()};
}

void centre_main_window()
{
    if (!app_main_window)
        return;
    const Plat_rect r = plat_window_client_rect(app_main_window);
    std::int32_t sw = 0, sh = 0;
    plat_screen_size(&sw, &sh);
    const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Keeps the size and halves the space left over. A 640 x 480 client area on a 1024 x 768
    // screen lands at (1024 - 640 - 1) >> 1 = 191 and (768 - 480 - 1) >> 1 = 143.
    plat_window_place(app_main_window, (sw + r.left - r.right - 1) >> 1, (sh + r.top - r.bottom - 1) >> 1, w, h);
}

constexpr std::int32_t DONT_SHOW_AGAIN = 1000;
const Dlg_control warning_controls[] = {
    {1009, Dlg_kind::static_text, 289, 8, 8, 160, 30, DLG_MULTILINE},
    {DONT_SHOW_AGAIN, Dlg_kind::check, 290, 8, 42, 160, 10, DLG_TABSTOP},
    {DLG_OK, Dlg_kind::default_button, 207, 62, 58, 50, 14, DLG_TABSTOP},
};

std::intptr_t warning_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        return 1;
    }
    if (message == DLG_COMMAND && ((wparam & 0xFFFF) == DLG_OK || (wparam & 0xFFFF) == DLG_CANCEL)) {
        // Only OK records the check box; closing with Cancel leaves the setting alone, so the
        // warning can come again.
        if ((wparam & 0xFFFF) == DLG_OK)
            settings.mip_warning = plat_dialog_checked(d, DONT_SHOW_AGAIN) ? 0 : 1;
        plat_dialog_end(d, 0);
        return 1;
    }
    return 0;
}

// Starts a fresh edit from the configuration in force. It also clears the pending flags, so a
// change accepted earlier but not yet applied by a frame is dropped.
void take_copies()
{
    options_apply_pending = texture_reload_pending = particles_changed = 0;
    GConfig c;
    get_graphics_config(c);
    sheet.devices = devices();
    sheet.device = nullptr;
    // Finds the device in use by type and identity together. If none matches, the first in the
    // list stands in.
    for (GDevice* d : sheet.devices)
        if (std::int32_t(d->kind) == c.screen_type && std::memcmp(d->identity, c.identity, sizeof c.identity) == 0)
            sheet.device = d;
    if (!sheet.device && !sheet.devices.empty())
        sheet.device = sheet.devices.front();
    take_device(sheet.device);
    sheet.mode = {c.width, c.height, c.depth};
    sheet.full_screen = c.flags & CFG_FULL_SCREEN;
    sheet.render_flags = gscreen.requested_flags;
    sheet.mag = gscreen.mag_filter;
    sheet.min = gscreen.min_filter;
    sheet.colour_mode_at_open = settings.colour_mode;
    sheet.mip_level_at_open = settings.mip_level;
    // In a mono configuration the flag 0x40 tells whether system memory is really in use, so that
    // is what Cancel restores; otherwise the setting itself is kept.
    sheet.sysmem_copy = (c.flags & CFG_MONO) ? ((c.flags & 0x40) ? 1 : 0) : settings.sysmem;
    sheet.no_particles = settings.no_particles;
    sheet.uncoloured = settings.uncoloured_particles;
    sheet.explosion_limit = settings.explosion_limit;
    // Rounds the gamma to the nearest tenth and holds it within the slider's range, so a gamma of
    // 1.7 shows as 10.
    sheet.brightness = std::clamp(std::int32_t(lighting_gamma * 10.0f + 0.5f), 1, 10);
    sheet.slider = false;
    applied = reset_done = false;
}

}  // namespace

void texture_warning()
{
    const Dlg_template tmpl = {115, 288, 176, 78, warning_controls,
                               std::int32_t(sizeof warning_controls / sizeof warning_controls[0]), string_library_name()};
    plat_dialog_run(&tmpl, nullptr, warning_proc, 0);
}

void screen_type_name(std::int32_t type, char out[32])
{
    // The buffer holds 31 characters and a terminator; a longer text is cut short.
    std::snprintf(out, 32, "%s", library_text(type == 1 ? 94 : type == 4 ? 99 : 100).c_str());
}

// Builds the list by inserting at the front, so the largest size comes first and 16 bits precedes
// 8 within a size. For width 800 it starts 800 x 600 x 16, 800 x 600 x 8, 640 x 480 x 16. A small
// max therefore drops the smallest sizes. At most 14 modes exist, which fits the caller's 16.
std::int32_t windowed_modes(std::int32_t w, Options_mode* out, std::int32_t max)
{
    std::vector<Options_mode> list;
    auto add = [&list](std::int32_t width, std::int32_t height) {
        for (std::int32_t depth : {8, 16})
            list.insert(list.begin(), Options_mode{width, height, depth});
    };
    if (w > 300) {
        add(320, 200);
        add(320, 240);
        add(320, 400);
    }
    if (w > 500)
        add(512, 384);
    if (w > 600)
        add(640, 480);
    if (w >= 800)
        add(800, 600);
    if (w >= 1024)
        add(1024, 768);
    const std::int32_t n = std::min<std::int32_t>(std::int32_t(list.size()), max);
    std::copy_n(list.begin(), n, out);
    return n;
}

// No box gives 1 and 1, bilinear alone 2 and 2, mip alone 1 for magnification and 4 for
// minification. With both, magnification is 2 and minification the highest supported bit from 32
// down to 4, or 2 if there is none; caps 31 gives 16.
void filters_from_boxes(bool mip, bool bilinear, std::uint32_t caps, bool clicked_mip, std::int32_t* mag,
                        std::int32_t* min)
{
    if (!mip && !bilinear) {
        *mag = *min = 1;
    } else if (bilinear && !mip) {
        *mag = *min = 2;
    } else if (mip && !bilinear) {
        *mag = 1;
        *min = (clicked_mip && !(caps & 4)) ? 1 : 4;
    } else {
        *mag = 2;
        *min = std::int32_t(first_filter(caps, {32, 16, 8, 4}, 2));
    }
}

std::intptr_t open_options_sheet(std::int32_t start_page)
{
    // -1: the driver does not manage texture memory, so nothing is known to be short.
    const std::int32_t free_memory = get_free_texture_memory();
    if (settings.mip_warning && free_memory >= 0 && free_memory < 2000000)
        texture_warning();
    // Must come before the pages are shown, since they fill their controls from the record.
    take_copies();
    const Dlg_template pages[4] = {page_template(119, 269, display_controls), page_template(122, 360, render_controls),
                                   page_template(123, 268, filter_controls), page_template(102, 267, detail_controls)};
    const Dlg_page list[4] = {{&pages[0], display_proc, 0}, {&pages[1], render_proc, 0},
                              {&pages[2], filter_proc, 0}, {&pages[3], detail_proc, 0}};
    app_pause(1);
    const std::string caption = library_text(343);
    const std::intptr_t result = plat_property_sheet(caption.c_str(), list, 4, std::clamp(start_page, 0, 3));
    app_pause(0);
    // Only a result of 0 counts as Cancel here. The flags are cleared again in case no page
    // received the reset message.
    if (result == 0)
        options_apply_pending = texture_reload_pending = particles_changed = 0;
    if (options_apply_pending)
        display_change_timer = 1600;
    return result;
}

void options_frame_step()
{
    // The detail is handled first and on its own, so changing it alone does not reconfigure the
    // display.
    if (texture_reload_pending) {
        set_texture_detail(settings.mip_level);
        texture_reload_pending = 0;
    }
    if (apply_graphics_config())
        FRAME_HOOK(show_maximized);
}

std::int32_t apply_graphics_config()
{
    if (!options_apply_pending)
        return 0;
    // Starts from the configuration in force, so fields and flags the sheet does not deal with
    // carry over. Without a device the old identity and screen type stay too.
    GConfig c;
    get_graphics_config(c);
    c.flags &= ~0x200u;
    const bool ramp = is_ramp(sheet.device);
    if (sheet.device) {
        std::memcpy(c.identity, sheet.device->identity, sizeof c.identity);
        c.screen_type = std::int32_t(sheet.device->kind);
    }
    c.flags |= 1;
    c.width = sheet.mode.width;
    c.height = sheet.mode.height;
    c.depth = sheet.mode.depth;
    c.flags = sheet.full_screen ? (c.flags | CFG_FULL_SCREEN) : (c.flags & ~CFG_FULL_SCREEN);
    c.render_flags = sheet.render_flags;
    c.mag_filter = sheet.mag;
    c.min_filter = sheet.min;
    // A ramp device gets class 1 for colour mode 0 and class 0 for the others; any other device
    // gets -1. This is set before the textures are reloaded below.
    set_texture_class(ramp ? (settings.colour_mode == 0 ? 1 : 0) : -1);
    c.flags |= 0x2000;
    // Exactly one of 0x40 and 0x80 is set afterwards. System memory counts only on a ramp device,
    // whatever the setting says.
    if (settings.sysmem && ramp)
        c.flags = (c.flags & ~0x80u) | 0x40;
    else
        c.flags = (c.flags & ~0x40u) | 0x80;
    // The mono flag still comes from the configuration being replaced, so this covers a colour
    // change made while mono was already running.
    if (ramp && (c.flags & CFG_MONO) && settings.colour_mode != sheet.colour_mode_at_open)
        reload_textures(settings.mip_level);
    if (!config_graphics(c))
        stop("Graphics config failed");
    // The driver takes the render flags and filters for itself; the requested
    // ones that every scene hands it must follow, or the next scene puts the
    // old ones back.
    set_render_flags(c.render_flags);
    set_texture_filters(c.mag_filter, c.min_filter);
    options_apply_pending = 0;
    if (!(c.flags & CFG_FULL_SCREEN))
        centre_main_window();
    if (!(c.flags & 0x8) && !(c.flags & CFG_MONO) && cpu_has_mmx && player_id)
        renderer_notice = (sheet.device && (sheet.device->device_flags & 0x8000)) ? 2 : 1;
    apply_border(view_border);
    set_screen_centre(c.width / 2, c.height / 2);
    cockpit_shading = (c.flags & CFG_MONO) ? 0 : 1;
    // The exclusive or turns 0x800 on only if the requested flags lack it, so this has to follow
    // the set_render_flags call above.
    if ((c.flags & 0x8) && !(c.render_flags & 0x800))
        set_render_flags(gscreen.requested_flags ^ 0x800);
    FRAME_HOOK(visuals_unapplied);
    static const sColour black{0, 0, 0, 0};
    set_background_colour(border_x == 0, &black);
    return c.screen_type == 1 ? 1 : 0;
}

// Each call moves the configuration one stage on; the caller tries it and calls again on failure.
// From 320 x 200 x 16 with flag 0x8 set, the stages are 512 x 384 x 16, 640 x 480 x 16, the same
// size on ramp, 320 x 200 x 8, 640 x 480 x 8, and then 0.
std::int32_t next_fallback_mode(GConfig* config)
{
    if (!config)
        return 0;
    if (desktop_depth() < 8)
        stop("Windows Requires an 8 or 16 bit windows desktop");
    GConfig& c = *config;
    const auto set_mode = [&c](std::int32_t w, std::int32_t h, std::int32_t d) {
        c.width = w;
        c.height = h;
        c.depth = d;
    };
    // The ramp stages choose the mono device by its flag: the identity of the
    // device that just failed is dropped, or the same device would be chosen
    // again and the fall-back would go round that stage for ever.
    const auto to_ramp = [&c] { c.flags = (c.flags & ~(0xCu | GCF_IDENTITY)) | 0x10; };
    if (c.width == 320 && c.depth == 16) {
        set_mode(512, 384, 16);
        std::fprintf(stderr, "trying stage 2 512x384x16\n");
        // Borders are only ever raised here, so a wider one already in force is kept.
        if (c.flags & CFG_MONO)
            view_border = std::max(view_border, 1);
    } else if (c.width == 512 && c.depth == 16) {
        set_mode(640, 480, 16);
        std::fprintf(stderr, "trying  stage 3 640x480x16\n");
        if (c.flags & CFG_MONO)
            view_border = std::max(view_border, 2);
    } else if ((c.width == 640 && c.depth == 16 && (c.flags & 0x8)) || (c.flags & 0x4)) {
        to_ramp();
        set_texture_class(1);
        set_mode(640, 480, 16);
        std::fprintf(stderr, "trying  stage 4 640x480x16 ramp\n");
    } else if (c.width == 640 && c.depth == 16) {
        to_ramp();
        set_mode(320, 200, 8);
        set_texture_class(0);
        std::fprintf(stderr, "trying  stage 5 320x200x8 ramp\n");
    } else if (!(c.width == 640 && c.height == 480 && c.depth == 8 && (c.flags & 0x40))) {
        to_ramp();
        set_mode(640, 480, 8);
        set_texture_class(0);
        c.flags = (c.flags | 0x40) & ~0x80u;
        std::fprintf(stderr, "trying  stage 6 640x480x8 ramp\n");
    } else {
        return 0;
    }
    return 1;
}

namespace {

const Dlg_control confirm_controls[] = {
    {1000, K::static_text, 255, 8, 8, 140, 20, DLG_MULTILINE},
    {DLG_OK, K::default_button, 207, 20, 34, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, K::button, 209, 86, 34, 50, 14, DLG_TABSTOP},
};

std::intptr_t confirm_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        return 1;
    }
    if (message == DLG_COMMAND && ((wparam & 0xFFFF) == DLG_OK || (wparam & 0xFFFF) == DLG_CANCEL)) {
        plat_dialog_end(d, (wparam & 0xFFFF) == DLG_OK ? 1 : 0);
        return 1;
    }
    return 0;
}

}  // namespace

std::int32_t confirm_options_dialog_run()
{
    const Dlg_template tmpl = {116, 343, 156, 54, confirm_controls,
                               std::int32_t(sizeof confirm_controls / sizeof confirm_controls[0]), string_library_name()};
    // A question that cannot be shown keeps the device it offers to keep.
    const std::intptr_t answer = plat_dialog_run(&tmpl, nullptr, confirm_proc, 0);
    // An answer of -1 means the question could not be shown, and it counts as OK.
    return answer == 1 || answer == -1 ? 1 : 0;
}

// Returns the state to its start-up values and forgets the device pointers. A change still waiting
// to be applied is lost.
void options_reset_state()
{
    options_apply_pending = texture_reload_pending = particles_changed = 0;
    display_change_timer = renderer_notice = 0;
    cockpit_shading = 1;
    sheet = Sheet{};
    applied = reset_done = false;
}
