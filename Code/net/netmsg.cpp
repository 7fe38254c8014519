// Network records (see netmsg.h).

#include "Code/net/netmsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <strings.h>

namespace {

// Turns the game's message structs into packed little-endian byte records and back. Writers place
// fields at fixed offsets through the put helpers and return the record length; readers check the
// length, zero the result, extract fields through the get helpers and test them before answering
// true. An object create adds variable parts, whose order and offset fields both directions take
// from one table. A batch is cleared, then appended to; on arrival it is begun, then stepped
// through, each record going on to its own reader. All refusals end up in this one unsynchronised
// counter.
std::uint32_t dropped = 0;

// Field access at fixed offsets; fields sit unaligned, so bytes are moved one by one.
void put32(std::uint8_t* p, std::uint32_t at, std::uint32_t v)
{
    // Lowest byte goes first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint32_t at, std::uint16_t v)
{
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void puti(std::uint8_t* p, std::uint32_t at, std::int32_t v) { put32(p, at, static_cast<std::uint32_t>(v)); }
void put_vec(std::uint8_t* p, std::uint32_t at, const GVector& v)
{
    puti(p, at, v.x);
    puti(p, at + 4, v.y);
    puti(p, at + 8, v.z);
}
// A text in a fixed room: at most max_chars characters, zero-filled behind.
void put_text(std::uint8_t* p, std::uint32_t at, const char* s, std::uint32_t room, std::uint32_t max_chars)
{
    // strnlen stops at max_chars, so a source array filled to its end without a terminator is not
    // overrun. Callers must keep max_chars no larger than room, or the copy below would spill into
    // the next field.
    const std::size_t n = strnlen(s, max_chars);
    std::memset(p + at, 0, room);
    std::memcpy(p + at, s, n);
}

std::uint32_t get32(const std::uint8_t* p, std::uint32_t at)
{
    std::uint32_t v = 0;
    // The widening to 32 bits unsigned comes before the shift; a plain byte would promote to int,
    // and a top byte of 0x80 or more would be shifted into the sign bit.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{p[at + i]} << (8 * i);
    return v;
}
std::uint16_t get16(const std::uint8_t* p, std::uint32_t at)
{
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
// Signed values travel as their two's complement bits, so 0xFFFFFFFE comes back as -2.
std::int32_t geti(const std::uint8_t* p, std::uint32_t at) { return static_cast<std::int32_t>(get32(p, at)); }
GVector get_vec(const std::uint8_t* p, std::uint32_t at) { return {geti(p, at), geti(p, at + 4), geti(p, at + 8)}; }
// Copies a text room into out (room + 1 bytes) and terminates it; false when
// the room holds more than max_chars characters.
bool get_text(const std::uint8_t* p, std::uint32_t at, std::uint32_t room, std::uint32_t max_chars, char* out)
{
    // The whole room is copied first and terminated one past its end, which is why out needs room
    // + 1 bytes; a name without a zero is then measured as exactly room characters.
    std::memcpy(out, p + at, room);
    out[room] = 0;
    const std::size_t n = strnlen(out, room);
    if (n > max_chars)
        return false;
    // Clears whatever the sender left behind the terminator, so stale or hidden bytes do not reach
    // the struct.
    std::memset(out + n, 0, room + 1 - n);
    return true;
}
// As get_text into a room-sized field (max_chars < room).
template <std::size_t N>
bool get_name(const std::uint8_t* p, std::uint32_t at, std::uint32_t max_chars, char (&out)[N])
{
    // One byte longer than the field for get_text's terminator. Since max_chars is below N, an
    // accepted name still has its zero inside the N bytes copied out; on failure out is left
    // untouched.
    char buf[N + 1];
    if (!get_text(p, at, N, max_chars, buf))
        return false;
    std::memcpy(out, buf, N);
    return true;
}
// A name that is empty or plain.
bool empty_or_plain(const char* name, std::size_t max_chars) { return !*name || net_plain_name(name, max_chars); }

// Counts one dropped record and yields false, so a reader can end with "return refuse()". The
// helpers get_text, get_name and read_part return a plain false instead, leaving the count to
// their caller so that a record is counted once.
bool refuse()
{
    ++dropped;
    return false;
}
// Accepts 0, which stands for "none" in fields such as a hit's hitter; object_ok below is for
// fields that must name an object.
bool id_ok(std::uint32_t id) { return id < NET_MAX_OBJECT_ID; }
bool object_ok(std::uint32_t id) { return id != 0 && id_ok(id); }

// The parts in their order on the wire, with their sizes and offset fields.
struct Part_slot {
    std::uint32_t bit, bytes, offset_at;
};
// The writer lays parts out in this order and the reader demands rising offsets in the same order,
// so reordering entries breaks compatibility between machines. NETPART_TELEPORT has no entry
// because it carries no bytes; the two bytes at 139, between the pickup and animation offsets,
// stay zero. A new part needs an entry here and a case in both write_part and read_part.
constexpr Part_slot part_slots[] = {
    {NETPART_LIGHT, NETPART_LIGHT_BYTES, 133},   {NETPART_EXPLOSION, NETPART_EXPLOSION_BYTES, 135},
    {NETPART_PICKUP, NETPART_PICKUP_BYTES, 137}, {NETPART_ANIM, NETPART_ANIM_BYTES, 141},
    {NETPART_MORPH, NETPART_MORPH_BYTES, 143},   {NETPART_VOLUME, NETPART_VOLUME_BYTES, 145},
    {NETPART_SWITCH, NETPART_SWITCH_BYTES, 147},
};

// Writes one part with offsets relative to its own start p. The bytes written must match the size
// in part_slots, since net_write_create advances by that size and does not clear the area
// beforehand.
void write_part(const Net_create& m, std::uint32_t bit, std::uint8_t* p)
{
    switch (bit) {
    case NETPART_LIGHT:
        put_vec(p, 0, m.light.position);
        puti(p, 12, m.light.on_count);
        put32(p, 16, m.light.colour);
        puti(p, 20, m.light.range_shift);
        put_vec(p, 24, m.light.direction);
        puti(p, 36, m.light.falloff);
        put32(p, 40, m.light.bits);
        break;
    case NETPART_EXPLOSION: write_explosion_record(m.explosion, p); break;
    case NETPART_PICKUP:
        put_text(p, 0, m.pickup.message, 32, 32);
        puti(p, 32, m.pickup.first);
        puti(p, 36, m.pickup.second);
        break;
    case NETPART_ANIM:
        put_text(p, 0, m.anim.file, 128, 127);
        puti(p, 128, m.anim.anim);
        break;
    case NETPART_MORPH: {
        // Slots beyond the count are not written by the loop, so they are zeroed here rather than
        // sending whatever the buffer held.
        std::memset(p, 0, NETPART_MORPH_BYTES);
        // The count is clamped before it indexes the arrays; the reader refuses an out-of-range
        // count instead.
        const std::int32_t n = std::clamp(m.morph.count, 0, NET_MORPH_TARGETS);
        puti(p, 0, n);
        for (std::int32_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint32_t>(i);
            // Six 20-byte names fill 4..123 and six more 124..243, followed by six durations from
            // 244 and six flags from 268, ending at 292. For i = 2 the four fields sit at 44, 164,
            // 252 and 276.
            put_text(p, 4 + 20 * u, m.morph.from[i], 20, 19);
            put_text(p, 124 + 20 * u, m.morph.to[i], 20, 19);
            puti(p, 244 + 4 * u, m.morph.duration[i]);
            puti(p, 268 + 4 * u, m.morph.flags[i]);
        }
        break;
    }
    case NETPART_VOLUME:
        puti(p, 0, m.volume.kind);
        for (std::uint32_t i = 0; i < 4; ++i)
            puti(p, 4 + 4 * i, m.volume.values[i]);
        break;
    case NETPART_SWITCH:
        put_text(p, 0, m.switches.active, 20, 19);
        put_text(p, 20, m.switches.inactive, 20, 19);
        break;
    default: break;
    }
}

// Mirror of write_part. The caller must already have checked that the part's full size lies inside
// the record, because nothing here knows the record's length. On false the part may be half
// filled.
bool read_part(Net_create* m, std::uint32_t bit, const std::uint8_t* p)
{
    switch (bit) {
    case NETPART_LIGHT:
        m->light.position = get_vec(p, 0);
        m->light.on_count = geti(p, 12);
        m->light.colour = get32(p, 16);
        // Light tuning values are pulled into range rather than refused: a shift of 40 becomes 31,
        // and a falloff of -1 becomes 0.
        m->light.range_shift = std::clamp(geti(p, 20), 0, 31);
        m->light.direction = get_vec(p, 24);
        m->light.falloff = std::clamp(geti(p, 36), 0, 4);
        // Keeps the two defined bits and discards the rest.
        m->light.bits = get32(p, 40) & 3;
        return true;
    case NETPART_EXPLOSION: return read_explosion_record(p, NETPART_EXPLOSION_BYTES, &m->explosion) != 0;
    case NETPART_PICKUP:
        m->pickup.first = geti(p, 32);
        m->pickup.second = geti(p, 36);
        // Only the length of the message is tested here; which selectors and arguments are
        // acceptable is answered separately by net_pickup_allowed.
        return get_name(p, 0, 31, m->pickup.message);
    case NETPART_ANIM:
        m->anim.anim = geti(p, 128);
        // Unlike the shape and switch names, an animation file must not be empty, because
        // net_plain_name refuses an empty string.
        return get_name(p, 0, 127, m->anim.file) && net_plain_name(m->anim.file, 127);
    case NETPART_MORPH: {
        m->morph.count = geti(p, 0);
        // Must come before the loop, as the count indexes arrays of NET_MORPH_TARGETS entries.
        if (m->morph.count < 0 || m->morph.count > NET_MORPH_TARGETS)
            return false;
        for (std::int32_t i = 0; i < m->morph.count; ++i) {
            const auto u = static_cast<std::uint32_t>(i);
            if (!get_name(p, 4 + 20 * u, 19, m->morph.from[i]) || !get_name(p, 124 + 20 * u, 19, m->morph.to[i]) ||
                !net_plain_name(m->morph.from[i], 19) || !net_plain_name(m->morph.to[i], 19))
                return false;
            m->morph.duration[i] = geti(p, 244 + 4 * u);
            m->morph.flags[i] = geti(p, 268 + 4 * u);
        }
        return true;
    }
    case NETPART_VOLUME:
        m->volume.kind = geti(p, 0);
        for (std::uint32_t i = 0; i < 4; ++i)
            m->volume.values[i] = geti(p, 4 + 4 * i);
        return m->volume.kind == 0 || m->volume.kind == 1;
    case NETPART_SWITCH:
        return get_name(p, 0, 19, m->switches.active) && get_name(p, 20, 19, m->switches.inactive) &&
               empty_or_plain(m->switches.active, 19) && empty_or_plain(m->switches.inactive, 19);
    default: return false;
    }
}

// The three-word records (types 12, 14, 23 and 24, 16 read alike).
std::uint32_t write_three(std::int32_t type, std::uint32_t a, std::uint32_t b, std::uint8_t* out)
{
    puti(out, 0, type);
    put32(out, 4, a);
    put32(out, 8, b);
    return 12;
}

}  // namespace

// Each axis is clamped to -1023..1023, halved and kept as a 10-bit two's complement field: x in
// bits 0..9, y in 10..19, z in 20..29. Halving truncates toward zero, so the lowest bit is lost: 7
// is stored as 3 and unpacks to 6. A component of -300 becomes -150, stored as 0x36A.
std::uint32_t net_pack_velocity(const GVector& v)
{
    const auto field = [](std::int32_t c) { return static_cast<std::uint32_t>(std::clamp(c, -1023, 1023) / 2) & 0x3FF; };
    return field(v.x) | field(v.y) << 10 | field(v.z) << 20;
}

GVector net_unpack_velocity(std::uint32_t packed)
{
    // Bit 0x200 is the field's sign. 0x36A is 874, and 874 - 1024 = -150, which doubles to -300.
    const auto field = [packed](int shift) {
        std::int32_t f = static_cast<std::int32_t>((packed >> shift) & 0x3FF);
        if (f & 0x200)
            f -= 0x400;
        return f * 2;
    };
    return {field(0), field(10), field(20)};
}

bool net_plain_name(const char* name, std::size_t max_chars)
{
    // Looks one character past the limit to tell a name of exactly max_chars from a longer one.
    // The buffer must therefore hold a terminator or at least max_chars + 1 readable bytes.
    const std::size_t n = strnlen(name, max_chars + 1);
    if (n == 0 || n > max_chars || name[0] == '.')
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
        // Reading i + 1 stays in bounds: the length check proved a terminator at name[n], so the
        // last character is compared with that zero.
        if (c == '.' && name[i + 1] == '.')
            return false;
    }
    return true;
}

bool net_sound_name(const char* name)
{
    if (!net_plain_name(name, 19))
        return false;
    const std::size_t n = std::strlen(name);
    // Requires at least one character before the extension, which also keeps the pointer inside
    // the name. The comparison ignores case, so "A.WAV" passes.
    return n > 4 && strcasecmp(name + n - 4, ".wav") == 0;
}

// A closed list: a selector not named here falls through to false. Arguments a selector does not
// use must be zero, so "new_gun" with 5 and 0 passes, while 5 and 1 does not.
bool net_pickup_allowed(const char* message, std::int32_t first, std::int32_t second)
{
    constexpr std::int32_t amount_max = 20000;
    const auto amount = [](std::int32_t a) { return a >= 0 && a <= amount_max; };
    const std::string_view m = message;
    if (m == "new_gun")  // gun slots 1..21, the homing missile's included
        return first >= 1 && first <= 21 && second == 0;
    if (m == "new_gun_mount")
        return first == 0 && second == 0;
    if (m == "consumable" || m == "inc_consumable")
        return first >= 0 && first <= 3 && amount(second);
    if (m == "strength_pickup" || m == "inc_max_strength" || m == "dec_pickup_time")
        return amount(first) && second == 0;
    return false;
}

std::uint32_t net_write_create(const Net_create& m, std::uint8_t* out)
{
    // Clears the head so that offset fields of absent parts go out as zero.
    std::memset(out, 0, NETMSG_CREATE_HEAD_BYTES);
    puti(out, 0, NETMSG_OBJECT_CREATE);
    put32(out, 4, m.player);
    put32(out, 8, m.object);
    put_vec(out, 12, m.position);
    put_vec(out, 24, m.velocity);
    for (std::uint32_t i = 0; i < 9; ++i)
        puti(out, 36 + 4 * i, m.matrix.m[i]);
    put_vec(out, 72, {m.matrix.x, m.matrix.y, m.matrix.z});
    put_text(out, 84, m.shape, 32, 31);
    put32(out, 116, m.list_flags);
    put32(out, 120, m.render_flags);
    put32(out, 124, m.kind);
    out[128] = m.team;
    // Undefined bits are masked off because the reader refuses a record that has them.
    const std::uint32_t parts = m.parts & NETPART_ALL;
    put32(out, 129, parts);
    std::uint32_t at = NETMSG_CREATE_HEAD_BYTES;
    for (const Part_slot& s : part_slots) {
        if (!(parts & s.bit))
            continue;
        // The first part present starts right behind the head. With a light and a pickup only, the
        // light is at 149 and the pickup at 149 + 44 = 193, giving a length of 233.
        put16(out, s.offset_at, static_cast<std::uint16_t>(at));
        write_part(m, s.bit, out + at);
        at += s.bytes;
    }
    return at;
}

// Fills the head, validates it, then reads the parts the mask announces. A refusal can come after
// fields have been stored, so m is usable only when the answer is true.
bool net_read_create(const std::uint8_t* in, std::uint32_t length, Net_create* m)
{
    *m = {};
    if (length < NETMSG_CREATE_HEAD_BYTES || length > NETMSG_CREATE_MAX_BYTES)
        return refuse();
    m->player = get32(in, 4);
    m->object = get32(in, 8);
    m->position = get_vec(in, 12);
    // Velocities are kept to the range an update can carry.
    const GVector v = get_vec(in, 24);
    m->velocity = {std::clamp(v.x, -1023, 1023), std::clamp(v.y, -1023, 1023), std::clamp(v.z, -1023, 1023)};
    for (std::uint32_t i = 0; i < 9; ++i)
        m->matrix.m[i] = geti(in, 36 + 4 * i);
    const GVector t = get_vec(in, 72);
    m->matrix.x = t.x;
    m->matrix.y = t.y;
    m->matrix.z = t.z;
    m->list_flags = get32(in, 116);
    m->render_flags = get32(in, 120);
    m->kind = get32(in, 124);
    m->team = in[128];
    m->parts = get32(in, 129);
    // The shape may be empty, but a shape that is given must be a plain name.
    if (!object_ok(m->object) || (m->parts & ~NETPART_ALL) || m->team > NET_MAX_TEAMS ||
        !get_name(in, 84, 31, m->shape) || !empty_or_plain(m->shape, 31))
        return refuse();
    // Parts in their order, each wholly inside the record, none overlapping.
    std::uint32_t end = NETMSG_CREATE_HEAD_BYTES;
    for (const Part_slot& s : part_slots) {
        if (!(m->parts & s.bit))
            continue;
        const std::uint32_t at = get16(in, s.offset_at);
        // Bounds are tested before read_part touches the bytes. With a light at 149, end becomes
        // 193, so a pickup at 190 is refused for overlapping. Gaps between parts and bytes after
        // the last one are accepted.
        if (at < end || at + s.bytes > length || !read_part(m, s.bit, in + at))
            return refuse();
        end = at + s.bytes;
    }
    return true;
}

std::uint32_t net_write_update(const Net_update& m, std::uint8_t* out)
{
    // Bytes 36 and 37 belong to no field; this keeps them zero instead of sending leftovers from
    // the buffer.
    std::memset(out, 0, NETMSG_UPDATE_BYTES);
    puti(out, 0, NETMSG_OBJECT_UPDATE);
    put32(out, 4, m.player);
    put32(out, 8, m.object);
    put_vec(out, 12, m.position);
    for (std::uint32_t i = 0; i < 3; ++i)
        put16(out, 24 + 2 * i, m.angles[i]);
    put32(out, 30, m.list_flags);
    put16(out, 34, m.anim_word);
    put16(out, 38, m.object_word);
    // Three 10-bit fields use 30 bits; the top two are cleared here and again on reading.
    put32(out, 42, m.velocity & 0x3FFFFFFF);
    return NETMSG_UPDATE_BYTES;
}

bool net_read_update(const std::uint8_t* in, std::uint32_t length, Net_update* m)
{
    *m = {};
    if (length != NETMSG_UPDATE_BYTES)
        return refuse();
    m->player = get32(in, 4);
    m->object = get32(in, 8);
    m->position = get_vec(in, 12);
    for (std::uint32_t i = 0; i < 3; ++i)
        m->angles[i] = get16(in, 24 + 2 * i);
    m->list_flags = get32(in, 30);
    m->anim_word = get16(in, 34);
    m->object_word = get16(in, 38);
    m->velocity = get32(in, 42) & 0x3FFFFFFF;
    return object_ok(m->object) ? true : refuse();
}

std::uint32_t net_write_object_ref(const Net_object_ref& m, std::uint8_t* out)
{
    // The type comes from the struct, since several message types share this layout; the caller
    // must set it.
    return write_three(m.type, m.player, m.object, out);
}

bool net_read_object_ref(const std::uint8_t* in, std::uint32_t length, Net_object_ref* m)
{
    *m = {};
    if (length != NETMSG_OBJECT_REF_BYTES)
        return refuse();
    *m = {geti(in, 0), get32(in, 4), get32(in, 8)};
    return object_ok(m->object) ? true : refuse();
}

std::uint32_t net_write_sound_ref(const Net_sound_ref& m, std::uint8_t* out)
{
    puti(out, 0, m.type);
    put32(out, 4, m.player);
    put32(out, 8, m.object);
    // A stop record always keeps a terminating zero in its room, while a keepalive may use all 32
    // bytes.
    put_text(out, 12, m.sound, 32, m.type == NETMSG_SOUND_STOP ? 31 : 32);
    return NETMSG_SOUND_REF_BYTES;
}

bool net_read_sound_ref(const std::uint8_t* in, std::uint32_t length, Net_sound_ref* m)
{
    *m = {};
    if (length != NETMSG_SOUND_REF_BYTES)
        return refuse();
    m->type = geti(in, 0);
    m->player = get32(in, 4);
    m->object = get32(in, 8);
    // Cannot fail, because the limit equals the room; the 33-byte field has space for the
    // terminator. Names too long for a sound are turned away by net_sound_name below.
    get_text(in, 12, 32, 32, m->sound);
    return id_ok(m->object) && net_sound_name(m->sound) ? true : refuse();
}

std::uint32_t net_write_hit(const Net_hit& m, std::uint8_t* out)
{
    puti(out, 0, NETMSG_HIT);
    put32(out, 4, m.player);
    put32(out, 8, m.target);
    put32(out, 12, m.hitter);
    puti(out, 16, m.damage);
    return NETMSG_HIT_BYTES;
}

bool net_read_hit(const std::uint8_t* in, std::uint32_t length, Net_hit* m)
{
    *m = {};
    if (length != NETMSG_HIT_BYTES)
        return refuse();
    *m = {get32(in, 4), get32(in, 8), get32(in, 12), geti(in, 16)};
    // The target must be a real object, but the hitter may be 0. Negative damage is refused.
    return object_ok(m->target) && id_ok(m->hitter) && m->damage >= 0 ? true : refuse();
}

std::uint32_t net_write_frag(const Net_frag& m, std::uint8_t* out)
{
    // The victim goes to offset 4 and the killer to offset 8; the reader checks the length alone
    // and passes both ids on as they are.
    return write_three(NETMSG_FRAG, m.victim, m.killer, out);
}

bool net_read_frag(const std::uint8_t* in, std::uint32_t length, Net_frag* m)
{
    *m = {};
    if (length != NETMSG_FRAG_BYTES)
        return refuse();
    *m = {get32(in, 4), get32(in, 8)};
    return true;
}

std::uint32_t net_write_play_sound(const Net_play_sound& m, std::uint8_t* out)
{
    puti(out, 0, NETMSG_PLAY_SOUND);
    put32(out, 4, m.player);
    put_text(out, 8, m.sound, 32, 32);
    put32(out, 40, m.object);
    std::uint32_t v;
    // Moves the float's bit pattern into an integer so that it goes through the same byte order as
    // the other fields.
    std::memcpy(&v, &m.volume, 4);
    put32(out, 44, v);
    put_vec(out, 48, m.position);
    puti(out, 60, m.loop);
    put32(out, 64, m.bits);
    return NETMSG_PLAY_SOUND_BYTES;
}

bool net_read_play_sound(const std::uint8_t* in, std::uint32_t length, Net_play_sound* m)
{
    *m = {};
    if (length != NETMSG_PLAY_SOUND_BYTES)
        return refuse();
    m->player = get32(in, 4);
    const bool named = get_name(in, 8, 31, m->sound);
    m->object = get32(in, 40);
    const std::uint32_t v = get32(in, 44);
    std::memcpy(&m->volume, &v, 4);
    m->position = get_vec(in, 48);
    m->loop = geti(in, 60);
    m->bits = get32(in, 64) & 1;
    // The finite test has to precede the clamp below: a NaN compares false with both limits, so
    // std::clamp would hand it back unchanged.
    if (!named || !net_sound_name(m->sound) || !id_ok(m->object) || (m->loop != 0 && m->loop != 1) ||
        !std::isfinite(m->volume))
        return refuse();
    m->volume = std::clamp(m->volume, 0.0f, 1.0f);
    return true;
}

std::uint32_t net_write_pickup_taken(const Net_pickup_taken& m, std::uint8_t* out)
{
    puti(out, 0, NETMSG_PICKUP_TAKEN);
    put32(out, 4, m.object);
    return NETMSG_PICKUP_BYTES;
}

bool net_read_pickup_taken(const std::uint8_t* in, std::uint32_t length, Net_pickup_taken* m)
{
    *m = {};
    if (length != NETMSG_PICKUP_BYTES)
        return refuse();
    m->object = get32(in, 4);
    return object_ok(m->object) ? true : refuse();
}

std::uint32_t net_write_game_state(const Net_game_state& m, std::uint8_t* out)
{
    puti(out, 0, NETMSG_GAME_STATE);
    for (std::uint32_t i = 0; i < NET_MAX_PLAYERS; ++i) {
        put32(out, 4 + 4 * i, m.players[i]);
        put16(out, 68 + 2 * i, static_cast<std::uint16_t>(m.frags[i]));
    }
    // Runs to NET_MAX_TEAMS inclusive, as entry 0 stands for no team. The nine entries per array
    // give the layout: scores 100..117, flag states 118..126, carriers 127..162.
    for (std::uint32_t t = 0; t <= NET_MAX_TEAMS; ++t) {
        put16(out, 100 + 2 * t, static_cast<std::uint16_t>(m.team_scores[t]));
        out[118 + t] = m.flag_states[t];
        put32(out, 127 + 4 * t, m.carriers[t]);
    }
    put16(out, 163, m.teams);
    put16(out, 165, m.update_time);
    out[167] = m.saturation;
    return NETMSG_GAME_STATE_BYTES;
}

bool net_read_game_state(const std::uint8_t* in, std::uint32_t length, Net_game_state* m)
{
    *m = {};
    if (length != NETMSG_GAME_STATE_BYTES)
        return refuse();
    for (std::uint32_t i = 0; i < NET_MAX_PLAYERS; ++i) {
        m->players[i] = get32(in, 4 + 4 * i);
        // The cast through int16 restores the sign: -1 is sent as 0xFFFF and read back as -1.
        m->frags[i] = static_cast<std::int16_t>(get16(in, 68 + 2 * i));
    }
    for (std::uint32_t t = 0; t <= NET_MAX_TEAMS; ++t) {
        m->team_scores[t] = static_cast<std::int16_t>(get16(in, 100 + 2 * t));
        m->flag_states[t] = in[118 + t];
        m->carriers[t] = get32(in, 127 + 4 * t);
    }
    // Tuning values are corrected, not refused: 12 teams become 8, an update time of 0 becomes 1
    // and 900 becomes 500.
    m->teams = std::min<std::uint16_t>(get16(in, 163), NET_MAX_TEAMS);
    m->update_time = std::clamp<std::uint16_t>(get16(in, 165), 1, 500);
    m->saturation = std::clamp<std::uint8_t>(in[167], 1, 16);
    return true;
}

std::uint32_t net_write_text(const Net_text& m, std::uint8_t* out)
{
    puti(out, 0, NETMSG_TEXT_LINE);
    put32(out, 4, m.player);
    put16(out, 8, m.name_flag);
    put_text(out, 10, m.text, 40, 39);
    return NETMSG_TEXT_BYTES;
}

bool net_read_text(const std::uint8_t* in, std::uint32_t length, Net_text* m)
{
    *m = {};
    if (length != NETMSG_TEXT_BYTES)
        return refuse();
    m->player = get32(in, 4);
    m->name_flag = get16(in, 8);
    char text[41];
    // With the limit equal to the room this accepts an unterminated line, which the next step
    // shortens rather than dropping the message.
    get_text(in, 10, 40, 40, text);
    text[39] = 0;  // a full room is cut to 39 characters
    std::memcpy(m->text, text, 40);
    return m->name_flag <= 1 ? true : refuse();
}

std::uint32_t net_write_team(const Net_team& m, std::uint8_t* out)
{
    return write_three(NETMSG_TEAM, m.player, static_cast<std::uint32_t>(m.team), out);
}

bool net_read_team(const std::uint8_t* in, std::uint32_t length, Net_team* m)
{
    *m = {};
    if (length != NETMSG_TEAM_BYTES)
        return refuse();
    *m = {get32(in, 4), geti(in, 8)};
    // A negative team survives the unsigned trip through write_three and is refused here together
    // with values above 8.
    return m->team >= 0 && m->team <= NET_MAX_TEAMS ? true : refuse();
}

// Serves both directions: append uses it to check a record's size, and the walk uses it to find
// where the next record starts. A type added here must have a fixed size.
std::uint32_t net_batch_record_size(std::int32_t type)
{
    switch (type) {
    case NETMSG_OBJECT_UPDATE: return NETMSG_UPDATE_BYTES;
    case NETMSG_SOUND_KEEPALIVE: return NETMSG_SOUND_REF_BYTES;
    case NETMSG_GAME_STATE: return NETMSG_GAME_STATE_BYTES;
    case NETMSG_TEXT_LINE: return NETMSG_TEXT_BYTES;
    default: return 0;
    }
}

// Must run before the first append, which relies on both the used length and the count set up
// here.
void net_batch_clear(Net_batch* b)
{
    std::memset(b->bytes, 0, NETMSG_BATCH_HEAD_BYTES);
    puti(b->bytes, 0, NETMSG_UPDATE_BATCH);
    b->used = NETMSG_BATCH_HEAD_BYTES;
}

std::uint16_t net_batch_count(const Net_batch& b) { return get16(b.bytes, 4); }

// Appends nothing on failure and does not count a drop, so the caller can send the batch, clear it
// and try again. The record must have at least 4 readable bytes for its type. An empty batch takes
// 21 updates, 6 + 21 * 46 = 972 bytes; a 22nd would reach 1018 and is refused.
bool net_batch_append(Net_batch* b, const std::uint8_t* record, std::uint32_t size)
{
    if (size == 0 || size != net_batch_record_size(geti(record, 0)) || b->used + size > NETMSG_BATCH_MAX_BYTES)
        return false;
    std::memcpy(b->bytes + b->used, record, size);
    b->used += size;
    put16(b->bytes, 4, static_cast<std::uint16_t>(net_batch_count(*b) + 1));
    return true;
}

bool net_batch_begin(const std::uint8_t* in, std::uint32_t length, Net_batch_walk* w)
{
    *w = {in, length, NETMSG_BATCH_HEAD_BYTES, 0};
    if (length < NETMSG_BATCH_HEAD_BYTES || length > NETMSG_BATCH_MAX_BYTES)
        return refuse();
    // Set only after the length check; on refusal it stays 0, so net_batch_next ends at once.
    w->left = get16(in, 4);
    return true;
}

// Hands out a pointer into the received buffer, not a copy, so that buffer must outlive the use of
// the record. Only the framing is checked here; the contents still need the reader for the type.
bool net_batch_next(Net_batch_walk* w, std::int32_t* type, const std::uint8_t** record, std::uint32_t* size)
{
    // The normal end of the walk, which is not counted as a drop.
    if (w->left == 0)
        return false;
    // The type word must fit before it can be read.
    if (w->at + 4 > w->length) {
        w->left = 0;
        return refuse();
    }
    *type = geti(w->data, w->at);
    *size = net_batch_record_size(*type);
    // An unknown type has no known length, so the following record cannot be located. Zeroing left
    // abandons the rest and makes later calls return false without counting the same batch again.
    if (*size == 0 || w->at + *size > w->length) {
        w->left = 0;
        return refuse();
    }
    *record = w->data + w->at;
    w->at += *size;
    --w->left;
    return true;
}

std::uint32_t netmsg_dropped() { return dropped; }
void netmsg_reset_dropped() { dropped = 0; }
