/*
 * Plays films through the platform's film decoder, into a caller's surface or into none. A film
 * goes from movie_open to movie_set_output and then to repeated movie_play_step calls, which
 * compare a 64-bit clock with the time of the current picture, decode when one is due and feed the
 * soundtrack. A decoding or sound failure goes through shut, which clears state so that later
 * steps answer 0 while the record waits for movie_close. The sound device flag, the error text,
 * the clock and the surface lock descriptor are shared by all films.
 */
#include "framework/movie.h"

#include "Graph/gsurface.h"
#include "core/fileio.h"
#include "core/fileio_path.h"
#include "platform/alshare.h"
#include "platform/window.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The system tick count wraps at 32 bits; films keep time in 64 bits from
// the unsigned steps between readings.
std::int64_t clock_now()
{
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 the step is 32. This holds
    // as long as two readings are less than one full wrap, about 49 days, apart.
    static std::uint32_t last = plat_tick_count();
    static std::int64_t total = 0;
    std::uint32_t now = plat_tick_count();
    total += static_cast<std::uint32_t>(now - last);
    last = now;
    return total;
}

// Remembers that the audio device was acquired, so that repeated init calls acquire it once and
// free releases it once.
bool sound_object = false;
char error_text[256] = "";

// Each call overwrites the text before it, and a longer message is cut to 255 characters. Mere
// remarks come through here too, so a text does not prove a failure.
void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
}

// The end of the film is neither ok nor a warning and so counts as failed here; movie_play_step
// must test for film_end first.
bool failed(std::int32_t code) { return code != plat::film_ok && code != plat::film_warning; }

// Releases the film's decoding after a failure; the record stays with its owner.
void shut(sMovie* m, std::int32_t code)
{
    // Clearing the pointer keeps movie_close from closing the film a second time, and state 0
    // turns the later calls away before they use it.
    trace("film %s: %s", m->name, plat::film_result_text(code));
    plat::film_close(m->film);
    m->film = nullptr;
    m->state = 0;
    m->decoder = false;
}

std::string full_path(const spath* path, const char* name);

// False means that the film can go on without sound: movie_set_output then drops the sound flag. A
// channel count other than one is only traced.
bool prepare_sound(sMovie* m)
{
    if (!sound_object) {
        trace("film %s: no sound device", m->name);
        return false;
    }
    m->sound_channels = plat::film_sound_channels(m->film);
    m->sound_bits = plat::film_sound_bits(m->film);
    m->sound_rate = plat::film_sound_rate(m->film);
    if (m->sound_channels == 0 || m->sound_rate <= 0) {
        trace("film %s: no soundtrack", m->name);
        return false;
    }
    if (m->sound_channels != 1)
        trace("film %s: %d sound channels", m->name, static_cast<int>(m->sound_channels));
    return true;
}

// Kept between the lock and unlock callbacks, because unlocking needs the same descriptor that the
// lock filled.
sLock_descriptor surface_lock;

// Builds a channel's mask from its width and position: 5 bits at shift 11 give 0x1F << 11 =
// 0xF800. Widths or shifts that C++ cannot shift by give 0.
std::uint32_t channel_mask(const sSurface* s, int shift_byte, int bits_byte)
{
    std::uint32_t bits = s->layout[bits_byte];
    std::uint32_t shift = s->layout[shift_byte];
    if (bits == 0 || bits >= 32 || shift >= 32)
        return 0;
    return ((1u << bits) - 1u) << shift;
}

std::int32_t lock_graph_surface(void* user, std::int32_t x, std::int32_t y, std::int32_t w,
                                std::int32_t h, plat::Film_buffer* out)
{
    auto* s = static_cast<sSurface*>(user);
    surface_lock = sLock_descriptor{};
    surface_lock.flags = LOCK_WRITE_ONLY;
    surface_lock.x = x;
    surface_lock.y = y;
    surface_lock.width = w;
    surface_lock.height = h;
    if (!lock_surface(s, &surface_lock))
        return 0;
    *out = plat::Film_buffer{surface_lock.data, surface_lock.pitch, w, h,
                             movie_surface_of(s).format};
    return 1;
}

void unlock_graph_surface(void*) { unlock_surface(&surface_lock); }

} // namespace

// A null surface gives an all-zero target whose lock is null, which movie_play_step reports as a
// surface that cannot be locked. Palettised surfaces keep zero masks. The target only points at
// the surface, which must outlive its use.
sMovie_surface movie_surface_of(sSurface* s)
{
    sMovie_surface t{};
    if (!s)
        return t;
    t.width = s->width;
    t.height = s->height;
    t.format.bits = static_cast<std::int32_t>(s->pixel_flags & PIXF_BPP_MASK);
    if (!(s->pixel_flags & PIXF_PALETTISED)) {
        t.format.r_mask = channel_mask(s, LAYOUT_RED_SHIFT, LAYOUT_RED_BITS);
        t.format.g_mask = channel_mask(s, LAYOUT_GREEN_SHIFT, LAYOUT_GREEN_BITS);
        t.format.b_mask = channel_mask(s, LAYOUT_BLUE_SHIFT, LAYOUT_BLUE_BITS);
    }
    t.user = s;
    t.lock = lock_graph_surface;
    t.unlock = unlock_graph_surface;
    return t;
}

std::int32_t movie_sound_init()
{
    if (sound_object)
        return 1;
    if (!plat::al_acquire()) {
        trace("film sound: no sound device");
        return 0;
    }
    sound_object = true;
    return 1;
}

void movie_sound_free()
{
    if (sound_object)
        plat::al_release();
    sound_object = false;
}

sMovie* movie_open(const spath* path, const char* name, std::int32_t size)
{
    if (!name)
        return nullptr;
    std::size_t length = std::strlen(name);
    // 260 characters are the most that fit, as the name array has one more place for the
    // terminator.
    if (length > static_cast<std::size_t>(movie_name_max)) {
        trace("film name too long");
        return nullptr;
    }
    // Only the last three letters are compared, without regard to case; no dot is asked for.
    if (length < 3 || strcasecmp(name + length - 3, "rpl") != 0) {
        trace("film %s: not an rpl film", name);
        return nullptr;
    }
    sMovie* m = new (std::nothrow) sMovie{};
    if (!m)
        return nullptr;
    // The pointer is kept, not the search path itself, and movie_restart uses it again, so the
    // path must outlive the film.
    m->path = path;
    std::memcpy(m->name, name, length + 1);
    m->buffer_size = size != 0 ? size : movie_default_buffer;

    // A name that cannot be resolved comes back empty, and it is then film_open's result that
    // decides.
    std::string file = full_path(path, name);
    std::int32_t r = plat::film_open(&m->film, file.c_str());
    if (failed(r)) {
        trace("film %s: %s", name, plat::film_result_text(r));
        delete m;
        return nullptr;
    }
    m->frame_width = plat::film_width(m->film);
    m->frame_height = plat::film_height(m->film);
    // Written as a negated comparison, the test below also refuses a rate that is not a number.
    double rate = plat::film_rate(m->film);
    // Frame times are divided by the rate: a film without one cannot be timed.
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        trace("film %s: no frame rate", name);
        plat::film_close(m->film);
        delete m;
        return nullptr;
    }
    m->frame_rate = static_cast<float>(rate);
    m->state = 1;
    return m;
}

std::int32_t movie_set_output(sMovie* m, const sMovie_surface* surface, std::int32_t shift,
                              std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::int32_t flags)
{
    if (!m)
        return 0;
    m->has_surface = surface != nullptr;
    if (surface)
        m->surface = *surface;
    m->shift = shift;
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    // Two copies, because flags may lose the sound bit below while movie_restart has to ask for
    // what the caller wanted.
    m->flags = m->asked_flags = flags;
    m->output_set = true;
    // A new output drops any pause and the drift gathered against the soundtrack. The start time
    // is left alone, as the step at frame 0 sets it.
    m->paused = 0;
    m->pause_time = 0;
    m->time_offset = 0;
    m->decoder = false;
    if (!m->state)
        return 0;

    if (surface) {
        bool twice = (flags & movie_flag_double) != 0;
        m->output_width = m->frame_width * (twice ? 2 : 1);
        m->output_height = m->frame_height * (twice ? 2 : 1);
        // A surface 640 wide with shift 1 has 320 usable pixels; a 256-wide film then fits for x
        // from 0 to 64. A shift outside 0..30 gives 0, so no picture fits.
        std::int32_t usable_w = shift >= 0 && shift < 31 ? surface->width >> shift : 0;
        std::int32_t usable_h = shift >= 0 && shift < 31 ? surface->height >> shift : 0;
        // The decoder writes output_width by output_height pixels at (x, y):
        // all of that must lie inside the surface, or nothing is drawn.
        if (x < 0 || y < 0 || usable_w < m->output_width || usable_h < m->output_height ||
            x > usable_w - m->output_width || y > usable_h - m->output_height ||
            x > usable_w - width || y > usable_h - height) {
            // A poor fit is no failure: decoder stays false, the film still runs and its pictures
            // are not drawn.
            trace("film %s: output does not fit the surface", m->name);
        } else {
            std::int32_t r = plat::film_set_output(m->film, m->output_width, m->output_height,
                                                   surface->format);
            if (failed(r))
                trace("film %s: %s", m->name, plat::film_result_text(r));
            else
                m->decoder = true;
        }
    }
    if ((m->flags & movie_flag_sound) && !prepare_sound(m))
        m->flags &= ~movie_flag_sound;
    if (m->flags & movie_flag_sound) {
        // Unlike a missing soundtrack, a soundtrack that is there but fails to open closes the
        // film.
        std::int32_t r = plat::film_sound_open(m->film);
        if (failed(r)) {
            shut(m, r);
            return 0;
        }
    }
    return 1;
}

std::int32_t movie_play_step(sMovie* m, std::int32_t n)
{
    if (!m || !m->state)
        return 0;
    // Read before any decoding in this step, so the sound code below still sees the earlier count.
    std::int32_t frame = plat::film_frame(m->film);
    std::int64_t now = clock_now();
    bool timed = false;
    std::int32_t due = 0;
    // The first step starts the clock. A step after movie_pause moves the start by the length of
    // the pause, so the paused time never counts as elapsed. Both decode at once when n is
    // positive.
    if (frame == 0 || m->paused) {
        if (m->paused) {
            m->paused = 0;
            m->start_time += now - m->pause_time;
        } else {
            m->start_time = now;
        }
        timed = true;
        due = n;
    } else if (n != 0) {
        std::int64_t elapsed = now - m->start_time + m->time_offset;
        if (elapsed < 0)
            elapsed = 0;
        // With n = 1, 25 pictures a second and frame 10, this is 400 ms: at 399 ms the quotient
        // rounds down to 0 and nothing is decoded, at 400 it is 1. With n = 2 the wait is 800 ms.
        // Neither n nor frame is 0 here, so the division holds.
        double per_frame = static_cast<double>(n) * frame * 1000.0 / m->frame_rate;
        double d = std::floor(static_cast<double>(elapsed) / per_frame);
        // The cap keeps the conversion to 32 bits in range after a very long gap.
        due = d > 1e6 ? 1000000 : static_cast<std::int32_t>(d);
    }
    if (m->flags & movie_flag_every_step)
        due = 1;

    if (due > 0) {
        std::int32_t r;
        if (m->decoder) {
            plat::Film_buffer buffer{};
            if (!m->surface.lock ||
                !m->surface.lock(m->surface.user, m->x, m->y, m->output_width, m->output_height,
                                 &buffer)) {
                trace("film %s: the surface cannot be locked", m->name);
                return 0;
            }
            r = plat::film_decode(m->film, due, &buffer);
            // Unlocked before the result is looked at, so that an end or a failure does not leave
            // the surface locked.
            if (m->surface.unlock)
                m->surface.unlock(m->surface.user);
        } else {
            // Without an output the decoder still runs, so the end of the film and its failures
            // are noticed.
            r = plat::film_decode(m->film, due, nullptr);
        }
        // The end leaves the film open and its state at 1; closing or restarting it is up to the
        // owner.
        if (r == plat::film_end)
            return 0;
        if (failed(r)) {
            shut(m, r);
            return 0;
        }
    }

    if (m->flags & movie_flag_sound) {
        if (frame == 1 || timed)
            plat::film_sound_play(m->film);
        // Ran dry while the program was busy: refill, then play on.
        if (plat::film_sound_starved(m->film)) {
            std::int32_t r = plat::film_sound_feed(m->film);
            if (failed(r)) {
                shut(m, r);
                return 0;
            }
            plat::film_sound_play(m->film);
        }
        // If the pictures stand at 1000 ms and the sound at 980, each step takes 4 ms off the
        // offset, so about five steps close the gap without a visible jump.
        if (plat::film_sound_playing(m->film)) {
            double elapsed = static_cast<double>(now - m->start_time + m->time_offset);
            double sound = plat::film_sound_ms(m->film);
            if (elapsed > sound)
                m->time_offset -= movie_sync_step_ms;
            else if (elapsed < sound)
                m->time_offset += movie_sync_step_ms;
        }
        std::int32_t r = plat::film_sound_feed(m->film);
        if (failed(r)) {
            shut(m, r);
            return 0;
        }
    }
    return 1;
}

std::int32_t movie_frame(const sMovie* m)
{
    return m && m->state ? plat::film_frame(m->film) : 0;
}

// There is no call to resume: the next movie_play_step clears the pause and starts the sound
// again.
std::int32_t movie_pause(sMovie* m)
{
    if (!m || !m->state)
        return 0;
    m->pause_time = clock_now();
    m->paused = 1;
    plat::film_sound_pause(m->film);
    return 1;
}

std::int32_t movie_stop_sound(sMovie* m)
{
    if (!m || !m->state)
        return 0;
    plat::film_sound_stop(m->film);
    return 1;
}

sMovie* movie_restart(sMovie* m)
{
    if (!m)
        return nullptr;
    // The copy is needed because movie_close frees the record. Its film pointer is cleared, as
    // that film is about to be closed. The new film starts from its first picture, with the output
    // set again only if it had been set before.
    sMovie old = *m;
    old.film = nullptr;
    movie_close(m);
    sMovie* fresh = movie_open(old.path, old.name, old.buffer_size);
    if (!fresh)
        return nullptr;
    if (old.output_set &&
        !movie_set_output(fresh, old.has_surface ? &old.surface : nullptr, old.shift, old.x,
                          old.y, old.width, old.height, old.asked_flags)) {
        movie_close(fresh);
        return nullptr;
    }
    return fresh;
}

std::int32_t movie_close(sMovie* m)
{
    if (!m)
        return 0;
    if (m->film) {
        plat::film_sound_stop(m->film);
        plat::film_close(m->film);
    }
    delete m;
    return 1;
}

// Points at the module's own buffer, so the text changes with the next trace.
const char* movie_error_text() { return error_text; }

namespace {

std::string full_path(const spath* path, const char* name)
{
    if (!path)
        return name;
    // Under the search path's last root, or its own folder when it has none;
    // the name is found without regard to case and may not leave the folder.
    std::string folder, file;
    const char* root = path->roots.empty() ? nullptr : path->roots.back();
    // Either lookup failing gives an empty name; only a null path lets the name through as it was
    // given.
    if (!fileio_spath_folder(path, root, folder) ||
        !fileio_resolve(folder, name, Fileio_leaf::file, file))
        return std::string();
    return file;
}

} // namespace
