// Record and replay frames: a replay is an objects data file with the start
// state and a stream of frames, written while the game plays and read back
// frame by frame instead of simulating.
//
//   (frame
//   (id class name ...save_state... )   an object created in the frame
//   (-id)                               an object killed in the frame
//   (id ...video_record data... )       the state a live object records
//   )
//
// Format errors, a create item whose class word names no class among them,
// end the replay (the file is closed and both flags cleared);
// video_replay_damage() then tells why.
#pragma once

#include "World/class.h"
#include "core/fileio.h"

#include <cstdint>

// Ids in a replay beyond this are a format error, never a table that grows.
constexpr std::int32_t REPLAY_ID_LIMIT = 1 << 20;

extern int replay_recording;  // a record file is open
extern int replay_playing;    // a replay file is open; world_update sends nothing

// Open in the current folder; any file already open is closed first. Null when
// the file cannot be opened.
sfile* video_open_record(const char* name);
sfile* video_open_replay(const char* name);
int video_close();  // 0 when none was open

int video_record_frame_start(std::int32_t frame);
void video_record_create(Object_id id);
void video_record_kill(Object_id id);
int video_record_frame_end();
// Reads and applies one frame; answers its number, or 0 when the replay ended.
std::int32_t video_replay_frame();
// Why the replay opened last ended before the end of its file ("its frames
// are damaged after frame 12", ...); "" while it plays and after its end (a
// last frame cut off by the end of the file included).
const char* video_replay_damage();
