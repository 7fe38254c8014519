// imgconv: turns PNG pictures into the game's picture formats.
//
//   imgconv sur in.png out.sur [--mips N] [--rle] [--indexed] [--texture] [--version V]
//   imgconv pcx in.png out.pcx [--rgb]
//
// "sur" writes a surface texture file with one class-0 format (BGRA8888, or
// 8-bit indices with a palette) and a mip chain of N levels after level 0;
// --texture marks it as a texture and, for BGRA8888, adds the indexed copy
// that palettised-only devices read (class 3). "pcx" writes an 8-bit PCX with a palette,
// or with --rgb a 24-bit three-plane PCX.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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
    // Version 3 keeps the chain down to 1 x 1 for readers that skip levels;
    // the others store exactly the levels they name.
    std::vector<tk::Image> levels{img};
    while (!(levels.back().w == 1 && levels.back().h == 1) && (version == 3 || int(levels.size()) <= mips))
      levels.push_back(tk::half_size(levels.back()));
    file.mip_count = std::min(mips, int(levels.size()) - 1);
    if (indexed) {
      file.formats.push_back(tk::indexed_texture_format(levels));
      file.formats.back().format_class = 0;
    } else {
      tk::SurFormat fmt;
      for (const tk::Image& level : levels) fmt.levels.push_back(level.bgra);
      file.formats.push_back(std::move(fmt));
      if (texture) file.formats.push_back(tk::indexed_texture_format(levels));
    }
    for (tk::SurFormat& fmt : file.formats) fmt.rle = rle;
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
