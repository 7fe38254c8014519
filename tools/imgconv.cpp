// imgconv: turns PNG pictures into the game's picture formats.
//
//   imgconv sur in.png out.sur [--mips N] [--rle] [--indexed] [--texture] [--version V]
//   imgconv pcx in.png out.pcx [--rgb]
//
// "sur" writes a surface texture file with one class-0 format (BGRA8888, or
// 8-bit indices with a palette) and a mip chain of N levels after level 0;
// --texture marks it as a texture. "pcx" writes an 8-bit PCX with a palette,
// or with --rgb a 24-bit three-plane PCX.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lib/toolkit.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: imgconv sur in.png out.sur [--mips N] [--rle] [--indexed] [--texture] [--version V]\n"
               "       imgconv pcx in.png out.pcx [--rgb]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string mode = argv[1], in = argv[2], out = argv[3];
  int mips = 0, version = 3;
  bool rle = false, indexed = false, texture = false, rgb = false;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mips" && i + 1 < argc) mips = std::atoi(argv[++i]);
    else if (a == "--version" && i + 1 < argc) version = std::atoi(argv[++i]);
    else if (a == "--rle") rle = true;
    else if (a == "--indexed") indexed = true;
    else if (a == "--texture") texture = true;
    else if (a == "--rgb") rgb = true;
    else return usage();
  }
  std::string error;
  tk::Image img;
  if (!tk::load_png(in, img, error)) {
    std::fprintf(stderr, "imgconv: %s\n", error.c_str());
    return 1;
  }
  tk::Bytes bytes;
  if (mode == "sur") {
    if (version < 1 || version > 3 || img.w > 65535 || img.h > 65535) return usage();
    tk::SurFile file;
    file.version = version;
    file.width = img.w;
    file.height = img.h;
    file.flags = texture ? 4 : 0;
    file.mip_distance = texture ? 64 : 0;
    tk::SurFormat fmt;
    fmt.indexed = indexed;
    fmt.rle = rle;
    if (indexed) fmt.palette = tk::palette_for(img);
    // Version 3 keeps the chain down to 1 x 1 for readers that skip levels;
    // the others store exactly the levels they name.
    tk::Image level = img;
    for (int l = 0;; ++l) {
      if (l > 0) {
        if ((level.w == 1 && level.h == 1) || (version != 3 && l > mips)) break;
        level = tk::half_size(level);
      }
      fmt.levels.push_back(indexed ? tk::to_indices(level, fmt.palette) : level.bgra);
      if (l <= mips) file.mip_count = l;
    }
    file.formats.push_back(std::move(fmt));
    bytes = tk::build_ssurface(file);
  } else if (mode == "pcx") {
    if (rgb) {
      bytes = tk::build_pcx_rgb(img);
    } else {
      tk::Palette pal = tk::palette_for(img);
      bytes = tk::build_pcx_indexed(img.w, img.h, tk::to_indices(img, pal), pal);
    }
  } else {
    return usage();
  }
  if (!tk::write_file(out, bytes, error)) {
    std::fprintf(stderr, "imgconv: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
