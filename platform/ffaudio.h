// FFmpeg audio decoding shared by the CD and film stand-ins: one audio stream's
// packets in, interleaved signed 16-bit PCM out. Included only by platform
// sources; FFmpeg types stay inside the platform layer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fflib.h"

namespace plat::ff {

class Audio_decoder {
public:
    Audio_decoder() = default;
    ~Audio_decoder() { close(); }
    Audio_decoder(const Audio_decoder&) = delete;
    Audio_decoder& operator=(const Audio_decoder&) = delete;

    // out_channels 0 keeps the stream's count (more than two become two).
    // Returns 0 or an FFmpeg error code.
    int open(const AVStream* stream, int out_channels);
    void close();

    // Feeds one packet (null flushes at the end) and appends what it gives.
    // Returns 0, or a negative FFmpeg code for a decoding failure.
    int decode(const AVPacket* packet, std::vector<std::int16_t>& out);

    int channels() const { return channels_; }
    int rate() const { return rate_; }

private:
    int drain(std::vector<std::int16_t>& out);

    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVFrame* frame_ = nullptr;
    int channels_ = 0, rate_ = 0;
};

// An audio file: the best audio stream of whatever FFmpeg can open.
class Audio_file {
public:
    Audio_file() = default;
    ~Audio_file() { close(); }
    Audio_file(const Audio_file&) = delete;
    Audio_file& operator=(const Audio_file&) = delete;

    int open(const char* path, int out_channels);
    void close();

    // Appends at least one packet's worth of samples; 1 while more may follow,
    // 0 at the end of the stream, negative on a failure.
    int read(std::vector<std::int16_t>& out);

    // Length in frames from the container, or by decoding the whole stream
    // when the container does not say; -1 on a failure.
    std::int64_t length_frames();

    int channels() const { return decoder_.channels(); }
    int rate() const { return decoder_.rate(); }

private:
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    Audio_decoder decoder_;
    int stream_ = -1;
    bool flushed_ = false;
};

} // namespace plat::ff
