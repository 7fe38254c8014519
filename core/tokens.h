// Token reading and writing of the text data files (world, shape, animation and
// map files, rules, high scores, the sound journal).
//
// Between any two tokens the readers skip white space and '#' comment lines
// ('#' starts a comment only where a token could start). Each reader leaves the
// character that ended its token in the stream. Line ends "\n", "\r\n" and
// "\n\r" are all accepted. Readers answer 1 on success and 0 on failure and
// never stop the program; every buffer they fill stays terminated. Writers put
// a token and a blank; sfwrite_newline() ends a line.
//
// Numbers are read and written in the C locale; decimal integers wrap modulo
// 2^32 on overlong digit runs.
#pragma once

#include "core/fileio.h"

#include <cstddef>
#include <cstdint>

struct sSymbol;

// While alive, formatted stdio of this thread runs in the C locale, whatever
// the process locale is (so "%f" writes and reads a decimal point).
class Sfio_c_locale {
public:
    Sfio_c_locale();
    ~Sfio_c_locale();
    Sfio_c_locale(const Sfio_c_locale&) = delete;
    Sfio_c_locale& operator=(const Sfio_c_locale&) = delete;

private:
    void* old_ = nullptr;
};

void sfskip_separators(sfile* f);

int sfread_int(sfile* f, std::int32_t* out);    // out may be null
int sfread_uint(sfile* f, std::uint32_t* out);
int sfread_hex(sfile* f, std::int32_t* out);    // out may be null
int sfread_float(sfile* f, float* out);
// mode 1 reads three integers; any other mode writes them.
int sfio_int3(sfile* f, int mode, std::int32_t* values);
int sfread_quoted(sfile* f, char* buffer, std::size_t size);
int sfread_token(sfile* f, char* buffer, std::size_t size);
// A name up to white space or a parenthesis, interned; 0 (out left alone) at a
// number, a sign or a quote; 0 with out = nil when no name could be read.
int sfread_symbol(sfile* f, sSymbol** out);
int sfread_word(sfile* f, char* buffer, std::size_t size);
int sfread_bracketed(sfile* f, int open, int close, char* buffer, std::size_t size);
int sfskip_line(sfile* f);
int sfgets(sfile* f, char* buffer, std::size_t size);

int sfwrite_int(sfile* f, const std::int32_t* value);
int sfwrite_uint(sfile* f, const std::uint32_t* value);
int sfwrite_float(sfile* f, const float* value);
int sfwrite_word(sfile* f, const char* text, std::size_t size);
int sfwrite_quoted(sfile* f, const char* text, std::size_t size);
int sfwrite_bracketed(sfile* f, int open, int close, const char* text, std::size_t size);
int sfwrite_newline(sfile* f);
int sfputs(sfile* f, const char* text);
