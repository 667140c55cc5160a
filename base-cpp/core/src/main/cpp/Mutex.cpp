#include "base/core/Mutex.h"

namespace base::core::detail {

ReentrantLock::ReentrantLock()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

ReentrantLock::~ReentrantLock()
{
    pthread_mutex_destroy(&mutex);
}

void ReentrantLock::lock()
{
    pthread_mutex_lock(&mutex);
}

bool ReentrantLock::tryLock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

void ReentrantLock::unlock()
{
    pthread_mutex_unlock(&mutex);
}

} // namespace base::core::detail
