#pragma once

#include <QString>
#include <QStringList>

/// What the program's arguments ask for (those after the program's name, once QApplication has
/// taken out Qt's own options such as -platform). A file manager's "Open with" and a save dropped
/// onto the .exe in Explorer pass the file as the one argument.
struct StartRequest {
    enum class Action {
        kRun,   ///< show the window, and open `path` in it when it is not empty
        kHelp,  ///< -h or --help: the usage text, exit status 0
        kUsage, ///< anything else: the usage text, exit status 2
    };
    Action action = Action::kRun;
    QString path;
};

/// No argument: the window as always. One argument that is not an option (or "--" and then any
/// one argument): that file is opened as the open command opens a chosen one. Several files or
/// an unknown option: the usage text.
StartRequest ParseArguments(const QStringList &arguments);

/// Exit status of a request that does not run the window.
constexpr int kUsageExitStatus = 2;
