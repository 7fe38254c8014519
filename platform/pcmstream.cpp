/*
 * Plays 16-bit PCM through one OpenAL source and a fixed set of buffers that circulate between a
 * free stack and a queue ring. queue() takes an id from the free stack, fills it and appends it to
 * the ring; unqueue_processed() takes finished ids off the ring, adds their frames to played_ and
 * frees them again. The playback clock is played_ plus the source's offset into what is still
 * queued. Nothing runs in the background, so the owner must keep calling in to recycle and refill.
 */
#include "platform/pcmstream.h"

#include "platform/alshare.h"

#include <AL/al.h>

namespace plat {

bool Pcm_stream::open(int channels, int rate)
{
    close();
    if ((channels != 1 && channels != 2) || rate <= 0)
        return false;
    if (!al_acquire())
        return false;
    // Set before the first failure exit below, so that close() gives back what al_acquire() took.
    acquired_ = true;
    Al_scope scope;
    if (!scope) {
        close();
        return false;
    }
    // Drops any older error, so the check below sees just the outcome of alGenSources.
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
        source_ = 0;
        close();
        return false;
    }
    alGenBuffers(buffer_count, buffers_);
    if (alGetError() != AL_NO_ERROR) {
        // With source_ zeroed here, close() skips its OpenAL deletions and just gives back the
        // acquisition.
        alDeleteSources(1, &source_);
        source_ = 0;
        for (unsigned& b : buffers_)
            b = 0;
        close();
        return false;
    }
    // Music and soundtracks are heard as they are: no position, no attenuation.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    for (int i = 0; i < buffer_count; ++i)
        free_[i] = buffers_[i];
    free_count_ = buffer_count;
    order_head_ = order_count_ = 0;
    played_ = 0;
    channels_ = channels;
    rate_ = rate;
    return true;
}

void Pcm_stream::close()
{
    if (source_ != 0) {
        Al_scope scope;
        if (scope) {
            alSourceStop(source_);
            // Detaches the queue, since OpenAL refuses to delete a buffer still attached to a
            // source; a playing source would reject this, hence the stop first.
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
            alDeleteBuffers(buffer_count, buffers_);
        }
    }
    source_ = 0;
    for (unsigned& b : buffers_)
        b = 0;
    free_count_ = order_head_ = order_count_ = 0;
    if (acquired_)
        al_release();
    acquired_ = false;
}

void Pcm_stream::unqueue_processed()
{
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // An id sits either in order_ or in free_, so bounding the loop by order_count_ also keeps
    // free_ from overflowing.
    while (processed-- > 0 && order_count_ > 0) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source_, 1, &id);
        unsigned expected = order_[order_head_];
        order_head_ = (order_head_ + 1) % buffer_count;
        --order_count_;
        for (int i = 0; i < buffer_count; ++i)
            if (buffers_[i] == expected)
                played_ += sizes_[i];
        free_[free_count_++] = id;
    }
}

int Pcm_stream::free_buffers()
{
    if (!source_)
        return 0;
    Al_scope scope;
    if (!scope)
        return 0;
    unqueue_processed();
    return free_count_;
}

int Pcm_stream::queued_buffers()
{
    free_buffers();
    return order_count_;
}

bool Pcm_stream::queue(const std::int16_t* samples, int frames)
{
    // No recycling happens here: call free_buffers() first, or finished buffers still count as
    // taken.
    if (!source_ || frames <= 0 || free_count_ == 0)
        return false;
    Al_scope scope;
    if (!scope)
        return false;
    unsigned id = free_[--free_count_];
    alBufferData(id, channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples,
                 frames * channels_ * static_cast<int>(sizeof(std::int16_t)), rate_);
    alSourceQueueBuffers(source_, 1, &id);
    for (int i = 0; i < buffer_count; ++i)
        if (buffers_[i] == id)
            sizes_[i] = frames;
    // The ring wraps: with 8 slots, head 6 and 3 queued, the new id goes to slot (6 + 3) % 8 = 1.
    order_[(order_head_ + order_count_) % buffer_count] = id;
    ++order_count_;
    return true;
}

void Pcm_stream::play()
{
    if (!source_)
        return;
    Al_scope scope;
    if (!scope)
        return;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // alSourcePlay on a playing source would start its queue over, so a running one is left alone.
    if (state != AL_PLAYING) {
        // A source that ran dry has played all it had; restart with what is new.
        unqueue_processed();
        if (order_count_ > 0)
            alSourcePlay(source_);
    }
}

void Pcm_stream::pause()
{
    if (!source_)
        return;
    Al_scope scope;
    if (scope)
        alSourcePause(source_);
}

void Pcm_stream::stop()
{
    if (!source_)
        return;
    Al_scope scope;
    if (!scope)
        return;
    unqueue_processed();
    ALint offset = 0;
    alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    // Keeps the part already heard of the current buffer, which the loop below drops without
    // counting.
    played_ += offset;
    alSourceStop(source_);
    // Stopping marks every queued buffer processed; they were not played.
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && order_count_ > 0) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source_, 1, &id);
        order_head_ = (order_head_ + 1) % buffer_count;
        --order_count_;
        free_[free_count_++] = id;
    }
}

void Pcm_stream::rewind()
{
    // stop() adds to played_, so the zeroing has to come after it.
    stop();
    played_ = 0;
}

bool Pcm_stream::playing()
{
    if (!source_)
        return false;
    Al_scope scope;
    if (!scope)
        return false;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

bool Pcm_stream::drained()
{
    return queued_buffers() == 0;
}

std::int64_t Pcm_stream::frames_played()
{
    // close() leaves played_ alone, so the last count stays readable until the next open().
    if (!source_)
        return played_;
    Al_scope scope;
    if (!scope)
        return played_;
    // The offset runs from the start of the first buffer still queued. With 1000-frame buffers,
    // two finished and 300 frames into the third, played_ becomes 2000 and the result is 2300.
    unqueue_processed();
    ALint offset = 0;
    if (order_count_ > 0)
        alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    return played_ + offset;
}

void Pcm_stream::set_gain(float gain)
{
    if (!source_)
        return;
    Al_scope scope;
    if (scope)
        alSourcef(source_, AL_GAIN, gain);
}

} // namespace plat
