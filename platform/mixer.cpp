// OpenAL Soft back end of the sound mixer.
//
// One session, one device and context, made current for the process. Each
// channel is a source; waves are mono 16-bit buffers. The listener stays at
// the origin and only turns: callers send positions already relative to it.
// Finite repeat counts are played by queueing the buffer that many times, so
// the repeats join without a gap and the source stops by itself after them.
// The device's output limiter is asked for: it holds the mix at full scale
// when many loud sounds play at once. A mix below full scale comes out as it
// is, about a millisecond after the sources make it (the look-ahead), and
// after a loud moment the limiter's make-up gain takes a few seconds to ease
// back (a single sound then plays up to a few hundredths louder).
#include "platform/mixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// There is a single session, so its handle is a constant; whether it is open is told by the
// context in g, not by the number.
constexpr std::uint32_t kSession = 1;
constexpr std::int32_t kMaxChannels = 32;

// Pairs an OpenAL source with the wave it holds, so that freeing a wave can find the channels to
// detach. The wave number stays set after a sound stops, until detach() clears it.
struct Channel {
    ALuint source = 0;
    std::uint32_t wave = 0;  // the wave last attached, 0 when detached
};

// Everything that lives as long as the session. A default State means closed: closing, or failing
// to make the context, assigns State{}, which also empties both vectors. The channels stay empty
// until al_open_channels, so per-channel calls before it find no channel.
struct State {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    std::int32_t wanted_channels = 0;
    std::vector<Channel> channels;
    std::vector<ALuint> waves;  // index = wave handle - 1; 0 = free slot
    bool spatialize_ext = false;
};

State g;
// Kept outside State so that closing a session does not forget the choice; it is read when a
// session opens, and a change leaves an open one alone.
std::int32_t g_loopback_rate = 0;

// Entry points of the loopback extension, which have to be looked up at run time. They are filled
// before a loopback device is opened, so g.loopback being true implies p_render is set.
LPALCLOOPBACKOPENDEVICESOFT p_loopback_open = nullptr;
LPALCISRENDERFORMATSUPPORTEDSOFT p_format_supported = nullptr;
LPALCRENDERSAMPLESSOFT p_render = nullptr;

bool session_ok(std::uint32_t session) { return session == kSession && g.context; }

// Checks session and index together and answers null for either fault, so callers can treat a bad
// channel as nothing to do. The pointer goes into g.channels and must not be kept across opening
// or closing the channels.
Channel* channel_of(std::uint32_t session, std::int32_t channel)
{
    if (!session_ok(session) || channel < 0 ||
        channel >= static_cast<std::int32_t>(g.channels.size()))
        return nullptr;
    return &g.channels[static_cast<std::size_t>(channel)];
}

// Handles are one above the slot index, so wave 1 is slot 0. Zero, a handle past the end and a
// freed slot all give 0, which callers take as no such wave.
ALuint buffer_of(std::uint32_t wave)
{
    if (wave == 0 || wave > g.waves.size()) return 0;
    return g.waves[wave - 1];
}

// alGetError reports the first error since it was last read and clears it. Functions that answer
// through here therefore call it once beforehand, or an older failure would be blamed on them.
std::int32_t al_result()
{
    ALenum e = alGetError();
    return e == AL_NO_ERROR ? MIXER_OK : static_cast<std::int32_t>(e);
}

// A source's buffer can only change, and a buffer only be deleted, once no
// source holds it; a stopped source still does until it is detached.
void detach(Channel& c)
{
    // The stop must come first: OpenAL refuses to change the buffer of a playing source. Setting
    // buffer 0 also drops a whole queue and lets the source take either a single buffer or a new
    // queue next time.
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    c.wave = 0;
}

bool load_loopback_functions()
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    p_loopback_open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    p_format_supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    p_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return p_loopback_open && p_format_supported && p_render;
}

std::uint32_t al_open_session(std::int32_t channels)
{
    // A set device means a session is already open. That is why each failure below has to leave
    // g.device null again, or no later open could succeed.
    if (g.device || channels < 1 || channels > kMaxChannels) return 0;
    // No source-count hints: they would cap the context's sources, and the
    // music and film streams may share it.
    std::vector<ALCint> attrs;
    if (g_loopback_rate > 0) {
        if (!load_loopback_functions()) return 0;
        g.device = p_loopback_open(nullptr);
        if (!g.device) return 0;
        // A loopback device has no format of its own, so the one mixer_render hands out, stereo
        // floats at the chosen rate, is checked here and then requested in the context attributes.
        if (!p_format_supported(g.device, g_loopback_rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            alcCloseDevice(g.device);
            g.device = nullptr;
            return 0;
        }
        // HRTF is asked to be off, so the rendered samples are a plain stereo mix without head
        // filtering.
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                   ALC_FLOAT_SOFT, ALC_FREQUENCY, g_loopback_rate, ALC_HRTF_SOFT,
                                   ALC_FALSE});
        g.loopback = true;
    } else {
        g.device = alcOpenDevice(nullptr);
        if (!g.device) return 0;
        g.loopback = false;
    }
    // Many loud sounds at once would sum past full scale and clip; the
    // device's limiter holds the mix there and leaves a mix below it as it
    // is, a millisecond late (its look-ahead).
    if (alcIsExtensionPresent(g.device, "ALC_SOFT_output_limiter"))
        attrs.insert(attrs.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE});
    // The attribute list is read up to a zero, so this must follow the last pair added.
    attrs.push_back(0);
    g.context = alcCreateContext(g.device, attrs.data());
    if (!g.context || !alcMakeContextCurrent(g.context)) {
        if (g.context) alcDestroyContext(g.context);
        alcCloseDevice(g.device);
        g = State{};
        return 0;
    }
    g.wanted_channels = channels;
    // Extension queries of the al kind need a current context, so this cannot move above
    // alcMakeContextCurrent.
    g.spatialize_ext = alIsExtensionPresent("AL_SOFT_source_spatialize");
    // With no distance model a source's position affects its direction and Doppler shift but not
    // its loudness.
    alDistanceModel(AL_NONE);
    alDopplerFactor(1.0f);
    const ALfloat origin[3] = {0.0f, 0.0f, 0.0f};
    alListenerfv(AL_POSITION, origin);
    alListenerfv(AL_VELOCITY, origin);
    alListenerf(AL_GAIN, 1.0f);
    // Drops any error left by the setup, so that the first operation after it starts clean.
    alGetError();
    return kSession;
}

std::int32_t al_activate(std::uint32_t session, std::int32_t)
{
    if (!session_ok(session)) return MIXER_ERR_BAD_SESSION;
    alcProcessContext(g.context);
    return MIXER_OK;
}

std::int32_t al_open_channels(std::uint32_t session)
{
    if (!session_ok(session)) return MIXER_ERR_BAD_SESSION;
    // Opening twice is harmless: the existing sources and their settings are kept.
    if (!g.channels.empty()) return MIXER_OK;
    alGetError();
    std::vector<ALuint> ids(static_cast<std::size_t>(g.wanted_channels));
    // Either all the sources are made or none, so on an error there is nothing to delete and
    // g.channels stays empty, ready for another try.
    alGenSources(static_cast<ALsizei>(ids.size()), ids.data());
    if (alGetError() != AL_NO_ERROR) return MIXER_ERR_NO_SOURCES;
    for (ALuint id : ids) {
        // Sources are not listener-relative although callers pass offsets from the listener. With
        // the listener at the origin the offsets are right as they are, and turning it moves the
        // sounds around it; relative sources would ignore its orientation.
        alSourcei(id, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(id, AL_ROLLOFF_FACTOR, 0.0f);
        g.channels.push_back(Channel{id, 0});
    }
    return al_result();
}

std::int32_t al_close_channels(std::uint32_t session)
{
    if (!session_ok(session)) return MIXER_ERR_BAD_SESSION;
    alGetError();
    // Clearing the vector afterwards lets al_open_channels make a fresh set, with the count given
    // when the session was opened.
    for (Channel& c : g.channels) {
        detach(c);
        alDeleteSources(1, &c.source);
    }
    g.channels.clear();
    return al_result();
}

std::int32_t al_close_session(std::uint32_t session)
{
    if (!session_ok(session)) return MIXER_ERR_BAD_SESSION;
    // Sources go before buffers, since a buffer still held by a source cannot be deleted. Both
    // need the current context, so the context is released after them and the device last.
    al_close_channels(session);
    for (ALuint b : g.waves)
        if (b) alDeleteBuffers(1, &b);
    // Must be read while the context is still current; afterwards there is nowhere to read the
    // error from.
    std::int32_t result = al_result();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g.context);
    alcCloseDevice(g.device);
    g = State{};
    return result;
}

void al_error_text(std::int32_t code, char* buffer, std::int32_t size)
{
    if (!buffer || size <= 0) return;
    const char* text = "unknown mixer error";
    // Our own codes are small numbers and OpenAL's start at 0xA001, so one switch serves both
    // without a clash.
    switch (code) {
    case MIXER_OK: text = "no error"; break;
    case MIXER_ERR_NO_DEVICE: text = "no sound device"; break;
    case MIXER_ERR_NO_CONTEXT: text = "no sound context"; break;
    case MIXER_ERR_BAD_SESSION: text = "no such mixer session"; break;
    case MIXER_ERR_BAD_CHANNEL: text = "no such channel"; break;
    case MIXER_ERR_BAD_WAVE: text = "no such wave"; break;
    case MIXER_ERR_NO_SOURCES: text = "could not open the channels"; break;
    case AL_INVALID_NAME: text = "invalid name"; break;
    case AL_INVALID_ENUM: text = "invalid enum"; break;
    case AL_INVALID_VALUE: text = "invalid value"; break;
    case AL_INVALID_OPERATION: text = "invalid operation"; break;
    case AL_OUT_OF_MEMORY: text = "out of memory"; break;
    default: break;
    }
    // A text longer than the buffer is cut short: size 4 turns "no error" into "no " and the
    // terminator.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
}

std::uint32_t al_open_wave(std::uint32_t session, const void* data, std::size_t size, std::int32_t)
{
    // SDL takes the length as an int, hence the upper limit.
    if (!session_ok(session) || !data || size == 0 || size > 0x7fffffff) return 0;
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return 0;
    SDL_AudioSpec spec;
    Uint8* pcm = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close the memory stream whether or not loading works, so rw must not be
    // touched after this.
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &pcm, &length)) return 0;

    // Converts to 16-bit mono in the machine's byte order but keeps the wave's own rate; OpenAL
    // resamples when playing. A negative answer means no conversion exists, 0 that none is needed.
    SDL_AudioCVT cvt;
    int built = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 1,
                                  spec.freq);
    if (built < 0) {
        SDL_FreeWAV(pcm);
        return 0;
    }
    // SDL converts in place and may grow the data on the way, for example 8-bit samples widening
    // to 16-bit, so the work buffer has len_mult times the source length.
    std::vector<Uint8> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult));
    if (length) std::memcpy(work.data(), pcm, length);
    SDL_FreeWAV(pcm);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (built > 0 && SDL_ConvertAudio(&cvt) < 0) return 0;
    // len_cvt is the length after conversion: 400 bytes of 16-bit stereo come out as 200 of mono.
    // Without a conversion the loaded length holds.
    const int bytes = built > 0 ? cvt.len_cvt : static_cast<int>(length);
    if (bytes < 2) return 0;  // no whole sample

    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    // OpenAL copies the samples, so work may go at return. The mask drops an odd trailing byte, 5
    // becoming 4, because a 16-bit buffer must hold whole samples.
    alBufferData(buffer, AL_FORMAT_MONO16, work.data(), bytes & ~1, spec.freq);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    // Takes over the first freed slot before growing the table. Other handles keep their meaning,
    // but the number of a freed wave can come back for a new one, so callers must forget a handle
    // once it is freed.
    auto free_slot = std::find(g.waves.begin(), g.waves.end(), 0u);
    if (free_slot == g.waves.end()) {
        g.waves.push_back(buffer);
        return static_cast<std::uint32_t>(g.waves.size());
    }
    *free_slot = buffer;
    return static_cast<std::uint32_t>(free_slot - g.waves.begin()) + 1;
}

void al_free_wave(std::uint32_t session, std::uint32_t wave)
{
    ALuint buffer = session_ok(session) ? buffer_of(wave) : 0;
    if (!buffer) return;
    // Also cuts off a channel that is still playing the wave. Without this the delete would fail
    // and the buffer would be lost once its slot is cleared.
    for (Channel& c : g.channels)
        if (c.wave == wave) detach(c);
    alDeleteBuffers(1, &buffer);
    g.waves[wave - 1] = 0;
    alGetError();
}

std::int32_t al_play(std::uint32_t session, std::int32_t channel, std::uint32_t wave,
                     std::int16_t loops)
{
    if (!session_ok(session)) return MIXER_ERR_BAD_SESSION;
    Channel* c = channel_of(session, channel);
    if (!c) return MIXER_ERR_BAD_CHANNEL;
    ALuint buffer = buffer_of(wave);
    if (!buffer) return MIXER_ERR_BAD_WAVE;
    // Arguments are checked before the channel is touched, so a bad wave leaves the current sound
    // playing.
    alGetError();
    detach(*c);
    // An endless sound uses the source's own looping on a single buffer. The finite case must
    // switch looping off, since the flag stays on a source from its previous sound and would
    // repeat the queue for ever.
    if (loops < 0) {
        alSourcei(c->source, AL_LOOPING, AL_TRUE);
        alSourcei(c->source, AL_BUFFER, static_cast<ALint>(buffer));
    } else {
        alSourcei(c->source, AL_LOOPING, AL_FALSE);
        // One queue entry per repeat: loops 3 queues the same buffer three times, while 0 and 1
        // both queue it once. The samples are shared, not copied.
        std::vector<ALuint> queue(static_cast<std::size_t>(std::max<std::int16_t>(loops, 1)),
                                  buffer);
        alSourceQueueBuffers(c->source, static_cast<ALsizei>(queue.size()), queue.data());
    }
    c->wave = wave;
    alSourcePlay(c->source);
    return al_result();
}

void al_stop_channel(std::uint32_t session, std::int32_t channel)
{
    // Leaves the wave attached; al_channel_finished, the next play or freeing the wave detaches
    // it.
    if (Channel* c = channel_of(session, channel)) alSourceStop(c->source);
}

void al_set_frequency(std::uint32_t session, std::int32_t channel, std::int32_t frequency)
{
    Channel* c = channel_of(session, channel);
    if (!c) return;
    float pitch = 1.0f;
    ALint rate = 0;
    // OpenAL has no playing frequency, just a factor on the buffer's own rate: a 22050 Hz wave
    // asked to play at 11025 gets pitch 0.5. The rate comes from the attached wave, so call this
    // after al_play. With no wave, or a frequency of 0 or less, the factor is 1. Pitch belongs to
    // the source and carries over to its next sound.
    if (frequency > 0 && c->wave) {
        alGetBufferi(buffer_of(c->wave), AL_FREQUENCY, &rate);
        if (rate > 0) pitch = static_cast<float>(frequency) / static_cast<float>(rate);
    }
    alSourcef(c->source, AL_PITCH, std::clamp(pitch, 0.01f, 8.0f));
}

void al_set_volume(std::uint32_t session, std::int32_t channel, std::int32_t volume)
{
    // Out-of-range volumes are clamped rather than refused; 16384 gives a gain of about 0.5.
    if (Channel* c = channel_of(session, channel))
        alSourcef(c->source, AL_GAIN, static_cast<float>(std::clamp(volume, 0, 32767)) / 32767.0f);
}

void al_set_position(std::uint32_t session, std::int32_t channel, float x, float y, float z)
{
    if (Channel* c = channel_of(session, channel)) alSource3f(c->source, AL_POSITION, x, y, z);
}

void al_set_velocity(std::uint32_t session, std::int32_t channel, float x, float y, float z)
{
    if (Channel* c = channel_of(session, channel)) alSource3f(c->source, AL_VELOCITY, x, y, z);
}

void al_set_listener_orientation(std::uint32_t session, const float front[3], const float up[3])
{
    if (!session_ok(session) || !front || !up) return;
    // OpenAL wants both vectors in one array, front first and then up.
    const ALfloat v[6] = {front[0], front[1], front[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, v);
}

std::int32_t al_channel_finished(std::uint32_t session, std::int32_t channel)
{
    Channel* c = channel_of(session, channel);
    // A bad session or channel counts as finished, so a caller waiting for the end cannot wait for
    // ever.
    if (!c) return 1;
    ALint state = AL_STOPPED;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) return 0;
    // Asking has a side effect: an ended sound is detached here, which releases its wave. A source
    // that was never started has no wave and is left alone.
    if (c->wave) detach(*c);
    return 1;
}

void al_set_3d(std::uint32_t session, std::int32_t value)
{
    if (!session_ok(session) || !g.spatialize_ext) return;
    // Changes the sources that exist now, so it belongs after al_open_channels. Without the
    // extension the call does nothing.
    for (Channel& c : g.channels)
        alSourcei(c.source, AL_SOURCE_SPATIALIZE_SOFT, value ? AL_TRUE : AL_FALSE);
}

// Designated initialisers must keep the order in which sMixer_ops declares its members.
const sMixer_ops kOpenal = {
    .open_session = al_open_session,
    .activate = al_activate,
    .open_channels = al_open_channels,
    .close_channels = al_close_channels,
    .close_session = al_close_session,
    .error_text = al_error_text,
    .open_wave = al_open_wave,
    .free_wave = al_free_wave,
    .play = al_play,
    .stop_channel = al_stop_channel,
    .set_frequency = al_set_frequency,
    .set_volume = al_set_volume,
    .set_position = al_set_position,
    .set_velocity = al_set_velocity,
    .set_listener_orientation = al_set_listener_orientation,
    .channel_finished = al_channel_finished,
    .set_3d = al_set_3d,
};

}  // namespace

const sMixer_ops& mixer_openal() { return kOpenal; }

void mixer_use_loopback(std::int32_t rate) { g_loopback_rate = rate > 0 ? rate : 0; }

// A loopback device mixes when it is asked to, so sounds advance by the frames pulled here and not
// by the clock. The buffer out needs room for two floats per frame.
std::int32_t mixer_render(std::uint32_t session, float* out, std::int32_t frames)
{
    if (!session_ok(session) || !g.loopback || !out || frames <= 0) return 0;
    p_render(g.device, out, frames);
    return 1;
}
