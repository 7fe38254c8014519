// CD audio as the programs see it: a small interpreter of MCI command strings.
//
// The "disc" is a folder of audio files, track02.ogg, track03.flac and so on (any
// name "trackNN.<ext>" that FFmpeg can decode, NN from 1 to 99). The number of
// tracks is the highest NN present; a number without a file is a data track, so a
// disc whose music starts at track 2 has no track01 file. No folder means no CD
// device at all: "open" fails.
//
// One device can be open, as "cdaudio" under an optional alias. Commands:
//   open cdaudio [alias NAME]        set NAME time format tmsf
//   status NAME number of tracks     status NAME type track N     ("audio"/"other")
//   status NAME length track N       ("mm:ss:ff", 75 frames a second)
//   play NAME from T [to T:M:S:F]    stop NAME      close NAME
// Any command may end with "wait" (ignored) or "notify". A play with notify posts
// MM_MCINOTIFY when it ends: successful at its natural end, failure when decoding
// fails, aborted when stop, close or another play cuts it short, superseded when
// the cutting play has notify itself. Other commands with notify post their
// notice at once. Each notice carries in lParam the tag of the command it answers
// (mci_last_notify_tag), so a late notice of an older play can be told apart.
//
// Tracks stream through OpenAL (platform/alshare.h); cd_service() keeps the
// stream fed and notices the end of a track, and runs on every command too.
#pragma once

#include <cstdint>

#include "platform/winmsg.h"

namespace plat {

constexpr std::uint32_t mm_mcinotify = MM_MCINOTIFY;

enum Mci_notify : std::uint32_t {
    mci_notify_successful = 1,
    mci_notify_superseded = 2,
    mci_notify_aborted = 4,
    mci_notify_failure = 8,
};

enum class Mci_error : std::uint32_t {
    none = 0,
    unrecognized_command = 300,
    unrecognized_keyword,
    missing_parameter,
    bad_integer,
    unknown_device,     // no such device or alias open
    duplicate_alias,
    no_device,          // no disc folder: this machine has no CD
    out_of_range,       // no such track, or a position past its end
    unsupported,        // a form this stand-in does not play
    hardware,           // the track file cannot be decoded or played
};

// Receives each notice: (window given with the command, mm_mcinotify, flag, tag).
// By default notices are posted to the window's message queue (platform/window),
// to the main window when the command named none.
using Mci_poster = void (*)(void* window, std::uint32_t message, std::uintptr_t wparam,
                            std::intptr_t lparam);

// Runs one command. The reply (may be null) is always NUL-terminated and cut to
// reply_size. Returns 0 or a Mci_error value.
std::uint32_t mci_send_string(const char* command, char* reply, int reply_size, void* window);

// The tag of the most recent command that asked for notify; 0 before any.
std::intptr_t mci_last_notify_tag();

void mci_set_poster(Mci_poster poster);   // null: the message queue again

// Where the disc is; null or "" takes the disc out. Takes effect at the next open.
void cd_set_disc_folder(const char* folder);

// Keeps the playing track fed and posts its end notice; cheap when idle.
void cd_service();

// Auxiliary audio devices: device 0 is the CD (technology aux_technology_cd) when
// a disc folder is set. Volume: low word left, high word right, 0..0xFFFF; the
// music plays at the louder of the two. 0 on success, nonzero for a bad device.
constexpr std::uint32_t aux_technology_cd = 1;
int aux_num_devs();
std::uint32_t aux_get_technology(int device);
std::uint32_t aux_get_volume(int device, std::uint32_t* volume);
std::uint32_t aux_set_volume(int device, std::uint32_t volume);

} // namespace plat
