#pragma once

// What a history folder holds besides the copies and records once a keep has locked it, for the
// tests that list the folder with its hidden files: on Windows the hidden lock file, which Windows
// locks in place of the folder (FileSystem::LockFolder); nothing on POSIX.
#include <QStringList>

#ifdef _WIN32
inline const QStringList kLockFile{QStringLiteral("quorvel-editor.lock")};
#else
inline const QStringList kLockFile;
#endif
