/*
 * Counts the users of one shared context. The first acquire fixes whether it is borrowed or
 * created, later ones only raise the count, and the last release clears the state so that the next
 * acquire chooses afresh.
 */
#include "platform/alshare.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace plat {
namespace {

ALCcontext* context = nullptr;
ALCdevice* device = nullptr;  // set only when the context is our own
int users = 0;

} // namespace

int al_acquire()
{
    if (users > 0) {
        ++users;
        return 1;
    }
    if (ALCcontext* current = alcGetCurrentContext()) {
        context = current;
        device = nullptr;
        users = 1;
        return 1;
    }
    device = alcOpenDevice(nullptr);
    if (!device)
        return 0;
    context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return 0;
    }
    users = 1;
    return 1;
}

void al_release()
{
    if (users <= 0 || --users > 0)
        return;
    // A borrowed context leaves device null and is only forgotten. Our own is made non-current
    // before it is destroyed, as OpenAL requires.
    if (device) {
        if (alcGetCurrentContext() == context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    context = nullptr;
    device = nullptr;
}

Al_scope::Al_scope()
{
    if (!context)
        return;
    ALCcontext* current = alcGetCurrentContext();
    previous_ = current;
    if (current != context && !alcMakeContextCurrent(context))
        return;
    ok_ = true;
}

Al_scope::~Al_scope()
{
    // After a failed switch ok_ is false and there is nothing to put back.
    if (ok_ && previous_ != context)
        alcMakeContextCurrent(static_cast<ALCcontext*>(previous_));
}

} // namespace plat
