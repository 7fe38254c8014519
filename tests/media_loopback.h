// Test support: an OpenAL loopback device made current, so the music and film
// streams play into buffers the test renders and inspects, in simulated time.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <vector>

// Builds the sound output in the constructor, lets render() pull sound from it, and takes it down
// in the destructor. Nothing is mixed until render() is called, so audio time moves on only by the
// milliseconds a test asks for. A failed setup step ends the constructor with the context null,
// which ok() reports; render() checks nothing itself, so call it only when ok() is true.
class Al_loopback {
public:
    static constexpr int rate = 44100;

    Al_loopback()
    {
        open_ = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open_ || !render_)
            return;
        device_ = open_(nullptr);
        if (!device_)
            return;
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                ALC_FREQUENCY, rate, 0};
        context_ = alcCreateContext(device_, attrs);
        if (context_)
            alcMakeContextCurrent(context_);
    }
    ~Al_loopback()
    {
        // The order matters: a context should not be destroyed while current, and a device can be
        // closed only once its contexts are gone.
        alcMakeContextCurrent(nullptr);
        if (context_)
            alcDestroyContext(context_);
        if (device_)
            alcCloseDevice(device_);
    }
    Al_loopback(const Al_loopback&) = delete;
    Al_loopback& operator=(const Al_loopback&) = delete;

    bool ok() const { return context_ != nullptr; }

    // Mixes ms milliseconds of output; answers the RMS of both channels.
    double render(int ms)
    {
        // Multiplying before dividing keeps short times exact: 10 ms gives 441 frames, so 882
        // floats for two channels. The render call takes frames, hence the half.
        std::vector<float> out(static_cast<std::size_t>(rate) * ms / 1000 * 2);
        render_(device_, out.data(), static_cast<ALCsizei>(out.size() / 2));
        double sum = 0;
        for (float v : out)
            sum += static_cast<double>(v) * v;
        return out.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(out.size()));
    }

private:
    LPALCLOOPBACKOPENDEVICESOFT open_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};
