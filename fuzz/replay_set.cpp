// Fuzzes a replay set as the REPLAY_LOAD selection takes it: the input holds
// "Replay.gin", "Replay.hwm", "Replay.sav", "Replay.rpl" and "Replay.dat" in
// that order, each after "@@" but the first; a missing part is a missing
// file. A bad set is refused with a notice, and a stop() while it is checked
// and started is a fault, so that sink aborts; a replay that starts then
// plays up to 200 frames (a damaged frame ends it with a notice; what the
// objects' own replay methods stop on is caught).
#include "Code/objects/notices.h"
#include "Code/shell/levelframe.h"
#include "World/replay.h"

#include "player_files.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_game();
    static const char* const names[] = {"Replay.gin", "Replay.hwm", "Replay.sav", "Replay.rpl", "Replay.dat"};
    std::size_t at = 0;
    for (const char* name : names) {
        std::error_code ignored;
        std::filesystem::remove(fuzz::folder() + name, ignored);
        if (at > size)
            continue;
        const std::size_t end = fuzz::part_end(data, size, at);
        fuzz::write_file(name, data + at, end - at);
        at = end + 2;
    }
    replay_resume_flag = 0;
    run_replay_load();
    stop_set_sink(fuzz::throw_on_stop);
    try {
        for (int n = 0; n < 200 && replay_playing && video_replay_frame(); ++n)
            world_flush_queues();
        video_close();
    } catch (const fuzz::Stopped&) {
        video_close();
        fuzz::reset_files();
    }
    recording_on = 0;
    notices_reset_state();
    world_kill_all();
    return 0;
}
