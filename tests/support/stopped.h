// stop() turned into an exception for tests: the sinks throw the message.
#pragma once

#include <string>

struct Stopped {
    std::string message;
};

inline void throw_on_stop(const char*, const char* message, int)
{
    throw Stopped{message};
}

// The message of the stop that f() ran into, "<no stop>" when it returned.
template <class F>
std::string stop_message(F f)
{
    try {
        f();
    } catch (const Stopped& s) {
        return s.message;
    }
    return "<no stop>";
}
