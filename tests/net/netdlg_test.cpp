// The game's session dialogs, the network game options and the team craft
// dialog through the scripted runner, and the start of a network game that
// runs them.

#include "Code/net/netdlg.h"
#include "Code/net/netopts.h"
#include "framework/app.h"
#include "framework/netdialog.h"
#include "game/netgame_fixture.h"
#include "Graph/ufn.h"
#include "platform/dialog.h"
#include "platform/strings.h"

namespace {

// The application identifier the hook table gives these games.
const Net_guid game_id = {{0x4b, 0x6f, 0x72, 0x76, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

// Runs net_game_start and the option dialogs without a user: each test fills script with actions,
// most tagged with the number of the dialog they are meant for, starts the code, then checks the
// globals it set, the dialogs in script.shown and the session the fake network opened.
// create_script and join_script build the common opening, and tests insert extra looks into it by
// index, so the order of the actions in those two helpers is part of their contract.
class Netdlg : public Net_fixture {
protected:
    Dlg_script script;

    void SetUp() override
    {
        Net_fixture::SetUp();
        // The game starts without a session: the dialogs make it.
        netplay_shutdown();
        net_game = 0;
        plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
        // The file has to be in place before ufn_setup runs. copy_file without options fails if
        // the target exists, so dir must not already hold one.
        std::filesystem::copy_file(KORV_SOURCE_DIR "/data/8x8.ufn", dir + "8x8.ufn");
        ufn_setup(path);
        get_game_info(0)->episode = 1;
        // Level 0 differs from the 1 the creating test expects, so that test can tell that the
        // level was really taken from the choice.
        get_game_info(0)->level = 0;
        net_ctf_choice = net_team_play = net_team_count = 0;
        ship_type = 0;
        plat_dialog_set_script(&script);
        // Only the address is stored, which is why game_id lives at namespace scope; the size is
        // that of its 16 bytes.
        app.session_guid = &game_id;
        app.session_guid_size = 16;
    }
    void TearDown() override
    {
        app.session_guid = nullptr;
        app.session_guid_size = 0;
        // The script is a member of this fixture, so the dialogs must let go of it before the
        // fixture is destroyed.
        plat_dialog_set_script(nullptr);
        plat_strings_set_folder(nullptr);
        ufn_tidyup();
        Net_fixture::TearDown();
    }
    // The title of the dialog on top, kept when the script reaches it.
    Dlg_action title_into(std::string* out, std::int32_t dialog)
    {
        // The pointer is written when the action runs, so the string must outlive the run of the
        // script and not just the building of it.
        return dlg_call([out](Plat_dialog* d) { *out = plat_dialog_title(d); }, dialog);
    }
    // Picks the scripted provider, found by its name when the dialog is up.
    std::vector<Dlg_action> pick_scripted()
    {
        // The call looks up the entry's position at run time and writes it into the action at
        // next, which is the pick right behind it. The two must stay neighbours: insert further
        // actions at index 2 or later. Resetting script by assignment keeps this pointer good,
        // since the object stays where it is.
        Dlg_script* s = &script;
        return {dlg_call(
                    [s](Plat_dialog* d) {
                        // If no entry has the name, the pick keeps its placeholder of -1.
                        for (std::int32_t i = 0; i < plat_dialog_count(d, NETDLG_PROVIDERS); ++i)
                            if (plat_dialog_entry(d, NETDLG_PROVIDERS, i) == "Scripted")
                                s->actions[s->next].value = i;
                    },
                    101),
                dlg_pick(NETDLG_PROVIDERS, -1, 101)};
    }
    // Resulting indexes: 0 and 1 choose the provider, 2 presses Create in dialog 101, 3 to 6 fill
    // in and accept dialog 106, and the caller's actions start at 7. Only the actions are
    // replaced; error, shown and next keep their values.
    void create_script(std::vector<Dlg_action> after)
    {
        script.actions = pick_scripted();
        script.actions.insert(script.actions.end(), {
dlg_press(NETDLG_CREATE, 101),
                          dlg_pick(NETDLG_STRINGS, 0, 106),
                          dlg_set_text(NETDLG_SESSION_NAME, "arena", 106),
                          dlg_set_text(NETDLG_PLAYER_NAME, "Ann", 106),
                          dlg_press(DLG_OK, 106)});
        script.actions.insert(script.actions.end(), after.begin(), after.end());
    }
    // Resulting indexes: 0 and 1 choose the provider, 2 picks the first session, 3 presses Join, 4
    // sets the player name, 5 accepts dialog 106, and the caller's actions start at 6.
    void join_script(std::vector<Dlg_action> after)
    {
        script.actions = pick_scripted();
        script.actions.insert(script.actions.end(),
                              {dlg_pick(NETDLG_SESSIONS, 0, 101), dlg_press(NETDLG_JOIN, 101),
                               dlg_set_text(NETDLG_PLAYER_NAME, "Cat", 106), dlg_press(DLG_OK, 106)});
        script.actions.insert(script.actions.end(), after.begin(), after.end());
    }
    // Replaces the whole list of sessions on offer with a single one. It has to be called before
    // net_game_start, and the application identifier decides whether the game lists it.
    void host_offers(std::uint32_t level_index, const Net_guid& application = game_id)
    {
        Net_session_desc d{};
        d.size = NET_SESSION_DESC_BYTES;
        d.guid = application;
        std::strcpy(d.name, "hosted");
        d.session_id = 7;
        d.max_players = 16;
        // The level index travels in this slot, the same one the creating test reads back from the
        // opened session.
        d.user[3] = level_index;
        fake_defaults.sessions = {d};
    }
};

TEST_F(Netdlg, CreatingMarksTheCreatorAndTakesTheChosenLevel)
{
    std::string session_title, create_title, options_title;
    create_script({title_into(&options_title, 110), dlg_press(DLG_OK, 110)});
    // Each insertion shifts what follows. After this one Create is at 3 and the level pick at 4,
    // so index 5 below falls inside dialog 106, between the level pick and the session name.
    script.actions.insert(script.actions.begin() + 2, title_into(&session_title, 101));
    script.actions.insert(script.actions.begin() + 5, title_into(&create_title, 106));
    EXPECT_EQ("<no stop>", stop_message([] { EXPECT_EQ(1, net_game_start()); }));
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    EXPECT_EQ(1, net.created);
    EXPECT_EQ(1, net.host);
    EXPECT_EQ(1, net_game);
    EXPECT_EQ(1u, get_game_info(0)->episode);
    EXPECT_EQ(1u, get_game_info(0)->level);
    EXPECT_EQ("Network sessions", session_title);
    EXPECT_EQ("Create a network game", create_title);
    EXPECT_EQ("Network game options", options_title);
    // Dialog 107 appears between the session list and dialog 106 although no action in the script
    // names it.
    EXPECT_EQ((std::vector<std::int32_t>{101, 107, 106, 110}), script.shown);
    ASSERT_NE(fake_net_play, nullptr);
    EXPECT_EQ(0u, fake_net_play->opened.user[3]) << "the level index travels in the session";
    EXPECT_TRUE(fake_net_play->opened.guid == game_id) << "the session advertises the game's identifier";
}

// The game's check of the records is bound before the session opens: from
// its first joiner on, the host passes on nothing that did not pass it, and
// until the replication runs nothing passes.
TEST_F(Netdlg, TheGamesRecordCheckHoldsFromBeforeTheSessionOpens)
{
    // Each flag starts as the opposite of what is expected, so the test also fails if the call
    // inside the dialog is not reached.
    bool bound = false, open = true, passes = true;
    create_script({dlg_press(DLG_OK, 110)});
    // Index 3 is the first action in dialog 106: Create has been pressed, but the OK that leads to
    // the session is still to come.
    script.actions.insert(script.actions.begin() + 3, dlg_call([&](Plat_dialog*) {
                              const Netplay* n = netplay_state();
                              bound = n->record_check != nullptr;
                              open = n->session_open;
                              std::vector<std::uint8_t> text(NETMSG_TEXT_BYTES);
                              net_write_text({BOB_ID, 0, "hello"}, text.data());
                              // Testing bound first keeps an unbound check from being called
                              // through a null pointer.
                              passes = bound && n->record_check(BOB_ID, text.data(), NETMSG_TEXT_BYTES);
                          }, 106));
    EXPECT_EQ(1, net_game_start());
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(open) << "looked at before the session was made";
    EXPECT_TRUE(bound);
    EXPECT_FALSE(passes) << "before the replication runs nothing passes";
    EXPECT_TRUE(netplay_state()->record_check != nullptr);
}

// The script is complete, so an empty list of shown dialogs proves that the start gave up before
// the first one and did not fail later.
TEST_F(Netdlg, WithoutTheGamesIdentifierNoNetworkGameStarts)
{
    app.session_guid = nullptr;
    app.session_guid_size = 0;
    create_script({dlg_press(DLG_OK, 110)});
    EXPECT_EQ(0, net_game_start());
    EXPECT_EQ(0, net_game);
    EXPECT_TRUE(script.shown.empty()) << "no session dialog";
}

// Dialog 110 comes after the OK in 106, when the session is already made, so cancelling has to
// undo the session while net.created stays 1.
TEST_F(Netdlg, CancelledOptionsCloseTheSessionButKeepTheCreatedMark)
{
    create_script({dlg_press(DLG_CANCEL, 110)});
    EXPECT_EQ(0, net_game_start());
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(1, net.created);
    EXPECT_EQ(0, net_game);
    EXPECT_FALSE(netplay_state()->session_open);
}

TEST_F(Netdlg, JoiningRunsTheTeamCraftDialog)
{
    host_offers(0);
    std::string join_title, level;
    join_script({dlg_pick(NETOPTS_CRAFT, 5, 104), dlg_press(DLG_OK, 104)});
    // Both insertions use index 5, so the later one runs first: the level is read, then the title,
    // and only then is OK pressed.
    script.actions.insert(script.actions.begin() + 5, title_into(&join_title, 106));
    script.actions.insert(script.actions.begin() + 5,
                          dlg_call([&](Plat_dialog* d) { level = plat_dialog_entry(d, NETDLG_STRINGS, 0); }, 106));
    EXPECT_EQ(1, net_game_start());
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(0, net.created);
    EXPECT_EQ(5, ship_type);
    EXPECT_EQ("Join a network game", join_title);
    EXPECT_EQ("Arena One", level);
    EXPECT_EQ((std::vector<std::int32_t>{101, 107, 106, 104}), script.shown);
}

TEST_F(Netdlg, PlayersStartedInTheSameSecondDrawApart)
{
    // Two players' machines, their draws set alike before the game starts (a
    // seed from the same second); the draws give the start positions.
    std::vector<std::int32_t> draws;
    // Each round stands for one machine and differs from the other only in local_id. The shutdown
    // and the cleared net_game undo the round before.
    for (const std::uint32_t id : {LOCAL_ID, BOB_ID}) {
        netplay_shutdown();
        net_game = 0;
        fake_defaults.local_id = id;
        host_offers(0);
        // A fresh script also resets next and shown; join_script alone would replace only the
        // actions.
        script = Dlg_script{};
        join_script({dlg_press(DLG_OK, 104)});
        // Seeding before the start is the point: with equal seeds, a difference in the draws
        // afterwards must come from what net_game_start does with them.
        seed_game_rand15(1);
        ASSERT_EQ(1, net_game_start()) << std::hex << id << ": " << script.error;
        // The shift keeps the two draws in separate bits while they stay below 32768; operands 1
        // and 2 would give 32770.
        draws.push_back(game_rand15() << 15 | game_rand15());
    }
    EXPECT_NE(draws[0], draws[1]);
}

TEST_F(Netdlg, ASessionOfAnotherApplicationIsNotListed)
{
    const Net_guid other = {{9, 9, 9, 9}};
    for (const Net_guid& id : {other, Net_guid{}}) {
        host_offers(0, id);
        std::string listed;
        script = {};
        join_script({});
        // Index 2 is just before the session pick, so entry 0 is read while dialog 101 still shows
        // its list.
        script.actions.insert(script.actions.begin() + 2, dlg_call([&](Plat_dialog* d) {
                                  listed = plat_dialog_entry(d, NETDLG_SESSIONS, 0);
                              }, 101));
        EXPECT_EQ(0, net_game_start());
        EXPECT_EQ("(no sessions found)", listed);
        EXPECT_EQ(0, net_game);
        EXPECT_FALSE(netplay_state()->session_open);
    }
}

// The session itself is listed and carries the right identifier, so dialog 106 is reached; index 3
// then has no level here, where index 0 gave "Arena One", and the start ends with the session
// closed.
TEST_F(Netdlg, AHostsLevelOutsideOursIsRefused)
{
    host_offers(3);
    std::string level;
    join_script({});
    script.actions.insert(script.actions.begin() + 5,
                          dlg_call([&](Plat_dialog* d) { level = plat_dialog_entry(d, NETDLG_STRINGS, 0); }, 106));
    EXPECT_EQ(0, net_game_start());
    EXPECT_EQ("(no sessions found)", level);
    EXPECT_EQ(0, net_game);
    EXPECT_FALSE(netplay_state()->session_open);
}

// No provider is picked first, so Create and Join each have something missing. All the presses go
// to dialog 101, which stays up after each box until Cancel ends it with 0.
TEST_F(Netdlg, ErrorsComeFromTheStringLibrary)
{
    script.actions = {dlg_press(NETDLG_CREATE, 101), dlg_press(NETDLG_JOIN, 101), dlg_press(NETDLG_REFRESH, 101),
                      dlg_press(DLG_CANCEL, 101)};
    EXPECT_EQ(0, net_game_start());
    ASSERT_EQ(3u, script.boxes.size());
    EXPECT_EQ("Create a session", script.boxes[0].caption);
    EXPECT_EQ("Please choose a network connection first.", script.boxes[0].text);
    EXPECT_EQ("Join a session", script.boxes[1].caption);
    EXPECT_EQ("Please choose a session to join.", script.boxes[1].text);
    EXPECT_EQ("Refresh", script.boxes[2].caption);
    EXPECT_EQ(0, net.created);
}

// The dialog is run directly, so the actions need no dialog number. The team buttons have
// consecutive identifiers: NETOPTS_TEAMS_1 + 3 is four teams. In the fourth case the count goes
// from 2 to 4 and back to 2 when capture the flag is checked.
TEST_F(Netdlg, OptionsChooseTeamsCaptureTheFlagOrACraft)
{
    struct Case {
        const char* what;
        std::vector<Dlg_action> clicks;
        std::int32_t result, ctf, team_play, teams, craft;
    } cases[] = {
        {"no teams, a craft", {dlg_pick(NETOPTS_CRAFT, 6)}, 1, 0, 0, 0, 6},
        {"teams start at two", {dlg_check(NETOPTS_NO_TEAMS, false)}, 1, 0, 1, 2, 0},
        {"four teams", {dlg_check(NETOPTS_NO_TEAMS, false), dlg_check(NETOPTS_TEAMS_1 + 3, true)}, 1, 0, 1, 4, 0},
        {"capture the flag is two teams",
         {dlg_check(NETOPTS_NO_TEAMS, false), dlg_check(NETOPTS_TEAMS_1 + 3, true), dlg_check(NETOPTS_CTF, true)},
         1, 1, 1, 2, 0},
        {"unchecking it frees the count",
         {dlg_check(NETOPTS_NO_TEAMS, false), dlg_check(NETOPTS_CTF, true), dlg_check(NETOPTS_CTF, false),
          dlg_check(NETOPTS_TEAMS_1 + 2, true)},
         1, 0, 1, 3, 0},
        {"no teams again", {dlg_check(NETOPTS_NO_TEAMS, false), dlg_check(NETOPTS_NO_TEAMS, true)}, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        script = Dlg_script{};
        script.actions = c.clicks;
        script.actions.push_back(dlg_press(DLG_OK));
        net_team_count = 0;
        // 9 is no case's expected craft, so a dialog that left ship_type alone would fail. The
        // capture the flag and team play choices carry over from the case before, so OK has to
        // write those as well.
        ship_type = 9;
        EXPECT_EQ(c.result, run_net_game_dialog()) << c.what;
        EXPECT_TRUE(script.error.empty()) << c.what << ": " << script.error;
        EXPECT_EQ(c.ctf, net_ctf_choice) << c.what;
        EXPECT_EQ(c.team_play, net_team_play) << c.what;
        // Without team play the count has no meaning and is not compared.
        if (c.team_play) {
            EXPECT_EQ(c.teams, net_team_count) << c.what;
        }
        EXPECT_EQ(c.craft, ship_type) << c.what;
    }
}

TEST_F(Netdlg, OptionsOpenWithTeamChoicesDisabled)
{
    bool ctf_enabled = true, radio_enabled = true, four_enabled = true;
    std::int32_t crafts = 0;
    std::string first;
    // The first call sees the dialog as it opens; the second runs after teams and capture the flag
    // are switched on. The flags start as true because each is expected to turn out false.
    script.actions = {dlg_call([&](Plat_dialog* d) {
                          ctf_enabled = !(plat_dialog_style(d, NETOPTS_CTF) & DLG_DISABLED);
                          radio_enabled = !(plat_dialog_style(d, NETOPTS_TEAMS_1) & DLG_DISABLED);
                          crafts = plat_dialog_count(d, NETOPTS_CRAFT);
                          first = plat_dialog_entry(d, NETOPTS_CRAFT, 0);
                      }),
                      dlg_check(NETOPTS_NO_TEAMS, false), dlg_check(NETOPTS_CTF, true), dlg_call([&](Plat_dialog* d) {
                          four_enabled = !(plat_dialog_style(d, NETOPTS_TEAMS_1 + 3) & DLG_DISABLED);
                      }),
                      dlg_press(DLG_CANCEL)};
    EXPECT_EQ(0, run_net_game_dialog());
    EXPECT_FALSE(ctf_enabled);
    EXPECT_FALSE(radio_enabled);
    EXPECT_FALSE(four_enabled) << "capture the flag holds the count at two";
    EXPECT_EQ(NET_CRAFT_TYPES, crafts);
    // The fixture's rules have no craft names: the entries are empty.
    EXPECT_EQ("", first);
}

// Key 27 is Escape, sent between the pick and OK: the dialog has to stay up and keep craft 11
// until OK takes it.
TEST_F(Netdlg, TeamCraftEndsOnlyThroughOk)
{
    script.actions = {dlg_pick(NETOPTS_CRAFT, 11), dlg_key(27), dlg_press(DLG_OK)};
    run_team_ship_dialog();
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    EXPECT_EQ(11, ship_type);
}

}  // namespace
