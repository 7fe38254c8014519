/*
 * Keeps settings as text in the platform's store, with numbers formatted into or parsed out of a
 * fixed buffer on the way. The number functions go through the two text functions, which alone
 * call the platform. A number reader writes to the caller's variable only after the text has
 * passed its checks, so a default put there beforehand survives an absent or bad value.
 */
#include "Code/objects/registry.h"

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/settings.h"

Game_settings settings;

namespace {

// Numbers are read and written in the C locale's form ("0.5", never "0,5").
struct C_numbers {
    // A copy, because a later setlocale call may overwrite the text that the query returned.
    std::string saved;
    C_numbers()
    {
        const char* now = std::setlocale(LC_NUMERIC, nullptr);
        saved = now ? now : "C";
        std::setlocale(LC_NUMERIC, "C");
    }
    ~C_numbers() { std::setlocale(LC_NUMERIC, saved.c_str()); }
};

}  // namespace

std::int32_t write_registry_float(const char* section, const char* name, const char* format, float v)
{
    C_numbers c;
    char text[REGISTRY_VALUE_MAX];
    std::snprintf(text, sizeof text, format, double(v));
    return write_registry_value(section, name, text);
}

std::int32_t read_registry_value(const char* section, const char* name, char out[REGISTRY_VALUE_MAX])
{
    out[0] = 0;
    std::string value;
    if (!plat_registry_read(section, name, &value))
        return 0;
    std::snprintf(out, REGISTRY_VALUE_MAX, "%s", value.c_str());
    return 1;
}

std::int32_t write_registry_value(const char* section, const char* name, const char* text)
{
    return plat_registry_write(section, name, text) ? 1 : 0;
}

bool registry_text_counts(const char* text) { return text[0] && std::strcmp(text, " ") != 0; }

std::int32_t write_registry_number(const char* section, const char* name, std::int32_t value)
{
    char text[REGISTRY_VALUE_MAX];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    return write_registry_value(section, name, text);
}

std::int32_t read_registry_number(const char* section, const char* name, std::int32_t* out)
{
    char text[REGISTRY_VALUE_MAX];
    std::int64_t v;
    // Parsing into 64 bits lets a stored 3000000000 be seen as out of range and refused, where a
    // 32-bit read could not tell.
    if (!read_registry_value(section, name, text) || !registry_text_counts(text) ||
        std::sscanf(text, "%" SCNd64, &v) != 1 || v < INT32_MIN || v > INT32_MAX)
        return 0;
    *out = std::int32_t(v);
    return 1;
}

std::int32_t read_registry_float(const char* section, const char* name, float* out)
{
    C_numbers c;
    char text[REGISTRY_VALUE_MAX];
    float v;
    // "%f" also accepts "inf" and "nan", so those are refused after parsing.
    if (!read_registry_value(section, name, text) || !registry_text_counts(text) ||
        std::sscanf(text, "%f", &v) != 1 || !std::isfinite(v))
        return 0;
    *out = v;
    return 1;
}
