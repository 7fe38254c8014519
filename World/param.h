// Parameter blocks: the parenthesised keys and values of an object's world-file
// record, read item by item by its class's `fd_read` (":radius 5 :label "a b"").
// Also the small helpers with which state files store quoted text.
//
// Every reader takes the size of its output and never writes past it; reading
// past the end of a block gives an empty token. A value that is the very last
// token of a block is read but reported as absent (answer 0), so blocks are
// written with a blank before the closing parenthesis. Blanks and tabs separate
// tokens; line ends do not, so a block is written on one line.
#pragma once

#include "core/fileio.h"

#include <cstddef>
#include <cstdint>

constexpr int PARAM_BLOCK_MAX = 1024;  // characters of text
constexpr int PARAM_TOKEN_MAX = 1023;  // characters of one token

struct sParam_block {
    std::int32_t size;  // characters of text; -1 marks a block that failed to read
    std::int32_t pos;   // index of the next character
    char text[PARAM_BLOCK_MAX + 1];
};

// Fills a block from text (cut at PARAM_BLOCK_MAX characters), read position 0.
void param_set_text(sParam_block* block, const char* text);

// The next token into out (size bytes, always terminated, cut to fit); answers
// 1 while text remains after it, 0 once the block is used up (then out is empty
// if nothing was left to read).
int param_next_token(sParam_block* block, char* out, std::size_t size);
// T/t gives 1, F/f gives 0, else the decimal value; 0 and out unchanged when the
// token was the last.
int param_read_int(sParam_block* block, std::int32_t* out);
int param_read_float(sParam_block* block, float* out);
int param_read_string(sParam_block* block, char* out, std::size_t size);
// Rewinds and reads tokens until one equals key (case counts); 1 when found with
// text after it, the block left behind the key; else rewinds again, 0.
int param_find_key(sParam_block* block, const char* key);

// A double quote, the text, a double quote and a line end (no escaping).
int write_quoted_string(const char* text, sfile* f);
// The text between double quotes after blanks, at most length characters into
// a buffer of length + 1; answers the count, or -1 (buffer terminated) when the
// text is not quoted or a line end, a zero or the end of file comes first.
int read_quoted_string(char* buffer, int length, sfile* f);
// Reads past tabs, line ends and blanks; answers the next character (-1 at end).
int skip_blanks(sfile* f);
// Reads up to and including c; 1 when c was found.
int skip_to_char(sfile* f, int c);
