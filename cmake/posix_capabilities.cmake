# The calls of the POSIX file layer that not every POSIX system has, each one a capability found
# here and written to posix_capabilities.h as QUORVEL_HAVE_<NAME> (0 or 1). Where a capability is
# 0 the file layer takes the portable way beside it (docs/portability.md lists them, what each
# portable way loses, and what macOS offers). QUORVEL_PORTABLE_POSIX switches every capability
# off, so that the portable ways are built and tested on Linux too.
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)
include(CheckStructHasMember)

option(QUORVEL_PORTABLE_POSIX "Build the POSIX file layer with every capability off: only the portable ways" OFF)

# Symbols that glibc declares for _GNU_SOURCE only (g++ defines it on its own; said here for
# other compilers).
set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
set(CMAKE_REQUIRED_QUIET ON)

# The nanoseconds of a file's change times: struct timespec st_mtim and st_ctim (POSIX.1-2008,
# Linux, the BSDs) or st_mtimespec and st_ctimespec (macOS).
check_struct_has_member("struct stat" st_mtim sys/stat.h QUORVEL_HAVE_STAT_MTIM LANGUAGE CXX)
check_struct_has_member("struct stat" st_mtimespec sys/stat.h QUORVEL_HAVE_STAT_MTIMESPEC LANGUAGE CXX)
# Blocks reserved beyond a file's end without changing its length (Linux fallocate(2)).
check_cxx_source_compiles("
#include <fcntl.h>
int main() { return fallocate(0, FALLOC_FL_KEEP_SIZE, 0, 1); }" QUORVEL_HAVE_FALLOCATE)
# The path of an open file: the kernel's links in /proc/self/fd (Linux's procfs; a feature of the
# running system that no compile test can find), or fcntl F_GETPATH (macOS, NetBSD).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(QUORVEL_HAVE_PROC_SELF_FD 1)
else()
    set(QUORVEL_HAVE_PROC_SELF_FD 0)
endif()
check_cxx_symbol_exists(F_GETPATH fcntl.h QUORVEL_HAVE_F_GETPATH)
# A folder opened for its place alone, neither read nor searched (Linux O_PATH).
check_cxx_symbol_exists(O_PATH fcntl.h QUORVEL_HAVE_O_PATH)
# A rename that never replaces, and one that exchanges two names (Linux renameat2(2)).
check_cxx_source_compiles("
#include <fcntl.h>
#include <stdio.h>
int main() { return renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", RENAME_NOREPLACE); }" QUORVEL_HAVE_RENAME_NOREPLACE)
check_cxx_source_compiles("
#include <fcntl.h>
#include <stdio.h>
int main() { return renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", RENAME_EXCHANGE); }" QUORVEL_HAVE_RENAME_EXCHANGE)
# Anonymous pages populated at once (Linux mmap MAP_POPULATE).
check_cxx_symbol_exists(MAP_POPULATE sys/mman.h QUORVEL_HAVE_MAP_POPULATE)
# A lock of an open file description, a folder's included (BSD flock(2): Linux, macOS, the BSDs;
# not POSIX).
check_cxx_symbol_exists(flock sys/file.h QUORVEL_HAVE_FLOCK)

unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_QUIET)

set(QUORVEL_POSIX_CAPABILITIES
    STAT_MTIM STAT_MTIMESPEC FALLOCATE PROC_SELF_FD F_GETPATH O_PATH RENAME_NOREPLACE RENAME_EXCHANGE MAP_POPULATE
    FLOCK)
foreach(capability IN LISTS QUORVEL_POSIX_CAPABILITIES)
    if(QUORVEL_PORTABLE_POSIX OR NOT QUORVEL_HAVE_${capability})
        set(QUORVEL_HAVE_${capability} 0)
    else()
        set(QUORVEL_HAVE_${capability} 1)
    endif()
endforeach()
if(QUORVEL_PORTABLE_POSIX)
    message(STATUS "POSIX file layer: every capability off (QUORVEL_PORTABLE_POSIX)")
endif()
