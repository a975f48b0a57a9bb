// The floor of the editor's start-up: what its first frame cannot do without, done the cheapest
// way. A main window of the editor's size with the same menu bar of four Chinese commands, one
// line of Chinese text and the link label in the 9 pt serif CJK face, underlined and blue. The
// faces are named directly, as fonts-noto-cjk (a dependency of the package) installs them, and the
// application font is set before any widget exists, so no search and no second font is paid for.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPalette>

#include "build_settings.h"
#include "startup_probe.h"
#include "texts.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont sans = QApplication::font();
    sans.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(sans);

    QMainWindow window;
    for (const char *text : {texts::kMenuOpen, texts::kMenuSave, texts::kMenuRefresh, texts::kMenuHelp})
        window.menuBar()->addAction(QString::fromUtf8(text));
    window.menuBar()->setNativeMenuBar(false);
    auto *client = new QWidget(&window);
    client->setFixedSize(341, 261);
    window.setCentralWidget(client);

    auto *label = new QLabel(QStringLiteral("现金：存款：点卷：卡片： 01 购地卡"), client);
    label->move(12, 20);

    auto *link = new QLabel(QString::fromUtf8(build_settings::kLinkText), client);
    QFont serif = sans;
    serif.setFamilies({QStringLiteral("Noto Serif CJK SC")});
    serif.setPointSize(9);
    serif.setUnderline(true);
    link->setFont(serif);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(palette);
    link->adjustSize();
    link->move(335 - link->width(), 237);

    StartupProbe probe(&window);
    window.show();
    return QApplication::exec();
}
