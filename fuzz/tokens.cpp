// Fuzzes the token readers over arbitrary text.
#include "core/tokens.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("tokens.txt", data, size);
    sfile* f = sfopen(fuzz::folder_path(), "tokens.txt", "r");
    if (!f)
        return 0;
    char buf[16];
    std::int32_t i;
    std::uint32_t u;
    float x;
    std::int32_t three[3];
    // Each reader in turn; a pass that reads nothing skips one character so the
    // loop always ends.
    for (int pass = 0; !sfeof(f) && pass < 100000; ++pass) {
        int read = 0;
        switch (pass % 10) {
        case 0: read = sfread_int(f, &i); break;
        case 1: read = sfread_hex(f, &i); break;
        case 2: read = sfread_token(f, buf, sizeof buf); break;
        case 3: read = sfread_quoted(f, buf, sizeof buf); break;
        case 4: read = sfread_word(f, buf, sizeof buf); break;
        case 5: read = sfread_bracketed(f, '(', ')', buf, sizeof buf); break;
        case 6: read = sfgets(f, buf, sizeof buf); break;
        case 7: read = sfskip_line(f); break;
        case 8: read = sfread_uint(f, &u) + sfread_float(f, &x); break;
        case 9: read = sfio_int3(f, 1, three); break;
        }
        if (!read)
            sfgetc(f);
    }
    sfclose(f);
    return 0;
}
