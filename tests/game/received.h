// The messages a test's listener objects received, in order, to compare with
// what the test expects (gtest prints them as receiver:message(args)).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/symbol.h"
#include "World/class.h"
#include "World/object.h"

namespace korv_test {

struct Received {
    Object_id receiver;
    std::string message;
    std::vector<Msg> args;
    bool operator==(const Received&) const = default;
};

inline void PrintTo(const Received& r, std::ostream* os)
{
    *os << r.receiver << ":" << r.message << "(";
    for (Msg a : r.args)
        *os << a << " ";
    *os << ")";
}

// The name of the message being handled.
inline const char* selector_name() { return method_selector(current_selector())->name; }

}  // namespace korv_test
