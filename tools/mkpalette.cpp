// mkpalette: writes the game's text palette file and its inverse table.
//
//   mkpalette out.FCD out.FPI
//
// The text file lists 256 entries "index,RR,GG,BB" and then the flag of every
// entry other than 0. The inverse table holds, for every 15-bit colour
// (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3, the nearest entry of 1..254.
#include <cstdio>
#include <string>

#include "tools/lib/toolkit.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkpalette out.FCD out.FPI\n");
    return 2;
  }
  tk::Palette pal = tk::game_palette();
  std::string text = "# Korvastel display palette: index,red,green,blue in hexadecimal\n256\n";
  char line[64];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(line, sizeof line, "%d,%02X,%02X,%02X\n", i, pal.rgb[i * 3], pal.rgb[i * 3 + 1], pal.rgb[i * 3 + 2]);
    text += line;
  }
  text += "# flags of the entries\n255\n";
  for (int i = 1; i < 256; ++i) {
    std::snprintf(line, sizeof line, "%d,03\n", i);
    text += line;
  }
  tk::Bytes fpi(0x8000);
  for (int c = 0; c < 0x8000; ++c) {
    int r = (c >> 10) << 3, g = ((c >> 5) & 31) << 3, b = (c & 31) << 3;
    fpi[c] = static_cast<std::uint8_t>(tk::nearest_index(pal, r | r >> 5, g | g >> 5, b | b >> 5, 1, 254));
  }
  std::string error;
  if (!tk::write_file(argv[1], tk::Bytes(text.begin(), text.end()), error) || !tk::write_file(argv[2], fpi, error)) {
    std::fprintf(stderr, "mkpalette: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
