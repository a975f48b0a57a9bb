/*
 * Keeps one changeable call table, built on first use.
 */
#include "posix_api.h"

namespace savedata::posix {

Api &Calls()
{
    static Api api;
    return api;
}

} // namespace savedata::posix
