// The framework with an empty hook table: its window opens with the
// configured display and idles in the message wait; the close box does
// nothing, so it runs until the process is ended.

#include <string>

#include "framework/app.h"

namespace {

std::int32_t idle_setup() { return 1; }

}  // namespace

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return WinMain(idle_setup, nullptr, line.c_str(), PLAT_SW_SHOWNORMAL);
}
