/*
 * Keeps the scene as elements sorted into buckets by distance from the viewer and draws them from
 * the farthest to the nearest, so near ones cover far ones. Elements, shapes, polygons and points
 * come from pools, and building an element copies the mesh into such records. Moving an element or
 * the viewer changes positions alone; the next draw_view_elements puts elements into their right
 * buckets before drawing. Each bucket is a circular list headed by its nearest element, while the
 * parents of split shapes wait in a separate list and their parts are drawn from the buckets.
 */
#include "Graph/gview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "core/pool.h"
#include "core/stop.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"

// These shifts follow from the range: 1024000 >> 2 is 256000, the first value not above 0x40000
// (262144), so coord_shift is 2. set_view_range works them out anew for other ranges.
GView_state gview = [] {
    GView_state v{};
    v.viewer_matrix = identity_matrix;
    v.range = 1024000;
    v.bucket_shift = 10;
    v.coord_shift = 2;
    return v;
}();

namespace {

// A free chain of records of type T, refilled VIEW_POOL_BLOCK at a time.
template <typename T>
struct Pool {
    T* free = nullptr;
    const char* message;

    T* take()
    {
        // Blocks taken here are not handed back to block_alloc's pool; given records wait in the
        // chain, so their memory stays readable.
        if (!free) {
            auto* block = static_cast<T*>(block_alloc(VIEW_POOL_BLOCK * sizeof(T)));
            if (!block)
                stop("%s", message);
            for (int i = 0; i < VIEW_POOL_BLOCK; ++i) {
                block[i].pool_next = free;
                free = &block[i];
            }
        }
        T* r = free;
        // The link must be read before the record is reset, because the reset clears it.
        free = r->pool_next;
        *r = T{};
        return r;
    }
    // The contents stay as they were until the record is taken again. The free marks, shift -1 in
    // a point and E_FREE in an element, rely on this.
    void give(T* r)
    {
        r->pool_next = free;
        free = r;
    }
};

Pool<GElement> elements{nullptr, "No memory for new view elements"};
Pool<GShape> shapes{nullptr, "No memory for new view shapes"};
Pool<GPolygon> polygons{nullptr, "No memory for new view polygons"};
Pool<GPoint> points{nullptr, "No memory for new view points"};

// Maps mesh point indices to new points while one element is being built. It owns nothing, and the
// next build overwrites it.
GPoint* scratch_table[SCRATCH_POINT_TABLE];

std::int64_t sub(std::int32_t a, std::int32_t b)
{
    // Two 32-bit positions can lie further apart than 32 bits hold, so the difference is widened
    // first.
    return std::int64_t{a} - b;
}

// position + (centre offset << k) - viewer, per component.
void viewer_offset(const GElement* e, std::int64_t& dx, std::int64_t& dy, std::int64_t& dz)
{
    // The centre offset is in the element's own scaled units, hence the shift. Position 100,
    // viewer 40, centre 5 and shift 3 give 60 + 40 = 100.
    const GVector c = element_centre_offset(e);
    dx = sub(e->position.x, gview.viewer.x) + (std::int64_t{c.x} << e->shift);
    dy = sub(e->position.y, gview.viewer.y) + (std::int64_t{c.y} << e->shift);
    dz = sub(e->position.z, gview.viewer.z) + (std::int64_t{c.z} << e->shift);
}

std::int32_t sat32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Inserts e into the circular list whose nearest element is `head`, in front
// of the first element of strictly greater key.
void list_insert(GElement*& head, GElement* e)
{
    if (!head) {
        e->next = e->prev = e;
        head = e;
        return;
    }
    const std::int64_t key = element_key(e);
    GElement* at = head;
    do {
        // Equal keys are passed over, so a newcomer goes behind older elements at the same
        // distance. Into keys 10, 20, 30 a new 20 goes just before the 30.
        if (element_key(at) > key)
            break;
        at = at->next;
    } while (at != head);
    // In front of `at`; when the walk came round, `at` is the head again and
    // e goes at the tail, which is the same place in a circle.
    e->next = at;
    e->prev = at->prev;
    at->prev->next = e;
    at->prev = e;
    // The walk ends at the head in two cases: e is nearer than all, or it belongs at the tail. The
    // second test tells them apart, and only the first moves the head.
    if (at == head && element_key(head) > key)
        head = e;
}

void list_take(GElement*& head, GElement* e)
{
    if (e->next == e) {
        head = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (head == e)
            head = e->next;
    }
    // Cleared links tell take_from_bucket that the element is in no list.
    e->next = e->prev = nullptr;
}

GPoint** take_point_table(const sShape_mesh* mesh, GShape* shape, std::int32_t own_points)
{
    const std::int32_t n = std::max(mesh->point_count, 0);
    if (own_points || n > SCRATCH_POINT_TABLE) {
        // At least one entry is allocated, even for an empty mesh. free_gshape repeats this size
        // when it frees the table, so the two must stay alike.
        auto** table = static_cast<GPoint**>(block_alloc(std::max<std::size_t>(1, n) * sizeof(GPoint*)));
        if (!table)
            stop("No memory for new view points");
        std::fill(table, table + n, nullptr);
        shape->points = table;
        shape->point_count = n;
        return table;
    }
    std::fill(scratch_table, scratch_table + n, nullptr);
    return scratch_table;
}

void free_point_if_used(GPoint* p)
{
    // Polygons of one shape share points, so a point may already have gone back through a
    // neighbour; shift -1 shows that and prevents a second return.
    if (p && p->shift != -1)
        free_gpoint(p);
}

void remove_part(GElement* e);

}  // namespace

GElement* new_element()
{
    return elements.take();
}

void free_element(GElement* e)
{
    // The mark makes a repeated remove_element do nothing, as long as the record has not been
    // taken again.
    e->state = E_FREE;
    elements.give(e);
}

GShape* new_gshape()
{
    return shapes.take();
}

GPolygon* new_gpolygon_record()
{
    return polygons.take();
}

GPoint* new_gpoint()
{
    GPoint* p = points.take();
    // One less than the current frame, so the stamp of a new point cannot match the frame being
    // drawn.
    p->stamp = gscreen.frame_counter - 1;
    return p;
}

void free_gpoint(GPoint* p)
{
    if (!p || p->shift == -1)
        return;
    p->shift = -1;
    points.give(p);
}

void free_gpolygon(GPolygon* p)
{
    for (int i = 0; i < 4; ++i)
        free_point_if_used(p->points[i]);
    polygons.give(p);
}

void free_gshape(GShape* s)
{
    // Frees polygons with their points, the point table and the order lists. The parts list of a
    // split shape is not handled here; remove_element empties and frees it first.
    for (GPolygon* p = s->chain; p;) {
        GPolygon* next = p->next;
        free_gpolygon(p);
        p = next;
    }
    if (s->points)
        block_free(s->points, std::max<std::size_t>(1, s->point_count) * sizeof(GPoint*));
    for (sList_node*& order : s->orders)
        if (order) {
            list_free(order);
            order = nullptr;
        }
    shapes.give(s);
}

std::int32_t element_bucket_index(const GElement* e)
{
    std::int64_t dx, dy, dz;
    viewer_offset(e, dx, dy, dz);
    const std::int64_t distance = approx_length({sat32(dx), sat32(dy), sat32(dz)});
    // Callback elements are placed by their near side, others by their far side. At distance 5000
    // with order radius 200 and shift 10, a shape gets 5200 >> 10 = 5, so bucket 6, and a callback
    // gets bucket 5.
    const std::int64_t sum = e->state == E_CALLBACK ? distance - e->order_radius : distance + e->order_radius;
    // A callback whose order radius exceeds its distance gives a negative sum and goes into the
    // nearest bucket.
    if (sum < 0)
        return 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>((sum >> gview.bucket_shift) + 1, VIEW_BUCKETS));
}

// Orders elements inside one bucket by the sum of the absolute offsets, which needs no root. An
// offset of 3, -4, 0 with order radius 2 gives 9.
std::int64_t element_key(const GElement* e)
{
    std::int64_t dx, dy, dz;
    viewer_offset(e, dx, dy, dz);
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) + (dz < 0 ? -dz : dz) + e->order_radius;
}

// The element must not be in a bucket yet, since its links are overwritten. highest_bucket and
// largest_reach can only grow here; remove_all_elements and init_view reset them.
void put_in_bucket(GElement* e)
{
    const std::int32_t b = element_bucket_index(e);
    gview.highest_bucket = std::max(gview.highest_bucket, b);
    const GVector c = element_centre_offset(e);
    const GVector offset{sat32(std::int64_t{c.x} << e->shift), sat32(std::int64_t{c.y} << e->shift),
                         sat32(std::int64_t{c.z} << e->shift)};
    gview.largest_reach = std::max<std::int32_t>(gview.largest_reach, sat32(std::int64_t{approx_length(offset)} + e->radius));
    list_insert(gview.buckets[b], e);
    e->bucket = b;
}

void take_from_bucket(GElement* e)
{
    // Bucket 0 or a null link means the element is not listed, so a repeated call does nothing.
    if (e->bucket < 1 || e->bucket > VIEW_BUCKETS || !e->next)
        return;
    list_take(gview.buckets[e->bucket], e);
    e->bucket = 0;
}

namespace {

// A shape colour as a polygon of the given model holds it.
sColour model_colour(const sColour* c, bool true_colour, std::uint8_t alpha)
{
    // White serves both models: the first byte, which holds the brightness when there is no true
    // colour, is 255 as well.
    if (!c)
        return {255, 255, 255, alpha};
    if (true_colour)
        return {c->blue, c->green, c->red, alpha};
    // Without true colour the strongest channel becomes the brightness, stored in the blue byte:
    // blue 10, green 200, red 50 gives 200, 0, 0.
    return {std::max({c->blue, c->green, c->red}), 0, 0, alpha};
}

}  // namespace

// Converts the colour again from its source when the display's colour capability has changed since
// the polygon was made. The flag byte is carried over, so an alpha set meanwhile survives.
void keep_colour_model(GPolygon* p)
{
    const std::uint8_t now = (gscreen.caps & SCAP_TRUE_COLOUR) ? 1 : 0;
    if (!p || p->true_colour == now)
        return;
    p->true_colour = now;
    if (p->source)
        p->colour = model_colour(p->source, now, p->colour.flag);
}

// The table must have an entry for each mesh point, null where no point exists yet. Polygons built
// with the same table share points, so a corner used by three polygons is made once.
GPolygon* new_gpolygon(const sShape_polygon* src, const sShape_mesh* mesh, const GElement* e, GPoint** table)
{
    if (src->count > 4 || src->count < 0)
        stop("More than 4 points in new GPolygon");
    GPolygon* p = new_gpolygon_record();
    p->count = src->count;
    p->normal = src->normal;
    p->source = src->colour;
    p->true_colour = (gscreen.caps & SCAP_TRUE_COLOUR) ? 1 : 0;
    p->colour = model_colour(src->colour, p->true_colour, 255);
    // A surface whose image could not be read leaves the polygon untextured.
    if (src->texture && !(src->texture->surface && src->texture->surface->unreadable)) {
        p->texture = src->texture->surface;
        std::copy(src->texture->tex, src->texture->tex + 4, p->tex);
    }
    for (std::int32_t i = 0; i < src->count; ++i) {
        const std::int32_t index = src->indices[i];
        if (index < 0 || index >= mesh->point_count)
            stop("Bad point index %d in new GPolygon", index);
        GPoint*& slot = table[index];
        if (!slot) {
            GPoint* q = new_gpoint();
            // Any shift other than -1 also marks the point as in use.
            q->shift = e->shift;
            q->clip = 0;
            const GVector& m = mesh->points[index];
            q->pos = m;
            q->view = {m.x, m.y, m.z};
            slot = q;
        }
        p->points[i] = slot;
    }
    return p;
}

GVector element_centre_offset(const GElement* e)
{
    // Just the parts of split shapes have a centre in model space, so it must turn with the
    // matrix. Other elements give their centre back unchanged.
    if (e->state != E_POLYGON || !e->matrix)
        return e->centre;
    GVector turned;
    rotate_vector(e->centre, turned, e->matrix);
    return turned;
}

std::int32_t polygon_bounds(const GPolygon* p, GVector* box_min, GVector* box_max, GVector& centre)
{
    GVector lo{INT32_MAX, INT32_MAX, INT32_MAX}, hi{INT32_MIN, INT32_MIN, INT32_MIN};
    const int n = std::clamp(p->count, 0, 4);
    // Without points the extreme start values would stay in the box, so an empty polygon gets a
    // box at the origin.
    if (n == 0)
        lo = hi = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const GVector& q = p->points[i]->pos;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    // Summing in 64 bits avoids overflow, and halving rounds toward zero: -3 gives -1.
    auto half = [](std::int64_t s) { return narrow32(s < 0 ? -((-s) / 2) : s / 2); };
    centre = {half(std::int64_t{lo.x} + hi.x), half(std::int64_t{lo.y} + hi.y), half(std::int64_t{lo.z} + hi.z)};
    if (box_min)
        *box_min = lo;
    if (box_max)
        *box_max = hi;
    std::int32_t r = 0;
    for (int i = 0; i < n; ++i) {
        GVector d;
        r = std::max(r, point_distance(centre, p->points[i]->pos, d));
    }
    // A quarter is added as margin: a greatest distance of 100 gives a radius of 125.
    return sat32(std::int64_t{r} + (r >> 2));
}

// Builds the element without putting it in a bucket, so it is not drawn until a caller does that,
// as add_shape_element does.
GElement* make_shape_element(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix, std::intptr_t user,
                             std::int32_t own_points)
{
    GShape* shape = new_gshape();
    GPoint** table = take_point_table(mesh, shape, own_points);
    GElement* e = new_element();
    e->state = E_SHAPE;
    e->draw = draw_shape_element;
    e->position = position;
    e->box_min = mesh->box_min;
    e->box_max = mesh->box_max;
    // The pointer is kept, not a copy, so the matrix must outlive the element or be replaced
    // through move_element.
    e->matrix = matrix;
    e->shift = mesh->shift & 0xFF;
    e->user = user;
    // The radius is kept in world units: a mesh radius of 50 with shift 4 becomes 800.
    e->radius = sat32(std::int64_t{mesh->radius} << e->shift);
    e->record = shape;
    // Following the address of the last link keeps the polygons in mesh order without a special
    // case for the first.
    GPolygon** link = &shape->chain;
    for (std::int32_t i = 0; i < mesh->polygon_count; ++i) {
        GPolygon* p = new_gpolygon(mesh->polygons[i], mesh, e, table);
        *link = p;
        link = &p->next;
    }
    return e;
}

GElement* add_shape_element(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix, std::intptr_t user,
                            std::int32_t own_points)
{
    GElement* e = make_shape_element(mesh, position, matrix, user, own_points);
    put_in_bucket(e);
    return e;
}

// Gives each polygon its own element and bucket, so that large shapes can interleave with others
// by depth. The parent is not drawn; it holds the parts together for moving and removal.
GElement* add_split_shape(const sShape_mesh* mesh, const GVector& position, GMatrix* matrix, std::intptr_t user,
                          std::int32_t)
{
    GElement* parent = new_element();
    parent->state = E_SPLIT;
    parent->position = position;
    parent->shift = mesh->shift & 0xFF;
    parent->user = user;
    parent->radius = sat32(std::int64_t{mesh->radius} << parent->shift);
    parent->box_min = mesh->box_min;
    parent->box_max = mesh->box_max;
    parent->matrix = matrix;
    GShape* shape = new_gshape();
    shape->parts = list_new();
    parent->record = shape;
    for (std::int32_t i = 0; i < mesh->polygon_count; ++i) {
        const sShape_polygon* src = mesh->polygons[i];
        // Each part owns its points, so editing one part never moves another.
        for (std::int32_t j = 0; j < std::min(src->count, 4); ++j)
            if (src->indices[j] >= 0 && src->indices[j] < SCRATCH_POINT_TABLE)
                scratch_table[src->indices[j]] = nullptr;
        GElement* part = new_element();
        part->state = E_POLYGON;
        part->draw = draw_polygon_element;
        part->position = position;
        part->matrix = matrix;
        part->shift = parent->shift;
        part->user = user;
        // The loop above cleared the slots this polygon names, and new_gpolygon reads no others,
        // so leftovers from earlier parts do no harm.
        GPoint** table = scratch_table;
        if (mesh->point_count > SCRATCH_POINT_TABLE) {
            // Index the part's own few points through a table of the mesh's size.
            table = static_cast<GPoint**>(block_calloc(std::size_t(mesh->point_count) * sizeof(GPoint*)));
            if (!table)
                stop("No memory for new view points");
        }
        GPolygon* p = new_gpolygon(src, mesh, part, table);
        if (table != scratch_table)
            block_free(table, std::size_t(mesh->point_count) * sizeof(GPoint*));
        part->record = p;
        const std::int32_t r = polygon_bounds(p, &part->box_min, &part->box_max, part->centre);
        part->radius = part->order_radius = sat32(std::int64_t{r} << part->shift);
        // The bucket depends on centre and order radius, so both must be set before this call.
        put_in_bucket(part);
        list_push_tail(reinterpret_cast<std::uintptr_t>(part), shape->parts);
    }
    list_insert(gview.split_list, parent);
    return parent;
}

GElement* add_callback_element(Element_draw draw, const GVector& position, GMatrix* matrix, std::int32_t radius,
                               std::intptr_t user, std::int32_t shift)
{
    GElement* e = new_element();
    e->state = E_CALLBACK;
    e->draw = draw;
    e->position = position;
    e->matrix = matrix;
    e->shift = shift & 0xFF;
    e->user = user;
    e->radius = radius;
    put_in_bucket(e);
    return e;
}

std::int32_t move_element(GElement* e, const GVector& position, GMatrix* matrix)
{
    if (!e)
        return 1;
    // The bucket is left as it is; rebucket corrects it at the next draw.
    e->position = position;
    // This changes the caller's matrix in place.
    if (matrix)
        normalise_matrix(matrix);
    e->matrix = matrix;
    if (e->state == E_SPLIT)
        for (sList_node* n = e->shape()->parts->next; n != e->shape()->parts; n = n->next) {
            GElement* part = reinterpret_cast<GElement*>(n->data);
            part->position = position;
            part->matrix = matrix;
        }
    return 1;
}

namespace {

void remove_part(GElement* e)
{
    take_from_bucket(e);
    free_gpolygon(e->polygon());
    free_element(e);
}

}  // namespace

std::int32_t remove_element(GElement* e)
{
    if (!e)
        return 0;
    switch (e->state) {
    case E_POLYGON:
        remove_part(e);
        break;
    case E_SHAPE:
        take_from_bucket(e);
        free_gshape(e->shape());
        free_element(e);
        break;
    case E_SPLIT: {
        GShape* s = e->shape();
        // The list nodes are separate from the elements, so the walk can go on after a part has
        // been freed.
        for (sList_node* n = s->parts->next; n != s->parts; n = n->next)
            remove_part(reinterpret_cast<GElement*>(n->data));
        list_free(s->parts);
        s->parts = nullptr;
        free_gshape(s);
        list_take(gview.split_list, e);
        free_element(e);
        break;
    }
    case E_CALLBACK:
        take_from_bucket(e);
        free_element(e);
        break;
    default:
        break;  // already free, or not an element state
    }
    return 1;
}

void remove_all_elements()
{
    // Split parents go first, because they also remove their parts from the buckets. The bucket
    // loop would otherwise free parts that the parents still list.
    while (gview.split_list)
        remove_element(gview.split_list);
    for (int b = 1; b <= VIEW_BUCKETS; ++b)
        while (gview.buckets[b])
            remove_element(gview.buckets[b]);
    gview.highest_bucket = 0;
    gview.largest_reach = 0;
    clear_lights();
}

std::int32_t move_viewer(const GVector& position, GMatrix* matrix)
{
    if (!matrix)
        stop("viewer matrix cannot be NULL in move_viewer");
    gview.viewer = position;
    normalise_matrix(matrix);
    // draw_view_elements uses the transpose of this matrix as its inverse, which holds only for an
    // orthonormal one. The caller's matrix is changed too.
    orthonormalise_matrix(matrix);
    gview.viewer_matrix = *matrix;
    return 1;
}

void set_view_range(std::int32_t range)
{
    gview.range = range;
    std::int32_t s = 0;
    // Takes the smallest shift that fits the range into the buckets. Elements already placed keep
    // their old bucket until the next rebucket.
    while ((range >> s) > VIEW_BUCKETS)
        ++s;
    gview.bucket_shift = s;
    std::int32_t n = 0;
    while ((range >> n) > 0x40000)
        ++n;
    gview.coord_shift = n;
}

void init_view()
{
    // Forgets the lists without returning elements to their pools; remove_all_elements does that.
    for (GElement*& b : gview.buckets)
        b = nullptr;
    gview.split_list = nullptr;
    gview.highest_bucket = 0;
    gview.largest_reach = 0;
    gview.viewer_matrix = identity_matrix;
    set_view_range(1024000);
}

namespace {

std::vector<GElement*> walk;  // reused: no allocation once warm

void rebucket()
{
    // Read once, as put_in_bucket may raise it. An element moved to a higher bucket may be met
    // again, but its index then matches and it stays.
    const std::int32_t highest = gview.highest_bucket;
    for (std::int32_t b = 1; b <= highest; ++b) {
        GElement* head = gview.buckets[b];
        if (!head)
            continue;
        // The list is copied first because moving an element rewrites its links and may change the
        // head.
        walk.clear();
        GElement* e = head;
        do {
            walk.push_back(e);
            e = e->next;
        } while (e != head);
        for (GElement* x : walk) {
            if (element_bucket_index(x) != b) {
                take_from_bucket(x);
                put_in_bucket(x);
            }
        }
    }
}

// One exchange pass over the last bucket, which gathers everything beyond the
// range and drifts toward order over a few frames.
void bucket_sort_pass()
{
    GElement*& head = gview.buckets[VIEW_BUCKETS];
    if (!head || head->next == head)
        return;
    GElement* e = head->next;
    while (e != head) {
        GElement* pred = e->prev;
        // Saved before relinking. Its predecessor is then the farther element just passed, so a
        // far element can travel to the tail in one pass while a near one advances one place.
        GElement* after = e->next;
        if (element_key(e) < element_key(pred)) {
            // e moves in front of pred: unlink it, then link it back in
            // between pred's predecessor and pred. Done in two steps so that
            // a list of two (where after is pred) stays a proper circle.
            e->prev->next = after;
            after->prev = e->prev;
            e->prev = pred->prev;
            e->next = pred;
            pred->prev->next = e;
            pred->prev = e;
            if (pred == head)
                head = e;
        }
        e = after;
    }
}

void draw_element(GElement* e)
{
    const std::int32_t k = e->shift;
    // From here on sizes are in the element's own scale, world units shifted right by k.
    const std::int64_t r = e->radius >> k;
    set_translation64(sub(e->position.x, gview.viewer.x) >> k, sub(e->position.y, gview.viewer.y) >> k,
                      sub(e->position.z, gview.viewer.z) >> k);
    GVector turned;
    rotate_by_current(element_centre_offset(e), turned);
    std::int64_t tx, ty, tz;
    current_translation64(tx, ty, tz);
    const GVector64 c{turned.x + (tx >> 12), turned.y + (ty >> 12), turned.z + (tz >> 12)};
    const std::int64_t near = near_limit(k) >> 12;
    const std::int64_t far = far_limit(k) >> 4;
    // The bounding sphere is tested: the element is skipped when even its far side does not reach
    // beyond the near limit.
    if (!(near < c.z + r))
        return;
    if (!(c.z - r < far))
        return;
    // The plane on the centre's own side is the one measured. A distance of -r or less puts the
    // whole sphere outside.
    const std::int64_t dx = c.x <= 0 ? left_plane_distance(c.x, c.z) : right_plane_distance(c.x, c.z);
    const std::int64_t dy = c.y <= 0 ? bottom_plane_distance(c.y, c.z) : top_plane_distance(c.y, c.z);
    if (!(dx > -r && dy > -r))
        return;
    // Pushed after the culling tests, so their early returns need no matching pop.
    push_matrix(nullptr);
    if (e->matrix)
        concat_matrix(e->matrix);
    gshade.light_mask = (e->flags & EF_UNLIT) ? 0 : element_light_mask(c, static_cast<std::int32_t>(r), k);
    gscreen.depth_shift = k;
    // Clip flags from the last frame are dropped, then set again for the planes the sphere
    // reaches. With c.z 100, r 30 and near 80, the near side is at 70, so EF_CLIP_NEAR is set.
    std::uint32_t f = e->flags & ~EF_CLIP_ALL;
    if (c.z - r < near)
        f |= EF_CLIP_NEAR;
    if (far < c.z + r)
        f |= EF_CLIP_FAR;
    if (dx < r)
        f |= EF_CLIP_X;
    if (dy < r)
        f |= EF_CLIP_Y;
    e->flags = f;
    if (e->draw)
        e->draw(e, sat32(c.z), static_cast<std::int32_t>(r));
    pop_matrix();
}

}  // namespace

std::int32_t draw_view_elements(View_callback before, View_callback after)
{
    push_matrix(nullptr);
    GMatrix* m = current_matrix();
    // The view matrix must be current before the sun and lights are converted, and it stays
    // current for both callbacks.
    transpose_matrix(&gview.viewer_matrix, m);
    set_translation64(0, 0, 0);
    sun_to_view();
    lights_to_view();
    // Comes before drawing, since moves since the last frame have not changed the buckets yet.
    rebucket();
    bucket_sort_pass();
    set_render_state(2);
    if (gscreen.background_clear)
        gfx_driver_slots.drv_clear_view(&gscreen.background);
    if (before)
        before();
    for (std::int32_t b = gview.highest_bucket; b >= 1; --b) {
        GElement* head = gview.buckets[b];
        if (!head)
            continue;
        GElement* e = head->prev;  // the tail: the farthest
        for (;;) {
            // Read before drawing, so the walk can continue even if the draw function unlinks e,
            // which clears its links.
            GElement* nearer = e == head ? nullptr : e->prev;
            if (!(e->flags & EF_HIDDEN))
                draw_element(e);
            if (!nearer)
                break;
            e = nearer;
        }
    }
    if (after)
        after();
    raster_select_no_texture();
    set_render_state(1);
    pop_matrix();
    return 1;
}
