// The framework's command line: options introduced by '-' or '/', their first
// letter upper-cased; words the framework does not know go to the program.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_window.h"
#include "Graph/texfile.h"
#include "platform/netplay.h"

std::int32_t app_texture_detail = 0;
std::int32_t app_ramp_size = 0;
// Holds the text after -FD, cut to 63 characters and a terminator.
char app_card_vendor[64] = "";

namespace {

// toupper is undefined for negative values, which a plain char above 127 can have; hence the
// unsigned cast.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The decimal number at the start of a text; 0 without one, clamped to 32 bits.
std::int32_t decimal(const char* text)
{
    // strtoll itself saturates, so even a longer digit string ends at the 32-bit limits. Text
    // after the digits is ignored: "12ab" gives 12.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// One option word (with its '-' or '/'); 0 ends the program.
std::int32_t framework_option(const char* word)
{
    GConfig& g = app.gconfig;
    // A bare "-" has the terminator here and falls to the default case. Further characters are
    // read only once the one before has matched, so no read passes the end of the word.
    switch (upper(word[1])) {
    case 'B': g.depth = 8; return 1;
    case 'C': app_option_c = 1; return 1;
    case 'D': {
        const char c = upper(word[2]);
        // The test for 0 is needed because strchr also finds the terminator, which would let a
        // bare -D through. Accepted letters change nothing.
        if (c == 0 || !std::strchr("CDFLOPS", c))
            stop("Unknown debug option -D%s", word + 2);
        return 1;
    }
    case 'F':
        switch (upper(word[2])) {
        case 'C': g.flags |= 0x100; break;
        case 'D':
            std::snprintf(app_card_vendor, sizeof app_card_vendor, "%s", word + 3);
            svc_select_card_quirks(word + 3);
            break;
        case 'F': app.no_startup_picture = 1; break;
        // Clears the bit that app_resume_steps tests before it repaints the main window.
        case 'I': g.flags &= ~0x04u; break;
        case 'M': g.flags |= 0x400; break;
        case 'P': g.flags |= 0x2000; break;
        case 'R': g.flags |= 0x200; break;
        case 'S': g.flags |= 0x40; break;
        case 'T':
            // The material ramp takes 2 to 32 steps: another size is ignored.
            if (const std::int32_t size = decimal(word + 3); size >= 2 && size <= 32) {
                app_ramp_size = size;
                svc_set_ramp_size(size);
            }
            break;
        case 'V': g.flags |= 0x80; break;
        default: break;  // other -F letters are ignored
        }
        return 1;
    case 'G':
        // Only one digit counts: -GM25 stores 2. Without a digit -GM is accepted and has no
        // effect.
        if (upper(word[2]) == 'M' && std::isdigit(static_cast<unsigned char>(word[3])))
            app_option_gm = word[3] - '0';
        else if (upper(word[2]) == 'T')
            app_option_gt = 1;
        return 1;
    case 'M': app_option_m = decimal(word + 2); return 1;
    case 'N':
        // Without a session GUID from the set-up function the option is accepted but play stays
        // local.
        if (app.session_guid && app.session_guid_size)
            app_network = 1;
        return 1;
    case 'R':
        switch (word[2]) {  // the digit is taken as it is
        case '1': g.width = 1024, g.height = 768; break;
        case '3': g.width = 320, g.height = 200; break;
        case '4': g.width = 400, g.height = 300; break;
        case '5': g.width = 512, g.height = 384; break;
        case '6': g.width = 640, g.height = 480; break;
        case '8': g.width = 800, g.height = 600; break;
        default: stop("Unknown resolution option: %s", word);
        }
        return 1;
    // A missing or negative number gives 0.
    case 'T':
        // At most every mip level a texture file can hold is dropped.
        app_texture_detail = std::clamp(decimal(word + 2), 0, SURF_MAX_MIPS);
        svc_set_texture_detail(app_texture_detail);
        return 1;
    case 'V':
        switch (upper(word[2])) {
        case 'D':
            // Bits 0x08 and 0x10 exclude each other: with 0x10 set, -VDH leaves only 0x08 of the
            // pair, and a plain -VD clears both. The last such option wins.
            g.screen_type = 5;
            switch (upper(word[3])) {
            case 'H': g.flags = (g.flags | 0x08) & ~0x10u; break;
            case 'M': g.flags = (g.flags | 0x10) & ~0x08u; break;
            default: g.flags &= ~0x18u; break;
            }
            return 1;
        case 'S': g.screen_type = 1; return 1;
        default: stop("Unrecognised video mode option -V%s", word[2] ? word + 2 : "");
        }
    case 'W': g.flags &= ~0x02u; return 1;
    case '~': g.flags |= 0x1000; return 1;
    default:
        // The hook gets the word in its original case, and its 0 ends the program.
        if (!app.option_hook)
            stop("Unknown option on command line %s", word);
        return app.option_hook(word + 1);
    }
}

}  // namespace

// Splits at white space only; quote marks are ordinary characters and reach the argument hook with
// the word. The first 0 ends the parse, leaving later words unread and the effects of earlier ones
// in place.
std::int32_t app_parse_command_line(const char* text)
{
    if (!text)
        return 1;
    const std::string line = text;
    std::string::size_type at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        // Trailing spaces end here, so the word below has at least one character.
        if (at >= line.size())
            break;
        std::string::size_type end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        const std::string word = line.substr(at, end - at);
        at = end;
        std::int32_t go_on;
        if (word[0] == '-' || word[0] == '/') {
            go_on = framework_option(word.c_str());
        } else {
            if (!app.argument_hook)
                stop("Unknown option on command line %s", word.c_str());
            go_on = app.argument_hook(word.c_str());
        }
        if (!go_on)
            return 0;
    }
    return 1;
}

// An existing path that starts with '/' is put in quotes, because app_parse_command_line would
// take it for an option: /tmp/a would be read as -T. A lone "/" is left as it is.
std::string app_command_line(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // With an error code exists() reports failure as false instead of throwing, and the word
        // stays unquoted.
        std::error_code ignored;
        if (word.size() > 1 && word[0] == '/' && std::filesystem::exists(word, ignored))
            word = '"' + word + '"';
        if (i > 1)
            line += ' ';
        line += word;
    }
    return line;
}

void app_net_port_from_environment()
{
    if (const char* port = std::getenv("KORV_NET_PORT")) {
        const long p = std::strtol(port, nullptr, 10);
        // Text without a number gives 0 and is ignored. The upper limit matters because the cast
        // would wrap: 70000 would become port 4464.
        if (p > 0 && p <= 65535)
            plat_net_set_port(static_cast<std::uint16_t>(p));
    }
}
