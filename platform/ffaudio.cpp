/*
 * Decodes sound to interleaved signed 16-bit samples in two layers. The file layer opens a
 * container, picks its best audio stream and hands that stream's packets one at a time to the
 * decoder layer, which decodes them and converts whatever sample format and layout comes out.
 * Samples are appended to the caller's vector, so earlier contents stay. Each open closes what was
 * open before and, on failure, closes again, so a failed object holds nothing and can be reused.
 */
#include "platform/ffaudio.h"

namespace plat::ff {

int Audio_decoder::open(const AVStream* stream, int out_channels)
{
    close();
    const AVCodec* codec = loaded().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    codec_ = loaded().avcodec_alloc_context3(codec);
    frame_ = loaded().av_frame_alloc();
    if (!codec_ || !frame_) {
        close();
        return AVERROR(ENOMEM);
    }
    int err = loaded().avcodec_parameters_to_context(codec_, stream->codecpar);
    if (err >= 0)
        err = loaded().avcodec_open2(codec_, codec, nullptr);
    if (err < 0) {
        close();
        return err;
    }
    // Both values are needed below to set up the converter, and later callers divide by the
    // channel count or scale by the rate, so a stream that gives neither is refused here.
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) {
        close();
        return AVERROR_INVALIDDATA;
    }
    int in_channels = codec_->ch_layout.nb_channels;
    // With out_channels 0, a mono stream stays 1, stereo stays 2 and 5.1 sound (6) becomes 2. A
    // positive out_channels is taken as it is.
    channels_ = out_channels > 0 ? out_channels : (in_channels > 2 ? 2 : in_channels);
    rate_ = codec_->sample_rate;

    AVChannelLayout in_layout{};
    // Some streams give only a channel count without saying which speaker each channel is. The
    // default layout for that count stands in, since the converter needs a real layout to mix
    // from.
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        loaded().av_channel_layout_default(&in_layout, in_channels);
    else
        loaded().av_channel_layout_copy(&in_layout, &codec_->ch_layout);
    AVChannelLayout out_layout{};
    loaded().av_channel_layout_default(&out_layout, channels_);
    // The input and output rates are the same, so only the sample format and the channel layout
    // change and the number of frames stays as decoded.
    err = loaded().swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, rate_, &in_layout,
                              codec_->sample_fmt, rate_, 0, nullptr);
    loaded().av_channel_layout_uninit(&in_layout);
    loaded().av_channel_layout_uninit(&out_layout);
    if (err >= 0)
        err = loaded().swr_init(swr_);
    if (err < 0) {
        close();
        return err;
    }
    return 0;
}

void Audio_decoder::close()
{
    // Only what an open made: the libraries are loaded then.
    if (codec_)
        loaded().avcodec_free_context(&codec_);
    if (swr_)
        loaded().swr_free(&swr_);
    if (frame_)
        loaded().av_frame_free(&frame_);
    channels_ = rate_ = 0;
}

// Takes every frame the decoder has ready, until it asks for more input or reports its end.
// Emptying it each time leaves room for the next packet that decode sends.
int Audio_decoder::drain(std::vector<std::int16_t>& out)
{
    for (;;) {
        int err = loaded().avcodec_receive_frame(codec_, frame_);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        // This is an upper bound, so the vector is grown to it first and cut back to the real
        // count afterwards. Vector sizes count single samples: 1152 stereo frames take 2304
        // entries.
        int room = loaded().swr_get_out_samples(swr_, frame_->nb_samples);
        if (room < 0) {
            loaded().av_frame_unref(frame_);
            return room;
        }
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room) * channels_);
        // Interleaved output has a single plane, so one pointer is enough. It must be taken after
        // the resize, which may move the vector's storage.
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
        int got = loaded().swr_convert(swr_, &dst, room, const_cast<const std::uint8_t**>(frame_->extended_data),
                              frame_->nb_samples);
        loaded().av_frame_unref(frame_);
        if (got < 0) {
            // Drops the space reserved for this frame, so the caller keeps only samples that were
            // really converted.
            out.resize(at);
            return got;
        }
        out.resize(at + static_cast<std::size_t>(got) * channels_);
    }
}

int Audio_decoder::decode(const AVPacket* packet, std::vector<std::int16_t>& out)
{
    if (!codec_)
        return AVERROR(EINVAL);
    // A null packet starts the flush. Sending it again gives AVERROR_EOF, which is let through
    // below, so flushing twice is harmless.
    int err = loaded().avcodec_send_packet(codec_, packet);
    // A corrupt packet is dropped; the stream goes on with the next one.
    if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF && err != AVERROR_INVALIDDATA)
        return err;
    return drain(out);
}

namespace {

bool described_by_header(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id != AV_CODEC_ID_NONE && p->sample_rate > 0 &&
            p->ch_layout.nb_channels > 0)
            return true;
    }
    return false;
}

} // namespace

int Audio_file::open(const char* path, int out_channels)
{
    close();
    if (!functions())
        return AVERROR(ENOSYS);
    int err = loaded().avformat_open_input(&format_, path, nullptr, nullptr);
    if (err < 0)
        return err;
    // Where the container's header names the audio's codec, rate and channels (Ogg, WAV) the stream
    // probe is left out: it opens a decoder of its own and decodes ahead, the larger part of an open.
    // A stream that will not open from the header alone is probed and opened again.
    bool probed = !described_by_header(format_);
    err = probed ? loaded().avformat_find_stream_info(format_, nullptr) : 0;
    // Runs at most twice: a failed decoder open on an unprobed file triggers the probe and a
    // second try, and a failure after probing ends the loop. The stream is chosen again because
    // probing can change what is known of the streams.
    for (;;) {
        if (err >= 0)
            err = loaded().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (err < 0) {
            close();
            return err;
        }
        stream_ = err;
        err = decoder_.open(format_->streams[stream_], out_channels);
        if (err >= 0 || probed)
            break;
        probed = true;
        err = loaded().avformat_find_stream_info(format_, nullptr);
    }
    packet_ = loaded().av_packet_alloc();
    if (err >= 0 && !packet_)
        err = AVERROR(ENOMEM);
    if (err < 0) {
        close();
        return err;
    }
    return 0;
}

void Audio_file::close()
{
    decoder_.close();
    if (packet_)
        loaded().av_packet_free(&packet_);
    if (format_)
        loaded().avformat_close_input(&format_);
    stream_ = -1;
    flushed_ = false;
}

// A return of 1 does not promise new samples: a damaged packet, or one the decoder holds back, may
// add none. Callers must go by the return value, not by the size of out.
int Audio_file::read(std::vector<std::int16_t>& out)
{
    if (!format_)
        return AVERROR(EINVAL);
    if (flushed_)
        return 0;
    for (;;) {
        int err = loaded().av_read_frame(format_, packet_);
        if (err == AVERROR_EOF) {
            // Set before the flush, so that a failing flush is reported once and later calls
            // return 0.
            flushed_ = true;
            err = decoder_.decode(nullptr, out);
            return err < 0 ? err : 0;
        }
        if (err < 0)
            return err;
        if (packet_->stream_index != stream_) {
            loaded().av_packet_unref(packet_);
            continue;
        }
        err = decoder_.decode(packet_, out);
        loaded().av_packet_unref(packet_);
        return err < 0 ? err : 1;
    }
}

std::int64_t Audio_file::length_frames()
{
    if (!format_)
        return -1;
    const AVStream* s = format_->streams[stream_];
    // Stream durations are in the stream's own time base: 900000 ticks of 1/90000 s at 44100 Hz
    // give 441000 frames. The container's duration, used next, is in microseconds: 2500000 gives
    // 110250.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return loaded().av_rescale_q(s->duration, s->time_base, AVRational{1, rate()});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return loaded().av_rescale(format_->duration, rate(), AV_TIME_BASE);
    // The container does not know: count by decoding (the caller reopens to play).
    std::int64_t frames = 0;
    // Cleared on each pass, so memory use stays near one packet's samples however long the file
    // is. The counting uses up the stream.
    std::vector<std::int16_t> pcm;
    for (;;) {
        pcm.clear();
        int more = read(pcm);
        if (more < 0)
            return -1;
        frames += static_cast<std::int64_t>(pcm.size()) / channels();
        if (more == 0)
            return frames;
    }
}

} // namespace plat::ff
