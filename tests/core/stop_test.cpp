/*
 * Tests the fatal-stop functions and the MMX check. The in-process cases swap the sink for one
 * that throws, so a stop unwinds to stopped_by and becomes a value to compare. The death tests
 * keep the default sink and look at the exit code and error text of a child process. Sink and
 * callbacks are global, so the fixture resets them around each test.
 */
#include "core/stop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Stopped {
    std::string caption, message;
    int exit_code;
};

// The texts are copied into strings before unwinding, so the caught value does not depend on the
// pointers passed in.
void throwing_sink(const char* caption, const char* message, int exit_code)
{
    throw Stopped{caption, message, exit_code};
}

std::vector<char> calls;

struct Stop_fixture : testing::Test {
    void SetUp() override
    {
        stop_reset();
        old = stop_set_sink(throwing_sink);
        calls.clear();
    }
    void TearDown() override
    {
        stop_set_sink(old);
        stop_reset();
    }
    template <class F>
    Stopped stopped_by(F f)
    {
        try {
            f();
        } catch (const Stopped& s) {
            return s;
        }
        // Reached only when f returns normally. The empty result lets the test run on to its own
        // checks.
        ADD_FAILURE() << "did not stop";
        return {};
    }
    Stop_sink old = nullptr;
};

TEST_F(Stop_fixture, CallbacksRunLastRegisteredFirstAndOnlyOnce)
{
    add_stop_callback([] { calls.push_back('A'); });
    add_stop_callback([] { calls.push_back('B'); });
    Stopped first = stopped_by([] { stop("first %d", 1); });
    EXPECT_EQ(first.message, "first 1");
    EXPECT_EQ(first.caption, "Fatal Error");
    EXPECT_EQ(first.exit_code, 1);
    // Neither callback runs again here: calls still holds B, A from the first stop.
    stopped_by([] { stop("second"); });
    EXPECT_EQ(calls, (std::vector<char>{'B', 'A'}));
}

TEST_F(Stop_fixture, CallbackThatStopsGoesStraightToTheMessage)
{
    add_stop_callback([] {
        calls.push_back('C');
        stop("inner");
    });
    // The inner stop throws out of the outer one, so only its message is seen.
    Stopped s = stopped_by([] { stop("outer"); });
    EXPECT_EQ(s.message, "inner");
    EXPECT_EQ(calls, (std::vector<char>{'C'}));
}

TEST_F(Stop_fixture, MessageTextsAndCaptions)
{
    const std::string long_text(400, 'x');
    struct Case {
        const char* caption;
        const char* format;
        const char* argument;
        std::string message, shown_caption;
    };
    // Null caption and null format fall back to default texts, and 400 characters are cut to 255.
    const Case cases[] = {
        {nullptr, nullptr, "", "No Message", "Fatal Error"},
        {nullptr, "%s", long_text.c_str(), std::string(255, 'x'), "Fatal Error"},
        {"Exiting", "No network session selected%s", "", "No network session selected", "Exiting"},
    };
    for (const Case& c : cases) {
        stop_reset();
        Stopped s = stopped_by([&] {
            if (c.format)
                stop_titled(c.caption, c.format, c.argument);
            else
                stop_titled(c.caption, nullptr);
        });
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(s.caption, c.shown_caption);
    }
}

TEST(StopDeathTest, StopEndsTheProcessWithAFailureCode)
{
    EXPECT_EXIT(stop("Unable to %s", "go on"), testing::ExitedWithCode(1), "Fatal Error: Unable to go on");
}

void stop_deliberately(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first argument is the exit code, 0 here, where stop ends with 1.
    vstop_titled(0, "Exiting", format, args);
}

TEST(StopDeathTest, DeliberateEndMayExitWithZero)
{
    EXPECT_EXIT(stop_deliberately("No network session selected"), testing::ExitedWithCode(0),
                "Exiting: No network session selected");
}

TEST(Cpu, IdentifiesMmxOnThisProcessor)
{
    cpu_identify();
#if defined(__x86_64__)
    EXPECT_EQ(cpu_has_mmx, 1);  // every x86-64 processor has MMX
#else
    EXPECT_EQ(cpu_has_mmx, 0);
#endif
}

}  // namespace
