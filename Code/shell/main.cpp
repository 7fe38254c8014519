// The game program: the command line's words go to the framework.

#include <string>

#include "Code/shell/gamesetup.h"
#include "framework/app.h"
#include "framework/app_window.h"

int main(int argc, char** argv)
{
    app_net_port_from_environment();
    std::string line = app_command_line(argc, argv);
    return WinMain(game_setup, nullptr, line.c_str(), PLAT_SW_SHOWNORMAL);
}
