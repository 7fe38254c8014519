/*
 * Checks the reading of input map files and the binding of their names to the program. Loading
 * turns BUTTON and ANALOG lines into records that are not yet connected to anything; map_button,
 * map_analog and map_pov later look the names up and register a callback or variable with the
 * virtual button or analog layer. Tests drive those layers directly with vbutton_event,
 * analog_update and pov_update to see whether a binding exists. Parse errors go to the stop sink,
 * which the fixture replaces with one that throws, so a test can read the message and carry on.
 */
#include "core/map.h"

#include "core/analog.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "core/vbutton.h"
#include "input_fixture.h"
#include "platform/keymap.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using input_test::calls;
using input_test::record;
using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

struct Stopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Throwing leaves the parser in the middle of a file and skips whatever the stop code would do
// after its sink returns. That is why stop_reset must follow each caught stop.
void throw_stop(const char*, const char* message, int)
{
    throw Stopped(message);
}

class MapTest : public input_test::InputTest {
protected:
    // The search path is made after fileio_setup and freed before fileio_tidyup. The old sink is
    // kept so that tests outside this fixture do not meet one that throws.
    void SetUp() override
    {
        InputTest::SetUp();
        old_sink_ = stop_set_sink(throw_stop);
        ASSERT_EQ(fileio_setup(), 1);
        path_ = new_spath(KORV_TEST_DATA_DIR "/input", nullptr);
        ASSERT_NE(path_, nullptr);
    }
    void TearDown() override
    {
        free_spath(path_);
        fileio_tidyup();
        stop_set_sink(old_sink_);
        stop_reset();
        InputTest::TearDown();
    }
    // Reads a map from memory. The name is what error messages show and what map_unload later uses
    // to find the records.
    std::int32_t load(const char* name, const std::string& text)
    {
        return map_load_text(name, text.data(), text.size());
    }
    // Fixtures are read through the search path, as the program reads its maps.
    std::int32_t load_fixture(const char* name)
    {
        return map_load(path_, name);
    }
    Stop_sink old_sink_ = nullptr;
    spath* path_ = nullptr;
};

TEST_F(MapTest, EveryLineKindMakesItsRecord)
{
    ASSERT_EQ(load_fixture("kinds.iom"), 1);
    // Newest first.
    struct ButtonCase {
        const char* binding;
        std::int32_t code, mask, state;
    };
    // Mask 3 with state 2 looks at Shift (1) and Ctrl (2) and wants Ctrl down with Shift up. The
    // two "fire" records show that one name may stand on several lines, each with its own code.
    const ButtonCase buttons[] = {
        {"stop", 83, 0, 0}, {"grab", 65, 3, 2}, {"fire", 1, 0, 0}, {"fire", 32, 0, 0}};
    ASSERT_EQ(map_button_count(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        const Button_map* m = map_button_at(i);
        EXPECT_STREQ(m->binding->name, buttons[i].binding);
        // a symbol: spelled as first made, perhaps by another test ("KINDS.IOM")
        EXPECT_STRCASEEQ(m->file->name, "kinds.iom");
        EXPECT_EQ(m->code, buttons[i].code) << i;
        EXPECT_EQ(m->mask, buttons[i].mask) << i;
        EXPECT_EQ(m->state, buttons[i].state) << i;
        // A handle of -1 marks a record that has no registration yet.
        EXPECT_EQ(m->handle, -1) << i;
    }
    ASSERT_EQ(map_analog_count(), 2);  // CALIBR lines keep nothing
    EXPECT_STREQ(map_analog_at(0)->binding->name, "ControlT");
    EXPECT_EQ(map_analog_at(0)->channel, 11);
    EXPECT_EQ(map_analog_at(1)->channel, 0);
    ASSERT_EQ(map_pov_count(), 1);
    EXPECT_EQ(map_pov_at(0)->channel, 3);
}

TEST_F(MapTest, BindingsCallTheProgram)
{
    ASSERT_EQ(load_fixture("kinds.iom"), 1);
    map_button(2, "fire", record, 1);  // two lines: Space and the left mouse button
    map_button(0, "grab", record, 2);
    vbutton_event(32, 1);
    vbutton_event(32, 0);
    vbutton_event(1, 1);
    // Ctrl goes down before A, because "grab" is reported only while its modifier state holds.
    // Code 17 has no binding of its own and adds nothing to calls.
    vbutton_event(17, 1);
    vbutton_event(65, 1);
    EXPECT_EQ(calls, (Calls{{1, 1}, {1, 0}, {1, 1}, {2, 1}}));

    std::int32_t z = 5;
    std::int32_t z2 = 5;
    std::int32_t pov = 5;
    map_analog("ControlZ", &z);
    map_analog("ControlZ", &z2);  // already mapped: nothing happens
    map_pov("POV", &pov);
    // Neither a name without a record nor a null variable may disturb the bindings already made;
    // z2 still holds 5 at the end.
    map_analog("NoSuchAxis", &z2);
    map_analog("ControlT", nullptr);
    analog_update(0, 77);
    pov_update(3, 4000);
    EXPECT_EQ(z, 77);
    EXPECT_EQ(z2, 5);
    EXPECT_EQ(pov, 4000);
}

TEST_F(MapTest, UnloadRemovesBindingsAndRegistrations)
{
    ASSERT_EQ(load_fixture("kinds.iom"), 1);
    ASSERT_EQ(load("other.iom", "BUTTON other NORMAL B U U\n"), 1);
    map_button(0, "fire", record, 1);
    map_button(0, "other", record, 2);
    std::int32_t z = 0;
    map_analog("ControlZ", &z);
    map_unload("kinds.iom");
    EXPECT_EQ(map_button_count(), 1);
    EXPECT_EQ(map_analog_count(), 0);
    // With its records gone, the name "fire" finds nothing, so the press of 32 below stays silent
    // and only "other" on code 66 reports.
    map_button(0, "fire", record, 1);  // nothing left to bind
    vbutton_event(32, 1);
    vbutton_event(66, 1);
    analog_update(0, 99);
    EXPECT_EQ(calls, (Calls{{2, 1}}));
    EXPECT_EQ(z, 0);
    // The channel is free again.
    std::int32_t other = 0;
    EXPECT_EQ(analog_register(0, &other), 0);
}

// Both files name ControlZ, but the binding was made while only the older one was loaded, so
// channel 0 is the one registered. Unloading must go by the record's own channel and not by the
// newest record of that name: 42 on channel 0 then leaves z at 0, and a new map_analog call binds
// channel 1, which delivers 43.
TEST_F(MapTest, UnloadingAnOlderFileFreesItsOwnChannelRegistration)
{
    ASSERT_EQ(load("old.iom", "ANALOG ControlZ JOYAXIS JoyAxis0\n"), 1);
    std::int32_t z = 0;
    map_analog("ControlZ", &z);
    ASSERT_EQ(load("new.iom", "ANALOG ControlZ JOYAXIS JoyAxis1\n"), 1);
    map_unload("old.iom");
    analog_update(0, 42);
    EXPECT_EQ(z, 0);
    map_analog("ControlZ", &z);
    analog_update(1, 43);
    EXPECT_EQ(z, 43);
}

TEST_F(MapTest, LoadingTwiceGivesTwoRecordsBoundByOneCall)
{
    const std::string text = "BUTTON fire NORMAL Space U U\n";
    ASSERT_EQ(load("a.iom", text), 1);
    ASSERT_EQ(load("a.iom", text), 1);
    ASSERT_EQ(map_button_count(), 2);
    // One call binds each record of that name that has no handle yet, and each gets its own. The
    // repeated call finds both taken, so a single press gives two reports and not three or four.
    map_button(0, "fire", record, 1);
    EXPECT_NE(map_button_at(0)->handle, -1);
    EXPECT_NE(map_button_at(1)->handle, -1);
    EXPECT_NE(map_button_at(0)->handle, map_button_at(1)->handle);
    map_button(0, "fire", record, 1);  // already mapped: no third binding
    vbutton_event(32, 1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MapTest, LastLineWithoutNewlineStillBinds)
{
    ASSERT_EQ(load_fixture("no_newline.iom"), 1);
    ASSERT_EQ(map_button_count(), 2);
    EXPECT_STREQ(map_button_at(0)->binding->name, "last");
    // 261 is the side code of the main Enter key, which the keyboard module makes itself.
    EXPECT_EQ(map_button_at(0)->code, 261);
    EXPECT_EQ(map_analog_at(0)->channel, 1);
}

TEST_F(MapTest, OverlongKeywordEndsTheFileSilently)
{
    // The load still answers 1 and no stop is raised, as the sink would have thrown. The one
    // record that was read stays usable.
    ASSERT_EQ(load_fixture("long_keyword.iom"), 1);
    ASSERT_EQ(map_button_count(), 1);
    EXPECT_EQ(map_button_at(0)->code, 112);
}

// Each text breaks at a different token, and the message tells which step refused it. Messages are
// compared letter for letter, so a change of wording in the parser has to be made here too.
TEST_F(MapTest, BadLinesStopWithTheirMessage)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Unreadable and unrecognised are separate failures. The 17-character button ID fails while it
    // is being read, whereas Wibble is read whole and then not found among the names. Likewise a
    // line that ends before its mask is a read error, but a lower-case "u" is a parse error.
    const Case cases[] = {
        {"BUTTON 9lives NORMAL A U U\n", "Unable to read symbol in map file bad.iom"},
        {"BUTTON fire\n", "Unable to read type in map file bad.iom"},
        {"BUTTON fire SPECIAL A U U\n", "Unrecognised button type in map file bad.iom"},
        {"BUTTON fire NORMAL\n", "Unable to read button ID in map file bad.iom"},
        {"BUTTON fire NORMAL Seventeen_chars_x U U\n", "Unable to read button ID in map file bad.iom"},
        {"BUTTON fire NORMAL Wibble U U\n", "Unrecognised button ID in map file bad.iom"},
        {"BUTTON fire NORMAL A", "Unable to read shift mask in map file bad.iom"},
        {"BUTTON fire NORMAL A u U\n", "Unable to parse shift mask in map file bad.ioms"},
        {"BUTTON fire NORMAL A SCAS U\n", "Unable to parse shift mask in map file bad.ioms"},
        {"BUTTON fire NORMAL A X U\n", "Unable to parse shift mask in map file bad.ioms"},
        {"BUTTON fire NORMAL A S\n", "Unable to read shift state in map file bad.iom"},
        {"BUTTON fire NORMAL A S Q\n", "Unable to parse shift state in map file bad.ioms"},
        {"ANALOG z JOYAXIS\n", "Unable to read analog ID in map file bad.iom"},
        {"ANALOG z JOYAXIS JoyAxis12\n", "Unrecognised analog ID in map file bad.iom"},
        {"ANALOG z JOYPOV\n", "Unable to read POV ID in map file bad.iom"},
        {"ANALOG z JOYPOV JoyPOV4\n", "Unrecognised POV ID in map file bad.iom"},
        {"ANALOG z MOUSE JoyAxis0\n", "Unrecognised analog type in map file bad.iom"},
        {"CALIBR z JOYPOV JoyPOV0 1 2 3 4\n", "Unrecognised calibration type in map file bad.iom"},
        {"CALIBR z JOYAXIS\n", "Unable to calibration device ID in map file bad.iom"},
        {"CALIBR z JOYAXIS JoyPOV0 1 2 3 4\n", "Unrecognised calibration device ID in map file bad.iom"},
        {"CALIBR z JOYAXIS JoyAxis0 1 2 x 4\n", "Unable to read calibration information in map file bad.iom"},
        {"CALIBR z JOYAXIS JoyAxis0 1 2 3\n", "Unable to read calibration information in map file bad.iom"},
        {"KEY fire NORMAL A U U\n", "Unrecognised keyword in map file bad.iom"},
    };
    for (const Case& c : cases) {
        // A text that loads without stopping leaves "(none)" in place, and the comparison then
        // fails with a clear value.
        std::string message = "(none)";
        try {
            load("bad.iom", c.text);
        } catch (const Stopped& s) {
            message = s.what();
        }
        EXPECT_EQ(message, c.message) << c.text;
        stop_reset();
    }
}

// A missing file is an ordinary answer and not a stop: an exception from the sink would fail this
// test.
TEST_F(MapTest, MissingFileAnswersZero)
{
    EXPECT_EQ(map_load(path_, "absent.iom"), 0);
    EXPECT_EQ(map_button_count(), 0);
}

TEST_F(MapTest, FileNamesAreFoundWithoutRegardToCase)
{
    ASSERT_EQ(map_load(path_, "KINDS.IOM"), 1);
    EXPECT_EQ(map_button_count(), 4);
}

TEST_F(MapTest, CommentsAndBlankSpaceMayStandBetweenTokens)
{
    // Tabs, form feeds, vertical tabs and carriage returns all separate tokens, and a line may be
    // broken anywhere between them. The final U is ended by the end of the text.
    ASSERT_EQ(load("c.iom", "#head\n\n  BUTTON\tfire\n# between\r\n NORMAL\fSpace\vU U"), 1);
    ASSERT_EQ(map_button_count(), 1);
    EXPECT_EQ(map_button_at(0)->code, 32);
}

TEST_F(MapTest, CalibrationNumbersMayBeSignedAndEndTheFile)
{
    // 99999999999 does not fit in 32 bits, yet the line must be accepted; the last number is ended
    // by the end of the text.
    ASSERT_EQ(load("cal.iom", "CALIBR z JOYAXIS JoyAxis0 -1 +2 99999999999 4"), 1);
    EXPECT_EQ(map_analog_count(), 0);
}

// Uses no fixture, so the map module is not set up while these calls run. Symbols are a separate
// matter and are set up here only if an earlier test in the process has not done so.
TEST(MapNotSetup, CallsBeforeSetupDoNothing)
{
    if (nil == nullptr) {
        sym_setup();
    }
    // The array includes the terminating zero, hence the size less one in the call below.
    const char text[] = "BUTTON fire NORMAL A U U\n";
    EXPECT_EQ(map_load_text("x.iom", text, sizeof text - 1), 0);
    EXPECT_EQ(map_button_count(), 0);
    map_unload("x.iom");
    map_button(0, "fire", record, 0);
    std::int32_t v = 0;
    map_analog("fire", &v);
    map_pov("fire", &v);
    map_unmap_button("fire");
    map_unmap_analog("fire");
    map_unmap_pov("fire");
    map_tidyup();
    EXPECT_EQ(map_button_count(), 0);
}

// Every key name of the map files (codes the keyboard sends) has a key that
// sends it, and that key's code has the name's code.
TEST(MapNames, EveryKeyNameHasAKeyAndBack)
{
    // Codes no key sends: mouse buttons, Print, the OEM block 246..254 and
    // the engine's own codes above 255 (made by the keyboard module).
    auto keyboard_sends = [](std::int32_t code) {
        return code > 4 && code < 256 && code != 42 && !(code >= 246 && code <= 254);
    };
    std::int32_t code = 0;
    // The same call yields the name and fills in code; the loop ends at the first index that
    // answers null.
    for (std::int32_t i = 0; const char* name = map_button_name_at(i, &code); ++i) {
        if (!keyboard_sends(code)) {
            continue;
        }
        // The round trip has two halves: the name must give its code, and the code must give a
        // scan code whose key sends that code again. The key map is asked with Num Lock on in both
        // directions, or keypad codes would not match.
        EXPECT_EQ(map_button_code(name), code) << name;
        // Num Lock on: the keypad digits; KeyPad5 (12) comes from Clear then.
        const int sc = plat_keymap_scancode(code, true);
        ASSERT_NE(sc, 0) << name << " " << code;
        const Plat_key key = plat_keymap_key(sc, true, code == 3);  // CtrlBrk: Ctrl+Pause
        // The codes run in left and right pairs, so halving the offset gives the shared code: 163
        // becomes 16 + 3 / 2 = 17. Odd offsets are right-hand keys. Right Shift is known by scan
        // code 0x36, and right Ctrl and right Alt by the 0x100 bit.
        if (code >= 160 && code <= 165) {
            // Sent as 16..18; the side is in the scan code.
            EXPECT_EQ(key.vk, 16 + (code - 160) / 2) << name;
            EXPECT_EQ((code - 160) % 2 == 1, key.scan == 0x36 || (key.scan & 0x100) != 0) << name;
        } else {
            EXPECT_EQ(key.vk, code) << name;
        }
    }
    EXPECT_EQ(map_button_code("pgdn"), 34);
    EXPECT_EQ(map_button_code("Left"), 37);
    EXPECT_EQ(map_button_code("NoKey"), -1);
}

}  // namespace
