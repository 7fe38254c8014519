// The front end's menu items, trigger volumes and craft: what each choice
// hands to the dispatcher, and the craft selecting the item it points at as
// it turns over frames.

#include "game/craft_fixture.h"

#include "Code/actors/guiship.h"
#include "Code/actors/hud.h"
#include "Code/actors/steering.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/k_anim.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/frontend.h"
#include "Code/shell/gameinfo.h"
#include "Graph/ufn.h"

namespace {

// Sets up the menu hall without a level: the front end's shapes and classes, a room hook, and a
// guiship that is made the player. Tests add items or volumes and then run frames or send the
// messages themselves.
class Frontend_objects : public Craft_objects {
protected:
    void SetUp() override
    {
        Craft_objects::SetUp();
        gui_shapes = new_spath(KORV_SOURCE_DIR "/data/shapes/gui/", nullptr);
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(gui_shapes);
        // Shapes are looked up by name in this directory, so it has to be set before the craft or
        // an item asks for one.
        set_shape_dir(gui_shapes);
        if (!lights_list)
            lights_list = list_new();
        guiship_reset_state();
        define_guiship_class();
        define_guimenu_class();
        define_guivol_class();
        // One room over the whole hall unless a test moves its wall.
        shell_links.track_object_room = [](Object_id id, Object_id* room, Object_id*) {
            // The room depends on x alone: room 1 below room_edge, and 0, outside every room, from
            // there on.
            const sBase* b = instance_of<sBase>(id);
            *room = b->pos.x < room_edge ? 1 : 0;
        };
        // 1 << 30 is about a million whole units of 1024, far beyond anything placed here. It is
        // set for each test because the variable is static and one test moves it.
        room_edge = 1 << 30;
        frontend_reset_state();
        in_game = saved_flag = 0;
        pending_request = 0;
        // Comes after the classes are defined and the old state is reset, since the craft is an
        // object of one of those classes.
        craft_id = new_guiship(GVector{0, 0, 0});
        ASSERT_NE(craft_id, 0);
        send_msg0(craft_id, getsym("become_player"));
    }
    void TearDown() override
    {
        // The hook is removed first, so objects taken down later, or by other fixtures, do not
        // reach this fixture's room rule.
        shell_links.track_object_room = nullptr;
        guiship_reset_state();
        // Freed while the base fixture is still up; the base's own TearDown comes last, the
        // reverse of SetUp.
        free_spath(gui_shapes);
        Craft_objects::TearDown();
    }
    // A menu item read from its block at the position (whole units).
    Object_id item(const char* shape, const char* keys, GVector at)
    {
        const Object_id id = new_object(guimenu_class);
        sGuiMenu* m = guimenu_of(id);
        // Positions are kept in 1/1024 units, so a z of 30 becomes 30720.
        m->pos = {at.x * 1024, at.y * 1024, at.z * 1024};
        // The matrix points into the object itself, so there is nothing separate to free.
        m->matrix = &m->orientation;
        m->orientation = identity_matrix;
        m->shape = shape_find(shape, 1);
        read_block(id, (std::string(keys) + " )").c_str());  // as a world file's block ends
        attach_object(id);
        return id;
    }
    Object_id selected() const { return guiship_of(craft_id)->selected_item; }
    // Frames run until the item is selected, at most limit.
    int frames_until_selected(Object_id item, int limit)
    {
        int n = 0;
        while (selected() != item && n < limit) {
            frames(1);
            ++n;
        }
        return n;
    }
    // Runs the fixture's frame first, then the craft's update, then the count. No update is sent
    // to the items here; a test that needs one sends it itself.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            send_msg0(craft_id, engine_sel.update);
            ++frame_count;
        }
    }

    // Static because the room hook is a lambda without captures and cannot reach a member of the
    // fixture object.
    static inline std::int32_t room_edge = 0;
    spath* gui_shapes = nullptr;
    Object_id craft_id = 0;
};

TEST_F(Frontend_objects, EachMenuItemHandsItsChoiceToTheDispatcher)
{
    // Episode 7 in a row means that the slot kept the value put there before the action. A new
    // game writes the episode, level 1 and, in ship_type, the difficulty.
    struct Case {
        const char* keys;
        std::int32_t result;
        std::int32_t difficulty;  // -1: the player's slot is left alone
        std::uint32_t episode;
        std::int32_t pending;  // the shell's requested state after the action
    };
    const Case cases[] = {
        {":easy", NEW_GAME, 1, 1, 0},       {":normal", NEW_GAME, 2, 1, 0}, {":hard", NEW_GAME, 3, 1, 0},
        {":impossible", NEW_GAME, 4, 1, 0}, {":exit", EXIT, -1, 7, 0},
        {":exit :save", ENTER_GUI, -1, 7, 0},  // the later key of the table wins: a save item opens the dialog
        {":network", NEW_NET_GAME, 0, 2, 0},   // the rules' first network episode, level 1, difficulty 0
        {":continue", ENTER_GUI, -1, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Result, request and slot are set back for every case, because the action before has
        // changed them. The 7 and -1 are values that no new game in the table writes.
        frontend_result = ENTER_GUI;
        pending_request = 0;
        sGameinfo* slot = get_game_info(0);
        slot->episode = slot->level = 7;
        slot->ship_type = -1;
        const Object_id id = item("m_normal.fsd", c.keys, {0, 4, 30});
        send_msg0(id, getsym("action"));
        EXPECT_EQ(frontend_result, c.result);
        // The continue item leaves the result at ENTER_GUI and speaks only through this request,
        // -1.
        EXPECT_EQ(pending_request, c.pending);
        EXPECT_EQ(slot->episode, c.episode);
        if (c.difficulty >= 0) {
            EXPECT_EQ(slot->level, 1u);
            EXPECT_EQ(slot->ship_type, c.difficulty);
        }
    }
    // A plain item sends the craft to its place.
    send_msg0(item("m_normal.fsd", ":new_pos 48 4 -8", {0, 4, 30}), getsym("action"));
    // The block gives whole units: 48 becomes 49152, and -8 becomes -8192.
    EXPECT_EQ(guiship_of(craft_id)->pos.x, 48 * 1024);
    EXPECT_EQ(guiship_of(craft_id)->pos.z, -8 * 1024);
}

TEST_F(Frontend_objects, LoadAndSaveItemsOpenTheDialogInTheirMode)
{
    // Static so that the lambda, which has no captures, can reach it. It is cleared because it
    // outlives a single run of the test.
    static std::vector<std::int32_t> modes;
    modes.clear();
    control_links.open_save_load_dialog = [](std::int32_t mode) { modes.push_back(mode); };
    send_msg0(item("m_load.fsd", ":load", {0, 4, 30}), getsym("action"));
    send_msg0(item("m_load.fsd", ":save", {0, 4, 30}), getsym("action"));
    // Taken away before the checks, so the hook is gone even when one of them fails.
    control_links.open_save_load_dialog = nullptr;
    EXPECT_EQ(modes, (std::vector<std::int32_t>{1, 2}));
    // Opening the dialog is no choice yet: nothing but the mode, 1 to load and 2 to save, is
    // handed on.
    EXPECT_EQ(frontend_result, ENTER_GUI);
}

TEST_F(Frontend_objects, TriggerVolumesAllowTheirRequestByTheGameState)
{
    // The save request needs a running game that is not saved yet, and cont needs a running game.
    // savecont passes in a saved game but hands on no slot, so its 3 does not show up as one. With
    // two keys the later one, exit, wins.
    struct Case {
        const char* keys;
        std::int32_t in_game, saved;
        std::int32_t result;  // ENTER_GUI: refused
        std::int32_t slot;
    };
    const Case cases[] = {
        {":new 1 1 2", 0, 0, NEW_GAME, 0},  {":cont", 0, 0, ENTER_GUI, 0},   {":cont", 1, 0, -1, 0},
        {":save 2", 1, 0, 10, 2},           {":save 2", 1, 1, ENTER_GUI, 0}, {":savecont 3", 1, 1, 7, 0},
        {":save 2 :exit", 0, 0, EXIT, 0},   {":load 4", 0, 0, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        frontend_result = ENTER_GUI;
        chosen_save_slot = 0;
        in_game = c.in_game;
        saved_flag = c.saved;
        sGuiship* g = guiship_of(craft_id);
        // Starts away from the origin, so that being sent back there can be seen.
        g->pos = {5000, 4096, 5000};
        const Object_id v = new_object(guivol_class);
        read_block(v, (std::string(c.keys) + " )").c_str());
        // The volume is told who entered; it is this craft that a refusal moves.
        send_msg1(v, getsym("entry_action"), craft_id);
        EXPECT_EQ(frontend_result, c.result);
        EXPECT_EQ(chosen_save_slot, c.slot);
        if (c.result == ENTER_GUI) {
            EXPECT_EQ(g->pos.x, 0) << "a refused request sends the craft back to the origin";
        }
    }
    EXPECT_STREQ(get_game_info(0)->name, "Player");
}

TEST_F(Frontend_objects, TheCraftSelectsTheItemItTurnsTo)
{
    // One item lies straight ahead on z and the other a quarter turn away on x, so the first frame
    // can choose only the first. The :ss key names the shape shown while an item is selected.
    const Object_id ahead = item("m_normal.fsd", ":normal :ss m_normal_s.fsd", {0, 4, 30});
    const Object_id right = item("m_exit.fsd", ":exit :ss m_exit_s.fsd", {30, 4, 0});
    frames(1);
    EXPECT_EQ(selected(), ahead);
    EXPECT_EQ(guimenu_of(ahead)->shape, shape_find("m_normal_s.fsd", 1));
    EXPECT_EQ(guimenu_of(right)->shape, shape_find("m_exit.fsd", 1));
    // Turning a quarter turn to the right over frames brings the exit item ahead.
    yaw_input = -40;
    // 400 only bounds the wait. The count must be above 1, which shows that the craft turned
    // gradually and did not jump to the item.
    const int turned = frames_until_selected(right, 400);
    yaw_input = 0;
    EXPECT_EQ(selected(), right);
    EXPECT_GT(turned, 1) << "the turn takes frames";
    // Losing the selection gives the item its normal shape back, so only one of the two is shown
    // as selected.
    EXPECT_EQ(guimenu_of(ahead)->shape, shape_find("m_normal.fsd", 1));
    EXPECT_EQ(guimenu_of(right)->shape, shape_find("m_exit_s.fsd", 1));
    // select_option acts on the selection: the exit item's choice.
    send_msg0(selected_menu_item(), getsym("action"));
    EXPECT_EQ(frontend_result, EXIT);
}

TEST_F(Frontend_objects, TheCraftFliesUpToAPersonItemAndSelectsItFromCloseBy)
{
    const Object_id person = item("m_normal.fsd", ":person \"a\" \"b\" \"c\"", {0, 4, 20});
    frames(1);
    EXPECT_EQ(selected(), 0) << "20 units off: too far for a person item";
    pitch_input = -100;  // forward
    const int flown = frames_until_selected(person, 200);
    pitch_input = 0;
    EXPECT_EQ(selected(), person);
    EXPECT_GT(flown, 1) << "the flight takes frames";
    // Measured along z, the direction of flight. 9216 is 9 x 1024, and a gap above 8192 shows that
    // the item was chosen before the craft had come a further whole unit closer.
    const std::int32_t gap = guimenu_of(person)->pos.z - guiship_of(craft_id)->pos.z;
    EXPECT_LT(gap, 9216);
    EXPECT_GT(gap, 9216 - 1024) << "selected as soon as it came within 9 units";
}

TEST_F(Frontend_objects, TheCraftsOwnAnimationRunsWithItsUpdates)
{
    // The robot's shape lies outside the gui directory, so the search directory is switched for
    // this test.
    spath* shapes = new_spath(KORV_SOURCE_DIR "/data/shapes/", nullptr);
    set_shape_dir(shapes);
    sGuiship* g = guiship_of(craft_id);
    g->shape = shape_find("robot.fsd", 1);
    auto* a = new_single_anim(g->shape, "robot.FKF");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(set_object_anim(a, 0, 1, 1), 1);
    g->anims = a;
    send_msg0(craft_id, getsym("draw"));
    ASSERT_NE(g->render_node, nullptr);
    // Noted after the draw, so the advance checked below comes from the three frames alone.
    const std::int32_t before = a->time[0];
    frames(3);
    EXPECT_GT(a->time[0], before);
    // Put back before the other path is freed, since otherwise the current directory would be one
    // that no longer exists.
    set_shape_dir(gui_shapes);
    free_spath(shapes);
}

TEST_F(Frontend_objects, NothingBehindIsSelectedAndACraftOutOfTheRoomsComesBack)
{
    item("m_normal.fsd", ":normal", {0, 4, -30});
    item("m_normal.fsd", ":person \"a\" \"b\" \"c\"", {0, 4, 10});  // a person is chosen only from close by
    // The item is behind the craft, and the person, though ahead, is 10 units off, outside its
    // limit of 9. This frame also gives the craft a position inside the room to come back to.
    frames(1);
    EXPECT_EQ(selected(), 0);
    sGuiship* g = guiship_of(craft_id);
    const GVector inside = g->pos;
    // Moving the wall to 1000 and the craft to 4000 puts it in room 0. One frame has to bring back
    // both coordinates, not just stop it at the wall.
    room_edge = 1000;
    g->pos.x = 4000;  // pushed past the room's wall
    frames(1);
    EXPECT_EQ(g->pos.x, inside.x);
    EXPECT_EQ(g->pos.z, inside.z);
}

}  // namespace

namespace {

// The state lines of the front end's objects, as a save holds them.
TEST_F(Frontend_objects, ItemsAndVolumesKeepTheirStateThroughASave)
{
    const Object_id plain = item("m_normal.fsd", ":new_pos 3 4 5", {0, 4, 30});
    // A value set by hand, so that a spin merely started anew on loading would not match.
    guimenu_of(plain)->spin = 12345;
    expect_round_trip(plain);
    // The round trip compares only the saved texts; the fields of the copy show that the text was
    // also read into the right places.
    const Object_id copy = load_copy(plain);
    const sGuiMenu* m = guimenu_of(copy);
    EXPECT_EQ(m->menu_kind, MENU_MOVE);
    EXPECT_EQ(m->new_pos.x, 3 * 1024);
    EXPECT_EQ(m->new_pos.z, 5 * 1024);
    EXPECT_EQ(m->spin, 12345);
    EXPECT_EQ(m->normal_shape, shape_find("m_normal.fsd", 1));
    EXPECT_EQ(m->selected_shape, nullptr);
    // The copy names the same light as the original, so loading an item makes no new one.
    EXPECT_EQ(m->item_light, guimenu_of(plain)->item_light);

    // Person lines of up to 63 characters come back whole (the fields' size).
    const std::string long_line(63, 'x');
    const Object_id person =
        item("m_normal.fsd", (":ss m_normal_s.fsd :person \"" + long_line + "\" \"second\" \"\"").c_str(), {0, 4, 8});
    expect_round_trip(person);
    const sGuiMenu* p = guimenu_of(load_copy(person));
    EXPECT_EQ(p->menu_kind, MENU_PERSON);
    EXPECT_EQ(std::string(p->person_lines[0]), long_line);
    EXPECT_STREQ(p->person_lines[1], "second");
    EXPECT_EQ(p->selected_shape, shape_find("m_normal_s.fsd", 1));

    const Object_id v = new_object(guivol_class);
    read_block(v, ":radii 2 2 2 :new 1 2 3 )");
    expect_round_trip(v);
    const sGuivol* g = volume_kind_of<sGuivol>(load_copy(v), guivol_class);
    EXPECT_EQ(g->request, NEW_GAME);
    // The arguments are counted from 0, so the third number of :new is at index 2.
    EXPECT_EQ(g->request_args[2], 3);
}

TEST_F(Frontend_objects, StateLinesOfNoItemOrRequestAreRefused)
{
    struct Case {
        Object_id object;
        // Both texts begin and end with a line break, so only whole lines match. Only the first
        // number differs, and everything after it stays valid.
        std::string good, bad;  // the last lines of the saved object
    };
    const Object_id it = item("m_normal.fsd", ":easy", {0, 4, 30});
    const Object_id vol = new_object(guivol_class);
    read_block(vol, ":radii 2 2 2 :load 4 )");
    const Case cases[] = {
        {it, "\n2\n0\n0\n", "\n11\n0\n0\n"},  // kind 11 names no item
        {vol, "\n9\n4\n0\n0\n", "\n5\n4\n0\n0\n"},  // request 5 names nothing to do
    };
    for (const Case& c : cases) {
        std::string text = save(c.object);
        // Carriage returns are removed because the pattern has bare line feeds; a text with both
        // would not match.
        std::erase(text, '\r');
        const std::size_t at = text.find(c.good);
        // Has to stop the test here, as replace throws when it is given npos.
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.good.size(), c.bad);
        write("bad.txt", text);
        sfile* f = sfopen(path, "bad.txt", "r");
        char cls[64];
        // Takes the class name off the stream, as load_state reads on from behind it.
        ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        // A new object of the saved one's class does the loading, so the refusal cannot be due to
        // a wrong class.
        EXPECT_EQ(send_msg1(new_object(object_class(c.object)), engine_sel.load_state, to_msg(f)), 0) << c.bad;
        sfclose(f);
    }
}

TEST_F(Frontend_objects, APersonNeverSpinsAndAnItemKeepsItsOneLight)
{
    const Object_id spinning = item("m_normal.fsd", ":normal", {0, 4, 30});
    const Object_id person = item("m_normal.fsd", ":person \"a\" \"b\" \"c\"", {5, 4, 30});
    frames(1);
    // Both get the same three updates, so the difference in spin comes from their kind alone.
    for (int i = 0; i < 3; ++i)
        for (const Object_id id : {spinning, person})
            send_msg0(id, engine_sel.update);
    EXPECT_GT(guimenu_of(spinning)->spin, 0);
    EXPECT_EQ(guimenu_of(person)->spin, 0);
    const Object_id light = guimenu_of(spinning)->item_light;
    // The first read has to have made a light, or an unchanged count below would prove nothing.
    ASSERT_NE(light, 0);
    const std::int32_t lights = list_count(lights_list);
    read_block(spinning, ":normal )");
    EXPECT_EQ(list_count(lights_list), lights) << "a second read makes no second light";
}

// The front end's 2D text, drawn through a font renderer that logs where each
// text begins.
class Frontend_text : public Frontend_objects {
protected:
    void SetUp() override
    {
        Frontend_objects::SetUp();
        for (const char* font : {"srf30.ufn", "8x8.ufn", "san8.ufn"})
            std::filesystem::copy_file(std::string(KORV_SOURCE_DIR "/data/") + font, dir + font);
        // Old fonts go first, then the new path is set and the fonts are loaded. Only then can
        // they be selected by name and have their renderer replaced.
        ufn_tidyup();
        ufn_setup(path);
        load_hud_fonts();
        for (const char* name : {"srf30", "8x8"}) {
            ufn_select(name);
            ufn_current()->render = [](const UfnFont*, std::int32_t x, std::int32_t y, std::int32_t code,
                                       const sColour*) -> std::int32_t {
                drawn.push_back({x, y, code});
                return 1;
            };
        }
        // Comes last, so that a test starts with an empty log.
        drawn.clear();
    }
    void TearDown() override
    {
        // The fonts are dropped and the notice cleared before the base fixture goes, so the next
        // test loads its own fonts and draws no leftover notice.
        ufn_tidyup();
        mode_notice_timer = mode_notice_kind = 0;
        Frontend_objects::TearDown();
    }
    struct Glyph {
        std::int32_t x, y, code;
    };
    // Static because the renderer captures nothing and still has to write here.
    static inline std::vector<Glyph> drawn;
    // Where the text was drawn first: (x, y), or (-1, -1) when it was not.
    static std::pair<std::int32_t, std::int32_t> where(const std::string& text)
    {
        for (std::size_t i = 0; i + text.size() <= drawn.size(); ++i) {
            bool same = true;
            for (std::size_t k = 0; k < text.size() && same; ++k)
                same = drawn[i + k].code == static_cast<unsigned char>(text[k]) && drawn[i + k].y == drawn[i].y;
            if (same)
                return {drawn[i].x, drawn[i].y};
        }
        return {-1, -1};
    }
    // Measures in whatever font is current, so select the font first. The height comes back
    // through the pointer.
    static std::int32_t width_of(const char* text, std::int32_t* height)
    {
        std::int32_t w = 0;
        ufn_measure_text(text, &w, height);
        return w;
    }
};

TEST_F(Frontend_text, ScreensUpTo400PixelsWideUseTheSmallFont)
{
    // 400 and 401 sit on either side of the limit, and 320 and 640 are ordinary widths well away
    // from it.
    const struct {
        std::int32_t width;
        const char* font;
    } cases[] = {{400, "8x8"}, {401, "srf30"}, {320, "8x8"}, {640, "srf30"}};
    for (const auto& c : cases) {
        GConfig g;
        // Fetched whole so that only the width changes when it is set again.
        get_graphics_config(g);
        g.width = c.width;
        ASSERT_EQ(config_graphics(g), 1);
        send_msg0(craft_id, getsym("draw_2d_hud"));
        // Remembered before the next line selects a font itself. Comparing the two pointers then
        // tells whether the drawing had used that one.
        const UfnFont* used = ufn_current();
        ufn_select(c.font);
        EXPECT_EQ(used, ufn_current()) << c.width;
    }
}

TEST_F(Frontend_text, VersionPersonLinesAndTheModeNoticeStandWhereTheyShould)
{
    GConfig c;
    get_graphics_config(c);
    item("m_normal.fsd", ":person \"First line\" \"Second\" \"Third one\"", {0, 4, 8});
    // At 8 units the person is within the 9 needed, so this frame selects it, and its lines are
    // drawn for the selection.
    frames(1);
    version_display = 1;
    mode_notice_timer = 20;
    mode_notice_kind = 0;
    send_msg0(craft_id, getsym("draw_2d_hud"));
    ASSERT_EQ(ufn_current(), (ufn_select("srf30"), ufn_current())) << "wider than 400 pixels: srf30";

    std::int32_t h = 0;
    const std::int32_t vw = width_of("Korvastel MC21-05", &h);
    // The version ends 16 pixels from the right edge and starts 8 from the top.
    EXPECT_EQ(where("Korvastel MC21-05"), std::make_pair(c.width - (vw + 16), 8));
    // The lines are centred and stand 6, 4 and 2 text heights above the bottom edge, which leaves
    // an empty line between them.
    const char* lines[] = {"First line", "Second", "Third one"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(where(lines[i]), std::make_pair(c.width / 2 - width_of(lines[i], &h) / 2, c.height - h * (6 - 2 * i)))
            << lines[i];
    // Notice kind 0 shows the screen's size, centred both ways.
    char size[32];
    std::snprintf(size, sizeof size, "%d x %d", c.width, c.height);
    EXPECT_EQ(where(size), std::make_pair((c.width - width_of(size, &h)) / 2, (c.height - h) / 2));

    // The notice counts down by frame_step (16 here) and ends below zero,
    // drawn on that last frame still.
    send_msg0(craft_id, getsym("draw_2d_hud"));
    // The first drawing takes 20 to 4. The second would make it -12, and 0 is stored instead.
    EXPECT_EQ(mode_notice_timer, 0);
    // Empties the log, then switches off the version and the person's lines. With the notice run
    // out, any glyph logged now would come from a text that should have ended.
    drawn.clear();
    version_display = 0;
    guiship_of(craft_id)->selected_item = 0;
    send_msg0(craft_id, getsym("draw_2d_hud"));
    EXPECT_TRUE(drawn.empty()) << "nothing more to show";
}

}  // namespace
