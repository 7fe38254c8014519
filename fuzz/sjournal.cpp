// Fuzz target: the sound-stage journal reader on arbitrary replay files.
#include <cstdint>

#include "Sstage/sjournal.h"
#include "core/fileio.h"
#include "fuzz_support.h"
#include "Sstage/sstage.h"

namespace {

// A mixer that accepts everything and plays nothing.
std::uint32_t n_open_session(std::int32_t) { return 1; }
std::int32_t n_code(std::uint32_t) { return 0; }
std::int32_t n_activate(std::uint32_t, std::int32_t) { return 0; }
void n_error_text(std::int32_t, char* buffer, std::int32_t size)
{
    if (size > 0) buffer[0] = '\0';
}
// An empty wave gets handle 0; every other wave shares handle 1.
std::uint32_t n_open_wave(std::uint32_t, const void*, std::size_t size, std::int32_t)
{
    return size ? 1 : 0;
}
void n_free_wave(std::uint32_t, std::uint32_t) {}
std::int32_t n_play(std::uint32_t, std::int32_t, std::uint32_t, std::int16_t) { return 0; }
void n_channel(std::uint32_t, std::int32_t) {}
void n_channel_value(std::uint32_t, std::int32_t, std::int32_t) {}
void n_channel_vector(std::uint32_t, std::int32_t, float, float, float) {}
void n_orientation(std::uint32_t, const float*, const float*) {}
// Odd channels report finished and even ones still playing, so a replay meets both answers:
// channel 3 gives 1, channel 4 gives 0.
std::int32_t n_finished(std::uint32_t, std::int32_t c) { return c & 1; }
void n_set_3d(std::uint32_t, std::int32_t) {}

// The entries are matched by position alone. n_activate and n_finished have the same signature, so
// swapping them would still compile; keep the order of sMixer_ops.
const sMixer_ops kNull = {
    n_open_session, n_activate,       n_code,           n_code,           n_code,
    n_error_text,   n_open_wave,      n_free_wave,      n_play,           n_channel,
    n_channel_value, n_channel_value, n_channel_vector, n_channel_vector, n_orientation,
    n_finished,     n_set_3d,
};

bool ready = false;

// Runs once, before the first replay. The mixer must be in place before the session is opened
// through it, and a.wav gives journals one sample name that exists in the sample folder.
void set_up()
{
    const std::uint8_t riff[] = {'R', 'I', 'F', 'F'};
    fuzz::write_file("a.wav", riff, sizeof riff);
    sstage_set_mixer(&kNull);
    sstage_open_session();
    sstage_activate();
    sstage_set_sample_dir(fuzz::folder_path());
    ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!ready) set_up();
    fuzz::write_file("in.dat", data, size);
    if (sstage_start_replay(fuzz::folder_path(), "in.dat")) {
        // Ends when a frame returns zero or less, or after 64 frames, so a long journal cannot
        // hold up the run.
        for (int frame = 0; frame < 64 && sstage_replay_frame() > 0; ++frame) sstage_update_replay();
        sstage_stop_journal();
    }
    sstage_free_all();
    return 0;
}
