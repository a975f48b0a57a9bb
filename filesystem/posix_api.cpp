/*
 * Keeps one table of POSIX calls, so a replaced pointer reaches later callers.
 */
#include "posix_api.h"

namespace quorvel::posix {

Api &Calls()
{
    static Api api;
    return api;
}

} // namespace quorvel::posix
