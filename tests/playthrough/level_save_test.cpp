// A save and a load in the whole game, on the keys a player presses. In
// demo level 3, whose green lamp hops between two points of its path: after
// the load the lamp and the light it carries go on frame by frame as they
// went on after the save, and the world saved in the load's own frame is the
// saved game's. In demo level 1, whose yard generator holds its robots: the
// load leaves them out of the world.

#include <gtest/gtest.h>
#include <SDL.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/actors/droidgen.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/light.h"
#include "Code/objects/movlight.h"
#include "Code/objects/objlists.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/savegame.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "whole_game.h"

namespace {

constexpr std::uint32_t SEED = 20261217;
constexpr std::int32_t FRAME_LIMIT = 400;

struct Save_run {
    std::int32_t level = 0;
    std::int32_t frame = 0;
    std::int32_t started = 0;   // the first frame in the level
    std::int32_t saved = 0;     // the frame the save key went down
    std::int32_t loaded = 0;    // the frame the load key went down
    bool checked = false;       // the world was saved again after the load
    // The hopping lamp's state after each followed frame, after the save and
    // after the load: its point, its time on the leg, where it and its light are.
    std::string after_save, after_load;
    // Level 1's generated robots that the load left in the world (on the
    // world list or a role list, drawn, or marked attached), looked at once
    // the load is made.
    std::string held_in_world = "not looked at";
    // A change made to the saved slot's state file before the load (from, to),
    // and what the player was told in a message box.
    std::string damage_from, damage_to, told, slot_file;
    std::int32_t world_at_end = 0;  // the world in play at the run's end
};

std::string hopper_now()
{
    const sSymbol* s = getsym("upper_hopper");
    const sMovLight* m = s->value.tag == CELL_OBJECT ? movlight_of(cell_object_id(s->value)) : nullptr;
    const sLight* l = m ? light_of(m->light) : nullptr;
    if (!l)
        return "none;";
    return std::to_string(m->point_index) + ' ' + std::to_string(m->leg_time) + ' ' + std::to_string(m->pos.x) + ' ' +
           std::to_string(l->pos.x) + ' ' + std::to_string(l->on_count) + ';';
}

Save_run* run = nullptr;
std::uint32_t fake_ticks = 100000;
std::uint32_t ticks() { return fake_ticks; }

// The robots the yard's generator holds that are in the world in any way.
std::string held_in_world()
{
    const sSymbol* s = getsym("yard_gen");
    const sDroidGen* g = s->value.tag == CELL_OBJECT ? droidgen_of(cell_object_id(s->value)) : nullptr;
    if (!g)
        return "no generator";
    if (g->gen_list->next == g->gen_list)
        return "none held";
    std::string out;
    for (const sList_node* n = g->gen_list->next; n != g->gen_list; n = n->next) {
        const Object_id id = Object_id(n->data);
        const sWorld* w = world_part_of(id);
        if (list_contains(n->data, active_world_list()) || (targets_list && list_contains(n->data, targets_list)) ||
            (bodies_list && list_contains(n->data, bodies_list)) || (w && (w->render_node || (w->status & BASE_ATTACHED))))
            out += std::to_string(id) + ' ';
    }
    return out;
}

using korv_test::push_key;

// Frames in the level before the save (the lamps have moved on from where
// the level put them), between the save and the load, and followed after each.
constexpr std::int32_t BEFORE_SAVE = 60, BEFORE_LOAD = 40, FOLLOWED = 12;

void frame()
{
    ++run->frame;
    if (run->frame == 1)
        korv_test::start_whole_game_frames(SEED);
    if (run->frame == 3)
        start_new_game(1, run->level);  // the Levels menu's item
    const bool in_level = run->frame > 3 && current_world == WORLD_SIM && current_selection == ENTER_SIM &&
                          std::int32_t(get_game_info(0)->level) == run->level && player_id && bodyship_of(player_id);
    if (in_level && !run->started)
        run->started = run->frame;
    const std::int32_t t = run->started ? run->frame - run->started : -1;
    // Shift+F1 saves in the last slot (the first at a fresh start), Ctrl+F1 loads it.
    if (t == BEFORE_SAVE) {
        run->saved = run->frame;
        push_key(SDL_SCANCODE_LSHIFT, true);
        push_key(SDL_SCANCODE_F1, true);
    }
    if (t == BEFORE_SAVE + 2) {
        push_key(SDL_SCANCODE_F1, false);
        push_key(SDL_SCANCODE_LSHIFT, false);
    }
    if (t == BEFORE_SAVE + BEFORE_LOAD - 1 && !run->damage_from.empty()) {
        const std::string& file = run->slot_file;
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        if (const std::size_t at = text.find(run->damage_from); at != std::string::npos)
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                << text.replace(at, run->damage_from.size(), run->damage_to);
    }
    if (t == BEFORE_SAVE + BEFORE_LOAD) {
        run->loaded = run->frame;
        push_key(SDL_SCANCODE_LCTRL, true);
        push_key(SDL_SCANCODE_F1, true);
    }
    if (t == BEFORE_SAVE + BEFORE_LOAD + 2) {
        push_key(SDL_SCANCODE_F1, false);
        push_key(SDL_SCANCODE_LCTRL, false);
    }
    game_frame();
    fake_ticks += 50;
    if (t > BEFORE_SAVE + 1 && t <= BEFORE_SAVE + 1 + FOLLOWED)
        run->after_save += hopper_now();
    if (t > BEFORE_SAVE + BEFORE_LOAD + 1 && t <= BEFORE_SAVE + BEFORE_LOAD + 1 + FOLLOWED)
        run->after_load += hopper_now();
    // The load is made in the frame after the one its key went down in.
    if (t == BEFORE_SAVE + BEFORE_LOAD + 1) {
        run->checked = save_state_file("again.sav") == 1;
        if (run->level == 1)
            run->held_in_world = held_in_world();
    }
    if (t == BEFORE_SAVE + BEFORE_LOAD + 1 + FOLLOWED) {
        run->world_at_end = player_id && bodyship_of(player_id) ? current_world : WORLD_NONE;
        app_quit = 1;
    }
    if (run->frame >= FRAME_LIMIT)
        app_quit = 1;
}

struct Level_saves : korv_test::Whole_game_test {
    Save_run play(std::int32_t level, const std::string& damage_from = "", const std::string& damage_to = "")
    {
        Save_run r;
        r.level = level;
        r.damage_from = damage_from;
        r.damage_to = damage_to;
        r.slot_file = user / "saves" / "save1.sav";
        run_game(
            "Korvastel level saves", frame, ticks, "-kg",
            [&r] {
                sstage_set_mixer(&fake_mixer_ops());
                run = &r;
                savegame_message_box = [](const char*, const char* text) { run->told = text; };
            },
            [&r, this](int rc) {
                std::ofstream(result_file()) << rc << ' ' << r.started << ' ' << r.saved << ' ' << r.loaded << ' '
                                             << r.checked << '\n' << r.after_save << '\n' << r.after_load << '\n'
                                             << r.held_in_world << '\n' << r.world_at_end << ' ' << r.told << '\n';
            });
        int rc = -1;
        std::ifstream in(result_file());
        in >> rc >> r.started >> r.saved >> r.loaded >> r.checked;
        in.ignore(1);
        std::getline(in, r.after_save);
        std::getline(in, r.after_load);
        std::getline(in, r.held_in_world);
        in >> r.world_at_end;
        in.ignore(1);
        std::getline(in, r.told);
        EXPECT_EQ(rc, 0) << "WinMain's answer";
        return r;
    }
};

// A state file's record of the object named, from its "(" line to its ")".
std::string record_of(const std::string& file, const std::string& name)
{
    std::size_t head = file.find(' ' + name);
    while (head != std::string::npos && !std::isspace(static_cast<unsigned char>(file[head + 1 + name.size()])))
        head = file.find(' ' + name, head + 1);
    const std::size_t open = head == std::string::npos ? head : file.rfind('(', head);
    return open == std::string::npos ? "" : file.substr(open, file.find(')', head) - open);
}

TEST_F(Level_saves, LevelThreesHoppingLampGoesOnAfterALoadAsAfterTheSave)
{
    const Save_run r = play(3);
    ASSERT_NE(r.started, 0) << "level 3 never started";
    ASSERT_TRUE(r.checked) << "the world was not saved after the load";
    const std::string slot = read(user / "saves" / "save1.sav");
    const std::string again = read(user / "saves" / "again.sav");
    ASSERT_NE(record_of(slot, "upper_hopper"), "") << "no save made in level 3";
    EXPECT_EQ(record_of(again, "upper_hopper"), record_of(slot, "upper_hopper"));
    EXPECT_EQ(r.after_load, r.after_save);
    EXPECT_EQ(r.after_save.find("none"), std::string::npos) << r.after_save;
}

// Level 1's yard generator holds its robots out of the world while the game
// is saved: the load leaves them out, before anything of the world moves.
TEST_F(Level_saves, LevelOnesHeldRobotsStayOutOfTheWorldAfterALoad)
{
    const Save_run r = play(1);
    ASSERT_NE(r.started, 0) << "level 1 never started";
    ASSERT_TRUE(r.checked) << "the world was not saved after the load";
    EXPECT_EQ(r.held_in_world, "");
}

// A saved game damaged where the check before a load cannot see it: the load
// is refused after the world went, the player is told why and the game
// starts afresh (straight into level 1 again, as the developer quick start
// does), never a stop.
struct Damaged_save {
    const char* name;
    const char* from;
    const char* to;
};

struct Level_saves_damaged : Level_saves, testing::WithParamInterface<Damaged_save> {};

TEST_P(Level_saves_damaged, IsRefusedAndTheGameStartsAfresh)
{
    const Save_run r = play(1, GetParam().from, GetParam().to);
    ASSERT_NE(r.started, 0) << "level 1 never started";
    EXPECT_EQ(r.told, "The saved game save1.sav could not be loaded: its state file is damaged.");
    EXPECT_EQ(r.world_at_end, WORLD_SIM) << "the game plays on with the craft";
}

INSTANTIATE_TEST_SUITE_P(
    Level_saves, Level_saves_damaged,
    testing::Values(Damaged_save{"NamingARoomTheLevelLacks", " Room yard", " Room yarx"},
                    // the front end's controller of another class: one controller short
                    Damaged_save{"OneControllerShort", " Gamectrl", " Gamectrx"}),
    [](const testing::TestParamInfo<Damaged_save>& i) { return std::string(i.param.name); });

}  // namespace
