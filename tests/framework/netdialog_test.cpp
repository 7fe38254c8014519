/*
 * Runs the session dialog, and the create or join dialog it opens, without a user. A test queues
 * actions in a Dlg_script, lets the dialog run to its end, then checks the answer, the message
 * boxes recorded and the session opened. The fixture makes its own Netplay the current one and
 * registers the scripted provider, so the test decides which sessions are found and how opening
 * one answers. The UDP test does without that provider and lets two wrappers meet on one machine.
 * The string libraries are checked without the fixture.
 */
#include "framework/netdialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/list.h"
#include "core/pool.h"
#include "fake_net.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

// Shared by the sessions made below and by the dialog's run; the create test looks for it in the
// description that was opened.
const Net_guid app_guid = {{0xd1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// Makes a session as enumeration would report it. string_index goes into user[3], the place where
// the create dialog leaves the number of the chosen string and the join dialog looks it up. The
// name has to fit d.name with its terminator.
Net_session_desc session_named(const char* name, std::uint32_t id, std::uint32_t string_index)
{
    Net_session_desc d{};
    d.size = NET_SESSION_DESC_BYTES;
    d.guid = app_guid;
    d.session_id = id;
    std::strcpy(d.name, name);
    d.user[3] = string_index;
    return d;
}

// Gives each test a fresh wrapper and script. Both are handed over by address, so a test may
// assign a new value to script but the object itself has to stay until TearDown.
class SessionDialog : public ::testing::Test {
protected:
    Netplay net;
    Dlg_script script;
    std::vector<Net_session_desc> sessions;  // what the scripted provider will find

    // The order matters: the pools come before what uses them, and netplay_use before
    // netplay_init, which works on the current wrapper. The scripted provider is registered before
    // that too, since pick_scripted expects its record in the list.
    void SetUp() override
    {
        mem_init();
        list_init_pools();
        plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
        fake_register();
        netplay_use(&net);
        ASSERT_TRUE(netplay_init());
        plat_dialog_set_script(&script);
        // Clears the answers and sessions an earlier test may have set, as new play objects start
        // as a copy of this.
        fake_defaults = Fake_net{};
    }
    void TearDown() override
    {
        plat_dialog_set_script(nullptr);
        // Shuts down the current wrapper, so it has to come before netplay_use takes net away.
        netplay_shutdown();
        netplay_use(nullptr);
        fake_unregister();
    }
    // The scripted provider's entry, found by its record.
    Dlg_action pick_scripted()
    {
        // The list is walked when the script is built, not when the action is played, so this can
        // be called only once the wrapper is initialised.
        sNet_provider* p = netplay_next_provider(nullptr);
        while (p && !(p->guid == FAKE_PROVIDER))
            p = netplay_next_provider(p);
        EXPECT_NE(p, nullptr);
        // The dialog's entries carry their provider's record as data. Picking by it does not
        // depend on where the provider stands in the list.
        return dlg_pick_data(NETDLG_PROVIDERS, reinterpret_cast<std::intptr_t>(p));
    }
    // Answers 1 when a session was created or joined and 0 when the dialog was cancelled. The
    // sessions are copied at the start, so a test has to fill them in before the call. The 16 is
    // the limit on players that a created session gets.
    std::int32_t run(const char* const* strings = nullptr, std::int32_t count = 0)
    {
        fake_defaults.sessions = sessions;  // what the play object finds once made
        return netplay_session_dialog(&app_guid, 16, NET_ENUM_AVAILABLE, nullptr, 0, 0, 0, count, strings);
    }
};

// Copies the texts out, so they can be compared after the dialog has gone.
std::vector<std::string> entries(Plat_dialog* d, std::int32_t id)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < plat_dialog_count(d, id); ++i)
        out.push_back(plat_dialog_entry(d, id, i));
    return out;
}

TEST_F(SessionDialog, OpensWithNoProviderChosenAndNoSessions)
{
    std::vector<std::string> providers, listed;
    // The call is made while the dialog is up, inside run, so capturing the test's locals by
    // reference works.
    script.actions = {dlg_call([&](Plat_dialog* d) {
                          providers = entries(d, NETDLG_PROVIDERS);
                          listed = entries(d, NETDLG_SESSIONS);
                          EXPECT_EQ(plat_dialog_selection(d, NETDLG_PROVIDERS), 0);
                          // The list shows "(none)", yet nothing in it is selected: -1, where the
                          // provider list has its entry 0 chosen.
                          EXPECT_EQ(plat_dialog_selection(d, NETDLG_SESSIONS), -1);
                          EXPECT_EQ(plat_dialog_title(d), "Network Game");
                      }),
                      dlg_press(DLG_CANCEL)};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    // The entry for no choice, the scripted provider and the UDP one make three; there may be
    // more.
    ASSERT_GE(providers.size(), 3u);
    EXPECT_EQ(providers[0], "(none selected)");
    EXPECT_EQ(listed, std::vector<std::string>{"(none)"});
    // Shows that the press on Cancel ended the dialog and not the end of the script.
    EXPECT_FALSE(script.ran_out);
}

// Each button is pressed in a dialog of its own with nothing chosen. Join complains of the missing
// session even though no provider is selected either.
TEST_F(SessionDialog, ButtonsWithoutProviderOrSessionExplainWhy)
{
    struct Case {
        std::int32_t button;
        const char* text;
        const char* caption;
        std::uint32_t style;
    };
    const Case cases[] = {
        {NETDLG_CREATE, "No service provider has been selected.", "Error creating game", DLG_BOX_ERROR},
        {NETDLG_JOIN, "No game session has been selected.", "Error joining game", DLG_BOX_ERROR},
        {NETDLG_REFRESH, "No service provider has been selected.", "Refresh Error", DLG_BOX_ERROR},
        {NETDLG_HELP, netplay_dialog_text(17), "Help for create or join game", DLG_BOX_INFORMATION},
    };
    for (const Case& c : cases) {
        // Drops the boxes and shown templates of the case before. The assignment keeps the
        // object's address, which is the one the platform was given.
        script = Dlg_script{};
        script.actions = {dlg_press(c.button), dlg_press(DLG_CANCEL)};
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(script.boxes.size(), 1u) << c.button;
        EXPECT_EQ(script.boxes[0].text, c.text);
        EXPECT_EQ(script.boxes[0].caption, c.caption);
        EXPECT_EQ(script.boxes[0].style, c.style);
        EXPECT_EQ(script.boxes[0].dialog, NETDLG_SESSION_TEMPLATE);
        EXPECT_EQ(script.shown, std::vector<std::int32_t>{NETDLG_SESSION_TEMPLATE}) << "the dialog stays";
    }
}

TEST_F(SessionDialog, CreateMakesTheSessionWithTheChosenStringAndNames)
{
    const char* levels[] = {"Docks", "Reactor", "Spire"};
    // Longer than the second, shorter name can be: the first name keeps all 30 characters and the
    // second only the leading 19.
    const std::string player(30, 'p');
    std::vector<std::string> shown;
    script.actions = {pick_scripted(),
                      dlg_press(NETDLG_CREATE),
                      dlg_call(
                          [&](Plat_dialog* d) {
                              shown = entries(d, NETDLG_STRINGS);
                              EXPECT_EQ(plat_dialog_title(d), "Create New Session");
                              EXPECT_EQ(plat_dialog_selection(d, NETDLG_STRINGS), 0);
                          },
                          NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_set_text(NETDLG_SESSION_NAME, "Friday night"),
                      dlg_set_text(NETDLG_PLAYER_NAME, player.c_str()),
                      dlg_pick(NETDLG_STRINGS, 2),
                      dlg_press(DLG_OK, NETDLG_CREATE_JOIN_TEMPLATE)};
    EXPECT_EQ(run(levels, 3), 1);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(shown, (std::vector<std::string>{"Docks", "Reactor", "Spire"}));
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->open_flags, NET_OPEN_CREATE);
    EXPECT_STREQ(fake->opened.name, "Friday night");
    EXPECT_EQ(fake->opened.max_players, 16u);
    // The number of the string picked, counted from 0, so 2 stands for "Spire".
    EXPECT_EQ(fake->opened.user[3], 2u);
    EXPECT_TRUE(fake->opened.guid == app_guid);
    EXPECT_EQ(fake->first, player);
    EXPECT_EQ(fake->second, player.substr(0, 19));
    EXPECT_TRUE(net.session_open);
}

TEST_F(SessionDialog, EmptyFieldsKeepTheCreateDialogOpen)
{
    // Only the session name is filled in, so OK brings up a box and leaves the dialog open for
    // Help and Cancel. That Cancel leads back to the session dialog, which needs one of its own.
    script.actions = {pick_scripted(), dlg_press(NETDLG_CREATE), dlg_set_text(NETDLG_SESSION_NAME, "Game"),
                      dlg_press(DLG_OK), dlg_press(NETDLG_HELP), dlg_press(DLG_CANCEL, NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_press(DLG_CANCEL, NETDLG_SESSION_TEMPLATE)};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[0].text, "You must fill in all the fields to create or join a game session");
    EXPECT_EQ(script.boxes[0].caption, "Error creating game");
    EXPECT_EQ(script.boxes[0].dialog, NETDLG_CREATE_JOIN_TEMPLATE);
    EXPECT_EQ(script.boxes[1].caption, "Help for creating a new game");
    EXPECT_FALSE(net.session_open);
}

TEST_F(SessionDialog, RefreshListsTheSessionsAndJoinOpensTheChosenOne)
{
    // Alpha asks for string 1, which exists among the two levels; Beta asks for string 7, which
    // does not.
    sessions = {session_named("Alpha", 11, 1), session_named("Beta", 12, 7)};
    const char* levels[] = {"Docks", "Reactor"};
    std::vector<std::string> listed;
    std::vector<std::string> join_strings[2];
    // Counts the looks into the join dialog and picks the slot of join_strings. The action stands
    // twice in the script and both copies share this counter, so a third use would need a larger
    // array.
    int join_runs = 0;
    auto in_join = dlg_call(
        [&](Plat_dialog* d) {
            join_strings[join_runs++] = entries(d, NETDLG_STRINGS);
            EXPECT_EQ(plat_dialog_title(d), "Join Selected Session");
            // A joiner cannot change the session's name or string, since they are already settled
            // by the session; only the player's name is left to type.
            EXPECT_TRUE(plat_dialog_style(d, NETDLG_SESSION_NAME) & DLG_DISABLED);
            EXPECT_TRUE(plat_dialog_style(d, NETDLG_STRINGS) & DLG_DISABLED);
        },
        NETDLG_CREATE_JOIN_TEMPLATE);
    script.actions = {pick_scripted(),
                      dlg_press(NETDLG_REFRESH),
                      dlg_call([&](Plat_dialog* d) { listed = entries(d, NETDLG_SESSIONS); }),
                      // Beta (listed first: the newest found heads the list) asks
                      // for the eighth string of two: shown as none.
                      dlg_pick(NETDLG_SESSIONS, 0),
                      dlg_press(NETDLG_JOIN),
                      in_join,
                      dlg_press(DLG_CANCEL, NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_pick(NETDLG_SESSIONS, 1),
                      dlg_press(NETDLG_JOIN),
                      in_join,
                      dlg_call(
                          [&](Plat_dialog* d) {
                              char name[32];
                              plat_dialog_get_text(d, NETDLG_SESSION_NAME, name, sizeof name);
                              EXPECT_STREQ(name, "Alpha");
                          },
                          NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_set_text(NETDLG_PLAYER_NAME, "Joiner"),
                      dlg_press(DLG_OK, NETDLG_CREATE_JOIN_TEMPLATE)};
    EXPECT_EQ(run(levels, 2), 1);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(listed, (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_EQ(join_strings[0], std::vector<std::string>{"(none)"});
    EXPECT_EQ(join_strings[1], std::vector<std::string>{"Reactor"});
    EXPECT_EQ(fake->open_flags, NET_OPEN_JOIN);
    // Entry 1 was Alpha, whose id is 11, so the list's order did not mix up the sessions.
    EXPECT_EQ(fake->opened.session_id, 11u);
    EXPECT_EQ(fake->first, "Joiner");
    // The wait window came and went with each refresh.
    EXPECT_NE(std::find(script.shown.begin(), script.shown.end(), NETDLG_WAIT_TEMPLATE), script.shown.end());
}

TEST_F(SessionDialog, DoubleClickJoinsDirectlyAndAFailedJoinSaysWhy)
{
    sessions = {session_named("Alpha", 11, 0)};
    // The failure is set from inside the script because fake points at the play object, which is
    // there only once the provider has been picked. The double click then opens the join dialog
    // with no press on Join, and after the failed attempt both dialogs are still open, hence two
    // cancels.
    script.actions = {pick_scripted(),
                      dlg_call([](Plat_dialog*) { fake->open_result = NET_ACCESS_DENIED; }),
                      dlg_double_click(NETDLG_SESSIONS, 0),
                      dlg_set_text(NETDLG_PLAYER_NAME, "Joiner", NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_press(DLG_OK),
                      dlg_press(DLG_CANCEL, NETDLG_CREATE_JOIN_TEMPLATE),
                      dlg_press(DLG_CANCEL, NETDLG_SESSION_TEMPLATE)};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text,
              "Unable to join selected game session\nThe session is full or an incorrect password was supplied.");
    EXPECT_EQ(script.boxes[0].caption, "Error joining game");
    EXPECT_FALSE(net.session_open);
}

TEST_F(SessionDialog, ChoosingNoProviderAgainClosesIt)
{
    // Entry 0 is "(none selected)". Picking it gives up the provider chosen just before, so Create
    // complains as it does in a fresh dialog.
    script.actions = {pick_scripted(), dlg_pick(NETDLG_PROVIDERS, 0), dlg_press(NETDLG_CREATE),
                      dlg_press(DLG_CANCEL)};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(net.provider, nullptr);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, "No service provider has been selected.");
}

TEST_F(SessionDialog, ScriptThatRunsOutCancels)
{
    // Nothing follows the first press. The dialog is then cancelled, so a script that is too short
    // ends its test instead of leaving it waiting.
    script.actions = {dlg_press(NETDLG_REFRESH)};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(script.ran_out);
}

// Dialogs are drawn inside the main window: centred on its client area, not
// on the desktop, or they would stand outside it.
TEST_F(SessionDialog, DialogsAreCentredOnTheWindowTheyAreDrawnIn)
{
    Plat_window* w = plat_window_create("KorvNetDialogTest", "main", 0, 0, 600, 440, PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    const Plat_rect client = plat_window_client_rect(w);
    // Starting values that cannot pass the checks below should the call never be made.
    std::int32_t x = -1, y = -1, width = 0, height = 0;
    script.actions = {dlg_call([&](Plat_dialog* d) {
                          plat_dialog_position(d, &x, &y);
                          plat_dialog_size(d, &width, &height);
                      }),
                      dlg_press(DLG_CANCEL)};
    run();
    plat_window_destroy(w);
    // The client area's own corner is not added, as the position is counted from it. A dialog 300
    // wide in a client area of 600 would stand at (600 - 300) / 2 = 150.
    EXPECT_EQ(x, (client.right - client.left - width) / 2);
    EXPECT_EQ(y, (client.bottom - client.top - height) / 2);
}

TEST(StringLibraries, EachLanguageHasTheDialogLabels)
{
    plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
    struct Case {
        const char* library;
        const char* create;
    };
    // The file names mix upper and lower case, and both forms have to be found. The last label is
    // split in two because a hex escape takes in all hex digits that follow, and the next letter
    // is an e.
    const Case cases[] = {{"STRING.DLL", "Create"}, {"stringd.dll", "Erstellen"}, {"STRINGF.DLL", "Cr\xE9" "er"}};
    for (const Case& c : cases) {
        Plat_strings* s = plat_strings_load(c.library);
        ASSERT_NE(s, nullptr) << c.library;
        char buffer[64];
        EXPECT_GT(plat_strings_get(s, 9003, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, c.create);
        for (std::uint32_t n = 9001; n <= 9016; ++n)
            EXPECT_NE(plat_strings_text(s, n), nullptr) << c.library << " " << n;
        // A missing number answers 0 instead of failing, and a missing library below answers null.
        EXPECT_EQ(plat_strings_get(s, 8999, buffer, sizeof buffer), 0);  // a number no table holds
        plat_strings_free(s);
    }
    EXPECT_EQ(plat_strings_load("STRINGX.DLL"), nullptr);
}

}  // namespace

namespace {

// The whole road on UDP over 127.0.0.1: one wrapper creates through the dialog,
// another finds the session at the address typed in and joins it.
TEST_F(SessionDialog, CreateAndJoinOverUdpThroughTheDialogs)
{
    // Port 0 lets the system choose a free one; the host's real port is asked for once the session
    // is open.
    plat_net_set_port(0);
    // Called anew for the joiner after its own netplay_init, so the record comes from the provider
    // list as it stands then.
    auto pick_udp = [] {
        sNet_provider* p = netplay_next_provider(nullptr);
        while (p && !(p->guid == NET_PROVIDER_UDP))
            p = netplay_next_provider(p);
        return dlg_pick_data(NETDLG_PROVIDERS, reinterpret_cast<std::intptr_t>(p));
    };
    // An empty address list asks nobody: the host's own refresh ends at once.
    script.actions = {dlg_set_text(NETDLG_ADDRESSES, ""), pick_udp(), dlg_press(NETDLG_CREATE),
                      dlg_set_text(NETDLG_SESSION_NAME, "Over the wire"),
                      dlg_set_text(NETDLG_PLAYER_NAME, "Host"), dlg_press(DLG_OK)};
    ASSERT_EQ(run(), 1) << script.error;
    const std::string at = "127.0.0.1:" + std::to_string(plat_net_session_port(net.dp));

    Netplay joiner;
    // The host's wrapper is only set aside. Its session stays open and is what the joiner finds.
    netplay_use(&joiner);
    ASSERT_TRUE(netplay_init());
    std::vector<std::string> listed;
    script = Dlg_script{};
    // The address has to be in place before the provider is picked, because the pick itself starts
    // the search: the script never presses Refresh.
    script.actions = {dlg_set_text(NETDLG_ADDRESSES, at.c_str()),
                      pick_udp(),
                      dlg_call([&](Plat_dialog* d) { listed = entries(d, NETDLG_SESSIONS); }),
                      dlg_pick(NETDLG_SESSIONS, 0),
                      dlg_press(NETDLG_JOIN),
                      dlg_set_text(NETDLG_PLAYER_NAME, "Guest"),
                      dlg_press(DLG_OK)};
    EXPECT_EQ(run(), 1) << script.error;
    EXPECT_EQ(listed, std::vector<std::string>{"Over the wire"});
    EXPECT_TRUE(joiner.session_open);
    EXPECT_NE(netplay_find_player(net.local.id), nullptr) << "the joiner lists the host";
    // The joiner is shut down while it is still current, and net is put back before the joiner
    // goes out of scope. TearDown then shuts down the host.
    netplay_shutdown();
    netplay_use(&net);
    // The addresses and the port are not part of a wrapper and the fixture does not reset them, so
    // they are put back here for later tests.
    plat_net_set_addresses(nullptr);
    plat_net_set_port(NET_DEFAULT_PORT);
}

}  // namespace
