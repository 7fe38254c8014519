// The star field (see starfield.h).

#include "Code/objects/starfield.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/random.h"
#include "Graph/gdriver.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "World/base.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

std::int32_t starmap_loaded = 0;
// Set again from the view width at each draw: 2 means every second star of an octant is projected.
std::int32_t star_step = 2;

namespace {

// List k holds the k-th group of the file, and draw_stars culls it by octant_sign[k], so the
// file's groups have to follow the order of that table.
std::array<std::vector<sStar>, STARMAP_OCTANTS> octants;
std::array<sColour, STAR_COLOURS> colours{};
std::string error_text;
bool load_refused = false;  // a refused file is not read again until free_starmap
std::int32_t visible_octants = 0, hidden_octants = 0;

// The signs of x, y and z follow the bits of the index, highest first: 5 is 101 in binary and
// gives {1, -1, 1}.
constexpr std::int32_t octant_sign[STARMAP_OCTANTS][3] = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
                                                          {1, -1, -1},  {1, -1, 1},  {1, 1, -1},  {1, 1, 1}};

void build_colours()
{
    for (std::int32_t i = 0; i < STAR_COLOURS; ++i) {
        sColour c{255, 255, 255, 255};
        // The first 32 colours stay white. Each later one has one or two channels lowered to
        // between 192 and 255, picked by i % 6: entry 32 gives 2, so its blue is changed. Each of
        // these takes one number from random_next.
        if (i >= 32) {
            const auto b = static_cast<std::uint8_t>(192 + random_next() % 64);
            switch (i % 6) {
            case 0: c.red = b; break;
            case 1: c.green = b; break;
            case 2: c.blue = b; break;
            case 3: c.red = c.green = b; break;
            case 4: c.green = c.blue = b; break;
            default: c.red = c.blue = b; break;
            }
        }
        colours[i] = c;
    }
}

// The file's words in order; numbers are read from them with range checks.
class Words {
public:
    explicit Words(const std::vector<std::uint8_t>& bytes) : text_(bytes.begin(), bytes.end()) {}
    bool word(std::string& out)
    {
        // The cast matters: isspace is undefined for a negative char, which a byte above 127 can
        // become.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
        if (at_ >= text_.size())
            return false;
        const std::size_t start = at_;
        while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
        out.assign(text_, start, at_ - start);
        return true;
    }
    // The whole word must be a number, so "12a" fails at the end test and an overflowing value at
    // errno. The word is consumed even on failure, and out may then hold a value that must not be
    // used.
    bool number(long low, long high, long& out)
    {
        std::string w;
        if (!word(w))
            return false;
        errno = 0;
        char* end = nullptr;
        out = std::strtol(w.c_str(), &end, 10);
        return errno == 0 && end != w.c_str() && *end == '\0' && out >= low && out <= high;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

// Returns 0 so that a caller can return the refusal directly. It also drops the octants read so
// far, so a broken file leaves no partial star field.
std::int32_t refuse(const char* name, const std::string& why)
{
    for (auto& o : octants)
        o.clear();
    error_text = std::string(name) + ": " + why;
    std::fprintf(stderr, "%s\n", error_text.c_str());
    load_refused = true;
    return 0;
}

std::int32_t read_octants(const char* name, Words& in)
{
    for (std::int32_t k = 0; k < STARMAP_OCTANTS; ++k) {
        long count = 0;
        if (!in.number(0, STARMAP_MAX_STARS, count))
            return refuse(name, "octant " + std::to_string(k) + ": no star count from 0 to " +
                                    std::to_string(STARMAP_MAX_STARS));
        std::vector<sStar>& o = octants[k];
        // The count has passed its range check, which bounds the memory a malformed file can ask
        // for.
        o.resize(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            long v[4] = {};
            for (long& c : v)
                if (!in.number(-32768, 32767, c))
                    return refuse(name, "octant " + std::to_string(k) + " star " + std::to_string(i) +
                                            ": not four numbers from -32768 to 32767");
            o[i] = {static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2]),
                    static_cast<std::int16_t>(v[3])};
        }
    }
    return 1;
}

// A star turned into view space; depth and the screen point in the graphics
// library's quarter pixels. False when it lies behind the eye or off the view.
bool project_star(const sStar& s, const GMatrix& v, std::int32_t& qx, std::int32_t& qy)
{
    // Scaled coordinates reach 2^23 in size, so a product with a matrix element of 256 or more
    // could leave 32 bits; hence the 64-bit sums. No eye position is subtracted: stars turn with
    // the view but do not shift as the viewer moves.
    const std::int64_t p[3] = {std::int64_t{s.x} * 256, std::int64_t{s.y} * 256, std::int64_t{s.z} * 256};
    auto dot = [&](int row) { return p[0] * v.m[row * 3] + p[1] * v.m[row * 3 + 1] + p[2] * v.m[row * 3 + 2]; };
    std::int64_t depth = dot(2);
    if (depth <= 0)
        return false;
    depth = gscreen.shifting ? depth >> (gscreen.zoom_shift + 10) : depth / std::max(gscreen.zoom_divisor, 1);
    // Tested again because scaling can bring a small positive depth to 0, which would divide by
    // zero below: with zoom_shift 0, 1023 >> 10 is 0.
    if (depth <= 0)
        return false;
    const std::int64_t x = gscreen.centre_qx + dot(0) / depth;
    const std::int64_t y = gscreen.centre_qy - dot(1) / depth;
    // The margin of 4 is one whole pixel at the right and bottom edges. With view_right at 1280
    // the largest x kept is 1275. The range test comes before the casts to 32 bits.
    if (x < gscreen.view_left || x >= gscreen.view_right - 4 || y < gscreen.view_top || y >= gscreen.view_bottom - 4)
        return false;
    qx = static_cast<std::int32_t>(x);
    qy = static_cast<std::int32_t>(y);
    return true;
}

// The colour points into the colours table, so a batch must be handed out before the table is
// built again.
struct Kept_star {
    std::int32_t qx, qy;
    const sColour* colour;
};
using Batch_out = void (*)(const std::vector<Kept_star>& batch);

// The per-frame walk both paths share: culls octants, projects every
// star_step-th star and hands the kept ones over in batches.
void draw_stars(Batch_out out)
{
    const Object_id viewer = viewer_object();
    if (!object_class(viewer))
        return;
    const std::int32_t width = view_geometry(gscreen.width, gscreen.height, view_border).view_width;
    // Narrower views draw fewer stars: a width of 200 takes every fifth, 320 every third and 640
    // every second.
    star_step = width <= 200 ? 5 : width <= 320 ? 3 : 2;
    // Loads on the first draw. Without the load_refused test a bad file would be read again every
    // frame; after a refusal the octants are empty and nothing is drawn.
    if (!starmap_loaded && !load_refused)
        load_starmap(nullptr, nullptr);
    const sWorld* w = world_part_of(viewer);
    // Used for the culling direction, its third row being the forward axis. The projection below
    // takes gview.viewer_matrix in either case.
    const GMatrix& m = w && w->matrix ? *w->matrix : gview.viewer_matrix;
    const std::int64_t f[3] = {m.m[6], m.m[7], m.m[8]};
    visible_octants = hidden_octants = 0;
    std::vector<Kept_star> batch;
    batch.reserve(STAR_BATCH);
    for (std::int32_t k = 0; k < STARMAP_OCTANTS; ++k) {
        const auto& sign = octant_sign[k];
        // Compares the forward axis with the octant's diagonal. Looking straight along +z, the
        // four octants with z sign -1 give a negative sum and are skipped whole.
        if (f[0] * sign[0] + f[1] * sign[1] + f[2] * sign[2] < 0) {
            ++hidden_octants;
            continue;
        }
        ++visible_octants;
        const std::vector<sStar>& o = octants[k];
        for (std::size_t i = 0; i < o.size(); i += static_cast<std::size_t>(star_step)) {
            // The colour follows the star's index in its octant, not its place in the batch, so a
            // star keeps its colour as others enter or leave the view.
            Kept_star s{0, 0, &colours[i % STAR_COLOURS]};
            if (!project_star(o[i], gview.viewer_matrix, s.qx, s.qy))
                continue;
            batch.push_back(s);
            // pixel_batch and point_batch copy into arrays of STAR_BATCH elements, so a batch must
            // go out as soon as it reaches that size.
            if (batch.size() == STAR_BATCH) {
                out(batch);
                batch.clear();
            }
        }
        if (!batch.empty()) {
            out(batch);
            batch.clear();
        }
    }
}

void pixel_batch(const std::vector<Kept_star>& batch)
{
    GPoint2D points[STAR_BATCH];
    const sColour* cs[STAR_BATCH];
    const auto n = static_cast<std::int32_t>(batch.size());
    for (std::int32_t i = 0; i < n; ++i) {
        // Quarter pixels become whole ones: 1275 >> 2 is 318.
        points[i] = {batch[i].qx >> 2, batch[i].qy >> 2};
        cs[i] = batch[i].colour;
    }
    gfx_driver_slots.drv_pixel_list(n, points, cs);
}

std::uint32_t colour_word(const sColour& c)
{
    // Packs flag, red, green and blue from the high byte down: flag 255, red 200 and the rest 255
    // give 0xFFC8FFFF.
    return std::uint32_t{c.flag} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

void point_batch(const std::vector<Kept_star>& batch)
{
    // Vertex depths are world units whatever the element's scale shift, so
    // the far plane is the far distance itself, less the divisor.
    const std::int32_t divisor = gscreen.shifting ? 1 << (gscreen.zoom_shift + 10) : gscreen.zoom_divisor;
    const std::int32_t depth = gscreen.far_distance - divisor;
    GVertex v[STAR_BATCH] = {};
    const auto n = static_cast<std::int32_t>(batch.size());
    for (std::int32_t i = 0; i < n; ++i) {
        // Positions stay in quarter pixels here, unlike in pixel_batch.
        v[i].x = batch[i].qx;
        v[i].y = batch[i].qy;
        v[i].z = depth;
        v[i].colour = colour_word(*batch[i].colour);
        v[i].specular = 0xFF000000u;  // black, no fog
    }
    raster_select_no_texture();
    gfx_driver_slots.drv_points_3d(n, v);
}

}  // namespace

std::int32_t load_starmap(const spath* path, const char* name)
{
    // Done before anything can fail, so star_colour has its table even after a refused load.
    build_colours();
    if (!name)
        name = STARMAP_FILE;
    if (!path)
        path = data_spath;
    // Whatever an earlier load left is dropped before this one reads.
    for (auto& o : octants)
        o.clear();
    starmap_loaded = 0;
    std::vector<std::uint8_t> bytes;
    if (!path || !sfread_whole(path, name, bytes))
        return refuse(name, "cannot be opened");
    Words in(bytes);
    std::string word;
    long version = 0;
    if (!in.word(word) || word != "STARMAP")
        return refuse(name, "does not begin with STARMAP");
    // The wide range lets other versions parse and then fail the comparison; a word that is no
    // number gets the same message.
    if (!in.number(-2147483647L, 2147483647L, version) || version != 2)
        return refuse(name, "Invalid Version 2 FSM");
    // read_octants has already recorded the refusal. Words after the last octant are not looked
    // at.
    if (!read_octants(name, in))
        return 0;
    error_text.clear();
    load_refused = false;
    starmap_loaded = 1;
    return 1;
}

void draw_starmap()
{
    draw_stars(pixel_batch);
}

void draw_starmap_3d()
{
    draw_stars(point_batch);
}

std::int32_t free_starmap()
{
    for (auto& o : octants) {
        o.clear();
        // clear alone keeps the capacity; this asks for the memory back.
        o.shrink_to_fit();
    }
    starmap_loaded = 0;
    // Lifts the block set by refuse, so the next draw tries the file again.
    load_refused = false;
    // The number of octants culled by the last draw that had a viewer, not a count of what was
    // freed.
    return hidden_octants;
}

const char* starmap_error()
{
    return error_text.c_str();
}

const sStar* star_octant(std::int32_t k, std::int32_t* count)
{
    if (k < 0 || k >= STARMAP_OCTANTS) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = static_cast<std::int32_t>(octants[k].size());
    // Points into the octant's own list, so it holds until the next load or free_starmap. For an
    // empty octant it must not be read through; the count is then 0.
    return octants[k].data();
}

const sColour* star_colour(std::int32_t i)
{
    return i >= 0 && i < STAR_COLOURS ? &colours[i] : nullptr;
}

std::int32_t stars_visible_octants()
{
    return visible_octants;
}
