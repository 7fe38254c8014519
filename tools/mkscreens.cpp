// Draws the PNG sources of the game's full-screen pictures and replay
// indicators: flat bands of colour, a star field from a fixed seed, a planet
// and a title in the DejaVu fonts, so the same bytes come out on every run.
//   mkscreens <font.ttf> <picture folder> <indicator folder> [<dialog folder>]
// Pictures are 640 x 480 (the start, loading, game-over, game-complete,
// network-loading and mission pictures); indicators are 32 x 32. With a
// dialog folder, the high-score window's 320 x 200 background is written
// there as the bitmap "Hi_score.bmp".
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

namespace {

struct Rgb {
    int r, g, b;
};

void put(tk::Image& img, int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= img.w || y >= img.h)
        return;
    std::uint8_t* p = img.at(x, y);
    p[0] = static_cast<std::uint8_t>(c.b);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(c.r);
    p[3] = 255;
}

tk::Image blank(int w, int h)
{
    tk::Image img;
    img.w = w;
    img.h = h;
    img.bgra.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return img;
}

// Horizontal bands from `top` to `bottom` colour, `bands` steps.
void sky(tk::Image& img, Rgb top, Rgb bottom, int bands)
{
    for (int y = 0; y < img.h; ++y) {
        const int band = y * bands / img.h;
        const Rgb c{top.r + (bottom.r - top.r) * band / (bands - 1), top.g + (bottom.g - top.g) * band / (bands - 1),
                    top.b + (bottom.b - top.b) * band / (bands - 1)};
        for (int x = 0; x < img.w; ++x)
            put(img, x, y, c);
    }
}

void stars(tk::Image& img, unsigned seed, int count)
{
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % static_cast<unsigned>(img.w));
        seed = seed * 1103515245u + 12345u;
        const int y = static_cast<int>((seed >> 8) % static_cast<unsigned>(img.h));
        const int v = 160 + static_cast<int>((seed >> 4) % 96);
        put(img, x, y, {v, v, v});
    }
}

// A planet lit from the upper left in `steps` flat shades.
void planet(tk::Image& img, int cx, int cy, int radius, Rgb lit, int steps)
{
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy > double(radius) * radius)
                continue;
            const double lx = dx + radius * 0.5, ly = dy + radius * 0.5;
            const double d = std::sqrt(lx * lx + ly * ly) / (radius * 1.6);
            const int shade = std::min(steps - 1, static_cast<int>(d * steps));
            const int k = steps - shade;
            put(img, x, y, {lit.r * k / steps, lit.g * k / steps, lit.b * k / steps});
        }
}

void box(tk::Image& img, int x0, int y0, int x1, int y1, Rgb c)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            put(img, x, y, c);
}

// The code points of a UTF-8 string; a byte that starts no sequence stands for itself.
std::vector<int> code_points(const std::string& s)
{
    std::vector<int> codes;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        int code = extra ? lead & (0x3f >> extra) : lead;
        std::size_t n = 1;
        for (; n <= static_cast<std::size_t>(extra) && i + n < s.size() &&
               (static_cast<unsigned char>(s[i + n]) & 0xc0) == 0x80;
             ++n)
            code = code << 6 | (static_cast<unsigned char>(s[i + n]) & 0x3f);
        if (n != static_cast<std::size_t>(extra) + 1) {  // cut short: the lead byte alone
            code = lead;
            n = 1;
        }
        codes.push_back(code);
        i += n;
    }
    return codes;
}

// Draws `s` (UTF-8) at `size` pixels, centred unless `x` is given; a line wider
// than the picture less a margin is drawn smaller until it fits.
bool text(tk::Image& img, const std::string& ttf, int size, const std::string& s, int y, Rgb c, int x = -1)
{
    const std::vector<int> codes = code_points(s);
    std::vector<tk::Glyph> glyphs;
    auto glyph_of = [&](int code) -> const tk::Glyph* {
        for (const tk::Glyph& g : glyphs)
            if (g.code == code)
                return &g;
        return nullptr;
    };
    int width = 0;
    for (;; size -= 2) {
        glyphs.clear();
        std::string error;
        if (!tk::render_glyphs(ttf, size, codes, glyphs, error)) {
            std::fprintf(stderr, "mkscreens: %s\n", error.c_str());
            return false;
        }
        width = 0;
        for (int code : codes) {
            const tk::Glyph* g = glyph_of(code);
            if (!g) {
                std::fprintf(stderr, "mkscreens: the font has no glyph U+%04X for \"%s\"\n", code, s.c_str());
                return false;
            }
            width += g->advance;
        }
        if (width <= img.w - 40 || size <= 12)
            break;
    }
    int pen = x >= 0 ? x : (img.w - width) / 2;
    for (int code : codes) {
        const tk::Glyph* g = glyph_of(code);
        for (int row = 0; row < g->rows; ++row)
            for (int col = 0; col < g->advance; ++col)
                if (g->bits[static_cast<std::size_t>(row) * g->stride() + col / 8] & (0x80 >> (col % 8))) {
                    // A dark edge under and right of each stroke keeps the title readable.
                    put(img, pen + col + 2, y + g->y_offset + row + 2, {0, 0, 0});
                    put(img, pen + col, y + g->y_offset + row, c);
                }
        pen += g->advance;
    }
    return true;
}

bool save(const tk::Image& img, const std::string& path)
{
    if (tk::save_png(path, img))
        return true;
    std::fprintf(stderr, "mkscreens: cannot write %s\n", path.c_str());
    return false;
}

// A 32 x 32 indicator: a framed symbol, bright or dim for the two blink phases.
tk::Image indicator(bool camera, bool bright)
{
    tk::Image img = blank(32, 32);
    const Rgb frame = bright ? Rgb{255, 255, 255} : Rgb{110, 110, 110};
    const Rgb mark = camera ? (bright ? Rgb{80, 200, 255} : Rgb{30, 80, 110})
                            : (bright ? Rgb{255, 60, 40} : Rgb{110, 30, 20});
    box(img, 0, 0, 31, 1, frame);
    box(img, 0, 30, 31, 31, frame);
    box(img, 0, 0, 1, 31, frame);
    box(img, 30, 0, 31, 31, frame);
    if (camera) {
        box(img, 6, 11, 21, 22, mark);  // the body
        for (int i = 0; i < 6; ++i)      // the lens hood
            box(img, 22, 13 - i / 2, 22 + i, 20 + i / 2, mark);
    } else {
        planet(img, 16, 16, 9, mark, 1);  // the recording light
    }
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: mkscreens <font.ttf> <picture folder> <indicator folder> [<dialog folder>]\n");
        return 2;
    }
    const std::string ttf = argv[1], pictures = std::string(argv[2]) + "/", marks = std::string(argv[3]) + "/";
    const Rgb gold{255, 210, 90}, pale{220, 230, 255};
    bool ok = true;

    struct Picture {
        const char* name;
        Rgb top, bottom;
        Rgb world;
        int planet_x, planet_y, radius;
        const char* title;
        int title_y;
    };
    const Picture list[] = {
        {"korv", {0, 0, 24}, {40, 20, 90}, {90, 140, 255}, 470, 330, 150, "KORVASTEL", 90},
        {"load", {0, 0, 0}, {10, 30, 50}, {120, 200, 160}, 520, 120, 70, "", 0},
        {"loadnet", {0, 0, 0}, {40, 10, 40}, {220, 120, 220}, 120, 140, 80, "ARENA", 60},
        {"gameover", {30, 0, 0}, {0, 0, 0}, {200, 70, 40}, 500, 380, 120, "", 0},
        {"complete", {0, 10, 30}, {0, 60, 80}, {250, 220, 120}, 540, 100, 60, "", 0},
        // The levels' briefing pictures, one for each language: the eighth
        // letter of the name is the language's (the game puts it in). Their
        // titles are the levels' names in that language's game definition
        // (GAME.DEF, GAMED.DEF, GAMEF.DEF), in capitals. Level 2's briefing
        // is a film (make_media.sh).
        {"level01e", {0, 0, 10}, {20, 40, 60}, {150, 170, 190}, 160, 360, 110, "TRAINING HALL", 40},
        {"level01d", {0, 0, 10}, {20, 40, 60}, {150, 170, 190}, 160, 360, 110, "ÜBUNGSHALLE", 40},
        {"level01f", {0, 0, 10}, {20, 40, 60}, {150, 170, 190}, 160, 360, 110, "SALLE D'ENTRAÎNEMENT", 40},
        {"level03e", {0, 0, 0}, {60, 0, 40}, {255, 80, 200}, 320, 380, 120, "CORE BREACH", 40},
        {"level03d", {0, 0, 0}, {60, 0, 40}, {255, 80, 200}, 320, 380, 120, "KERNBRUCH", 40},
        {"level03f", {0, 0, 0}, {60, 0, 40}, {255, 80, 200}, 320, 380, 120, "BRÈCHE DU NOYAU", 40},
        // The network game's joiner shows it when the session's host is gone.
        {"sesslost", {20, 0, 10}, {0, 0, 0}, {120, 60, 160}, 150, 360, 90, "SESSION LOST", 200},
    };
    unsigned seed = 7;
    std::string level;  // a level's pictures in the other languages share its stars
    for (const Picture& p : list) {
        tk::Image img = blank(640, 480);
        sky(img, p.top, p.bottom, 8);
        const std::string name = p.name;
        const bool same_level = name.size() == 8 && name.compare(0, 7, level) == 0;
        if (!same_level)
            seed += 101;
        level = name.size() == 8 ? name.substr(0, 7) : "";
        stars(img, seed, 180);
        planet(img, p.planet_x, p.planet_y, p.radius, p.world, 6);
        if (*p.title)
            ok = text(img, ttf, 48, p.title, p.title_y, std::string(p.name) == "korv" ? gold : pale) && ok;
        ok = save(img, pictures + p.name + ".png") && ok;
    }
    const struct {
        const char* name;
        bool camera, bright;
    } marks_list[] = {
        {"cam132", true, true}, {"cam232", true, false}, {"rpl132", false, true}, {"rpl232", false, false}};
    for (const auto& m : marks_list)
        ok = save(indicator(m.camera, m.bright), marks + m.name + ".png") && ok;
    if (argc == 5) {
        // Under the table: names at x 10 and 160 from y 40, the Ok button at y 165.
        tk::Image img = blank(320, 200);
        sky(img, {0, 0, 20}, {30, 10, 60}, 6);
        stars(img, 4242, 90);
        planet(img, 280, 175, 60, {90, 140, 255}, 4);
        ok = text(img, ttf, 20, "HALL OF FAME", 6, gold) && ok;
        const std::string path = std::string(argv[4]) + "/Hi_score.bmp";
        if (!tk::save_bmp(path, img)) {
            std::fprintf(stderr, "mkscreens: cannot write %s\n", path.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
