// Renders the SVG window icon to a PNG of the given size for the icon theme (build step).
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const int size = QString::fromLocal8Bit(argv[3]).toInt();
    const QPixmap pixmap = QIcon(QString::fromLocal8Bit(argv[1])).pixmap(size, size);
    return !pixmap.isNull() && pixmap.width() == size && pixmap.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
