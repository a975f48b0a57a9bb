/*
 * Answers the platform questions for POSIX, where names and paths compare exactly and no write is
 * redirected.
 */
#include "platform.h"

namespace quorvel {

bool HasName(const NativePath &path, const NativePath &name)
{
    return path.filename() == name;
}

bool DropsTrailingSpaces()
{
    return false;
}

bool SamePath(const NativePath &a, const NativePath &b)
{
    return a == b;
}

// Only Windows redirects a program's writes.
std::optional<NativePath> RedirectedCopyPath(const NativePath &)
{
    return std::nullopt;
}

bool InRedirectedFolder(const NativePath &)
{
    return false;
}

std::tm LocalCalendarTime(std::time_t time)
{
    std::tm local{};
    // localtime_r fills the caller's own struct, so no static buffer is shared between threads.
    localtime_r(&time, &local);
    return local;
}

} // namespace quorvel
