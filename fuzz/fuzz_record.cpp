// libFuzzer target: the input is a history record. record_check reads it as the editor reads a
// record, writes it whole and through the record's writer as a keep changes it, and reads each
// back; a failed check aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "record_check.h"

namespace {

std::string g_folder; // the record's folder, of this process alone

void RemoveFolder()
{
    ::rmdir(g_folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char folder[] = "/dev/shm/quorvel-record-XXXXXX";
    char elsewhere[] = "/tmp/quorvel-record-XXXXXX";
    const char *made = ::mkdtemp(folder);
    if (made == nullptr)
        made = ::mkdtemp(elsewhere);
    if (made == nullptr)
        std::abort();
    g_folder = made;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string failure = record_check::Check(data, size, g_folder);
    if (!failure.empty()) {
        std::fprintf(stderr, "record check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
