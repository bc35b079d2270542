// SPDX-License-Identifier: MIT
// For ThreadSanitizer builds only. QtCore is not instrumented, and QMutex is
// locked and unlocked inside QtCore (QMutex::lock, tryLock, unlock), where
// ThreadSanitizer cannot see it: every access that the mutex orders would be
// reported as a race. These wrappers hand over to QtCore's own functions and
// tell ThreadSanitizer about the acquire and the release, so that what it
// still reports is a race of the driver's own.
#include <QMutex>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename Fn> Fn QtCoreFunction(const char *symbol)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    using Lock = void (*)(QMutex *);
    static const Lock qtLock = QtCoreFunction<Lock>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using TryLock = bool (*)(QMutex *, int);
    static const TryLock qtTryLock = QtCoreFunction<TryLock>("_ZN6QMutex7tryLockEi");
    const bool locked = qtTryLock(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    using Unlock = void (*)(QMutex *);
    static const Unlock qtUnlock = QtCoreFunction<Unlock>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}
