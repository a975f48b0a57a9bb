// Starts the editor: the application with Qt's Chinese translation, and the one window.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "desktop.h"
#include "fonts.h"
#include "form1.h"
#ifdef QUORVEL_STARTUP_PROBE
#include "startup_probe.h"
#endif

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
    Form1 window(desktop);
    desktop.setParent(&window);
#ifdef QUORVEL_STARTUP_PROBE
    StartupProbe probe(&window);
#endif
    window.show();
    return QApplication::exec();
}
