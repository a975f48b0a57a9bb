#pragma once

// A small tmpfs of its own for a test that needs a disk to fill (Linux, as root): mounted at
// construction, unmounted at the end of the test.
#ifndef _WIN32

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class SmallDisk {
public:
    /// Mounts a tmpfs of 256 KiB at `folder` (made if missing); mounted() tells whether it worked.
    explicit SmallDisk(const QString &folder) : folder_(folder)
    {
        mounted_ = QDir().mkpath(folder) &&
                   QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                               QStringLiteral("-o"), QStringLiteral("size=256k"),
                                                               QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {folder_});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }

    /// Takes every free block with a file of its own; true once a write was refused.
    bool Fill() const
    {
        QFile filler(folder_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

#endif
