/*
 * Builds a list of usable 3D devices with their display modes, then turns a requested
 * configuration into one that a listed device can run. Nested callbacks do the enumeration: each
 * driver is opened, its 3D devices are tested, and a device joins the list only once it has at
 * least one accepted mode. The choice then works on that list and on the desktop size, rewrites
 * the configuration and records the chosen entry in dx_applied. Applying copies the rewritten
 * configuration there too, so it must follow a successful choice. The entries have to outlive the
 * recorded pointer.
 */
#include "Graph/Drivers/gdevice.h"

#include <cstdio>
#include <cstring>

#include "Graph/Drivers/dxdriver.h"
#include "core/list.h"
#include "platform/window.h"

using namespace plat;

Dx_applied dx_applied{};

namespace {

// Head node of a circular list whose data words are GDevice pointers. It stays null until the
// first enumeration or added device, so the walks test for null first.
sList_node* devices = nullptr;
// Stays 0 until a choice succeeds; a failed choice leaves the previous value.
std::int32_t change_level = 0;
GDesktop desktop{0, 0, 0};

// A width of 0 in the saved desktop means none was set, and the platform is asked for the current
// one.
GDesktop choice_desktop()
{
    if (desktop.width > 0)
        return desktop;
    Disp_desktop d = disp_desktop();
    return {d.width, d.height, d.bpp};
}

GMode* mode_of(const sList_node* n) { return reinterpret_cast<GMode*>(n->data); }
GDevice* device_of(const sList_node* n) { return reinterpret_cast<GDevice*>(n->data); }

// m is larger than the request in the list's order.
bool larger(const GMode& m, const GMode& req)
{
    // Width decides first, then height, then depth: 640x480x16 is larger than 640x480x8, and both
    // are larger than 512x384x16.
    if (m.width != req.width)
        return m.width > req.width;
    if (m.height != req.height)
        return m.height > req.height;
    return m.depth > req.depth;
}

void free_modes(sList_node* modes)
{
    // A device with no accepted mode never got a list, so null is a normal argument.
    if (!modes)
        return;
    for (sList_node* n = modes->next; n != modes; n = n->next)
        delete mode_of(n);
    list_free(modes);
}

// ---- enumeration

struct Driver_ctx {
    const Disp_guid* driver;
    const char* driver_description;
    Disp_caps dd_hw, dd_hel;
    Disp_dd* dd;
};

struct Mode_ctx {
    GDevice* device;
    bool accept8;
};

// Keeps plain RGB modes of 16 bits, and of 8 bits where the device takes palettised modes.
// Rejected modes also return true, and the list is made only when the first mode is accepted.
bool mode_cb(const Disp_mode& m, void* ctx)
{
    auto* c = static_cast<Mode_ctx*>(ctx);
    const Disp_pixel_format& f = m.format;
    if (!(f.flags & DISP_PF_RGB) || (f.flags & (DISP_PF_ALPHA | DISP_PF_FOURCC)))
        return true;
    if (!(f.bit_count == 16 || (f.bit_count == 8 && c->accept8)))
        return true;
    if (!c->device->modes)
        c->device->modes = list_new();
    insert_mode({std::uint32_t(m.width), std::uint32_t(m.height), f.bit_count}, c->device->modes);
    return true;
}

// Builds one entry and either hands it to the device list or frees it here. The entry copies the
// capability data and the text, since the context lives only as long as the driver's enumeration.
bool device_cb(const Disp_guid* guid, const char* description, const char* name, const D3_device_desc* hw,
               const D3_device_desc* hel, void* ctx)
{
    (void)description;
    auto* c = static_cast<Driver_ctx*>(ctx);
    auto* d = new GDevice{};
    d->hardware = *hw;
    d->emulation = *hel;
    std::uint32_t cfg = 0;
    // Also drops a device that has, of the two bits in mask 6, only the secondary one.
    if (!check_d3d_caps(&cfg, c->driver, d->hardware, d->emulation, c->dd_hw, c->dd_hel, &d->caps) ||
        (d->caps.device_flags & 6) == DEVF_SECONDARY) {
        delete d;
        return true;
    }
    d->device_flags = d->caps.device_flags;
    d->render_flags = d->caps.render_flags;
    d->texture_filters = d->caps.filters;
    char text[256];
    std::snprintf(text, sizeof text, "%s (%s)", name, c->driver_description);
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    d->description = copy;
    // For any other device the driver half stays zero from the value initialisation, and the
    // identity comparison relies on that.
    if ((d->device_flags & DEVF_SECONDARY) && c->driver)
        std::memcpy(d->identity, c->driver->bytes, 16);
    std::memcpy(d->identity + 16, guid->bytes, 16);

    Mode_ctx mc{d, (d->device_flags & DEVF_PALETTISED_MODES) != 0};
    Plat_window* w = plat_main_window();
    // Modes are enumerated only if the cooperative level could be set. The normal level is
    // restored whatever the outcome, and a partly filled list is thrown away on failure.
    bool ok = dx_keep(disp_set_cooperative_level(c->dd, w, 0x57)) == DISP_OK &&
              dx_keep(disp_enum_modes(c->dd, mode_cb, &mc)) == DISP_OK;
    dx_keep(disp_set_cooperative_level(c->dd, w, DISP_COOP_NORMAL));
    if (!ok) {
        free_modes(d->modes);
        d->modes = nullptr;
    }
    if (d->modes && list_count(d->modes) > 0) {
        d->kind = GDEVICE_DX;
        add_display_device(d);
    } else {
        free_modes(d->modes);
        delete[] d->description;
        delete d;
    }
    return true;
}

bool driver_cb(const Disp_guid* guid, const char* description, const char* name, void* ctx)
{
    (void)name;
    (void)ctx;
    Disp_dd* dd = nullptr;
    if (!create_directdraw2(guid, &dd))
        return true;
    // The context borrows dd, which is released only after the device enumeration has returned and
    // d3 is gone.
    Driver_ctx c{guid, description, {}, {}, dd};
    D3_object* d3 = nullptr;
    if (get_dd_caps(dd, &c.dd_hw, &c.dd_hel) && ((c.dd_hw.caps & DISP_CAPS_3D) || (c.dd_hel.caps & DISP_CAPS_3D)) &&
        get_direct3d(dd, &d3))
        dx_keep(d3_enum_devices(d3, device_cb, &c));
    if (d3)
        d3_release(d3);
    disp_release(dd);
    return true;
}

}  // namespace

sList_node* display_device_list() { return devices; }

void add_display_device(GDevice* device)
{
    if (!devices)
        devices = list_new();
    list_push_tail(reinterpret_cast<std::uintptr_t>(device), devices);
}

std::int32_t enumerate_dx_devices()
{
    // Making the head first gives callers an empty list rather than null when no device qualifies.
    // An existing list is kept, so another call appends to it.
    if (!devices)
        devices = list_new();
    return dx_keep(disp_enumerate(driver_cb, nullptr));
}

void free_dx_devices()
{
    if (!devices)
        return;
    for (sList_node* n = devices->next; n != devices; n = n->next) {
        GDevice* d = device_of(n);
        if (d->kind != GDEVICE_DX)
            continue;
        // The applied configuration may point at this entry, so the pointer is cleared before the
        // entry is deleted.
        if (dx_applied.current == d)
            dx_applied.current = nullptr;
        delete[] d->description;
        free_modes(d->modes);
        delete d;
        n = list_unlink(n);
    }
}

void free_s3_device()
{
    if (!devices)
        return;
    for (sList_node* n = devices->next; n != devices; n = n->next) {
        GDevice* d = device_of(n);
        if (d->kind != GDEVICE_S3)
            continue;
        free_modes(d->modes);
        // The entry itself lives on, so it must not keep a pointer to the freed modes.
        d->modes = nullptr;
        n = list_unlink(n);
    }
}

void free_display_device_list()
{
    if (devices)
        list_free(devices);
    devices = nullptr;
}

// Keeps the descending order that find_mode depends on. An equal mode is not dropped: the new one
// goes in front of it.
sList_node* insert_mode(const GMode& mode, sList_node* list)
{
    auto* m = new GMode(mode);
    // In front of the first mode that is not larger than the new one.
    sList_node* n = list->next;
    while (n != list && larger(*mode_of(n), mode))
        n = n->next;
    // list_push_tail on a node inserts before it (the list is circular).
    return list_push_tail(reinterpret_cast<std::uintptr_t>(m), n);
}

// Remembers the latest mode of the wanted depth and stops at the first mode that is not larger
// than the request. With 800x600, 640x480 and 512x384 at 16 bits, 700x500 gives 640x480. If the
// stopping mode has another depth, the nearest larger one of the right depth wins. The request is
// unchanged when 0 is returned.
std::int32_t find_mode(GMode& req, sList_node* list)
{
    if (!list)
        return 0;
    const GMode* found = nullptr;
    for (sList_node* n = list->next; n != list; n = n->next) {
        const GMode& m = *mode_of(n);
        if (m.depth == req.depth)
            found = &m;
        if (!larger(m, req))
            break;
    }
    if (!found)
        return 0;
    req = *found;
    return 1;
}

std::int32_t last_change_level() { return change_level; }
void set_choice_desktop(const GDesktop& d) { desktop = d; }

// Every return of 0 comes before the first write to c, the device or the change level, so a failed
// choice leaves them as they were.
std::int32_t choose_device_and_mode(GConfig& c)
{
    // The flags and size are rewritten below, while the change level needs the values as
    // requested.
    const GConfig request = c;
    std::uint32_t flags = c.flags;
    // Bit 0x20 follows an explicit depth of 8 or 16; with any other depth the stored bit decides.
    if (c.depth == 8)
        flags |= 0x20;
    else if (c.depth == 16)
        flags &= ~0x20u;

    GDevice* dev = nullptr;
    // Takes the first match in list order and skips entries of other kinds, so the S3 entry is
    // never picked here.
    auto first = [](auto pred) -> GDevice* {
        if (!devices)
            return nullptr;
        for (sList_node* n = devices->next; n != devices; n = n->next)
            if (device_of(n)->kind == GDEVICE_DX && pred(device_of(n)->device_flags))
                return device_of(n);
        return nullptr;
    };
    // The searches run from most to least specific, each only if the earlier ones found nothing:
    // the saved identity, then the device class the flags ask for, then any device that is neither
    // hardware nor mono software.
    if ((flags & 0x1) && devices)
        for (sList_node* n = devices->next; n != devices && !dev; n = n->next)
            if (device_of(n)->kind == GDEVICE_DX && std::memcmp(device_of(n)->identity, c.identity, 32) == 0)
                dev = device_of(n);
    if (!dev && (flags & 0x10))
        dev = first([](std::uint32_t f) { return f & DEVF_MONO_SOFTWARE; });
    if (!dev && (flags & 0x4) && (flags & 0x8))
        dev = first([](std::uint32_t f) { return (f & 6) == 6; });
    if (!dev && (flags & 0x8)) {
        dev = first([](std::uint32_t f) { return (f & 6) == 4; });
        if (!dev)
            dev = first([](std::uint32_t f) { return (f & 6) == 6; });
    }
    if (!dev)
        dev = first([](std::uint32_t f) { return !(f & (DEVF_HARDWARE | DEVF_MONO_SOFTWARE)); });
    if (!dev)
        return 0;

    const std::uint32_t df = dev->device_flags;
    // Bits 0x4, 0x8 and 0x10 were the wish; from here they describe the device found.
    flags = (flags & ~0x1Cu) | ((df & DEVF_MONO_SOFTWARE) ? 0x10u : 0u) | ((df & DEVF_SECONDARY) ? 0x4u : 0u);
    if (df & DEVF_HARDWARE) {
        flags |= 0x88;
        flags &= ~0x40u;
    }
    if (flags & 0x10)
        flags &= ~0x400u;

    std::uint32_t depth = 16;
    // The same device flag let 8-bit modes into the list, so 8 is tried only where such modes
    // could be listed.
    if ((c.depth == 8 || (flags & 0x20)) && (df & DEVF_PALETTISED_MODES))
        depth = 8;
    flags = depth == 8 ? (flags | 0x20) : (flags & ~0x20u);

    const GDesktop desk = choice_desktop();
    // With 0x2 the mode must come from the device's list; without it the size only has to stay
    // below the desktop's. A depth unlike the desktop's, or a device off the primary driver,
    // forces the first case.
    if (std::int32_t(depth) != desk.bpp || !(df & DEVF_PRIMARY_DRIVER))
        flags |= 0x2;

    if (!(df & DEVF_MONO))
        flags &= ~0x100u;
    if (!(df & DEVF_MONO))
        flags &= ~0x200u;
    // Runs after the mono tests because it may set 0x200 again: a device without RGB ends with the
    // bit set.
    if (!(df & DEVF_RGB))
        flags |= 0x200;

    const bool hardware = flags & 0x8;
    GMode mode{std::uint32_t(c.width), std::uint32_t(c.height), depth};
    if (c.width == 0 || c.height == 0)
        mode = hardware ? GMode{640, 480, depth} : GMode{512, 384, depth};
    if (flags & 0x2) {
        if (!find_mode(mode, dev->modes)) {
            // An 8-bit request falls back to 16 bits; the configuration keeps its palettised flag.
            if (depth != 8)
                return 0;
            mode.depth = 16;
            // The failed search left the width and height alone, so the second one looks for the
            // same size.
            if (!find_mode(mode, dev->modes))
                return 0;
        }
    } else if (std::int32_t(mode.width) >= desk.width || std::int32_t(mode.height) >= desk.height) {
        mode = hardware ? GMode{640, 480, depth} : GMode{512, 384, depth};
        // On a desktop this small or smaller, the largest mode below the desktop instead.
        if (std::int32_t(mode.width) >= desk.width || std::int32_t(mode.height) >= desk.height) {
            bool found = false;
            // The list is descending, so the first mode that fits is the largest in its order.
            if (dev->modes)
                for (sList_node* n = dev->modes->next; n != dev->modes && !found; n = n->next) {
                    const GMode& m = *mode_of(n);
                    if (m.depth == depth && std::int32_t(m.width) < desk.width &&
                        std::int32_t(m.height) < desk.height) {
                        mode = m;
                        found = true;
                    }
                }
        }
    }

    const bool identity_differs = (request.flags & 0x1) && std::memcmp(request.identity, dev->identity, 32) != 0;
    // Level 2 means the pick differs from the request in size, depth, identity or one of the flags
    // 0x2, 0x8, 0x10 and 0x20. A request with width 0 therefore gives 2.
    change_level = (std::int32_t(mode.depth) != request.depth || std::int32_t(mode.width) != request.width ||
                    std::int32_t(mode.height) != request.height || ((flags ^ request.flags) & 0x3A) ||
                    identity_differs)
                       ? 2
                       : 1;

    std::memcpy(c.identity, dev->identity, 32);
    dev->device_flags |= DEVF_CHOSEN;

    std::uint32_t filters = dev->texture_filters;
    if (flags & 0x100)
        filters &= ~0x3Au;
    // Afterwards 0x4 is set on either path, which makes 4 a valid fallback filter below. For
    // example 0x32 lacks 0x4 and becomes 0x0E: 0x4 and 0x8 are added, 0x30 is removed.
    if ((flags & 0x400) || !(filters & 0x4)) {
        filters |= 0x4;
        if (filters & 0x2)
            filters |= 0x8;
        filters &= ~0x30u;
    }

    std::uint32_t rf = c.render_flags;
    // Zero stands for no stored choice and takes a default, which is still cut down to what the
    // device offers. With 0x100 set, 0x1370 keeps at most 0x70.
    if (rf == 0)
        rf = hardware ? 0x1BFF : (df & DEVF_MONO_SOFTWARE) ? 0x370 : 0x1370;
    rf &= dev->render_flags & ((flags & 0x100) ? ~0x1F80u : ~0u);
    c.render_flags = rf;

    if (c.mag_filter == 0 || !(filters & std::uint32_t(c.mag_filter)))
        c.mag_filter = (hardware && (filters & 0x8)) ? 8 : 4;
    // Falls back to the magnification filter, which has just been checked, so the order of these
    // two tests matters.
    if (c.min_filter == 0 || !(filters & std::uint32_t(c.min_filter)))
        c.min_filter = c.mag_filter;

    c.width = std::int32_t(mode.width);
    c.height = std::int32_t(mode.height);
    c.depth = std::int32_t(mode.depth);
    // Bit 0x1 marks the identity as filled in, so the next choice looks for this same device
    // first.
    c.flags = flags | 0x1;
    dx_applied.current = dev;
    return 1;
}

// Takes the secondary setting from the entry recorded by the last successful choice, and false if
// there is none. The identity splits into driver id (bytes 0 to 15) and device id (16 to 31).
void apply_device_config(const GConfig& c)
{
    GDevice* dev = dx_applied.current;
    dx_applied.secondary = dev && (dev->device_flags & DEVF_SECONDARY);
    std::memcpy(dx_applied.driver.bytes, c.identity, 16);
    std::memcpy(dx_applied.device.bytes, c.identity + 16, 16);
    dx_applied.screen_type = c.screen_type;
    dx_applied.flags = c.flags;
    dx_applied.width = c.width;
    dx_applied.height = c.height;
    dx_applied.depth = c.depth;
    dx_applied.render_flags = c.render_flags;
    dx_applied.mag_filter = c.mag_filter;
    dx_applied.min_filter = c.min_filter;
}

std::int32_t choose_and_apply_config(GConfig& c)
{
    // On failure dx_applied keeps the earlier configuration.
    if (!choose_device_and_mode(c))
        return 0;
    apply_device_config(c);
    return 1;
}
