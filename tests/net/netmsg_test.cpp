// Network records: every type written then read gives its fields back, the
// wire layout sits at the documented offsets, and every truncated, oversized
// or out-of-range form is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Code/net/netmsg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a 32-bit field at a byte offset, lowest byte first, so the tests check the wire bytes
// without going through the readers they test.
std::uint32_t at32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to unsigned before its shift. As a plain int, a value of 0x80 or
    // more moved up by 24 would land in the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
// The inverse of at32: it overwrites four bytes in place, lowest first, to put a value straight
// into a record that is already written. The caller must keep at + 3 inside the buffer.
void set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A create record with every part filled in and, for the most part, a different value in each
// field, so that two swapped fields show up. Tests that need a refusal start from it and spoil one
// thing, so any change here must keep it a record the reader accepts.
Net_create full_create()
{
    Net_create m{};
    m.player = 0x1234;
    m.object = 777;
    m.position = {1024, -2048, 3 << 20};
    m.velocity = {5, -6, 7};
    // The matrix starts as identity, whose first element is 4096 on the wire, and then gets a
    // position of its own, so both the rotation and the position can be found by their values.
    m.matrix = identity_matrix;
    m.matrix.x = 11;
    m.matrix.y = -12;
    m.matrix.z = 13;
    std::strcpy(m.shape, "ship2.fsd");
    m.list_flags = 0x08000020;
    m.render_flags = 0x4;
    m.kind = NET_KIND_CRAFT | NET_KIND_SOLID;
    m.team = 3;
    // The part bits decide what is written after the head. Clearing them leaves the part fields
    // below filled in but off the wire.
    m.parts = NETPART_ALL;
    m.light = {{1, 2, 3}, 4, 0x00FF8040, 9, {0, 0, 4096}, 2, 3};
    m.explosion = {{10, 20, 30}, {-1, -2, -3}, 400, 2};
    std::strcpy(m.pickup.message, "new_gun");
    m.pickup.first = 5;
    std::strcpy(m.anim.file, "flag.anm");
    m.anim.anim = 2;
    // Two entries are in use, and only the second has a flag set, so a reader that mixes up the
    // entries gives itself away.
    m.morph.count = 2;
    std::strcpy(m.morph.from[0], "a.fsd");
    std::strcpy(m.morph.to[0], "b.fsd");
    std::strcpy(m.morph.from[1], "c.fsd");
    std::strcpy(m.morph.to[1], "d.fsd");
    m.morph.duration[0] = 100;
    m.morph.duration[1] = 200;
    m.morph.flags[1] = 1;
    m.volume = {1, {7, 8, 9, 0}};
    std::strcpy(m.switches.active, "on.fsd");
    std::strcpy(m.switches.inactive, "off.fsd");
    return m;
}

// Makes room for the longest create, then shrinks to the length the writer returned. The size of
// the result is therefore the record's true length, which the tests hand to the reader.
Bytes written_create(const Net_create& m)
{
    Bytes b(NETMSG_CREATE_MAX_BYTES);
    b.resize(net_write_create(m, b.data()));
    return b;
}

TEST(NetMessages, CreateWithEveryPartComesBackFieldForField)
{
    const Net_create m = full_create();
    const Bytes b = written_create(m);
    // With every part present the record must fill the maximum exactly; a smaller result would
    // mean the limit or a part's size is off.
    EXPECT_EQ(b.size(), NETMSG_CREATE_MAX_BYTES);
    Net_create r;
    ASSERT_TRUE(net_read_create(b.data(), static_cast<std::uint32_t>(b.size()), &r));
    EXPECT_EQ(r.player, m.player);
    EXPECT_EQ(r.object, m.object);
    EXPECT_EQ(r.position.z, m.position.z);
    EXPECT_EQ(r.velocity.y, m.velocity.y);
    EXPECT_EQ(std::memcmp(&r.matrix, &m.matrix, sizeof m.matrix), 0);
    EXPECT_STREQ(r.shape, "ship2.fsd");
    EXPECT_EQ(r.list_flags, m.list_flags);
    EXPECT_EQ(r.render_flags, m.render_flags);
    EXPECT_EQ(r.kind, m.kind);
    EXPECT_EQ(r.team, 3);
    EXPECT_EQ(r.parts, NETPART_ALL);
    EXPECT_EQ(std::memcmp(&r.light, &m.light, sizeof m.light), 0);
    EXPECT_EQ(r.explosion.size, 400);
    EXPECT_EQ(r.explosion.velocity.z, -3);
    EXPECT_STREQ(r.pickup.message, "new_gun");
    EXPECT_EQ(r.pickup.first, 5);
    EXPECT_STREQ(r.anim.file, "flag.anm");
    EXPECT_EQ(r.anim.anim, 2);
    EXPECT_EQ(r.morph.count, 2);
    // The last name, duration and flag in use are checked, since a wrong stride between entries
    // would show there first.
    EXPECT_STREQ(r.morph.to[1], "d.fsd");
    EXPECT_EQ(r.morph.duration[1], 200);
    EXPECT_EQ(r.morph.flags[1], 1);
    EXPECT_EQ(r.volume.kind, 1);
    EXPECT_EQ(r.volume.values[2], 9);
    EXPECT_STREQ(r.switches.inactive, "off.fsd");
}

// Pins the bytes themselves. A round trip alone would still pass if the writer and the reader
// moved a field together, yet machines running different builds could then no longer understand
// each other.
TEST(NetMessages, CreateLayoutSitsAtItsOffsets)
{
    Net_create m = full_create();
    // Without part bits the record ends after the head: 133 bytes of fields and the part bits,
    // then eight 2-byte part offsets, 149 in all.
    m.parts = 0;
    Bytes b = written_create(m);
    ASSERT_EQ(b.size(), 149u) << "a create without parts is its head alone";
    EXPECT_EQ(at32(b, 0), 10u);
    EXPECT_EQ(at32(b, 4), 0x1234u);
    EXPECT_EQ(at32(b, 8), 777u);
    // Position starts at 12, so z is at 12 + 2 * 4 = 20. Velocity follows at 24 and the matrix at
    // 36.
    EXPECT_EQ(at32(b, 20), std::uint32_t(3 << 20));
    EXPECT_EQ(at32(b, 36), 4096u);
    // The nine rotation elements take 36 bytes, which puts the matrix's own x at 36 + 36 = 72.
    EXPECT_EQ(at32(b, 72), 11u);
    // The shape name has a room of 32 bytes, 84 to 115, and the list flags come right after it at
    // 116.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[84])), "ship2.fsd");
    EXPECT_EQ(at32(b, 116), 0x08000020u);
    EXPECT_EQ(b[128], 3);
    EXPECT_EQ(at32(b, 129), 0u);

    // Parts follow in their order, each offset recorded in the head.
    m.parts = NETPART_LIGHT | NETPART_PICKUP | NETPART_SWITCH | NETPART_TELEPORT;
    b = written_create(m);
    // The light takes 44 bytes and the pickup 40, and 40 more follow them, so the record is 273
    // bytes long.
    EXPECT_EQ(b.size(), 149u + 44 + 40 + 40);
    // Offsets count from the start of the record, low byte first. The first part present starts
    // where the head ends.
    EXPECT_EQ(b[133] | b[134] << 8, 149);
    EXPECT_EQ(b[137] | b[138] << 8, 149 + 44);
    // The last of the eight offset slots. It gives 233, the sum of the head and the two parts
    // before it, as absent parts leave no gap.
    EXPECT_EQ(b[147] | b[148] << 8, 149 + 44 + 40);
    EXPECT_EQ(b[135] | b[136] << 8, 0) << "absent parts leave their offset 0";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[149 + 44])), "new_gun");
}

// An update has one fixed form of 46 bytes: type, player, object, position, three 16-bit angles,
// list flags, the two state words and the packed velocity.
TEST(NetMessages, UpdateRoundTripAndLayout)
{
    const Net_update m{0x99, 4321, {100, -200, 300}, {0x4000, 0xC000, 1}, 0x00100020, 0x3005, 0x8421,
                       net_pack_velocity({-10, 20, 1023})};
    // The buffer is filled with 0xEE beforehand, so a byte the writer skips keeps that value and
    // is found by the check of the unused bytes below.
    Bytes b(NETMSG_UPDATE_BYTES, 0xEE);
    ASSERT_EQ(net_write_update(m, b.data()), 46u);
    EXPECT_EQ(at32(b, 0), 11u);
    EXPECT_EQ(b[24] | b[25] << 8, 0x4000);
    EXPECT_EQ(at32(b, 30), 0x00100020u);
    EXPECT_EQ(b[34] | b[35] << 8, 0x3005);
    EXPECT_EQ(b[38] | b[39] << 8, 0x8421);
    for (int i : {36, 37, 40, 41})
        EXPECT_EQ(b[i], 0) << "unused byte " << i << " is written as 0";
    Net_update r;
    ASSERT_TRUE(net_read_update(b.data(), 46, &r));
    // field by field: the record has padding, which no copy need keep
    EXPECT_EQ(std::tie(r.player, r.object, r.list_flags, r.anim_word, r.object_word, r.velocity),
              std::tie(m.player, m.object, m.list_flags, m.anim_word, m.object_word, m.velocity));
    EXPECT_EQ(std::memcmp(&r.position, &m.position, sizeof m.position), 0);
    EXPECT_EQ(std::memcmp(r.angles, m.angles, sizeof m.angles), 0);
}

// A velocity travels as three 10-bit signed numbers in one 32-bit word. Each component is halved
// and held to 511 either way, so what comes back is even and within 1022 of zero.
TEST(NetMessages, PackedVelocityHalvesClampsAndSignExtends)
{
    struct Case {
        std::int32_t in, out;
    };
    // 5000 is beyond the range and comes back as 511 * 2 = 1022. -3 halves to -1, rounding toward
    // zero, and returns as -2; an arithmetic shift would have given -4. 7 halves to 3 and returns
    // as 6.
    const Case cases[] = {{0, 0}, {1023, 1022}, {5000, 1022}, {-1023, -1022}, {-5000, -1022}, {-3, -2}, {7, 6}};
    for (const Case& c : cases) {
        // Y gets the opposite sign, so each case covers both directions and would show a sign
        // leaking from one component into its neighbour.
        const GVector v = net_unpack_velocity(net_pack_velocity({c.in, -c.in, c.in}));
        EXPECT_EQ(v.x, c.out) << c.in;
        EXPECT_EQ(v.y, -c.out) << c.in;
        EXPECT_EQ(v.z, c.out) << c.in;
    }
    // X sits in the lowest ten bits: 1023 / 2 = 511, the largest positive value they hold.
    EXPECT_EQ(net_pack_velocity({1023, 0, 0}) & 0x3FF, 511u);
    // Ten set bits are -1 in this form, doubled to -2. Without sign extension the result would be
    // 1023 * 2 = 2046.
    EXPECT_EQ(net_unpack_velocity(0x3FF).x, -2);
    // Three components use 30 bits. Negative ones must be masked to ten bits each, or the sign of
    // z would spill into the two bits left over.
    EXPECT_EQ(net_pack_velocity({-1023, -1023, -1023}) >> 30, 0u);
}

TEST(NetMessages, SmallRecordsRoundTrip)
{
    // One buffer serves all the blocks and is larger than any record here; each block overwrites
    // it from the start and passes the reader the exact length.
    Bytes b(200);
    {
        Net_object_ref r;
        // These three types share one record form, so the type is part of the data and must come
        // back as written.
        for (std::int32_t type : {12, 14, 23}) {
            ASSERT_EQ(net_write_object_ref({type, 5, 900}, b.data()), 12u);
            ASSERT_TRUE(net_read_object_ref(b.data(), 12, &r));
            EXPECT_EQ(r.type, type);
            EXPECT_EQ(r.player, 5u);
            EXPECT_EQ(r.object, 900u);
        }
    }
    {
        Net_sound_ref s{17, 6, 40, "engine.wav"}, r;
        ASSERT_EQ(net_write_sound_ref(s, b.data()), 44u);
        ASSERT_TRUE(net_read_sound_ref(b.data(), 44, &r));
        EXPECT_EQ(r.type, 17);
        EXPECT_EQ(r.object, 40u);
        EXPECT_STREQ(r.sound, "engine.wav");
    }
    {
        Net_hit r;
        ASSERT_EQ(net_write_hit({7, 100, 200, 350}, b.data()), 20u);
        ASSERT_TRUE(net_read_hit(b.data(), 20, &r));
        EXPECT_EQ(r.player, 7u);
        EXPECT_EQ(r.target, 100u);
        EXPECT_EQ(r.hitter, 200u);
        EXPECT_EQ(r.damage, 350);
    }
    {
        Net_frag r;
        ASSERT_EQ(net_write_frag({8, 9}, b.data()), 12u);
        ASSERT_TRUE(net_read_frag(b.data(), 12, &r));
        // The caller gives only the two players; the writer itself puts the type, 16, in front.
        EXPECT_EQ(at32(b, 0), 16u);
        EXPECT_EQ(r.victim, 8u);
        EXPECT_EQ(r.killer, 9u);
    }
    {
        Net_play_sound s{3, "boom.wav", 55, 0.5f, {1, 2, 3}, 1, 1}, r;
        ASSERT_EQ(net_write_play_sound(s, b.data()), 68u);
        ASSERT_TRUE(net_read_play_sound(b.data(), 68, &r));
        EXPECT_STREQ(r.sound, "boom.wav");
        EXPECT_EQ(r.object, 55u);
        EXPECT_FLOAT_EQ(r.volume, 0.5f);
        EXPECT_EQ(r.position.y, 2);
        EXPECT_EQ(r.loop, 1);
        EXPECT_EQ(r.bits, 1u);
    }
    {
        Net_pickup_taken r;
        ASSERT_EQ(net_write_pickup_taken({321}, b.data()), 8u);
        ASSERT_TRUE(net_read_pickup_taken(b.data(), 8, &r));
        EXPECT_EQ(at32(b, 0), 19u);
        EXPECT_EQ(r.object, 321u);
    }
    {
        Net_text t{4, 1, "hello there"}, r;
        ASSERT_EQ(net_write_text(t, b.data()), 50u);
        ASSERT_TRUE(net_read_text(b.data(), 50, &r));
        EXPECT_EQ(r.name_flag, 1);
        EXPECT_STREQ(r.text, "hello there");
    }
    {
        Net_team r;
        ASSERT_EQ(net_write_team({2, 5}, b.data()), 12u);
        ASSERT_TRUE(net_read_team(b.data(), 12, &r));
        EXPECT_EQ(at32(b, 0), 24u);
        EXPECT_EQ(r.team, 5);
    }
}

// The first half checks the layout and the round trip; the second patches the tuning fields at the
// end of the same bytes and expects them to be clamped, not the record refused.
TEST(NetMessages, GameStateRoundTripAndClampsItsTuning)
{
    Net_game_state g{};
    for (int i = 0; i < 16; ++i) {
        g.players[i] = 100u + i;
        // The frags run from -3 to 12, so the 16-bit fields are also tested with negative values.
        g.frags[i] = static_cast<std::int16_t>(i - 3);
    }
    // Index 8 is included: scores, flag states and carriers each have nine entries, 0 to 8.
    for (int t = 0; t <= 8; ++t) {
        g.team_scores[t] = static_cast<std::int16_t>(-t);
        // 99 is no ordinary state, yet the comparison below expects it back unchanged: this reader
        // passes flag states on as they are, and whoever uses them must cope with an unknown one.
        g.flag_states[t] = t == 8 ? 99 : static_cast<std::uint8_t>(t % 3);
        g.carriers[t] = 200u + t;
    }
    g.teams = 2;
    g.update_time = 80;
    g.saturation = 3;
    Bytes b(168);
    ASSERT_EQ(net_write_game_state(g, b.data()), 168u);
    EXPECT_EQ(at32(b, 0), 21u);
    EXPECT_EQ(at32(b, 4 + 4 * 15), 115u);
    // The fields are packed without gaps: 4 + 16 * 4 + 16 * 2 + 9 * 2 = 118 for the flag states,
    // and nine bytes later the carriers start at 127, an odd offset that must be read byte by
    // byte.
    EXPECT_EQ(b[118 + 8], 99);
    EXPECT_EQ(at32(b, 127 + 4 * 8), 208u);
    EXPECT_EQ(b[165], 80);
    EXPECT_EQ(b[167], 3);
    Net_game_state r;
    ASSERT_TRUE(net_read_game_state(b.data(), 168, &r));
    EXPECT_EQ(std::memcmp(&r, &g, sizeof g), 0);

    struct Case {
        std::uint16_t teams, time;
        std::uint8_t saturation;
        std::uint16_t want_teams, want_time;
        std::uint8_t want_saturation;
    };
    // Teams are held to at most 8, the update time to 1 through 500 and the saturation to 1
    // through 16. So 9, 501 and 17 become 8, 500 and 16, and a zero time or saturation becomes 1,
    // while zero teams stays zero.
    const Case cases[] = {{65535, 0, 0, 8, 1, 1}, {9, 501, 17, 8, 500, 16}, {0, 1, 1, 0, 1, 1}};
    for (const Case& c : cases) {
        b[163] = c.teams & 0xFF;
        b[164] = c.teams >> 8;
        b[165] = c.time & 0xFF;
        b[166] = c.time >> 8;
        b[167] = c.saturation;
        ASSERT_TRUE(net_read_game_state(b.data(), 168, &r));
        EXPECT_EQ(r.teams, c.want_teams);
        EXPECT_EQ(r.update_time, c.want_time);
        EXPECT_EQ(r.saturation, c.want_saturation);
    }
}

// Two kinds of string are treated differently when their room has no end mark: a chat text is cut
// and kept, a file name makes the whole record fail.
TEST(NetMessages, TextsAreTerminatedWithinTheirRooms)
{
    Bytes b(50);
    Net_text t{1, 0, ""};
    net_write_text(t, b.data());
    // The room is bytes 10 to 49. The reader has to give up the last character for the terminator,
    // which leaves 39.
    std::memset(&b[10], 'x', 40);  // a full, unterminated room
    Net_text r;
    ASSERT_TRUE(net_read_text(b.data(), 50, &r));
    EXPECT_EQ(std::strlen(r.text), 39u);

    Bytes s(44);
    net_write_sound_ref({17, 1, 0, "a.wav"}, s.data());
    std::memset(&s[12], 'y', 32);
    Net_sound_ref sr;
    EXPECT_FALSE(net_read_sound_ref(s.data(), 44, &sr)) << "an unterminated 32-character name is no sound name";
}

// Every fixed-size reader by its type.
struct Reader {
    const char* name;
    std::uint32_t size;
    // Writes a valid record into the buffer and returns its length, which the test compares with
    // size.
    std::function<std::uint32_t(std::uint8_t*)> write;
    // Says only whether the record was accepted; the decoded fields are thrown away.
    std::function<bool(const std::uint8_t*, std::uint32_t)> read;
};

// Wraps each writer and reader pair in one common signature so that a single loop can test them
// all. A new record type needs a row here to get the length tests.
std::vector<Reader> readers()
{
    return {
        {"update", 46, [](std::uint8_t* o) { return net_write_update({1, 2, {}, {}, 0, 0, 0, 0}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_update m; return net_read_update(i, n, &m); }},
        {"object ref", 12, [](std::uint8_t* o) { return net_write_object_ref({12, 1, 2}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_object_ref m; return net_read_object_ref(i, n, &m); }},
        {"sound ref", 44, [](std::uint8_t* o) { return net_write_sound_ref({13, 1, 2, "x.wav"}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_sound_ref m; return net_read_sound_ref(i, n, &m); }},
        {"hit", 20, [](std::uint8_t* o) { return net_write_hit({1, 2, 3, 4}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_hit m; return net_read_hit(i, n, &m); }},
        {"frag", 12, [](std::uint8_t* o) { return net_write_frag({1, 2}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_frag m; return net_read_frag(i, n, &m); }},
        {"play sound", 68, [](std::uint8_t* o) { return net_write_play_sound({1, "x.wav", 0, 1.f, {}, 0, 0}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_play_sound m; return net_read_play_sound(i, n, &m); }},
        {"pickup", 8, [](std::uint8_t* o) { return net_write_pickup_taken({2}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_pickup_taken m; return net_read_pickup_taken(i, n, &m); }},
        {"game state", 168, [](std::uint8_t* o) { return net_write_game_state({}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_game_state m; return net_read_game_state(i, n, &m); }},
        {"text", 50, [](std::uint8_t* o) { return net_write_text({1, 0, "hi"}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_text m; return net_read_text(i, n, &m); }},
        {"team", 12, [](std::uint8_t* o) { return net_write_team({1, 2}, o); },
         [](const std::uint8_t* i, std::uint32_t n) { Net_team m; return net_read_team(i, n, &m); }},
        {"create", 149,
         [](std::uint8_t* o) {
             Net_create m{};
             // Object id 0 is refused, so an all-zero create would fail even at its right length.
             m.object = 1;
             return net_write_create(m, o);
         },
         [](const std::uint8_t* i, std::uint32_t n) { Net_create m; return net_read_create(i, n, &m); }},
    };
}

// A record must be accepted at its exact length and refused at any other tried here, and the
// refusals must show in the dropped counter.
TEST(NetMessages, TruncatedAndOversizedFormsAreDropped)
{
    for (const Reader& r : readers()) {
        // The spare bytes keep the one-byte-long read inside the buffer, so its refusal is down to
        // the length it is told.
        Bytes b(NETMSG_CREATE_MAX_BYTES + 8, 0);
        ASSERT_EQ(r.write(b.data()), r.size) << r.name;
        // The counter is shared by all readers, so it is cleared for each row.
        netmsg_reset_dropped();
        EXPECT_TRUE(r.read(b.data(), r.size)) << r.name;
        // Nothing at all, the type alone, and one byte short. For 0 the vector is empty and its
        // pointer may be null, so a reader must judge the length before it touches the data.
        for (std::uint32_t n : {0u, 4u, r.size - 1}) {
            Bytes cut(b.begin(), b.begin() + n);  // exactly n bytes, so a read past them is caught
            EXPECT_FALSE(r.read(cut.data(), n)) << r.name << " cut to " << n;
        }
        // A create varies in length with its parts, 149 being only its shortest form, so its upper
        // limit is tested separately below.
        if (r.size != 149) {
            EXPECT_FALSE(r.read(b.data(), r.size + 1)) << r.name << " one byte long";
        }
        // Three cuts give at least three drops; the fixed-size records add a fourth for the extra
        // byte.
        EXPECT_GE(netmsg_dropped(), 3u) << r.name;
    }
    Bytes big(NETMSG_CREATE_MAX_BYTES + 1);
    Net_create m{};
    m.object = 1;
    net_write_create(m, big.data());
    Net_create r;
    EXPECT_FALSE(net_read_create(big.data(), NETMSG_CREATE_MAX_BYTES + 1, &r)) << "no create is longer than all parts";
}

// The length is right in these cases and one field's value is not. Such a record is dropped whole,
// except for a volume out of range, which is clamped.
TEST(NetMessages, OutOfRangeFieldsAreDropped)
{
    struct Case {
        const char* what;
        // Changes the fields before writing. The other hook changes the bytes afterwards, for
        // forms such as a misplaced part offset that the record's fields do not express. A case
        // sets one and leaves the other null.
        std::function<void(Net_create&)> spoil;
        std::function<void(Bytes&)> spoil_bytes;
    };
    // The byte cases rely on the full create's layout. The pickup starts at 149 + 44 + 32 = 225
    // and ends at 265, and the morph count lies 132 bytes on, at 397. An explosion offset of 149
    // is wrong because the light already starts there; it should be 193.
    const Case cases[] = {
        {"object id 0", [](Net_create& m) { m.object = 0; }, nullptr},
        {"object id at the cap", [](Net_create& m) { m.object = NET_MAX_OBJECT_ID; }, nullptr},
        {"negative object id", [](Net_create& m) { m.object = 0xFFFFFFFF; }, nullptr},
        {"team 9", [](Net_create& m) { m.team = 9; }, nullptr},
        {"shape with a path", [](Net_create& m) { std::strcpy(m.shape, "../etc/passwd"); }, nullptr},
        {"shape with a separator", [](Net_create& m) { std::strcpy(m.shape, "a\\b.fsd"); }, nullptr},
        {"animation list with a path", [](Net_create& m) { std::strcpy(m.anim.file, "/tmp/x.anm"); }, nullptr},
        {"empty animation list", [](Net_create& m) { m.anim.file[0] = 0; }, nullptr},
        {"seven morph targets", nullptr, [](Bytes& b) { set32(b, 149 + 44 + 32 + 40 + 132, 7); }},
        {"negative morph count", nullptr, [](Bytes& b) { set32(b, 149 + 44 + 32 + 40 + 132, 0xFFFFFFFF); }},
        {"volume kind 2", [](Net_create& m) { m.volume.kind = 2; }, nullptr},
        {"unknown part bit", nullptr, [](Bytes& b) { set32(b, 129, NETPART_ALL | 0x100); }},
        {"part offset past the end", nullptr, [](Bytes& b) { b[147] = 0xF0; b[148] = 0xFF; }},
        {"part offset inside the head", nullptr, [](Bytes& b) { b[133] = 100; b[134] = 0; }},
        {"parts out of order", nullptr, [](Bytes& b) { b[135] = 149; b[136] = 0; }},
        {"unterminated shape name", nullptr, [](Bytes& b) { std::memset(&b[84], 'q', 32); }},
        {"unterminated pickup name", nullptr, [](Bytes& b) { std::memset(&b[149 + 44 + 32], 'q', 32); }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh record that is known to be accepted unspoiled, so the refusal can
        // only come from the one change.
        Net_create m = full_create();
        if (c.spoil)
            c.spoil(m);
        Bytes b = written_create(m);
        if (c.spoil_bytes)
            c.spoil_bytes(b);
        Net_create r;
        EXPECT_FALSE(net_read_create(b.data(), static_cast<std::uint32_t>(b.size()), &r)) << c.what;
    }

    Bytes b(68);
    Net_play_sound s;
    // The third name has 21 characters and would fit the 32-byte room, so the reader holds sound
    // names to a shorter limit than their room.
    for (const char* name : {"../x.wav", "music.mp3", "averyveryverylong.wav", ""}) {
        net_write_play_sound({1, "", 0, 1.f, {}, 0, 0}, b.data());
        // The name goes straight into the bytes at offset 8, so the reader sees it exactly as
        // given whatever the writer does with names. strncpy fills the rest of the room with
        // zeros.
        std::strncpy(reinterpret_cast<char*>(&b[8]), name, 32);
        EXPECT_FALSE(net_read_play_sound(b.data(), 68, &s)) << name;
    }
    net_write_play_sound({1, "x.wav", 0, 7.f, {}, 0, 0}, b.data());
    ASSERT_TRUE(net_read_play_sound(b.data(), 68, &s));
    EXPECT_EQ(s.volume, 1.f) << "volume clamped";
    // NaN compares false with both limits, so clamping cannot bring it into range; it needs a
    // refusal of its own.
    net_write_play_sound({1, "x.wav", 0, std::numeric_limits<float>::quiet_NaN(), {}, 0, 0}, b.data());
    EXPECT_FALSE(net_read_play_sound(b.data(), 68, &s));

    Bytes h(20);
    Net_hit hit;
    net_write_hit({1, 2, 3, -5}, h.data());
    EXPECT_FALSE(net_read_hit(h.data(), 20, &hit)) << "negative damage";
    // The cap itself is already out of range: valid ids end one below it.
    net_write_hit({1, 2, NET_MAX_OBJECT_ID, 5}, h.data());
    EXPECT_FALSE(net_read_hit(h.data(), 20, &hit)) << "hitter id past the cap";
    Bytes t(12);
    Net_team team;
    // The values just outside 0 to 8, the range of the nine team entries in the game state.
    for (std::int32_t bad : {-1, 9}) {
        net_write_team({1, bad}, t.data());
        EXPECT_FALSE(net_read_team(t.data(), 12, &team)) << bad;
    }
}

// A create carries full 32-bit velocities, so it could ask for far more speed than an update can
// express. The reader limits each component to 1023 either way.
TEST(NetMessages, CreateVelocityIsKeptToTheRangeOfAnUpdate)
{
    Net_create m = full_create();
    m.velocity = {1 << 30, -(1 << 30), 5};
    const Bytes b = written_create(m);
    Net_create r;
    ASSERT_TRUE(net_read_create(b.data(), static_cast<std::uint32_t>(b.size()), &r));
    EXPECT_EQ(r.velocity.x, 1023);
    EXPECT_EQ(r.velocity.y, -1023);
    // A small odd value returns exact, as there is no halving here; in an update 5 would come back
    // as 4.
    EXPECT_EQ(r.velocity.z, 5);
}

// A pickup names a message and gives its arguments. Only listed messages pass, and each has its
// own argument ranges, so a new kind of pickup must be added to the list before it works over the
// network.
TEST(NetMessages, PickupWhitelistChecksSelectorAndArguments)
{
    struct Case {
        const char* message;
        std::int32_t a, b;
        bool ok;
    };
    // The gun selector is tested at both ends: 1 and 21 pass, 0 and 22 do not. Consumable 3 passes
    // and 4 does not, and negative amounts fail. The last two rows hold messages that are not
    // pickups at all.
    const Case cases[] = {
        {"new_gun", 1, 0, true},           {"new_gun", 21, 0, true},       {"new_gun", 0, 0, false},
        {"new_gun", 22, 0, false},         {"new_gun_mount", 0, 0, true},  {"consumable", 3, 50, true},
        {"consumable", 4, 50, false},      {"inc_consumable", -1, 1, false}, {"strength_pickup", 500, 0, true},
        {"strength_pickup", -500, 0, false}, {"inc_max_strength", 20001, 0, false}, {"dec_pickup_time", 10, 0, true},
        {"kill", 0, 0, false},             {"leave_net_game", 0, 0, false}, {"load_state", 0, 0, false},
        {"setposn", 0, 0, false},          {"become_player", 0, 0, false}, {"", 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net_pickup_allowed(c.message, c.a, c.b), c.ok) << c.message << " " << c.a << " " << c.b;
}

// A batch is a 6-byte head, the type and a 16-bit count, followed by whole records with no gaps.
TEST(NetMessages, BatchFillsToAThousandBytesAndWalksBack)
{
    Net_batch batch;
    net_batch_clear(&batch);
    std::uint8_t rec[NETMSG_UPDATE_BYTES];
    int appended = 0;
    // Ids count up from 1, so the walk below can check the order as well as the number. The bound
    // of 100 only stops the loop should append never refuse.
    for (std::uint32_t id = 1; id < 100; ++id) {
        net_write_update({1, id, {}, {}, 0, 0, 0, 0}, rec);
        if (!net_batch_append(&batch, rec, sizeof rec))
            break;
        ++appended;
    }
    // 994 / 46 gives 21 whole records, and 6 + 21 * 46 = 972 bytes used.
    EXPECT_EQ(appended, (1000 - 6) / 46);
    EXPECT_LE(batch.used, 1000u);
    // The 22nd append was refused, so the count must not have gone up for it.
    EXPECT_EQ(net_batch_count(batch), appended);
    std::uint8_t text[NETMSG_TEXT_BYTES];
    net_write_text({1, 0, "x"}, text);
    EXPECT_FALSE(net_batch_append(&batch, rec, 45)) << "a record of the wrong size";
    // A text is a valid record of 50 bytes, but only 28 of the 1000 are left.
    EXPECT_FALSE(net_batch_append(&batch, text, 50)) << "a record that does not fit";

    Net_batch_walk w;
    ASSERT_TRUE(net_batch_begin(batch.bytes, batch.used, &w));
    std::int32_t type;
    const std::uint8_t* r;
    std::uint32_t size;
    int walked = 0;
    while (net_batch_next(&w, &type, &r, &size)) {
        Net_update u;
        ASSERT_TRUE(net_read_update(r, size, &u));
        EXPECT_EQ(u.object, static_cast<std::uint32_t>(walked + 1));
        ++walked;
    }
    // The refused appends must leave the batch as it was, or the walk would find more or fewer
    // records than went in.
    EXPECT_EQ(walked, appended);
}

// Damage inside a batch does not reject it: the walk hands out the good records before the damage
// and then ends.
TEST(NetMessages, BatchWalkStopsAtBadCountsAndTypes)
{
    struct Case {
        const char* what;
        std::uint16_t count;
        std::int32_t second_type;
        // The count is believed only as far as the bytes reach. Taking one byte off leaves the
        // second record with 45 of its 46, so it is not handed out.
        std::uint32_t cut;  // bytes taken off the end
        int want;           // records walked
    };
    const Case cases[] = {
        {"whole", 2, 11, 0, 2},
        {"count larger than the records", 60000, 11, 0, 2},
        {"count smaller", 1, 11, 0, 1},
        {"unknown type ends the walk", 2, 99, 0, 1},
        {"a type that may not ride in a batch", 2, 10, 0, 1},
        {"last record cut short", 2, 11, 1, 1},
    };
    for (const Case& c : cases) {
        Net_batch batch;
        net_batch_clear(&batch);
        std::uint8_t rec[NETMSG_UPDATE_BYTES];
        net_write_update({1, 5, {}, {}, 0, 0, 0, 0}, rec);
        net_batch_append(&batch, rec, sizeof rec);
        net_batch_append(&batch, rec, sizeof rec);
        // Bytes 4 and 5 hold the count, low byte first; whatever append stored there is
        // overwritten.
        batch.bytes[4] = c.count & 0xFF;
        batch.bytes[5] = c.count >> 8;
        // The second record starts after the head and the first record, at 52, and its type is its
        // first four bytes. A type the walk does not know has no known size, so nothing after it
        // can be found.
        std::memcpy(batch.bytes + 6 + 46, &c.second_type, 4);
        // Copied at its exact length, so that a read past the cut end leaves the vector and a
        // memory checker can catch it.
        const Bytes b(batch.bytes, batch.bytes + batch.used - c.cut);
        Net_batch_walk w;
        ASSERT_TRUE(net_batch_begin(b.data(), static_cast<std::uint32_t>(b.size()), &w)) << c.what;
        std::int32_t type;
        const std::uint8_t* r;
        std::uint32_t size;
        int walked = 0;
        while (net_batch_next(&w, &type, &r, &size))
            ++walked;
        EXPECT_EQ(walked, c.want) << c.what;
    }
    Net_batch_walk w;
    // One byte less than the 6-byte head and one more than the 1000-byte limit.
    const Bytes tiny(5, 0), huge(1001, 0);
    EXPECT_FALSE(net_batch_begin(tiny.data(), 5, &w));
    EXPECT_FALSE(net_batch_begin(huge.data(), 1001, &w));
}

// Names from the network are used as file names, so only plain ones pass: no folders, drives,
// leading dot, double dot, spaces, control characters or bytes outside ASCII.
TEST(NetMessages, PlainNames)
{
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {{"ship.fsd", true}, {"a", true}, {"", false}, {"..", false}, {"a..b", false},
                          {".hidden", false}, {"a/b", false}, {"a\\b", false}, {"c:x", false},
                          {"sp ace", false}, {"\x01", false}, {"\xC3\xA9", false}};
    for (const Case& c : cases)
        EXPECT_EQ(net_plain_name(c.name, 31), c.ok) << c.name;
    // 31 characters are the most allowed, inclusive; with the end mark they fill a 32-byte room
    // exactly.
    EXPECT_TRUE(net_plain_name("0123456789012345678901234567890", 31));
    EXPECT_FALSE(net_plain_name("01234567890123456789012345678901", 31));
}

}  // namespace
