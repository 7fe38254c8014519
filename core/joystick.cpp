/*
 * Turns joystick readings from the platform layer into virtual button events, analog values and
 * POV directions. Set-up tries to open the devices the platform counts; each poll then works in
 * two passes, first refreshing the readings, then reporting the items in use. The use counts kept
 * by the virtual layers decide which present devices are read and which buttons and axes are
 * reported. All of it lives in one state record, which tidy-up resets as a whole, use counts
 * included.
 */
#include "core/joystick.h"

#include "core/analog.h"
#include "core/input_trace.h"
#include "core/vbutton.h"
#include "platform/joystick.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint32_t READ_FLAGS = 0xEFF;  // all values, hundredths, centred, dead zone
constexpr std::int32_t RETRY_POLLS = 100;

// While present is false the reading holds centred values and retry counts the polls since the
// last attempt. The usable flags come from the capabilities, and uses is the sum of the use counts
// of the device's buttons, axes and hat.
struct Device {
    Plat_joy_caps caps{};
    Plat_joy_pos reading{};
    bool present = false;
    std::int32_t retry = 0;
    std::array<bool, 6> usable_axis{};
    std::array<bool, 4> usable_button{};
    bool usable_hat = false;
    std::int32_t uses = 0;
};

struct State {
    bool setup = false;
    std::int32_t count = 0;
    std::array<Device, JOYSTICK_DEVICES> dev{};
    std::array<std::int32_t, JOYSTICK_DEVICES * 4> button_uses{};
    std::array<std::int32_t, JOYSTICK_DEVICES * 6> axis_uses{};
    std::array<std::int32_t, JOYSTICK_DEVICES> hat_uses{};
};
State js;

bool read_device(std::int32_t d)
{
    // Read into a local first, so a failed read leaves the former reading whole.
    Plat_joy_pos pos{};
    pos.size = PLAT_JOY_POS_SIZE;
    pos.flags = READ_FLAGS;
    if (plat_joy_pos_ex(static_cast<std::uint32_t>(d), &pos) != JOYERR_NOERROR) {
        return false;
    }
    js.dev[d].reading = pos;
    return true;
}

void axis_range(const Plat_joy_caps& c, int axis, std::uint32_t& lo, std::uint32_t& hi)
{
    const std::uint32_t ranges[6][2] = {{c.xmin, c.xmax}, {c.ymin, c.ymax}, {c.zmin, c.zmax},
                                        {c.rmin, c.rmax}, {c.umin, c.umax}, {c.vmin, c.vmax}};
    lo = ranges[axis][0];
    hi = ranges[axis][1];
}

void set_usable(Device& d)
{
    for (int a = 0; a < 6; ++a) {
        std::uint32_t lo;
        std::uint32_t hi;
        axis_range(d.caps, a, lo, hi);
        // Only a span of 65535 fits the poll, which subtracts 32768 to get -32768..32767. An axis
        // the device lacks, with both limits 0, has span 0 and drops out here.
        d.usable_axis[a] = hi - lo == 0xFFFFu;
    }
    for (std::uint32_t b = 0; b < 4; ++b) {
        d.usable_button[b] = b < d.caps.num_buttons;
    }
    d.usable_hat = (d.caps.caps & JOYCAPS_HASPOV) != 0;
}

// Puts the device at rest: a range of 0..65535 gives 65536 / 2 = 32768, which the poll reports as
// 0. Clearing present also moves the device to the retry branch of the poll.
void centre(Device& d)
{
    std::uint32_t* pos[] = {&d.reading.x, &d.reading.y, &d.reading.z,
                            &d.reading.r, &d.reading.u, &d.reading.v};
    for (int a = 0; a < 6; ++a) {
        std::uint32_t lo;
        std::uint32_t hi;
        axis_range(d.caps, a, lo, hi);
        *pos[a] = (hi - lo + 1) / 2;
    }
    d.reading.pov = JOY_POVCENTERED;
    d.reading.buttons = 0;
    d.present = false;
}

// Capabilities and a first reading; on success the device is present.
bool open_device(std::int32_t d)
{
    Device& dev = js.dev[d];
    // On failure present and the usable flags keep their former values; both callers then centre
    // the device.
    if (plat_joy_dev_caps(static_cast<std::uint32_t>(d), &dev.caps) != JOYERR_NOERROR ||
        !read_device(d)) {
        return false;
    }
    set_usable(dev);
    dev.present = true;
    return true;
}

// Shared use counting: `count` is the item's own count, the device's follows.
void use(bool usable, std::int32_t& count, std::int32_t device, std::int32_t delta,
         std::int32_t release_all)
{
    if (!usable) {
        return;
    }
    std::int32_t& dev_uses = js.dev[device].uses;
    if (release_all) {
        // Takes back the whole count of the item at once: with 5 uses on the device and 2 on this
        // item, the device keeps 3.
        dev_uses = std::max(0, dev_uses - count);
        count = 0;
    } else if (delta > 0) {
        // delta gives only the direction, so a larger value still counts one use.
        ++count;
        ++dev_uses;
    } else if (count > 0) {
        // Never below zero: a use made before the item became usable was
        // never counted.
        --count;
        dev_uses = std::max(0, dev_uses - 1);
    }
}

}  // namespace

std::int32_t joystick_setup(std::uint32_t /*word*/)
{
    if (js.setup) {
        input_trace("WARNING", "Joystick module already setup");
        return 1;
    }
    js.setup = true;
    js.count = static_cast<std::int32_t>(std::min<std::uint32_t>(plat_joy_num_devs(), JOYSTICK_DEVICES));
    // Runs over all 16 slots, not just the counted ones, because joystick_read_buttons reads every
    // slot and needs a centred reading there.
    for (std::int32_t d = 0; d < JOYSTICK_DEVICES; ++d) {
        js.dev[d] = Device{};
        if (d >= js.count || !open_device(d)) {
            centre(js.dev[d]);
        }
    }
    return 1;
}

std::int32_t joystick_tidyup()
{
    if (!js.setup) {
        input_trace("WARNING", "Tidyup joystick called without previous setup");
        return 0;
    }
    js = State{};
    return 1;
}

void joystick_read_buttons()
{
    for (std::int32_t d = 0; d < JOYSTICK_DEVICES; ++d) {
        for (std::int32_t b = 0; b < 4; ++b) {
            vbutton_set_state(VBUTTON_FIRST_JOY + 4 * d + b, (js.dev[d].reading.buttons >> b) & 1);
        }
    }
}

void joystick_poll()
{
    if (!js.setup) {
        input_trace("WARNING", "Joystick update called without previous init");
        return;
    }
    for (std::int32_t d = 0; d < js.count; ++d) {
        Device& dev = js.dev[d];
        if (!dev.present) {
            // The value before the increment is compared, so it runs from 0 to 100 and the 101st
            // poll tries again. This doesn't wait for a use: without the usable flags that
            // open_device sets, no use could be counted.
            if (dev.retry++ == RETRY_POLLS) {
                // Capabilities are read again too: a device plugged in after
                // set-up has none yet.
                if (!open_device(d)) {
                    centre(dev);
                }
                dev.retry = 0;
            }
        } else if (dev.uses > 0 && !read_device(d)) {
            // The second pass still reports a device that has just failed, so its buttons come out
            // released and its axes at rest instead of stuck at the last reading.
            centre(dev);
        }
    }
    for (std::int32_t d = 0; d < js.count; ++d) {
        const Device& dev = js.dev[d];
        if (dev.uses <= 0) {
            continue;
        }
        for (std::int32_t b = 0; b < 4; ++b) {
            if (js.button_uses[4 * d + b] > 0) {
                // Sent on each poll while the button is in use, whether its level changed or not.
                vbutton_event(VBUTTON_FIRST_JOY + 4 * d + b, (dev.reading.buttons >> b) & 1);
            }
        }
        const std::uint32_t pos[] = {dev.reading.x, dev.reading.y, dev.reading.z,
                                     dev.reading.r, dev.reading.u, dev.reading.v};
        for (std::int32_t a = 0; a < 6; ++a) {
            if (js.axis_uses[6 * d + a] > 0) {
                analog_update(6 * d + a, static_cast<std::int32_t>(pos[a]) - 32768);
            }
        }
        const std::uint32_t hat = dev.reading.pov;
        // Turns hundredths of a degree into units of about 65536 to a turn: 9000 (90 degrees)
        // gives 9000 * 182 / 100 = 16380. -1 stands for a centred hat.
        pov_update(d, hat == JOY_POVCENTERED ? -1 : static_cast<std::int32_t>(hat * 182 / 100));
    }
}

void joystick_button_use(std::int32_t button, std::int32_t delta, std::int32_t release_all)
{
    if (button < 0 || button >= JOYSTICK_DEVICES * 4) {
        return;
    }
    // Button 9 is device 2, button 1.
    const std::int32_t d = button / 4;
    use(js.dev[d].usable_button[button % 4], js.button_uses[button], d, delta, release_all);
}

void joystick_axis_use(std::int32_t channel, std::int32_t delta, std::int32_t release_all)
{
    if (channel < 0 || channel >= JOYSTICK_DEVICES * 6) {
        return;
    }
    // Channel 13 is device 2, axis 1 (Y).
    const std::int32_t d = channel / 6;
    use(js.dev[d].usable_axis[channel % 6], js.axis_uses[channel], d, delta, release_all);
}

void joystick_pov_use(std::int32_t channel, std::int32_t delta, std::int32_t release_all)
{
    if (channel < 0 || channel >= JOYSTICK_DEVICES) {
        return;
    }
    use(js.dev[channel].usable_hat, js.hat_uses[channel], channel, delta, release_all);
}

std::int32_t joystick_device_uses(std::int32_t device)
{
    return (device >= 0 && device < JOYSTICK_DEVICES) ? js.dev[device].uses : 0;
}

bool joystick_present(std::int32_t device)
{
    return device >= 0 && device < JOYSTICK_DEVICES && js.dev[device].present;
}
