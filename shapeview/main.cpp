// The shape viewer program: the command line's words go to the framework.

#include <string>

#include "framework/app.h"
#include "framework/app_window.h"
#include "shapeview/viewer.h"

int main(int argc, char** argv)
{
    std::string line = app_command_line(argc, argv);
    return WinMain(viewer_setup, nullptr, line.c_str(), PLAT_SW_SHOWNORMAL);
}
