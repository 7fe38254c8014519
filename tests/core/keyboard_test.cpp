/*
 * Checks how key messages turn into virtual button reports, lock toggles and typed characters. A
 * test presses keys with the fixture's key helper, which passes the resulting messages to
 * app_input_message; the effects are then read from the shared list calls, from vbutton_state or
 * from typed_char_get. The fake keyboard in input_test (keys and locks) is a second, independent
 * source: it takes effect through apply_keyboard and is looked at during set-up and by
 * keyboard_resync, not when a key event arrives. Tests that compare the two must therefore change
 * both, and apply the fake state before they resync.
 */
#include "core/keyboard.h"

#include "core/vbutton.h"
#include "input_fixture.h"
#include "platform/winmsg.h"

#include <algorithm>
#include <vector>

namespace {

using input_test::calls;
using input_test::record;
using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Key events go through SDL's queue and the key map, as the window's
// translator delivers them.
class KeyboardTest : public input_test::InputTest {
protected:
    void SetUp() override
    {
        // The key helper needs SDL's event queue, so SDL comes up before the input modules.
        // TearDown goes the other way and quits SDL last.
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        InputTest::SetUp();
    }
    void TearDown() override
    {
        // Keys a test left down (and the Enter sides derived from them) are let
        // go, or the next test's first press of them would not count.
        input_test::keys.assign(SDL_NUM_SCANCODES, 0);
        // Locks are cleared along with the keys, because a toggle left on by one test would make
        // the next press of that lock report 0 instead of 1. The resync must follow
        // apply_keyboard, or it would read the old state.
        input_test::locks = 0;
        input_test::apply_keyboard();
        keyboard_resync();
        InputTest::TearDown();
        SDL_Quit();
    }

    // Sends one key event and delivers whatever messages it yields before returning, so a test can
    // look at the results straight away. The modifiers are passed in by the caller and not tracked
    // from earlier presses: for Alt+1 the second press has to carry KMOD_LALT itself.
    void key(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mods = 0)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mods;
        // SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on error. The assertion leaves only this helper, not the calling test.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        SDL_Event got;
        // The queue is drained completely, since SDL may have put events of its own beside the
        // key; those are skipped.
        while (SDL_PollEvent(&got)) {
            if (got.type != SDL_KEYDOWN && got.type != SDL_KEYUP) {
                continue;
            }
            // One key event may give more than one message, for example a key press and its
            // character. The array bounds the count, so plat_keymap_messages must never answer
            // more than 2.
            Plat_key_msg msgs[2];
            const int n = plat_keymap_messages(got.key.keysym.scancode, got.type == SDL_KEYDOWN,
                                               got.key.repeat != 0, got.key.keysym.mod, msgs);
            for (int i = 0; i < n; ++i) {
                app_input_message(msgs[i].message, msgs[i].wparam, msgs[i].lparam);
            }
        }
    }

    // Type 2 bindings on every code, each reporting its code.
    void watch_all()
    {
        // Mask 0 and state 0 put no condition on the modifiers, so Shift, Ctrl or Alt being down
        // does not silence a binding. Code 0 is left out; the resync test binds it separately.
        for (std::int32_t c = 1; c < VBUTTON_FIRST_JOY; ++c) {
            vbutton_register(2, c, 0, 0, record, c);
        }
    }
};

// Compares the full list of reports, so the order counts as much as the content: a sided key
// reports its side first and then the shared code, as in 160 before 16.
TEST_F(KeyboardTest, KeysReportPairSideAndLockTogglesBeforeTheirCode)
{
    struct Press {
        SDL_Scancode sc;
        bool down;
        bool repeat;
        Uint16 mods = 0;  // SDL's modifier state at the event
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        Calls want;
    };
    // The Caps Lock case shows how a toggle differs from a key. The first press turns 256 on and
    // then reports 20 down; the release reports 20 alone; the second press turns 256 off, again
    // ahead of 20. Codes 257 and 258 do the same for Num Lock and Scroll Lock.
    const Case cases[] = {
        {"left Shift", {{SDL_SCANCODE_LSHIFT, true, false}, {SDL_SCANCODE_LSHIFT, false, false}},
         {{160, 1}, {16, 1}, {160, 0}, {16, 0}}},
        {"right Shift", {{SDL_SCANCODE_RSHIFT, true, false}}, {{161, 1}, {16, 1}}},
        {"left Ctrl", {{SDL_SCANCODE_LCTRL, true, false}}, {{162, 1}, {17, 1}}},
        {"right Ctrl", {{SDL_SCANCODE_RCTRL, true, false}}, {{163, 1}, {17, 1}}},
        {"main Enter", {{SDL_SCANCODE_RETURN, true, false}}, {{261, 1}, {13, 1}}},
        {"keypad Enter", {{SDL_SCANCODE_KP_ENTER, true, false}}, {{262, 1}, {13, 1}}},
        {"held key repeats once",
         {{SDL_SCANCODE_A, true, false}, {SDL_SCANCODE_A, true, true}, {SDL_SCANCODE_A, true, true},
          {SDL_SCANCODE_A, false, false}},
         {{65, 1}, {65, 0}}},
        {"Caps Lock twice",
         {{SDL_SCANCODE_CAPSLOCK, true, false}, {SDL_SCANCODE_CAPSLOCK, false, false},
          {SDL_SCANCODE_CAPSLOCK, true, false}, {SDL_SCANCODE_CAPSLOCK, false, false}},
         {{256, 1}, {20, 1}, {20, 0}, {256, 0}, {20, 1}, {20, 0}}},
        {"Num Lock", {{SDL_SCANCODE_NUMLOCKCLEAR, true, false}}, {{257, 1}, {144, 1}}},
        {"Scroll Lock", {{SDL_SCANCODE_SCROLLLOCK, true, false}}, {{258, 1}, {145, 1}}},
        // Alt and the keys pressed with it arrive as system keys.
        {"left Alt", {{SDL_SCANCODE_LALT, true, false, KMOD_LALT}, {SDL_SCANCODE_LALT, false, false}},
         {{164, 1}, {18, 1}, {164, 0}, {18, 0}}},
        {"right Alt", {{SDL_SCANCODE_RALT, true, false, KMOD_RALT}}, {{165, 1}, {18, 1}}},
        {"Alt+1",
         {{SDL_SCANCODE_LALT, true, false, KMOD_LALT}, {SDL_SCANCODE_1, true, false, KMOD_LALT},
          {SDL_SCANCODE_1, false, false, KMOD_LALT}},
         {{164, 1}, {18, 1}, {49, 1}, {49, 0}}},
        {"Shift+Alt+0",
         {{SDL_SCANCODE_LSHIFT, true, false, KMOD_LSHIFT}, {SDL_SCANCODE_LALT, true, false, KMOD_LSHIFT | KMOD_LALT},
          {SDL_SCANCODE_0, true, false, KMOD_LSHIFT | KMOD_LALT}},
         {{160, 1}, {16, 1}, {164, 1}, {18, 1}, {48, 1}}},
        // Alt+Enter and Alt+F4 are the window's.
        {"Alt+Enter",
         {{SDL_SCANCODE_LALT, true, false, KMOD_LALT}, {SDL_SCANCODE_RETURN, true, false, KMOD_LALT},
          {SDL_SCANCODE_RETURN, false, false, KMOD_LALT}},
         {{164, 1}, {18, 1}}},
        {"Alt+F4",
         {{SDL_SCANCODE_LALT, true, false, KMOD_LALT}, {SDL_SCANCODE_F4, true, false, KMOD_LALT},
          {SDL_SCANCODE_F4, false, false, KMOD_LALT}},
         {{164, 1}, {18, 1}}},
    };
    watch_all();
    for (const Case& c : cases) {
        calls.clear();
        for (const Press& p : c.presses) {
            key(p.sc, p.down, p.repeat, p.mods);
        }
        EXPECT_EQ(calls, c.want) << c.what;
        // Several cases end with keys still down, and a later press of such a key would not count
        // as new. The reports made here are thrown away by the clear at the start of the next
        // case.
        for (const Press& p : c.presses) {
            key(p.sc, false);
        }
    }
}

TEST_F(KeyboardTest, TypedCharactersQueueSixteen)
{
    // The characters come from the key map: Escape gives 27, Enter 13, Backspace 8 and Ctrl+A 1.
    // Backspace is sent as a repeat, so repeats must type too, although they make no second button
    // report.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_BACKSPACE, true, true);
    key(SDL_SCANCODE_A, true, false, KMOD_LCTRL);
    EXPECT_EQ(typed_char_get(), 27);
    EXPECT_EQ(typed_char_get(), 13);
    EXPECT_EQ(typed_char_get(), 8);
    EXPECT_EQ(typed_char_get(), 1);
    EXPECT_EQ(typed_char_get(), -1);

    // Seventeen characters go into a queue of sixteen. The last one, 'q', is dropped and the
    // oldest stay, so 'a' to 'p' come out, followed by -1 for an empty queue.
    for (int i = 0; i < 17; ++i) {
        app_input_message(WM_CHAR, static_cast<std::uint32_t>('a' + i), 0);
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(typed_char_get(), 'a' + i);
    }
    EXPECT_EQ(typed_char_get(), -1);
    app_input_message(WM_CHAR, 'x', 0);
    typed_char_flush();
    EXPECT_EQ(typed_char_get(), -1);
    app_input_message(WM_CHAR, 0x1E9, 0);  // the low byte is kept
    EXPECT_EQ(typed_char_get(), 0xE9);
}

TEST_F(KeyboardTest, ResyncReleasesKeysLetGoWhilePaused)
{
    // A type 3 binding reports from vbutton_update_held for as long as its key is down, which
    // makes a key stuck after the resync visible.
    const std::int32_t held = vbutton_register(3, 65, 0, 0, record, 65);
    // Mask 2 with state 2 asks for Ctrl.
    const std::int32_t on_zero = vbutton_register(2, 0, 2, 2, record, 0);
    input_test::keys[SDL_SCANCODE_A] = 1;
    input_test::apply_keyboard();
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_CAPSLOCK, true);
    ASSERT_EQ(vbutton_state(256), 1);
    // While paused: A let go, Caps Lock turned off and Num Lock on.
    input_test::keys[SDL_SCANCODE_A] = 0;
    // Bit 1 of locks is Caps Lock and bit 2 is Num Lock, so the value 2 means code 256 off and
    // code 257 on.
    input_test::locks = 2;
    input_test::apply_keyboard();
    watch_all();
    calls.clear();
    keyboard_resync();
    EXPECT_EQ(vbutton_state(65), 0);
    EXPECT_EQ(vbutton_state(20), 0);
    EXPECT_EQ(vbutton_state(256), 0);
    EXPECT_EQ(vbutton_state(257), 1);
    // Code 0 stays down: its Ctrl binding still follows Ctrl.
    EXPECT_EQ(vbutton_state(0), 1);
    calls.clear();
    vbutton_update_held();
    EXPECT_TRUE(calls.empty());
    key(SDL_SCANCODE_LCTRL, true);
    // The watchers also report 162 and 17 for this key, so the test searches for the pair from
    // code 0 and does not compare the whole list.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair(0, 1)), calls.end());
    vbutton_unregister(held);
    vbutton_unregister(on_zero);
}

TEST_F(KeyboardTest, ResyncReleasesEnterSidesWithEnter)
{
    // Bound to the side code 261, which no key message carries directly: the keyboard module
    // derives it from Enter and has to release it together with 13.
    const std::int32_t h = vbutton_register(3, 261, 0, 0, record, 261);
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_KP_ENTER, true);
    keyboard_resync();  // nothing held in the fake keyboard
    EXPECT_EQ(vbutton_state(13), 0);
    EXPECT_EQ(vbutton_state(261), 0);
    EXPECT_EQ(vbutton_state(262), 0);
    calls.clear();
    vbutton_update_held();
    EXPECT_TRUE(calls.empty());
    key(SDL_SCANCODE_RETURN, true);  // the next press counts
    vbutton_update_held();
    // One entry covers both the press and the update, so the press alone reports nothing for a
    // type 3 binding.
    EXPECT_EQ(calls, (Calls{{261, 1}}));
    vbutton_unregister(h);
}

class KeyboardHeldAtSetup : public KeyboardTest {
    // The fake state has to be in place before the modules are set up, because the test neither
    // sends events for it nor resyncs.
    void prepare() override
    {
        input_test::keys[SDL_SCANCODE_RSHIFT] = 1;
        input_test::locks = 1;
        input_test::apply_keyboard();
    }
};

TEST_F(KeyboardHeldAtSetup, SetupReadsKeysAndLocksWithoutEvents)
{
    EXPECT_EQ(vbutton_state(16), 1);
    EXPECT_EQ(vbutton_state(161), 1);
    EXPECT_EQ(vbutton_state(256), 1);
    EXPECT_EQ(vbutton_modifiers(), VB_SHIFT);
    // Shift already counts for a binding made now.
    vbutton_register(0, 66, 1, 1, record, 1);
    key(SDL_SCANCODE_B, true);
    EXPECT_EQ(calls, (Calls{{1, 1}}));
}

}  // namespace
