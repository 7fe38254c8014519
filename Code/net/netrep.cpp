// Object replication (see netrep.h).

#include "Code/net/netrep.h"
#include "Code/objects/slots.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Code/actors/explode.h"
#include "Code/actors/gun.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/net/ctf.h"
#include "Code/net/netobj.h"
#include "Code/net/netsound.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"
#include "Code/objects/switch.h"
#include "Code/objects/utils.h"
#include "core/pool.h"
#include "framework/app_loop.h"
#include "framework/netplay.h"
#include "Graph/gview.h"
#include "World/base.h"
#include "World/mobile.h"
#include "World/shape.h"

Net_game_vars net_vars{0, 0, NET_DEFAULT_UPDATE_TIME, NET_DEFAULT_SATURATION, 0, 0, 0, 0, {}, {}, 0};
Net_game_links net_game_links{};

namespace {

// The bomb kind whose death makes a black hole (level 1) or a telebomb (level 2).
constexpr std::int32_t VOLUME_WEAPON_KIND = 6;

// A peer's frame (0..4095) kept to the frames of the copy's running
// animation; 0 when none runs.
std::int32_t received_anim_frame(const Object_anim* a, std::int32_t frame)
{
    const std::int32_t slot = object_anim_current(a);
    if (slot < 0 || slot >= ANIM_SLOTS)
        return 0;
    return std::clamp(frame, 0, std::max(a->frame_count[slot] - 1, 0));
}

std::array<Net_player, NET_MAX_PLAYERS> players;
std::int32_t entries = 0;
struct {
    std::uint32_t player;
    std::int32_t index;
} cache{};
bool reread = false;
bool weapons_announce = false;
bool running = false;
bool made_netmaster_list = false;
decltype(Game_shell_links::play_net_sound) single_player_sound = nullptr;

// Sounds go to the other players while a network game runs.
std::int32_t net_sound_slot(std::int32_t player, std::int32_t sound, Object_id owner, float volume,
                            Object_id position, std::int32_t loops)
{
    const sBase* at = position && object_class(position) ? instance_of<sBase>(position) : nullptr;
    return play_net_sound(player, sound, owner, volume, at ? &at->pos : nullptr, loops);
}

Net_batch batch{};
bool batch_open = false;
std::uint32_t recipients = 0;
std::int32_t round_position = 1;
std::uint32_t rounds = 0;

using Update_bytes = std::array<std::uint8_t, NETMSG_UPDATE_BYTES>;
// The last update record sent for each object, by id (made at the first
// send), and how many of the other players have not yet been sent it: each
// frame's batch reaches only that frame's recipients, so a changed record
// goes on out, round the players in turn, until every one of them has it.
struct Last_sent {
    Update_bytes record;
    std::uint32_t owed;
};
constexpr std::int32_t LAST_SENT_BUCKETS = 50;
Int_hash* last_sent = nullptr;

void forget_last_sent()
{
    int_hash_free(last_sent, sizeof(Last_sent));
    last_sent = nullptr;
}

// False when the record is the one last sent for the object and every other
// player has been sent it; else it goes to `reaching` of them now.
bool still_to_send(Object_id id, const Update_bytes& rec, std::uint32_t others, std::uint32_t reaching)
{
    reaching = std::min(reaching, others);
    if (!last_sent && !(last_sent = int_hash_new(LAST_SENT_BUCKETS)))
        return true;
    const auto key = static_cast<std::uint32_t>(id);
    auto* kept = static_cast<Last_sent*>(int_hash_get(last_sent, key));
    if (kept && kept->record == rec) {
        if (kept->owed == 0)
            return false;
        kept->owed -= std::min(kept->owed, reaching);
        return true;
    }
    if (!kept) {
        kept = static_cast<Last_sent*>(block_alloc(sizeof(Last_sent)));
        if (!kept)
            return true;
        if (!int_hash_put(last_sent, key, kept)) {
            block_free(kept, sizeof(Last_sent));
            return true;
        }
    }
    kept->record = rec;
    kept->owed = others - reaching;
    return true;
}
Net_traffic traffic{};

struct Selectors {
    sSymbol *is_projectile, *is_explode, *treat_as_solid, *is_tport, *has_anim, *has_morph, *getcuranim,
        *getcuranimframe, *setanim, *setcuranimframe, *cloak, *is_switch, *is_mobile, *kill, *hit;
} sel{};

void bind_selectors()
{
    sel = {getsym("is_projectile"), getsym("is_explode"), getsym("treat_as_solid"), getsym("is_tport"),
           getsym("has_anim"),      getsym("has_morph"),  getsym("getcuranim"),     getsym("getcuranimframe"),
           getsym("setanim"),       getsym("setcuranimframe"), getsym("cloak"),     getsym("is_switch"),
           getsym("is_mobile"),     getsym("kill"),       getsym("hit")};
}

// A name into a fixed room, cut to fit.
void copy_name(char* out, std::size_t room, const char* name)
{
    const std::size_t n = name ? strnlen(name, room - 1) : 0;
    std::memcpy(out, name ? name : "", n);
    out[n] = 0;
}

sWorld* world_at(Object_id id) { return object_class(id) ? instance_of<sWorld>(id) : nullptr; }

bool on_netmaster(Object_id id)
{
    const sWorld* w = world_at(id);
    return w && is_ancestor(object_class(id), world_class) && (w->list_flags & LIST_NETMASTER) &&
           !(w->list_flags & NET_LIST_COPY);
}

bool is_controller(Object_id id) { return gamectrl_class && object_class(id) == gamectrl_class; }

// The capture-the-flag flags and bases: the host keeps them for the whole game.
bool is_ctf_object(Object_id id)
{
    sClass* c = object_class(id);
    return c && ((ctfflag_class && is_ancestor(c, ctfflag_class)) || (ctfbase_class && is_ancestor(c, ctfbase_class)));
}

// The copy of a player's object, checked against the copy's own record, so
// that a stale entry (a copy that died by other roads, its id reused) is
// never taken for it.
Object_id checked_copy(std::int32_t index, std::uint32_t object)
{
    Net_player& p = players[static_cast<std::size_t>(index)];
    if (object >= p.remote.size())
        return 0;
    const Object_id local = p.remote[object];
    const sNetobj* n = netobj_of(local);
    if (local && (!n || n->owner_player != p.player || n->owner_object != object)) {
        p.remote[object] = 0;
        return 0;
    }
    return local;
}

// Ends a copy: its box, its craft parts and flags, its volume effect, its lists.
void end_copy(Object_id local)
{
    if (sNetobj* n = netobj_of(local)) {
        if (n->collvol)
            send_msg0(n->collvol, sel.kill);
        n->collvol = 0;
        if (n->kind & NET_KIND_CRAFT) {
            netobj_remove_weapon_elements(n);
            if (net_vars.is_host && net_game_links.drop_flag)
                net_game_links.drop_flag(local);
        }
        if (n->volume_effect)
            send_msg0(n->volume_effect, sel.kill);
        n->volume_effect = 0;
        set_list_membership(local, 0);
        queue_kill_object(local);
    }
}

void end_entry_copies(Net_player& p)
{
    for (std::size_t i = 0; i < p.remote.size(); ++i)
        if (p.remote[i] && checked_copy(static_cast<std::int32_t>(&p - players.data()), static_cast<std::uint32_t>(i)))
            end_copy(p.remote[i]);
    p.remote.clear();
    p.remote.shrink_to_fit();
}

void remove_entry(std::int32_t index)
{
    end_entry_copies(players[static_cast<std::size_t>(index)]);
    for (std::int32_t i = index; i + 1 < entries; ++i)
        players[static_cast<std::size_t>(i)] = std::move(players[static_cast<std::size_t>(i + 1)]);
    players[static_cast<std::size_t>(entries - 1)] = Net_player{};
    --entries;
    cache = {};
}

void set_matrix_from_angles(GMatrix* m, const std::uint16_t angles[3])
{
    const GAngles a{static_cast<std::int16_t>(angles[0]), static_cast<std::int16_t>(angles[1]),
                    static_cast<std::int16_t>(angles[2])};
    const GVector t{m->x, m->y, m->z};
    angles_to_matrix(a, m);
    m->x = t.x;
    m->y = t.y;
    m->z = t.z;
}

void send_batch_to_recipients(bool advance)
{
    if (entries < 2)
        return;
    std::int32_t position = round_position;
    for (std::uint32_t r = 0; r < recipients; ++r) {
        if (position < 1 || position >= entries)
            position = 1;
        net_send(players[static_cast<std::size_t>(position)].player, NETMSG_UPDATE_BATCH, batch.bytes, batch.used,
                 NET_SEND_TRY_ONCE);
        if (++position >= entries) {
            position = 1;
            if (advance)
                ++rounds;
        }
    }
    if (advance)
        round_position = position;
}

// The two copies of a flag's shape: its own and the "c" one.
void set_flag_shapes(sNetobj* n)
{
    if (!n->shape)
        return;
    const char* name = n->shape->name;
    if (std::strlen(name) > 30)
        return;
    char other[40];
    if (name[0] == 'c' || name[0] == 'C') {
        n->second_shape = n->shape;
        n->first_shape = shape_try_find(name + 1);
        if (!n->first_shape)
            n->first_shape = n->shape;
    } else {
        n->first_shape = n->shape;
        std::snprintf(other, sizeof other, "c%s", name);
        n->second_shape = shape_try_find(other);
        if (!n->second_shape)
            n->second_shape = n->shape;
    }
}

void add_create_parts(const Net_create& m, Object_id copy, sNetobj* n)
{
    if (m.parts & NETPART_LIGHT) {
        sColour c;
        std::memcpy(&c, &m.light.colour, 4);
        new_light(copy, m.light.on_count, (m.light.bits & 2) ? 1 : 0, m.light.position, c, m.light.range_shift,
                  (m.light.bits & 1) ? &m.light.direction : nullptr, m.light.falloff, 2, 0);
    }
    if ((m.parts & NETPART_PICKUP) && net_pickup_allowed(m.pickup.message, m.pickup.first, m.pickup.second)) {
        n->pickup_message = getsym(m.pickup.message);
        n->pickup_args[0] = m.pickup.first;
        n->pickup_args[1] = m.pickup.second;
    }
    // The list lies beside the copy's shape, in the folder its shape came from.
    if ((m.parts & NETPART_ANIM) && file_exists(shape_dir(), m.anim.file) && shell_links.attach_anim_list) {
        n->anims = shell_links.attach_anim_list(m.anim.file, copy);
        send_msg3(copy, sel.setanim, m.anim.anim, 1, 0);
        free_anim_cache();
    }
    if (m.parts & NETPART_MORPH) {
        sShape* from[NET_MORPH_TARGETS];
        sShape* to[NET_MORPH_TARGETS];
        bool found = m.morph.count > 0;
        shell_set_directories(SHAPES_LEVEL);
        for (std::int32_t i = 0; found && i < m.morph.count; ++i) {
            from[i] = shape_try_find(m.morph.from[i]);
            to[i] = shape_try_find(m.morph.to[i]);
            found = from[i] && to[i];
        }
        if (found) {
            Object_morph* morph = new_morph(copy);
            for (std::int32_t i = 0; i < m.morph.count; ++i)
                add_morph_target(morph, from[i], to[i], m.morph.duration[i], m.morph.flags[i]);
            n->morph = morph;
            n->collvol = collvol_attach(copy, from[0], 1, nullptr, nullptr, 2);
        }
    }
    if (m.parts & NETPART_VOLUME) {
        const std::int32_t* v = m.volume.values;
        n->volume_effect = m.volume.kind == 0 ? spawn_blkhole(copy, copy, v[0], v[1], v[2], v[3], 0)
                                              : new_telebomb(copy, copy, v[0], v[1], v[2], 0);
    }
    if (m.parts & NETPART_SWITCH) {
        shell_set_directories(SHAPES_LEVEL);
        n->first_shape = m.switches.active[0] ? shape_try_find(m.switches.active) : nullptr;
        n->second_shape = m.switches.inactive[0] ? shape_try_find(m.switches.inactive) : nullptr;
    }
}

// Whether a peer's black hole or telebomb carries the values its weapon makes
// it with: only its time left may have run down since. Any other would let a
// peer reach, pull or send away what is not its own, anywhere.
bool weapon_volume_values(const Net_volume_part& v)
{
    const bool time_ok = v.values[1] >= 0;
    if (v.kind == 0)
        return time_ok && v.values[0] == BLKHOLE_GROWTH && v.values[1] <= BLKHOLE_LIFETIME &&
               v.values[2] == BLKHOLE_MAX_RADIUS && v.values[3] == BLKHOLE_STRENGTH;
    return time_ok && v.values[0] == TELEBOMB_GROWTH && v.values[1] <= TELEBOMB_DURATION &&
           v.values[2] == TELEBOMB_MAX_RADIUS && v.values[3] == 0;
}

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool in_the_world(const GVector& p)
{
    constexpr std::int32_t edge = NET_OUT_OF_THE_WORLD / 2;
    const auto within = [](std::int32_t v) { return v > -edge && v < edge; };
    return within(p.x) && within(p.y) && within(p.z);
}

// Frames of this machine from one frame count to a later one (the count may wrap).
std::uint32_t frames_since(std::int32_t frame)
{
    return static_cast<std::uint32_t>(frame_count) - static_cast<std::uint32_t>(frame);
}

// The craft of a player is where its last craft copy showed it in the world.
void craft_seen(Net_player& p, const GVector& at)
{
    if (!in_the_world(at))
        return;
    p.craft_at = at;
    p.craft_placed = true;
}

// Whether a player's shot may have hit this machine's craft: the player's
// craft is in the game here, or none of its craft copies came yet while its
// updates do and the player is new here (on a busy machine its create may
// come late, or be asked for again).
bool shooter_in_game(const Net_player& p)
{
    if (netobj_of(p.craft))
        return true;
    return !p.had_craft && p.updates_uncopied &&
           frames_since(p.first_frame) <= static_cast<std::uint32_t>(NET_CRAFT_GRACE_FRAMES);
}

// The team of a player's craft as its copy here tells it (0 none).
std::int32_t shooter_team(const Net_player& p)
{
    const sNetobj* n = netobj_of(p.craft);
    return n ? n->team : 0;
}

bool team_mates(std::int32_t a, std::int32_t b) { return a != 0 && a == b; }

// Whether a black hole or a telebomb of a player stands where a shot of its
// craft may have made it.
bool within_volume_reach(const Net_player& p, const GVector& at)
{
    if (!p.craft_placed)
        return false;
    const std::int64_t reach = net_volume_reach();
    const auto apart = [reach](std::int32_t a, std::int32_t b) {
        const std::int64_t d = std::int64_t{a} - b;
        return d > reach || d < -reach;
    };
    if (apart(at.x, p.craft_at.x) || apart(at.y, p.craft_at.y) || apart(at.z, p.craft_at.z))
        return false;
    const std::int64_t dx = std::int64_t{at.x} - p.craft_at.x, dy = std::int64_t{at.y} - p.craft_at.y,
                       dz = std::int64_t{at.z} - p.craft_at.z;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

// The checks of a create that do not depend on this machine's copies: a
// black hole or a telebomb carries its weapon's values and stands within its
// shot's reach of the sender's craft.
bool create_fair(const Net_player& p, const Net_create& m)
{
    return !(m.parts & NETPART_VOLUME) || (weapon_volume_values(m.volume) && within_volume_reach(p, m.position));
}

std::int64_t distance_between(const GVector& a, const GVector& b)
{
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The most one projectile of a kind or its blast does.
std::int32_t kind_damage(std::int32_t kind)
{
    const Blast_kind* b = blast_kind(kind);
    return std::max({projectile_kind(kind)->damage, b->full_damage, b->edge_damage});
}

// The most a shot copy hits: that of the projectile kinds that fly with its
// shape, else that of the hardest weapon.
std::int32_t shot_damage(const sNetobj* shot)
{
    std::int32_t most = -1;
    for (std::int32_t kind = 0; kind < WEAPON_KINDS && shot->shape; ++kind) {
        const char* name = projectile_kind(kind)->shape_name;
        if (name && strcasecmp(name, shot->shape->name) == 0)
            most = std::max(most, kind_damage(kind));
    }
    return most < 0 ? largest_weapon_damage() : most;
}

// The fastest firing (ms between its projectiles, and between its shots) of
// the weapons that hit as hard and reach that far; false when none does.
bool weapon_within_reach(std::int32_t damage, std::int64_t distance, std::int64_t* interval_ms,
                         std::int64_t* reload_ms)
{
    bool any = false;
    for (std::int32_t kind = 0; kind < WEAPON_KINDS; ++kind) {
        if (kind_damage(kind) < damage)
            continue;
        for (std::int32_t level = 0; level < WEAPON_LEVELS; ++level) {
            const Weapon_record* r = weapon_record(kind, level);
            if (!r->name)
                continue;
            const std::int64_t reach =
                2 * std::int64_t{weapon_travel(r, kind)} + blast_kind(kind)->outer_radius + NET_REACH_SLACK;
            if (distance > reach)
                continue;
            // Reloads are in step units, eight to the hundredth of a second.
            const std::int64_t reload = std::int64_t{std::max(r->reload, 0)} * 10 / 8;
            const std::int64_t interval = reload / std::max(r->count, 1);
            if (!any || interval < *interval_ms) {
                *interval_ms = interval;
                *reload_ms = reload;
            }
            any = true;
        }
    }
    return any;
}

// Whether a player's hit on a target at `at` is one it could have landed: by
// a shot of its that this machine holds a copy of, no harder than that shot
// hits and a few hits a shot; else from its craft (or the hitter's copy)
// within the reach of a weapon that hits as hard, no faster than that weapon
// fires, with a shot's worth of hits that came bunched. A shot lands on the
// target's side, up to its radius nearer than its middle.
bool hit_landable(std::int32_t index, std::uint32_t hitter, std::int32_t damage, const GVector& at,
                  std::int32_t radius)
{
    Net_player& p = players[static_cast<std::size_t>(index)];
    sNetobj* by = netobj_of(hitter ? checked_copy(index, hitter) : 0);
    if (by && (by->kind & NET_KIND_PROJECTILE))
        return damage <= shot_damage(by) && ++by->hits_landed <= NET_HITS_PER_SHOT;
    std::int64_t distance = 0;
    if (by)
        distance = distance_between(by->pos, at);
    else if (p.craft_placed)
        distance = distance_between(p.craft_at, at);
    else if (!shooter_in_game(p))
        return false;
    distance = std::max<std::int64_t>(distance - std::max(radius, 0), 0);
    std::int64_t interval = 0, reload = 0;
    if (!weapon_within_reach(damage, distance, &interval, &reload))
        return false;
    const std::int64_t now = now_ms();
    const std::int64_t due = std::max(p.hit_ready_at, now);
    if (due - now > reload - interval)
        return false;
    p.hit_ready_at = due + interval;
    return true;
}

// Whether a player's craft may have touched a pickup: within the touch of
// the two as its last update showed the craft.
bool pickup_within_touch(const Net_player& p, const sWorld* pickup)
{
    if (!p.craft_placed)
        return false;
    const sWorld* craft = world_at(p.craft);
    const std::int64_t touch = std::int64_t{pickup->radius} + (craft ? craft->radius : 0) + NET_REACH_SLACK;
    return distance_between(p.craft_at, pickup->pos) <= touch;
}

// A copy made of a player's create; false when it is refused (the player's
// share of copies is full, the shape is unknown here).
bool make_copy(std::int32_t index, std::uint32_t sender, const Net_create& m)
{
    Net_player& p = players[static_cast<std::size_t>(index)];
    if (p.copies >= NET_MAX_COPIES)
        return false;
    sShape* shape = nullptr;
    if (m.shape[0]) {
        shell_set_directories((m.list_flags & NET_LIST_LEVEL_SHAPES) ? 1 : 2);
        shape = shape_try_find(m.shape);
        if (!shape)
            return false;
    }
    const Object_id copy = new_object(netobj_class);
    sNetobj* n = netobj_of(copy);
    if (!n)
        return true;
    n->matrix = &n->orientation;
    n->orientation = identity_matrix;
    n->owner_player = sender;
    n->owner_object = m.object;
    n->list_flags |= static_cast<std::int32_t>((m.list_flags & NET_LIST_FLAGS_MASK) | NET_LIST_COPY);
    n->timeout = netobj_timeout_start(n);
    n->render_flags = static_cast<std::int32_t>(m.render_flags);
    n->kind = m.kind;
    if (shape) {
        n->shape = shape;
        size_from_shape(copy);
    }
    set_list_membership(copy, n->list_flags);
    ++p.copies;
    if (n->kind & NET_KIND_CRAFT) {
        std::fill(std::begin(n->weapon_elements), std::end(n->weapon_elements), nullptr);
        weapons_announce = true;
        p.craft = copy;
        p.flying = in_the_world(m.position);
        p.craft_team = m.team;
        p.had_craft = true;
        craft_seen(p, m.position);
    }
    attach_object(copy);
    p.remote[m.object] = copy;
    if (n->list_flags & NET_LIST_FLAG)
        set_flag_shapes(n);
    n->velocity = m.velocity;
    n->pos = n->prev = m.position;
    if (!(m.list_flags & NET_LIST_POSITION_ONLY)) {
        n->orientation = m.matrix;
        n->orientation.x = n->orientation.y = n->orientation.z = 0;
    }
    n->previous_orientation = n->orientation;
    n->team = m.team;
    if ((n->kind & NET_KIND_CRAFT) && n->shape) {
        n->collvol = collvol_attach(copy, n->shape, 1, nullptr, nullptr, 1);
        if (sCollVol* box = object_class(n->collvol) ? instance_of<sCollVol>(n->collvol) : nullptr)
            box->type_mask = 7;
        if (net_vars.is_host && net_vars.teams && (n->team == 0 || n->team > net_vars.teams) &&
            net_game_links.choose_team) {
            n->team = net_game_links.choose_team();
            std::uint8_t rec[NETMSG_TEAM_BYTES];
            net_write_team({local_player_id(), n->team}, rec);
            net_send(sender, NETMSG_TEAM, rec, sizeof rec, NET_SEND_GUARANTEED);
        }
    }
    add_create_parts(m, copy, n);
    return true;
}

// The player's entry and the sender's own record checks shared by the handlers.
std::int32_t sender_entry(std::uint32_t sender)
{
    if (!running || sender == 0 || sender == local_player_id())
        return -1;
    return find_net_player(sender);
}

void handle_update(std::uint32_t sender, const std::uint8_t* record, std::uint32_t length)
{
    Net_update m;
    if (!net_read_update(record, length, &m))
        return net_record_refused(sender);
    const std::int32_t index = sender_entry(sender);
    if (index >= 0 && !grow_remote_table(index, m.object))
        return net_record_refused(sender);
    if (index < 0)
        return netplay_refuse_record();
    const Object_id copy = checked_copy(index, m.object);
    sNetobj* n = netobj_of(copy);
    if (!n) {
        players[static_cast<std::size_t>(index)].updates_uncopied = true;
        std::uint8_t rec[NETMSG_OBJECT_REF_BYTES];
        net_write_object_ref({NETMSG_CREATE_REQUEST, local_player_id(), m.object}, rec);
        net_send(sender, NETMSG_CREATE_REQUEST, rec, sizeof rec, NET_SEND_TRY_ONCE);
        return;
    }
    // A craft back in the world lives again; the update of its death does not count.
    if (Net_player& p = players[static_cast<std::size_t>(index)]; copy == p.craft) {
        if (!(m.list_flags & NET_LIST_SHATTER) && in_the_world(m.position))
            p.flying = true;
        craft_seen(p, m.position);
    }
    n->previous_orientation = n->orientation;
    n->velocity = net_unpack_velocity(m.velocity);
    const bool carried_flag = (n->list_flags & NET_LIST_FLAG) && (n->own_team_carrier || n->enemy_carrier);
    if (!carried_flag)
        n->pos = m.position;
    const bool cloaked = n->list_flags & LIST_CLOAKED;
    if (cloaked && !(m.list_flags & LIST_CLOAKED))
        send_msg1(copy, sel.cloak, 0);
    else if (!cloaked && (m.list_flags & LIST_CLOAKED))
        send_msg1(copy, sel.cloak, 1);
    if (n->list_flags & LIST_PICKUP) {
        n->timeout = NET_PICKUP_TIMEOUT;
        return;
    }
    n->timeout = NET_TIMEOUT;
    // A copy shared by its position alone stands unturned; its element keeps
    // (and normalises) the copy's own matrix, never the shared identity.
    if (m.list_flags & NET_LIST_POSITION_ONLY) {
        n->orientation = identity_matrix;
        if (n->render_node)
            move_element(n->render_node, n->pos, &n->orientation);
        return;
    }
    if (!carried_flag)
        set_matrix_from_angles(&n->orientation, m.angles);
    if (send_msg0(copy, sel.getcuranim) >= 0 && n->anims) {
        const std::int32_t anim = m.anim_word >> 12;
        if (send_msg0(copy, sel.getcuranim) != anim)
            send_msg3(copy, sel.setanim, anim, 1, 0);
        send_msg1(copy, sel.setcuranimframe, received_anim_frame(static_cast<const Object_anim*>(n->anims),
                                                                 m.anim_word & 0xFFF));
        // The pose of the received frame, at the level of detail the copy shows.
        apply_object_anim(static_cast<Object_anim*>(n->anims), copy);
    }
    if (n->kind & NET_KIND_CRAFT) {
        if (!(m.object_word & NET_WORD_WEAPONS)) {
            netobj_move_weapon_elements(n);
        } else {
            for (std::int32_t mount = 0; mount < 3; ++mount) {
                GElement** e = &n->weapon_elements[2 * mount];
                for (int k = 0; k < 2; ++k)
                    if (e[k]) {
                        remove_element(e[k]);
                        e[k] = nullptr;
                    }
                const std::int32_t kind = (m.object_word >> (5 * mount)) & 31;
                std::int32_t code = 0;
                const char* mount_shape = kind >= 1 && kind <= 21 && net_game_links.gun_mount_shape
                                              ? net_game_links.gun_mount_shape(kind, &code)
                                              : nullptr;
                sShape* s = mount_shape ? shape_try_find(mount_shape) : nullptr;
                if (!s || !s->mesh)
                    continue;
                for (int k = code == 2 ? 0 : 1; k < 2; ++k) {
                    e[k] = add_shape_element(s->mesh, n->pos, &n->orientation, copy, 0);
                    if (e[k] && (n->list_flags & LIST_CLOAKED) && n->alpha != 255)
                        e[k]->flags |= 4;
                }
            }
            netobj_move_weapon_elements(n);
        }
    } else {
        if (n->list_flags & NET_LIST_TWO_STATE) {
            sShape* s = m.object_word ? n->first_shape : n->second_shape;
            if (s)
                n->shape = s;
        }
        if ((n->list_flags & NET_LIST_FLAG) && m.object_word >= 1 && m.object_word <= NET_MAX_TEAMS) {
            if (ctfflags_list && !list_contains(static_cast<std::uintptr_t>(copy), ctfflags_list)) {
                list_push_tail(static_cast<std::uintptr_t>(copy), ctfflags_list);
                if (!net_vars.flag_seen && net_game_links.ctf_game_seen)
                    net_game_links.ctf_game_seen();
                net_vars.flag_seen = 1;
            }
            n->own_team_carrier = n->enemy_carrier = 0;
            n->team = m.object_word;
            // Carriers are found among this machine's own flags. A joiner's
            // flags are copies, so it finds none, and a carried flag's copy
            // keeps following its owner's updates: nothing here would move it
            // beside its carrier.
            const Object_id carrier = net_game_links.flag_carrier ? net_game_links.flag_carrier(n->team) : 0;
            if (carrier) {
                const Msg carrier_team = send_msg0(carrier, getsym("get_team"));
                if (m.anim_word == 2 && carrier_team != n->team)
                    n->enemy_carrier = carrier;
                else if (m.anim_word == 1 && carrier_team == n->team)
                    n->own_team_carrier = carrier;
            }
        }
        if (auto* morph = static_cast<Object_morph*>(n->morph)) {
            const std::int32_t running_now = m.object_word & 1;
            const std::int32_t target = (m.object_word >> 1) & 15;
            if (target < morph->count) {
                if (running_now && (!morph->running || target != morph->current)) {
                    n->shape = morph->from[target];
                    morph->progress = 0;
                }
                morph->running = running_now;
                morph->current = target;
                morph->progress = ((m.object_word >> 5) & 0x3FF) * 10;
                if (m.object_word & 0x8000) {
                    n->shape = morph->to[target];
                    morph->progress = 0;
                }
            }
        }
    }
    if (!carried_flag && n->render_node)
        move_element(n->render_node, n->pos, &n->orientation);
    if ((m.list_flags & NET_LIST_SHATTER) && n->render_node) {
        if (shell_links.shatter_shape_nodes)
            shell_links.shatter_shape_nodes(n->render_node, 100, 5, 200, copy);
        remove_element(n->render_node);
        n->render_node = nullptr;
    }
}

// The shape name a create of one of this machine's objects carries.
const char* own_shape_name(Object_id id)
{
    if (id == player_id) {
        const char* s = net_game_links.craft_net_shape ? net_game_links.craft_net_shape() : nullptr;
        if (s && *s)
            return s;
    }
    const sWorld* w = world_at(id);
    return w && w->shape ? w->shape->name : "";
}

void fill_create_parts(Object_id id, Net_create* m)
{
    if (Object_id light = find_object_light(id)) {
        if (const sLight* l = light_of(light)) {
            m->parts |= NETPART_LIGHT;
            m->light.position = l->pos;
            m->light.on_count = l->on_count;
            std::memcpy(&m->light.colour, &l->colour, 4);
            m->light.range_shift = l->range_shift;
            m->light.direction = l->direction;
            m->light.falloff = l->falloff;
            m->light.bits = (l->has_direction ? 1u : 0u) | (l->follow ? 2u : 0u);
        }
    }
    if (const sPickup* p = pickup_of(id); p && p->message && p->message->name) {
        m->parts |= NETPART_PICKUP;
        copy_name(m->pickup.message, sizeof m->pickup.message, p->message->name);
        m->pickup.first = p->first_value;
        m->pickup.second = p->second_value;
    }
    if (send_msg0(id, sel.is_tport))
        m->parts |= NETPART_TELEPORT;
    if (send_msg0(id, sel.has_anim)) {
        if (const auto* a = static_cast<const Object_anim*>(instance_of<sK_mobile>(id)->anims)) {
            m->parts |= NETPART_ANIM;
            copy_name(m->anim.file, sizeof m->anim.file, a->name);
            m->anim.anim = static_cast<std::int32_t>(send_msg0(id, sel.getcuranim));
        }
    }
    if (send_msg0(id, sel.has_morph)) {
        if (const auto* mo = static_cast<const Object_morph*>(instance_of<sK_mobile>(id)->morph)) {
            m->parts |= NETPART_MORPH;
            m->morph.count = std::min(mo->count, NET_MORPH_TARGETS);
            for (std::int32_t i = 0; i < m->morph.count; ++i) {
                copy_name(m->morph.from[i], 20, mo->from[i] ? mo->from[i]->name : "");
                copy_name(m->morph.to[i], 20, mo->to[i] ? mo->to[i]->name : "");
                m->morph.duration[i] = mo->duration[i];
                m->morph.flags[i] = mo->match_textures[i];
            }
        }
    }
    // A black hole or a telebomb is made again from the values it was made
    // with (those it keeps scaled, scaled back).
    if (blkhole_class && object_class(id) == blkhole_class) {
        const auto* b = instance_of<sBlkhole>(id);
        m->parts |= NETPART_VOLUME;
        m->volume.kind = 0;
        m->volume.values[0] = b->growth;
        m->volume.values[1] = b->lifetime / 8;
        m->volume.values[2] = b->max_radius;
        m->volume.values[3] = b->g / 128;
    } else if (const sTelebomb* t = telebomb_of(id)) {
        m->parts |= NETPART_VOLUME;
        m->volume.kind = 1;
        m->volume.values[0] = t->growth;
        m->volume.values[1] = t->time_left / 8;
        m->volume.values[2] = t->max_radius;
        m->volume.values[3] = 0;
    }
    if (const sSwitch* s = switch_of(id)) {
        m->parts |= NETPART_SWITCH;
        copy_name(m->switches.active, 20, s->active_shape ? s->active_shape->name : "");
        copy_name(m->switches.inactive, 20, s->inactive_shape ? s->inactive_shape->name : "");
    }
}

std::uint16_t object_word(Object_id id, const sWorld* w, std::int32_t position_only)
{
    std::uint16_t word = 0;
    if (id == player_id && weapons_announce && net_game_links.craft_weapon_kinds) {
        std::int32_t kinds[3] = {};
        net_game_links.craft_weapon_kinds(kinds);
        word = NET_WORD_WEAPONS;
        for (int i = 0; i < 3; ++i)
            word |= static_cast<std::uint16_t>((kinds[i] & 31) << (5 * i));
        weapons_announce = false;
    }
    if (w->list_flags & NET_LIST_FLAG)
        if (const sCtfflag* f = ctfflag_of(id))
            word = static_cast<std::uint16_t>(f->team);
    if (w->list_flags & NET_LIST_TWO_STATE) {
        const sRealobj* r = realobj_of(id);
        word = r && r->active > 0 ? 1 : 0;
    }
    if (!position_only && send_msg0(id, sel.has_morph)) {
        if (const auto* mo = static_cast<const Object_morph*>(instance_of<sK_mobile>(id)->morph)) {
            word = static_cast<std::uint16_t>((mo->running ? 1 : 0) | (mo->current & 15) << 1 |
                                              (std::clamp(mo->progress / 10, 0, 0x3FF) << 5) |
                                              (!mo->running && morph_done(mo) ? 0x8000 : 0));
        }
    }
    return word;
}

template <typename Record>
bool reads_as(bool (*read)(const std::uint8_t*, std::uint32_t, Record*), const std::uint8_t* record,
              std::uint32_t length)
{
    Record m;
    return read(record, length, &m);
}

// What the session's host does with a record of a player's that it only
// passes on to another machine's player: the checks of its own receive path,
// made on its copies of both players' objects.
enum class Relay { pass, hold, refuse };

bool id_within_cap(std::uint32_t object) { return object < NET_MAX_OBJECT_ID; }

// index is the sender's entry, to the addressee's (-1 when it has none).
Relay relay_record(std::int32_t index, std::int32_t to, const std::uint8_t* record, std::uint32_t length)
{
    if (length < 4)
        return Relay::refuse;
    const Net_player& sender = players[static_cast<std::size_t>(index)];
    std::uint32_t type_word;
    std::memcpy(&type_word, record, 4);
    const auto verdict = [](bool fair) { return fair ? Relay::pass : Relay::refuse; };
    // The addressee's object of that id as this machine's copy of it, null none.
    const auto addressee_copy = [to](std::uint32_t object) { return netobj_of(to > 0 ? remote_object(to, object) : 0); };
    switch (static_cast<std::int32_t>(type_word)) {
    case NETMSG_OBJECT_CREATE: {
        Net_create m;
        return verdict(net_read_create(record, length, &m) && id_within_cap(m.object) && create_fair(sender, m));
    }
    case NETMSG_OBJECT_UPDATE: {
        Net_update m;
        return verdict(net_read_update(record, length, &m) && id_within_cap(m.object));
    }
    case NETMSG_OBJECT_REMOVE:
    case NETMSG_CREATE_REQUEST: {
        Net_object_ref m;
        return verdict(net_read_object_ref(record, length, &m) && id_within_cap(m.object));
    }
    case NETMSG_REMOTE_KILL: {
        // Only the addressee's telebomb, as this machine's copy of it shows.
        Net_object_ref m;
        if (!net_read_object_ref(record, length, &m))
            return Relay::refuse;
        const sNetobj* n = addressee_copy(m.object);
        if (!n)
            return Relay::hold;
        return verdict(n->volume_effect && telebomb_of(n->volume_effect));
    }
    case NETMSG_HIT: {
        Net_hit m;
        if (!net_read_hit(record, length, &m) || m.damage > largest_weapon_damage())
            return Relay::refuse;
        const sNetobj* n = addressee_copy(m.target);
        if (n && (n->list_flags & NET_LIST_FLAG))
            return Relay::refuse;
        // The addressee's craft: from a player in the game, not a team mate,
        // by a shot that could have landed as this machine's copies show them.
        if (n && to > 0 && players[static_cast<std::size_t>(to)].craft == remote_object(to, m.target))
            return verdict(shooter_in_game(sender) && !team_mates(shooter_team(sender), n->team) &&
                           hit_landable(index, m.hitter, m.damage, n->pos, n->radius));
        return Relay::pass;
    }
    case NETMSG_PICKUP_TAKEN: {
        Net_pickup_taken m;
        if (!net_read_pickup_taken(record, length, &m))
            return Relay::refuse;
        const sNetobj* n = addressee_copy(m.object);
        return verdict(!n || ((n->list_flags & LIST_PICKUP) && pickup_within_touch(sender, n)));
    }
    case NETMSG_SOUND_STOP:
    case NETMSG_SOUND_KEEPALIVE: return verdict(reads_as(net_read_sound_ref, record, length));
    case NETMSG_PLAY_SOUND: return verdict(reads_as(net_read_play_sound, record, length));
    case NETMSG_TEXT_LINE: return verdict(reads_as(net_read_text, record, length));
    case NETMSG_UPDATE_BATCH: {
        // Its records as the batch's own receiver takes them: updates, sound
        // keepalives and text lines (a game state only the host sends).
        Net_batch_walk w;
        if (!net_batch_begin(record, length, &w))
            return Relay::refuse;
        std::int32_t type;
        const std::uint8_t* inner;
        std::uint32_t size;
        while (net_batch_next(&w, &type, &inner, &size)) {
            if (type != NETMSG_OBJECT_UPDATE && type != NETMSG_SOUND_KEEPALIVE && type != NETMSG_TEXT_LINE)
                return Relay::refuse;
            if (relay_record(index, to, inner, size) != Relay::pass)
                return Relay::refuse;
        }
        return verdict(w.left == 0 && w.at == w.length);
    }
    // A frag notice goes to every player; the game state and the team
    // assignments come from the session's host alone, which is this machine.
    case NETMSG_FRAG:
    case NETMSG_GAME_STATE:
    case NETMSG_TEAM:
    default: return Relay::refuse;
    }
}

bool record_passes(std::uint32_t sender, const std::uint8_t* record, std::uint32_t length)
{
    const std::int32_t index = sender_entry(sender);
    if (index < 1 || !net_record_allowed(sender))
        return false;
    const std::int32_t to = find_net_player(netplay_state()->addressee);
    switch (relay_record(index, to, record, length)) {
    case Relay::pass: return true;
    case Relay::hold: return false;
    case Relay::refuse: break;
    }
    net_record_refused(sender);
    return false;
}

void before_first_frame(std::uint32_t sender, void* message, std::uint32_t length)
{
    const auto* record = static_cast<const std::uint8_t*>(message);
    std::int32_t type = 0;
    std::memcpy(&type, record, 4);
    Net_create m;
    const std::int32_t index = sender_entry(sender);
    if (type != NETMSG_OBJECT_CREATE || !net_read_create(record, length, &m) || index < 1 ||
        !create_fair(players[static_cast<std::size_t>(index)], m))
        netplay_refuse_record();
}

// The game's records reach their handlers through the sender's allowance.
Net_handler_function record_handlers[NETMSG_TEAM + 1] = {};

void receive_record(std::uint32_t sender, void* message, std::uint32_t length)
{
    std::int32_t type = 0;
    std::memcpy(&type, message, 4);
    if (type < 0 || type > NETMSG_TEAM || !record_handlers[type])
        return netplay_refuse_record();
    if (net_record_allowed(sender))
        record_handlers[type](sender, message, length);
}

void set_record_handler(std::int32_t type, Net_handler_function function)
{
    if (type >= 0 && type <= NETMSG_TEAM) {
        record_handlers[type] = function;
        netplay_add_handler(type, receive_record);
    }
}

// Before the replication runs: nothing is taken, nothing passed on.
void hold_record(std::uint32_t, void*, std::uint32_t) { netplay_refuse_record(); }

}  // namespace

// --- The player table ---

std::uint32_t local_player_id() { return netplay_state()->local.id; }

Net_player* net_player_at(std::int32_t index)
{
    return index >= 0 && index < entries ? &players[static_cast<std::size_t>(index)] : nullptr;
}

std::int32_t net_player_entries() { return entries; }

void add_net_player(std::uint32_t player, std::int32_t index)
{
    Net_player& p = players[static_cast<std::size_t>(index)];
    p = Net_player{};
    p.remote.assign(NET_REMOTE_TABLE_STEP, 0);
    p.player = player;
    p.allowance = NET_RECORD_ALLOWANCE;
    p.allowance_frame = p.first_frame = p.refused_frame = frame_count;
    ++entries;
    net_player_count = entries;
    weapons_announce = true;
}

// Entry 0 is the local player with its craft.
void add_own_entry()
{
    add_net_player(local_player_id(), 0);
    players[0].craft = player_id;
    cache = {local_player_id(), 0};
}

std::int32_t find_net_player(std::uint32_t player)
{
    if (entries == 0)
        add_own_entry();
    if (player == 0)
        return -1;
    if (player == cache.player && cache.index < entries)
        return cache.index;
    for (std::int32_t i = 0; i < entries; ++i)
        if (players[static_cast<std::size_t>(i)].player == player) {
            cache = {player, i};
            return i;
        }
    if (!reread)
        refresh_net_players();
    // Only players of the session, and never more than the table holds.
    if (entries >= NET_MAX_PLAYERS || !netplay_find_player(player))
        return -1;
    const std::int32_t index = entries;
    add_net_player(player, index);
    cache = {player, index};
    return index;
}

bool grow_remote_table(std::int32_t index, std::uint32_t object)
{
    if (index < 0 || index >= entries || object >= NET_MAX_OBJECT_ID)
        return false;
    Net_player& p = players[static_cast<std::size_t>(index)];
    if (object >= p.remote.size()) {
        const std::uint64_t size = ((std::uint64_t{object} + 1) & ~std::uint64_t{1023}) + NET_REMOTE_TABLE_STEP;
        p.remote.resize(static_cast<std::size_t>(size), 0);
    }
    return true;
}

Object_id remote_object(std::int32_t index, std::uint32_t object)
{
    return index >= 0 && index < entries ? checked_copy(index, object) : 0;
}

bool refresh_net_players()
{
    reread = true;
    netplay_enum_players();
    bool removed = false;
    for (std::int32_t i = 1; i < entries;) {
        const Net_player& p = players[static_cast<std::size_t>(i)];
        if (!netplay_find_player(p.player) || p.craft == 0) {
            remove_entry(i);
            removed = true;
        } else {
            ++i;
        }
    }
    net_player_count = entries;
    return removed;
}

namespace {

// The host sends a player away, once: the others are told first.
void send_away(Net_player& p)
{
    if (p.sent_away || !net_vars.is_host)
        return;
    p.sent_away = true;
    if (net_game_links.player_dropped)
        net_game_links.player_dropped(p.player);
    netplay_drop_player(p.player);
}

}  // namespace

void net_record_refused(std::uint32_t sender)
{
    // Whatever else follows, the host passes the record on to nobody.
    netplay_refuse_record();
    const std::int32_t index = sender_entry(sender);
    if (index < 1)
        return;
    Net_player& p = players[static_cast<std::size_t>(index)];
    if (frames_since(p.refused_frame) > static_cast<std::uint32_t>(NET_REFUSED_WINDOW_FRAMES)) {
        p.refused = 0;
        p.refused_frame = frame_count;
    }
    if (++p.refused > NET_REFUSED_MAX)
        send_away(p);
}

bool net_record_allowed(std::uint32_t sender)
{
    const std::int32_t index = sender_entry(sender);
    if (index < 1)
        return true;
    Net_player& p = players[static_cast<std::size_t>(index)];
    const std::uint64_t grown = std::uint64_t{frames_since(p.allowance_frame)} * NET_RECORDS_PER_FRAME;
    if (grown > 0) {
        p.allowance = static_cast<std::int32_t>(
            std::min<std::uint64_t>(NET_RECORD_ALLOWANCE, std::uint64_t(std::max(p.allowance, 0)) + grown));
        p.allowance_frame = frame_count;
    }
    if (!p.sent_away && p.allowance > 0) {
        --p.allowance;
        return true;
    }
    netplay_refuse_record();
    send_away(p);
    return false;
}

std::int32_t net_volume_reach()
{
    std::int64_t farthest = 0;
    for (std::int32_t level = 0; level < WEAPON_LEVELS; ++level)
        farthest = std::max<std::int64_t>(farthest, weapon_travel(weapon_record(VOLUME_WEAPON_KIND, level),
                                                                  VOLUME_WEAPON_KIND));
    return static_cast<std::int32_t>(std::min<std::int64_t>(2 * farthest, 0x7FFFFFFF));
}

void net_hit_sent(std::uint32_t player)
{
    const std::int32_t index = sender_entry(player);
    if (index > 0)
        players[static_cast<std::size_t>(index)].hit_sent_at = now_ms();
}

void net_copy_gone(std::uint32_t player)
{
    for (std::int32_t i = 0; i < entries; ++i) {
        Net_player& p = players[static_cast<std::size_t>(i)];
        if (p.player == player && p.copies > 0)
            --p.copies;
    }
}

void clear_remote_objects()
{
    for (std::int32_t i = 0; i < entries; ++i)
        end_entry_copies(players[static_cast<std::size_t>(i)]);
    players.fill(Net_player{});
    entries = 0;
    net_player_count = 0;
    cache = {};
    reread = false;
    std::fill(std::begin(net_vars.flag_states), std::end(net_vars.flag_states), 0);
    std::fill(std::begin(net_vars.flag_carriers), std::end(net_vars.flag_carriers), 0);
    net_vars.flag_seen = 0;
}

void netobj_init()
{
    bind_selectors();
    clear_remote_objects();
    // The local player heads the table from the start: the host's game state
    // names it from its first sending on, which is how the others first hear
    // of the host when nothing else of it reached them.
    add_own_entry();
    netplay_block_new_players(true);
    const std::pair<std::int32_t, Net_handler_function> handlers[] = {
        {NETMSG_PLAYER_JOINED, [](std::uint32_t, void*, std::uint32_t) {}},
        {NETMSG_PLAYER_LEFT, [](std::uint32_t, void*, std::uint32_t) {}},
        {NETMSG_SESSION_LOST,
         [](std::uint32_t, void*, std::uint32_t) {
             if (net_game_links.session_lost)
                 net_game_links.session_lost();
         }},
        {NETMSG_OBJECT_CREATE, receive_object_create},
        {NETMSG_OBJECT_UPDATE, receive_object_update},
        {NETMSG_OBJECT_REMOVE, receive_object_remove},
        {NETMSG_SOUND_STOP, receive_sound_stop},
        {NETMSG_CREATE_REQUEST, receive_create_request},
        {NETMSG_HIT, receive_hit},
        {NETMSG_FRAG, receive_frag_notice},
        {NETMSG_SOUND_KEEPALIVE, receive_sound_keepalive},
        {NETMSG_PLAY_SOUND, receive_play_sound},
        {NETMSG_PICKUP_TAKEN, receive_pickup},
        {NETMSG_UPDATE_BATCH, receive_update_batch},
        {NETMSG_GAME_STATE,
         [](std::uint32_t sender, void* message, std::uint32_t length) {
             Net_game_state m;
             if (!net_read_game_state(static_cast<std::uint8_t*>(message), length, &m))
                 return netplay_refuse_record();
             if (net_game_links.receive_game_state)
                 net_game_links.receive_game_state(sender, m);
         }},
        {NETMSG_TEXT_LINE,
         [](std::uint32_t sender, void* message, std::uint32_t length) {
             Net_text m;
             if (!net_read_text(static_cast<std::uint8_t*>(message), length, &m))
                 return netplay_refuse_record();
             if (net_game_links.receive_text && sender != local_player_id())
                 net_game_links.receive_text(sender, m);
         }},
        {NETMSG_REMOTE_KILL, receive_remote_kill},
        {NETMSG_TEAM,
         [](std::uint32_t sender, void* message, std::uint32_t length) {
             Net_team m;
             if (!net_read_team(static_cast<std::uint8_t*>(message), length, &m))
                 return netplay_refuse_record();
             if (net_game_links.receive_team && sender != local_player_id())
                 net_game_links.receive_team(sender, m);
         }},
    };
    for (const auto& [type, fn] : handlers)
        set_record_handler(type, fn);
    // As the session's host, only what passed these handlers or the check
    // goes on to the other machines.
    netplay_set_record_check(record_passes);
    netplay_block_new_players(false);
    net_vars.game_ending = 0;
}

namespace {

// The local craft's weapons as the updates announce them: the gun slot in
// each of the three mount rows, and the barrel shape of a slot's gun (its
// level 2 shows two barrels).
const Weapon_state* craft_weapons()
{
    return weapon_hooks.weapons_of && player_id ? weapon_hooks.weapons_of(player_id) : nullptr;
}

void craft_weapon_slots(std::int32_t kinds[3])
{
    const Weapon_state* s = craft_weapons();
    for (std::int32_t row = 1; row < GUN_ROWS; ++row)
        kinds[row - 1] = s && s->row_enabled[row] && valid_gun_slot(s->row_slot[row]) ? s->row_slot[row] : 0;
}

const char* craft_gun_shape(std::int32_t slot, std::int32_t* code)
{
    const Weapon_state* s = craft_weapons();
    const sGun* g = s && valid_gun_slot(slot) ? gun_of(s->guns[slot]) : nullptr;
    if (!g || !g->record || !g->record->gun_shape_name)
        return nullptr;
    *code = g->level;
    return g->record->gun_shape_name;
}

}  // namespace

void bind_replication_links()
{
    BIND_SLOT(net_game_links.craft_weapon_kinds = craft_weapon_slots);
    BIND_SLOT(net_game_links.gun_mount_shape = craft_gun_shape);
}

void net_replication_guard()
{
    // Set before the session opens, the check makes its host hold every
    // player's record from the first joiner on; the check and these handlers
    // refuse all while the replication is not running.
    for (std::int32_t type = NETMSG_OBJECT_CREATE; type <= NETMSG_TEAM; ++type)
        netplay_add_handler(type, hold_record);
    netplay_set_record_check(record_passes);
}

void net_replication_start()
{
    bind_selectors();
    // Until the first frame binds the handlers, the host takes nothing,
    // passes on a create that reads whole (so that the others have each
    // player's craft from its first frame on) and holds back the rest.
    for (std::int32_t type = NETMSG_OBJECT_CREATE; type <= NETMSG_TEAM; ++type)
        set_record_handler(type, before_first_frame);
    netplay_set_record_check(record_passes);
    running = true;
    net_game = 1;
    batch_open = false;
    batch.used = 0;
    forget_last_sent();
    round_position = 1;
    rounds = 0;
    if (!netmaster_list) {
        netmaster_list = list_new();
        made_netmaster_list = true;
    }
    net_sound_start();
    if (shell_links.play_net_sound != net_sound_slot) {
        single_player_sound = shell_links.play_net_sound;
        REPLACE_SLOT(shell_links.play_net_sound = net_sound_slot);
    }
}

void net_replication_stop()
{
    net_sound_stop();
    clear_remote_objects();
    forget_last_sent();
    batch_open = false;
    running = false;
    net_game = 0;
    if (made_netmaster_list && netmaster_list) {
        list_free(netmaster_list);
        netmaster_list = nullptr;
    }
    made_netmaster_list = false;
    if (shell_links.play_net_sound == net_sound_slot)
        REPLACE_SLOT(shell_links.play_net_sound = single_player_sound);
}

bool net_replication_running() { return running; }

// --- Sending ---

Net_traffic net_traffic() { return traffic; }

bool net_send(std::uint32_t destination, std::int32_t type, std::uint8_t* record, std::uint32_t length,
              std::uint32_t flags)
{
    if (!netplay_send(destination, type, record, length, flags))
        return false;
    traffic.bytes_sent += length;
    ++traffic.messages_sent;
    return true;
}

void send_object_create(std::uint32_t destination, Object_id id, const char* shape_name)
{
    const sWorld* w = world_at(id);
    if (!running || !w || (w->list_flags & NET_LIST_COPY))
        return;
    Net_create m{};
    m.player = local_player_id();
    m.object = static_cast<std::uint32_t>(id);
    m.position = w->pos;
    if (send_msg0(id, sel.is_mobile))
        m.velocity = static_cast<const sMobile*>(w)->velocity;
    m.matrix = w->matrix ? *w->matrix : identity_matrix;
    copy_name(m.shape, sizeof m.shape, shape_name ? shape_name : "");
    m.list_flags = static_cast<std::uint32_t>(w->list_flags) & NET_LIST_FLAGS_MASK;
    m.render_flags = static_cast<std::uint32_t>(w->render_flags);
    const bool projectile = send_msg0(id, sel.is_projectile) != 0;
    if (id == player_id)
        m.kind |= NET_KIND_CRAFT;
    if (projectile)
        m.kind |= NET_KIND_PROJECTILE;
    if (const sProject* p = projectile ? project_of(id) : nullptr)
        if (const Projectile_kind* k = projectile_kind(p->kind); k && k->trail)
            m.kind |= NET_KIND_TRAIL;
    if (id == player_id || projectile)
        m.render_flags &= ~4u;
    if (player_id && send_msg1(id, sel.treat_as_solid, player_id))
        m.kind |= NET_KIND_SOLID | NET_KIND_KEEP;
    m.team = static_cast<std::uint8_t>(std::clamp<Msg>(send_msg0(player_id, getsym("get_team")), 0, NET_MAX_TEAMS));
    fill_create_parts(id, &m);
    std::uint8_t rec[NETMSG_CREATE_MAX_BYTES];
    const std::uint32_t length = net_write_create(m, rec);
    net_send(destination, NETMSG_OBJECT_CREATE, rec, length, NET_SEND_HIGH_PRIORITY);
    // This machine's objects that others copy are kept up to date from now on.
    if (destination == 0 && !(m.parts & NETPART_TELEPORT))
        set_list_membership(id, w->list_flags | LIST_NETMASTER);
}

void send_explosion_create(Object_id id, const Explosion_record& r)
{
    const sWorld* w = world_at(id);
    if (!running || !w)
        return;
    Net_create m{};
    m.player = local_player_id();
    m.object = static_cast<std::uint32_t>(id);
    m.position = r.position;
    m.velocity = r.velocity;
    m.matrix = identity_matrix;
    m.parts = NETPART_EXPLOSION;
    m.explosion = r;
    std::uint8_t rec[NETMSG_CREATE_MAX_BYTES];
    net_send(0, NETMSG_OBJECT_CREATE, rec, net_write_create(m, rec), NET_SEND_HIGH_PRIORITY);
}

void send_object_update(Object_id id, std::int32_t position_only)
{
    sWorld* w = world_at(id);
    if (!running || !w)
        return;
    Net_update m{};
    m.player = local_player_id();
    m.object = static_cast<std::uint32_t>(id);
    m.position = w->pos;
    if (!position_only && w->matrix) {
        GAngles a{};
        matrix_to_angles(*w->matrix, a);
        m.angles[0] = static_cast<std::uint16_t>(a.pitch);
        m.angles[1] = static_cast<std::uint16_t>(a.heading);
        m.angles[2] = static_cast<std::uint16_t>(a.roll);
    }
    m.list_flags = (static_cast<std::uint32_t>(w->list_flags) & NET_LIST_FLAGS_MASK) |
                   (position_only ? NET_LIST_POSITION_ONLY : 0);
    if (!position_only) {
        const Msg anim = send_msg0(id, sel.getcuranim);
        if (anim >= 0 && send_msg0(id, sel.has_anim))
            m.anim_word = static_cast<std::uint16_t>((anim & 15) << 12 |
                                                     (send_msg0(id, sel.getcuranimframe) & 0xFFF));
        else if (const sCtfflag* f = (w->list_flags & NET_LIST_FLAG) ? ctfflag_of(id) : nullptr)
            m.anim_word = static_cast<std::uint16_t>(f->state);
    }
    if (send_msg0(id, sel.is_mobile))
        m.velocity = net_pack_velocity(static_cast<const sMobile*>(w)->velocity);
    m.object_word = object_word(id, w, position_only);
    w->list_flags &= ~static_cast<std::int32_t>(NET_LIST_SHATTER);
    Update_bytes rec;
    net_write_update(m, rec.data());
    // Every 16th round an unchanged record goes out all the same.
    const std::uint32_t others = entries > 1 ? static_cast<std::uint32_t>(entries - 1) : 0;
    if (id != player_id && !still_to_send(id, rec, others, batch_open ? recipients : others) &&
        ((static_cast<std::uint32_t>(id) ^ rounds) & 15) != 0)
        return;
    if (batch_open)
        append_to_batch(rec.data(), NETMSG_UPDATE_BYTES);
    else
        net_send(0, NETMSG_OBJECT_UPDATE, rec.data(), NETMSG_UPDATE_BYTES, NET_SEND_TRY_ONCE);
}

void forget_object_update(Object_id id) { int_hash_remove(last_sent, static_cast<std::uint32_t>(id), sizeof(Last_sent)); }

void send_object_remove(Object_id id)
{
    const sWorld* w = world_at(id);
    if (!running || !w || (w->list_flags & NET_LIST_COPY))
        return;
    std::uint8_t rec[NETMSG_OBJECT_REF_BYTES];
    net_write_object_ref({NETMSG_OBJECT_REMOVE, local_player_id(), static_cast<std::uint32_t>(id)}, rec);
    net_send(0, NETMSG_OBJECT_REMOVE, rec, sizeof rec, NET_SEND_GUARANTEED);
}

void open_update_batch()
{
    batch_open = running;
    if (batch_open)
        net_batch_clear(&batch);
}

bool update_batch_open() { return batch_open; }

void append_to_batch(const std::uint8_t* record, std::uint32_t size)
{
    if (!batch_open)
        return;
    if (batch.used + size > NETMSG_BATCH_MAX_BYTES) {
        send_batch_to_recipients(false);
        net_batch_clear(&batch);
    }
    net_batch_append(&batch, record, size);
}

void flush_update_batch()
{
    if (batch_open && net_batch_count(batch) > 0 && entries > 1) {
        send_batch_to_recipients(true);
    } else if (entries > 1) {
        for (std::uint32_t r = 0; r < recipients; ++r)
            if (++round_position >= entries) {
                round_position = 1;
                ++rounds;
            }
    }
    batch.used = 0;
    batch_open = false;
    reread = false;
}

void set_frame_recipients(std::uint32_t n) { recipients = n; }

Object_id nearest_player_ship(Object_id object, std::int32_t half_size, Object_id skip)
{
    const sWorld* o = world_at(object);
    if (!o)
        return 0;
    Object_id best = 0;
    std::int64_t best_distance = 0;
    for (std::int32_t i = 0; i < entries; ++i) {
        const Object_id craft = players[static_cast<std::size_t>(i)].craft;
        const sWorld* c = world_at(craft);
        if (!c || craft == skip)
            continue;
        const std::int64_t dx = std::int64_t{c->pos.x} - o->pos.x, dy = std::int64_t{c->pos.y} - o->pos.y,
                           dz = std::int64_t{c->pos.z} - o->pos.z;
        if (std::max({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, dz < 0 ? -dz : dz}) >= half_size)
            continue;
        const std::int64_t d = dx * dx + dy * dy + dz * dz;
        if (!best || d < best_distance) {
            best = craft;
            best_distance = d;
        }
    }
    return best;
}

std::uint32_t ship_player_id(Object_id craft)
{
    for (std::int32_t i = 0; i < entries; ++i)
        if (craft && players[static_cast<std::size_t>(i)].craft == craft)
            return players[static_cast<std::size_t>(i)].player;
    return 0;
}

// --- Receiving ---

void receive_object_create(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_create m;
    if (!net_read_create(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    const std::int32_t index = sender_entry(sender);
    if (index >= 0 && !grow_remote_table(index, m.object))
        return net_record_refused(sender);
    if (index < 0)
        return netplay_refuse_record();
    // A create of a copy this machine has changes nothing here, but it is
    // passed on as it came: it is checked the same.
    if (!create_fair(players[static_cast<std::size_t>(index)], m))
        return net_record_refused(sender);
    if (checked_copy(index, m.object))
        return;
    if (m.parts & (NETPART_EXPLOSION | NETPART_TELEPORT)) {
        if (m.parts & NETPART_EXPLOSION)
            receive_explosion(m.explosion);
        if (m.parts & NETPART_TELEPORT) {
            GAngles a{};
            matrix_to_angles(m.matrix, a);
            spawn_teleport_effect(m.position, a, 0);
        }
        return;
    }
    if (!make_copy(index, sender, m))
        return net_record_refused(sender);
}

void receive_object_update(std::uint32_t sender, void* message, std::uint32_t length)
{
    handle_update(sender, static_cast<std::uint8_t*>(message), length);
}

void receive_object_remove(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_object_ref m;
    if (!net_read_object_ref(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    const std::int32_t index = sender_entry(sender);
    if (index >= 0 && !grow_remote_table(index, m.object))
        return net_record_refused(sender);
    if (index < 0)
        return netplay_refuse_record();
    Net_player& p = players[static_cast<std::size_t>(index)];
    const Object_id copy = checked_copy(index, m.object);
    if (!copy)
        return;
    if (copy == p.craft)
        p.craft = 0;
    end_copy(copy);
    p.remote[m.object] = 0;
}

void receive_create_request(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_object_ref m;
    if (!net_read_object_ref(static_cast<std::uint8_t*>(message), length, &m))
        return netplay_refuse_record();
    if (sender_entry(sender) < 0)
        return netplay_refuse_record();
    const auto id = static_cast<Object_id>(m.object);
    if (id == player_id && player_id && world_at(id))
        send_object_create(sender, id, own_shape_name(id));
    else if (on_netmaster(id))
        send_object_create(sender, id, own_shape_name(id));
    // Asked of this machine's objects: for nobody else.
    netplay_refuse_record();
}

void receive_hit(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_hit m;
    if (!net_read_hit(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    const std::int32_t index = sender_entry(sender);
    if (index >= 0 && !grow_remote_table(index, m.hitter))
        return net_record_refused(sender);
    if (index < 0)
        return netplay_refuse_record();
    const auto target = static_cast<Object_id>(m.target);
    // A flag or a base is shared but no weapon hits it; a flag has no strength,
    // so one hit would end it for the rest of the game.
    if (is_ctf_object(target))
        return net_record_refused(sender);
    if (m.damage > largest_weapon_damage())
        return net_record_refused(sender);
    // A hit is for the owner of what it hit alone.
    netplay_refuse_record();
    // Only this machine's shared objects and its craft take hits from a peer.
    if (!(target == player_id && player_id && world_at(target)) && !on_netmaster(target))
        return;
    // The craft only from a player whose craft is in the game, and not from a team mate.
    if (target == player_id) {
        const Net_player& shooter = players[static_cast<std::size_t>(index)];
        if (!shooter_in_game(shooter) ||
            team_mates(shooter_team(shooter), static_cast<std::int32_t>(send_msg0(player_id, getsym("get_team")))))
            return net_record_refused(sender);
    }
    if (const sWorld* t = world_at(target); !t || !hit_landable(index, m.hitter, m.damage, t->pos, t->radius))
        return net_record_refused(sender);
    Object_id hitter = m.hitter ? checked_copy(index, m.hitter) : 0;
    // The craft takes a hitter it cannot see as the id 1: no push, no hit
    // sound and no suicide notice, for this death is told below.
    if (!hitter && target == player_id)
        hitter = 1;
    const Msg result = send_msg2(target, sel.hit, hitter, m.damage);
    if (result == 0 && target == player_id) {
        std::uint8_t rec[NETMSG_FRAG_BYTES];
        net_write_frag({local_player_id(), sender}, rec);
        net_send(0, NETMSG_FRAG, rec, sizeof rec, NET_SEND_GUARANTEED);
        if (net_game_links.apply_frag)
            net_game_links.apply_frag(local_player_id(), sender);
    }
}

void receive_pickup(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_pickup_taken m;
    if (!net_read_pickup_taken(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    if (sender_entry(sender) < 0)
        return netplay_refuse_record();
    // Taken of this machine's pickups: for nobody else.
    netplay_refuse_record();
    const auto id = static_cast<Object_id>(m.object);
    sPickup* p = pickup_of(id);
    if (!p || !on_netmaster(id))
        return;
    // Taken only by the sender's craft within its touch, as the pickup's own touch would be.
    if (!pickup_within_touch(players[static_cast<std::size_t>(sender_entry(sender))], p))
        return net_record_refused(sender);
    p->taken = 1;
    send_msg0(id, sel.kill);
}

void receive_update_batch(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_batch_walk w;
    if (!net_batch_begin(static_cast<std::uint8_t*>(message), length, &w))
        return net_record_refused(sender);
    std::int32_t type;
    const std::uint8_t* record;
    std::uint32_t size;
    while (net_batch_next(&w, &type, &record, &size)) {
        // Each record is copied out, so a handler never writes into the batch.
        std::uint8_t copy[NETMSG_GAME_STATE_BYTES];
        std::memcpy(copy, record, size);
        switch (type) {
        case NETMSG_OBJECT_UPDATE: handle_update(sender, copy, size); break;
        case NETMSG_SOUND_KEEPALIVE: receive_sound_keepalive(sender, copy, size); break;
        case NETMSG_GAME_STATE: {
            Net_game_state g;
            if (!net_read_game_state(copy, size, &g))
                return netplay_refuse_record();
            if (net_game_links.receive_game_state)
                net_game_links.receive_game_state(sender, g);
            break;
        }
        case NETMSG_TEXT_LINE: {
            Net_text t;
            if (!net_read_text(copy, size, &t))
                return netplay_refuse_record();
            if (net_game_links.receive_text && sender != local_player_id())
                net_game_links.receive_text(sender, t);
            break;
        }
        default: return net_record_refused(sender);
        }
    }
}

void receive_remote_kill(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_object_ref m;
    if (!net_read_object_ref(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    if (sender_entry(sender) < 0)
        return netplay_refuse_record();
    const auto id = static_cast<Object_id>(m.object);
    // Of this machine's objects another machine ends only a shared telebomb
    // that its craft went through; never the craft, a controller, a flag or a
    // base or anything else. An id no longer shared is a bomb that has gone.
    if (id == player_id || is_controller(id) || is_ctf_object(id) || (on_netmaster(id) && !telebomb_of(id)))
        return net_record_refused(sender);
    // A kill is for the owner of what it ends alone.
    netplay_refuse_record();
    if (!on_netmaster(id))
        return;
    send_object_remove(id);
    send_msg0(id, sel.kill);
}

// A player tells of its own death only: the victim is the sender, whatever
// the record says. It dies once in each life (its craft seen in the world
// between two deaths), and its killer is a player of the session who is not
// its team mate; this machine's own player only when it had sent the victim a
// hit just before.
void receive_frag_notice(std::uint32_t sender, void* message, std::uint32_t length)
{
    Net_frag m;
    if (!net_read_frag(static_cast<std::uint8_t*>(message), length, &m))
        return net_record_refused(sender);
    const std::int32_t index = sender_entry(sender);
    if (index < 0)
        return netplay_refuse_record();
    Net_player& victim = players[static_cast<std::size_t>(index)];
    if (!victim.flying)
        return net_record_refused(sender);
    const std::uint32_t killer = m.killer == sender ? 0 : m.killer;
    if (killer) {
        const std::int32_t k = find_net_player(killer);
        if (k < 0)
            return net_record_refused(sender);
        if (k == 0 && (victim.hit_sent_at == 0 || now_ms() - victim.hit_sent_at > NET_KILL_HIT_WINDOW_MS))
            return net_record_refused(sender);
        const std::int32_t killer_team =
            k == 0 ? (player_id ? static_cast<std::int32_t>(send_msg0(player_id, getsym("get_team"))) : 0)
                   : players[static_cast<std::size_t>(k)].craft_team;
        if (killer_team != 0 && killer_team == victim.craft_team)
            return net_record_refused(sender);
    }
    victim.flying = false;
    victim.hit_sent_at = 0;
    if (net_game_links.receive_frag)
        net_game_links.receive_frag(sender, {sender, killer});
}

void netrep_reset_state()
{
    if (running)
        net_replication_stop();
    players.fill(Net_player{});
    entries = 0;
    cache = {};
    reread = weapons_announce = running = made_netmaster_list = false;
    batch = {};
    batch_open = false;
    recipients = 0;
    round_position = 1;
    rounds = 0;
    forget_last_sent();
    traffic = {};
    net_game_links = {};
    net_vars = {0, 0, NET_DEFAULT_UPDATE_TIME, NET_DEFAULT_SATURATION, 0, 0, 0, 0, {}, {}, 0};
}
