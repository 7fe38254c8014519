// Debris BigExplode (see debris.h).

#include "Code/actors/debris.h"
#include "Code/objects/slots.h"

#include "Code/actors/explode.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/wall.h"
#include "core/list.h"
#include "framework/app_loop.h"
#include "Graph/gedit.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/anim.h"
#include "World/replay.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdlib>

// Breaks shapes and animations into flying pieces and runs each piece until its life ends. Shape
// nodes give one piece per polygon, carrying just a render element; animations give one piece per
// part, carrying a shape. Both kinds start in new_debris, and the maker then adds the body and
// attaches the piece. Each update moves and turns the piece, may look ahead once for an obstacle,
// and hands over to piece_ends when the life runs out. Pieces of one animation share a counter,
// and the last one to let go frees that animation. Without a registered class, no pieces are made.
sClass* bigexplode_class = nullptr;

namespace {

constexpr std::int32_t SHAPES_ROBOT = 4;
constexpr std::int32_t OWNER_FLAGS = 0xE0;  // point normals and the texture coordinates made from them
constexpr std::int32_t SECOND_SPEED = 80, SECOND_SPIN = 20;
constexpr std::int32_t BIG_BLAST_SIZE = 50;

GMatrix identity = identity_matrix;  // the broken elements' matrix until their piece takes them

// Null when the owner is already gone; callers then fall back to the identity matrix and, for
// positions, the origin.
sWorld* owner_world(Object_id owner) { return object_instance(owner) ? world_part_of(owner) : nullptr; }

GVector sum(const GVector& a, const GVector& b)
{
    return {narrow32(std::int64_t{a.x} + b.x), narrow32(std::int64_t{a.y} + b.y), narrow32(std::int64_t{a.z} + b.z)};
}

// Clears the piece's pointer before counting down, so a second call for the same piece does
// nothing. That matters because both piece_ends and the destroy method call it.
void let_go_of_share(sBigExplode* p)
{
    Debris_share* s = p->split_share;
    if (!s)
        return;
    p->split_share = nullptr;
    if (--s->count <= 0) {
        anim_free(s->animation);
        delete s;
    }
}

// The node's polygons as new elements, one per polygon; null for other states.
sList_node* break_node(GElement* node)
{
    if (!node)
        return nullptr;
    if (node->state == E_SPLIT)
        return break_split_element(node, 1);
    if (node->state == E_SHAPE)
        return break_shape_element(node, 1);
    return nullptr;
}

// Pieces of each element of the list; answers how many were made.
std::int32_t pieces_of(sList_node* list, std::int32_t speed, std::int32_t spin, std::int32_t life, Object_id owner,
                       bool random_life)
{
    std::int32_t made = 0;
    for (sList_node* n = list->next; !list_is_head(n); n = n->next) {
        auto* e = reinterpret_cast<GElement*>(n->data);
        e->matrix = &identity;
        // A life of 300 and a draw of 75 give 750 % 600 = 150, so results stay below twice the
        // life. A life of 0 would divide by zero, which shatter_shape_nodes_random prevents by
        // refusing it.
        const std::int32_t piece_life = random_life ? (rand_percent() * 10) % (2 * life) : life;
        const Object_id id = debris_from_element(e, speed, spin, piece_life, owner);
        if (!id)
            continue;
        ++made;
        // Replaces the silent ending that new_debris set; the id is non-zero here, so the lookup
        // succeeds.
        if (random_life)
            bigexplode_of(id)->explode_mode = DEBRIS_BIG_BLAST;
    }
    return made;
}

std::int32_t shatter(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life, Object_id owner,
                     bool random_life)
{
    sList_node* list = break_node(node);
    if (!list)
        return 0;
    // The number of pieces is dropped: shatter answers 1 once the node could be broken, even if no
    // piece was made.
    pieces_of(list, speed, spin, life, owner, random_life);
    // Only the list goes; the elements live on as the pieces' render nodes.
    list_free(list);
    return 1;
}

std::int32_t end_size(const sBigExplode* p)
{
    // Size 4 applies without an owner. Otherwise it grows with the radius, so 10000 gives 6, but
    // from 32768 up it falls back to 4.
    if (!object_instance(p->owner))
        return 4;
    if (p->radius < 4096)
        return 4;
    if (p->radius < 8192)
        return 5;
    if (p->radius < 16384)
        return 6;
    if (p->radius < 32768)
        return 7;
    return 4;
}

void probe(sBigExplode* p)
{
    p->probed = 1;
    // At least 1, because the distance is divided by it below.
    const std::int64_t g = std::max(approx_length(p->velocity), 1);
    // The distance the piece can still cover, capped to 32 bits: life 200 at speed 50 looks 10000
    // ahead.
    const auto range = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(p->life, 0) * g, INT32_MAX));
    GVector hit{}, normal{};
    if (!ray_cast_polygons(p->pos, p->velocity, range, hit, &normal))
        return;
    GVector to_hit{};
    const std::int64_t d = point_distance(p->pos, hit, to_hit);
    const std::int64_t t = d / g;
    // Only ever shortens the life. With speed 50 and life 200, a hit 3000 away gives 3000 / 50 =
    // 60, so the piece ends after 60 with a fireball.
    if (t < p->life) {
        p->life = static_cast<std::int32_t>(t);
        p->explode_mode = DEBRIS_FIREBALL;
    }
    p->blast_point = hit;
}

// Ends a piece in a fixed order: explosion, second shattering, release of the shape, queued kill.
// The shattering has to precede the release because it still reads the render node.
void piece_ends(Object_id id, sBigExplode* p)
{
    const std::int32_t size = end_size(p);
    if (p->explode_mode != DEBRIS_SILENT)
        new_explosion(&p->blast_point, &p->velocity, p->explode_mode == DEBRIS_BIG_BLAST ? BIG_BLAST_SIZE : size,
                      EXPLODE_FIREBALL, 0, 1);
    if (p->shatter_life && p->render_node)
        if (sList_node* list = break_node(p->render_node)) {
            // The new pieces take this one as their owner and get a shatter_life of 0 from
            // new_debris, so the breaking stops after this generation.
            pieces_of(list, SECOND_SPEED, SECOND_SPIN, p->shatter_life, id, false);
            list_free(list);
        }
    if (p->shape) {
        shape_free_piece(p->shape);
        // Cleared so that the destroy method, which runs later, does not free the shape again.
        p->shape = nullptr;
        let_go_of_share(p);
    }
    queue_kill_object(id);
}

// --- Methods ---

Msg bigexplode_update(Object_id id)
{
    sBigExplode* p = bigexplode_of(id);
    // A piece whose kill is queued can still be updated; this keeps it from ending twice.
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    p->prev = p->pos;
    // Velocity is per 8 units of frame_step: 100 at a step of 4 moves 400 >> 3 = 50.
    p->pos.x = narrow32(p->pos.x + ((std::int64_t{p->velocity.x} * frame_step) >> 3));
    p->pos.y = narrow32(p->pos.y + ((std::int64_t{p->velocity.y} * frame_step) >> 3));
    p->pos.z = narrow32(p->pos.z + ((std::int64_t{p->velocity.z} * frame_step) >> 3));
    // Follows the piece at each step; probe may replace it with the hit point for the rest of this
    // update.
    p->blast_point = p->pos;
    matrix_rotate_angles(GAngles{static_cast<GAngle>(p->spin.x), static_cast<GAngle>(p->spin.y),
                                 static_cast<GAngle>(p->spin.z)},
                         p->matrix);
    if (p->render_node)
        move_element(p->render_node, p->pos, p->matrix);
    // Comparing the low five bits of id and frame counter gives each piece one turn in 32 frames,
    // which spreads the ray casts out. Id 37 and frame 69 both leave 5, so that piece probes then.
    // A piece with a short life may end before its turn.
    if (!p->probed && ((static_cast<std::uint32_t>(id) ^ gscreen.frame_counter) & 31) == 0)
        probe(p);
    p->life -= frame_time;
    // Life runs down in frame_time while movement uses frame_step; a life of exactly 0 lasts one
    // more update.
    if (p->life < 0)
        piece_ends(id, p);
    return id;
}

// Releases the shape and share of a piece removed before its life ran out; after piece_ends both
// are already null and nothing is released twice.
Msg bigexplode_destroy(Object_id id)
{
    if (sBigExplode* p = bigexplode_of(id)) {
        if (p->shape) {
            shape_free_piece(p->shape);
            p->shape = nullptr;
        }
        let_go_of_share(p);
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg bigexplode_draw(Object_id id)
{
    sBigExplode* p = bigexplode_of(id);
    // Polygon pieces have no shape and keep the element they were made from.
    if (!p || !p->shape)
        return 0;
    GElement* old = p->render_node;
    p->render_node = shape_pick_level(p->shape, p->pos, p->matrix, old);
    // A newly picked detail level knows nothing of this piece, so it needs the id and flags; an
    // unchanged one already has them.
    if (GElement* e = p->render_node; e && e != old) {
        e->user = id;
        // Replaces the low 16 bits and keeps the high ones: 0xABCD0001 with render flags 0xE0
        // becomes 0xABCD00E0.
        e->flags = (e->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(p->render_flags) & 0xFFFFu);
        if (p->render_flags & EF_POINT_NORMALS)
            compute_point_normals(e);
    }
    return 0;
}

// Answers success without writing a record.
Msg bigexplode_video_record(Object_id, Msg) { return 1; }

// A piece's end, like its life, stays out of the replay.
Msg bigexplode_kill(Object_id id)
{
    queue_kill_object(id);
    return id;
}

Msg bigexplode_load_state(Object_id id, Msg file)
{
    // The inherited state is read even though the piece is dropped, which moves the file past its
    // lines.
    const Msg answer = resend_msg_to_class1(k_mobile_class, id, file);
    if (sBigExplode* p = bigexplode_of(id)) {
        // A piece read from a saved game vanishes.
        p->shape = nullptr;
        // Pointers are cleared rather than released, so destroy finds nothing to free for this
        // piece.
        p->split_share = nullptr;
        if (p->render_node)
            remove_element(p->render_node);
        p->render_node = nullptr;
        queue_kill_object(id);
    }
    return answer;
}

Msg bigexplode_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_ROBOT);
    return id;
}

}  // namespace

sBigExplode* bigexplode_of(Object_id id)
{
    // An exact class match; the null test matters before registration, when an unknown id's null
    // class would match.
    return bigexplode_class && object_class(id) == bigexplode_class ? instance_of<sBigExplode>(id) : nullptr;
}

sClass* define_bigexplode_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "BigExplode", sizeof(sBigExplode), k_mobile_class);
    // "video_silent" shares the handler of "update", so either message moves the piece and runs
    // down its life.
    add_methods(c, {
                       method("update", bigexplode_update),
                       method("destroy", bigexplode_destroy),
                       method("draw", bigexplode_draw),
                       method("remove", remove_free_id),
                       pointer_method("video_record", bigexplode_video_record),
                       pointer_method("load_state", bigexplode_load_state),
                       method("pre_load", bigexplode_pre_load),
                       method("video_silent", bigexplode_update),
                       method("kill", bigexplode_kill),
                   });
    bigexplode_class = c;
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_debris_links()
{
    // The modules whose shapes break reach the makers through their links.
    BIND_SLOT(shell_links.shatter_shape_nodes = shatter_shape_nodes);
    // The lambda drops the maker's answer, so callers of this link get nothing back.
    BIND_SLOT(bigship_links.shatter_shape_nodes_random = [](GElement* node, std::int32_t speed, std::int32_t spin,
                                                  std::int32_t life, Object_id owner) {
        shatter_shape_nodes_random(node, speed, spin, life, owner);
    });
}

// Makes a bare piece that is not yet in the world: the caller must give it a shape or an element
// and then attach it. Answers 0 when no object could be made.
Object_id new_debris(const GVector* position, const GVector* direction, std::int32_t speed, std::int32_t spin,
                     std::int32_t life, Object_id owner)
{
    if (!bigexplode_class)
        return 0;
    const Object_id id = new_object(bigexplode_class);
    sBigExplode* p = bigexplode_of(id);
    if (!p)
        return 0;
    if (position)
        p->pos = *position;
    GVector v = direction ? *direction : GVector{0, 0, 0};
    // A zero direction has no length to normalise and leaves the piece standing still.
    if (v.x || v.y || v.z)
        normalise_vector(v);
    // A normalised vector is 4096 long, hence the shift by 12: a component of 2048 at speed 80
    // gives 40.
    p->velocity = {narrow32((std::int64_t{v.x} * speed) >> 12), narrow32((std::int64_t{v.y} * speed) >> 12),
                   narrow32((std::int64_t{v.z} * speed) >> 12)};
    // Each axis turns either way: spin 20 with a draw of 80 gives 600, with a draw of 30 gives
    // -400.
    p->spin.x = spin * (rand_percent() - 50);
    p->spin.y = spin * (rand_percent() - 50);
    p->spin.z = spin * (rand_percent() - 50);
    p->life = life;
    p->shatter_life = p->probed = p->reserved = 0;
    // Silent unless a maker overrides it after this call.
    p->explode_mode = DEBRIS_SILENT;
    p->owner = owner;
    const sWorld* o = owner_world(owner);
    p->orientation = o ? o->orientation : identity_matrix;
    p->matrix = &p->orientation;
    if (replay_playing)
        p->render_flags |= EF_NOT_HIT;
    return id;
}

// Turns one polygon element into a piece and ties the two together. The piece takes the element as
// its render node, and the element takes the piece's matrix, id and flags.
Object_id debris_from_element(GElement* element, std::int32_t speed, std::int32_t spin, std::int32_t life,
                              Object_id owner)
{
    if (!element)
        return 0;
    // The element's centre serves as the flight direction, so it must be read here before it is
    // zeroed below.
    const Object_id id = new_debris(&element->position, &element->centre, speed, spin, life, owner);
    sBigExplode* p = bigexplode_of(id);
    if (!p)
        return 0;
    p->shape = nullptr;
    size_from_shape(id);
    p->render_node = element;
    // Takes the element off the shared identity matrix, so it turns with its own piece.
    element->matrix = p->matrix;
    element->centre = {0, 0, 0};
    if (const sWorld* o = owner_world(owner))
        p->render_flags |= o->render_flags & OWNER_FLAGS;
    element->user = id;
    // Comes after the owner's flags are merged, so the element receives them too.
    element->flags = (element->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(p->render_flags) & 0xFFFFu);
    attach_object(id);
    return id;
}

std::int32_t shatter_shape_nodes(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                 Object_id owner)
{
    return shatter(node, speed, spin, life, owner, false);
}

std::int32_t shatter_shape_nodes_random(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                        Object_id owner)
{
    if (life <= 0)  // the random lives need a life above 0
        return 0;
    return shatter(node, speed, spin, life, owner, true);
}

// Throws the parts of an animation outward from offset, a point in the owner's space. On an answer
// of 1 the animation has been taken over and the caller must not free it; on 0 it has not been
// freed here.
std::int32_t shatter_anim_parts(sAnim_node* animation, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                std::int32_t shatter_life, Object_id owner, const GVector* offset)
{
    const sWorld* o = owner_world(owner);
    sList_node* parts = animation ? anim_split_parts(animation, nullptr) : nullptr;
    if (!parts)
        return 0;
    auto* share = new Debris_share{0, animation};
    const GVector centre = offset ? *offset : GVector{0, 0, 0};
    const GMatrix* owner_matrix = o ? (o->matrix ? o->matrix : &o->orientation) : &identity_matrix;
    const GVector origin = o ? o->pos : GVector{0, 0, 0};
    // While this matrix is pushed, rotate_by_current turns vectors from the owner's space into the
    // world's; the loop has no early return, so the pop below always matches.
    push_matrix(owner_matrix);
    for (sList_node* n = parts->next; !list_is_head(n); n = n->next) {
        auto* part = reinterpret_cast<sAnim_part*>(n->data);
        GVector world_offset{}, direction{};
        rotate_by_current(part->position, world_offset);
        // Position and direction differ when an offset is given: a part at x 1000 with the centre
        // at x 400 is placed 1000 out but flies along 600.
        const GVector from_centre{narrow32(std::int64_t{part->position.x} - centre.x),
                                  narrow32(std::int64_t{part->position.y} - centre.y),
                                  narrow32(std::int64_t{part->position.z} - centre.z)};
        rotate_by_current(from_centre, direction);
        const Object_id id = new_debris(&origin, &direction, speed, spin, life, owner);
        if (sBigExplode* p = bigexplode_of(id)) {
            p->shape = part->piece;
            size_from_shape(id);
            // The first draw picks a detail level, because a piece with a shape starts without an
            // element.
            p->render_node = nullptr;
            attach_object(id);
            // Counts only pieces really made, so the counter matches the number of later releases.
            ++share->count;
            p->split_share = share;
            // Adds a random share of the life so the parts do not all end together: life 256 with
            // a draw of 50 gives 256 + 50 = 306.
            p->life = narrow32(p->life + ((std::int64_t{rand_percent()} * life) >> 8));
            p->shatter_life = shatter_life;
            p->explode_mode = DEBRIS_FIREBALL;
            // Replaces the orientation copied from the owner by the part's own turn combined with
            // the owner's; p->matrix already points at this field.
            matrix_multiply(&part->matrix, owner_matrix, &p->orientation);
            // new_debris placed the piece at the owner's origin; this moves it to where its part
            // was.
            p->pos = sum(p->pos, world_offset);
            if (o)
                p->render_flags |= o->render_flags & OWNER_FLAGS;
        } else {
            // No piece took over this shape, so it is freed here.
            shape_free_piece(part->piece);
        }
        delete part;
    }
    pop_matrix();
    list_free(parts);
    // Without a single piece nobody would free the animation.
    if (share->count == 0) {
        anim_free(animation);
        delete share;
    }
    // Answers 1 even when no piece could be made, since the animation is gone in that case too.
    return 1;
}
