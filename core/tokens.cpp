// Token reading and writing of text data files (see tokens.h).

#include "core/tokens.h"

#include "core/symbol.h"

#include <cinttypes>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace {

bool is_space(int c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == ' ';
}

int get(sfile* f)
{
    return sfgetc(f);
}

void unget(sfile* f, int c)
{
    if (c >= 0)
        sfungetc(f, c);
}

using C_locale = Sfio_c_locale;

bool stream_ok(const sfile* f)
{
    return f && f->stream;
}

// Writes at most limit characters of text (up to its terminator).
bool put_text(sfile* f, const char* text, std::size_t limit)
{
    std::size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n == 0 || std::fwrite(text, 1, n, f->stream) == n;
}

}  // namespace

Sfio_c_locale::Sfio_c_locale()
{
    // Made once and kept for the whole run. If it cannot be made, old_ stays null, the thread
    // keeps its locale and the destructor does nothing.
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    if (c_locale)
        old_ = ::uselocale(c_locale);
}

Sfio_c_locale::~Sfio_c_locale()
{
    if (old_)
        ::uselocale(static_cast<locale_t>(old_));
}

void sfskip_separators(sfile* f)
{
    // Each pass takes either one comment or one run of white space, and the loop ends after a pass
    // that dropped nothing. For two blanks, "# x", a line feed and "12", the first pass drops the
    // blanks, the second the comment, and the third finds '1', puts it back and returns.
    for (;;) {
        int c = get(f);
        if (c == '#') {
            do
                c = get(f);
            while (c >= 0 && c != '\n');
            if (c < 0)
                return;
            c = get(f);
            if (c != '\r')
                unget(f, c);
            continue;
        }
        unget(f, c);
        int dropped = 0;
        for (;;) {
            c = get(f);
            if (!is_space(c))
                break;
            ++dropped;
        }
        unget(f, c);
        if (!dropped)
            return;
    }
}

int sfread_int(sfile* f, std::int32_t* out)
{
    if (!stream_ok(f))
        return 0;
    sfskip_separators(f);
    // Unsigned arithmetic lets overlong input wrap without undefined behaviour: "4294967297" ends
    // as 1. For "-5" the digits give 5 and 0u - 5 is 4294967291, which becomes -5. One sign is
    // taken, before the first digit; a lone sign is consumed although the answer is 0.
    std::uint32_t value = 0;
    bool negative = false, signed_ = false;
    int digits = 0;
    for (;;) {
        int c = get(f);
        if (c >= '0' && c <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
            ++digits;
        } else if ((c == '-' || c == '+') && digits == 0 && !signed_) {
            signed_ = true;
            negative = c == '-';
        } else {
            unget(f, c);
            break;
        }
    }
    if (out)
        *out = digits ? static_cast<std::int32_t>(negative ? 0u - value : value) : 0;
    return digits > 0;
}

int sfread_uint(sfile* f, std::uint32_t* out)
{
    if (!stream_ok(f))
        return 0;
    sfskip_separators(f);
    C_locale c;
    std::uint32_t v = 0;
    if (std::fscanf(f->stream, "%" SCNu32, &v) != 1)
        return 0;
    if (out)
        *out = v;
    return 1;
}

int sfread_hex(sfile* f, std::int32_t* out)
{
    if (!stream_ok(f))
        return 0;
    sfskip_separators(f);
    // Neither a sign nor a "0x" prefix is known here: "0x1F" succeeds with 0 and leaves "x1F" in
    // the stream. "ff" gives 15 * 16 + 15 = 255, and beyond eight digits only the last eight
    // count.
    std::uint32_t value = 0;
    int digits = 0;
    for (;;) {
        int c = get(f);
        int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) {
            unget(f, c);
            break;
        }
        value = value * 16u + static_cast<std::uint32_t>(d);
        ++digits;
    }
    if (out)
        *out = static_cast<std::int32_t>(value);
    return digits > 0;
}

int sfread_float(sfile* f, float* out)
{
    if (!stream_ok(f))
        return 0;
    sfskip_separators(f);
    C_locale c;
    float v = 0;
    if (std::fscanf(f->stream, "%f", &v) != 1)
        return 0;
    if (out)
        *out = v;
    return 1;
}

int sfio_int3(sfile* f, int mode, std::int32_t* values)
{
    if (!stream_ok(f) || !values)
        return 0;
    // Separators are not skipped here: fscanf passes over white space but stops at a '#' comment,
    // and values read before a failure are already stored.
    C_locale c;
    if (mode == 1)
        return std::fscanf(f->stream, "%" SCNd32 " %" SCNd32 " %" SCNd32, &values[0], &values[1], &values[2]) == 3;
    // The shortest output, "0 0 0 ", has six characters, so a complete write always gives more
    // than 5.
    return std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 " ", values[0], values[1], values[2]) > 5;
}

int sfread_quoted(sfile* f, char* buffer, std::size_t size)
{
    if (!stream_ok(f) || !buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    sfskip_separators(f);
    int c = get(f);
    if (c != '"') {
        unget(f, c);
        return 0;
    }
    std::size_t n = 0;
    // A backslash makes the next character plain text, so \" gives a quote and \n the letter n.
    // The closing quote is tested before the room left: with size 4, "abc" still fits, while
    // "abcd" is cut to abc, consumes the d and fails.
    for (;;) {
        c = get(f);
        if (c == '\\')
            c = get(f);
        else if (c == '"')
            break;
        if (c < 0 || n + 1 >= size) {
            buffer[n] = '\0';
            return 0;
        }
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    return 1;
}

int sfread_token(sfile* f, char* buffer, std::size_t size)
{
    if (!stream_ok(f) || !buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    sfskip_separators(f);
    // The first character above a blank selects word or quoted. A word ends before a blank or
    // control character; quoted text may hold blanks but ends before a tab or line end. Once size
    // - 1 characters are stored the loop ends, the rest stays in the stream and the answer is
    // still 1.
    enum { none, word, quoted } state = none;
    bool after_backslash = false;
    std::size_t n = 0;
    while (n + 1 < size) {
        int c = get(f);
        if (c < 0)
            break;
        bool accepted = c == '\t' || c == '\n' || c == '\r' || c >= 32;
        if (!accepted) {
            unget(f, c);
            break;
        }
        if (state == none) {
            if (c <= 32)
                continue;
            if (c == '"') {
                state = quoted;
                continue;
            }
            state = word;
            buffer[n++] = static_cast<char>(c);
            continue;
        }
        if (state == word) {
            if (c <= 32) {
                unget(f, c);
                break;
            }
            buffer[n++] = static_cast<char>(c);
            continue;
        }
        if (c < 32) {
            unget(f, c);
            break;
        }
        if (c == '"') {
            if (!after_backslash)
                break;  // the closing quote is consumed
            // The backslash was stored when it was read, so the quote overwrites it: a\"b becomes
            // a"b. after_backslash is set only after a store, so n is at least 1.
            buffer[n - 1] = '"';
            after_backslash = false;
            continue;
        }
        if (c == '\\' && after_backslash)
            continue;  // a run of backslashes is one
        buffer[n++] = static_cast<char>(c);
        after_backslash = c == '\\';
    }
    buffer[n] = '\0';
    return n > 0;
}

int sfread_symbol(sfile* f, sSymbol** out)
{
    if (!stream_ok(f))
        return 0;
    sfskip_separators(f);
    int c = get(f);
    unget(f, c);
    // strchr also matches its string's terminator, so a zero byte is refused just like a digit.
    if (c < 0 || std::strchr("#0123456789+-\"", c))
        return 0;
    constexpr int longest = 256;
    char name[longest + 1];
    int n = 0;
    for (;;) {
        // A name counts only when a delimiter follows it; the end of the file gives nil and 0. The
        // length test comes before the delimiter test, so the longest name accepted has 255
        // characters.
        c = get(f);
        if (c < 0 || n == longest)
            break;
        if (is_space(c) || c == '(' || c == ')') {
            if (n == 0)
                break;  // a delimiter first is consumed
            unget(f, c);
            name[n] = '\0';
            if (out)
                *out = getsym(name);
            return 1;
        }
        name[n++] = static_cast<char>(c);
    }
    if (out)
        *out = nil;
    return 0;
}

int sfread_word(sfile* f, char* buffer, std::size_t size)
{
    if (!stream_ok(f) || !buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    sfskip_separators(f);
    std::size_t n = 0;
    // Reads at most size characters, one more than it can store, so that the blank after a full
    // word is still seen and consumed. With size 4, "abc " succeeds; "abcd" leaves abc, drops the
    // d and answers 0.
    for (std::size_t i = 0; i < size; ++i) {
        int c = get(f);
        if (c < 0)
            break;
        if (is_space(c)) {
            buffer[n] = '\0';
            return 1;
        }
        if (n + 1 < size)
            buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    return 0;
}

int sfread_bracketed(sfile* f, int open, int close, char* buffer, std::size_t size)
{
    if (!stream_ok(f) || !buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    sfskip_separators(f);
    int c = get(f);
    if (c != open) {
        unget(f, c);
        return 0;
    }
    int depth = 1;
    std::size_t n = 0;
    for (;;) {
        c = get(f);
        if (c < 0)
            break;
        // Inner pairs are kept in the text and only counted: (a(b)c) takes depth through 1, 2, 1,
        // 0 and yields a(b)c. Testing close first lets open and close be the same character.
        if (c == close) {
            if (--depth == 0) {
                buffer[n] = '\0';
                return 1;
            }
        } else if (c == open) {
            ++depth;
        }
        if (n + 1 >= size)
            break;  // never more than size - 1 characters
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    return 0;
}

int sfskip_line(sfile* f)
{
    if (!stream_ok(f))
        return 0;
    int c;
    do
        c = get(f);
    while (c >= 0 && c != '\r' && c != '\n');
    // The answer is 1 only when a line feed was consumed, alone or right after a carriage return.
    // After a lone carriage return the next character goes back and the answer is 0.
    if (c == '\r')
        c = get(f);
    if (c == '\n')
        return 1;
    unget(f, c);
    return 0;
}

int sfgets(sfile* f, char* buffer, std::size_t size)
{
    if (!stream_ok(f) || !buffer || size == 0)
        return 0;
    std::size_t n = 0;
    for (;;) {
        int c = get(f);
        if (c < 0) {
            buffer[n] = '\0';
            return n > 0;
        }
        if (c == '\n' || c == '\r') {
            int next = get(f);
            if (next != (c == '\n' ? '\r' : '\n'))
                unget(f, next);
            buffer[n] = '\0';
            return 1;
        }
        // With size 4, "abcdef" comes out as abc, then def. A size of at least 2 is needed to move
        // forward through a line.
        if (n + 1 >= size) {
            unget(f, c);  // the rest of the line stays for the next call
            buffer[n] = '\0';
            return 1;
        }
        buffer[n++] = static_cast<char>(c);
    }
}

int sfwrite_int(sfile* f, const std::int32_t* value)
{
    if (!stream_ok(f) || !value)
        return 0;
    return std::fprintf(f->stream, "%" PRId32 " ", *value) > 0;
}

int sfwrite_uint(sfile* f, const std::uint32_t* value)
{
    if (!stream_ok(f) || !value)
        return 0;
    return std::fprintf(f->stream, "%" PRIu32 " ", *value) > 0;
}

int sfwrite_float(sfile* f, const float* value)
{
    if (!stream_ok(f) || !value)
        return 0;
    C_locale c;
    return std::fprintf(f->stream, "%f ", static_cast<double>(*value)) > 0;
}

int sfwrite_word(sfile* f, const char* text, std::size_t size)
{
    if (!stream_ok(f) || !text)
        return 0;
    // The width only pads on the left and never cuts. With size 6, "abc" is written as two blanks,
    // abc and the closing blank.
    int width = size > 0 ? static_cast<int>(size - 1) : 0;
    return std::fprintf(f->stream, "%*s ", width, text) > 0;
}

int sfwrite_quoted(sfile* f, const char* text, std::size_t size)
{
    if (!stream_ok(f) || !text)
        return 0;
    bool ok = std::fputc('"', f->stream) != EOF;
    // The limit counts characters of the text, not the added backslashes. Escaping quotes and
    // backslashes is what lets sfread_quoted() restore the text.
    for (std::size_t i = 0; ok && size > 0 && i < size - 1 && text[i]; ++i) {
        if (text[i] == '"' || text[i] == '\\')
            ok = std::fputc('\\', f->stream) != EOF;
        ok = ok && std::fputc(static_cast<unsigned char>(text[i]), f->stream) != EOF;
    }
    return ok && std::fputc('"', f->stream) != EOF;
}

int sfwrite_bracketed(sfile* f, int open, int close, const char* text, std::size_t size)
{
    if (!stream_ok(f) || !text)
        return 0;
    // Nothing is escaped, so sfread_bracketed() gets the text back only if the brackets inside it
    // are balanced.
    return std::fputc(open, f->stream) != EOF && put_text(f, text, size > 0 ? size - 1 : 0) &&
           std::fputc(close, f->stream) != EOF;
}

int sfwrite_newline(sfile* f)
{
    if (!stream_ok(f))
        return 0;
    // A text-mode stream turns the line feed into CR LF itself.
    return std::fputs(f->binary ? "\r\n" : "\n", f->stream) != EOF;
}

int sfputs(sfile* f, const char* text)
{
    if (!stream_ok(f) || !text)
        return 0;
    return std::fputs(text, f->stream) != EOF && sfwrite_newline(f);
}
