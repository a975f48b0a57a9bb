// Saves a picture of the window with a save file open and a player shown, for looking at the
// layout with real content: grab-window SAVE.sav OUTPUT.png [ROW]. Run it with
// QT_QPA_PLATFORM=offscreen (and QT_SCALE_FACTOR=2 for the high-DPI look).
#include <QApplication>
#include <QListWidget>
#include <QPixmap>

#include "form1.h"
#include "scripted_desktop.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    ScriptedDesktop desktop;
    Form1 form(desktop);
    form.show();
    form.OpenPath(QString::fromLocal8Bit(argv[1]));
    if (argc > 3)
        form.List1->setCurrentRow(QString::fromLocal8Bit(argv[3]).toInt());
    QApplication::processEvents();
    return form.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
