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
