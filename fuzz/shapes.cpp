// Fuzzes the shape, animation and texture-list loaders: the first byte picks
// a text shape, a binary shape, or an animation (with its texture list, for
// the shape that holds textured polygons).
#include "core/list.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "shape_support.h"
#include "World/anim.h"
#include "World/shape.h"
#include "World/shptex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::fresh_engine();
    fuzz::shapes_once();
    const std::uint8_t kind = data[0] % 4;
    ++data;
    --size;
    // Has the same four points as the flat shape below, but its second polygon is "105 3 1 2 3"
    // instead of "f 2 2 3".
    static const char base[] = "1 ZRQShape 1 100 4 0 0 0 200 0 0 0 200 0 200 200 0 2 f 2 0 1 105 3 1 2 3";
    try {
        switch (kind) {
        case 0:
            fuzz::write_file("s.fsd", data, size);
            shape_free(shape_load("s.fsd", false));
            break;
        case 1:
            fuzz::write_file("s.FSB", data, size);
            shape_free(shape_load("s.FSB", true));
            break;
        case 2: {
            // Nothing here opens t.FTI directly: loading t.fsd brings it in by the shared name, so
            // both files must be written before shape_load.
            fuzz::write_file("t.FTI", data, size);
            fuzz::write_file("t.fsd", reinterpret_cast<const std::uint8_t*>(base), sizeof base - 1);
            shape_free(shape_load("t.fsd", false));
            break;
        }
        default: {
            static const char flat[] = "1 ZRQShape 1 100 4 0 0 0 200 0 0 0 200 0 200 200 0 2 f 2 0 1 f 2 2 3";
            fuzz::write_file("a.fsd", reinterpret_cast<const std::uint8_t*>(flat), sizeof flat - 1);
            sShape* s = shape_load("a.fsd", false);
            fuzz::write_file("a.FKF", data, size);
            sAnim_node* root = anim_load(s, "a.FKF");
            if (root) {
                // The time follows from the input's length, so it varies without using up a byte:
                // 10 bytes give -30, 100 bytes give 600, and anything under 15 bytes is negative.
                anim_set_time(root, static_cast<std::int32_t>(size) * 7 - 100);
                sList_node* parts = anim_split_parts(root, nullptr);
                // The list is a ring with parts as its head, so coming back to parts ends the
                // walk. The nodes hold the parts only as cast pointers, so each piece and part is
                // freed here before list_free.
                for (sList_node* n = parts->next; n != parts; n = n->next) {
                    auto* part = reinterpret_cast<sAnim_part*>(n->data);
                    shape_free_piece(part->piece);
                    delete part;
                }
                list_free(parts);
                anim_free(root);
            }
            shape_free(s);
            break;
        }
        }
    } catch (const fuzz::Stopped&) {
        // shapes_once does its work a single time per process, so the shape folder has to be
        // restored here for the next input.
        fuzz::shapes_after_stop();
    }
    return 0;
}
