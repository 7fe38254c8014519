// A streaming OpenAL source fed with interleaved signed 16-bit PCM, for CD music
// and film soundtracks. The owner refills it from its own calls (there is no
// thread): queue() takes whole buffers while free_buffers() is above 0.
#pragma once

#include <cstdint>

namespace plat {

class Pcm_stream {
public:
    Pcm_stream() = default;
    ~Pcm_stream() { close(); }
    Pcm_stream(const Pcm_stream&) = delete;
    Pcm_stream& operator=(const Pcm_stream&) = delete;

    // channels 1 or 2; false when no OpenAL context or source can be had.
    bool open(int channels, int rate);
    void close();
    bool is_open() const { return source_ != 0; }

    int free_buffers();                                  // recycles played buffers first
    bool queue(const std::int16_t* samples, int frames); // false when no buffer is free
    int queued_buffers();

    void play();    // (re)starts the source; a source that ran dry plays on
    void pause();
    void stop();    // drops every queued buffer; frames_played() stays
    void rewind();  // stop, and count from 0 again

    bool playing();         // the source is running
    bool drained();         // nothing is left queued to play
    // Frames played since open or rewind: the audio clock of a film.
    std::int64_t frames_played();
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    void set_gain(float gain);

    static constexpr int buffer_count = 8;

private:
    void unqueue_processed();

    unsigned source_ = 0;
    unsigned buffers_[buffer_count] = {};
    int sizes_[buffer_count] = {};      // frames held by each buffer
    unsigned free_[buffer_count] = {};
    int free_count_ = 0;
    // buffer ids in queue order, so processed ones can be counted in frames
    unsigned order_[buffer_count] = {};
    int order_head_ = 0, order_count_ = 0;
    std::int64_t played_ = 0;           // frames of buffers already processed
    int channels_ = 0, rate_ = 0;
    bool acquired_ = false;
};

} // namespace plat
