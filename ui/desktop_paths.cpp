// Paths as the window shows them and as the file layer takes them: the Desktop seam's half that
// needs no widget.
#include "desktop.h"

#include <QDir>
#include <QFile>

QString PathString(const quorvel::NativePath &path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::optional<quorvel::NativePath> NativePathOf(const QString &path)
{
#ifdef Q_OS_WIN
    return quorvel::NativePath(path.toStdWString());
#else
    // A name that was not valid in the system's encoding reaches Qt with U+FFFD in place of its
    // bytes, and a lone surrogate has no encoding at all: either would name another file.
    for (qsizetype k = 0; k < path.size(); ++k) {
        const QChar c = path.at(k);
        if (c == QChar::ReplacementCharacter)
            return std::nullopt;
        if (c.isHighSurrogate() && k + 1 < path.size() && path.at(k + 1).isLowSurrogate()) {
            ++k;
            continue;
        }
        if (c.isSurrogate())
            return std::nullopt;
    }
    return quorvel::NativePath(QFile::encodeName(path).toStdString());
#endif
}
