// Starts the editor: the application with Qt's Chinese translation, and the one window; a save
// file given as the one argument is opened in it.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "command_line.h"
#include "desktop.h"
#include "fonts.h"
#include "form1.h"
#include "texts.h"
#ifdef QUORVEL_STARTUP_PROBE
#include "startup_probe.h"
#endif

namespace {

// The usage text goes to the terminal. A Windows program started from Explorer or a shortcut has
// no console to write to, so there it shows the text in a message box instead.
void ShowUsage(bool asked, Desktop &desktop)
{
    if (!WriteToTerminal(QString::fromUtf8(texts::kUsage) + QLatin1Char('\n'), !asked))
        desktop.warn(QString::fromUtf8(texts::kUsage),
                     QString::fromUtf8(asked ? texts::kTitleNotice : texts::kTitleError));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel-editor"));
    QApplication::setDesktopFileName(QStringLiteral(QUORVEL_DESKTOP_ID));
    // The 48 px rendering of the SVG icon, made by the build: Qt reads a PNG itself, with no SVG
    // plugin and nothing to render.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel-editor.png")));
    // The interface font is the application's before any widget exists, so the platform's font is
    // never loaded beside it, and message boxes and the file dialog use it too.
    QApplication::setFont(fonts::InterfaceFont(QApplication::font(), fonts::InstalledFamilies()));

    // Standard buttons and the file dialog read in Chinese, like the rest of the window.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    RealDesktop desktop;
    const StartRequest request = ParseArguments(QApplication::arguments().mid(1));
    if (request.action != StartRequest::Action::kRun) {
        const bool asked = request.action == StartRequest::Action::kHelp;
        ShowUsage(asked, desktop);
        return asked ? 0 : kUsageExitStatus;
    }

    Form1 window(desktop);
    desktop.setParent(&window);
#ifdef QUORVEL_STARTUP_PROBE
    StartupProbe probe(&window);
#endif
    window.show();
    if (!request.path.isEmpty())
        window.OpenPath(request.path);
    return QApplication::exec();
}
