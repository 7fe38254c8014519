/*
 * Defines both hook tables zeroed, so every slot starts out empty.
 */
#include "Code/net/shellhooks.h"

Shell_hooks shell_hooks{};
Frame_hooks frame_hooks{};
