// The outside 3D sound mixer: sessions, channels, wave buffers and the
// listener, on OpenAL Soft.
//
// Callers reach the mixer through the operations table, so a test can put a
// recording fake in its place. Every handle is a 32-bit index, never a
// pointer: sessions and waves start at 1, 0 means failure. Operations that
// answer a code answer 0 for success, otherwise a code for mixer_error_text.
//
// One session may be open at a time. It owns a fixed set of channels (one
// OpenAL source each) that play mono buffers with no distance attenuation
// (the caller attenuates) around a listener at the origin. Headless tests
// can open the session on a loopback device and pull the mixed output.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes of our own besides the OpenAL ones (0xA001..0xA005).
enum : std::int32_t {
    MIXER_OK = 0,
    MIXER_ERR_NO_DEVICE = 1,
    MIXER_ERR_NO_CONTEXT = 2,
    MIXER_ERR_BAD_SESSION = 3,
    MIXER_ERR_BAD_CHANNEL = 4,
    MIXER_ERR_BAD_WAVE = 5,
    MIXER_ERR_NO_SOURCES = 6,
};

struct sMixer_ops {
    // channels: the number of channels the session will open (at most 32).
    std::uint32_t (*open_session)(std::int32_t channels);
    std::int32_t (*activate)(std::uint32_t session, std::int32_t on);
    std::int32_t (*open_channels)(std::uint32_t session);
    std::int32_t (*close_channels)(std::uint32_t session);
    std::int32_t (*close_session)(std::uint32_t session);
    // Always terminates the buffer (size > 0).
    void (*error_text)(std::int32_t code, char* buffer, std::int32_t size);
    // A RIFF wave file held in memory; any PCM layout is mixed down to mono.
    std::uint32_t (*open_wave)(std::uint32_t session, const void* data, std::size_t size,
                               std::int32_t flags);
    // Detaches the wave from every channel that still holds it first.
    void (*free_wave)(std::uint32_t session, std::uint32_t wave);
    // loops: -1 endless, 0 once, n > 0 n times in a row.
    std::int32_t (*play)(std::uint32_t session, std::int32_t channel, std::uint32_t wave,
                         std::int16_t loops);
    void (*stop_channel)(std::uint32_t session, std::int32_t channel);
    // -1 plays the wave at its own rate; other values are in hertz.
    void (*set_frequency)(std::uint32_t session, std::int32_t channel, std::int32_t frequency);
    // 0..32767, linear.
    void (*set_volume)(std::uint32_t session, std::int32_t channel, std::int32_t volume);
    void (*set_position)(std::uint32_t session, std::int32_t channel, float x, float y, float z);
    void (*set_velocity)(std::uint32_t session, std::int32_t channel, float x, float y, float z);
    void (*set_listener_orientation)(std::uint32_t session, const float front[3],
                                     const float up[3]);
    // Nonzero once the channel's sound has ended (or it never started).
    std::int32_t (*channel_finished)(std::uint32_t session, std::int32_t channel);
    // Nonzero positions channels in 3D; 0 plays them all centred.
    void (*set_3d)(std::uint32_t session, std::int32_t value);
};

// The OpenAL Soft back end.
const sMixer_ops& mixer_openal();

// rate > 0: later sessions open on a loopback device rendering stereo floats
// at that rate instead of the sound card; 0 goes back to the real device.
void mixer_use_loopback(std::int32_t rate);
// Mixes frames of interleaved stereo floats from a loopback session; 0 when
// the session is not a loopback one.
std::int32_t mixer_render(std::uint32_t session, float* out, std::int32_t frames);
