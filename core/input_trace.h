// Warnings of the input modules. They go to the trace channel "WARNING",
// which does nothing in this build; the call sites keep the texts so a
// tracing build only has to fill this in.
#pragma once

inline void input_trace(const char* /*channel*/, const char* /*format*/, ...) {}
