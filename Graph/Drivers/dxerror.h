// Names of display, 3D, network, sound and input result codes, for the
// drivers' and the film player's failure messages.
#pragma once

#include <cstdint>

// The name of a result code, or "Unknown Direct X error" for any code not in
// the table (success included).
const char* dx_error_text(std::int32_t result);
