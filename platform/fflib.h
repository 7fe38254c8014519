// FFmpeg's libraries, loaded when a film or a sound file is first opened
// rather than linked into every program: a program that never opens one never
// loads them (they bring some hundred libraries more with them). Included only
// by platform sources; FFmpeg types stay inside the platform layer.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat::ff {

// Every FFmpeg function the platform layer calls, each with the library it
// comes from.
#define KORV_FF_FUNCTIONS(X)                                                                                 \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, av_find_best_stream)                                                                         \
    X(avformat, av_read_frame)                                                                               \
    X(avcodec, avcodec_find_decoder)                                                                         \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, av_packet_move_ref)                                                                           \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_channel_layout_default)                                                                     \
    X(avutil, av_channel_layout_copy)                                                                        \
    X(avutil, av_channel_layout_uninit)                                                                      \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_rescale)                                                                                    \
    X(avutil, av_rescale_q)                                                                                  \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_init)                                                                                  \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_get_out_samples)                                                                       \
    X(swresample, swr_convert)                                                                               \
    X(swscale, sws_getCachedContext)                                                                         \
    X(swscale, sws_scale)                                                                                    \
    X(swscale, sws_freeContext)

struct Functions {
#define KORV_FF_POINTER(library, name) decltype(&::name) name = nullptr;
    KORV_FF_FUNCTIONS(KORV_FF_POINTER)
#undef KORV_FF_POINTER
};

// The functions, the libraries loaded at the first call (and their logs kept
// to real errors); null when a library or a function is missing, which is
// said once on standard error and, with `why`, in words there.
const Functions* functions(std::string* why = nullptr);

// The functions of libraries loaded before: only for objects that a
// successful open made (a close of what was never opened calls nothing).
const Functions& loaded();

}  // namespace plat::ff
