// The framework with an empty hook table: its window opens with the
// configured display and idles in the message wait; the close box does
// nothing, so it runs until the process is ended. It names a session
// identifier of its own, so that -N runs the start-up session dialog.
// KORV_NET_PORT, when set, is the port its sessions listen on and are looked
// for at (for tests that run beside other programs).

#include <cstdint>
#include <string>

#include "framework/app.h"
#include "framework/app_window.h"

namespace {

// The identifier its network sessions are listed under.
constexpr std::uint8_t idle_session_guid[16] = {0x6b, 0x6f, 0x72, 0x76, 0x2d, 0x69, 0x64, 0x6c,
                                                0x65, 0x2d, 0x61, 0x70, 0x70, 0x00, 0x00, 0x01};

std::int32_t idle_setup()
{
    app.session_guid = idle_session_guid;
    app.session_guid_size = sizeof idle_session_guid;
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    app_net_port_from_environment();
    const std::string line = app_command_line(argc, argv);
    return WinMain(idle_setup, nullptr, line.c_str(), PLAT_SW_SHOWNORMAL);
}
