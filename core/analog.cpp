// Both channel kinds share one implementation; they differ in the channel
// count, the value at set-up, whether an unchanged value is written again,
// the joystick use they count and their warning texts.

#include "core/analog.h"

#include "core/input_trace.h"
#include "core/joystick.h"

#include <algorithm>
#include <vector>

namespace {

// One slot of the pool that the channels of a kind have in common. A slot in use is also listed by
// index in shared_lists under its channel, so the two must change together.
struct Shared {
    std::int32_t channel = 0;
    std::int32_t* target = nullptr;  // null while free
};

struct Kind {
    std::int32_t channels;
    std::int32_t initial;
    // When false, update() returns early on a repeated value, so a target changed by its owner
    // keeps that change until the channel itself moves.
    bool write_unchanged;
    // Called with the channel, a change of +1 or -1, and a last argument that is 1 only from
    // reset().
    void (*joystick_use)(std::int32_t, std::int32_t, std::int32_t);
    const char* already_setup;
    const char* tidyup_without_setup;
    const char* two_functions;
};

struct Channels {
    // A reference, so the Kind must outlive this object and be initialised before it; the
    // constructor already reads its channel count.
    const Kind& kind;
    bool setup = false;
    std::vector<std::int32_t> value;
    std::vector<std::int32_t*> direct;
    std::vector<std::vector<std::int32_t>> shared_lists;  // slots per channel
    Shared shared[ANALOG_SHARED_SLOTS];

    explicit Channels(const Kind& k)
        : kind(k),
          value(static_cast<std::size_t>(k.channels), k.initial),
          direct(static_cast<std::size_t>(k.channels), nullptr),
          shared_lists(static_cast<std::size_t>(k.channels))
    {
    }

    // Frees every registration, gives back the joystick uses, resets values.
    void reset()
    {
        // The use is given back once per channel here, however many targets it had, and must be
        // tested before the registrations are cleared.
        for (std::int32_t c = 0; c < kind.channels; ++c) {
            if (direct[c] != nullptr || !shared_lists[c].empty()) {
                kind.joystick_use(c, -1, 1);
            }
            direct[c] = nullptr;
            shared_lists[c].clear();
            value[c] = kind.initial;
        }
        for (Shared& s : shared) {
            s = Shared{};
        }
    }

    std::int32_t setup_()
    {
        // A repeated set-up still answers 1 and leaves the existing registrations alone.
        if (setup) {
            input_trace("WARNING", kind.already_setup);
            return 1;
        }
        // add() does not look at the setup flag, so this drops anything registered before set-up.
        reset();
        setup = true;
        return 1;
    }

    void tidyup()
    {
        if (!setup) {
            input_trace("WARNING", kind.tidyup_without_setup);
            return;
        }
        reset();
        setup = false;
    }

    // The first target of a channel becomes its direct one and further ones take shared slots. For
    // POV channel 3 the handles are 3 and then, with slots 0 and 1 taken, 16 + 2 = 18.
    std::int32_t add(std::int32_t channel, std::int32_t* target)
    {
        if (channel < 0 || channel >= kind.channels || target == nullptr) {
            return -1;
        }
        if (direct[channel] == nullptr) {
            direct[channel] = target;
            *target = value[channel];
            kind.joystick_use(channel, +1, 0);
            return channel;
        }
        // Logged before the search, so the warning also appears when no slot is free and -1 is
        // returned.
        input_trace("WARNING", kind.two_functions);
        // The lowest free slot wins; the pool belongs to the whole kind, so one busy channel can
        // use it up for the others.
        for (std::int32_t i = 0; i < ANALOG_SHARED_SLOTS; ++i) {
            if (shared[i].target == nullptr) {
                shared[i] = {channel, target};
                *target = value[channel];
                shared_lists[channel].push_back(i);
                kind.joystick_use(channel, +1, 0);
                return kind.channels + i;
            }
        }
        return -1;
    }

    void remove(std::int32_t handle)
    {
        if (handle >= 0 && handle < kind.channels) {
            // The null test keeps the joystick count balanced when a handle is given back twice.
            // Shared targets of the channel stay where they are; none moves up to direct.
            if (direct[handle] != nullptr) {
                direct[handle] = nullptr;
                kind.joystick_use(handle, -1, 0);
            }
            return;
        }
        // Undoes the sum made in add(): POV handle 18 is slot 2. The -1 of a failed registration
        // gives a negative slot and is ignored.
        const std::int32_t slot = handle - kind.channels;
        if (slot < 0 || slot >= ANALOG_SHARED_SLOTS || shared[slot].target == nullptr) {
            return;
        }
        // Read the channel first, because clearing the slot below sets it back to 0.
        const std::int32_t c = shared[slot].channel;
        auto& list = shared_lists[c];
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
        shared[slot] = Shared{};
        kind.joystick_use(c, -1, 0);
    }

    void update(std::int32_t channel, std::int32_t v)
    {
        if (channel < 0 || channel >= kind.channels) {
            return;
        }
        if (!kind.write_unchanged && value[channel] == v) {
            return;
        }
        // Stored even when nobody listens, so that a later add() can hand the current value to its
        // target.
        value[channel] = v;
        if (direct[channel] != nullptr) {
            *direct[channel] = v;
        }
        for (std::int32_t slot : shared_lists[channel]) {
            *shared[slot].target = v;
        }
    }

    std::int32_t get(std::int32_t channel) const
    {
        // An unknown channel reads as the kind's resting value, 0 for analog and -1 for POV.
        return (channel >= 0 && channel < kind.channels) ? value[channel] : kind.initial;
    }
};

const Kind analog_kind{ANALOG_CHANNELS,
                       0,
                       true,
                       joystick_axis_use,
                       "Virtual analog setup called when already setup",
                       "Virtual analog tidyup without previous setup.",
                       "Analog channel registered to two functions"};
// Rests at -1 because 0 is a real hat direction.
const Kind pov_kind{POV_CHANNELS,
                    -1,
                    false,
                    joystick_pov_use,
                    "Virtual pov setup called when already setup",
                    "Virtual pov tidyup without previous setup.",
                    "POV channel registered to two functions"};

Channels analog{analog_kind};
Channels pov{pov_kind};

}  // namespace

std::int32_t analog_setup() { return analog.setup_(); }
void analog_tidyup() { analog.tidyup(); }
std::int32_t analog_register(std::int32_t channel, std::int32_t* target) { return analog.add(channel, target); }
void analog_unregister(std::int32_t handle) { analog.remove(handle); }
void analog_update(std::int32_t channel, std::int32_t value) { analog.update(channel, value); }
std::int32_t analog_value(std::int32_t channel) { return analog.get(channel); }

std::int32_t pov_setup() { return pov.setup_(); }
void pov_tidyup() { pov.tidyup(); }
std::int32_t pov_register(std::int32_t channel, std::int32_t* target) { return pov.add(channel, target); }
void pov_unregister(std::int32_t handle) { pov.remove(handle); }
void pov_update(std::int32_t channel, std::int32_t value) { pov.update(channel, value); }
std::int32_t pov_value(std::int32_t channel) { return pov.get(channel); }
