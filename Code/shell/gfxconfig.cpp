/*
 * Chooses a display device and the mode, flags and filters to run it with. choose_graphics_config
 * ranks the listed devices and compares the best one with what read_graphics_config finds in the
 * "Current" section. A stored configuration that still fits is copied out; otherwise
 * default_config builds one, sets the matching globals and stores it through
 * write_graphics_config. The confirmation hook settles the doubtful cases, so it has to be set
 * before choosing if the player is to be asked.
 */
#include "Code/shell/gfxconfig.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "Code/objects/gamedef.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "core/stop.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gscreen.h"
#include "Graph/texfile.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

// Bits of GConfig::flags. They are stored as a number in the profile file, so changing a value
// changes the meaning of files already written. CF_SYSMEM and CF_NO_SYSMEM are opposites.
constexpr std::uint32_t CF_IDENTITY = 0x1, CF_FULL_SCREEN = 0x2, CF_SECONDARY = 0x4, CF_HARDWARE = 0x8,
                        CF_MONO = 0x10, CF_PALETTISED = 0x20, CF_SYSMEM = 0x40, CF_NO_SYSMEM = 0x80,
                        CF_RAMP_DEFAULT = 0x2000;

// While this is null the question counts as answered with yes, which makes choose_graphics_config
// build a default for the best device.
Confirm_options confirm_dialog = nullptr;

std::int32_t confirm_options_dialog() { return confirm_dialog ? confirm_dialog() : 1; }

// The decimal number at *text (as "%d" takes it: blanks before it skipped),
// within lo..hi; *text moves past it. False for none, or one outside them.
bool number_in(const char** text, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(*text, &end, 10);
    // *text and *out change only on success. With "640 480 16" the first call yields 640 and
    // leaves *text at the blank before 480, ready for the next call.
    if (end == *text || errno == ERANGE || v < lo || v > hi)
        return false;
    *text = end;
    *out = v;
    return true;
}

// A value of the section, a number within lo..hi (a 32-bit one, signed or
// not, unless told): a missing, blank or out-of-range one is no value.
bool profile_number(const char* section, const char* key, std::int64_t* out, std::int64_t lo = INT32_MIN,
                    std::int64_t hi = UINT32_MAX)
{
    std::string text;
    if (!plat_profile_find(GRAPHICS_CONFIG_FILE, section, key, &text) || text.empty() || text == " ")
        return false;
    const char* at = text.c_str();
    // The moved pointer is dropped, so characters after the number are ignored: "16 bit" reads as
    // 16.
    return number_in(&at, lo, hi, out);
}

// The screen types of the two display drivers.
bool known_screen_type(std::int64_t type) { return type == 1 || type == 5; }

// A texture filter code: none (0), or one of the codes' bits.
bool known_filter(std::int64_t filter) { return filter == 0 || (filter <= 32 && (filter & (filter - 1)) == 0); }

std::string hex_of(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

// The reverse of hex_of: "0AFF" gives the bytes 0x0A and 0xFF. A bad digit returns false with the
// bytes before it already in out.
bool bytes_of(const std::string& hex, std::uint8_t* out, std::size_t n)
{
    if (hex.size() != n * 2)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v;
        // sscanf alone would accept a blank or a sign within the pair, so " 5" or "+5" would pass
        // for 5; the isxdigit tests refuse them.
        if (std::sscanf(hex.c_str() + i * 2, "%2X", &v) != 1 || !std::isxdigit(static_cast<unsigned char>(hex[i * 2])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i * 2 + 1])))
            return false;
        out[i] = std::uint8_t(v);
    }
    return true;
}

// Leaves exactly one of the two bits set, whatever the flags held before.
void sysmem_choice(GConfig* c)
{
    if (settings.sysmem)
        c->flags = (c->flags | CF_SYSMEM) & ~CF_NO_SYSMEM;
    else
        c->flags = (c->flags | CF_NO_SYSMEM) & ~CF_SYSMEM;
}

// The list is a ring whose head carries no device: the walk starts after the head and ends on
// coming back to it or at a null link. A null list gives no visits.
template <class Visit>
void for_each_device(Visit visit)
{
    sList_node* list = display_device_list();
    for (sList_node* n = list ? list->next : nullptr; n && n != list; n = n->next)
        if (auto* d = reinterpret_cast<GDevice*>(n->data))
            visit(d);
}

template <class Test>
GDevice* first_device(Test test)
{
    // The walk cannot be cut short, so the test of found keeps the first match while the rest of
    // the list goes by. List order decides between equals.
    GDevice* found = nullptr;
    for_each_device([&](GDevice* d) {
        if (!found && test(d))
            found = d;
    });
    return found;
}

GDevice* mono_device()
{
    return first_device([](const GDevice* d) {
        return (d->device_flags & DEVF_MONO_SOFTWARE) && !(d->device_flags & DEVF_HARDWARE);
    });
}

// A hardware device needs render flags 0x10, 0x20, 0x40 and 0x100.
bool sufficient(const GDevice* d)
{
    // Software devices pass without a look at their render flags. For hardware the four bits must
    // be there together: 0x130 lacks 0x40 and fails.
    return !(d->device_flags & DEVF_HARDWARE) || (d->render_flags & 0x170) == 0x170;
}

void notice(std::uint32_t text_id)
{
    Plat_strings* strings = plat_strings_load(string_library_name());
    char text[256];
    plat_strings_get(strings, text_id, text, sizeof text);
    plat_message_box("Korvastel", text, Plat_box::information);
    plat_strings_free(strings);
}

// Fills *c and also sets the texture class, colour mode and fog globals to suit the device. An
// insufficient hardware device is swapped for the mono one after two notices, so the result may
// describe another device than the one passed in.
void default_config(GDevice* device, GConfig* c)
{
    if (!sufficient(device)) {
        notice(129);
        notice(130);
        device = mono_device();
        if (!device) {
            Plat_strings* strings = plat_strings_load(string_library_name());
            char text[256];
            plat_strings_get(strings, 329, text, sizeof text);
            plat_strings_free(strings);
            stop("%s", text);
        }
    }
    *c = GConfig{};
    c->flags = 0;
    c->width = c->height = c->depth = 0;
    c->screen_type = std::int32_t(device->kind);
    const std::uint32_t df = device->device_flags;
    if (df & DEVF_MONO_SOFTWARE) {
        c->flags |= CF_MONO;
        settings.colour_mode = 0;
        set_texture_class(1);
        hit_flash_fog = 0;
        sysmem_choice(c);
    }
    if (df & DEVF_SECONDARY) {
        c->flags |= CF_SECONDARY;
        hit_flash_fog = 1;
    }
    if (df & DEVF_HARDWARE) {
        c->flags |= CF_HARDWARE;
        c->width = 640;
        c->height = 480;
        set_texture_class(-1);
        hit_flash_fog = 1;
        c->flags |= CF_NO_SYSMEM;
    }
    c->flags |= CF_FULL_SCREEN;
    // CF_MONO alone decides the final mode, replacing any size set by the hardware block above.
    if (c->flags & CF_MONO) {
        c->depth = 16;
        c->width = 512;
        c->height = 384;
        settings.border_size = 1;
        c->flags |= CF_RAMP_DEFAULT;
        settings.colour_mode = 0;
        set_texture_class(1);
    } else {
        c->flags &= ~CF_PALETTISED;
        c->depth = 16;
        c->width = 640;
        c->height = 480;
        set_texture_class(-1);
    }
    std::memcpy(c->identity, device->identity, sizeof c->identity);
    c->flags |= CF_IDENTITY;
    const bool hardware = df & DEVF_HARDWARE;
    // The hardware bit is tested first, so a device with both bits gets the hardware value. The
    // three values all contain 0x170, the bits sufficient() asks for.
    c->render_flags = hardware ? 0x1BFF : (df & DEVF_MONO_SOFTWARE) ? 0x170 : 0x1370;
    std::int32_t filter = 4;
    if (hardware) {
        filter = 0;
        // Takes the first supported code in this order, not the largest: texture_filters of 6
        // gives 2. Hardware offering none of them keeps 0, and software devices keep 4.
        for (std::int32_t f : {8, 2, 4, 1})
            if (device->texture_filters & std::uint32_t(f)) {
                filter = f;
                break;
            }
    }
    c->mag_filter = c->min_filter = filter;
    write_registry_number("Render", "3DCaps", std::int32_t(c->render_flags));
    write_registry_number("Render", "MagFilter", c->mag_filter);
    write_registry_number("Render", "MinFilter", c->min_filter);
    write_graphics_config("Current", c);
}

}  // namespace

void set_confirm_options_dialog(Confirm_options dialog) { confirm_dialog = dialog; }

std::int32_t write_graphics_config(const char* section, const GConfig* c)
{
    auto number = [&](const char* key, std::int64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, v);
        plat_profile_write(GRAPHICS_CONFIG_FILE, section, key, text);
    };
    number("type", c->screen_type);
    char mode[64];
    std::snprintf(mode, sizeof mode, "%" PRId32 " %" PRId32 " %" PRId32, c->width, c->height, c->depth);
    plat_profile_write(GRAPHICS_CONFIG_FILE, section, "vidmode", mode);
    // Flags go out as signed numbers, so 0x80000000 is written as -2147483648. profile_number
    // accepts the signed and the unsigned form, and the cast back to 32 bits gives the same flags
    // for both.
    number("flags", std::int32_t(c->flags));
    number("user_3d_caps", std::int32_t(c->render_flags));
    number("user_mag_filt", c->mag_filter);
    number("user_min_filt", c->min_filter);
    plat_profile_write(GRAPHICS_CONFIG_FILE, section, "drvdata", hex_of(c->identity, sizeof c->identity).c_str());
    return 1;
}

// A 0 answer can come after some fields of *c have changed, which is why choose_graphics_config
// hands in a copy.
std::int32_t read_graphics_config(const char* section, GConfig* c)
{
    // A screen type, mode or flags number outside its range leaves the file
    // without a usable configuration.
    std::int64_t v;
    if (!profile_number(section, "type", &v) || !known_screen_type(v))
        return 0;
    c->screen_type = std::int32_t(v);
    std::string text;
    std::int64_t w, h, d;
    if (!plat_profile_find(GRAPHICS_CONFIG_FILE, section, "vidmode", &text))
        return 0;
    const char* at = text.c_str();
    // Each call moves at past its number, so the order must be width, height, depth. The range 8
    // to 32 would still admit a depth of 12, which the last test turns away.
    if (!number_in(&at, 1, 16384, &w) || !number_in(&at, 1, 16384, &h) || !number_in(&at, 8, 32, &d) ||
        (d != 8 && d != 16 && d != 24 && d != 32))
        return 0;
    c->width = std::int32_t(w);
    c->height = std::int32_t(h);
    c->depth = std::int32_t(d);
    const char* keys[] = {"flags", "user_3d_caps", "user_mag_filt", "user_min_filt"};
    std::int64_t values[4];
    for (int i = 0; i < 4; ++i)
        if (!profile_number(section, keys[i], &values[i]))
            return 0;
    c->flags = std::uint32_t(values[0]);
    c->render_flags = std::uint32_t(values[1]);
    // A filter that is none of the codes: the driver's own choice, as for none.
    c->mag_filter = known_filter(values[2]) ? std::int32_t(values[2]) : 0;
    c->min_filter = known_filter(values[3]) ? std::int32_t(values[3]) : 0;
    // Decoded aside, so a damaged "drvdata" leaves the identity in *c as it was.
    std::uint8_t identity[64];
    if (!plat_profile_find(GRAPHICS_CONFIG_FILE, section, "drvdata", &text) || !bytes_of(text, identity, 64))
        return 0;
    std::memcpy(c->identity, identity, 64);
    return 1;
}

void choose_graphics_config(GConfig* config)
{
    // Has to come first, as sysmem_choice works from this setting, here and inside default_config.
    read_registry_number("Options", "Sysmem", &settings.sysmem);
    // A hardware device that would be refused as insufficient is passed over
    // while a sufficient one is listed after it (the S3 entry comes first).
    GDevice* best = nullptr;
    // Within a pass a secondary hardware device goes before a primary one, but the first pass
    // outranks the second: a sufficient primary device beats an insufficient secondary one.
    for (bool sufficient_only : {true, false}) {
        auto usable = [&](const GDevice* d) { return !sufficient_only || sufficient(d); };
        if (!best)
            best = first_device([&](const GDevice* d) {
                return usable(d) && (d->device_flags & DEVF_SECONDARY) && (d->device_flags & DEVF_HARDWARE);
            });
        if (!best)
            best = first_device([&](const GDevice* d) {
                return usable(d) && (d->device_flags & DEVF_HARDWARE) && !(d->device_flags & DEVF_SECONDARY);
            });
    }
    if (!best)
        best = mono_device();
    // With no device to offer, *config keeps what the caller put there.
    if (!best)
        return;
    const bool best_hardware = best->device_flags & DEVF_HARDWARE;
    GConfig file = *config;
    GDevice* device = best;
    if (read_graphics_config("Current", &file)) {
        GDevice* named = nullptr;
        // A device is recognised by its kind and the first 32 of the 64 identity bytes.
        for_each_device([&](GDevice* d) {
            if (!named && std::int32_t(d->kind) == file.screen_type && std::memcmp(d->identity, file.identity, 32) == 0)
                named = d;
        });
        if (named) {
            // A stored secondary or hardware configuration is taken as it stands, even when best
            // is another device.
            if (file.flags & (CF_SECONDARY | CF_HARDWARE)) {
                *config = file;
                return;
            }
            // Mono is accepted without a question only while no hardware device is listed. Its
            // sysmem bits give way to the current setting.
            if ((file.flags & CF_MONO) && !best_hardware) {
                sysmem_choice(&file);
                *config = file;
                return;
            }
            if (!confirm_options_dialog()) {
                sysmem_choice(&file);
                *config = file;
                return;
            }
            settings.open_options_next_start = 1;
            default_config(best, config);
            return;
        }
    }
    // Here no stored configuration names a listed device. A no to the question gives up the
    // hardware device for the mono one; a software best needs no question.
    if (best_hardware) {
        if (confirm_options_dialog()) {
            settings.open_options_next_start = 1;
        } else {
            device = mono_device();
            if (!device)
                stop("Cannot find software driver and hardware driver is insufficient");
        }
    }
    default_config(device, config);
}
