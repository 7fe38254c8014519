/*
 * Ends the program after running the registered callbacks, formatting a message, and offering it
 * to an optional sink before the message box. The stop variants all funnel into vstop_titled. CPU
 * detection for MMX also lives here.
 */
#include "core/stop.h"

#include <cstdio>
#include <cstdlib>

#include "core/list.h"
#include "platform/cpuinfo.h"
#include "platform/window.h"

std::int32_t cpu_has_mmx = 0;

namespace {

sList_node* stop_callbacks = nullptr;
bool stopping = false;
Stop_sink sink = nullptr;

}  // namespace

void add_stop_callback(Stop_callback callback)
{
    if (!stop_callbacks) {
        list_init_pools();
        stop_callbacks = list_new();
    }
    // The function pointer is stored as an integer and cast back when the list is walked.
    list_push_head(reinterpret_cast<std::uintptr_t>(callback), stop_callbacks);
}

void vstop_titled(int exit_code, const char* caption, const char* format, va_list args)
{
    if (!stopping) {
        // Set before the walk, so a callback that itself stops the program goes straight to the
        // message instead of running the callbacks again.
        stopping = true;
        if (stop_callbacks) {
            for (sList_node* n = stop_callbacks->next; n != stop_callbacks; n = n->next)
                reinterpret_cast<Stop_callback>(n->data)();
        }
    }
    char message[STOP_MESSAGE_MAX + 1];
    if (format)
        std::vsnprintf(message, sizeof message, format, args);
    else
        std::snprintf(message, sizeof message, "No Message");
    if (!caption)
        caption = "Fatal Error";
    // A sink that returns does not prevent the message box and the exit.
    if (sink)
        sink(caption, message, exit_code);
    plat_message_box(caption, message, Plat_box::exclamation);
    std::exit(exit_code);
}

void stop(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vstop_titled(1, nullptr, format, args);
}

void stop_titled(const char* caption, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vstop_titled(1, caption, format, args);
}

Stop_sink stop_set_sink(Stop_sink new_sink)
{
    Stop_sink old = sink;
    sink = new_sink;
    return old;
}

// Drops the callbacks without running them and lets a later stop run newly registered ones.
void stop_reset()
{
    if (stop_callbacks)
        list_free(stop_callbacks);
    stop_callbacks = nullptr;
    stopping = false;
}

void cpu_identify()
{
    cpu_has_mmx = 0;
    std::uint32_t regs[4];
    // Leaf 1 is queried only if supported; bit 23 is its MMX flag, and otherwise the result stays
    // 0.
    if (plat_cpuid_max() >= 1 && plat_cpuid(1, regs))
        cpu_has_mmx = (regs[3] >> 23) & 1;
}
