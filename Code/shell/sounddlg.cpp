/*
 * Runs two modal dialogs, an about box and a sound settings box, and converts slider positions
 * into CD audio volume. The sound dialog copies the saved settings into a shared edit record, and
 * its message handler then changes that record and applies most changes at once so they can be
 * heard. OK writes the record back to the settings; cancel leaves them alone apart from putting
 * back the stereo flag. Whichever way the dialog closes, the saved values are then sent to the
 * sound engine and CD device, which also undoes a cancelled preview.
 */
#include "Code/objects/utils.h"
#include "Code/shell/sounddlg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Code/objects/gamedef.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/options.h"
#include "Code/shell/settings.h"
#include "framework/app_loop.h"
#include "platform/cdaudio.h"
#include "platform/dialog.h"
#include "Sstage/sstage.h"

// Slider position last accepted with OK, not a loudness: 0 is loudest and 16384 is silent.
std::int32_t cd_volume_position = 0;

namespace {

constexpr std::int32_t FULL = 16384, PAGE = 2048;

// The last auxiliary device whose technology is CD audio, -1 for none.
int cd_device()
{
    int found = -1;
    for (int i = 0; i < plat::aux_num_devs(); ++i)
        if (plat::aux_get_technology(i) == plat::aux_technology_cd)
            found = i;
    return found;
}

void set_cd_volume(std::int32_t position)
{
    // Without a CD device this does nothing, so the slider still moves and its position can still
    // be saved.
    if (const int d = cd_device(); d >= 0)
        plat::aux_set_volume(d, cd_device_volume(position));
}

const Dlg_control about_controls[] = {
    {1000, Dlg_kind::static_text, 0, 8, 8, 150, 10, 0},
    {1001, Dlg_kind::static_text, 0, 8, 22, 150, 10, 0},
    {DLG_OK, Dlg_kind::default_button, 207, 58, 40, 50, 14, DLG_TABSTOP},
};

std::intptr_t about_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        const long long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        // sysconf gives -1 for a value it can't supply, so both are checked and 0 KB is shown
        // instead. A KB is 1000 bytes here: 1000 pages of 4096 bytes show as 4096 KB.
        const long long kb = pages > 0 && size > 0 ? pages * size / 1000 : 0;
        const std::string memory = library_text(127) + ":\t" + std::to_string(kb) + " KB";
        plat_dialog_set_text(d, 1000, memory.c_str());
        plat_dialog_set_text(d, 1001, "Korvastel MC21-05");
        return 1;
    }
    // The control id is in the low 16 bits of wparam, so the rest is masked off before comparing.
    if (message == DLG_COMMAND && ((wparam & 0xFFFF) == DLG_OK || (wparam & 0xFFFF) == DLG_CANCEL)) {
        plat_dialog_end(d, 0);
        return 1;
    }
    return 0;
}

// The dialog's own values until OK.
struct Sound_edit {
    // Both positions run from 0 (loudest) to FULL (silent), the reverse of the saved volume.
    std::int32_t volume_pos, cd_pos, velocity;  // velocity: tenths, 0..20
    std::int32_t reverse, use_3d;
    // Needed by cancel, because the reverse box writes to the settings as soon as it is clicked.
    std::int32_t reverse_before;
} edit;

constexpr std::int32_t VOLUME = 1012, CD = 1013, VELOCITY = 1007, VELOCITY_TEXT = 1011, REVERSE = 1016,
                       SOUND_3D = 1000, OK = 1008, RESET = 1015, CANCEL = 1009;

void show_velocity(Plat_dialog* d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%1.1f", edit.velocity * 0.1);
    plat_dialog_set_text(d, VELOCITY_TEXT, text);
}

void apply_reverse(std::int32_t reverse)
{
    settings.reverse_stereo = reverse;
    FRAME_HOOK(update_listener);
}

std::intptr_t sound_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    if (message == DLG_INIT) {
        center_window(d);
        for (std::int32_t id : {VOLUME, CD})
            plat_dialog_set_range(d, id, 0, FULL);
        plat_dialog_set_pos(d, VOLUME, edit.volume_pos);
        plat_dialog_set_pos(d, CD, edit.cd_pos);
        plat_dialog_set_range(d, VELOCITY, 0, 20);
        plat_dialog_set_pos(d, VELOCITY, edit.velocity);
        show_velocity(d);
        plat_dialog_set_check(d, REVERSE, edit.reverse);
        plat_dialog_set_check(d, SOUND_3D, edit.use_3d);
        return 1;
    }
    if (message != DLG_COMMAND)
        return 0;
    switch (std::int32_t(wparam & 0xFFFF)) {
    case VOLUME:
        edit.volume_pos = std::clamp(plat_dialog_pos(d, VOLUME), 0, FULL);
        // Turns the position around into a gain from 0 to 1: position 4096 gives 12288 / 16384 =
        // 0.75.
        sstage_set_volume(float(FULL - edit.volume_pos) / FULL);
        sstage_update_replay();  // the game stands still under the dialog: what plays takes it now
        break;
    case CD:
        edit.cd_pos = std::clamp(plat_dialog_pos(d, CD), 0, FULL);
        set_cd_volume(edit.cd_pos);
        break;
    case VELOCITY:
        edit.velocity = std::clamp(plat_dialog_pos(d, VELOCITY), 0, 20);
        sstage_set_velocity_scale(edit.velocity * 0.1f);
        show_velocity(d);
        sstage_update_replay();
        break;
    case REVERSE:
        edit.reverse = plat_dialog_checked(d, REVERSE);
        apply_reverse(edit.reverse);
        break;
    case SOUND_3D:
        // Only recorded here; the engine gets the 3D choice after the dialog has closed, and only
        // if OK stored it.
        edit.use_3d = plat_dialog_checked(d, SOUND_3D);
        break;
    case RESET:
        // Resets volume, velocity and reverse in the record, the controls and the engine alike.
        // The CD position and the 3D box keep their values, and cancel can still drop the reset.
        edit.volume_pos = 0;
        edit.velocity = 10;
        edit.reverse = 0;
        plat_dialog_set_pos(d, VOLUME, 0);
        plat_dialog_set_pos(d, VELOCITY, 10);
        plat_dialog_set_check(d, REVERSE, false);
        show_velocity(d);
        sstage_set_volume(1.0f);
        sstage_set_velocity_scale(1.0f);
        apply_reverse(0);
        sstage_update_replay();
        break;
    case OK:
    case DLG_OK:
        settings.saved_volume = float(FULL - edit.volume_pos) / FULL;
        settings.saved_doppler = edit.velocity * 0.1f;
        settings.reverse_stereo = edit.reverse;
        cd_volume_position = edit.cd_pos;
        settings.sound_uses_3d = edit.use_3d;
        plat_dialog_end(d, 1);
        return 1;
    case CANCEL:
    case DLG_CANCEL:
        // Volume, velocity and CD level need no undo here, since sound_dialog sends the saved ones
        // again once the dialog ends.
        apply_reverse(edit.reverse_before);
        plat_dialog_end(d, 0);
        return 1;
    default:
        return 0;
    }
    return 1;
}

using K = Dlg_kind;
const Dlg_control sound_controls[] = {
    {1010, K::static_text, 201, 6, 6, 70, 8, 0},     {VOLUME, K::track, 0, 80, 5, 100, 10, DLG_TABSTOP},
    {1017, K::static_text, 202, 6, 20, 70, 8, 0},    {CD, K::track, 0, 80, 19, 100, 10, DLG_TABSTOP},
    {1018, K::static_text, 203, 6, 34, 70, 8, 0},    {VELOCITY, K::track, 0, 80, 33, 70, 10, DLG_TABSTOP},
    {VELOCITY_TEXT, K::static_text, 0, 156, 34, 24, 8, 0},
    {1014, K::group, 204, 6, 48, 174, 34, 0},        {SOUND_3D, K::check, 205, 12, 58, 80, 10, DLG_TABSTOP},
    {REVERSE, K::check, 206, 96, 58, 80, 10, DLG_TABSTOP},
    {OK, K::default_button, 207, 10, 90, 50, 14, DLG_TABSTOP}, {RESET, K::button, 208, 68, 90, 50, 14, DLG_TABSTOP},
    {CANCEL, K::button, 209, 126, 90, 50, 14, DLG_TABSTOP},
};

}  // namespace

std::uint32_t cd_device_volume(std::int32_t position)
{
    // Clamping comes before the unsigned subtraction, which would otherwise wrap for a position
    // above FULL. Position 0 gives 65536, one too many for 16 bits, hence the cap at 0xFFFF.
    const std::uint32_t v = std::min<std::uint32_t>(std::uint32_t(FULL - std::clamp(position, 0, FULL)) * 4, 0xFFFF);
    // Puts the same level in both 16-bit halves, one per channel: position 8192 gives 0x8000, so
    // 0x80008000.
    return v | v << 16;
}

void about_box()
{
    const Dlg_template tmpl = {103, 296, 166, 60, about_controls,
                               std::int32_t(sizeof about_controls / sizeof about_controls[0]), string_library_name()};
    app_pause(1);
    plat_dialog_run(&tmpl, nullptr, about_proc, 0);
    app_pause(0);
}

void sound_dialog()
{
    // The record must be filled before the dialog runs, as DLG_INIT sets the controls from it.
    edit.volume_pos = std::clamp(FULL - std::int32_t(settings.saved_volume * FULL), 0, FULL);
    edit.cd_pos = 0;
    if (const int d = cd_device(); d >= 0) {
        std::uint32_t v = 0;
        plat::aux_get_volume(d, &v);
        // Reads the low half only. The capped 0xFFFF is handled apart because 65535 / 4 is 16383,
        // which would come back as position 1 instead of 0.
        edit.cd_pos = (v & 0xFFFF) == 0xFFFF ? 0 : FULL - std::int32_t(v & 0xFFFF) / 4;
    }
    // Adding 0.5 rounds to the nearest tenth, so a product just under a whole number isn't cut to
    // the tenth below.
    edit.velocity = std::clamp(std::int32_t(settings.saved_doppler * 10.0f + 0.5f), 0, 20);
    edit.reverse = edit.reverse_before = settings.reverse_stereo;
    edit.use_3d = settings.sound_uses_3d;
    const Dlg_template tmpl = {114, 200, 186, 110, sound_controls,
                               std::int32_t(sizeof sound_controls / sizeof sound_controls[0]), string_library_name()};
    app_pause(1);
    plat_dialog_run(&tmpl, nullptr, sound_proc, 0);
    app_pause(0);
    // Runs after OK and cancel alike: new values after OK, the earlier ones after cancel.
    sstage_set_volume(settings.saved_volume);
    sstage_set_velocity_scale(settings.saved_doppler);
    set_cd_volume(cd_volume_position);
    sstage_set_3d(settings.sound_uses_3d);
}
