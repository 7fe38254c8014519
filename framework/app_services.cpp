// Engine services reached from the framework. A service whose module is not
// part of this build yet does nothing and answers success, so start-up runs
// through headless; each is bound to its module as the module arrives.

#include "framework/app_services.h"

#include "core/input.h"
#include "core/keyboard.h"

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

void svc_object_table_setup() {}
void svc_colour_buffers_alloc() {}
void svc_colour_buffers_free() {}
void svc_fileio_setup() {}
void svc_fileio_tidyup() {}

void svc_enumerate_display_devices() {}
std::int32_t svc_setup_graphics(GConfig& config) { return config.screen_type == 5 ? 1 : 0; }
void svc_tidyup_graphics() {}
void svc_clear_and_present() {}
void svc_set_clip_and_view_window(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
std::int32_t svc_restore_surfaces() { return 1; }
void svc_switch_gdi(std::int32_t) {}
namespace {
bool driver_lock_screen(App_screen_lock*) { return false; }
void driver_unlock_screen(App_screen_lock*) {}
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
void svc_select_card_quirks(const char*) {}
void svc_set_ramp_size(std::int32_t) {}
void svc_set_texture_detail(std::int32_t) {}

void svc_setup_shape(const char*) {}
void svc_object_system_init() {}

std::int32_t svc_network_start(const char** error_text)
{
    *error_text = "no network layer in this build";
    return 0;
}
std::int32_t svc_network_session_dialog(const void*, std::int32_t) { return 0; }
void svc_network_close() {}
void svc_network_receive() {}
