/*
 * Keeps one shared table, so a replaced pointer affects later calls through it.
 */
#include "win32_api.h"

namespace savedata::win32 {

Api &Calls()
{
    static Api api;
    return api;
}

} // namespace savedata::win32
