#pragma once

// What this build's file layer can do that a test of a behaviour needs, for the few tests that
// skip where a POSIX build takes a portable way instead (posix_capabilities.h; every one is off
// in the portable preset). Windows has each of them.
#ifndef _WIN32
#include "posix_capabilities.h"
#endif

namespace capabilities {

#ifdef _WIN32
inline constexpr bool kFolderLock = true;
inline constexpr bool kFinalPath = true;
inline constexpr bool kNanosecondTimes = true;
inline constexpr bool kReserve = true;
#else
/// LockFolder keeps out a second lock (flock).
inline constexpr bool kFolderLock = QUORVEL_HAVE_FLOCK;
/// FinalPath tells where the links of an open file lead (/proc/self/fd, F_GETPATH).
inline constexpr bool kFinalPath = QUORVEL_HAVE_PROC_SELF_FD || QUORVEL_HAVE_F_GETPATH;
/// A file's change times have nanoseconds, so that a change within the second is seen.
inline constexpr bool kNanosecondTimes = QUORVEL_HAVE_STAT_MTIM || QUORVEL_HAVE_STAT_MTIMESPEC;
/// Reserve takes the blocks beyond a file's end without changing its length (fallocate).
inline constexpr bool kReserve = QUORVEL_HAVE_FALLOCATE;
#endif

} // namespace capabilities
