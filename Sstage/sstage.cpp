// The sound stage: handles, instances, channels, listener and mixer values.
#include "Sstage/sstage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Sstage/sjournal.h"
#include "core/fileio.h"

namespace {

// Plays samples on a fixed set of mixer channels, choosing by priority which instances are heard.
// Handles own loaded samples, instances are single uses of them, and one global Stage holds both.
// A caller opens a session, activates it, opens samples, makes instances and then calls
// sstage_update_replay() each frame. That call ends finished sounds, gives channels to waiting
// ones, sends volumes and positions to the mixer and frees released samples. Calls that change
// samples or instances also write themselves to the journal, with the numbers and ids a replay
// needs to repeat them.
constexpr std::int32_t kMessageMax = 255;
constexpr long kWaveMaxBytes = 64L << 20;  // refuse bigger sample files

struct Channel {
    std::int32_t number;
    std::uint32_t id;  // instance on it, 0 = free
};

struct Listener {
    std::int32_t object = 0;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float front[3] = {0, 1, 0};
    float up[3] = {0, 0, 1};
};

// insts owns the instances. The two lists hold plain pointers into it, so an instance must leave
// both before its entry is erased. Channels hold ids instead, and a stale id simply finds nothing.
struct Stage {
    // opened means a mixer session exists; open means it was also activated and its channels can
    // be used.
    bool opened = false;
    bool open = false;
    std::uint32_t session = 0;
    std::string prefix = "wavs\\";
    // Kept as the caller's pointer, not a copy, so the path must stay alive while samples are
    // opened.
    const spath* sample_path = nullptr;  // null: prefix under the current folder

    std::array<std::unique_ptr<sSound_handle>, SSTAGE_HANDLES> handles;
    // Grows until drop_everything() or sstage_free_all() resets it, so automatic numbering does
    // not hand out a freed number again in between.
    std::int32_t next_handle = 1;
    std::vector<std::int32_t> release;  // handle numbers given up

    std::unordered_map<std::uint32_t, std::unique_ptr<sSound_inst>> insts;
    std::uint32_t next_id = 1;
    std::list<sSound_inst*> waiting;  // newest first
    std::list<sSound_inst*> playing;  // newest first
    std::array<Channel, SSTAGE_CHANNELS> channels{};

    Listener listener;
    float default_near = 1.0f;
    float default_far = 10000.0f;
    float master_volume = 1.0f;
    float velocity_scale = 1.0f;

    char message[kMessageMax + 1] = "";
    // Lets a caller notice a new message even when its text equals the last one.
    int message_count = 0;
};

Stage g;
const sMixer_ops* g_mixer = nullptr;

// Without a mixer set by sstage_set_mixer(), the OpenAL one serves.
const sMixer_ops& mixer() { return g_mixer ? *g_mixer : mixer_openal(); }

void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g.message, sizeof g.message, format, args);
    va_end(args);
    ++g.message_count;
}

void mixer_error(int line, std::int32_t code)
{
    char text[256];
    mixer().error_text(code, text, 255);
    message("%s %d %s", "Sstage", line, text);
}

// The pointer stays good until end_inst() or a reset erases the instance; an id of 0, as a free
// channel has, finds nothing.
sSound_inst* find(std::uint32_t id)
{
    auto it = g.insts.find(id);
    return it == g.insts.end() ? nullptr : it->second.get();
}

sSound_handle* handle_of(std::int32_t number)
{
    // Number 0 is not a handle: sstage_open_file_replay() takes it as a request for the next free
    // one.
    if (number < 1 || number >= SSTAGE_HANDLES) return nullptr;
    return g.handles[static_cast<std::size_t>(number)].get();
}

// Estimates length without a square root: the largest component plus a quarter of each other one.
// (3, 4, 0) gives 4 + 0.75 = 4.75 where the exact length is 5.
float approx_distance(const float v[3])
{
    float a[3] = {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])};
    std::sort(a, a + 3);
    return a[2] + 0.25f * a[1] + 0.25f * a[0];
}

// Distance attenuation: 0 inside near, 1 beyond far. A far at or inside near
// is a step at far, never a division by zero.
float attenuation(float distance, float near, float far)
{
    if (far <= near) return distance > far ? 1.0f : 0.0f;
    if (distance < near) return 0.0f;
    if (distance > far) return 1.0f;
    // With near 10 and far 110, a distance of 60 gives 50 / 100 = 0.5, which halves the volume.
    return (distance - near) / (far - near);
}

// Works out distance, volume and priority from the instance and the listener as they stand now.
// Moving either changes nothing until this runs again, which sstage_update_replay() does for
// instances on channels.
void compute_effective(sSound_inst& in)
{
    if (in.flags & SSTAGE_NOT_POSITIONAL) {
        in.distance = 0.0f;
        in.effective_priority = in.priority;
        in.effective_volume = in.volume;
    } else {
        for (int k = 0; k < 3; ++k) in.relative[k] = in.position[k] - g.listener.position[k];
        in.distance = approx_distance(in.relative);
        float a = attenuation(in.distance, in.near, in.far);
        in.effective_volume = (1.0f - a) * in.volume;
        // Priorities above 8 become 9 whatever the distance, so they outrank faded ones. Lower
        // ones fade with distance and are cut to a whole number: priority 5 at attenuation 0.5
        // becomes 2.
        in.effective_priority =
            in.priority > 8 ? 9 : static_cast<std::int32_t>((1.0f - a) * static_cast<float>(in.priority));
    }
    // The owner flags silence an instance by volume alone. Its priority stays, so it can still
    // hold or win a channel.
    const bool owner_is_listener = in.owner == g.listener.object;
    if (((in.flags & SSTAGE_OWNER_ONLY) && !owner_is_listener) ||
        ((in.flags & SSTAGE_NOT_OWNER) && owner_is_listener))
        in.effective_volume = 0.0f;
}

// Sends what compute_effective() stored, so that must run first. An instance without a channel is
// skipped.
void push(sSound_inst& in)
{
    if (!g.open || in.channel < 0 || in.channel >= SSTAGE_CHANNELS) return;
    const sMixer_ops& m = mixer();
    // Mixer axes are the world's (x, z, y).
    if (in.flags & SSTAGE_NOT_POSITIONAL) {
        m.set_position(g.session, in.channel, 0.0f, 0.0f, 0.0f);
    } else {
        // Positions go out relative to the listener and in units of far: with far 100, an x offset
        // of 50 is sent as 0.5. The fallback of 1 avoids dividing by a far of zero or less.
        const float scale = in.far > 0.0f ? in.far : 1.0f;
        m.set_position(g.session, in.channel, in.relative[0] / scale, in.relative[2] / scale,
                       in.relative[1] / scale);
        const float* lv = g.listener.velocity;
        const float s = g.velocity_scale;
        m.set_velocity(g.session, in.channel, (in.velocity[0] - lv[0]) * s,
                       (in.velocity[2] - lv[2]) * s, (in.velocity[1] - lv[1]) * s);
    }
    // Clamped before the conversion: an outside volume may be anything.
    float v = in.effective_volume * g.master_volume * 32767.0f;
    // NaN and infinity become silence, as converting them to an integer is undefined. An ordinary
    // 0.5 at full master volume gives 16383.5 and is sent as 16383.
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 32767.0f) : 0.0f;
    const auto sent = static_cast<std::int32_t>(v);
    // The mixer is told only when the whole number changes; -1 in volume_sent matches no clamped
    // value and so forces a send.
    if (sent != in.volume_sent) {
        m.set_volume(g.session, in.channel, sent);
        in.volume_sent = sent;
    }
}

int free_channel()
{
    for (int c = 0; c < SSTAGE_CHANNELS; ++c)
        if (g.channels[static_cast<std::size_t>(c)].id == 0) return c;
    return -1;
}

// Starts a waiting instance on channel c; on a mixer error it stays waiting,
// not playing, and c stays free.
bool start(sSound_inst& in, int c)
{
    // The handle may be missing, in which case no play call is made and the bad-wave error takes
    // the failure path below.
    sSound_handle* h = handle_of(in.handle);
    // playing and channel are set before the mixer call because push() needs the channel, so
    // volume and position are in place when the sound starts. The error path takes both back.
    in.playing = 1;
    in.channel = c;
    in.volume_sent = -1;  // the channel holds the last instance's volume
    compute_effective(in);
    push(in);
    std::int32_t err = h ? mixer().play(g.session, c, h->wave, static_cast<std::int16_t>(in.loops))
                         : MIXER_ERR_BAD_WAVE;
    if (err != MIXER_OK) {
        mixer_error(__LINE__, err);
        g.channels[static_cast<std::size_t>(c)].id = 0;
        in.playing = 0;
        in.channel = -1;
        return false;
    }
    mixer().set_frequency(g.session, c, -1);
    g.channels[static_cast<std::size_t>(c)].id = in.id;
    // Leaves the waiting list alone. The caller removes the instance there after success, since it
    // holds the iterator.
    if (std::find(g.playing.begin(), g.playing.end(), &in) == g.playing.end())
        g.playing.push_front(&in);
    return true;
}

// Ends an instance whatever its state: its channel is stopped and freed, it
// leaves both lists and the table, and its sample loses the use.
void end_inst(sSound_inst* in)
{
    // The channel is stopped only if its entry still names this instance; otherwise another
    // instance's sound would be cut off.
    if (in->playing && in->channel >= 0 && in->channel < SSTAGE_CHANNELS) {
        Channel& ch = g.channels[static_cast<std::size_t>(in->channel)];
        if (ch.id == in->id) {
            mixer().stop_channel(g.session, in->channel);
            ch.id = 0;
        }
    }
    // The sample itself stays loaded. A released handle is freed later in sstage_update_replay(),
    // once its count is down to 0.
    if (sSound_handle* h = handle_of(in->handle)) --h->use_count;
    g.waiting.remove(in);
    g.playing.remove(in);
    // Destroys the instance, so neither the pointer nor a list iterator to it may be used
    // afterwards. It comes last because the lines above still read from it.
    g.insts.erase(in->id);
}

// Does not look at use_count; callers must make sure no instance still needs the sample.
void free_handle_now(std::int32_t number)
{
    sSound_handle* h = handle_of(number);
    if (!h) return;
    if (h->wave && g.session) mixer().free_wave(g.session, h->wave);
    g.handles[static_cast<std::size_t>(number)].reset();
}

bool read_whole(sfile* f, std::vector<unsigned char>& bytes)
{
    std::int32_t size = 0;
    // Learns the size by seeking to the end, then goes back to the start. Empty files and those
    // over 67108864 bytes are refused before memory is set aside.
    if (!sfseek(f, 2, 0) || !sfgetpos(f, &size) || size <= 0 || size > kWaveMaxBytes ||
        !sfseek(f, 0, 0))
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    return sfread(f, bytes.data(), 1, bytes.size()) == 1;
}

// Answers the mixer's wave, or 0 when the file cannot be opened or read. A path from
// sstage_set_sample_dir() goes first; without it, the prefix is joined to the name under the
// current folder.
std::uint32_t open_wave(const char* name, std::int32_t flags)
{
    sfile* f = nullptr;
    if (g.sample_path) {
        f = sfopen(g.sample_path, name, "rb");
    } else if (current_dir_path) {
        f = sfopen(current_dir_path, (g.prefix + name).c_str(), "rb");
    }
    if (!f) return 0;
    std::vector<unsigned char> bytes;
    bool ok = read_whole(f, bytes);
    sfclose(f);
    if (!ok) return 0;
    // bytes is destroyed on return, so a mixer must have taken what it needs from the buffer by
    // then.
    return mixer().open_wave(g.session, bytes.data(), bytes.size(), flags);
}

void vec_from(float out[3], const GVector* v, float scale)
{
    out[0] = static_cast<float>(v->x) * scale;
    out[1] = static_cast<float>(v->y) * scale;
    out[2] = static_cast<float>(v->z) * scale;
}

// Forgets the records without freeing waves in the mixer, unlike sstage_free_all(). It suits a
// fresh activation or a session about to close.
void drop_everything()
{
    // The lists go before insts, so they do not hold pointers to destroyed instances.
    g.waiting.clear();
    g.playing.clear();
    g.insts.clear();
    for (auto& h : g.handles) h.reset();
    g.release.clear();
    // The numbers must be filled in here, since a zeroed table would call each channel 0 and
    // sstage_update_replay() asks the mixer by number.
    for (int c = 0; c < SSTAGE_CHANNELS; ++c) g.channels[static_cast<std::size_t>(c)] = {c, 0};
    g.next_handle = 1;
    g.next_id = 1;
}

// position: the caller's own vector, or null to write the instance's.
void journal_make(const sSound_inst& in, const GVector* position)
{
    // Without the caller's vector, the stored float is turned back into whole units: 1.5 becomes
    // 1536, which a replay divides by 1024 again.
    const GVector pos = position ? *position
                                 : GVector{static_cast<std::int32_t>(std::lround(in.position[0] * 1024.0f)),
                                           static_cast<std::int32_t>(std::lround(in.position[1] * 1024.0f)),
                                           static_cast<std::int32_t>(std::lround(in.position[2] * 1024.0f))};
    const std::uint32_t handle = static_cast<std::uint32_t>(in.handle);
    sstage_journal_call(sstage_journal_name(SJ_MAKE_INST), 8);
    // The eight arguments must follow the order and types of the make record in the journal's
    // shape table, or its replay stops here.
    sstage_journal_arg(SJ_UNSIGNED, &in.id);
    sstage_journal_arg(SJ_UNSIGNED, &handle);
    sstage_journal_arg(SJ_SIGNED, &in.flags);
    sstage_journal_arg(SJ_SIGNED, &in.owner);
    sstage_journal_arg(SJ_FLOAT, &in.volume);
    sstage_journal_arg(SJ_VECTOR, &pos);
    sstage_journal_arg(SJ_SIGNED, &in.priority);
    sstage_journal_arg(SJ_SIGNED, &in.loops);
}

void journal_id(std::int32_t record, std::uint32_t id)
{
    sstage_journal_call(sstage_journal_name(record), 1);
    sstage_journal_arg(SJ_UNSIGNED, &id);
}

}  // namespace

int sstage_plain_name(const char* name)
{
    if (!name || !*name || std::strlen(name) > SSTAGE_NAME_MAX) return 0;
    // Separators, colons and \"..\" are refused so that a name from a journal cannot lead out of
    // the sample folder.
    if (std::strpbrk(name, "\\/:") || std::strstr(name, "..")) return 0;
    return 1;
}

void sstage_set_mixer(const sMixer_ops* ops)
{
    // Ignored once a session is open, because its session number belongs to the mixer that gave
    // it.
    if (!g.opened) g_mixer = ops;
}

int sstage_open_session()
{
    if (g.opened) return 1;
    g.session = mixer().open_session(SSTAGE_CHANNELS);
    if (!g.session) return 0;
    g.opened = true;
    return 1;
}

// Takes the second step after sstage_open_session(). On failure the session stays opened, so the
// call can be tried again; once active, it answers 1 and changes nothing.
int sstage_activate()
{
    if (!g.opened) return 0;
    if (g.open) return 1;
    const sMixer_ops& m = mixer();
    std::int32_t err = m.activate(g.session, 1);
    if (err == MIXER_OK) err = m.open_channels(g.session);
    if (err != MIXER_OK) {
        mixer_error(__LINE__, err);
        return 0;
    }
    // Starts with empty tables and channel numbers in place, so open becomes true on a stage that
    // is ready for use.
    drop_everything();
    g.listener.front[0] = 0, g.listener.front[1] = 1, g.listener.front[2] = 0;
    g.listener.up[0] = 0, g.listener.up[1] = 0, g.listener.up[2] = 1;
    m.set_listener_orientation(g.session, g.listener.front, g.listener.up);
    g.open = true;
    return 1;
}

int sstage_shutdown()
{
    if (!g.opened) return 0;
    // The journal is closed first, while the stage still counts as open, so a recording gets its
    // closing marker.
    if (sstage_journal_recording() || sstage_journal_replaying()) sstage_stop_journal();
    const bool was_open = g.open;
    g.opened = false;
    g.open = false;
    // The records go with the session: its waves die with it.
    drop_everything();
    const sMixer_ops& m = mixer();
    // Channels close before the session they belong to, and the first error of the two is the one
    // reported.
    std::int32_t err = was_open ? m.close_channels(g.session) : MIXER_OK;
    std::int32_t err2 = m.close_session(g.session);
    g.session = 0;
    if (err == MIXER_OK) err = err2;
    if (err != MIXER_OK) {
        mixer_error(__LINE__, err);
        return 0;
    }
    return 1;
}

int sstage_set_sample_dir(const spath* path)
{
    if (!path) return 0;
    // The prefix is built from the first root, if there is one, and the folder. With a path set it
    // counts towards the length limit on opening, while the path itself finds the file.
    g.prefix = path->roots.empty() ? std::string(path->directory)
                                   : std::string(path->roots.front()) + path->directory;
    g.sample_path = path;
    return 1;
}

int sstage_set_3d(std::int32_t value)
{
    if (!g.open) return 0;
    mixer().set_3d(g.session, value);
    return 1;
}

// A number from 1 up to SSTAGE_HANDLES - 1 asks for that slot, as a replay does; other numbers
// take the next free one. Answers the number, or 0 with a message on failure; a closed stage or
// null name gives 0 without one.
std::int32_t sstage_open_file_replay(const char* name, std::int32_t flags, std::int32_t number)
{
    if (!g.open || !name) return 0;
    if (!sstage_plain_name(name) || g.prefix.size() + std::strlen(name) > SSTAGE_PATH_MAX) {
        message("Failed to open sample file %s", name);
        return 0;
    }
    if (number >= 1 && number < SSTAGE_HANDLES) {
        if (sSound_handle* old = handle_of(number)) {
            // The slot is live: the same sample is answered as it stands, another
            // one is refused so the slot's instances keep their sound.
            if (std::strcmp(old->name, name) == 0) return number;
            message("Failed to open sample file %s", name);
            return 0;
        }
        // Moves automatic numbering past the requested slot, so a later sstage_open_file() does
        // not land on it.
        g.next_handle = std::max(g.next_handle, number + 1);
    } else {
        while (g.next_handle < SSTAGE_HANDLES && handle_of(g.next_handle)) ++g.next_handle;
        if (g.next_handle >= SSTAGE_HANDLES) {
            message("Failed to open sample file %s", name);
            return 0;
        }
        number = g.next_handle++;
    }
    auto record = std::make_unique<sSound_handle>();
    record->number = number;
    record->flags = flags;

    const std::uint32_t unumber = static_cast<std::uint32_t>(number);
    const std::uint32_t uflags = static_cast<std::uint32_t>(flags);
    // Written before the sample is loaded, so a failed open is journaled too, with the number it
    // used up.
    sstage_journal_call(sstage_journal_name(SJ_OPEN_FILE), 3);
    sstage_journal_arg(SJ_TEXT, name);
    sstage_journal_arg(SJ_UNSIGNED, &uflags);
    sstage_journal_arg(SJ_UNSIGNED, &unumber);

    record->wave = open_wave(name, flags);
    std::snprintf(record->name, sizeof record->name, "%s", name);
    if (!record->wave) {
        message("Failed to open sample file %s", name);
        return 0;
    }
    g.handles[static_cast<std::size_t>(number)] = std::move(record);
    return number;
}

std::int32_t sstage_open_file(const char* name) { return sstage_open_file_replay(name, 1, 0); }

// Only notes the request. The sample stays usable until sstage_update_replay() finds it without
// instances, so sounds already made can play out.
int sstage_free_handle(std::int32_t number)
{
    sstage_journal_call(sstage_journal_name(SJ_FREE_HANDLE), 1);
    const std::uint32_t unumber = static_cast<std::uint32_t>(number);
    sstage_journal_arg(SJ_UNSIGNED, &unumber);
    if (!handle_of(number)) return 0;
    // A number already waiting for release is refused, so it is listed once.
    if (std::find(g.release.begin(), g.release.end(), number) != g.release.end()) return 0;
    g.release.push_back(number);
    return 1;
}

// Id 0 asks for a new id; another id, as a replay passes, is used as given and replaces an
// instance that has it. The instance starts in the waiting list and gets a channel from
// sstage_play_inst() or the next update.
std::uint32_t sstage_make_inst_with_id(std::uint32_t id, std::int32_t handle, std::int32_t flags,
                                       std::int32_t owner, float volume, const GVector* position,
                                       std::int32_t priority, std::int32_t loops)
{
    sSound_handle* h = g.open ? handle_of(handle) : nullptr;
    if (!h) {
        message("Attempted to create instance with non-existant Sound handle %d", handle);
        return 0;
    }
    if (id == 0) {
        id = g.next_id++;
        if (g.next_id == 0) g.next_id = 1;
    } else {
        if (sSound_inst* old = find(id)) end_inst(old);
        if (id >= g.next_id) g.next_id = id + 1;
    }
    auto in = std::make_unique<sSound_inst>();
    *in = sSound_inst{};
    // Counted after the old instance has ended. If both use the same sample, the count goes down
    // by one and up again.
    ++h->use_count;
    in->id = id;
    in->flags = flags;
    in->owner = owner;
    in->handle = handle;
    in->volume = volume;
    in->priority = priority;
    in->loops = loops;
    if (position) vec_from(in->position, position, 1.0f / 1024.0f);
    in->near = g.default_near;
    in->far = g.default_far;
    in->volume_sent = -1;
    in->channel = -1;
    compute_effective(*in);
    sSound_inst* raw = in.get();
    // The map takes ownership, and raw stays valid because moving a unique_ptr does not move the
    // object.
    g.insts[id] = std::move(in);
    g.waiting.push_front(raw);
    const GVector origin = {0, 0, 0};
    // Journaled last, because the record carries the id just given out. A missing position is
    // written as the origin, which is where the instance was placed.
    journal_make(*raw, position ? position : &origin);
    return id;
}

std::uint32_t sstage_make_inst(std::int32_t handle, std::int32_t flags, std::int32_t owner,
                               float volume, const GVector* position, std::int32_t priority,
                               std::int32_t loops)
{
    return sstage_make_inst_with_id(0, handle, flags, owner, volume, position, priority, loops);
}

// Starts a waiting instance at once if a channel is free. Unlike the update it takes no channel
// from another; when it answers 0 for lack of one, the instance stays in the waiting list.
std::uint32_t sstage_play_inst(std::uint32_t id)
{
    journal_id(SJ_PLAY_INST, id);
    if (!g.open) return 0;
    sSound_inst* in = find(id);
    if (!in || in->playing) return 0;
    auto it = std::find(g.waiting.begin(), g.waiting.end(), in);
    if (it == g.waiting.end()) return 0;
    int c = free_channel();
    if (c < 0 || !start(*in, c)) return 0;
    g.waiting.erase(it);
    return id;
}

// Stores new values without touching the mixer; for an instance on a channel they are heard after
// the next sstage_update_replay(). Null arguments leave the old values.
int sstage_update_inst(std::uint32_t id, const GVector* position, const GVector* velocity,
                       const GVector* orientation)
{
    sstage_journal_call(sstage_journal_name(SJ_UPDATE_INST), 4);
    sstage_journal_arg(SJ_UNSIGNED, &id);
    sstage_journal_arg(SJ_VECTOR, position);
    sstage_journal_arg(SJ_VECTOR, velocity);
    sstage_journal_arg(SJ_VECTOR, orientation);
    sSound_inst* in = find(id);
    if (!in) return 0;
    // 1024 units make 1.0 here, so 2048 is stored as 2.0. Velocity is scaled up by a further 100.
    if (position) vec_from(in->position, position, 1.0f / 1024.0f);
    if (velocity) vec_from(in->velocity, velocity, 100.0f / 1024.0f);
    if (orientation) vec_from(in->orientation, orientation, 1.0f / 182.0f);
    return 1;
}

int sstage_sound_attenuation_shape(std::uint32_t id, std::int32_t near, std::int32_t far)
{
    sstage_journal_call(sstage_journal_name(SJ_ATTENUATION), 3);
    const std::uint32_t unear = static_cast<std::uint32_t>(near);
    const std::uint32_t ufar = static_cast<std::uint32_t>(far);
    sstage_journal_arg(SJ_UNSIGNED, &id);
    sstage_journal_arg(SJ_UNSIGNED, &unear);
    sstage_journal_arg(SJ_UNSIGNED, &ufar);
    sSound_inst* in = find(id);
    if (!in) return 0;
    // Whole-number division drops the fraction: 2560 becomes 2.0, while
    // sstage_set_default_attenuation() would keep 2.5.
    in->near = static_cast<float>(near / 1024);
    in->far = static_cast<float>(far / 1024);
    return 1;
}

int sstage_kill_inst(std::uint32_t id)
{
    journal_id(SJ_KILL_INST, id);
    sSound_inst* in = find(id);
    if (!in) return 0;
    end_inst(in);
    return 1;
}

int sstage_inst_exists(std::uint32_t id) { return g.open && find(id) ? 1 : 0; }

// Runs the stage for one frame, and the order matters: finished sounds give up their channels
// before waiting ones look for one, volumes are sent once the channels are settled, and samples
// are freed after the instances that ended here have dropped their use.
void sstage_update_replay()
{
    if (!g.open) return;
    if (sstage_journal_recording()) {
        const std::uint32_t frame = sstage_journal_next_frame();
        sstage_journal_call(sstage_journal_name(SJ_UPDATE), 1);
        sstage_journal_arg(SJ_UNSIGNED, &frame);
    }
    const sMixer_ops& m = mixer();

    // Finished channels end their instances. An entry names its instance only
    // while that one is marked playing on it; anything else is stale.
    for (Channel& ch : g.channels) {
        if (!ch.id || !m.channel_finished(g.session, ch.number)) continue;
        sSound_inst* in = find(ch.id);
        // The entry and the playing mark are cleared before end_inst(), so it does not stop a
        // channel that has already finished.
        ch.id = 0;
        if (in && in->playing && in->channel == ch.number) {
            in->playing = 0;
            end_inst(in);
        }
    }

    // Waiting instances, newest first, take free channels or rob lower ones.
    for (auto it = g.waiting.begin(); it != g.waiting.end();) {
        sSound_inst* in = *it;
        if (in->playing) {
            ++it;
            continue;
        }
        // A free channel is taken whatever the priority; comparing begins when there is none.
        int c = free_channel();
        if (c < 0) {
            std::int32_t lowest = in->effective_priority;
            for (int k = 0; k < SSTAGE_CHANNELS; ++k) {
                sSound_inst* other = find(g.channels[static_cast<std::size_t>(k)].id);
                // Strictly lower, so equals keep their channel. With 5, 3 and 3 playing and a 4
                // waiting, the first 3 gives way.
                if (other && other->effective_priority < lowest) {
                    lowest = other->effective_priority;
                    c = k;
                }
            }
        }
        if (c < 0) {
            // Instances with loops of -1 stay waiting for a later frame, with volume and priority
            // worked out again for the present distance. Others are given up.
            if (in->loops == -1) {
                compute_effective(*in);
                ++it;
            } else {
                // The iterator moves on first, because end_inst() removes this element from the
                // list.
                ++it;
                end_inst(in);  // dropped: gone everywhere
            }
            continue;
        }
        Channel& ch = g.channels[static_cast<std::size_t>(c)];
        if (sSound_inst* victim = find(ch.id)) {
            // A robbed instance with loops of -1 goes back to waiting and can return later;
            // another kind ends for good.
            if (victim->loops == -1) {
                m.stop_channel(g.session, c);
                ch.id = 0;
                victim->playing = 0;
                victim->channel = -1;
                g.playing.remove(victim);
                g.waiting.push_front(victim);  // before the walk: seen next frame
            } else {
                end_inst(victim);
            }
        }
        ch.id = 0;
        // If the mixer refuses, the instance stays waiting and the channel is left free, though
        // its former user has already lost it.
        if (start(*in, c)) {
            it = g.waiting.erase(it);
        } else {
            ++it;
        }
    }

    // Instances started above were pushed once already. This pass brings the older ones up to date
    // with moves of theirs or the listener's.
    for (Channel& ch : g.channels) {
        if (sSound_inst* in = find(ch.id)) {
            compute_effective(*in);
            push(*in);
        }
    }

    for (auto it = g.release.begin(); it != g.release.end();) {
        sSound_handle* h = handle_of(*it);
        // A handle with instances left stays on the list and is looked at again next frame.
        if (!h || h->use_count < 1) {
            free_handle_now(*it);
            it = g.release.erase(it);
        } else {
            ++it;
        }
    }
}

void sstage_kill_all()
{
    // Ids are gathered first, because sstage_kill_inst() changes the very lists being walked.
    // Going through it also puts each kill in the journal.
    std::vector<std::uint32_t> ids;
    for (sSound_inst* in : g.playing) ids.push_back(in->id);
    for (sSound_inst* in : g.waiting) ids.push_back(in->id);
    for (std::uint32_t id : ids) sstage_kill_inst(id);
}

void sstage_free_all()
{
    // Instances go before the samples, as free_handle_now() does not check for uses. Unlike
    // drop_everything(), this frees each wave in the open session.
    sstage_kill_all();
    g.insts.clear();
    g.waiting.clear();
    g.playing.clear();
    for (int n = 1; n < SSTAGE_HANDLES; ++n) free_handle_now(n);
    g.release.clear();
    for (int c = 0; c < SSTAGE_CHANNELS; ++c) g.channels[static_cast<std::size_t>(c)] = {c, 0};
    g.next_handle = 1;
    g.next_id = 1;
}

// Answers 0 for a free channel. Null outputs are skipped; name must have room for SSTAGE_NAME_MAX
// + 1 characters.
int sstage_channel_info(std::int32_t channel, std::uint32_t* id, char* name, std::int32_t* priority,
                        std::int32_t* effective_priority, std::int32_t* volume)
{
    if (!g.open || channel < 0 || channel >= SSTAGE_CHANNELS) return 0;
    sSound_inst* in = find(g.channels[static_cast<std::size_t>(channel)].id);
    if (!in || !in->playing || in->channel != channel) return 0;
    if (id) *id = in->id;
    if (name) {
        const sSound_handle* h = handle_of(in->handle);
        std::snprintf(name, SSTAGE_NAME_MAX + 1, "%s", h ? h->name : "");
    }
    if (priority) *priority = in->priority;
    if (effective_priority) *effective_priority = in->effective_priority;
    // volume_sent is -1 until a volume has gone out, which is shown as 0.
    if (volume) *volume = std::max(in->volume_sent, 0);
    return 1;
}

// Counts waiting instances, not playing ones, and so gives the range of n for sstage_inst_info().
int sstage_inst_count() { return static_cast<int>(g.waiting.size()); }

int sstage_inst_info(int n, std::uint32_t* id, char* name, std::int32_t* priority,
                     std::int32_t* effective_priority)
{
    if (n < 0 || n >= static_cast<int>(g.waiting.size())) return 0;
    // n counts from the newest and is a place in the list, not an id; it may mean another instance
    // after a make, play, kill or update.
    const sSound_inst* in = *std::next(g.waiting.begin(), n);
    if (id) *id = in->id;
    if (name) {
        const sSound_handle* h = handle_of(in->handle);
        std::snprintf(name, SSTAGE_NAME_MAX + 1, "%s", h ? h->name : "");
    }
    if (priority) *priority = in->priority;
    if (effective_priority) *effective_priority = in->effective_priority;
    return 1;
}

// The position is kept for compute_effective() and is not sent to the mixer, which gets sounds
// relative to the listener. Null position or directions leave the old ones, while a null velocity
// means standing still.
void sstage_set_listener(std::int32_t object, const GVector* position, const GVector* front,
                         const GVector* up, const GVector* velocity)
{
    if (sstage_journal_recording()) {
        const std::uint32_t uobject = static_cast<std::uint32_t>(object);
        sstage_journal_call(sstage_journal_name(SJ_SET_LISTENER), 5);
        sstage_journal_arg(SJ_UNSIGNED, &uobject);
        sstage_journal_arg(SJ_VECTOR, position);
        sstage_journal_arg(SJ_VECTOR, front);
        sstage_journal_arg(SJ_VECTOR, up);
        sstage_journal_arg(SJ_VECTOR, velocity);
    }
    if (!g.open) return;
    Listener& l = g.listener;
    l.object = object;
    if (position) vec_from(l.position, position, 1.0f / 1024.0f);
    if (velocity) {
        vec_from(l.velocity, velocity, 100.0f / 1024.0f);
    } else {
        l.velocity[0] = l.velocity[1] = l.velocity[2] = 0.0f;  // a still viewpoint
    }
    // Both directions are needed, so front and up change together. They are stored with y and z
    // swapped, ready for the mixer, while position and velocity stay in world axes.
    if (front && up) {
        const GVector f = {front->x, front->z, front->y};
        const GVector u = {up->x, up->z, up->y};
        vec_from(l.front, &f, 1.0f / 4096.0f);
        vec_from(l.up, &u, 1.0f / 4096.0f);
    }
    mixer().set_listener_orientation(g.session, l.front, l.up);
}

void sstage_set_default_attenuation(std::int32_t near, std::int32_t far)
{
    // Applies to instances made from now on; existing ones keep the distances they were given.
    g.default_near = static_cast<float>(near) / 1024.0f;
    g.default_far = static_cast<float>(far) / 1024.0f;
}

float sstage_set_volume(float volume)
{
    const float previous = g.master_volume;
    // Values outside 0 to 1, NaN included, are ignored, and the old volume is answered either way.
    // The next update sends the change to the channels.
    if (volume >= 0.0f && volume <= 1.0f) g.master_volume = volume;
    return previous;
}

float sstage_set_velocity_scale(float scale)
{
    const float previous = g.velocity_scale;
    if (scale >= 0.0f && scale <= 2.0f) g.velocity_scale = scale;
    return previous;
}

int sstage_is_open() { return g.open ? 1 : 0; }
const sSound_inst* sstage_find_inst(std::uint32_t id) { return find(id); }
const sSound_handle* sstage_find_handle(std::int32_t number) { return handle_of(number); }
const char* sstage_last_message() { return g.message; }
int sstage_message_count() { return g.message_count; }
std::uint32_t sstage_mixer_session() { return g.opened ? g.session : 0; }

// Writes the present stage into a new recording. Samples come first, because a make record is
// refused in a replay when its handle is not open yet.
void sstage_journal_state()
{
    for (int n = 1; n < SSTAGE_HANDLES; ++n) {
        const sSound_handle* h = handle_of(n);
        if (!h) continue;
        const std::uint32_t un = static_cast<std::uint32_t>(n);
        const std::uint32_t uflags = static_cast<std::uint32_t>(h->flags);
        sstage_journal_call(sstage_journal_name(SJ_OPEN_FILE), 3);
        sstage_journal_arg(SJ_TEXT, h->name);
        sstage_journal_arg(SJ_UNSIGNED, &uflags);
        sstage_journal_arg(SJ_UNSIGNED, &un);
    }
    // Playing instances are written as make records as well, so a replay starts them as waiting
    // ones.
    for (const Channel& ch : g.channels)
        if (const sSound_inst* in = find(ch.id)) journal_make(*in, nullptr);
    for (const sSound_inst* in : g.waiting) journal_make(*in, nullptr);
}
