/*
 * Plays a film by pulling packets from one container and sharing them between a picture decoder
 * and a sound decoder. Packets are read on demand: whichever side needs one reads on, and packets
 * of the other stream wait in its queue. Pictures are decoded by count and the last one asked for
 * is scaled into the caller's buffer, while sound is cut into chunks for a Pcm_stream that the
 * caller keeps filled through repeated feeds. All state lives in Film, without locking. An output
 * must be set before a picture can be drawn, and the sound opened before it can be fed or played.
 */
#include "platform/film.h"

#include "platform/ffaudio.h"
#include "platform/pcmstream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace plat {

// Owns every FFmpeg object it points to; film_close releases them. Members start null or -1, so a
// half-opened film can be closed too.
struct Film {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int video_stream = -1;
    int audio_stream = -1;
    // Packets read while the other stream was being served. The queues own them until next_packet
    // hands one out.
    std::deque<AVPacket*> video_packets, audio_packets;
    bool read_all = false;       // the container has given its last packet
    bool video_flushed = false;  // the decoder was told the stream ended
    bool video_done = false;
    std::int32_t frames = 0;
    std::int32_t width = 0, height = 0;
    double rate = 0;

    // The size and pixel format last accepted by film_set_output; each target buffer is checked
    // against them.
    std::int32_t out_width = 0, out_height = 0;
    Film_pixel_format out_format{};
    AVPixelFormat out_pixels = AV_PIX_FMT_NONE;

    ff::Audio_decoder audio;
    Pcm_stream sound;
    std::vector<std::int16_t> pcm;   // decoded, not yet queued
    // The end takes two steps: audio_flushed means the decoder has been sent the null packet,
    // audio_done that a further pass has followed it.
    bool audio_flushed = false;
    bool audio_done = false;         // decoded to the end
    bool started = false;            // play was asked for and not stopped since
    bool paused = false;
};

namespace {

// Sets the chunk length: each queued buffer holds about an eighth of a second of sound.
constexpr int buffers_per_second = 8;

void free_packets(std::deque<AVPacket*>& q)
{
    // The loop variable is a copy, so freeing through it leaves stale pointers in the queue; the
    // clear that follows removes them.
    for (AVPacket* p : q)
        ff::loaded().av_packet_free(&p);
    q.clear();
}

// Reads one packet from the container into the queue of its stream.
// False at the end of the container or on a read failure.
bool read_packet(Film* f)
{
    if (f->read_all)
        return false;
    for (;;) {
        int err = ff::loaded().av_read_frame(f->format, f->packet);
        if (err < 0) {
            // A read error counts as the end as well, so what was already queued still plays out
            // and the container is not read again.
            f->read_all = true;
            return false;
        }
        std::deque<AVPacket*>* q = nullptr;
        // Sound packets are kept only while the sound is open. Otherwise nobody would take them
        // and the queue would grow for the whole film.
        if (f->packet->stream_index == f->video_stream)
            q = &f->video_packets;
        else if (f->packet->stream_index == f->audio_stream && f->sound.is_open())
            q = &f->audio_packets;
        if (!q) {
            ff::loaded().av_packet_unref(f->packet);
            continue;
        }
        AVPacket* copy = ff::loaded().av_packet_alloc();
        if (!copy) {
            ff::loaded().av_packet_unref(f->packet);
            f->read_all = true;
            return false;
        }
        // Moves the data over without copying it and leaves f->packet blank for the next read.
        ff::loaded().av_packet_move_ref(copy, f->packet);
        q->push_back(copy);
        return true;
    }
}

// Hands out the oldest packet of the given queue, reading on until one arrives. Packets of the
// other stream pile up in their own queue meanwhile. The caller owns the result and must free it;
// null means the queue is empty and the container has ended.
AVPacket* next_packet(Film* f, std::deque<AVPacket*>& q)
{
    while (q.empty())
        if (!read_packet(f))
            return nullptr;
    AVPacket* p = q.front();
    q.pop_front();
    return p;
}

// Decodes the next picture into f->frame: 0, film_end, or a failure.
std::int32_t next_picture(Film* f)
{
    for (;;) {
        // Asks for a picture before sending more data, because one packet may yield several
        // pictures or none. Only EAGAIN leads on to the next packet.
        int err = ff::loaded().avcodec_receive_frame(f->video, f->frame);
        if (err == 0)
            return film_ok;
        if (err == AVERROR_EOF) {
            f->video_done = true;
            return film_end;
        }
        if (err != AVERROR(EAGAIN))
            return film_bad_data;
        if (f->video_flushed) {
            f->video_done = true;
            return film_end;
        }
        AVPacket* p = next_packet(f, f->video_packets);
        if (!p) {
            f->video_flushed = true;
            // The null packet makes the decoder give out the pictures it still holds back for
            // reordering; without it the last ones would be lost.
            ff::loaded().avcodec_send_packet(f->video, nullptr);
            continue;
        }
        err = ff::loaded().avcodec_send_packet(f->video, p);
        ff::loaded().av_packet_free(&p);
        if (err < 0 && err != AVERROR(EAGAIN))
            return err == AVERROR(ENOMEM) ? film_no_memory : film_bad_data;
    }
}

// Finds the FFmpeg format whose bit count and three masks all match, or AV_PIX_FMT_NONE. Masks
// apply to the pixel as a little-endian number, whereas the 24 and 32 bit FFmpeg names give byte
// order in memory: a red mask of 0xFF0000 puts red in the third byte, hence BGR24.
AVPixelFormat pixel_format(const Film_pixel_format& f)
{
    struct Known {
        std::int32_t bits;
        std::uint32_t r, g, b;
        AVPixelFormat format;
    };
    static const Known known[] = {
        {16, 0xF800, 0x07E0, 0x001F, AV_PIX_FMT_RGB565LE},
        {16, 0x7C00, 0x03E0, 0x001F, AV_PIX_FMT_RGB555LE},
        {16, 0x001F, 0x07E0, 0xF800, AV_PIX_FMT_BGR565LE},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, AV_PIX_FMT_BGR24},
        {24, 0x0000FF, 0x00FF00, 0xFF0000, AV_PIX_FMT_RGB24},
        {32, 0xFF0000, 0x00FF00, 0x0000FF, AV_PIX_FMT_BGR0},
        {32, 0x0000FF, 0x00FF00, 0xFF0000, AV_PIX_FMT_RGB0},
    };
    for (const Known& k : known)
        if (k.bits == f.bits && k.r == f.r_mask && k.g == f.g_mask && k.b == f.b_mask)
            return k.format;
    return AV_PIX_FMT_NONE;
}

std::int32_t write_picture(Film* f, const Film_buffer& target)
{
    // Rounds bits up to whole bytes. At 24 bits that is 3, so a picture 640 wide needs a pitch of
    // at least 1920.
    const std::int32_t bytes = (f->out_format.bits + 7) / 8;
    // The scaler writes the full output size without knowing how large the buffer is, so these
    // checks are what keeps it inside. A target larger than the output is fine; the picture then
    // goes to its top left corner.
    if (!f->scaler || !target.pixels || target.width < f->out_width ||
        target.height < f->out_height || target.pitch < f->out_width * bytes ||
        target.format.bits != f->out_format.bits || target.format.r_mask != f->out_format.r_mask ||
        target.format.g_mask != f->out_format.g_mask || target.format.b_mask != f->out_format.b_mask)
        return film_bad_output;
    // The stream may change size mid-way; the scaler follows the frame.
    f->scaler = ff::loaded().sws_getCachedContext(f->scaler, f->frame->width, f->frame->height,
                                     static_cast<AVPixelFormat>(f->frame->format), f->out_width,
                                     f->out_height, f->out_pixels, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (!f->scaler)
        return film_bad_output;
    // Packed RGB uses one plane, so the other three pointers and pitches stay empty.
    std::uint8_t* dst[4] = {static_cast<std::uint8_t*>(target.pixels), nullptr, nullptr, nullptr};
    int pitch[4] = {target.pitch, 0, 0, 0};
    ff::loaded().sws_scale(f->scaler, f->frame->data, f->frame->linesize, 0, f->frame->height, dst, pitch);
    return film_ok;
}

} // namespace

// Returns fixed strings that the caller must not free. A code without a case of its own gets the
// general text at the end.
const char* film_result_text(std::int32_t code)
{
    switch (code) {
    case film_ok: return "No error";
    case film_cannot_open: return "The film file cannot be opened";
    case film_not_a_film: return "The file holds no film that can be played";
    case film_no_memory: return "Not enough memory to play the film";
    case film_bad_data: return "The film's data is damaged";
    case film_bad_output: return "The film cannot be drawn on this surface";
    case film_warning: return "Warning";
    case film_end: return "End of film";
    case film_no_library: return "FFmpeg's libraries, which play films, cannot be loaded";
    default: return "The film cannot be played";
    }
}

std::int32_t film_open(Film** out, const char* path)
{
    *out = nullptr;
    // Must come before any use of ff::loaded(), whose table is filled by this call. Once a Film
    // exists, the libraries are therefore known to be loaded.
    if (!ff::functions())
        return film_no_library;
    Film* f = new (std::nothrow) Film;
    if (!f)
        return film_no_memory;
    if (!path || ff::loaded().avformat_open_input(&f->format, path, nullptr, nullptr) < 0) {
        film_close(f);
        return film_cannot_open;
    }
    if (ff::loaded().avformat_find_stream_info(f->format, nullptr) < 0) {
        film_close(f);
        return film_cannot_open;
    }
    const AVCodec* codec = nullptr;
    f->video_stream = ff::loaded().av_find_best_stream(f->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (f->video_stream < 0 || !codec) {
        film_close(f);
        return film_not_a_film;
    }
    AVStream* vs = f->format->streams[f->video_stream];
    f->video = ff::loaded().avcodec_alloc_context3(codec);
    f->frame = ff::loaded().av_frame_alloc();
    f->packet = ff::loaded().av_packet_alloc();
    if (!f->video || !f->frame || !f->packet) {
        film_close(f);
        return film_no_memory;
    }
    // The container's parameters have to be in the context before the decoder is opened, as they
    // carry the size and any setup data the codec needs.
    if (ff::loaded().avcodec_parameters_to_context(f->video, vs->codecpar) < 0 ||
        ff::loaded().avcodec_open2(f->video, codec, nullptr) < 0) {
        film_close(f);
        return film_not_a_film;
    }
    f->width = vs->codecpar->width;
    f->height = vs->codecpar->height;
    // A stream without an average rate (a single picture) has none: 0.
    AVRational r = vs->avg_frame_rate;
    // For example, 30000/1001 gives about 29.97 pictures a second.
    f->rate = r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0;
    if (f->width <= 0 || f->height <= 0) {
        film_close(f);
        return film_not_a_film;
    }
    // Passing the video stream prefers sound that belongs to the same programme. Missing or
    // undecodable sound is no failure: audio_stream stays -1 and the film plays silently.
    int a = ff::loaded().av_find_best_stream(f->format, AVMEDIA_TYPE_AUDIO, -1, f->video_stream, nullptr, 0);
    if (a >= 0 && f->audio.open(f->format->streams[a], 0) == 0)
        f->audio_stream = a;
    *out = f;
    return film_ok;
}

// Also cleans up after a film_open that failed half-way: FFmpeg's free functions used here accept
// null pointers, so no member needs a test.
void film_close(Film* f)
{
    if (!f)
        return;
    f->sound.close();
    f->audio.close();
    free_packets(f->video_packets);
    free_packets(f->audio_packets);
    ff::loaded().sws_freeContext(f->scaler);
    ff::loaded().av_packet_free(&f->packet);
    ff::loaded().av_frame_free(&f->frame);
    ff::loaded().avcodec_free_context(&f->video);
    ff::loaded().avformat_close_input(&f->format);
    delete f;
}

std::int32_t film_width(const Film* f) { return f ? f->width : 0; }
std::int32_t film_height(const Film* f) { return f ? f->height : 0; }
double film_rate(const Film* f) { return f ? f->rate : 0.0; }
std::int32_t film_frame(const Film* f) { return f ? f->frames : 0; }

// The output size may differ from the film's own; pictures are scaled to it. Until this has
// succeeded once, write_picture refuses every target.
std::int32_t film_set_output(Film* f, std::int32_t width, std::int32_t height,
                             const Film_pixel_format& format)
{
    AVPixelFormat pixels = pixel_format(format);
    if (!f || pixels == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return film_bad_output;
    SwsContext* s = ff::loaded().sws_getCachedContext(f->scaler, f->width, f->height, f->video->pix_fmt,
                                         width, height, pixels, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr);
    if (!s)
        return film_bad_output;
    f->scaler = s;
    f->out_width = width;
    f->out_height = height;
    f->out_format = format;
    f->out_pixels = pixels;
    return film_ok;
}

// Decodes the given number of pictures and draws only the last, so a late caller can skip: with
// frames 3, two are dropped and the third is drawn. All must still be decoded, since later
// pictures build on earlier ones. A null target draws nothing, and a count of 0 or less does
// nothing. If the film ends early, the target is left untouched.
std::int32_t film_decode(Film* f, std::int32_t frames, const Film_buffer* target)
{
    if (!f)
        return film_failed;
    if (f->video_done)
        return film_end;
    for (std::int32_t i = 0; i < frames; ++i) {
        std::int32_t r = next_picture(f);
        if (r != film_ok)
            return r;
        // Counted before drawing, so film_frame also includes a picture that was decoded but could
        // not be drawn.
        ++f->frames;
        if (i + 1 == frames && target) {
            r = write_picture(f, *target);
            ff::loaded().av_frame_unref(f->frame);
            if (r != film_ok)
                return r;
        } else {
            ff::loaded().av_frame_unref(f->frame);
        }
    }
    return film_ok;
}

std::int32_t film_sound_channels(const Film* f)
{
    return f && f->audio_stream >= 0 ? f->audio.channels() : 0;
}

std::int32_t film_sound_bits(const Film* f) { return film_sound_channels(f) ? 16 : 0; }

std::int32_t film_sound_rate(const Film* f)
{
    return f && f->audio_stream >= 0 ? f->audio.rate() : 0;
}

// Feeds at once, so that sound is already queued when play is called. Opening again keeps the open
// stream and just tops it up.
std::int32_t film_sound_open(Film* f)
{
    if (!f || f->audio_stream < 0)
        return film_not_a_film;
    if (!f->sound.is_open() && !f->sound.open(f->audio.channels(), f->audio.rate()))
        return film_failed;
    return film_sound_feed(f);
}

// Fills every free buffer of the sound stream and then returns, so it has to be called again and
// again while the film plays.
std::int32_t film_sound_feed(Film* f)
{
    if (!f || !f->sound.is_open())
        return film_failed;
    // Counted in single samples: 44100 Hz stereo gives 5512 frames, or 11024 samples. The lower
    // bound of 1 keeps the chunk from being empty at very low rates.
    const std::size_t chunk =
        static_cast<std::size_t>(std::max(1, f->audio.rate() / buffers_per_second)) *
        f->audio.channels();
    while (f->sound.free_buffers() > 0) {
        while (!f->audio_done && f->pcm.size() < chunk) {
            // At the end of the packets p is null. The first such pass flushes the decoder and
            // sets audio_flushed, the next sets audio_done and ends the loop.
            AVPacket* p = f->audio_flushed ? nullptr : next_packet(f, f->audio_packets);
            int err = f->audio.decode(p, f->pcm);
            if (!p) {
                if (f->audio_flushed)
                    f->audio_done = true;
                f->audio_flushed = true;
            }
            ff::loaded().av_packet_free(&p);
            if (err < 0)
                return err == AVERROR(ENOMEM) ? film_no_memory : film_bad_data;
        }
        // Only the last chunk can be shorter. Cutting to whole frames keeps left and right from
        // changing places.
        std::size_t take = std::min(chunk, f->pcm.size());
        take -= take % static_cast<std::size_t>(f->audio.channels());
        if (take == 0)
            break;
        f->sound.queue(f->pcm.data(), static_cast<int>(take / f->audio.channels()));
        f->pcm.erase(f->pcm.begin(), f->pcm.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return film_ok;
}

void film_sound_play(Film* f)
{
    if (!f || !f->sound.is_open())
        return;
    f->started = true;
    f->paused = false;
    f->sound.play();
}

void film_sound_pause(Film* f)
{
    if (!f || !f->sound.is_open())
        return;
    f->paused = true;
    f->sound.pause();
}

// Stops the output only: the decoder, the waiting packets and pcm are not rewound or emptied here.
void film_sound_stop(Film* f)
{
    if (!f || !f->sound.is_open())
        return;
    f->started = false;
    f->paused = false;
    f->sound.stop();
}

bool film_sound_playing(Film* f) { return f && f->sound.playing(); }

// True when sound should be running but has stopped with more still to come, meaning the feeds
// came too late. A stop, a pause or the real end does not count.
bool film_sound_starved(Film* f)
{
    if (!f || !f->sound.is_open() || !f->started || f->paused || f->sound.playing())
        return false;
    return !film_sound_finished(f);
}

bool film_sound_finished(Film* f)
{
    // All three stages must be empty: the decoder, the samples waiting in pcm and the sound stream
    // itself.
    return f && f->sound.is_open() && f->audio_done && f->pcm.empty() && f->sound.drained();
}

double film_sound_ms(Film* f)
{
    if (!f || !f->sound.is_open() || f->audio.rate() <= 0)
        return 0.0;
    // Frames played, not frames queued, give the time: 66150 at 44100 Hz are 1500 ms.
    return static_cast<double>(f->sound.frames_played()) * 1000.0 / f->audio.rate();
}

} // namespace plat
