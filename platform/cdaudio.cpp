/*
 * Interprets MCI text commands and streams one track at a time from a folder of numbered audio
 * files. A command first brings the stream up to date, then is split into words, stripped of its
 * trailing notify and wait, and carried out on the single global state. A play command fills
 * state.play, cd_service decodes and queues its sound, and end_play removes it and sends the
 * notice. The device must be open before any command but open works, and cd_service must run
 * regularly while a track plays. Nothing is locked, so all calls belong on one thread.
 */
#include "platform/cdaudio.h"

#include "platform/ffaudio.h"
#include "platform/pcmstream.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr int max_tracks = 99;
constexpr int cd_frames_per_second = 75;

struct Tmsf {
    int track = 0, minutes = 0, seconds = 0, frames = 0;
};

// Exists only while a track plays: state.play having a value is what "playing" means to the status
// command.
struct Play {
    ff::Audio_file file;
    Pcm_stream stream;
    std::vector<std::int16_t> pending;   // decoded, not yet queued
    // Counted at the file's own sample rate, not in CD frames; INT64_MAX when the command gave no
    // end position.
    std::int64_t left = 0;               // frames still to hand to the stream
    bool decoded_all = false;
    void* window = nullptr;
    std::intptr_t tag = 0;               // 0: the play did not ask for notify
};

// The default poster. A null window stands for the main window, and with no main window either the
// notice is dropped.
void post_to_queue(void* window, std::uint32_t message, std::uintptr_t wparam,
                   std::intptr_t lparam)
{
    Plat_window* w = window ? static_cast<Plat_window*>(window) : plat_main_window();
    if (w)
        plat_post_message(w, message, wparam, lparam);
}

struct State {
    std::optional<std::string> folder;   // unset: the default folders are tried
    bool open = false;
    std::string alias;
    // Fixed when the device opens, so a folder set later does not change the tracks of a device
    // already open.
    std::string disc;                    // folder of the open device
    std::optional<Play> play;
    std::intptr_t next_tag = 0;
    std::intptr_t last_tag = 0;
    Mci_poster poster = post_to_queue;
    // Kept outside Play so that the volume outlives each track and applies to the next one.
    std::uint32_t aux_volume = 0xFFFFFFFFu;
};

State state;

std::uint32_t code(Mci_error e) { return static_cast<std::uint32_t>(e); }

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values, which bytes above 127 can be.
bool same(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The words are views into the command text, so they are valid only while that text is; whatever
// must last, such as the alias, is copied.
std::vector<std::string_view> split(std::string_view s)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i > start)
            words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Accepts a whole word of decimal digits only: an empty word, trailing characters, a negative
// value or one too big for int gives no number.
std::optional<int> number(std::string_view s)
{
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0)
        return std::nullopt;
    return v;
}

// Reads one to four numbers parted by colons, the missing ones being 0: "2" gives track 2 at
// 0:0:0, and "2:03:10:00" track 2 at 3 minutes 10 seconds. An empty part, as in "2:", is refused.
std::optional<Tmsf> tmsf(std::string_view s)
{
    int parts[4] = {0, 0, 0, 0};
    int n = 0;
    while (n < 4) {
        std::size_t colon = s.find(':');
        auto v = number(s.substr(0, colon));
        if (!v)
            return std::nullopt;
        parts[n++] = *v;
        if (colon == std::string_view::npos)
            break;
        s.remove_prefix(colon + 1);
        // A colon after the fourth number means a fifth part follows, which no position has.
        if (n == 4)
            return std::nullopt;
    }
    return Tmsf{parts[0], parts[1], parts[2], parts[3]};
}

void reply_text(char* reply, int size, const char* text)
{
    if (!reply || size <= 0)
        return;
    std::snprintf(reply, static_cast<std::size_t>(size), "%s", text);
}

bool is_dir(const std::string& path)
{
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

std::string disc_folder()
{
    // A folder that was set explicitly, even an empty one, rules out the defaults; this is how the
    // disc can be taken out.
    if (state.folder)
        return is_dir(*state.folder) ? *state.folder : std::string();
    for (const char* f : {"music", "data/music"})
        if (is_dir(f))
            return f;
    return {};
}

// The file of track n, "trackNN.*" in any case; empty when there is none.
std::string track_file(int n)
{
    char stem[16];
    std::snprintf(stem, sizeof stem, "track%02d.", n);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state.disc, ec)) {
        std::string name = entry.path().filename().string();
        // The stem is 8 characters long for 1 to 99, as "track07.", and at least one more must
        // follow the dot. Numbers are always two digits here, so "track7.ogg" does not match.
        if (name.size() > 8 && same(std::string_view(name).substr(0, 8), stem) &&
            entry.is_regular_file(ec))
            return entry.path().string();
    }
    return {};
}

int track_count()
{
    int highest = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state.disc, ec)) {
        std::string name = entry.path().filename().string();
        // The length is tested first, since the later tests read name[5] to name[7]. "track07.ogg"
        // passes and yields 0 * 10 + 7 = 7.
        if (name.size() < 9 || !same(std::string_view(name).substr(0, 5), "track") ||
            name[7] != '.' || !std::isdigit(static_cast<unsigned char>(name[5])) ||
            !std::isdigit(static_cast<unsigned char>(name[6])))
            continue;
        int n = (name[5] - '0') * 10 + (name[6] - '0');
        if (n >= 1 && n <= max_tracks && entry.is_regular_file(ec))
            highest = std::max(highest, n);
    }
    return highest;
}

void post(void* window, std::uint32_t flag, std::intptr_t tag)
{
    if (state.poster)
        state.poster(window, mm_mcinotify, flag, tag);
}

// Ends the current play; its notice, if it asked for one, carries flag.
void end_play(std::uint32_t flag)
{
    if (!state.play)
        return;
    // Window and tag are copied out before reset destroys the play, and the notice goes out last,
    // so a poster that calls back in finds no play running.
    void* window = state.play->window;
    std::intptr_t tag = state.play->tag;
    state.play.reset();
    if (tag != 0)
        post(window, flag, tag);
}

std::intptr_t new_tag()
{
    state.last_tag = ++state.next_tag;
    return state.last_tag;
}

std::uint32_t cmd_open(const std::vector<std::string_view>& w)
{
    if (w.size() < 2 || !same(w[1], "cdaudio"))
        return code(Mci_error::unknown_device);
    std::string alias = "cdaudio";
    for (std::size_t i = 2; i < w.size(); ++i) {
        if (same(w[i], "alias")) {
            if (i + 1 >= w.size())
                return code(Mci_error::missing_parameter);
            alias = std::string(w[++i]);
        } else if (!same(w[i], "shareable")) {
            return code(Mci_error::unrecognized_keyword);
        }
    }
    // Checked after the words are parsed, so a malformed open reports its syntax error even when a
    // device is already open. The state changes only once every check has passed.
    if (state.open)
        return code(Mci_error::duplicate_alias);
    std::string disc = disc_folder();
    if (disc.empty())
        return code(Mci_error::no_device);
    state.open = true;
    state.alias = alias;
    state.disc = disc;
    return 0;
}

bool names_device(std::string_view name)
{
    // The plain device name keeps working after an open with an alias.
    return state.open && (same(name, state.alias) || same(name, "cdaudio"));
}

std::uint32_t cmd_set(const std::vector<std::string_view>& w)
{
    if (w.size() < 4 || !same(w[2], "time") || !same(w[3], "format"))
        return code(Mci_error::unrecognized_keyword);
    if (w.size() != 5)
        return code(Mci_error::missing_parameter);
    return same(w[4], "tmsf") ? 0 : code(Mci_error::unsupported);
}

std::uint32_t track_length(int n, Tmsf* out)
{
    std::string file = track_file(n);
    if (file.empty())
        return code(Mci_error::out_of_range);
    ff::Audio_file audio;
    if (audio.open(file.c_str(), 0) < 0)
        return code(Mci_error::hardware);
    std::int64_t frames = audio.length_frames();
    if (frames < 0)
        return code(Mci_error::hardware);
    // Converts sample frames to 75ths of a second, rounding down. At 44100 Hz, 8000000 frames give
    // 13605, that is 181 seconds and 30 frames, reported as 03:01:30.
    std::int64_t cd_frames = frames * cd_frames_per_second / audio.rate();
    out->track = n;
    out->frames = static_cast<int>(cd_frames % cd_frames_per_second);
    std::int64_t secs = cd_frames / cd_frames_per_second;
    out->seconds = static_cast<int>(secs % 60);
    // Minutes stop at 99 so that the reply keeps two digits.
    out->minutes = static_cast<int>(std::min<std::int64_t>(secs / 60, 99));
    return 0;
}

std::uint32_t cmd_status(const std::vector<std::string_view>& w, char* reply, int size)
{
    if (w.size() == 5 && same(w[2], "number") && same(w[3], "of") && same(w[4], "tracks")) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", track_count());
        reply_text(reply, size, text);
        return 0;
    }
    if (w.size() == 5 && same(w[3], "track") && (same(w[2], "type") || same(w[2], "length"))) {
        auto n = number(w[4]);
        if (!n)
            return code(Mci_error::bad_integer);
        if (*n < 1 || *n > track_count())
            return code(Mci_error::out_of_range);
        if (same(w[2], "type")) {
            // A number within the count but without a file is a data track; asking for its length
            // instead fails as out of range.
            reply_text(reply, size, track_file(*n).empty() ? "other" : "audio");
            return 0;
        }
        Tmsf length;
        if (std::uint32_t err = track_length(*n, &length))
            return err;
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", length.minutes, length.seconds,
                      length.frames);
        reply_text(reply, size, text);
        return 0;
    }
    if (w.size() == 3 && same(w[2], "mode")) {
        reply_text(reply, size, state.play ? "playing" : "stopped");
        return 0;
    }
    return code(Mci_error::unrecognized_keyword);
}

std::uint32_t cmd_play(const std::vector<std::string_view>& w, bool notify, void* window)
{
    std::optional<Tmsf> from, to;
    for (std::size_t i = 2; i < w.size(); ++i) {
        bool is_from = same(w[i], "from");
        if (!is_from && !same(w[i], "to"))
            return code(Mci_error::unrecognized_keyword);
        if (i + 1 >= w.size())
            return code(Mci_error::missing_parameter);
        auto pos = tmsf(w[++i]);
        if (!pos)
            return code(Mci_error::bad_integer);
        (is_from ? from : to) = pos;
    }
    if (!from)
        return code(Mci_error::missing_parameter);
    // A play can start only at the beginning of a track and end only within that same track.
    if (from->minutes != 0 || from->seconds != 0 || from->frames != 0 ||
        (to && to->track != from->track))
        return code(Mci_error::unsupported);
    if (from->track < 1 || from->track > track_count())
        return code(Mci_error::out_of_range);
    std::string file = track_file(from->track);
    if (file.empty())
        return code(Mci_error::out_of_range);

    // A new play cuts the old one short, whether or not it starts itself.
    end_play(notify ? mci_notify_superseded : mci_notify_aborted);

    state.play.emplace();
    Play& play = *state.play;
    if (play.file.open(file.c_str(), 0) < 0 ||
        !play.stream.open(play.file.channels(), play.file.rate())) {
        // The failure is reported by the return value alone; no tag has been taken yet, so no
        // notice is sent.
        state.play.reset();
        return code(Mci_error::hardware);
    }
    std::int64_t rate = play.file.rate();
    play.left = INT64_MAX;
    if (to) {
        // The end position counts from the start of the track. "to 2:03:00:00" gives 180 * 75 =
        // 13500 CD frames, which at 44100 Hz is 7938000 sample frames.
        std::int64_t cd = (static_cast<std::int64_t>(to->minutes) * 60 + to->seconds) *
                              cd_frames_per_second + to->frames;
        play.left = cd * rate / cd_frames_per_second;
    }
    play.window = window;
    // The tag must be set before cd_service runs, because that call may already end the play and
    // post its notice.
    play.tag = notify ? new_tag() : 0;
    cd_service();
    return 0;
}

std::uint32_t run(const char* command, char* reply, int size, void* window)
{
    reply_text(reply, size, "");
    if (!command)
        return code(Mci_error::unrecognized_command);
    auto w = split(command);
    if (w.empty())
        return code(Mci_error::unrecognized_command);
    bool notify = false;
    // Takes both words off in any order and number, but leaves the first word, which is the verb.
    while (w.size() > 1 && (same(w.back(), "notify") || same(w.back(), "wait"))) {
        notify = notify || same(w.back(), "notify");
        w.pop_back();
    }
    std::string_view verb = w[0];
    if (same(verb, "open")) {
        std::uint32_t err = cmd_open(w);
        if (err == 0) {
            reply_text(reply, size, "1");
            if (notify)
                post(window, mci_notify_successful, new_tag());
        }
        return err;
    }
    bool known = same(verb, "set") || same(verb, "status") || same(verb, "play") ||
                 same(verb, "stop") || same(verb, "close");
    if (!known)
        return code(Mci_error::unrecognized_command);
    if (w.size() < 2 || !names_device(w[1]))
        return code(Mci_error::unknown_device);

    std::uint32_t err = 0;
    // Returns at once because a play's notice is due when the track ends; falling through would
    // post a second one now.
    if (same(verb, "play"))
        return cmd_play(w, notify, window);
    if (same(verb, "set")) {
        err = cmd_set(w);
    } else if (same(verb, "status")) {
        err = cmd_status(w, reply, size);
    } else if (w.size() != 2) {
        err = code(Mci_error::unrecognized_keyword);
    } else {
        // With notify on a stop or close, the interrupted play's aborted notice goes out first
        // under its own tag, then the command's successful one under a new tag.
        end_play(mci_notify_aborted);
        if (same(verb, "close")) {
            state.open = false;
            state.alias.clear();
        }
    }
    if (err == 0 && notify)
        post(window, mci_notify_successful, new_tag());
    return err;
}

} // namespace

std::uint32_t mci_send_string(const char* command, char* reply, int reply_size, void* window)
{
    // Lets a track that has already run out end as successful before the command can cut it short
    // as aborted, and keeps the status mode current.
    cd_service();
    return run(command, reply, reply_size, window);
}

std::intptr_t mci_last_notify_tag() { return state.last_tag; }

void mci_set_poster(Mci_poster poster) { state.poster = poster ? poster : post_to_queue; }

void cd_set_disc_folder(const char* folder)
{
    // Null becomes an empty string, not an unset folder, so the default folders are not tried
    // again.
    state.folder = std::string(folder ? folder : "");
}

void cd_service()
{
    if (!state.play)
        return;
    Play& p = *state.play;
    // A quarter of a second per buffer keeps about two seconds queued.
    const std::size_t chunk = static_cast<std::size_t>(std::max(1, p.stream.rate() / 4)) *
                              p.stream.channels();
    while (p.stream.free_buffers() > 0) {
        while (!p.decoded_all && p.pending.size() < chunk) {
            int more = p.file.read(p.pending);
            if (more < 0) {
                end_play(mci_notify_failure);
                // The reference p is dead once end_play has run, so nothing may touch it
                // afterwards.
                return;
            }
            if (more == 0)
                p.decoded_all = true;
        }
        // pending holds interleaved samples, so the size is divided by the channels to get frames.
        // The last buffer may be shorter than a chunk.
        std::int64_t frames = static_cast<std::int64_t>(
            std::min(chunk, p.pending.size()) / p.stream.channels());
        frames = std::min(frames, p.left);
        // Leaving the loop is needed here: with nothing queued, the count of free buffers would
        // not fall.
        if (frames <= 0)
            break;
        p.stream.queue(p.pending.data(), static_cast<int>(frames));
        p.pending.erase(p.pending.begin(), p.pending.begin() + frames * p.stream.channels());
        p.left -= frames;
    }
    bool source_done = p.decoded_all || p.left <= 0;
    // Without an end position left is still huge when the file runs out, so it is set to 0 for the
    // test below.
    if (source_done && p.pending.empty())
        p.left = 0;
    // Waits for the queued sound to be heard; ending the play earlier would cut off the last
    // buffers.
    if (p.left <= 0 && p.stream.drained()) {
        end_play(mci_notify_successful);
        return;
    }
    // Restarts a source that ran dry while the program was busy.
    p.stream.set_gain(static_cast<float>(std::max(state.aux_volume & 0xFFFFu,
                                                  state.aux_volume >> 16)) / 65535.0f);
    p.stream.play();
}

// Looks at the folder setting each time, whether or not the device is open.
int aux_num_devs() { return disc_folder().empty() ? 0 : 1; }

std::uint32_t aux_get_technology(int device)
{
    return device == 0 && aux_num_devs() > 0 ? aux_technology_cd : 0;
}

std::uint32_t aux_get_volume(int device, std::uint32_t* volume)
{
    if (device != 0 || aux_num_devs() == 0 || !volume)
        return code(Mci_error::unknown_device);
    *volume = state.aux_volume;
    return 0;
}

std::uint32_t aux_set_volume(int device, std::uint32_t volume)
{
    if (device != 0 || aux_num_devs() == 0)
        return code(Mci_error::unknown_device);
    state.aux_volume = volume;
    // Applied at once to a running track. For 0x80004000 the louder word is 0x8000, a gain of
    // about 0.5.
    if (state.play)
        state.play->stream.set_gain(
            static_cast<float>(std::max(volume & 0xFFFFu, volume >> 16)) / 65535.0f);
    return 0;
}

} // namespace plat
