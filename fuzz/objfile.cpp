// Fuzzes the objects data reader and, after "@@" in the input, replay frames.
#include "World/objfile.h"
#include "World/replay.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    std::size_t objects_size = size;
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == '@' && data[i + 1] == '@') {
            objects_size = i;
            break;
        }
    bool frames = objects_size < size;
    fuzz::write_file("state.sav", data, objects_size);
    fuzz::write_file("frames.rpl", frames ? data + objects_size + 2 : data, frames ? size - objects_size - 2 : 0);
    try {
        if (load_objects_file(fuzz::folder_path(), "state.sav") && frames && video_open_replay("frames.rpl"))
            for (int n = 0; n < 1000 && video_replay_frame(); ++n)
                world_flush_queues();
        video_close();
    } catch (const fuzz::Stopped&) {
        // The replay's file first, while the file layer still knows it; then
        // whatever else the stopped parse left open.
        video_close();
        fuzz::reset_files();
    }
    world_kill_all();
    return 0;
}
