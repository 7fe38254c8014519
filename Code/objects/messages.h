// The on-screen message queue: a bounded queue of short timed texts, each
// drawn with a number beside it until its expiry time on the game clock.
// The robots keep one for their navigation diagnostics; the level frame
// draws it in a debug overlay.
//
// A post that fills the queue to its capacity drops the oldest message, so at
// most capacity - 1 messages are held after any post. Expired messages are
// dropped as the queue is drawn. Allocation failures stop the program.
// Main thread only.
#pragma once

#include <cstdint>

struct sList_node;

constexpr int EVENT_MESSAGE_TEXT = 128;  // at most 127 characters and the NUL
constexpr std::int32_t EVENT_MESSAGE_DEFAULT_DURATION = 500;  // hundredths of a second
constexpr std::int32_t EVENT_MESSAGE_LINE_STEP = 12;
constexpr std::int32_t EVENT_MESSAGE_TEXT_OFFSET = 77;

// (value, text, parameter) -> duration in hundredths of a second; 0 keeps the
// message out of the queue.
using Event_message_duration = std::int32_t (*)(std::int32_t value, const char* text, std::int32_t parameter);

struct Event_message {
    std::int32_t value;  // drawn as a number before the text
    char text[EVENT_MESSAGE_TEXT];
    std::int32_t parameter;
    std::int32_t expiry;  // game clock at which the message is dropped
};

struct Event_message_handler {
    std::int32_t capacity;
    std::int32_t count;
    sList_node* messages;  // Event_message pointers, oldest first
    Event_message_duration duration;
};

// A null callback means the default one (500 for every message).
Event_message_handler* event_message_handler_new(std::int32_t capacity, Event_message_duration callback);
void event_message_handler_free(Event_message_handler* handler);
// Answers the duration, 0 when the message was not posted.
std::int32_t event_message_post(Event_message_handler* handler, std::int32_t value, const char* text,
                                std::int32_t parameter);
// Drops the expired messages and draws the others from (x, y) down, in the
// current fixed-height font; answers the y below the last line drawn.
std::int32_t event_messages_draw(Event_message_handler* handler, std::int32_t x, std::int32_t y);
