// The engine classes Base and World, the active world list with its draw and
// update passes, the kill and detach queues flushed at the end of the frame,
// and the geometric helpers and fixed percentages of the world code.
//
// Base is the root class: position, name and status. World is the class of
// everything placed in a world: orientation, shape, sizes, a view element. A
// World object dies through the kill queue: `kill` only marks and queues it,
// the object keeps running until world_flush_queues() at the end of the frame
// detaches it and destroys it. Lists hold object ids. Main thread only.
#pragma once

#include "Graph/gmatrix.h"
#include "World/class.h"
#include "World/object.h"
#include "core/list.h"

#include <cstdint>

struct sShape;
struct GElement;
struct sfile;

// Base status flags.
constexpr std::int32_t BASE_NOT_REPLAYED = 0x01;  // not yet touched by the current replay frame
constexpr std::int32_t BASE_ATTACHED = 0x10;      // on the active world list
constexpr std::int32_t BASE_QUEUED = 0x20;        // queued for kill or detach
constexpr std::int32_t BASE_MOVING = 0x40;        // a Mobile object

constexpr int OBJECT_NAME_MAX = 256;  // longest object name text

// The Base instance.
struct sBase {
    GVector pos;     // 1024 per world unit
    sSymbol* name;   // null or nil when unnamed
    std::int32_t status;
};

// The World instance.
struct sWorld : sBase {
    std::int32_t render_flags;  // copied into the view element at every draw
    std::int32_t list_flags;    // for the game's classes
    std::int32_t update_delay;  // hundredths of a second until the next `update`
    GMatrix* matrix;            // the orientation in use, normally &orientation
    GMatrix orientation;        // identity after `reset`
    std::int32_t radius;
    std::int32_t centre_height;
    std::int32_t half_extent;   // horizontal
    std::int32_t strength;
    sShape* shape;              // null when none
    GElement* render_node;      // the object's view element, null when none
    std::int32_t kpval;
};

extern sClass* base_class;
extern sClass* world_class;

// The selectors the engine's passes and loaders send, interned by
// object_system_init().
struct Engine_selectors {
    sSymbol *class_init, *class_reset, *reset, *create, *destroy, *remove, *save_state, *load_state, *pre_load,
        *post_load, *video_record, *video_replay, *video_silent, *video_kill, *default_method_1;
    sSymbol *update, *draw, *detaching, *detach, *attach, *draw_2d, *display, *check_collide, *hit, *collide, *kill,
        *viewer, *P, *fd_read, *fd_write, *file_read, *file_write, *unknown, *print_name;
};
extern Engine_selectors engine_sel;

// Defines Base, World and Mobile in this order, makes the world list and the
// queues, interns the selectors. Run after reset_object_table().
void object_system_init();
sClass* define_base_class();
sClass* define_world_class();

// Base's and World's state items, for classes that call them directly. Each
// answers 1 on success and 0 without an instance or on a read failure.
Msg base_save_state(Object_id id, Msg file);
Msg base_load_state(Object_id id, Msg file);
Msg world_save_state(Object_id id, Msg file);
Msg world_load_state(Object_id id, Msg file);
// World's draw: the level of detail's view element, with the id and render flags.
Msg world_draw_method(Object_id id);

// --- The active world list and its passes ---
sList_node* active_world_list();
sList_node* use_world_list(sList_node* list);  // answers the previous list
inline sList_node* set_world_list(sList_node* list) { return use_world_list(list); }
sList_node* kill_queue();
sList_node* detach_queue();

void world_draw();  // `draw` to every attached object, last to first
// `update` to each attached object whose delay has run out (frame_time
// hundredths since the last pass), then `check_collide` where answered.
// Nothing is sent while a replay plays. Objects may detach themselves or
// others during the walk.
void world_update(std::int32_t frame_time);
void world_flush_queues();  // the detach queue, then the kill queue
void world_kill_all();
int attach_object(Object_id id);
// Marks the object and queues it once for kill; a kill of an object waiting to
// be detached moves it to the kill queue.
void queue_kill_object(Object_id id);
void queue_detach_object(Object_id id);
// Detaches the object and destroys it now, taking it off both queues.
void world_destroy_now(Object_id id);
void clear_world_draw_nodes();
void set_viewer_object(Object_id id);
Object_id viewer_object();

// --- Helpers ---
void size_from_shape(Object_id id);
// out = position of b - position of a; answers the approximate distance.
std::int32_t object_distance(Object_id a, Object_id b, GVector* out);
// The object of the list nearest to the ray from the source along the z axis
// of the matrix, within range and with an offset below max_offset (the
// candidate's radius subtracted); 0 when none.
Object_id nearest_object_on_ray(Object_id source, Object_id exclude, const GMatrix* direction, sList_node* list,
                                std::int32_t range, std::int32_t max_offset, std::int32_t* out_offset,
                                GVector* out_point);

// The fixed percentages of the world code (not the random generator).
std::int32_t rand_percent();
std::int32_t rand_percent_of(std::int32_t v);
void reset_rand_percent();  // both cursors back to the start
