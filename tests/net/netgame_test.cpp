// Frags, team scores, the message area, the game state, team assignments and
// the HUD panels' keys of the network game, over the scripted provider.

#include "Code/objects/camera.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "game/netgame_fixture.h"

namespace {

using Netgame = Net_fixture;

// Builds a raw text-line record by hand, so the receiving side can be tested apart from the code
// that sends one. The kind lies at offset 0, the sender's id at 4, a two-byte flag asking for the
// name prefix at 8, and the text from offset 10 on.
std::vector<std::uint8_t> text_line(std::uint32_t sender, const char* text, bool with_name)
{
    std::vector<std::uint8_t> r(NETMSG_TEXT_BYTES, 0);
    put_le(r, 0, NETMSG_TEXT_LINE);
    put_le(r, 4, sender);
    put_le(r, 8, with_name ? 1 : 0, 2);
    // The terminator isn't copied; the zero fill supplies it for shorter texts. A text of 40
    // characters fills all 40 bytes and so arrives without a terminator among them, which the chat
    // test below relies on.
    std::memcpy(r.data() + 10, text, std::min<std::size_t>(std::strlen(text), 40));
    return r;
}

TEST_F(Netgame, FragsScoreOnTheCreatorAndNameTheKill)
{
    struct Case {
        const char* what;
        bool created;
        std::uint32_t victim, killer;
        // Team of Bob's craft, also in the row where Bob is the victim and the local player is the
        // killer.
        std::int32_t killer_team;
        std::int32_t ann, bob, eve;  // frags after
        // The slot of team_scores to look at, which need not be the killer's team: the team 9 row
        // looks at slot 0 and expects no point there.
        std::int32_t team, team_score;
        std::int32_t locked;
        const char* line;
    } cases[] = {
        {"a kill by a team-8 craft", true, EVE_ID, BOB_ID, 8, 0, 1, 0, 8, 1, 0, "Bob blasted Eve"},
        {"a craft of team 9 scores for no team", true, EVE_ID, BOB_ID, 9, 0, 1, 0, 0, 0, 0, "Bob blasted Eve"},
        {"a suicide", true, BOB_ID, 0, 0, 0, -1, 0, 0, 0, 0, "Bob blew up"},
        {"the killer names himself", true, BOB_ID, BOB_ID, 2, 0, -1, 0, 2, 0, 0, "Bob blew up"},
        {"the local player's kill locks his team", true, BOB_ID, LOCAL_ID, 0, 1, 0, 0, 0, 1, 1, "Ann blasted Bob"},
        {"another machine only names it", false, EVE_ID, BOB_ID, 3, 0, 0, 0, 3, 0, 0, "Bob blasted Eve"},
    };
    for (const Case& c : cases) {
        // Clears what the row before left behind, so that each row's expected values count from
        // zero. The scoring lock and the creator flag are set by hand right after it.
        netgame_reset_state();
        net_scored = 0;
        net.created = c.created;
        // Cuts the list back to the local player, who stays in entry 0, because Bob and Eve are
        // added anew for each row and would otherwise appear twice.
        players.entries.resize(1);
        players.entries[0].frags = 0;
        add_player(BOB_ID, c.killer_team);
        add_player(EVE_ID, 1);
        frag_notice_from(c.victim, c.killer);
        EXPECT_EQ(c.ann, frags(LOCAL_ID)) << c.what;
        EXPECT_EQ(c.bob, frags(BOB_ID)) << c.what;
        EXPECT_EQ(c.eve, frags(EVE_ID)) << c.what;
        EXPECT_EQ(c.team_score, net.team_scores[c.team]) << c.what;
        EXPECT_EQ(c.locked, net_scored) << c.what;
        EXPECT_EQ(c.line, net_last_kill_line()) << c.what;
    }
}

// Sending the notice also applies it on this machine: the frag count falls to -1 and the kill line
// appears though nothing is delivered back.
TEST_F(Netgame, SuicideNoticeGoesToAllAndCountsHere)
{
    net.created = 1;
    send_suicide_notice();
    EXPECT_EQ(-1, frags(LOCAL_ID));
    EXPECT_EQ("Ann blew up", net_last_kill_line());
    const auto notices = sent(NETMSG_FRAG);
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(NETMSG_FRAG_BYTES, notices[0].size());
    EXPECT_EQ(LOCAL_ID, get_le(notices[0], 4));
    // A killer id of 0 marks a suicide, as in the suicide row of the frag table above.
    EXPECT_EQ(0u, get_le(notices[0], 8));
}

TEST_F(Netgame, MessageAreaKeepsFourLinesOfPrintableText)
{
    for (const char* t : {"one", "two", "three", "four", "five"})
        add_net_message(t, 1000);
    // The fifth line pushes out the oldest, and the rest keep their order.
    EXPECT_EQ((std::vector<std::string>{"two", "three", "four", "five"}), lines());
    add_net_message(std::string(80, 'x').c_str(), 1000);
    // A line of 80 characters is cut to 63 when it is stored.
    EXPECT_EQ(63u, lines().back().size());
}

// Control bytes are replaced one for one, not removed: the escape before "[2J" and the final bell
// each become a blank, while the printable "[2J" stays.
TEST_F(Netgame, ChatLinesAreCutAndCleaned)
{
    struct Case {
        const char* what;
        std::uint32_t sender;
        std::string text;
        bool with_name;
        std::string shown;
    } cases[] = {
        {"a named line", BOB_ID, "hello", true, "Bob : hello"},
        {"a line alone", EVE_ID, "hi", false, "hi"},
        {"control characters become blanks", BOB_ID, "a\x1b[2Jb\x07", false, "a [2Jb "},
        {"an unterminated text stops at 39", BOB_ID, std::string(40, 'k'), false, std::string(39, 'k')},
        {"a sender not in the session has no name", 0x7777, "x", true, " : x"},
    };
    for (const Case& c : cases) {
        net.line_count = 0;
        deliver(c.sender, text_line(c.sender, c.text.c_str(), c.with_name));
        ASSERT_EQ(1, net.line_count) << c.what;
        EXPECT_EQ(c.shown, lines()[0]) << c.what;
    }
    // A record of another size is not read.
    net.line_count = 0;
    auto shorter = text_line(BOB_ID, "short", false);
    shorter.resize(30);
    // The drop counter isn't reset here, so the check compares it with its value just before the
    // delivery.
    const std::uint32_t refused = netmsg_dropped();
    deliver(BOB_ID, shorter);
    EXPECT_EQ(0, net.line_count);
    EXPECT_EQ(refused + 1, netmsg_dropped());
}

TEST_F(Netgame, SentChatLineKeeps39CharactersAndShowsTheOwnName)
{
    send_chat_line(std::string(45, 'a').c_str(), 1);
    const auto rec = sent(NETMSG_TEXT_LINE);
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ(1u, get_le(rec[0], 8, 2));
    // Reading the text as a C string also proves that a terminator follows the 39th character, at
    // offset 49 of the record.
    EXPECT_EQ(std::string(39, 'a'), std::string(reinterpret_cast<const char*>(rec[0].data() + 10)));
    EXPECT_EQ("Ann : " + std::string(39, 'a'), lines()[0]);
    // With a batch open the line rides in it.
    players.batch_open = true;
    send_chat_line("b", 0);
    EXPECT_EQ(1u, players.batched.size());
}

// Builds a game state record with ids from offset 4, four bytes each, and frag counts from offset
// 68, two bytes each, matched by position. All else stays zero, team count included, until a test
// fills it in. The list may hold at most 16 players: a 17th id would land on offset 68, over the
// first frag count.
std::vector<std::uint8_t> game_state(std::initializer_list<std::pair<std::uint32_t, std::int16_t>> frag_list)
{
    std::vector<std::uint8_t> r(NETMSG_GAME_STATE_BYTES, 0);
    put_le(r, 0, NETMSG_GAME_STATE);
    int i = 0;
    for (auto [id, f] : frag_list) {
        put_le(r, 4 + 4 * i, id);
        // The cast keeps a negative count as its 16-bit two's complement, so -1 is written as
        // 0xFFFF.
        put_le(r, 68 + 2 * i, std::uint16_t(f), 2);
        ++i;
    }
    return r;
}

TEST_F(Netgame, CreatorSendsTheGameState)
{
    net.created = 1;
    team_game = 1;
    max_team = 2;
    players.entries[0].frags = 3;
    add_player(BOB_ID, 1);
    players.entries[1].frags = -2;
    net.team_scores[2] = 30;
    send_game_state();
    const auto rec = sent(NETMSG_GAME_STATE);
    ASSERT_EQ(1u, rec.size());
    const auto& r = rec[0];
    EXPECT_EQ(NETMSG_GAME_STATE_BYTES, r.size());
    EXPECT_EQ(LOCAL_ID, get_le(r, 4));
    EXPECT_EQ(BOB_ID, get_le(r, 8));
    // The slot after the last player holds id 0.
    EXPECT_EQ(0u, get_le(r, 12));
    EXPECT_EQ(3u, get_le(r, 68, 2));
    // Bob's -2 as an unsigned 16-bit value.
    EXPECT_EQ(0xFFFEu, get_le(r, 70, 2));
    // Scores take two bytes per team from offset 100, so team 2 is at 100 + 2 * 2 = 104.
    EXPECT_EQ(30u, get_le(r, 104, 2));
    EXPECT_EQ(std::uint32_t(NET_FLAG_NONE), r[119]);  // no flag of team 1
    // The number of teams, then the update time and the saturation, for which the test expects 80
    // and 3 without setting them.
    EXPECT_EQ(2u, get_le(r, 163, 2));
    EXPECT_EQ(80u, get_le(r, 165, 2));
    EXPECT_EQ(3u, r[167]);
    // Only the creator sends it.
    fake_net_play->sent.clear();
    net.created = 0;
    send_game_state();
    EXPECT_TRUE(sent(NETMSG_GAME_STATE).empty());
}

TEST_F(Netgame, GameStateIsTakenFromTheHostOnlyAndRangeChecked)
{
    // One record serves both the refusals and the acceptance, so what changes the outcome is who
    // sends it. Several fields are deliberately out of range, to show that a bad value is replaced
    // while the rest of the record is still taken.
    auto r = game_state({{BOB_ID, 5}, {LOCAL_ID, 2}, {EVE_ID, -1}});
    put_le(r, 100 + 2 * 1, 20, 2);
    r[118 + 1] = 2;
    r[118 + 2] = 200;  // no such state
    put_le(r, 127 + 4 * 1, EVE_ID);
    put_le(r, 163, 65535, 2);  // teams
    put_le(r, 165, 0, 2);      // update time
    r[167] = 99;               // saturation
    // Eve's state does not start with her own id: she is not the host.
    auto forged = r;
    put_le(forged, 4, BOB_ID);
    deliver(EVE_ID, forged);
    EXPECT_EQ(0, frags(LOCAL_ID));
    EXPECT_EQ(0, team_game);
    // Nor is she when she names herself first: the service names the host.
    auto claim = r;
    put_le(claim, 4, EVE_ID);
    put_le(claim, 8, BOB_ID);
    deliver(EVE_ID, claim);
    EXPECT_EQ(0u, net.host_player);
    EXPECT_EQ(0, frags(LOCAL_ID));
    EXPECT_EQ(0, team_game);

    deliver(BOB_ID, r);
    EXPECT_EQ(BOB_ID, net.host_player);
    EXPECT_EQ(5, frags(BOB_ID));
    EXPECT_EQ(2, frags(LOCAL_ID));
    EXPECT_EQ(-1, frags(EVE_ID));
    // The local count rises from 0 to 2, which sets the same lock as a kill made here.
    EXPECT_EQ(1, net_scored) << "the local frags grew";
    EXPECT_EQ(20, net.team_scores[1]);
    EXPECT_EQ(2, net_vars.flag_states[1]);
    EXPECT_EQ(NET_FLAG_NONE, net_vars.flag_states[2]);
    EXPECT_EQ(EVE_ID, net_vars.flag_carriers[1]);
    // Values out of range end at the nearest limit: an update time of 0 becomes 1, a saturation of
    // 99 becomes 16, and 65535 teams become 8.
    EXPECT_EQ(1, net_vars.update_time);
    EXPECT_EQ(16, net_vars.saturation);
    EXPECT_EQ(1, team_game);
    EXPECT_EQ(8, max_team);
    // Team play was off before this state, and switching it on is announced once.
    EXPECT_EQ((std::vector<std::string>{"Team play!"}), lines());

    // Once the host is known, another sender's state is dropped.
    auto later = game_state({{EVE_ID, 50}});
    deliver(EVE_ID, later);
    EXPECT_EQ(-1, frags(EVE_ID));
    auto truncated = r;
    truncated.pop_back();
    const std::uint32_t before = netmsg_dropped();
    deliver(BOB_ID, truncated);
    EXPECT_EQ(before + 1, netmsg_dropped());
}

// A team assignment record of the given player.
std::vector<std::uint8_t> team_record(std::uint32_t player, std::int32_t team)
{
    std::vector<std::uint8_t> r(NETMSG_TEAM_BYTES, 0);
    net_write_team({player, team}, r.data());
    return r;
}

// The record names Bob in each row, even when Eve delivers it, so her refusal rests on the actual
// sender. Team 3 is refused because max_team is 2, though the game can have up to 8 teams.
TEST_F(Netgame, TeamAssignmentsFromTheHostWithinTheTeams)
{
    net.host_player = BOB_ID;
    team_game = 1;
    max_team = 2;
    struct Case {
        std::uint32_t sender;
        std::int32_t team;
        std::int32_t selected;
    } cases[] = {
        {BOB_ID, 2, 2}, {EVE_ID, 1, 0}, {BOB_ID, 3, 0}, {BOB_ID, 9, 0}, {BOB_ID, -1, 0}, {BOB_ID, 1, 1},
    };
    for (const Case& c : cases) {
        // Without this a refused row would still show the team taken in an earlier one.
        instance_of<sTeam_craft>(player_id)->selected = 0;
        net.line_count = 0;
        deliver(c.sender, team_record(BOB_ID, c.team));
        EXPECT_EQ(c.selected, instance_of<sTeam_craft>(player_id)->selected) << c.sender << " " << c.team;
        EXPECT_EQ(c.selected ? 1 : 0, net.line_count);
    }
    // Reads the line left by the last row, so that row has to be one that is accepted.
    EXPECT_EQ("You are on Red", lines()[0]);
}

// The host's assignment can come before its first game state: it is kept
// until that state shows who the host is, and taken only from the host.
TEST_F(Netgame, ATeamAssignmentBeforeTheHostsFirstGameStateIsTakenFromTheHostOnly)
{
    struct Case {
        std::uint32_t assigner, host;
        std::int32_t selected;
    } cases[] = {{BOB_ID, BOB_ID, 2}, {EVE_ID, BOB_ID, 0}};
    for (const Case& c : cases) {
        net.host_player = 0;
        team_game = 0;
        net.line_count = 0;
        instance_of<sTeam_craft>(player_id)->selected = 0;
        deliver(c.assigner, team_record(c.assigner, 2));
        EXPECT_EQ(0, instance_of<sTeam_craft>(player_id)->selected) << "no host known yet";
        auto state = game_state({{c.host, 0}});
        // The helper leaves the team count at 0; the kept assignment to team 2 needs a game with
        // at least two teams.
        put_le(state, 163, 2, 2);  // two teams
        deliver(c.host, state);
        // Eve's assignment is discarded once Bob's state shows that he is the host.
        EXPECT_EQ(c.selected, instance_of<sTeam_craft>(player_id)->selected) << c.assigner;
    }
}

// A session-lost message that arrives as an ordinary record from a player must leave the game
// running.
TEST_F(Netgame, OnlyTheTransportLosesTheSession)
{
    std::vector<std::uint8_t> r(12, 0);
    put_le(r, 0, NET_MSG_SESSION_LOST);
    deliver(BOB_ID, r);
    EXPECT_EQ(1, net_game);
}

TEST_F(Netgame, TeamsChosenByFewestCraftsAndLockedByScoring)
{
    team_game = 1;
    max_team = 3;
    instance_of<sTeam_craft>(player_id)->team = 1;
    add_player(BOB_ID, 1);
    add_player(EVE_ID, 3);
    EXPECT_EQ(2, choose_team());
    add_player(0x4004, 2);
    // The local craft counts too: with it team 1 has two crafts and teams 2 and 3 one each. Left
    // out, all three would tie and team 1 would win.
    EXPECT_EQ(2, choose_team()) << "teams 2 and 3 have one craft each: the lower wins";
}

// Without team play even team 7 is allowed. With two teams the choice must be 1 or 2, so 0 and 3
// are refused. The lock refuses a choice that would otherwise pass, with or without team play.
TEST_F(Netgame, TeamChoiceRules)
{
    struct Case {
        std::int32_t team_play, teams, locked, team, allowed;
    } cases[] = {
        {0, 0, 0, 7, 1}, {1, 2, 0, 2, 1}, {1, 2, 0, 3, 0}, {1, 2, 0, 0, 0}, {0, 0, 1, 1, 0}, {1, 4, 1, 2, 0},
    };
    for (const Case& c : cases) {
        team_game = c.team_play;
        max_team = c.teams;
        net_scored = c.locked;
        EXPECT_EQ(c.allowed, team_choice_allowed(c.team)) << c.team_play << c.teams << c.locked << c.team;
    }
}

void type(const std::string& keys)
{
    // The cast keeps bytes above 127 from turning negative where char is signed.
    for (char c : keys)
        typed_char_put(static_cast<unsigned char>(c));
}

TEST_F(Netgame, ANetworkExitVolumeEndsTheGameAtTheFrameEnd)
{
    // Binding overwrites these global tables, so they are saved here and put back at the end for
    // the tests that follow.
    const Shell_hooks hooks = shell_hooks;
    const Game_shell_links links = shell_links;
    const Control_links controls = control_links;
    bind_netgame_hooks();
    ASSERT_NE(shell_links.net_quit, nullptr);
    shell_links.net_quit();
    EXPECT_EQ(1, net_vars.game_ending);
    shell_hooks = hooks;
    shell_links = links;
    control_links = controls;
}

TEST_F(Netgame, HudPanelsTakeTheirKeys)
{
    // The first pass after a panel opens empties what was typed before it.
    open_net_chat();
    type("zz");
    net_hud_keys();
    // The backspace removes the x, leaving "hi" in the chat line.
    type("hix\b");
    net_hud_keys();
    for (int i = 0; i < 5; ++i) {  // the typed-character queue is short
        type(std::string(10, 'q'));
        net_hud_keys();
    }
    EXPECT_EQ(NET_CHAT_MAX, net.chat_length);
    // Fifty more characters were typed, but the line stops at 39: "hi" and 37 of them.
    EXPECT_EQ("hi" + std::string(37, 'q'), std::string(net.chat));
    type("\r");
    net_hud_keys();
    EXPECT_EQ(1, net_vars.chat_pending);
    EXPECT_EQ(0, net.chat_open);
    EXPECT_EQ(0, controls_frozen);
    EXPECT_EQ(100, net.fire_holdoff);

    struct Case {
        const char* keys;
        std::int32_t update_time, saturation, open;
    } cases[] = {
        {"+++", 83, 3, 1},
        {"---", 77, 3, 1},
        {" +++++++++++++", 80, 16, 1},
        {" ----", 80, 1, 1},
        {"\x1b", 80, 3, 0},
    };
    // Plus and minus change the update time first; a blank moves to the saturation. Four minuses
    // from 3 stop at 1 instead of going below it, and escape closes the panel with both values
    // unchanged.
    for (const Case& c : cases) {
        net_vars.update_time = 80;
        net_vars.saturation = 3;
        net.config_line = 0;
        // Makes the next pass discard typed characters again, so each row's keys have to be typed
        // after that pass.
        net.typed_flushed = 0;
        open_net_config();
        net_hud_keys();
        type(c.keys);
        net_hud_keys();
        EXPECT_EQ(c.update_time, net_vars.update_time) << c.keys;
        EXPECT_EQ(c.saturation, net_vars.saturation) << c.keys;
        EXPECT_EQ(c.open, net.config_open) << c.keys;
        net.config_open = 0;
    }
    net_vars.update_time = 500;
    open_net_config();
    net_hud_keys();
    type("=");
    net_hud_keys();
    EXPECT_EQ(500, net_vars.update_time);
    net.config_open = 0;

    open_net_quit_prompt();
    net_hud_keys();
    type("n");
    net_hud_keys();
    EXPECT_EQ(0, net.quit_open);
    EXPECT_EQ(0, net_vars.game_ending);
    open_net_quit_prompt();
    net.typed_flushed = 0;
    net_hud_keys();
    type("y");
    net_hud_keys();
    EXPECT_EQ(1, net_vars.game_ending);
}

// Sets the chat text and both pending flags by hand, then runs one update. It must send both lines
// and clear both flags, or they would go out again with the next frame.
TEST_F(Netgame, PendingLinesGoOutWithTheFrame)
{
    std::snprintf(net.chat, sizeof net.chat, "%s", "gg");
    net_vars.chat_pending = 1;
    net_vars.lock_on_pending = 1;
    net_vars.lock_on_player = BOB_ID;
    netplay_use(&np);
    send_netmaster_updates();
    EXPECT_EQ(0, net_vars.chat_pending);
    EXPECT_EQ(0, net_vars.lock_on_pending);
    EXPECT_EQ((std::vector<std::string>{"Ann : gg", "Locked on Bob"}), lines());
    // The notice goes to its target alone, the chat line to all.
    ASSERT_EQ(2u, sent(NETMSG_TEXT_LINE).size());
    ASSERT_FALSE(fake_net_play->sent.empty());
    // The notice comes first among the direct sends, although the message area shows the chat line
    // first. Its wording differs from the local "Locked on Bob" because the target reads it.
    const Fake_message& notice = fake_net_play->sent[0];
    EXPECT_EQ(BOB_ID, notice.to);
    EXPECT_EQ("Ann locked on you", std::string(reinterpret_cast<const char*>(notice.bytes.data() + 10)));
}

}  // namespace
