// Engine services reached from the framework: each call goes to the module
// that owns it.

#include "framework/app_services.h"

#include <cstring>
#include <string>

#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxquirks.h"
#include "Graph/Drivers/s3drv.h"
#include "Graph/gdriver.h"
#include "Graph/gsurface.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "World/base.h"
#include "World/object.h"
#include "World/shape.h"
#include "World/shptex.h"
#include "core/fileio.h"
#include "core/input.h"
#include "core/keyboard.h"
#include "framework/netdialog.h"
#include "framework/netplay.h"
#include "platform/settings.h"

void svc_input_setup() { app_input_setup(0); }
void svc_virtual_input_setup() { app_virtual_input_setup(); }
void svc_input_poll() { app_input_poll(); }
// Message parameters are 32-bit words.
void svc_input_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    app_input_message(message, static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam));
}
void svc_keyboard_resync() { keyboard_resync(); }
void svc_input_tidyup() { app_modules_tidyup(); }

void svc_object_table_setup() { reset_object_table(); }
void svc_colour_buffers_alloc() { alloc_colour_buffers(); }
void svc_colour_buffers_free() { free_colour_buffers(); }
void svc_fileio_setup() { fileio_setup(); }
void svc_fileio_tidyup()
{
    shape_tidyup();  // its search paths belong to the file layer
    fileio_tidyup();
}

void svc_enumerate_display_devices()
{
    // The DirectX driver serves screen type 5, the S3 native driver type 1;
    // both must be known before the device list is built. Only a
    // configuration asking for type 1 runs the S3 driver.
    dx_register_driver();
    s3_register_driver();
    enumerate_display_devices();
}
std::int32_t svc_setup_graphics(GConfig& config) { return setup_graphics(config); }
// The graphics system frees every surface, the shapes' textures among them:
// the shape texture cache must not hand them out to a later system.
void svc_tidyup_graphics()
{
    tidyup_graphics();
    shape_textures_forget_cache();
}
void svc_clear_and_present()
{
    static const sColour black{0, 0, 0, 255};
    clear_screen(&black);
    show_frame();
}
void svc_set_clip_and_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom)
{
    set_clip_and_view_window(left, right, top, bottom);
}
std::int32_t svc_restore_surfaces() { return gfx_driver_slots.drv_restore_surfaces(); }
void svc_switch_gdi(std::int32_t on) { gfx_driver_slots.drv_switch_gdi(on); }
namespace {
// The screen surface, locked whole: the paused picture is read from it and
// written back into it.
bool driver_lock_screen(App_screen_lock* out)
{
    sSurface* screen = gscreen.screen;
    if (!screen || !out)
        return false;
    auto* lock = new sLock_descriptor{};
    lock->flags = LOCK_WHOLE_LEVEL;
    if (!lock_surface(screen, lock)) {
        delete lock;
        return false;
    }
    const std::int32_t bits = static_cast<std::int32_t>(lock->pixel_flags & PIXF_BPP_MASK);
    out->bits = lock->data;
    out->pitch = lock->pitch;
    out->width = screen->width;
    out->height = screen->height;
    out->bytes_per_pixel = bits / 8;
    std::memset(out->format, 0, sizeof out->format);
    std::memcpy(out->format, &lock->pixel_flags, sizeof lock->pixel_flags);
    std::memcpy(out->format + 4, lock->layout, sizeof lock->layout);
    out->plat_format = (lock->pixel_flags & PIXF_PALETTISED) ? Plat_pixels::indexed8
                       : lock->layout[LAYOUT_GREEN_BITS] == 5 ? Plat_pixels::rgb555
                                                              : Plat_pixels::rgb565;
    out->handle = lock;
    return true;
}
void driver_unlock_screen(App_screen_lock* in)
{
    if (!in || !in->handle)
        return;
    auto* lock = static_cast<sLock_descriptor*>(in->handle);
    unlock_surface(lock);
    delete lock;
    in->handle = nullptr;
}
Svc_lock_screen lock_screen = driver_lock_screen;
Svc_unlock_screen unlock_screen = driver_unlock_screen;
}  // namespace

bool svc_lock_screen(App_screen_lock* lock) { return lock_screen(lock); }
void svc_unlock_screen(App_screen_lock* lock) { unlock_screen(lock); }
void svc_set_screen_lock(Svc_lock_screen lock, Svc_unlock_screen unlock)
{
    lock_screen = lock ? lock : driver_lock_screen;
    unlock_screen = unlock ? unlock : driver_unlock_screen;
}
void svc_select_card_quirks(const char* vendor) { select_card_quirks(vendor); }
void svc_set_ramp_size(std::int32_t size) { set_ramp_size(size); }
// The detail reaches both texture loaders: surface files skip levels, image
// textures of shapes are made at half size.
void svc_set_texture_detail(std::int32_t detail)
{
    set_texture_detail(detail);
    set_texture_halving(detail);
}

void svc_setup_shape(const char* folder) { setup_shape(folder); }
void svc_object_system_init() { object_system_init(); }

std::int32_t svc_network_start(const char** error_text)
{
    if (netplay_init()) {
        // Places to ask for sessions besides this machine, from the user's
        // settings; the session dialog's address field starts with them.
        const std::string extra = plat_profile_string(NETWORK_SETTINGS_FILE, "Network", "addresses", "");
        if (!extra.empty())
            plat_net_set_addresses(("127.0.0.1, " + extra).c_str());
        return 1;
    }
    *error_text = netplay_error_text(netplay_state()->last_result);
    return 0;
}
std::int32_t svc_network_session_dialog(const void* guid, std::int32_t guid_size)
{
    if (!guid || guid_size != 16)
        return 0;
    // At most 16 players; only sessions that take new players are listed.
    return netplay_session_dialog(static_cast<const Net_guid*>(guid), 16, NET_ENUM_AVAILABLE, nullptr, 0, 0, 0, 0,
                                  nullptr);
}
void svc_network_close() { netplay_shutdown(); }
void svc_network_receive() { netplay_receive(); }
bool svc_network_session_open() { return netplay_state()->session_open; }
