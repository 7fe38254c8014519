/*
 * Keeps all state of a network game session in one Netplay block and drives the plat_net transport
 * with it. The order of calls is netplay_init, netplay_select_provider, an enumeration if sessions
 * are to be listed, create or join, then sending, flushing and receiving until netplay_shutdown.
 * Broadcasts gather in queue buffers, one per set of send flags, and the receiving side takes
 * these apart again and hands each entry to the handler of its type. When a record check is set,
 * messages relayed for others are held and what passed is gathered in onward, which
 * netplay_receive sends on. Most failures leave their code in last_result, which
 * netplay_error_text turns into words.
 */
#include "framework/netplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/pool.h"

namespace {

// The block in use until netplay_use names another; a null there comes back to this one. Every
// function below works on whatever state points to at the time, so each block needs its own init
// and shutdown.
Netplay default_state;
Netplay* state = &default_state;

constexpr std::uint32_t OPEN_PLAYERS_FLAGS = 0x98;  // players of a session not joined

// A list node carries its record as an integer word, which word_of makes and this turns back. The
// lists are circular with the list node itself as the end mark, so a walk starts at list->next and
// stops when it is back at list.
template <typename T>
T* record(std::uintptr_t data)
{
    return reinterpret_cast<T*>(data);
}

std::uintptr_t word_of(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// Writes the low byte first whatever the machine's own order and needs no alignment: 0x01020304
// becomes 04 03 02 01. get_u32 is its inverse, so both ends of the wire agree.
void put_u32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Copies a name into its room, cut to room - 1 characters and terminated. The
// source may be a fixed room of a received message, perhaps not terminated:
// its text ends by the room's last byte.
void copy_name(char* room, std::size_t size, const char* name, std::size_t source_room = std::size_t(-1))
{
    // The limit is the smaller room less one: a room of 8 and a source room of 20 give at most 7
    // characters. A null name gives an empty one. The memset then clears the whole rest of the
    // room, at least one byte, which is both the terminator and the removal of an older, longer
    // name.
    std::size_t n = name ? strnlen(name, std::min(size, source_room) - 1) : 0;
    std::memcpy(room, name, n);
    std::memset(room + n, 0, size - n);
}

// Frees a player list's records and the list, sparing the local player record.
void free_players(sList_node* list)
{
    if (!list)
        return;
    // The local record lies inside the Netplay block and did not come from the pool, so it is told
    // apart by its address. The caller's pointer is not cleared here; whoever keeps it must set it
    // to null or replace it.
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* p = record<sNet_player>(n->data);
        if (p != &state->local)
            block_free(p, sizeof(sNet_player));
    }
    list_free(list);
}

void free_sessions()
{
    sList_node* list = state->sessions;
    // The member is cleared before the records go. A null list is also the signal session_callback
    // leaves for netplay_enum_sessions when memory ran out.
    state->sessions = nullptr;
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* s = record<sNet_session>(n->data);
        free_players(s->players);
        block_free(s, sizeof(sNet_session));
    }
    list_free(list);
}

void free_providers()
{
    sList_node* list = state->providers;
    state->providers = nullptr;
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* p = record<sNet_provider>(n->data);
        // The name came from strdup and goes back to the C heap, while the record goes back to the
        // pool with the size it was taken with.
        std::free(p->name);
        block_free(p, sizeof(sNet_provider));
    }
    list_free(list);
}

void free_handlers()
{
    sList_node* list = state->handlers;
    state->handlers = nullptr;
    if (!list)
        return;
    for (sList_node* n = list->next; n != list; n = n->next)
        block_free(record<Net_handler>(n->data), sizeof(Net_handler));
    list_free(list);
}

void free_receive_buffer()
{
    // block_free is given the size of the allocation, so each capacity must change together with
    // its pointer. The null receive_buffer left behind is how walk_queue_buffer and
    // netplay_receive notice that a handler called netplay_shutdown.
    if (state->receive_buffer)
        block_free(state->receive_buffer, state->receive_capacity);
    state->receive_buffer = nullptr;
    state->receive_capacity = 0;
    if (state->scratch)
        block_free(state->scratch, state->scratch_capacity);
    state->scratch = nullptr;
    state->scratch_capacity = 0;
}

// Leaves the selected provider: its sessions, its play object.
void drop_provider()
{
    free_sessions();
    plat_net_release(state->dp);
    // A null dp tells netplay_set_record_check that there is no play object to inform, and a null
    // provider makes netplay_enum_sessions refuse.
    state->dp = nullptr;
    state->provider = nullptr;
}

bool provider_callback(const Net_guid& guid, const char* name, std::uint32_t major, std::uint32_t minor,
                       void* context)
{
    auto* s = static_cast<Netplay*>(context);
    auto* p = static_cast<sNet_provider*>(block_calloc(sizeof(sNet_provider)));
    char* copy = p ? strdup(name) : nullptr;
    // Either allocation may have failed. The half-made record is not in the list yet and is freed
    // by itself; then the whole list goes, and netplay_init reads the null providers as out of
    // memory even when the enumeration itself reports success.
    if (!copy) {
        if (p)
            block_free(p, sizeof(sNet_provider));
        free_providers();
        return false;
    }
    p->guid = guid;
    p->name = copy;
    p->major = major;
    p->minor = minor;
    list_push_head(word_of(p), s->providers);
    return true;
}

// The context is the application identifier asked for, or null for any.
bool session_callback(const Net_session_desc* desc, void* context, std::uint32_t flags)
{
    // Returning false ends the enumeration, returning true asks for the next session. The list is
    // tested as well because an earlier call may have freed it for want of memory.
    if ((flags & NET_ENUM_TIMED_OUT) || !desc || !state->sessions)
        return false;
    // Only a session that advertises the application's identifier is listed.
    if (const auto* application = static_cast<const Net_guid*>(context); application && !(desc->guid == *application))
        return true;
    // A session can be reported more than once. It is matched by its session id and its record
    // refreshed in place, so the list holds one record per session.
    sNet_session* found = nullptr;
    for (sList_node* n = state->sessions->next; n != state->sessions; n = n->next)
        if (record<sNet_session>(n->data)->desc.session_id == desc->session_id)
            found = record<sNet_session>(n->data);
    if (!found) {
        found = static_cast<sNet_session*>(block_calloc(sizeof(sNet_session)));
        if (!found) {
            free_sessions();
            return false;
        }
        list_push_head(word_of(found), state->sessions);
    }
    // A refreshed record loses its old player list; netplay_enum_sessions fills a new one once the
    // sessions are all in.
    free_players(found->players);
    found->desc = *desc;
    found->players = nullptr;
    return true;
}

// The context is the address of the list pointer, not the list, for two reasons: running out of
// memory must reach the caller as a null list, and comparing that address with &state->players
// shows whether the joined session or a merely listed one is being read.
bool player_callback(std::uint32_t id, const char* first_name, const char* second_name, std::uint32_t flags,
                     void* context)
{
    auto** list = static_cast<sList_node**>(context);
    if (id == 0)
        return true;
    // A known id is updated in place. For the joined session this finds the local record, which is
    // put in the list before the enumeration, so the local player does not get a second record.
    sNet_player* p = nullptr;
    for (sList_node* n = (*list)->next; n != *list; n = n->next)
        if (record<sNet_player>(n->data)->id == id)
            p = record<sNet_player>(n->data);
    if (!p) {
        p = static_cast<sNet_player*>(block_calloc(sizeof(sNet_player)));
        if (!p) {
            free_players(*list);
            *list = nullptr;
            return false;
        }
        list_push_head(word_of(p), *list);
    }
    p->id = id;
    copy_name(p->first_name, sizeof p->first_name, first_name);
    copy_name(p->second_name, sizeof p->second_name, second_name);
    // The host is noted for the joined session alone; the hosts of sessions that are just listed
    // must not overwrite it.
    if ((flags & NET_PLAYER_SESSION_HOST) && list == &state->players)
        state->session_host = id;
    return true;
}

// The flags must match a queue's exactly; a combination that netplay_open_session set up no queue
// for gives null, and netplay_send then refuses the message.
Net_queue* queue_for(std::uint32_t flags)
{
    for (Net_queue& q : state->queues)
        if (q.flags == flags)
            return &q;
    return nullptr;
}

bool send_queue(Net_queue& q)
{
    state->last_result = plat_net_send(state->dp, state->local.id, 0, q.flags, q.buffer, q.used);
    // The buffer is emptied only after the transport took it. On failure count and fill stay as
    // they were, so the same entries go out with the next attempt. The mark in byte 0 stays for
    // the next round.
    if (state->last_result != NET_OK)
        return false;
    q.buffer[1] = 0;
    q.used = NET_QUEUE_HEAD;
    return true;
}

void call_handler(std::int32_t type, std::uint32_t sender, std::uint8_t* message, std::uint32_t length)
{
    Net_handler* h = netplay_find_handler(type);
    if (!h || !h->function)
        return;
    // The transport's own message number is overwritten with the wrapper's type, so a handler sees
    // one numbering. Callers have checked that there are at least four bytes, and must read what
    // they need from the start of the message beforehand.
    put_u32(message, std::uint32_t(type));
    h->function(sender, message, length);
}

// A copy of a queue entry's message in aligned storage of our own.
std::uint8_t* aligned_copy(const std::uint8_t* message, std::uint32_t length)
{
    // The scratch block grows in steps of 8 and does not shrink: a length of 13 gives (13 + 7) &
    // ~7 = 16. The old content is not carried over, since each entry overwrites it. A handler must
    // therefore not keep the pointer past its return.
    if (length > state->scratch_capacity) {
        const std::uint32_t size = (length + 7) & ~7u;
        auto* grown = static_cast<std::uint8_t*>(block_alloc(size));
        if (!grown)
            return nullptr;
        if (state->scratch)
            block_free(state->scratch, state->scratch_capacity);
        state->scratch = grown;
        state->scratch_capacity = size;
    }
    std::memcpy(state->scratch, message, length);
    return state->scratch;
}

// Types 1 to 3 are made here from the transport's own messages; a player
// sending one is not believed.
bool system_type(std::uint32_t type)
{
    return type >= std::uint32_t(NET_MSG_PLAYER_ADDED) && type <= std::uint32_t(NET_MSG_SESSION_LOST);
}

// Hands a record to its handler; true when the handler did not refuse it.
bool handle_record(Net_handler_function function, std::uint32_t sender, std::uint8_t* message, std::uint32_t length)
{
    // The flag is cleared before every call, so a refusal counts for this one record and not for
    // those after it. The handler refuses by calling netplay_refuse_record while it runs.
    state->refused = false;
    function(sender, message, length);
    return !state->refused;
}

// A queue buffer's walk: each entry to its handler, or, for a message that
// only passes through this machine, to the game's check; the entries that
// passed are gathered in onward while collecting.
void walk_queue_buffer(std::uint32_t sender, const std::uint8_t* buffer, std::uint32_t length, bool passing)
{
    // Onward starts as an empty queue buffer, mark and a count of 0, and has the same layout as
    // what netplay_send builds. Each gathered entry adds to the count, which cannot overflow its
    // byte because the incoming count was a byte too.
    if (state->collecting)
        state->onward.assign({NET_QUEUE_MARK, 0});
    const std::uint32_t count = buffer[1];
    std::size_t at = NET_QUEUE_HEAD;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: both callers make sure of the queue head, and the size test
        // below keeps at within length after every step. On an early return, entries already
        // gathered stay in onward and are still sent on.
        if (length - at < NET_ENTRY_HEAD) {
            ++state->dropped;  // fewer entries than counted
            return;
        }
        const std::uint32_t type = get_u32(buffer + at);
        const std::uint32_t size = get_u32(buffer + at + 4);
        // A message needs four bytes because the type is written over its start. The upper bound
        // is what is left behind the entry head: with 50 bytes left there, a size of 51 is
        // dropped. Nothing after a bad size can be located, so the walk ends.
        if (size < 4 || size > length - at - NET_ENTRY_HEAD) {
            ++state->dropped;
            return;
        }
        const std::uint8_t* message = buffer + at + NET_ENTRY_HEAD;
        at += NET_ENTRY_HEAD + size;
        if (system_type(type)) {
            ++state->dropped;
            continue;
        }
        // A message in passing needs no handler here, as the game's check judges it. In a message
        // that is also for this machine, an entry without a handler is skipped before the
        // gathering, so it does not go on either.
        Net_handler* h = passing ? nullptr : netplay_find_handler(std::int32_t(type));
        if (!passing && (!h || !h->function))
            continue;
        // Entries follow a two-byte queue head and their sizes are not rounded, so a message can
        // start at any address. The copy gives handlers an aligned one and leaves the received
        // bytes alone.
        std::uint8_t* copy = aligned_copy(message, size);
        if (!copy)
            return;
        put_u32(copy, type);
        const bool passed =
            passing ? state->record_check(sender, copy, size) : handle_record(h->function, sender, copy, size);
        if (!state->receive_buffer)
            return;  // the handler shut the wrapper down
        // The entry is taken from the received buffer with its head, not from the copy, so
        // whatever the handler wrote into its message does not travel on.
        if (passed && state->collecting) {
            state->onward.insert(state->onward.end(), message - NET_ENTRY_HEAD, message + size);
            ++state->onward[1];
        }
    }
    if (at != length)
        ++state->dropped;  // bytes behind the counted entries
}

// A player's message for another machine's player that this host only
// passes on: what of it passes the game's check is gathered in onward.
void check_passing(std::uint32_t sender, const std::uint8_t* message, std::uint32_t length)
{
    // A queue buffer is known by its first byte. A directly sent message begins with the low byte
    // of its type, so no such type may have a low byte equal to NET_QUEUE_MARK. netplay_dispatch
    // relies on the same rule.
    if (length >= NET_QUEUE_HEAD && message[0] == NET_QUEUE_MARK) {
        walk_queue_buffer(sender, message, length, true);
        return;
    }
    if (length < 4 || system_type(get_u32(message))) {
        ++state->dropped;
        return;
    }
    if (state->record_check(sender, message, length))
        state->onward.assign(message, message + length);
}

}  // namespace

Netplay* netplay_state()
{
    return state;
}

void netplay_use(Netplay* s)
{
    state = s ? s : &default_state;
}

bool netplay_init()
{
    // The handler list marks the first half of the set-up as done and the provider list the
    // second, so a repeated call does no work twice. A receive buffer that is already large enough
    // is kept.
    if (!state->handlers) {
        if (state->receive_capacity < NET_RECEIVE_START) {
            free_receive_buffer();
            state->receive_buffer = static_cast<std::uint8_t*>(block_alloc(NET_RECEIVE_START));
            if (!state->receive_buffer) {
                state->last_result = NET_OUT_OF_MEMORY;
                return false;
            }
            state->receive_capacity = NET_RECEIVE_START;
        }
        state->handlers = list_new();
    }
    if (state->providers)
        return true;
    state->providers = list_new();
    state->last_result = plat_net_enum_providers(provider_callback, state);
    // Success with a null list means provider_callback ran out of memory. An empty list is no
    // failure: the call returns true and last_result alone tells that no provider was found.
    if (state->last_result == NET_OK) {
        if (!state->providers)
            state->last_result = NET_OUT_OF_MEMORY;
        else if (list_count(state->providers) == 0)
            state->last_result = NET_NO_SESSIONS;  // no provider reports "no sessions"
        if (state->providers)
            return true;
    }
    // A failure undoes both halves, so a later call starts afresh and handlers must be added
    // again.
    free_providers();
    free_receive_buffer();
    free_handlers();
    return false;
}

sNet_provider* netplay_next_provider(sNet_provider* provider)
{
    if (!state->providers)
        return nullptr;
    return record<sNet_provider>(list_next_after(word_of(provider), state->providers));
}

bool netplay_select_provider(sNet_provider* provider)
{
    if (state->session_open || !provider)
        return false;
    // Choosing the current provider again keeps its play object and its session list. Another
    // choice drops both, and with them every session pointer handed out before. While a session is
    // open no change is possible.
    if (provider == state->provider)
        return true;
    if (state->provider)
        drop_provider();
    state->last_result = plat_net_create(provider->guid, &state->dp);
    if (state->last_result != NET_OK)
        return false;
    // A check set before there was a play object takes effect here; one set afterwards is passed
    // on by netplay_set_record_check. Either order of calls works.
    plat_net_set_relay_hold(state->dp, state->record_check != nullptr);
    state->provider = provider;
    state->caps = Net_caps{};
    state->caps.size = sizeof(Net_caps);
    // A failed capability query does not undo the choice; it shows in last_result only. The
    // max_buffer_size read here later sets the size of the send queues.
    state->last_result = plat_net_get_caps(state->dp, &state->caps);
    return true;
}

void netplay_close_provider()
{
    if (state->provider && !state->session_open)
        drop_provider();
}

bool netplay_enum_sessions(const Net_guid* application, std::uint32_t flags, std::uint32_t timeout_ms)
{
    if (!state->provider)
        return false;
    // Each enumeration builds a new list, so pointers from netplay_next_session are dead after
    // this call. A session to be joined must be joined before the next refresh.
    free_sessions();
    state->sessions = list_new();
    Net_session_desc desc{};
    desc.size = NET_SESSION_DESC_BYTES;
    if (application)
        desc.guid = *application;
    state->last_result = plat_net_enum_sessions(state->dp, &desc, timeout_ms, session_callback,
                                                const_cast<Net_guid*>(application), flags);
    // Success with a null list is how session_callback reports that memory ran out; without this
    // test the loop below would walk a null list.
    if (state->last_result == NET_OK && !state->sessions)
        state->last_result = NET_OUT_OF_MEMORY;
    // Finding no sessions counts as success and keeps the empty list, so netplay_next_session can
    // still be called. Any other failure leaves no list.
    if (state->last_result != NET_OK && state->last_result != NET_NO_SESSIONS)
        free_sessions();
    if (state->last_result == NET_OK) {
        for (sList_node* n = state->sessions->next; n != state->sessions; n = n->next) {
            auto* s = record<sNet_session>(n->data);
            // Players are asked for after the session enumeration has ended, one session at a
            // time. If that fails, the session stays listed with a null player list, which readers
            // must allow for.
            s->players = list_new();
            const std::int32_t r = plat_net_enum_players(state->dp, s->desc.session_id, player_callback,
                                                         &s->players, OPEN_PLAYERS_FLAGS);
            if (r != NET_OK && r != NET_NO_PLAYERS) {
                free_players(s->players);
                s->players = nullptr;
            }
        }
    }
    return state->last_result == NET_OK || state->last_result == NET_NO_SESSIONS;
}

sNet_session* netplay_next_session(sNet_session* session)
{
    if (!state->sessions)
        return nullptr;
    return record<sNet_session>(list_next_after(word_of(session), state->sessions));
}

void netplay_make_session_desc(Net_session_desc* desc, const Net_guid* application, const char* name,
                               std::uint32_t max_players, const char* user_text, std::uint32_t user1,
                               std::uint32_t user2, std::uint32_t user3, std::uint32_t user4)
{
    // Size and flags stay zero here; netplay_create_session fills them in. Clearing first also
    // leaves the identifier and the user text empty when they are not given.
    std::memset(desc, 0, sizeof *desc);
    if (application)
        desc->guid = *application;
    copy_name(desc->name, sizeof desc->name, name);
    desc->max_players = max_players;
    if (user_text)
        copy_name(desc->user_field, sizeof desc->user_field, user_text);
    desc->user[0] = user1;
    desc->user[1] = user2;
    desc->user[2] = user3;
    desc->user[3] = user4;
}

bool netplay_create_session(const Net_session_desc* desc, const char* first_name, const char* second_name)
{
    if (state->session_open || !desc)
        return false;
    // The description is copied, so the caller's may go after the call. The flags set here are
    // what netplay_open_session passes to the transport as the way to open, and they are the
    // difference between creating and joining.
    state->session = *desc;
    state->session.size = NET_SESSION_DESC_BYTES;
    state->session.flags = NET_OPEN_CREATE;
    return netplay_open_session(first_name, second_name);
}

bool netplay_join_session(const sNet_session* session, const char* first_name, const char* second_name)
{
    if (state->session_open || !session)
        return false;
    state->session = session->desc;
    state->session.flags = NET_OPEN_JOIN;
    return netplay_open_session(first_name, second_name);
}

bool netplay_open_session(const char* first_name, const char* second_name)
{
    if (state->session_open)
        return false;
    state->last_result = plat_net_open(state->dp, &state->session, state->session.flags);
    if (state->last_result != NET_OK)
        return false;
    std::uint32_t id = 0;
    state->last_result = plat_net_create_player(state->dp, &id, first_name, second_name);
    // A session without a local player is of no use, since every send names the local id as
    // sender; so the session is closed again.
    if (state->last_result != NET_OK) {
        plat_net_close(state->dp);
        return false;
    }
    state->local = sNet_player{};
    // This must come before the enumeration, during which player_callback fills it in. Cleared
    // later, the host would be lost; not cleared, an id from an earlier session could remain.
    state->session_host = 0;
    state->local.id = id;
    copy_name(state->local.first_name, sizeof state->local.first_name, first_name);
    copy_name(state->local.second_name, sizeof state->local.second_name, second_name);

    state->players = list_new();
    // The local record goes in first so that player_callback finds its id and updates it instead
    // of allocating another.
    list_push_head(word_of(&state->local), state->players);
    const std::int32_t r = plat_net_enum_players(state->dp, 0, player_callback, &state->players, 0);
    if (r != NET_OK && r != NET_NO_PLAYERS) {
        state->last_result = r;
        free_players(state->players);
        state->players = nullptr;
    }
    // Both ways of failing meet here: an error from the enumeration, cleaned up just above, and a
    // list that player_callback itself freed for want of memory.
    if (!state->players) {
        plat_net_close(state->dp);
        return false;
    }
    state->session_open = true;
    for (sList_node* n = state->players->next; n != state->players; n = n->next) {
        auto* p = record<sNet_player>(n->data);
        p->caps = Net_caps{};
        p->caps.size = sizeof(Net_caps);
        state->last_result = plat_net_get_player_caps(state->dp, p->id, &p->caps);
    }
    const std::uint32_t order[3] = {NET_SEND_GUARANTEED, NET_SEND_TRY_ONCE, 0};
    // All three queues are reset before the first buffer is allocated, so when an allocation fails
    // and the loop below stops, the rest hold null and netplay_send refuses them. The session
    // still opens, and messages to a single player still go out directly. The order here is also
    // the order of flushing.
    for (int i = 0; i < 3; ++i)
        state->queues[i] = Net_queue{0, 0, order[i], nullptr};
    for (Net_queue& q : state->queues) {
        q.capacity = state->caps.max_buffer_size;
        q.buffer = q.capacity > NET_QUEUE_HEAD ? static_cast<std::uint8_t*>(block_alloc(q.capacity)) : nullptr;
        if (!q.buffer) {
            q.capacity = 0;
            break;  // the remaining queues keep no buffer
        }
        q.buffer[0] = NET_QUEUE_MARK;
        q.buffer[1] = 0;
        q.used = NET_QUEUE_HEAD;
    }
    return true;
}

// Adds players not yet known and refreshes the names of the others. It does not remove those who
// left; that happens when netplay_dispatch handles their delete message.
bool netplay_enum_players()
{
    if (!state->session_open)
        return false;
    if (!state->players) {
        state->players = list_new();
        list_push_head(word_of(&state->local), state->players);
    }
    state->last_result = plat_net_enum_players(state->dp, 0, player_callback, &state->players, 0);
    // A null list means that player_callback ran out of memory and freed it. A list with just the
    // local player takes its place, and record pointers obtained earlier are dead.
    if (!state->players) {
        state->players = list_new();
        list_push_head(word_of(&state->local), state->players);
        return false;
    }
    return state->last_result == NET_OK || state->last_result == NET_NO_PLAYERS;
}

sNet_player* netplay_next_player(sNet_player* player)
{
    if (!state->session_open || !state->players)
        return nullptr;
    return record<sNet_player>(list_next_after(word_of(player), state->players));
}

sNet_player* netplay_find_player(std::uint32_t id)
{
    if (!state->session_open || !state->players)
        return nullptr;
    for (sList_node* n = state->players->next; n != state->players; n = n->next)
        if (record<sNet_player>(n->data)->id == id)
            return record<sNet_player>(n->data);
    return nullptr;
}

bool netplay_is_session_host(std::uint32_t id)
{
    // The id must also still belong to a listed player, so once the host has left the answer is
    // false although session_host keeps the old id. An id of 0 is no player.
    return id && id == state->session_host && netplay_find_player(id);
}

bool netplay_add_player(std::uint32_t id, const char* short_name, const char* long_name)
{
    if (!state->players)
        return false;
    // A player already listed, for instance through an enumeration that ran before the message
    // arrived, counts as added and keeps its record and names.
    for (sList_node* n = state->players->next; n != state->players; n = n->next)
        if (record<sNet_player>(n->data)->id == id)
            return true;
    auto* p = static_cast<sNet_player*>(block_calloc(sizeof(sNet_player)));
    if (!p) {
        state->last_result = NET_OUT_OF_MEMORY;
        return false;
    }
    list_push_head(word_of(p), state->players);
    // The names come from another machine, in rooms of 20 and 52 bytes.
    copy_name(p->first_name, sizeof p->first_name, short_name, NET_SECOND_NAME_ROOM);
    copy_name(p->second_name, sizeof p->second_name, long_name, NET_FIRST_NAME_ROOM);
    p->id = id;
    p->caps.size = sizeof(Net_caps);
    state->last_result = plat_net_get_player_caps(state->dp, id, &p->caps);
    return true;
}

bool netplay_drop_player(std::uint32_t id)
{
    // The local player cannot be dropped this way; netplay_shutdown removes it. The record of
    // another stays in the list until the transport's delete message reaches netplay_dispatch.
    if (!state->session_open || id == state->local.id || !netplay_find_player(id))
        return false;
    state->last_result = plat_net_destroy_player(state->dp, id);
    return state->last_result == NET_OK;
}

bool netplay_block_new_players(bool block)
{
    if (!state->session_open)
        return false;
    state->last_result = plat_net_enable_new_players(state->dp, !block);
    return state->last_result == NET_OK;
}

bool netplay_add_handler(std::int32_t type, Net_handler_function function)
{
    if (!state->handlers)
        return false;
    // There is one record per type, so a second call replaces the function. A null function keeps
    // the record but makes dispatch skip the type.
    if (Net_handler* h = netplay_find_handler(type)) {
        h->function = function;
        return true;
    }
    auto* h = static_cast<Net_handler*>(block_alloc(sizeof(Net_handler)));
    if (!h) {
        state->last_result = NET_OUT_OF_MEMORY;
        return false;
    }
    h->type = type;
    h->function = function;
    list_push_head(word_of(h), state->handlers);
    return true;
}

Net_handler* netplay_find_handler(std::int32_t type)
{
    if (!state->handlers)
        return nullptr;
    for (sList_node* n = state->handlers->next; n != state->handlers; n = n->next)
        if (record<Net_handler>(n->data)->type == type)
            return record<Net_handler>(n->data);
    return nullptr;
}

// The first four bytes of the message belong to the type, so callers must leave them free. True
// for a queued message means it was taken, not sent: it leaves with netplay_flush_queues or when
// the queue fills up.
bool netplay_send(std::uint32_t destination, std::int32_t type, void* message, std::uint32_t length,
                  std::uint32_t flags)
{
    if (!state->session_open || !message || length < 4)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(message);
    // A message to one player or of high priority skips the queues, and the type is written into
    // the caller's buffer. A queued one carries its type in the entry head, and walk_queue_buffer
    // writes it into the message on arrival.
    if (destination != 0 || flags == NET_SEND_HIGH_PRIORITY) {
        put_u32(bytes, std::uint32_t(type));
        state->last_result = plat_net_send(state->dp, state->local.id, destination, flags, bytes, length);
        return state->last_result == NET_OK;
    }
    Net_queue* q = queue_for(flags);
    if (!q || !q->buffer)
        return false;
    // The entry sits behind the queue's own two bytes: it must fit with them.
    if (std::uint64_t(length) + NET_ENTRY_HEAD + NET_QUEUE_HEAD > q->capacity)
        return false;
    // With a capacity of 1000 and 900 bytes used, a message of 200 does not fit even before its
    // head is counted, so the queue is sent first and the entry begins a fresh buffer. The test
    // above has made sure it fits an empty one. The sums are made in 64 bits because a huge length
    // would wrap in 32 and seem to fit.
    if (std::uint64_t(q->used) + NET_ENTRY_HEAD + length > q->capacity || q->buffer[1] >= NET_QUEUE_MAX_ENTRIES) {
        if (!send_queue(*q))
            return false;  // the queue keeps what it had; this message is not taken
    }
    std::uint8_t* entry = q->buffer + q->used;
    put_u32(entry, std::uint32_t(type));
    put_u32(entry + 4, length);
    put_u32(entry + 8, 0);
    std::memcpy(entry + NET_ENTRY_HEAD, bytes, length);
    q->buffer[1] = std::uint8_t(q->buffer[1] + 1);
    q->used += NET_ENTRY_HEAD + length;
    return true;
}

bool netplay_flush_queues()
{
    if (!state->session_open)
        return false;
    // Stops at the first queue that cannot be sent. That queue and those behind it keep their
    // entries for the next call, and the transport's flush below is not reached.
    for (Net_queue& q : state->queues)
        if (q.buffer && q.buffer[1] != 0 && !send_queue(q))
            return false;
    // What the frame sent leaves now, a datagram for each machine.
    plat_net_flush(state->dp);
    return true;
}

// A sender of 0 is the transport itself, whose messages keep the player list up to date; anything
// else comes from a player. The result says whether receiving may go on, so malformed, unknown and
// unhandled messages return true and do not stop the messages behind them. False comes from a lost
// session or a player that could not be added.
bool netplay_dispatch(std::uint32_t sender, std::uint8_t* message, std::uint32_t length)
{
    if (sender == 0) {
        if (length < 4) {
            ++state->dropped;
            return true;
        }
        switch (get_u32(message)) {
        case NET_SYS_ADD_PLAYER: {
            if (length < NET_SYS_ADD_PLAYER_BYTES) {
                ++state->dropped;
                return true;
            }
            if (get_u32(message + 4) != 1)
                return true;  // a group
            const std::uint32_t id = get_u32(message + 8);
            const bool added = netplay_add_player(id, reinterpret_cast<const char*>(message + NET_SYS_SHORT_NAME_AT),
                                                  reinterpret_cast<const char*>(message + NET_SYS_LONG_NAME_AT));
            // The count is read before call_handler overwrites the start of the message and before
            // the handler can change the rest. The player is listed by then, so the handler can
            // look it up.
            state->session.current_players = get_u32(message + NET_SYS_CURRENT_AT);
            call_handler(NET_MSG_PLAYER_ADDED, 0, message, length);
            return added;
        }
        case NET_SYS_DELETE_PLAYER: {
            if (length < NET_SYS_DELETE_PLAYER_BYTES) {
                ++state->dropped;
                return true;
            }
            // The id is taken out first because the handler may write into the message. The
            // handler may also shut the wrapper down, which is why the player list is tested again
            // after it.
            const std::uint32_t id = get_u32(message + 4);
            call_handler(NET_MSG_PLAYER_DELETED, 0, message, length);
            // The handler still found the leaving player; now it goes.
            if (state->players) {
                for (sList_node* n = state->players->next; n != state->players; n = n->next) {
                    auto* p = record<sNet_player>(n->data);
                    if (p->id != id)
                        continue;
                    list_unlink(n);
                    if (p != &state->local)
                        block_free(p, sizeof(sNet_player));
                    // The loop must end here, since its step would read the next link of a node
                    // just taken out of the list.
                    break;
                }
            }
            // The count is unsigned, so taking one from zero would wrap to a huge number.
            if (state->session.current_players > 0)
                --state->session.current_players;
            return true;
        }
        case NET_SYS_SESSION_LOST:
            call_handler(NET_MSG_SESSION_LOST, 0, message, length);
            return false;
        default:
            return true;
        }
    }
    if (length >= 1 && message[0] == NET_QUEUE_MARK) {
        if (length < NET_QUEUE_HEAD) {
            ++state->dropped;
            return true;
        }
        walk_queue_buffer(sender, message, length, false);
        return true;
    }
    if (length < 4 || system_type(get_u32(message))) {
        ++state->dropped;
        return true;
    }
    Net_handler* h = netplay_find_handler(std::int32_t(get_u32(message)));
    if (!h || !h->function)
        return true;
    if (!state->collecting) {
        h->function(sender, message, length);
        return true;
    }
    // The handler may write into the message: what goes on is kept first.
    state->onward.assign(message, message + length);
    // A refused message empties onward, and netplay_receive then has nothing to send on. A type
    // without a handler has returned above, so it is not passed on either.
    if (!handle_record(h->function, sender, message, length))
        state->onward.clear();
    return true;
}

// Setting a check makes this machine hold relayed messages until they are judged; null ends that.
// netplay_shutdown clears it, so it must be set again for the next use.
void netplay_set_record_check(Net_record_check check)
{
    state->record_check = check;
    if (state->dp)
        plat_net_set_relay_hold(state->dp, check != nullptr);
}

// Has an effect only during a handler called through handle_record, which clears the flag first.
// What is withheld is the passing on to others; what the handler has already done here stands.
void netplay_refuse_record()
{
    state->refused = true;
}

bool netplay_handle_received(std::uint32_t sender, std::uint32_t addressee, std::uint8_t* message,
                             std::uint32_t length)
{
    // A player's message for all or for another machine's player may be
    // one this host holds: it goes on as far as it passed.
    state->collecting = state->record_check && sender != 0 && addressee != state->local.id;
    state->addressee = addressee;
    state->onward.clear();
    bool go_on = true;
    // For addressee 0 the message is also for this machine and goes through the normal dispatch,
    // gathering as it goes. For another machine's player it is only checked, and no handler here
    // sees it. The addressee is kept in the state during the call so that handlers and the check
    // can read it.
    if (state->collecting && addressee != 0)
        check_passing(sender, message, length);
    else
        go_on = netplay_dispatch(sender, message, length);
    state->collecting = false;
    state->addressee = 0;
    return go_on;
}

// Reads until the transport has no more messages, which is the one way to get true. False means an
// error, a lost session or a shutdown from within a handler; messages may still be waiting then.
bool netplay_receive()
{
    if (!state->session_open)
        return false;
    for (;;) {
        std::uint32_t from = 0, to = 0;
        std::uint32_t length = state->receive_capacity;
        state->last_result =
            plat_net_receive(state->dp, &from, &to, NET_RECEIVE_ALL, state->receive_buffer, &length);
        if (state->last_result == NET_NO_MESSAGES)
            return true;
        if (state->last_result == NET_BUFFER_TOO_SMALL) {
            // The transport has put the length it needs into length. It is rounded up to a
            // multiple of 4 in 64 bits: 5001 becomes 5004, and a length near the 32-bit limit does
            // not wrap to a small one. The old block is freed before the new one is taken because
            // its content is not needed; the same message is then fetched again.
            const std::uint64_t needed = (std::uint64_t(length) + 3) & ~std::uint64_t(3);
            if (needed > state->receive_capacity) {
                if (needed > UINT32_MAX)
                    return false;
                block_free(state->receive_buffer, state->receive_capacity);
                state->receive_buffer = static_cast<std::uint8_t*>(block_alloc(std::size_t(needed)));
                state->receive_capacity = state->receive_buffer ? std::uint32_t(needed) : 0;
                if (!state->receive_buffer) {
                    state->last_result = NET_OUT_OF_MEMORY;
                    return false;  // without a buffer the message can never be had
                }
            }
            length = state->receive_capacity;
            state->last_result =
                plat_net_receive(state->dp, &from, &to, NET_RECEIVE_ALL, state->receive_buffer, &length);
        }
        if (state->last_result != NET_OK)
            return false;
        if (length > state->receive_capacity)
            return false;
        if (!netplay_handle_received(from, to, state->receive_buffer, length))
            return false;
        if (!state->session_open || !state->receive_buffer)
            return false;  // a handler shut the wrapper down
        // An onward of just the two queue head bytes holds no entry, so there is nothing to pass.
        // A message that is not a queue buffer has at least its four type bytes and clears this
        // bound.
        if (state->onward.size() > NET_QUEUE_HEAD)
            plat_net_pass(state->dp, state->onward.data(), std::uint32_t(state->onward.size()));
    }
}

// Undoes the set-up from the inside out: the player and the session need the play object, so
// drop_provider comes after them. Each part is tested before it is freed, which makes a second
// call, or one without a session, harmless. It may be called from a handler; the loops above it
// notice the null receive buffer and stop.
void netplay_shutdown()
{
    if (state->session_open) {
        for (Net_queue& q : state->queues) {
            if (q.buffer)
                block_free(q.buffer, q.capacity);
            q = Net_queue{};
        }
        free_players(state->players);
        state->players = nullptr;
        state->last_result = plat_net_destroy_player(state->dp, state->local.id);
        state->last_result = plat_net_close(state->dp);
        state->session_open = false;
    }
    if (state->provider)
        drop_provider();
    state->record_check = nullptr;
    free_providers();
    free_receive_buffer();
    free_handlers();
}

const char* netplay_error_text(std::int32_t result)
{
    struct Row {
        std::uint32_t code;
        const char* text;
    };
    static const Row rows[] = {
        {0x80004005u, "Undefined error condition."},
        {0x00000000u, "No error occurrred"},
        {0x8877000Au, "The session is full or an incorrect password was supplied."},
        {0x88770014u, "Cannot perform the requested operation because there are existing active players."},
        {0x88770005u, "Network play object is already initialised"},
        {0x8877001Eu, "The supplied buffer was not large enough to contain the requested data."},
        {0x8877010Eu, "The DirectPlay message queue is full."},
        {0x88770028u, "The player could not be added to the session."},
        {0x88770032u, "Can't create a new group."},
        {0x8877003Cu, "Can't create a new player."},
        {0x88770046u, "Can't create a new sessoion."},
        {0x88770050u,
         "The capabilities of the DirectPlay object have not been determined yet. This error will occur if the "
         "DirectPlay object is implemented on a connectivity solution that requires polling to determine available "
         "bandwidth and latency."},
        {0x8877005Au, "An exception occurred when processing the request."},
        {0x80004005u, "Undefined error condition."},
        {0x88770078u, "The flags passed to this function are invalid."},
        {0x88770082u, "The DirectPlay object pointer is invalid."},
        {0x80070057u, "One of the parameters passed to the function is invalid."},
        {0x80070057u, "One or more of the parameters passed to the function are invalid."},
        {0x88770096u, "The player ID is not recognized as a valid player ID for this game session."},
        {0x887700A0u, "The communication link underneath DirectPlay is not capable of this function."},
        {0x8007000Eu, "Insufficient memory to perform requested operation."},
        {0x887700AAu, "No communication link was established."},
        {0x887700BEu, "There are no messages to be received."},
        {0x887700C8u,
         "No name server could be found or created. A name server must exist in order to create a player."},
        {0x887700D2u, "There are no active players in the session."},
        {0x887700DCu, "There are no existing sessions for this game."},
        {0x8007000Eu, "Insufficient memory to perform requested operation."},
        {0x887700F0u, "The operation could not be completed in the specified time."},
        {0x887700FAu, "The requested service provider or session is not available."},
        {0x80004001u, "The function is not available in this implementation."},
        {0x88770118u, "The user cancelled the connection process during a call to Open."},
    };
    static_assert(sizeof rows / sizeof rows[0] == 31);
    // The codes are written unsigned and compared as the signed results the transport returns. The
    // first match wins, so where a code stands twice, as 0x80070057 does, the second text is not
    // reached. An unknown code gets the text of the first row, which must therefore stay the
    // general one.
    for (const Row& r : rows)
        if (std::int32_t(r.code) == result)
            return r.text;
    return rows[0].text;
}
