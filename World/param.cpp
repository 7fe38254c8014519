// Parameter blocks and quoted state-file text (see param.h).

#include "World/param.h"

#include "core/tokens.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Reads "2.5" as 2.5 even where the program's locale writes a decimal comma, under which plain
// strtod would stop at the 2. The locale object is made once and kept; if that fails, strtod has
// to do.
double c_locale_strtod(const char* text)
{
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return c_locale ? ::strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

}  // namespace

void param_set_text(sParam_block* block, const char* text)
{
    if (!block)
        return;
    // A null text gives an empty block. At most PARAM_BLOCK_MAX characters are kept, which leaves
    // the array's last place for the terminator.
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<std::size_t>(PARAM_BLOCK_MAX))
        n = PARAM_BLOCK_MAX;
    if (n)
        std::memcpy(block->text, text, n);
    block->text[n] = '\0';
    block->size = static_cast<std::int32_t>(n);
    block->pos = 0;
}

// With ":radius 5 " (size 10) the first call stops at pos 7 and answers 1, the second reads "5",
// stops at 9 and answers 1, and the third finds only the blank and answers 0. Without that last
// blank the size is 9 and "5" itself comes back with 0.
int param_next_token(sParam_block* block, char* out, std::size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!block || block->size <= 0 || block->pos < 0 || block->pos >= block->size)
        return 0;
    const std::int32_t end = block->size < PARAM_BLOCK_MAX ? block->size : PARAM_BLOCK_MAX;
    std::size_t n = 0;
    // Characters that do not fit are dropped while pos still moves on, so the tail of a long token
    // is not taken for the next one.
    auto put = [&](char c) {
        if (out && n + 1 < size)
            out[n++] = c;
    };
    char c = block->text[block->pos++];
    while ((c == ' ' || c == '\t') && block->pos < end)
        c = block->text[block->pos++];
    if (c == ' ' || c == '\t') {
        // only blanks were left
    } else if (c == '(' || c == ')') {
        put(c);
    } else {
        // A quoted token keeps its blanks, but a tab or a bracket ends it as it ends a plain word.
        char terminator = c == '"' ? '"' : ' ';
        if (c != '"')
            put(c);
        while (block->pos < end) {
            char next = block->text[block->pos];
            if (next == terminator || next == '\t' || next == '(' || next == ')')
                break;
            put(next);
            ++block->pos;
        }
        // The closing quote is consumed here; left in place it would open a new quoted token at
        // the next call.
        if (terminator == '"' && block->pos < end && block->text[block->pos] == '"')
            ++block->pos;
    }
    if (out && size)
        out[n] = '\0';
    return block->pos < end;
}

int param_read_int(sParam_block* block, std::int32_t* out)
{
    char token[PARAM_TOKEN_MAX + 1];
    if (!param_next_token(block, token, sizeof token))
        return 0;
    std::int32_t v;
    // The first letter alone decides, so "True" and "t" both give 1. Numbers keep their low 32
    // bits: 4294967295 becomes -1.
    if (token[0] == 'T' || token[0] == 't')
        v = 1;
    else if (token[0] == 'F' || token[0] == 'f')
        v = 0;
    else
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoll(token, nullptr, 10)));
    if (out)
        *out = v;
    return 1;
}

int param_read_float(sParam_block* block, float* out)
{
    char token[PARAM_TOKEN_MAX + 1];
    if (!param_next_token(block, token, sizeof token))
        return 0;
    if (out) {
        // "nan" reads as 0 like any other word that is no number: callers
        // turn the value into whole numbers.
        const double v = c_locale_strtod(token);
        *out = std::isnan(v) ? 0.0f : static_cast<float>(v);
    }
    return 1;
}

int param_read_string(sParam_block* block, char* out, std::size_t size)
{
    return param_next_token(block, out, size);
}

int param_find_key(sParam_block* block, const char* key)
{
    if (!block || !key)
        return 0;
    block->pos = 0;
    char token[PARAM_TOKEN_MAX + 1];
    for (;;) {
        int more = param_next_token(block, token, sizeof token);
        // Every token is compared, values as well as keys. The test of token[0] keeps an empty key
        // from matching the empty token at the end of a block.
        if (std::strcmp(token, key) == 0 && token[0]) {
            if (more)
                return 1;
            break;
        }
        if (!more)
            break;
    }
    block->pos = 0;
    return 0;
}

int write_quoted_string(const char* text, sfile* f)
{
    if (!f || !f->stream)
        return 0;
    return std::fprintf(f->stream, "\"%s\"", text ? text : "") >= 0 && sfwrite_newline(f);
}

int read_quoted_string(char* buffer, int length, sfile* f)
{
    if (!buffer || length < 0)
        return -1;
    buffer[0] = '\0';
    int c;
    do
        c = sfgetc(f);
    while (c == '\t' || c == '\n' || c == '\r' || c == ' ');
    // The character goes back, so the caller can read the item in another way.
    if (c != '"') {
        sfungetc(f, c);
        return -1;
    }
    int n = 0;
    for (;;) {
        c = sfgetc(f);
        if (c == '"') {
            buffer[n] = '\0';
            return n;
        }
        // The length test follows the quote test, so text of exactly length characters passes:
        // with length 3, "abc" answers 3, while "abcd" answers -1 and leaves abc in the buffer.
        if (c < 0 || c == '\n' || c == '\r' || c == 0 || n >= length) {
            buffer[n] = '\0';
            return -1;
        }
        buffer[n++] = static_cast<char>(c);
    }
}

int skip_blanks(sfile* f)
{
    int c;
    do
        c = sfgetc(f);
    while (c == '\t' || c == '\n' || c == '\r' || c == ' ');
    return c;
}

int skip_to_char(sfile* f, int c)
{
    for (;;) {
        int got = sfgetc(f);
        if (got < 0)
            return 0;
        if (got == c)
            return 1;
    }
}
