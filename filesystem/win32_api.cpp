/*
 * Hands out one shared, changeable table of Win32 calls, built on first use.
 */
#include "win32_api.h"

namespace quorvel::win32 {

Api &Calls()
{
    static Api api;
    return api;
}

} // namespace quorvel::win32
