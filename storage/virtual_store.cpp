#include "virtual_store.h"

#include "platform.h"

namespace quorvel {

std::optional<NativePath> GameCopyOf(const NativePath &path)
{
    const std::optional<NativePath> copy = RedirectedCopyPath(path);
    if (!copy)
        return std::nullopt;
    try {
        if (Files().IsShownFile(*copy))
            return copy;
    } catch (const FileError &) {
        // A copy that cannot be looked at is no copy to offer: the file chosen is read as it is.
    }
    return std::nullopt;
}

bool InProtectedFolder(const NativePath &path)
{
    return InRedirectedFolder(path);
}

} // namespace quorvel
