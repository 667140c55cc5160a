#pragma once

#include <pthread.h>

namespace engine {

// JACK ends a deactivated (or closed) client's process thread by an
// asynchronous cancellation, and the server stops waiting for a cycle that
// runs late long before it ends: on a loaded machine, or with a slow engine
// block, the cancellation would land anywhere in a callback, mid-block with
// a lock held or a ring half read. Callbacks run their body with it held off;
// one asked for meanwhile acts as `body` returns, in the library's frames,
// not ours. Not in a destructor: a cancellation unwinding out of a noexcept
// frame terminates. Lock-free: safe on the audio thread.
template <class Body>
auto withCancellationHeldOff(Body&& body)
{
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    auto result = body();
    pthread_setcancelstate(previous, nullptr);
    return result;
}

} // namespace engine
