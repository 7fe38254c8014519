// The sound-stage journal: what a recording writes, that its replay makes the
// same calls, and that a bad journal ends the replay and nothing else.
#include <cstring>
#include <functional>
#include <string>

#include "fake_mixer.h"
#include "Sstage/sjournal.h"
#include "stage_fixture.h"

namespace {

using Journal = Stage_test;

// A replay opens its samples from the journal, while the recording test loads them beforehand, so
// these lines cannot be compared.
std::vector<std::string> without_loads(const std::vector<std::string>& calls)
{
    std::vector<std::string> kept;
    for (const std::string& c : calls)
        if (c.rfind("open_wave", 0) != 0) kept.push_back(c);
    return kept;
}

TEST_F(Journal, RecordsAreWrittenAsTextLines)
{
    ASSERT_EQ(sstage_start_record(samples, "rec.dat"), 1);
    std::int32_t h = load("a.wav");
    const GVector p = {0, 0, 1024};
    std::uint32_t id = sstage_make_inst(h, 0, 7, 1.0f, &p, 5, -1);
    sstage_update_inst(id, nullptr, &p, nullptr);
    sstage_kill_inst(99);  // no such instance, still written
    sstage_update_replay();
    ASSERT_EQ(sstage_stop_journal(), 1);
    // A record holds its name, the number of arguments, then a type code before each value: 1 a
    // quoted string, 2 and 3 whole numbers, 4 a float, 5 a vector of three. The two vectors passed
    // as nullptr are written as 0 0 0. The first update writes marker 2, and stopping the journal
    // adds the last record with marker 0.
    EXPECT_EQ(folder.read("rec.dat"),
              "( sstage_open_file_replay 3 1 \"a.wav\"2 1 2 1 ) \r\n"
              "( sstage_make_inst 8 2 1 2 1 3 0 3 7 4 1.000000 5 0 0 1024 3 5 3 -1 ) \r\n"
              "( sstage_update_inst 4 2 1 5 0 0 0 5 0 0 1024 5 0 0 0 ) \r\n"
              "( sstage_kill_inst 1 2 99 ) \r\n"
              "( sstage_update_replay 1 2 2 ) \r\n"
              "( sstage_update_replay 1 2 0 ) \r\n");
}

const GVector left = {-3 * 1024, 0, 1024}, right = {4 * 1024, 0, 2048}, v = {10, 0, 0};

// What the replaying program does itself in frame f: it places the listener,
// and sounds end by themselves.
void outside(int frame)
{
    const GVector origin = {0, 0, 0}, front = {0, 0, 4096}, up = {0, 4096, 0};
    if (frame == 0) sstage_set_listener(0, &origin, &front, &up, nullptr);
    if (frame == 1) sstage_set_listener(3, &left, &front, &up, &v);
    if (frame == 3) fake.finish(1);
}

// One scripted game: the stage calls of frame f, before its update.
void script(int frame, std::int32_t a, std::int32_t b)
{
    // Comes first here, as it does in the replay loop, so both runs see the listener and ended
    // sounds at the same point of a frame.
    outside(frame);
    switch (frame) {
    case 0:
        // Instance ids count up from 1, so this one is 1 and the next is 2; later frames use the
        // numbers directly.
        sstage_play_inst(sstage_make_inst(a, 0, 3, 1.0f, &left, 5, -1));
        sstage_make_inst(b, SSTAGE_NOT_POSITIONAL, 0, 0.5f, nullptr, 2, 0);
        break;
    case 1:
        sstage_update_inst(1, &right, &v, nullptr);
        sstage_sound_attenuation_shape(1, 1024, 20 * 1024);
        break;
    case 2:
        // These take ids 3 to 10, more instances than the fake has channels, so the stage has to
        // choose among them. Odd k loops, even k plays once.
        for (int k = 0; k < 8; ++k) sstage_make_inst(a, 0, 0, 0.8f, &right, 3, k % 2 ? -1 : 0);
        break;
    case 3:
        sstage_kill_inst(4);
        // Frees the sample that instance 2 was made from.
        sstage_free_handle(b);
        break;
    case 4:
        // Written as zero vectors, this moves the instance to the origin in a replay but not in
        // the recording. The kill in the same frame leaves no update in between where the two
        // could differ.
        sstage_update_inst(1, nullptr, nullptr, nullptr);
        sstage_kill_inst(1);
        break;
    default: break;
    }
}

TEST_F(Journal, AReplayMakesTheSameMixerCallsAsTheRecording)
{
    std::int32_t a = load("a.wav");
    std::int32_t b = load("b.wav");
    // The loads above happen before the recording, so their lines are dropped.
    fake.calls.clear();
    ASSERT_EQ(sstage_start_record(samples, "game.dat"), 1);
    for (int frame = 0; frame < 6; ++frame) {
        script(frame, a, b);
        sstage_update_replay();
    }
    sstage_stop_journal();
    const std::vector<std::string> recorded = without_loads(fake.calls);
    // Two nearly empty lists would match without proving anything.
    ASSERT_GT(recorded.size(), 10u);

    // Freeing comes before the reset, so the lines it logs are cleared as well. The reset also
    // restarts wave numbers at 1, which the play lines contain.
    sstage_free_all();
    fake.reset();
    ASSERT_EQ(sstage_start_replay(samples, "game.dat"), 1);
    std::vector<std::int32_t> markers;
    // Ten rounds are more than the seven markers, so a replay that ran on would show in the list.
    for (int frame = 0; frame < 10; ++frame) {
        outside(frame);
        std::int32_t m = sstage_replay_frame();
        markers.push_back(m);
        // The closing marker 0 was written by the stop and not by an update, so no update follows
        // it here.
        if (m <= 0) break;
        sstage_update_replay();
    }
    EXPECT_EQ(markers, (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(without_loads(fake.calls), recorded);
}

TEST_F(Journal, ARecordingStartedMidGameBeginsWithTheSamplesAndInstances)
{
    std::int32_t a = load("a.wav");
    // Takes handle number 9 instead of the next free one; the journal must bring back that number,
    // not just the sample.
    std::int32_t c = sstage_open_file_replay("c.wav", 1, 9);
    const GVector p = {5 * 1024, 0, 0};
    std::uint32_t on = at(a, 5, 0, 0, 4, -1);
    // Made but not played by the test, so the journal has to carry instances that were never
    // started by a call.
    std::uint32_t waiting = sstage_make_inst(c, 0, 11, 0.25f, &p, 2, 0);
    ASSERT_EQ(sstage_start_record(samples, "mid.dat"), 1);
    sstage_update_replay();
    sstage_stop_journal();

    // Clears the stage, so what is found below came from the journal.
    sstage_free_all();
    ASSERT_EQ(sstage_start_replay(samples, "mid.dat"), 1);
    // One update was recorded, so the samples and instances all arrive within the first frame.
    EXPECT_EQ(sstage_replay_frame(), 2);
    ASSERT_NE(sstage_find_handle(9), nullptr);
    EXPECT_STREQ(sstage_find_handle(9)->name, "c.wav");
    EXPECT_STREQ(sstage_find_handle(a)->name, "a.wav");
    const sSound_inst* x = sstage_find_inst(on);
    const sSound_inst* y = sstage_find_inst(waiting);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->priority, 4);
    EXPECT_EQ(y->owner, 11);
    EXPECT_EQ(y->handle, 9);
    EXPECT_FLOAT_EQ(y->volume, 0.25f);
    // Positions are given in 1/1024 units and kept as floats: 5 * 1024 becomes 5.0.
    EXPECT_FLOAT_EQ(y->position[0], 5.0f);
}

TEST_F(Journal, ReplayedCallsFindTheirRecordedIds)
{
    // Handle 4 and instance 40 are not the numbers a fresh stage would hand out, so the updates
    // find their target just when the replay keeps the recorded ids.
    folder.write("ids.dat",
                 "( sstage_open_file_replay 3 1 \"b.wav\"2 1 2 4 ) \r\n"
                 "( sstage_make_inst 8 2 40 2 4 3 0 3 0 4 1.0 5 0 0 0 3 5 3 -1 ) \r\n"
                 "( sstage_update_inst 4 2 40 5 2048 0 0 5 0 0 0 5 0 0 0 ) \r\n"
                 "( sstage_update_replay 1 2 2 ) \r\n"
                 "( sstage_update_inst 4 2 40 5 0 0 0 5 0 0 0 5 0 0 0 ) \r\n"
                 "( sstage_update_replay 1 2 3 ) \r\n");
    ASSERT_EQ(sstage_start_replay(samples, "ids.dat"), 1);
    EXPECT_EQ(sstage_replay_frame(), 2);
    ASSERT_NE(sstage_find_inst(40), nullptr);
    EXPECT_FLOAT_EQ(sstage_find_inst(40)->position[0], 2.0f);
    // A position left out while recording comes back as the origin.
    EXPECT_EQ(sstage_replay_frame(), 3);
    EXPECT_FLOAT_EQ(sstage_find_inst(40)->position[0], 0.0f);
    // No final marker: the journal has ended.
    EXPECT_EQ(sstage_replay_frame(), -1);
    // Asking again after the end gives the same answer.
    EXPECT_EQ(sstage_replay_frame(), -1);
}

TEST_F(Journal, AReplayNeverTakesLiveSlotsOrMovesCountersBack)
{
    std::int32_t a = load("a.wav");
    // Takes ids 1 to 5, so the recorded id 2 meets a live instance.
    for (int k = 0; k < 5; ++k) sstage_make_inst(a, 0, 0, 1.0f, nullptr, 1, -1);
    folder.write("clash.dat",
                 "( sstage_open_file_replay 3 1 \"c.wav\"2 1 2 1 ) \r\n"  // slot 1 holds a.wav
                 "( sstage_open_file_replay 3 1 \"b.wav\"2 1 2 9 ) \r\n"
                 "( sstage_open_file_replay 3 1 \"d.wav\"2 1 2 4 ) \r\n"
                 "( sstage_make_inst 8 2 2 2 9 3 0 3 6 4 1.0 5 0 0 0 3 5 3 -1 ) \r\n"
                 "( sstage_update_replay 1 2 2 ) \r\n");
    ASSERT_EQ(sstage_start_replay(samples, "clash.dat"), 1);
    EXPECT_EQ(sstage_replay_frame(), 2);
    EXPECT_STREQ(sstage_find_handle(1)->name, "a.wav");
    EXPECT_EQ(sstage_find_inst(2)->owner, 6);  // the recorded instance took id 2
    // The counter follows the highest handle replayed, 9, and not the last one, 4.
    EXPECT_EQ(load("c.wav"), 10);
    // Likewise the next id is 6: replaying id 2 does not pull the counter back from 5.
    EXPECT_EQ(sstage_make_inst(a, 0, 0, 1.0f, nullptr, 1, -1), 6u);
}

TEST_F(Journal, OnlyOneJournalRunsAtATime)
{
    folder.write("other.dat", "( sstage_update_replay 1 2 2 ) \r\n");
    ASSERT_EQ(sstage_start_record(samples, "rec.dat"), 1);
    // The file exists and is readable, so the refusal comes from the recording under way.
    EXPECT_EQ(sstage_start_replay(samples, "other.dat"), 0);
    EXPECT_EQ(sstage_start_record(samples, "again.dat"), 0);
    EXPECT_EQ(sstage_journal_recording(), 1);
    sstage_update_replay();
    EXPECT_EQ(sstage_stop_journal(), 1);
    EXPECT_EQ(sstage_stop_journal(), 0);
    // The refused starts left the running recording and its file intact.
    EXPECT_NE(folder.read("rec.dat").find("( sstage_update_replay 1 2 2 ) "), std::string::npos);
    EXPECT_EQ(sstage_replay_frame(), 0);  // not replaying
    EXPECT_EQ(sstage_start_replay(samples, "missing.dat"), 0);
}

TEST_F(Journal, ABadJournalEndsTheReplayAndTouchesNothing)
{
    struct Case {
        const char* what;
        const char* text;
    };
    // Each text breaks one rule of the format or one range. Where a case names sample 1, that
    // sample is loaded below, so a missing sample is not what stops it.
    const Case cases[] = {
        {"unknown record", "( sstage_bogus 1 2 5 ) \n"},
        {"more than eight arguments", "( sstage_play_inst 9 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 ) \n"},
        {"unknown type code", "( sstage_play_inst 1 7 5 ) \n"},
        {"too few arguments", "( sstage_make_inst 7 2 1 2 1 3 0 3 0 4 1.0 5 0 0 0 3 5 ) \n"},
        {"wrong type", "( sstage_make_inst 8 4 1.0 2 1 3 0 3 0 4 1.0 5 0 0 0 3 5 3 -1 ) \n"},
        {"sample outside its folder", "( sstage_open_file_replay 3 1 \"..\\\\a.wav\"2 1 2 3 ) \n"},
        {"sample in a folder", "( sstage_open_file_replay 3 1 \"x/a.wav\"2 1 2 3 ) \n"},
        {"sample name too long",
         "( sstage_open_file_replay 3 1 \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav\"2 1 2 3 ) \n"},
        {"handle number 0", "( sstage_open_file_replay 3 1 \"a.wav\"2 1 2 0 ) \n"},
        {"handle number too big", "( sstage_open_file_replay 3 1 \"a.wav\"2 1 2 5000 ) \n"},
        {"instance id 0", "( sstage_make_inst 8 2 0 2 1 3 0 3 0 4 1.0 5 0 0 0 3 5 3 -1 ) \n"},
        {"loop count beyond 16 bits", "( sstage_make_inst 8 2 3 2 1 3 0 3 0 4 1.0 5 0 0 0 3 5 3 99999 ) \n"},
        {"volume not a number", "( sstage_make_inst 8 2 3 2 1 3 0 3 0 4 nan 5 0 0 0 3 5 3 -1 ) \n"},
        {"cut inside a record", "( sstage_make_inst 8 2 3 2 1 3 0"},
        {"no closing parenthesis", "( sstage_play_inst 1 2 5 \n( sstage_update_replay 1 2 2 ) \n"},
        {"no opening parenthesis", "sstage_play_inst 1 2 5 ) \n"},
        {"overlong name", "( sstage_update_replay_and_a_lot_more_after_it 1 2 2 ) \n"},
        {"binary noise", "\x01\xff(\x7f ) ) ( 0 \x1a"},
    };
    std::int32_t h = load("a.wav");
    ASSERT_EQ(h, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("bad.dat", c.text);
        // The check before a replay starts finds it too, and touches nothing.
        std::uint32_t whole = 99;
        EXPECT_EQ(sstage_check_journal(samples, "bad.dat", &whole), 0);
        EXPECT_EQ(whole, 0u);
        EXPECT_EQ(sstage_inst_count(), 0);
        // Starting succeeds even for these texts, because records are read when a frame is asked
        // for; damage shows after that first read.
        ASSERT_EQ(sstage_start_replay(samples, "bad.dat"), 1);
        EXPECT_EQ(sstage_journal_damaged(), 0) << "not before it is read";
        EXPECT_EQ(sstage_replay_frame(), -1);
        EXPECT_EQ(sstage_replay_frame(), -1);
        EXPECT_EQ(sstage_journal_damaged(), 1);
        EXPECT_EQ(sstage_inst_count(), 0);
        // 3 is the number that the cases with a bad sample name ask for.
        EXPECT_EQ(sstage_find_handle(3), nullptr);
        // A damaged replay still counts as the running journal, so it must be stopped before the
        // next case can start one.
        EXPECT_EQ(sstage_stop_journal(), 1);
    }
    // Frames before the bad record still replay; the check counts them.
    folder.write("half.dat", "( sstage_update_replay 1 2 2 ) \n( sstage_play_inst 1 3 -4 ) \n");
    std::uint32_t whole = 0;
    EXPECT_EQ(sstage_check_journal(samples, "half.dat", &whole), 0);
    // The marker before the bad record counts as one whole frame, although the check as a whole
    // answers 0.
    EXPECT_EQ(whole, 1u);
    EXPECT_EQ(sstage_check_journal(samples, "none.dat", &whole), 0) << "a journal that is not there";
    ASSERT_EQ(sstage_start_replay(samples, "half.dat"), 1);
    EXPECT_EQ(sstage_replay_frame(), 2);
    EXPECT_EQ(sstage_journal_damaged(), 0);
    EXPECT_EQ(sstage_replay_frame(), -1);
    EXPECT_EQ(sstage_journal_damaged(), 1);
    EXPECT_EQ(sstage_stop_journal(), 1);
    EXPECT_EQ(sstage_journal_damaged(), 0) << "a stopped journal is not the replay's any more";
}

// The end of the file where a record would start is the journal's end, not
// damage: the sound ends there and nothing says the replay is damaged.
TEST_F(Journal, TheEndOfTheFileBetweenRecordsIsTheJournalsEnd)
{
    // These texts have no closing marker 0; the file just stops where a new record could begin.
    struct Case {
        const char* what;
        const char* text;
        std::int32_t frames;  // markers read before the end
    } cases[] = {
        {"empty", "", 0},
        {"separators only", " \r\n\t\n", 0},
        {"records then the end", "( sstage_update_replay 1 2 2 ) \r\n( sstage_update_replay 1 2 3 ) \r\n", 2},
        {"the last record without its line end", "( sstage_update_replay 1 2 2 ) ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("end.dat", c.text);
        // Starts at a value no case expects, so the check has to write the count itself, even when
        // it is 0.
        std::uint32_t whole = 99;
        EXPECT_EQ(sstage_check_journal(samples, "end.dat", &whole), 1);
        EXPECT_EQ(whole, std::uint32_t(c.frames));
        ASSERT_EQ(sstage_start_replay(samples, "end.dat"), 1);
        std::int32_t read = 0;
        // Ends on the -1 that follows the last record. The same value also reports damage, so the
        // test below asks sstage_journal_damaged to tell the two apart.
        while (sstage_replay_frame() > 0)
            ++read;
        EXPECT_EQ(read, c.frames);
        EXPECT_EQ(sstage_journal_damaged(), 0);
        EXPECT_EQ(sstage_stop_journal(), 1);
    }
}

}  // namespace
