// Fuzzes a replay set as the REPLAY_LOAD selection takes it: the input holds
// "Replay.gin", "Replay.hwm", "Replay.sav", "Replay.rpl" and "Replay.dat" in
// that order, each after "@@" but the first; a missing part is a missing
// file. A bad set is refused with a notice, and a stop() while it is checked
// and started is a fault, so that sink aborts; a replay that starts then
// plays up to 200 frames (a damaged frame ends it with a notice; what the
// objects' own replay methods stop on is caught). A frame that answers the
// replay's end must end it, and no frame may end a game controller.
#include "Code/objects/notices.h"
#include "Code/shell/levelframe.h"
#include "World/replay.h"

#include "player_files.h"

#include <filesystem>
#include <vector>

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
    std::vector<Object_id> controllers;
    for (Object_id id = 1; id < object_capacity(); ++id)
        if (object_class(id) == gamectrl_class)
            controllers.push_back(id);
    try {
        for (int n = 0; n < 200 && replay_playing; ++n) {
            // A frame that answers the end while the replay still plays (a
            // frame numbered below 1) would be played again at every frame.
            if (!video_replay_frame()) {
                if (replay_playing)
                    __builtin_trap();
                break;
            }
            world_flush_queues();
            // No replay frame ends a game controller, however damaged.
            for (const Object_id id : controllers)
                if (object_class(id) != gamectrl_class)
                    __builtin_trap();
        }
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
