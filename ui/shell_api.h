#pragma once

// The shell's call that the desktop makes on Windows to open an address (ShellExecuteW), through
// one pointer: the system's own, or a test's in its place that sees what the shell is handed and
// answers as the shell would, without starting a program. Windows only.
#include <windows.h>

#include <shellapi.h>

namespace desktop_shell {

/// The call in use.
decltype(&::ShellExecuteW) &ShellExecute();

} // namespace desktop_shell
