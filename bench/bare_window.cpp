// The toolkit's floor for start-up: a bare Qt Widgets window of the editor's size, nothing else.
#include <QApplication>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(341, 283);
    StartupProbe probe(&window);
    window.show();
    return QApplication::exec();
}
