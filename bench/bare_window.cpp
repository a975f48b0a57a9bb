// The toolkit's floor for start-up: a bare Qt Widgets window of the editor's size, nothing else.
// Built a second time with QUORVEL_CHINESE_LABEL, it shows one line of Chinese text: the floor of
// any window that has to load a CJK font.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(341, 283);
#ifdef QUORVEL_CHINESE_LABEL
    QLabel label(QStringLiteral("现金：存款：点卷：卡片： 01 购地卡"), &window);
#endif
    StartupProbe probe(&window);
    window.show();
    return QApplication::exec();
}
