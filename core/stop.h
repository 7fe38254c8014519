// Fatal stop and processor identification.
//
// stop() is the one way out on an unrecoverable error: the registered stop
// callbacks run once (the last registered first), the message is shown in a
// "Fatal Error" box (and written to standard error) and the process ends with
// exit code 1. A callback that stops again goes straight to the message box.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int STOP_MESSAGE_MAX = 255;  // longer messages are cut

using Stop_callback = void (*)();

void add_stop_callback(Stop_callback callback);

[[noreturn]] void stop(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A null caption gives "Fatal Error".
[[noreturn]] void stop_titled(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The common road of both, with the process's exit code chosen by the caller
// (0 for a deliberate end such as no network session chosen).
[[noreturn]] void vstop_titled(int exit_code, const char* caption, const char* format, va_list args);

// Tests: a sink receives (caption, message, exit code) in place of the message
// box and the exit; it may throw to get back to the test. If it returns, the
// process ends as usual. Answers the previous sink; null restores the default.
using Stop_sink = void (*)(const char* caption, const char* message, int exit_code);
Stop_sink stop_set_sink(Stop_sink sink);
// Tests: forgets the callbacks and the stopping flag, as at process start.
void stop_reset();

extern std::int32_t cpu_has_mmx;  // 1 when the processor has MMX; 0 until identified
void cpu_identify();
