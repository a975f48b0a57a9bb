#pragma once

// How many descriptors the process has open, to see that a call leaks none: -1 where the system
// does not list them (Windows).
#ifndef _WIN32
#include <dirent.h>
#endif

inline int OpenDescriptors()
{
#ifdef _WIN32
    return -1;
#else
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(fds))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(fds);
    return count;
#endif
}
