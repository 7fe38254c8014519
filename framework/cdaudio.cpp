/*
 * Plays CD audio tracks through MCI command strings and reports when a track ends. The play calls
 * only record a request; cdaudio_update, called regularly, starts it, retries failures and runs
 * the end callback. cdaudio_notify and cdaudio_stop do not run the callback themselves but arm it
 * for the next update. All of this shares the single state object cd, and cdaudio_open must come
 * before setting the callback because it clears it.
 */
#include "framework/cdaudio.h"

#include "World/base.h"
#include "platform/cdaudio.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr int reply_size = 256;
// Counted in calls of cdaudio_update, not in units of time.
constexpr std::int32_t retry_wait = 100;

struct State {
    std::vector<sCD_track> tracks;
    bool have_table = false;
    // Track waiting to be started by cdaudio_update; 0 when there is none.
    std::int32_t requested = 0;
    // Stays set after a track ends by itself, until a stop, a given-up request or a new start
    // changes it.
    std::int32_t playing = 0;
    // Track that was stopped or given up last; cdaudio_play_next continues after it.
    std::int32_t last = 0;
    // Step of the request: 0 first try, 1 read the table again, 2 second try, 3 give up.
    std::int32_t retry = 0;
    std::int32_t countdown = 0;
    CDaudio_end_callback callback = nullptr;
    std::intptr_t argument = 0;
    // Copy of the callback taken when the end was armed, so replacing the callback afterwards does
    // not change the pending report.
    CDaudio_end_callback armed = nullptr;
    std::intptr_t armed_argument = 0;
    bool armed_set = false;
    // Nonzero makes the next armed end pass without a callback.
    std::int32_t suppress = 0;
    // Tag of the notice the playing track will send; 0 when none is awaited.
    // Notices with any other tag belong to plays already stopped.
    std::intptr_t play_tag = 0;
    std::int32_t (*random)() = rand_percent;
};

State cd;

// A result of 0 means success. A caller's reply buffer must hold reply_size bytes; without one the
// answer goes to a scratch buffer.
std::uint32_t send(const char* command, char* reply = nullptr)
{
    char scratch[reply_size];
    // No window named: the device's notices go to the main window.
    return plat::mci_send_string(command, reply ? reply : scratch, reply_size, nullptr);
}

// Leaves the track table, the random source and suppress alone, but drops the end callback.
void clear_state()
{
    cd.requested = cd.playing = cd.last = 0;
    cd.armed = nullptr;
    cd.armed_argument = 0;
    cd.armed_set = false;
    cd.callback = nullptr;
    cd.argument = 0;
    cd.play_tag = 0;
    cd.retry = 0;
    cd.countdown = 0;
}

// Schedules an end report for the next cdaudio_update; a nonzero suppress makes that update
// discard it.
void arm(std::int32_t suppress)
{
    cd.armed = cd.callback;
    cd.armed_argument = cd.argument;
    cd.armed_set = true;
    cd.suppress = suppress;
}

bool ensure_table()
{
    return cd.have_table || cdaudio_read_tracks();
}

// The pointer leads into cd.tracks and is invalid once cdaudio_read_tracks rebuilds the table.
sCD_track* find_track(std::int32_t number)
{
    for (sCD_track& t : cd.tracks)
        if (t.track == number)
            return &t;
    return nullptr;
}

// Stops whatever plays or is requested, as cdaudio_stop(1) does.
void stop_for_request()
{
    if (cd.playing || cd.requested)
        cdaudio_stop(1);
}

void request(std::int32_t track)
{
    cd.requested = track;
    cd.countdown = 0;
    // Each request gets the full set of retries.
    cd.retry = 0;
}

// The first enabled track numbered at or above from, else the first enabled
// track, else track 1.
std::int32_t pick_from(std::int32_t from)
{
    for (const sCD_track& t : cd.tracks)
        if ((t.flags & cdtrack_enabled) && t.track >= from)
            return t.track;
    for (const sCD_track& t : cd.tracks)
        if (t.flags & cdtrack_enabled)
            return t.track;
    return 1;
}

bool start_play(const sCD_track& t)
{
    // Positions are track:minute:second:frame, which relies on the tmsf format set in
    // cdaudio_open. Track 3 with a length of 4:10:20 gives "from 3 to 3:4:10:20", its own end.
    char command[96];
    std::snprintf(command, sizeof command,
                  "play ZOBEX_CD from %" PRId32 " to %" PRId32 ":%" PRId32 ":%" PRId32 ":%" PRId32
                  " notify",
                  t.track, t.track, t.minutes, t.seconds, t.frames);
    if (send(command) != 0)
        return false;
    // Must be read right after the play command, while the last tag is still that of this play.
    cd.play_tag = plat::mci_last_notify_tag();
    return true;
}

} // namespace

std::int32_t cdaudio_open()
{
    if (send("open cdaudio alias ZOBEX_CD") != 0)
        return 0;
    // The device stays open when the table cannot be read: a later request
    // reads it again.
    if (send("set ZOBEX_CD time format tmsf") != 0 || !cdaudio_read_tracks())
        return 0;
    clear_state();
    return 1;
}

// The stop comes first, while the device still accepts commands. suppress is reset separately
// because clear_state leaves it, and a leftover value would swallow the first end report after
// reopening.
void cdaudio_close()
{
    cdaudio_stop(1);
    send("close ZOBEX_CD");
    cd.tracks.clear();
    cd.have_table = false;
    clear_state();
    cd.suppress = 0;
}

// Rebuilds the table from the disc. Data tracks, unreadable lengths and tracks shorter than one
// second are left out, so an entry's index need not match its track number. Every kept track
// starts enabled, which undoes earlier cdaudio_set_track_flag calls.
std::int32_t cdaudio_read_tracks()
{
    cd.tracks.clear();
    cd.have_table = false;
    char reply[reply_size];
    std::int32_t count = 0;
    if (send("status ZOBEX_CD number of tracks", reply) != 0 ||
        std::sscanf(reply, "%" SCNd32, &count) != 1 || count <= 0 ||
        count > static_cast<std::int32_t>(cdaudio_max_tracks))
        return 0;
    for (std::int32_t n = 1; n <= count; ++n) {
        char command[64];
        std::snprintf(command, sizeof command, "status ZOBEX_CD type track %" PRId32, n);
        if (send(command, reply) != 0 || strcasecmp(reply, "audio") != 0)
            continue;
        std::snprintf(command, sizeof command, "status ZOBEX_CD length track %" PRId32, n);
        sCD_track t{};
        t.track = n;
        if (send(command, reply) != 0 ||
            std::sscanf(reply, "%" SCNd32 ":%" SCNd32 ":%" SCNd32, &t.minutes, &t.seconds,
                        &t.frames) != 3 ||
            (t.minutes == 0 && t.seconds == 0))
            continue;
        t.flags = cdtrack_enabled;
        cd.tracks.push_back(t);
    }
    cd.have_table = true;
    return 1;
}

// First delivers a pending end report, then advances the request by at most one step. A request
// made inside the callback can therefore start in the same call.
void cdaudio_update()
{
    plat::cd_service();
    if (cd.armed_set) {
        // Cleared before the callback runs, because the callback may request a track and so arm a
        // new, suppressed end that must survive.
        cd.armed_set = false;
        if (cd.suppress) {
            cd.suppress = 0;
        } else if (cd.armed) {
            cd.armed(cd.armed_argument, 0);
        }
    }
    if (!cd.requested)
        return;
    if (cd.countdown != 0) {
        --cd.countdown;
        return;
    }
    switch (cd.retry) {
    case 0:
    case 2: {
        sCD_track* t = ensure_table() ? find_track(cd.requested) : nullptr;
        // A disabled track is not played and skips the retries; the next update gives it up and
        // arms its end report.
        if (t && !(t->flags & cdtrack_enabled)) {
            cd.retry = 3;
            cd.countdown = 0;
        } else if (t && start_play(*t)) {
            cd.playing = cd.requested;
            cd.requested = 0;
            cd.retry = 0;
        } else {
            // After the first failure 100 updates only count down and the next one reads the table
            // again. After the second failure there is no wait before giving up.
            cd.countdown = cd.retry == 2 ? 0 : retry_wait;
            ++cd.retry;
        }
        break;
    }
    case 1:
        if (cdaudio_read_tracks()) {
            cd.retry = 2;
            cd.countdown = 0;
        } else {
            // retry stays at 1, so the table is read again after each wait until that succeeds or
            // the request is replaced or stopped.
            cd.countdown = retry_wait;
        }
        break;
    default:
        if (cd.playing) {
            send("stop ZOBEX_CD");
            cd.playing = 0;
            cd.play_tag = 0;
        }
        // A given-up request counts as ended: it becomes the last track and arms the callback, so
        // a program that chains tracks from its callback moves on.
        cd.last = cd.requested;
        cd.requested = 0;
        arm(0);
        cd.countdown = 0;
        cd.retry = 0;
        break;
    }
}

// Handles the device's notice that a play has finished. Only the tag of the current play counts,
// and the callback is left to cdaudio_update.
std::intptr_t cdaudio_notify(std::uint32_t message, std::uintptr_t, std::intptr_t lparam)
{
    if (message != plat::mm_mcinotify)
        return message;
    if (cd.play_tag == 0 || lparam != cd.play_tag)
        return message;
    cd.play_tag = 0;
    if (!cd.suppress) {
        arm(0);
    } else {
        // A suppressed end is still pending, so this notice is dropped together with it.
        cd.armed_set = false;
        cd.suppress = 0;
    }
    return message;
}

// Stops the playing track, or else cancels the request. With suppress at 0 the callback still runs
// at the next update; when there was nothing to stop, nothing is armed.
void cdaudio_stop(std::int32_t suppress)
{
    if (cd.playing) {
        send("stop ZOBEX_CD");
        cd.last = cd.playing;
        cd.playing = 0;
        // A late notice from the stopped play no longer matches and is ignored.
        cd.play_tag = 0;
    } else if (cd.requested) {
        cd.last = cd.requested;
        cd.requested = 0;
    } else {
        return;
    }
    arm(suppress);
}

void cdaudio_play_track(std::int32_t track)
{
    stop_for_request();
    request(track);
}

void cdaudio_play_next()
{
    // Must precede pick_from, since stopping sets cd.last. With tracks 2, 3 and 5 enabled,
    // stopping 3 searches from 4 and finds 5; stopping 5 wraps round to 2.
    stop_for_request();
    ensure_table();
    request(pick_from(cd.last + 1));
}

void cdaudio_play_random()
{
    stop_for_request();
    ensure_table();
    std::int32_t entries = static_cast<std::int32_t>(cd.tracks.size());
    std::int32_t r = 0;
    // The remainder lies between 0 and entries - 1 and serves as the lowest track number to search
    // from, not as an index.
    if (entries > 0 && cd.random)
        r = cd.random() % entries;
    request(pick_from(r));
}

std::int32_t cdaudio_set_track_flag(std::int32_t track, std::int32_t mode)
{
    ensure_table();
    // 0 stands for the playing track. When nothing plays the search for 0 finds no entry, as track
    // numbers start at 1, and the result is 0.
    sCD_track* t = find_track(track == 0 ? cd.playing : track);
    if (!t)
        return 0;
    if (mode == 0)
        t->flags |= cdtrack_enabled;
    else if (mode == 1)
        t->flags &= ~static_cast<std::int32_t>(cdtrack_enabled);
    else if (mode == 2)
        t->flags ^= cdtrack_enabled;
    return 1;
}

void cdaudio_set_end_callback(CDaudio_end_callback function, std::intptr_t argument)
{
    cd.callback = function;
    cd.argument = argument;
}

// The array belongs to this module and holds only until the table is next read or the device
// closed. Null means no table has been read.
const sCD_track* cdaudio_tracks(std::int32_t* count)
{
    if (count)
        *count = static_cast<std::int32_t>(cd.tracks.size());
    return cd.have_table ? cd.tracks.data() : nullptr;
}

std::int32_t cdaudio_playing_track() { return cd.playing; }
std::int32_t cdaudio_requested_track() { return cd.requested; }

void cdaudio_set_random(std::int32_t (*random)()) { cd.random = random ? random : rand_percent; }
