/*
 * Checks the timed message queue by moving the game clock by hand. Posting stamps a message with
 * an expiry, the clock plus a duration from the queue's callback or a default; drawing drops what
 * has expired and returns the y below the last line. The fixture starts the clock at 1000 and
 * frees the queue that each test creates.
 */
#include "Code/objects/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/list.h"
#include "core/pool.h"
#include "framework/app_loop.h"

namespace {

struct Message_queue : testing::Test {
    Event_message_handler* queue = nullptr;
    void SetUp() override
    {
        mem_init();
        list_init_pools();
        game_clock = 1000;
    }
    void TearDown() override
    {
        event_message_handler_free(queue);
        game_clock = 0;
    }
    // The list's first node is a head without a message, so index 0 is the node after it. The
    // index must be below the count, as the walk does not check for the end.
    std::string text_at(int index) const
    {
        sList_node* n = queue->messages->next;
        for (int i = 0; i < index; ++i)
            n = n->next;
        return reinterpret_cast<const Event_message*>(n->data)->text;
    }
};

TEST_F(Message_queue, DefaultDurationKeepsAMessageUntilTheClockPassesItsExpiry)
{
    queue = event_message_handler_new(20, nullptr);
    EXPECT_EQ(event_message_post(queue, 7, "waypoint", 3), 500);
    struct Case {
        std::int32_t clock;
        std::int32_t held;
    };
    // Posted at 1000 for 500, the message expires at 1500 and is still drawn at that very tick;
    // 1501 drops it.
    const Case cases[] = {{1000, 1}, {1499, 1}, {1500, 1}, {1501, 0}};
    for (const Case& c : cases) {
        game_clock = c.clock;
        const std::int32_t y = event_messages_draw(queue, 10, 40);
        EXPECT_EQ(queue->count, c.held) << c.clock;
        EXPECT_EQ(y, 40 + c.held * EVENT_MESSAGE_LINE_STEP) << c.clock;
        EXPECT_EQ(list_count(queue->messages), c.held) << c.clock;
    }
}

TEST_F(Message_queue, OnlyExpiredMessagesAreDroppedAndTheRestDrawnInOrder)
{
    // The callback returns the posted value as the duration, giving expiries of 1100, 1900 and
    // 1050; at 1200 only the middle one is left.
    queue = event_message_handler_new(20, [](std::int32_t value, const char*, std::int32_t) { return value; });
    event_message_post(queue, 100, "short", 0);
    event_message_post(queue, 900, "long", 0);
    event_message_post(queue, 50, "shortest", 0);
    game_clock = 1200;
    EXPECT_EQ(event_messages_draw(queue, 0, 0), EVENT_MESSAGE_LINE_STEP);
    ASSERT_EQ(queue->count, 1);
    EXPECT_EQ(text_at(0), "long");
}

TEST_F(Message_queue, APostThatReachesTheCapacityDropsTheOldest)
{
    queue = event_message_handler_new(20, nullptr);
    for (int i = 0; i < 20; ++i)
        event_message_post(queue, i, ("m" + std::to_string(i)).c_str(), i);
    // The twentieth post brings the count to the capacity of 20 and m0 goes at once, so a full
    // queue settles at 19.
    EXPECT_EQ(queue->count, 19);
    EXPECT_EQ(list_count(queue->messages), 19);
    EXPECT_EQ(text_at(0), "m1");
    EXPECT_EQ(text_at(18), "m19");
    event_message_post(queue, 20, "m20", 0);
    EXPECT_EQ(queue->count, 19);
    EXPECT_EQ(text_at(0), "m2");
}

TEST_F(Message_queue, ACallbackAnsweringZeroKeepsTheTextOut)
{
    queue = event_message_handler_new(20, [](std::int32_t, const char* text, std::int32_t) {
        return std::string(text) == "quiet" ? 0 : 250;
    });
    EXPECT_EQ(event_message_post(queue, 1, "quiet", 0), 0);
    EXPECT_EQ(queue->count, 0);
    EXPECT_EQ(event_message_post(queue, 1, "loud", 0), 250);
    EXPECT_EQ(queue->count, 1);
    EXPECT_EQ(reinterpret_cast<const Event_message*>(queue->messages->next->data)->expiry, 1250);
}

TEST_F(Message_queue, ALongTextIsCutTo127Characters)
{
    queue = event_message_handler_new(4, nullptr);
    const std::string text(200, 'x');
    event_message_post(queue, 1, text.c_str(), 0);
    EXPECT_EQ(text_at(0), std::string(127, 'x'));
}

}  // namespace
