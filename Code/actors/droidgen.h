// Robot generator: DroidGen and its turning stand RotStand.
//
// Robots placed with ":generated_by <generator>" wait hidden and out of the
// world in the generator's `gen_list`. Once activated, the generator releases
// them in bursts, one robot at a time at a release point 10 world units
// along its own y axis: `enemies_per_burst` robots `time_between_enemies`
// apart, then a pause of at least `time_between_bursts` (counted from the
// start of the burst) until fewer than `desired_number_robots` of the robots
// it released live, up to `max_bursts` bursts (below 1: no limit). Anything
// on the targets list at the release point holds the release back; the
// player's craft there is hit hard. Deactivating the generator pauses it.
//
// A stand made with ":rotating_stand" turns once round between two releases;
// shooting it hurts the generator, and it explodes when the generator dies.
// Killing the generator credits the player with every robot still held.
// Times are in frame_step units (800 a second). Main thread only.
#pragma once

#include "Code/objects/reporter.h"

enum Gen_state : std::int32_t {
    GEN_IDLE = 0,
    GEN_WAITING = 1,
    GEN_RELEASING = 2,
    GEN_BETWEEN_BURSTS = 3,
    GEN_FINISHED = 4,
};

struct sDroidGen : sReporter {
    std::int32_t enemies_per_burst;
    std::int32_t time_between_bursts;
    std::int32_t time_between_enemies;
    std::int32_t max_bursts;
    std::int32_t desired_number_robots;
    std::int32_t gen_state;
    std::int32_t bursts_done;
    std::int32_t released_in_burst;
    std::int32_t burst_timer;
    std::int32_t enemy_timer;
    sList_node* gen_list;       // waiting robots, in the order they registered
    sList_node* released_list;  // released robots, newest first
    Object_id stand;
};

struct sRotStand : sK_mobile {
    Object_id owner;
};

extern sClass* droidgen_class;
extern sClass* rotstand_class;

// Makes DroidGen, then RotStand; answers DroidGen.
sClass* define_droidgen_class();
sDroidGen* droidgen_of(Object_id id);
sRotStand* rotstand_of(Object_id id);

// The generator's stand with the shape, `offset` position units along the
// generator's y axis; 0 when none could be made.
Object_id make_rotating_stand(Object_id generator, const char* shape_name, std::int32_t offset);
// One robot out of gen_list at the release point: 1 released (or none left
// to release), 0 held back by something at the point.
std::int32_t release_one(Object_id generator);
// After a state file is read, while the world list it was read into is in
// use: every object reading its state attached itself, the robots that
// generators hold among them; these go out of the world again.
void put_out_held_robots();
