// Debris: BigExplode pieces of a broken shape. Every polygon of a render node,
// or every moving part of a robot's current animation, becomes a piece that
// flies straight out from where the shape stood, tumbles and disappears after
// its life, some in a fireball. Once in its life a piece casts a ray along its
// path; a level wall in the way ends it where it would strike.
//
// Pieces are local effects: replay frames hold no items for them and a saved
// game drops them on loading; during playback the deaths the replay shows
// make their pieces again, which then fly by themselves and are never hit by
// ray casts. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

#include <cstdint>

struct sAnim_node;
struct GElement;

// The animation broken by one shatter_anim_parts call, held by its pieces;
// the last piece to let go frees the animation and the record.
struct Debris_share {
    std::int32_t count;
    sAnim_node* animation;
};

enum Debris_explode_mode : std::int32_t {
    DEBRIS_SILENT = 0,     // no fireball unless the probe finds a wall in time
    DEBRIS_FIREBALL = 1,   // a fireball sized by the piece's radius
    DEBRIS_BIG_BLAST = 2,  // a size-50 fireball
};

struct sBigExplode : sK_mobile {
    Object_id owner;
    std::int32_t reserved;
    std::int32_t explode_mode;
    GVector blast_point;
    std::int32_t probed;
    std::int32_t life;          // hundredths left
    std::int32_t shatter_life;  // when not 0, the piece breaks again at its end
    Debris_share* split_share;
};

extern sClass* bigexplode_class;

sClass* define_bigexplode_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_debris_links();
sBigExplode* bigexplode_of(Object_id id);

// 0 when the node is neither a whole-shape nor a split element, else 1 (also
// for an empty list). The node itself stays the caller's to remove.
std::int32_t shatter_shape_nodes(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                 Object_id owner);
// The same with random lives below 2 x life, each piece ending in a big blast.
std::int32_t shatter_shape_nodes_random(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                        Object_id owner);
// 1 when the animation now belongs to its pieces (the caller forgets it),
// 0 when it gave no list of parts.
std::int32_t shatter_anim_parts(sAnim_node* animation, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                std::int32_t shatter_life, Object_id owner, const GVector* offset);
Object_id debris_from_element(GElement* element, std::int32_t speed, std::int32_t spin, std::int32_t life,
                              Object_id owner);
// A piece not yet attached; 0 when no object could be made.
Object_id new_debris(const GVector* position, const GVector* direction, std::int32_t speed, std::int32_t spin,
                     std::int32_t life, Object_id owner);
