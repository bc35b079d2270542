// SPDX-License-Identifier: MIT
#include "host/driver/completion.h"

#include <mutex>

namespace fxhost {
namespace {

std::mutex &CompletionMutex()
{
    static std::mutex m;
    return m;
}

QVector<Completion> &Noted()
{
    static QVector<Completion> noted;
    return noted;
}

}  // namespace

void NoteCompletion(int hostTag, int hostCode, int hostId, int status)
{
    std::lock_guard<std::mutex> lock(CompletionMutex());
    Noted().append({hostTag, hostCode, hostId, status});
}

QVector<Completion> TakeCompletions()
{
    std::lock_guard<std::mutex> lock(CompletionMutex());
    QVector<Completion> taken;
    taken.swap(Noted());
    return taken;
}

}  // namespace fxhost
