/*
 * Stands in for the sound mixer by writing most requests as text lines into one global record and
 * keeping the state of eight channels. The stage reaches the functions through the table that
 * fake_mixer_ops returns, and tests read or change the same record directly. A sound plays until
 * it is stopped or a test calls finish, since no time passes here.
 */
#include "fake_mixer.h"

#include <cstdarg>
#include <cstdio>

Fake_mixer fake;

// Also empties the wave list, so the next wave opened is number 1 again, and clears a failure set
// for play.
void Fake_mixer::reset() { *this = Fake_mixer{}; }

int Fake_mixer::live_waves() const
{
    int n = 0;
    for (bool w : waves) n += w ? 1 : 0;
    return n;
}

// Matches the start of a line: "play 1" counts plays on channel 1 whatever the wave, and an empty
// prefix counts all lines.
int Fake_mixer::count(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

namespace {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...)
{
    // A longer line is cut to 255 characters.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fake.calls.emplace_back(line);
}

// Null for a channel outside 0 to 7; callers test for it.
Fake_channel* ch(std::int32_t c)
{
    return c >= 0 && c < 8 ? &fake.channels[static_cast<std::size_t>(c)] : nullptr;
}

std::uint32_t f_open_session(std::int32_t channels)
{
    log("open_session %d", channels);
    fake.open = true;
    return 7;
}
std::int32_t f_activate(std::uint32_t, std::int32_t) { return 0; }
std::int32_t f_open_channels(std::uint32_t) { return 0; }
std::int32_t f_close_channels(std::uint32_t) { return 0; }
std::int32_t f_close_session(std::uint32_t)
{
    fake.open = false;
    return 0;
}
void f_error_text(std::int32_t code, char* buffer, std::int32_t size)
{
    std::snprintf(buffer, static_cast<std::size_t>(size), "fake error %d", code);
}
std::uint32_t f_open_wave(std::uint32_t, const void*, std::size_t size, std::int32_t flags)
{
    // Empty data answers 0, which no loaded wave has, as numbers start at 1.
    if (size == 0) return 0;
    fake.waves.push_back(true);
    log("open_wave %u %d", static_cast<unsigned>(fake.waves.size()), flags);
    return static_cast<std::uint32_t>(fake.waves.size());
}
void f_free_wave(std::uint32_t, std::uint32_t wave)
{
    log("free_wave %u", wave);
    // The entry is marked and not erased, so later waves keep their numbers and a freed number is
    // not given out again.
    if (wave >= 1 && wave <= fake.waves.size()) fake.waves[wave - 1] = false;
}
std::int32_t f_play(std::uint32_t, std::int32_t c, std::uint32_t wave, std::int16_t loops)
{
    log("play %d %u %d", c, wave, loops);
    // The failed attempt is already logged, but the channel keeps its old wave and play count.
    if (fake.fail_play) return fake.fail_play;
    Fake_channel* p = ch(c);
    if (!p) return MIXER_ERR_BAD_CHANNEL;
    p->wave = wave;
    p->loops = loops;
    p->playing = true;
    ++p->plays;
    return 0;
}
void f_stop_channel(std::uint32_t, std::int32_t c)
{
    log("stop %d", c);
    if (Fake_channel* p = ch(c)) p->playing = false;
}
void f_set_frequency(std::uint32_t, std::int32_t, std::int32_t) {}
void f_set_volume(std::uint32_t, std::int32_t c, std::int32_t v)
{
    log("volume %d %d", c, v);
    if (Fake_channel* p = ch(c)) p->volume = v;
}
void f_set_position(std::uint32_t, std::int32_t c, float x, float y, float z)
{
    if (Fake_channel* p = ch(c)) p->position[0] = x, p->position[1] = y, p->position[2] = z;
}
void f_set_velocity(std::uint32_t, std::int32_t c, float x, float y, float z)
{
    if (Fake_channel* p = ch(c)) p->velocity[0] = x, p->velocity[1] = y, p->velocity[2] = z;
}
void f_set_listener_orientation(std::uint32_t, const float front[3], const float up[3])
{
    for (int k = 0; k < 3; ++k) fake.front[k] = front[k], fake.up[k] = up[k];
}
std::int32_t f_channel_finished(std::uint32_t, std::int32_t c)
{
    Fake_channel* p = ch(c);
    // A channel that never played, or does not exist, counts as finished.
    return p && p->playing ? 0 : 1;
}
void f_set_3d(std::uint32_t, std::int32_t value) { log("3d %d", value); }

const sMixer_ops kFake = {
    .open_session = f_open_session,
    .activate = f_activate,
    .open_channels = f_open_channels,
    .close_channels = f_close_channels,
    .close_session = f_close_session,
    .error_text = f_error_text,
    .open_wave = f_open_wave,
    .free_wave = f_free_wave,
    .play = f_play,
    .stop_channel = f_stop_channel,
    .set_frequency = f_set_frequency,
    .set_volume = f_set_volume,
    .set_position = f_set_position,
    .set_velocity = f_set_velocity,
    .set_listener_orientation = f_set_listener_orientation,
    .channel_finished = f_channel_finished,
    .set_3d = f_set_3d,
};

}  // namespace

const sMixer_ops& fake_mixer_ops() { return kFake; }
