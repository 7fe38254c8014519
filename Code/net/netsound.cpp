// Network sounds (see netsound.h).

#include "Code/net/netsound.h"

#include <cstring>
#include <list>

#include <strings.h>

#include "Code/net/netmsg.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objsound.h"
#include "Code/objects/sounds.h"
#include "framework/netplay.h"
#include "Sstage/sstage.h"
#include "World/base.h"

namespace {

// One record serves both lists. The object id is always the one the announcing machine uses, so in
// the remote list it is not the id of the copy here.
struct Looped_sound {
    std::uint32_t player;  // destination (own) or sender (remote)
    // In frame-step units: in the own list the time to the next keep-alive, in the remote list the
    // time until the sound is killed unless a keep-alive resets it.
    std::int32_t countdown;
    std::uint32_t object;
    std::int32_t sound;
    std::int32_t instance;
};

// Heads first, as records are inserted.
std::list<Looped_sound> own, remote;
// Set only between net_sound_start and net_sound_stop. Outside that span a looped sound still
// plays, but gets no record and so no keep-alive or timeout.
bool lists_exist = false;

// A sound a peer names: only one already registered here.
std::int32_t registered_sound(const char* name)
{
    if (!net_sound_name(name))
        return 0;
    // Sound ids start at 1, which leaves 0 free to mean that no sound matched.
    for (std::int32_t id = 1; id <= sound_count(); ++id)
        if (const char* s = get_sound_name(id); s && strcasecmp(s, name) == 0)
            return id;
    return 0;
}

void send_sound_ref(std::int32_t type, std::uint32_t destination, const Looped_sound& r, std::uint32_t flags)
{
    Net_sound_ref m{type, local_player_id(), r.object, ""};
    if (const char* name = get_sound_name(r.sound))
        std::snprintf(m.sound, sizeof m.sound, "%s", name);
    std::uint8_t rec[NETMSG_SOUND_REF_BYTES];
    net_write_sound_ref(m, rec);
    // A keep-alive put in the open batch goes to that frame's recipients; destination and flags
    // count only for a message sent on its own.
    if (type == NETMSG_SOUND_KEEPALIVE && update_batch_open())
        append_to_batch(rec, sizeof rec);
    else
        net_send(destination, type, rec, sizeof rec, flags);
}

Object_id local_copy(std::uint32_t sender, std::uint32_t object)
{
    // Object 0 is answered before find_net_player, which would make a table entry for a new
    // player.
    return object ? remote_object(find_net_player(sender), object) : 0;
}

}  // namespace

std::int32_t play_net_sound(std::int32_t destination, std::int32_t sound, Object_id object, float volume,
                            const GVector* position, std::int32_t loop)
{
    if (!sound)
        return 0;
    std::int32_t instance = 0;
    bool free_sound = false;
    // A position without an object falls through to the last branch: it plays here as a free
    // sound, and the position only travels in the message.
    if (position && object) {
        const Object_id s = add_object_sound(object, sound, volume, 4, loop, -1, -1);
        const sObjSound* o = objsound_of(s);
        instance = o ? o->instance : 0;
    } else if (object) {
        instance = static_cast<std::int32_t>(sstage_make_inst(sound, 3, object, volume, nullptr, 9, loop));
    } else {
        instance = static_cast<std::int32_t>(sstage_make_inst(sound, 1, 0, volume, nullptr, 9, loop));
        free_sound = true;
    }
    // A sound that got no instance here is not announced either.
    if (net_replication_running() && instance && destination >= 0) {
        Net_play_sound m{local_player_id(), "", static_cast<std::uint32_t>(object), volume, {}, loop ? 1 : 0, 0};
        if (const char* name = get_sound_name(sound))
            std::snprintf(m.sound, sizeof m.sound, "%s", name);
        const sBase* b = object_class(object) ? instance_of<sBase>(object) : nullptr;
        // Bit 1 marks a position that was given or is the object's own. The viewer's position is
        // only a fallback and leaves the bit clear.
        if (position) {
            m.position = *position;
            m.bits = 1;
        } else if (b) {
            m.position = b->pos;
            m.bits = 1;
        } else if (const sBase* v = object_class(viewer_object()) ? instance_of<sBase>(viewer_object()) : nullptr) {
            m.position = v->pos;
        }
        if (lists_exist && loop)
            own.push_front({static_cast<std::uint32_t>(destination), NET_SOUND_KEEPALIVE_PERIOD,
                            static_cast<std::uint32_t>(object), sound, instance});
        std::uint8_t rec[NETMSG_PLAY_SOUND_BYTES];
        net_write_play_sound(m, rec);
        // A free sound is sent guaranteed, while one tied to an object is tried once. A later
        // keep-alive only extends a loop already playing and cannot start one.
        net_send(static_cast<std::uint32_t>(destination), NETMSG_PLAY_SOUND, rec, sizeof rec,
                 free_sound ? NET_SEND_GUARANTEED : NET_SEND_TRY_ONCE);
    }
    return instance;
}

std::int32_t stop_net_sound(std::int32_t instance)
{
    if (!instance)
        return 0;
    // The record goes together with the instance, otherwise keep-alives would continue for a sound
    // that has ended. An instance without a record is just killed.
    for (auto it = own.begin(); it != own.end(); ++it)
        if (it->instance == instance) {
            send_sound_ref(NETMSG_SOUND_STOP, it->player, *it, NET_SEND_GUARANTEED);
            own.erase(it);
            break;
        }
    return sstage_kill_inst(static_cast<std::uint32_t>(instance));
}

// Meant to run once per frame, since each call takes one frame_step off every countdown. With a
// frame_step of 100, an own loop sends on the 8th call (800 / 100), and a remote loop that hears
// nothing is killed on the 16th (1600 / 100).
void send_sound_keepalives()
{
    for (Looped_sound& r : own) {
        r.countdown -= frame_step;
        if (r.countdown <= 0) {
            r.countdown = NET_SOUND_KEEPALIVE_PERIOD;
            send_sound_ref(NETMSG_SOUND_KEEPALIVE, 0, r, NET_SEND_TRY_ONCE);
        }
    }
    for (auto it = remote.begin(); it != remote.end();) {
        it->countdown -= frame_step;
        if (it->countdown <= 0) {
            sstage_kill_inst(static_cast<std::uint32_t>(it->instance));
            // erase hands back the next element, so the iterator is advanced only in the other
            // branch.
            it = remote.erase(it);
        } else {
            ++it;
        }
    }
}

void receive_play_sound(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_play_sound m;
    if (!net_read_play_sound(static_cast<std::uint8_t*>(message), length, &m))
        return netplay_refuse_record();
    // This machine already started its own sound in play_net_sound; playing it again here would
    // double it.
    if (sender == local_player_id() || !net_replication_running())
        return;
    const std::int32_t sound = registered_sound(m.sound);
    if (!sound)
        return;
    const Object_id copy = local_copy(sender, m.object);
    std::int32_t instance = 0;
    // Without a copy of the sender's object here, the sound still plays, but as a free one.
    if ((m.bits & 1) && m.object && copy) {
        const sObjSound* o = objsound_of(add_object_sound(copy, sound, m.volume, 4, m.loop, -1, -1));
        instance = o ? o->instance : 0;
    } else {
        instance = static_cast<std::int32_t>(copy ? sstage_make_inst(sound, 3, copy, m.volume, nullptr, 9, m.loop)
                                                  : sstage_make_inst(sound, 1, 0, m.volume, nullptr, 9, m.loop));
    }
    // Keeps the sender's object id rather than the copy's, because its keep-alives and stops name
    // the sound by that id.
    if (lists_exist && m.loop && instance)
        remote.push_front({sender, NET_SOUND_KEEPALIVE_TIMEOUT, m.object, sound, instance});
}

void receive_sound_keepalive(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_sound_ref m;
    if (!net_read_sound_ref(static_cast<std::uint8_t*>(message), length, &m))
        return netplay_refuse_record();
    if (!m.sound[0])
        return;
    // Matches by name because sound ids belong to each machine. There is no early exit, so one
    // keep-alive renews every equal loop of the sender on that object.
    for (Looped_sound& r : remote) {
        const char* name = get_sound_name(r.sound);
        if (r.player == sender && r.object == m.object && name && strncasecmp(name, m.sound, 32) == 0)
            r.countdown = NET_SOUND_KEEPALIVE_TIMEOUT;
    }
}

void receive_sound_stop(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_sound_ref m;
    if (!net_read_sound_ref(static_cast<std::uint8_t*>(message), length, &m))
        return netplay_refuse_record();
    // Ends one loop per message, the newest match first because records are pushed to the front.
    // Two equal loops therefore need two stops.
    for (auto it = remote.begin(); it != remote.end(); ++it) {
        const char* name = get_sound_name(it->sound);
        if (it->player == sender && it->object == m.object && name && strncasecmp(name, m.sound, 32) == 0) {
            sstage_kill_inst(static_cast<std::uint32_t>(it->instance));
            remote.erase(it);
            return;
        }
    }
}

void net_sound_start()
{
    // Clears whatever an earlier game left in the lists before tracking begins again.
    net_sound_stop();
    lists_exist = true;
}

void net_sound_stop()
{
    for (const Looped_sound& r : own) {
        // Stops reach the others only while replication still runs, so call this before it ends;
        // otherwise their copies of the loops last until the keep-alive timeout.
        if (net_replication_running())
            send_sound_ref(NETMSG_SOUND_STOP, r.player, r, NET_SEND_GUARANTEED);
        sstage_kill_inst(static_cast<std::uint32_t>(r.instance));
    }
    for (const Looped_sound& r : remote)
        sstage_kill_inst(static_cast<std::uint32_t>(r.instance));
    own.clear();
    remote.clear();
    lists_exist = false;
}

std::int32_t own_looped_sounds() { return static_cast<std::int32_t>(own.size()); }
std::int32_t remote_looped_sounds() { return static_cast<std::int32_t>(remote.size()); }
