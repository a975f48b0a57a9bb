#include "win32_paths.h"

#include <windows.h>

namespace savedata::win32 {

namespace {

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr std::wstring_view kDataStream = L"::$DATA";

bool StartsWith(std::wstring_view text, std::wstring_view start)
{
    return text.substr(0, start.size()) == start;
}

// A "\\?\" path without its prefix: "\\?\C:\x" is C:\x, "\\?\UNC\server\share" is \\server\share.
std::wstring WithoutPrefix(const std::wstring &path)
{
    if (StartsWith(path, kVerbatimUnc))
        return L"\\\\" + path.substr(kVerbatimUnc.size());
    if (StartsWith(path, kVerbatim))
        return path.substr(kVerbatim.size());
    return path;
}

} // namespace

bool SameText(std::wstring_view text, std::wstring_view other)
{
    return CompareStringOrdinal(text.data(), static_cast<int>(text.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const NativePath &path)
{
    const std::wstring &given = path.native();
    if (StartsWith(given, kVerbatim))
        return WithoutPrefix(given);
    // GetFullPathNameW gives the length it needs, its end included, when the buffer is too small;
    // the current folder can change in between, so it is asked until the answer fits.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0)
            return given; // no full path (an empty or invalid one): the call itself says why
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

std::wstring ExtendedPath(const std::wstring &full)
{
    if (full.size() < kLongPath || StartsWith(full, kVerbatim) || StartsWith(full, kDevice))
        return full;
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return std::wstring(kVerbatim) + full;
    if (StartsWith(full, L"\\\\"))
        return std::wstring(kVerbatimUnc) + full.substr(2);
    return full;
}

NativePath CallPath(const NativePath &path)
{
    const std::wstring &given = path.native();
    if (StartsWith(given, kVerbatim) || StartsWith(given, kDevice))
        return path;
    return ExtendedPath(FullPath(path));
}

bool SameName(const NativePath &path, std::wstring_view name)
{
    std::wstring_view last = path.native();
    const std::size_t slash = last.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos)
        last.remove_prefix(slash + 1);
    if (last.size() > kDataStream.size() && SameText(last.substr(last.size() - kDataStream.size()), kDataStream))
        last.remove_suffix(kDataStream.size());
    if (!StartsWith(path.native(), kVerbatim))
        while (!last.empty() && (last.back() == L'.' || last.back() == L' '))
            last.remove_suffix(1);
    return SameText(last, name);
}

bool SamePath(const NativePath &a, const NativePath &b)
{
    return SameText(FullPath(a), FullPath(b));
}

} // namespace savedata::win32
