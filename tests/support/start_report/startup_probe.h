#pragma once

// The start-up probe of the tests' copy of the program (quorvel-editor-report): main.cpp built
// with QUORVEL_STARTUP_PROBE and this folder on the include path, in place of the benchmark's
// probe of the same name. At the window's first paint, by when main() has opened the file it was
// given, it prints what the running program shows and uses, one "key: value" line each in UTF-8
// on standard output, and ends the event loop:
//   file      the name the status line shows (Label4)
//   path      the path the window holds the open file by
//   players   the rows of the player list
//   cash      the cash field of the player shown
//   font      the face of the application's font
//   message   the face of a message box of the window (as the file dialog and menus, a window of
//             its own, which takes the application's font and not the main window's)
// With QUORVEL_REPORT_CHOOSE set to a path, it first runs the open command (打开) with the real
// file dialog, types that path into it and presses its Open button, and also reports
//   dialog    the folder the dialog started in
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "form1.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

class StartupProbe : public QObject {
public:
    explicit StartupProbe(Form1 *window) : window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    Choose();
                    Report();
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Runs 打开 when asked to, answering its dialog as a user who types a path would.
    void Choose()
    {
        const QString path = qEnvironmentVariable("QUORVEL_REPORT_CHOOSE");
        if (path.isEmpty())
            return;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            answer.stop();
            dialog_ = dialog->directory().absolutePath();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (edit == nullptr || buttons == nullptr || buttons->button(QDialogButtonBox::Open) == nullptr) {
                dialog->reject();
                return;
            }
            edit->setText(path);
            buttons->button(QDialogButtonBox::Open)->click();
            if (dialog->isVisible())
                dialog->reject();
        });
        answer.start(10);
        window_->M_Files_Open->trigger();
    }

    void Report() const
    {
        const QMessageBox box(window_);
        const std::pair<const char *, QString> facts[] = {
            {"file", window_->Label4->text()},
            {"path", window_->currentPath()},
            {"players", QString::number(window_->List1->count())},
            {"cash", window_->T1->text()},
            {"font", QFontInfo(QApplication::font()).family()},
            {"message", QFontInfo(box.font()).family()},
            {"dialog", dialog_},
        };
        QString lines;
        for (const auto &[key, value] : facts)
            lines += QLatin1String(key) + QLatin1String(": ") + value + QLatin1Char('\n');
        const QByteArray bytes = lines.toUtf8();
#ifdef Q_OS_WIN
        // A Windows program without a console gets its standard output from the process that
        // started it, as a handle rather than through the C runtime.
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                  nullptr);
#else
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
#endif
    }

    Form1 *window_;
    bool seen_ = false;
    QString dialog_;
};
