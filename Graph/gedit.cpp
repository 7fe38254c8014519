/*
 * Edits the geometry of existing elements in place and turns single polygons into new elements of
 * their own. Scaling and normal averaging gather the points of a polygon or shape into one shared
 * list, so a point used by several polygons is handled once; split elements recurse into their
 * parts, which refill that list. Breaking pushes the source's matrix, and the piece builder reads
 * the current matrix to place the piece. After points move, polygon normals have to be refreshed
 * before point normals, which are built from them.
 */
#include "Graph/gedit.h"

#include <algorithm>
#include <vector>

#include "core/list.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "Graph/graster.h"

namespace {

std::vector<GPoint*> seen;  // reused: distinct points of one element

// Clamps in double before the cast, because converting an out-of-range double to an integer is
// undefined. The cast truncates toward zero, so 5 and -5 at factor 0.5 give 2 and -2.
std::int32_t scaled(std::int32_t v, double f)
{
    const double r = double(v) * f;
    return static_cast<std::int32_t>(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

GVector scaled(const GVector& v, double f)
{
    return {scaled(v.x, f), scaled(v.y, f), scaled(v.z, f)};
}

// Appends without clearing, so a caller clears once and can then collect a whole chain. The clamp
// keeps a bad count from indexing past the fourth point.
void collect(const GPolygon* p)
{
    for (int i = 0; i < std::clamp(p->count, 0, 4); ++i)
        if (std::find(seen.begin(), seen.end(), p->points[i]) == seen.end())
            seen.push_back(p->points[i]);
}

void scale_points(double f)
{
    for (GPoint* q : seen)
        q->pos = scaled(q->pos, f);
}

// The parts form a ring whose head carries no part, so the walk ends on meeting the head again.
// The callback must not free its node, since n->next is read afterwards.
template <typename Each>
void each_part(GElement* e, Each each)
{
    sList_node* parts = e->shape()->parts;
    for (sList_node* n = parts->next; n != parts; n = n->next)
        each(reinterpret_cast<GElement*>(n->data));
}

GPoint* copy_point(const GPoint* q, const GVector& m)
{
    GPoint* c = new_gpoint();
    // The assignment below overwrites the whole record, so the fresh record's own stamp is saved
    // here and put back.
    const std::uint32_t stamp = c->stamp;
    *c = *q;
    c->pool_next = nullptr;
    c->stamp = stamp;
    c->pos = {q->pos.x - m.x, q->pos.y - m.y, q->pos.z - m.z};
    return c;
}

}  // namespace

std::int32_t scale_element(GElement* e, double f)
{
    if (!e)
        return 1;
    switch (e->state) {
    case E_POLYGON:
        seen.clear();
        collect(e->polygon());
        scale_points(f);
        e->radius = scaled(e->radius, f);
        e->order_radius = scaled(e->order_radius, f);
        break;
    case E_SHAPE:
        seen.clear();
        for (const GPolygon* p = e->shape()->chain; p; p = p->next)
            collect(p);
        scale_points(f);
        e->radius = scaled(e->radius, f);
        break;
    case E_SPLIT:
        each_part(e, [f](GElement* part) { scale_element(part, f); });
        e->radius = scaled(e->radius, f);
        break;
    default:
        break;
    }
    e->centre = scaled(e->centre, f);
    // The box scales with the points, so box tests of ray queries stay true.
    e->box_min = scaled(e->box_min, f);
    e->box_max = scaled(e->box_max, f);
    return 1;
}

std::int32_t compute_point_normals(GElement* e)
{
    if (!e)
        return 1;
    if (e->state == E_POLYGON) {
        const GPolygon* p = e->polygon();
        for (int i = 0; i < std::clamp(p->count, 0, 4); ++i)
            p->points[i]->normal = p->normal;
    } else if (e->state == E_SHAPE) {
        seen.clear();
        for (const GPolygon* p = e->shape()->chain; p; p = p->next)
            collect(p);
        for (GPoint* q : seen) {
            // Summed in 64 bits so that many normals cannot overflow. A polygon that names the
            // point twice still adds its normal once.
            std::int64_t x = 0, y = 0, z = 0;
            for (const GPolygon* p = e->shape()->chain; p; p = p->next) {
                const int n = std::clamp(p->count, 0, 4);
                if (std::find(p->points, p->points + n, q) != p->points + n) {
                    x += p->normal.x;
                    y += p->normal.y;
                    z += p->normal.z;
                }
            }
            GVector sum{narrow32(x), narrow32(y), narrow32(z)};
            normalise_vector(sum);
            q->normal = sum;
        }
    } else if (e->state == E_SPLIT) {
        each_part(e, [](GElement* part) { compute_point_normals(part); });
    }
    return 1;
}

std::int32_t refresh_element(GElement* e)
{
    if (!e || e->state != E_SHAPE)
        stop("Element type is not E_SHAPE in refresh element");
    // Polygons with fewer than three points span no plane and keep their old normal.
    for (GPolygon* p = e->shape()->chain; p; p = p->next)
        if (p->count >= 3)
            point_plane_normal(*p->points[1], *p->points[0], *p->points[2], p->normal);
    return 1;
}

// The source's orientation must be the current matrix on entry, as both break functions arrange.
GElement* copy_polygon_element(GElement* source, const GPolygon* p, std::int32_t double_sided)
{
    const std::int32_t k = source->shift;
    GVector m;
    GElement* e = new_element();
    e->state = E_SHAPE;
    e->draw = draw_shape_element;
    e->shift = k;
    e->user = source->user;
    // The piece's points are re-centred on m in the source's frame; its
    // position and centre offset take m turned into the world.
    if (source->state == E_POLYGON) {
        // A part of a split shape already knows its centre and radius.
        m = source->centre;
        e->radius = e->order_radius = source->radius;
    } else {
        const std::int32_t rho = polygon_bounds(p, nullptr, nullptr, m);
        // The bounds are in element units, so the radius is shifted up: 10 at shift 2 becomes 40.
        e->radius = e->order_radius = narrow32(std::int64_t{rho} << k);
    }
    GVector turned;
    rotate_by_current(m, turned);
    // With turned.x 100, shift 4 and a source at 5000, the piece lands at 5000 + 1600 = 6600.
    e->position = {narrow32(source->position.x + (std::int64_t{turned.x} << k)),
                   narrow32(source->position.y + (std::int64_t{turned.y} << k)),
                   narrow32(source->position.z + (std::int64_t{turned.z} << k))};
    e->centre = turned;
    e->box_min = {source->box_min.x - m.x, source->box_min.y - m.y, source->box_min.z - m.z};
    e->box_max = {source->box_max.x - m.x, source->box_max.y - m.y, source->box_max.z - m.z};
    GShape* shape = new_gshape();
    e->record = shape;
    GPolygon* copy = new_gpolygon_record();
    *copy = *p;
    // Without this the piece's chain would run on into the source's remaining polygons.
    copy->next = nullptr;
    copy->pool_next = nullptr;
    const int n = std::clamp(p->count, 0, 4);
    for (int i = 0; i < n; ++i) {
        // Points shared inside the source polygon stay shared in the copy.
        GPoint* earlier = nullptr;
        for (int j = 0; j < i; ++j)
            if (p->points[j] == p->points[i])
                earlier = copy->points[j];
        copy->points[i] = earlier ? earlier : copy_point(p->points[i], m);
    }
    shape->chain = copy;
    if (double_sided) {
        GPolygon* back = new_gpolygon_record();
        *back = *copy;
        back->next = nullptr;
        back->pool_next = nullptr;
        // Reverses the winding but keeps the first vertex: four points go 0, 3, 2, 1. Texture
        // coordinates move with their points, and both sides share the copied points.
        for (int i = 0; i < n; ++i) {
            const int from = i == 0 ? 0 : n - i;
            back->points[i] = copy->points[from];
            back->tex[i] = copy->tex[from];
        }
        back->normal = {-copy->normal.x, -copy->normal.y, -copy->normal.z};
        copy->next = back;
    }
    put_in_bucket(e);
    return e;
}

sList_node* break_shape_element(GElement* e, std::int32_t double_sided)
{
    if (!e || e->state != E_SHAPE)
        return nullptr;
    sList_node* list = list_new();
    // Pushed once for the whole chain, since the polygons of a shape share one matrix; a null
    // matrix stands for identity.
    push_matrix(e->matrix ? e->matrix : &identity_matrix);
    for (const GPolygon* p = e->shape()->chain; p; p = p->next)
        list_push_tail(reinterpret_cast<std::uintptr_t>(copy_polygon_element(e, p, double_sided)), list);
    pop_matrix();
    return list;
}

sList_node* break_split_element(GElement* e, std::int32_t double_sided)
{
    if (!e || e->state != E_SPLIT)
        return nullptr;
    sList_node* list = list_new();
    // Parts carry their own matrix and position, so the push and pop happen per part and nothing
    // is read from the matrix of e.
    each_part(e, [&](GElement* part) {
        push_matrix(part->matrix ? part->matrix : &identity_matrix);
        list_push_tail(reinterpret_cast<std::uintptr_t>(copy_polygon_element(part, part->polygon(), double_sided)),
                       list);
        pop_matrix();
    });
    return list;
}
