// A mixer that records what the stage asks of it, for tests of the stage's
// logic without sound.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixer.h"

struct Fake_channel {
    std::uint32_t wave = 0;
    std::int16_t loops = 0;
    bool playing = false;
    std::int32_t volume = -1;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    int plays = 0;
};

struct Fake_mixer {
    std::vector<std::string> calls;  // one line per call, "play 0 1 -1" and so on
    std::array<Fake_channel, 8> channels;
    std::vector<bool> waves;         // index = wave - 1; true while loaded
    float front[3] = {0, 0, 0}, up[3] = {0, 0, 0};
    std::int32_t fail_play = 0;      // a code play answers instead of 0
    bool open = false;

    void reset();
    // The sound on a channel ends by itself.
    void finish(int channel) { channels[static_cast<std::size_t>(channel)].playing = false; }
    int live_waves() const;
    int count(const std::string& prefix) const;
};

extern Fake_mixer fake;
const sMixer_ops& fake_mixer_ops();
