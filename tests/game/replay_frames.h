// What a frame of the whole game shows, for comparing a played run with its
// replay: every live object a replay carries, in id order (world objects with
// their place and turn), and the sounds the recording mixer started and
// stopped in the frame.
// Used by the replay tests and the play-through.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/project.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/class.h"
#include "World/object.h"

namespace korv_test {

constexpr std::int32_t REPLAY_TURN_ROUNDING = 2;  // of 4096

struct Replay_frame {
    std::uint64_t hash = 0;  // of the lines
    std::string lines;       // id, class and place of each object; kept to name the first that differs
    // The orientations in the same order: a matrix the renderer normalised
    // again may differ by its rounding.
    std::vector<std::pair<Object_id, std::array<std::int32_t, 9>>> turns;
    std::string sounds;  // the mixer's starts and stops in the frame
};

struct Replay_sound_log {
    std::size_t seen = 0;                             // mixer calls already taken into a frame
    std::map<std::uint32_t, std::size_t> wave_sizes;  // the mixer's wave numbers differ between runs
};

inline Replay_sound_log replay_sounds;

inline bool is_world_object(const sClass* c)
{
    for (; c; c = c->parent)
        if (c == world_class)
            return true;
    return false;
}

// A game object with a shape but no view element is not drawn, and its frame
// item says only that (the replay marks it dormant): where it is then is no
// part of the replay.
inline bool position_recorded(Object_id id, bool playing_back)
{
    const sK_mobile* m = k_mobile_of(id);
    if (!m)
        return true;
    return playing_back ? !m->dormant : !(m->shape && !m->render_node);
}

// A fixed camera records only that it looks: the replay turns it again
// towards the craft, which its frame item (by id, before the craft's) finds
// where the craft stood a frame before. Its turn is left out.
inline bool turned_at_replay(Object_id id)
{
    const sClass* c = object_class(id);
    return c && std::strcmp(c->name, "Fixedcam") == 0;
}

// An object sound carries a sound of the live game; a replay's sounds come
// from its journal instead, so it makes none. They are left out.
inline bool live_sound_carrier(const sClass* c) { return std::strcmp(c->name, "ObjSound") == 0; }

// A replay carries the objects of its start state and those its frames
// create. The live game also makes effects it keeps out of a recording: the
// invisible hitter of an area blast, the pieces of a broken shape, and the
// local explosions with their lights; a playback makes its own of them, under
// ids of its own, or none. They are left out on both sides.
inline bool carried_by_replays(Object_id id)
{
    const sClass* c = object_class(id);
    if (c == blast_class || c == bigexplode_class)
        return false;
    if (const sExplode* e = explode_of(id))
        return !e->unrecorded;
    if (const sLight* l = light_of(id))
        return !l->no_record;
    return true;
}

// The sounds the mixer started and stopped since the last look, sorted: the
// sample (by its size) and the loop count of each start, the number of stops.
// Which channel a sound gets is the stage's choice.
inline std::string new_replay_sounds()
{
    std::vector<std::string> starts;
    int stops = 0;
    for (; replay_sounds.seen < fake.calls.size(); ++replay_sounds.seen) {
        const std::string& call = fake.calls[replay_sounds.seen];
        int channel = 0, loops = 0;
        unsigned wave = 0;
        if (std::sscanf(call.c_str(), "play %d %u %d", &channel, &wave, &loops) == 3)
            starts.push_back("play size " + std::to_string(replay_sounds.wave_sizes[wave]) + " loops " +
                             std::to_string(loops));
        else if (call.rfind("stop_channel", 0) == 0)
            ++stops;
    }
    std::sort(starts.begin(), starts.end());
    std::string out;
    for (const std::string& s : starts)
        out += s + "\n";
    return stops ? out + std::to_string(stops) + " stops\n" : out;
}

// The looping sounds playing now, as new_replay_sounds names their starts: a
// replay starts them again in its first frame.
inline std::vector<std::string> looping_replay_sounds()
{
    std::vector<std::string> out;
    for (const Fake_channel& c : fake.channels)
        if (c.playing && c.loops != 0)
            out.push_back("play size " + std::to_string(replay_sounds.wave_sizes[c.wave]) + " loops " +
                          std::to_string(c.loops));
    return out;
}

// The frame as it stands now.
inline Replay_frame replay_frame_now(bool playing_back)
{
    Replay_frame s;
    char line[256];
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sClass* c = object_class(id);
        if (!c || live_sound_carrier(c) || !carried_by_replays(id))
            continue;
        if (is_world_object(c) && position_recorded(id, playing_back)) {
            const sWorld* w = instance_of<sWorld>(id);
            const GMatrix& m = w->matrix ? *w->matrix : w->orientation;  // the one in use
            std::snprintf(line, sizeof line, "%d %s %d %d %d\n", id, c->name, w->pos.x, w->pos.y, w->pos.z);
            std::array<std::int32_t, 9> turn;
            std::copy(std::begin(m.m), std::end(m.m), turn.begin());
            s.turns.emplace_back(id, turn);
        } else {
            std::snprintf(line, sizeof line, "%d %s\n", id, c->name);
        }
        s.lines += line;
    }
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char ch : s.lines)
        h = (h ^ ch) * 1099511628211ull;
    s.hash = h;
    s.sounds = new_replay_sounds();
    return s;
}

// The recording mixer, with the size of every wave it opens noted. A sound
// played once has ended by the next look (the mixer plays nothing); looping
// ones go on.
inline void use_replay_mixer()
{
    static sMixer_ops ops;
    fake.reset();
    replay_sounds = {};
    ops = fake_mixer_ops();
    ops.open_wave = [](std::uint32_t session, const void* data, std::size_t size, std::int32_t flags) {
        const std::uint32_t wave = fake_mixer_ops().open_wave(session, data, size, flags);
        replay_sounds.wave_sizes[wave] = size;
        return wave;
    };
    ops.channel_finished = [](std::uint32_t, std::int32_t channel) -> std::int32_t {
        const Fake_channel& c = fake.channels[static_cast<std::size_t>(channel & 7)];
        return !c.playing || c.loops == 0;
    };
    sstage_set_mixer(&ops);
}

// The objects of a played frame against the recorded one: "" when they
// agree, else what differs first.
inline std::string replay_objects_difference(const Replay_frame& want, const Replay_frame& got)
{
    if (got.hash != want.hash) {
        std::size_t at = 0;
        while (at < got.lines.size() && at < want.lines.size() && got.lines[at] == want.lines[at])
            ++at;
        const std::size_t line = want.lines.rfind('\n', at) + 1;
        return "recorded " + want.lines.substr(line, want.lines.find('\n', line) - line) + "\n  played   " +
               got.lines.substr(line, got.lines.find('\n', line) - line);
    }
    for (std::size_t t = 0; t < want.turns.size(); ++t) {
        if (turned_at_replay(want.turns[t].first))
            continue;
        for (int k = 0; k < 9; ++k)
            if (std::abs(got.turns[t].second[k] - want.turns[t].second[k]) > REPLAY_TURN_ROUNDING)
                return "object " + std::to_string(want.turns[t].first) + " (" +
                       object_class(want.turns[t].first)->name + ") is turned otherwise (matrix entry " +
                       std::to_string(k) + ": recorded " + std::to_string(want.turns[t].second[k]) +
                       ", played " + std::to_string(got.turns[t].second[k]) + ")";
    }
    return {};
}

// The sounds a replay's first frame makes: those of the recording's first
// frame with the looping ones that were playing when the recording started.
inline std::string first_replay_frame_sounds(const std::string& recorded, std::vector<std::string> looping)
{
    for (std::size_t at = 0, end; (end = recorded.find('\n', at)) != std::string::npos; at = end + 1)
        if (recorded.compare(at, 4, "play") == 0)
            looping.push_back(recorded.substr(at, end - at));
    std::sort(looping.begin(), looping.end());
    std::string out;
    for (const std::string& line : looping)
        out += line + "\n";
    const std::size_t stops = recorded.find(" stops");
    if (stops != std::string::npos)
        out += recorded.substr(recorded.rfind('\n', stops - 1) + 1);
    return out;
}

// Frames through a file, for runs made in a process of their own.
inline void write_replay_frames(std::ostream& out, const std::vector<Replay_frame>& frames)
{
    out << frames.size() << '\n';
    for (const Replay_frame& f : frames) {
        out << f.hash << ' ' << f.lines.size() << ' ' << f.sounds.size() << ' ' << f.turns.size() << '\n'
            << f.lines << f.sounds;
        for (const auto& [id, m] : f.turns) {
            out << id;
            for (std::int32_t v : m)
                out << ' ' << v;
            out << '\n';
        }
    }
}

inline void read_replay_frames(std::istream& in, std::vector<Replay_frame>& frames)
{
    std::size_t n = 0;
    in >> n;
    frames.assign(n, {});
    for (Replay_frame& f : frames) {
        std::size_t lines = 0, sounds = 0, turns = 0;
        in >> f.hash >> lines >> sounds >> turns;
        in.ignore(1);
        f.lines.resize(lines);
        in.read(f.lines.data(), static_cast<std::streamsize>(lines));
        f.sounds.resize(sounds);
        in.read(f.sounds.data(), static_cast<std::streamsize>(sounds));
        f.turns.resize(turns);
        for (auto& [id, m] : f.turns) {
            in >> id;
            for (std::int32_t& v : m)
                in >> v;
        }
    }
}

}  // namespace korv_test
