/*
 * Checks how key and button bindings are read from the map files, changed in a Key_config or
 * through the windows, and saved. The fixture searches an empty user folder before the shipped
 * data, so a test starts from the shipped bindings and reads its own copies once a save has
 * written them. Most tests therefore change something, save, and read the maps again to compare.
 * The window tests feed a Dlg_script to the dialog, installed before the window opens.
 */
#include "game/app_fixture.h"

#include "Code/shell/controls.h"
#include "Code/shell/keyconfig.h"
#include "Code/shell/settings.h"
#include "core/analog.h"
#include "core/fileio.h"
#include "core/map.h"
#include "core/symbol.h"
#include "core/vbutton.h"
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The shipped map files under the install root, the writes in a user root
// searched first, and the input layer set up so that a save binds again.
struct KeyConfig : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        // The shipped maps are found through the environment, so without KORV_SOURCE_DIR each test
        // fails here.
        const char* source = std::getenv("KORV_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        std::filesystem::create_directories(user);
        install = std::string(source) + "/data/";
        user_root = user.string() + "/";
        data_spath = new_spath("", user_root.c_str());
        ASSERT_NE(data_spath, nullptr);
        data_spath->roots = {user_root.c_str(), install.c_str()};
        ASSERT_EQ(vbutton_setup(), 1);
        ASSERT_EQ(analog_setup(), 1);
        ASSERT_EQ(pov_setup(), 1);
        ASSERT_EQ(map_setup(), 1);
        controls_reset_state();
        settings = Game_settings{};
    }
    // Undoes the set-up in reverse: the controls are released before the map layer, and that
    // before the pov, analog and button layers it was set up after.
    void TearDown() override
    {
        plat_dialog_set_script(nullptr);
        tidyup_sim_controls();
        tidyup_base_controls();
        map_tidyup();
        pov_tidyup();
        analog_tidyup();
        vbutton_tidyup();
        controls_reset_state();
        fileio_tidyup();
        data_spath = nullptr;
    }
    // The BUTTON line of a command with this button in the user's copy.
    const Map_line* line(const Map_table& t, const char* command, const char* button)
    {
        // Lines without a binding are skipped before their name is read. The first match is
        // returned, or null when there is none.
        for (const Map_line& l : t)
            if (l.binding && std::strcmp(l.binding->name, command) == 0 && l.button == button)
                return &l;
        return nullptr;
    }
    // Members, not locals, because data_spath is given their c_str pointers and uses them for the
    // whole test.
    std::string install, user_root;
};

TEST_F(KeyConfig, MapFilesRoundTripLineForLine)
{
    for (const char* name : {"base.iom", "sim.iom", "gui.iom"}) {
        const Map_table shipped = read_input_map(name);
        // A file that cannot be found reads as an empty table, and two empty tables would compare
        // equal, so the size is checked first.
        ASSERT_GT(shipped.size(), 10u) << name;
        ASSERT_TRUE(write_input_map(name, shipped));
        ASSERT_TRUE(std::filesystem::exists(user / name)) << "the user's copy takes the write";
        const Map_table again = read_input_map(name);
        ASSERT_EQ(shipped.size(), again.size()) << name;
        for (std::size_t i = 0; i < shipped.size(); ++i) {
            EXPECT_EQ(shipped[i].keyword, again[i].keyword) << name << ":" << i;
            EXPECT_EQ(shipped[i].binding, again[i].binding) << name << ":" << i;
            EXPECT_EQ(shipped[i].button, again[i].button) << name << ":" << i;
            EXPECT_EQ(shipped[i].shift_mask, again[i].shift_mask) << name << ":" << i;
            EXPECT_EQ(shipped[i].shift_state, again[i].shift_state) << name << ":" << i;
            // Only lines without a keyword must keep their exact text. The others are compared
            // field by field, so their spacing may change.
            if (shipped[i].keyword.empty()) {
                EXPECT_EQ(shipped[i].raw, again[i].raw) << name << ":" << i;
            }
        }
    }
    EXPECT_TRUE(read_input_map("missing.iom").empty());
}

TEST_F(KeyConfig, AssigningKeys)
{
    Key_config k;
    key_config_read(k);
    const std::int32_t fire = 12;  // weapon_fire
    ASSERT_TRUE(k.rows[fire].found);
    // Kept to show that a refused key leaves the row alone and that a restore brings it back.
    const std::string before = key_row_text(k, fire);
    EXPECT_FALSE(key_config_assign(k, fire, 112, 0)) << "F1 is not assignable";
    EXPECT_EQ(before, key_row_text(k, fire));
    // 34 is the virtual-key code of Page Down. The row shows the short "PgD", while the map line
    // stores the button name "PageD".
    EXPECT_TRUE(key_config_assign(k, fire, 34, 0));
    EXPECT_EQ("PgD", key_row_text(k, fire));
    // A row does not hold the binding itself, but the table and the line in it where the binding
    // stands.
    EXPECT_EQ("PageD", k.tables[k.rows[fire].table][std::size_t(k.rows[fire].line)].button);
    EXPECT_TRUE(key_config_assign(k, 0, 'A', VB_SHIFT | VB_CTRL));
    EXPECT_EQ("SC+A", key_row_text(k, 0));
    // No user copy has been written, so the restored rows are the shipped ones, whatever was
    // assigned in between.
    key_config_restore(k);
    EXPECT_EQ(before, key_row_text(k, fire));
    EXPECT_NE("SC+A", key_row_text(k, 0));
}

TEST_F(KeyConfig, SavingGivesEveryLineOfAKeyTheMasksOfItsStates)
{
    Key_config k;
    key_config_read(k);
    // Two commands share Q and differ only in Shift. As one line cares about Shift, the save must
    // give both lines the mask S; the state then tells them apart, S for held and U for not held.
    ASSERT_TRUE(key_config_assign(k, 12, 'Q', VB_SHIFT));  // weapon_fire on Shift+Q
    ASSERT_TRUE(key_config_assign(k, 13, 'Q', 0));          // secondary_fire on Q
    setup_base_controls();
    ASSERT_TRUE(key_config_save(k));
    const Map_table sim = read_input_map("sim.iom");
    const Map_line* shifted = line(sim, "weapon_fire", "Q");
    const Map_line* plain = line(sim, "secondary_fire", "Q");
    ASSERT_NE(shifted, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ("S", shifted->shift_state);
    EXPECT_EQ("S", shifted->shift_mask);
    EXPECT_EQ("U", plain->shift_state);
    EXPECT_EQ("S", plain->shift_mask) << "the plain binding no longer fires with Shift held";
    // All three maps are written, although both commands changed here are in sim.iom.
    EXPECT_TRUE(std::filesystem::exists(user / "base.iom"));
    EXPECT_TRUE(std::filesystem::exists(user / "gui.iom"));
}

TEST_F(KeyConfig, KeyWindowTakesKeysThroughTheDialog)
{
    // The meaning of a key depends on the wait: Z is taken as a binding after Enter, while S
    // outside a wait is the window's own save command.
    Dlg_script script;
    // Row 0 (accelerate): Enter waits, Z is taken; then Down, Enter, F1 ends
    // the wait unchanged; S saves.
    script.actions = {dlg_key(13), dlg_key('Z'), dlg_key(40), dlg_key(13), dlg_key(112), dlg_key('S')};
    plat_dialog_set_script(&script);
    setup_base_controls();
    key_config_window();
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    const Map_table sim = read_input_map("sim.iom");
    Key_config k;
    key_config_read(k);
    EXPECT_EQ("Z", key_row_text(k, 0));
    // The expected text is the shipped binding of row 1. The lambda deletes the user's copies so
    // that key_config_read falls through to the shipped files; k was read before that and keeps
    // the saved bindings.
    EXPECT_EQ(key_row_text(k, 1), [&] {
        Key_config shipped;
        for (int t = 0; t < 3; ++t)
            std::filesystem::remove(user / (t == 0 ? "base.iom" : t == 1 ? "sim.iom" : "gui.iom"));
        key_config_read(shipped);
        return key_row_text(shipped, 1);
    }());
}

TEST_F(KeyConfig, ClosingTheKeyWindowWithoutSavingWritesNothing)
{
    // Both ways out, the C key and button 8002, are tried with Z already assigned, so there is a
    // change that could wrongly be written.
    for (Dlg_action end : {dlg_key('C'), dlg_press(8002)}) {
        Dlg_script script;
        script.actions = {dlg_key(13), dlg_key('Z'), end};
        plat_dialog_set_script(&script);
        key_config_window();
        EXPECT_TRUE(script.error.empty()) << script.error;
        for (const char* name : {"base.iom", "sim.iom", "gui.iom"})
            EXPECT_FALSE(std::filesystem::exists(user / name)) << name;
    }
}

TEST_F(KeyConfig, ButtonDialogRebindsAButtonAndTheSensitivity)
{
    const Map_table shipped = read_input_map("sim.iom");
    // The button must start on another action than 5, or the rebinding below would prove nothing.
    ASSERT_EQ(0, button_action(shipped, "LeftMouse"));  // fire
    Dlg_script script;
    // Picks action 5 for the left button, moves the slider to 9 and accepts. The action goes to
    // sim.iom and the slider value to settings.
    script.actions = {dlg_pick(1001, 5), dlg_track(1007, 9), dlg_press(1000)};
    plat_dialog_set_script(&script);
    button_dialog();
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(9, settings.mouse_sens_x);
    const Map_table sim = read_input_map("sim.iom");
    EXPECT_EQ(5, button_action(sim, "LeftMouse"));
    EXPECT_EQ(button_line(shipped, "LeftMouse"), button_line(sim, "LeftMouse")) << "the line keeps its place";

    // The file now holds 5 from the first dialog, so picking 0 and pressing Cancel must leave 5
    // there.
    Dlg_script cancel;
    cancel.actions = {dlg_pick(1001, 0), dlg_press(1009)};
    plat_dialog_set_script(&cancel);
    button_dialog();
    EXPECT_EQ(5, button_action(read_input_map("sim.iom"), "LeftMouse")) << "Cancel keeps the file";
}

}  // namespace
