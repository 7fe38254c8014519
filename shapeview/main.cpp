// The shape viewer program: the command line's words go to the framework.

#include <string>

#include "framework/app.h"
#include "shapeview/viewer.h"

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return WinMain(viewer_setup, nullptr, line.c_str(), PLAT_SW_SHOWNORMAL);
}
