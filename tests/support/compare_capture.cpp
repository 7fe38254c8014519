// compare_capture CAPTURE.png REFERENCE.png [FRAME.png]: compares a capture of
// a real window with a reference frame drawn headless, within the reference
// tests' tolerance. The capture is a window (the frame below its menu bar) or
// a full screen showing the frame scaled to fit; FRAME.png, when given,
// receives the frame read out of the capture, to look at. Exit 0 on a match,
// 1 on a difference, 2 on a usage or file error.

#include <cstdio>
#include <string>

#include "support/raster_png.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s CAPTURE.png REFERENCE.png [FRAME.png]\n", argv[0]);
        return 2;
    }
    const korv_test::RgbImage capture = korv_test::read_png(argv[1]);
    const korv_test::RgbImage reference = korv_test::read_png(argv[2]);
    if (capture.width == 0 || reference.width == 0) {
        std::fprintf(stderr, "cannot read %s\n", capture.width == 0 ? argv[1] : argv[2]);
        return 2;
    }
    const korv_test::RgbImage frame = korv_test::frame_in_capture(capture, reference.width, reference.height);
    if (argc == 4 && !korv_test::write_png(frame, argv[3])) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 2;
    }
    const std::string why = korv_test::compare_images(frame, reference, argv[2]);
    if (!why.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}
