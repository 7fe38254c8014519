// The sound-stage journal: a text file of the stage calls made while a game is
// recorded, read back frame by frame while its replay plays.
//
// One record a line: "( name count type value ... ) ". Each frame's update
// writes a marker record carrying the frame counter. A replayed journal is
// outside input: a record with an unknown name, the wrong arguments, or a
// sample name that is not a plain file name ends the replay (the reader answers
// 0, sstage_replay_frame() -1); it never reaches the stage, and
// sstage_journal_damaged() tells it from the journal's end.
#pragma once

#include <cstdint>

struct spath;

// Record ids.
enum : std::int32_t {
    SJ_OPEN_FILE = 1,
    SJ_MAKE_INST = 2,
    SJ_PLAY_INST = 3,
    SJ_UPDATE_INST = 4,
    SJ_ATTENUATION = 5,
    SJ_UPDATE = 6,
    SJ_SET_LISTENER = 7,
    SJ_FREE_HANDLE = 8,
    SJ_KILL_INST = 9,
};

// Argument type codes.
enum : std::int32_t {
    SJ_TEXT = 1,      // const char*, at most 255 characters
    SJ_UNSIGNED = 2,  // const std::uint32_t*
    SJ_SIGNED = 3,    // const std::int32_t*
    SJ_FLOAT = 4,     // const float*
    SJ_VECTOR = 5,    // const GVector*, null written as zeros
};

constexpr int SJ_TEXT_MAX = 255;
constexpr int SJ_NAME_MAX = 31;
constexpr int SJ_ARGS_MAX = 8;

int sstage_start_record(const spath* path, const char* name);
int sstage_start_replay(const spath* path, const char* name);
int sstage_stop_journal();
// The counter of the frame's marker, -1 when the journal ended or went bad.
std::int32_t sstage_replay_frame();
// 1 when the replayed journal went bad before its end (a record it could not
// take, the file cut inside a record), 0 while it plays, after its end and
// when none is replayed.
int sstage_journal_damaged();
// Reads a journal through as its replay would, applying nothing: 1 when every
// record can be taken, 0 when it cannot be opened or holds a record its
// replay would stop at. *frames counts the frames whose records were read
// whole before that (a frame's records end at the marker counting the next).
int sstage_check_journal(const spath* path, const char* name, std::uint32_t* frames);
int sstage_journal_step();

// Writers used by the stage; they do nothing unless a journal is recorded.
void sstage_journal_call(const char* name, int count);
void sstage_journal_arg(int type, const void* value);

int sstage_journal_recording();
int sstage_journal_replaying();
// Adds one to the frame counter and answers it.
std::uint32_t sstage_journal_next_frame();
std::uint32_t sstage_journal_frame();

// Record names by id (1..9), null for others.
const char* sstage_journal_name(std::int32_t id);
