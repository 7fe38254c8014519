// The notice lines a test compares whole, with what it expects of them.
#pragma once

#include <string>
#include <vector>

#include "Code/objects/notices.h"

namespace korv_test {

// The lines held now, the oldest first.
inline std::vector<std::string> notice_lines()
{
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < notice_count(); ++i)
        lines.emplace_back(notice_text(i));
    return lines;
}

// One line, or none for "".
inline std::vector<std::string> one_notice(const char* text)
{
    return *text ? std::vector<std::string>{text} : std::vector<std::string>{};
}

}  // namespace korv_test
