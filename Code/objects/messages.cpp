/*
 * Keeps a queue of timed messages and draws each as a number with a text beside it. Posting asks
 * the handler's callback for a duration, stamps the expiry from game_clock and appends at the
 * tail, so the head is the oldest. Expired messages are removed only while drawing. List nodes
 * carry the message pointers as integers, and the handler's count has to change with every link
 * and unlink.
 */
#include "Code/objects/messages.h"

#include <cstring>

#include "core/list.h"
#include "core/pool.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/draw2d.h"
#include "Graph/fixfont.h"
#include "Graph/gsurface.h"

namespace {

constexpr sColour message_colour{0, 255, 0, 255};

std::int32_t default_duration(std::int32_t, const char*, std::int32_t)
{
    return EVENT_MESSAGE_DEFAULT_DURATION;
}

Event_message* message_of(const sList_node* node)
{
    return reinterpret_cast<Event_message*>(node->data);
}

void drop_oldest(Event_message_handler* handler)
{
    // The list is circular with the handler's node as its head, so an empty list points back to
    // itself.
    sList_node* oldest = handler->messages->next;
    if (oldest == handler->messages)
        return;
    block_free(message_of(oldest), sizeof(Event_message));
    list_unlink(oldest);
    --handler->count;
}

}  // namespace

Event_message_handler* event_message_handler_new(std::int32_t capacity, Event_message_duration callback)
{
    auto* handler = static_cast<Event_message_handler*>(block_alloc(sizeof(Event_message_handler)));
    if (!handler)
        stop("Unable to allocate Event_message_handler memory");
    handler->capacity = capacity;
    handler->count = 0;
    handler->messages = list_new();
    handler->duration = callback ? callback : default_duration;
    return handler;
}

void event_message_handler_free(Event_message_handler* handler)
{
    if (!handler)
        return;
    // Relies on the count matching the list: if it were too high, this loop would never end.
    while (handler->count > 0)
        drop_oldest(handler);
    list_free(handler->messages);
    block_free(handler, sizeof(Event_message_handler));
}

std::int32_t event_message_post(Event_message_handler* handler, std::int32_t value, const char* text,
                                std::int32_t parameter)
{
    if (!text)
        text = "";
    // The callback can suppress a message by answering 0; nothing is allocated then.
    const std::int32_t duration = handler->duration(value, text, parameter);
    if (duration == 0)
        return 0;
    auto* message = static_cast<Event_message*>(block_alloc(sizeof(Event_message)));
    if (!message)
        stop("Unable to allocate Event_message memory");
    message->value = value;
    std::strncpy(message->text, text, EVENT_MESSAGE_TEXT - 1);
    // strncpy writes no terminator when the text fills the space, so longer texts are cut here.
    message->text[EVENT_MESSAGE_TEXT - 1] = 0;
    message->parameter = parameter;
    message->expiry = game_clock + duration;
    list_push_tail(reinterpret_cast<std::uintptr_t>(message), handler->messages);
    if (++handler->count >= handler->capacity)
        drop_oldest(handler);
    return duration;
}

std::int32_t event_messages_draw(Event_message_handler* handler, std::int32_t x, std::int32_t y)
{
    for (sList_node* n = handler->messages->next; n != handler->messages; n = n->next) {
        Event_message* message = message_of(n);
        // A message posted at 1000 for 300 is still drawn at 1300 and goes at 1301. It takes up no
        // line, so later ones move up.
        if (message->expiry < game_clock) {
            block_free(message, sizeof(Event_message));
            n = list_unlink(n);
            --handler->count;
            continue;
        }
        draw_number(message->value, x, y, &message_colour);
        if (font_current())
            font_draw_text(x + EVENT_MESSAGE_TEXT_OFFSET, y, message->text, &message_colour);
        y += EVENT_MESSAGE_LINE_STEP;
    }
    return y;
}
