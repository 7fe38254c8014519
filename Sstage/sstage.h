// The sound stage: samples (sound handles) loaded once, instances of them
// started at places in the world, and the eight mixer channels they share by
// priority; the listener and distance attenuation; the stage-wide values.
//
// An instance waits until a channel is free, or takes the channel of the least
// important playing instance. A looping instance that loses its channel waits
// to come back; a finite one is dropped. sstage_update_replay(), once a frame,
// does that bookkeeping and pushes each playing instance's relative position,
// velocity and volume to the mixer. Every call that changes the stage is
// written to the journal while one is recorded (Sstage/sjournal.h).
//
// Failures answer 0 and leave a text in the stage's last message; nothing
// shows it. Main thread only.
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "platform/mixer.h"

struct spath;

constexpr int SSTAGE_CHANNELS = 8;
constexpr int SSTAGE_HANDLES = 1024;     // handle numbers 1..1023
constexpr int SSTAGE_NAME_MAX = 31;      // longest sample name
constexpr int SSTAGE_PATH_MAX = 255;     // longest folder prefix plus name

// Instance flags.
enum : std::int32_t {
    SSTAGE_NOT_POSITIONAL = 1,  // played at the listener
    SSTAGE_OWNER_ONLY = 2,      // heard only when the owner is the listener object
    SSTAGE_NOT_OWNER = 4,       // not heard when the owner is the listener object
};

struct sSound_handle {
    std::int32_t number;     // 1..1023, its slot in the handle table
    std::int32_t use_count;  // instances using it
    std::int32_t flags;      // given at load, passed to the mixer
    char name[SSTAGE_NAME_MAX + 1];
    std::uint32_t wave;      // mixer wave, 0 = none
};

struct sSound_inst {
    std::uint32_t id;
    std::int32_t flags;
    std::int32_t owner;      // object id
    std::int32_t handle;     // sSound_handle number
    std::int32_t loops;      // -1 endless
    std::int32_t priority;   // 0 = least
    float position[3];       // world units
    float velocity[3];       // world units per second
    float volume;            // 0..1
    float near, far;         // attenuation distances, world units
    float relative[3];       // position less the listener's
    float distance;          // approximate length of relative
    std::int32_t effective_priority;
    float effective_volume;
    float orientation[3];    // degrees; kept, not used for the sound
    std::int32_t volume_sent;  // last volume pushed, -1 before the first
    std::int32_t playing;    // 1 while on a channel
    std::int32_t channel;    // 0..7 while playing
};

// The mixer the stage drives; the OpenAL one unless a test puts its own in.
// Only while the stage has no session; null restores the default.
void sstage_set_mixer(const sMixer_ops* ops);

int sstage_open_session();
int sstage_activate();
int sstage_shutdown();
// Samples are sought under the path's folder; before this "wavs\" under the
// current folder. 0 for null.
int sstage_set_sample_dir(const spath* path);
int sstage_set_3d(std::int32_t value);

// number 1..1023 asks for that handle number (a replayed journal does);
// anything else takes the next free one. Answers the handle number, 0 on
// failure. Names are plain file names of at most 31 characters.
std::int32_t sstage_open_file_replay(const char* name, std::int32_t flags, std::int32_t number);
std::int32_t sstage_open_file(const char* name);
int sstage_free_handle(std::int32_t number);

// position may be null (the origin). Answers the instance id, 0 on failure.
std::uint32_t sstage_make_inst(std::int32_t handle, std::int32_t flags, std::int32_t owner,
                               float volume, const GVector* position, std::int32_t priority,
                               std::int32_t loops);
// As sstage_make_inst with the given id (a replayed journal's); an instance
// already living under that id is killed first.
std::uint32_t sstage_make_inst_with_id(std::uint32_t id, std::int32_t handle, std::int32_t flags,
                                       std::int32_t owner, float volume, const GVector* position,
                                       std::int32_t priority, std::int32_t loops);
std::uint32_t sstage_play_inst(std::uint32_t id);
// Each of position, velocity (per hundredth of a second) and orientation
// (game angles) may be null to keep it.
int sstage_update_inst(std::uint32_t id, const GVector* position, const GVector* velocity,
                       const GVector* orientation);
// near and far at 1024 per world unit; whole units are kept.
int sstage_sound_attenuation_shape(std::uint32_t id, std::int32_t near, std::int32_t far);
int sstage_kill_inst(std::uint32_t id);
int sstage_inst_exists(std::uint32_t id);
void sstage_update_replay();
void sstage_kill_all();
void sstage_free_all();

// name receives at most 32 bytes. Volume is the one last pushed (0..32767).
int sstage_channel_info(std::int32_t channel, std::uint32_t* id, char* name,
                        std::int32_t* priority, std::int32_t* effective_priority,
                        std::int32_t* volume);
int sstage_inst_count();
// The n-th waiting instance, 0 the newest.
int sstage_inst_info(int n, std::uint32_t* id, char* name, std::int32_t* priority,
                     std::int32_t* effective_priority);

// Listener: front and up are directions (4096 = 1.0); velocity per hundredth
// of a second, null for a listener that does not move. position null keeps it.
void sstage_set_listener(std::int32_t object, const GVector* position, const GVector* front,
                         const GVector* up, const GVector* velocity);
void sstage_set_default_attenuation(std::int32_t near, std::int32_t far);
float sstage_set_volume(float volume);           // 0..1; answers the previous value
float sstage_set_velocity_scale(float scale);    // 0..2; answers the previous value

// What the journal and tests look at.
int sstage_is_open();
const sSound_inst* sstage_find_inst(std::uint32_t id);
const sSound_handle* sstage_find_handle(std::int32_t number);
const char* sstage_last_message();
int sstage_message_count();
std::uint32_t sstage_mixer_session();  // 0 without one

// 1 for a plain sample file name: 1..31 characters, no folder, drive or "..".
int sstage_plain_name(const char* name);
// Writes the loaded samples and the live instances to the journal being
// recorded, as the records that rebuild them.
void sstage_journal_state();
