// One OpenAL context for the platform modules that stream music and film sound.
//
// When a context is already current at the first acquire (the sound mixer's, or a
// test's loopback device), it is borrowed and never destroyed here. Otherwise the
// default device is opened with a context of our own, released with the last user.
// Every block of AL calls runs inside an Al_scope, which makes our context current
// and puts back whatever was current before, so another module's context is never
// left switched.
#pragma once

namespace plat {

// Nonzero when a context is available; each successful acquire needs one release.
int al_acquire();
void al_release();

class Al_scope {
public:
    Al_scope();
    ~Al_scope();
    Al_scope(const Al_scope&) = delete;
    Al_scope& operator=(const Al_scope&) = delete;
    explicit operator bool() const { return ok_; }
private:
    void* previous_ = nullptr;
    bool ok_ = false;
};

} // namespace plat
