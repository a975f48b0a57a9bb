#pragma once

// A Form1 on the offscreen platform with the scripted Desktop, and the few moves the window
// tests share: writing a fixture file, opening it, clicking and double-clicking rows.
#include <vector>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "fixture.h"
#include "history_clock.h"
#include "form1.h"
#include "scripted_desktop.h"

using Bytes = std::vector<std::uint8_t>;

struct Editor {
    FixedHistoryClock clock;
    ScriptedDesktop desktop;
    Form1 form{desktop};
    QTemporaryDir dir;

    Editor()
    {
        form.show();
        form.activateWindow();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&form);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString write(const QString &name, const Bytes &bytes) const
    {
        fixture::WriteFile(path(name).toStdString(), bytes);
        return path(name);
    }
    Bytes onDisk(const QString &name) const { return fixture::ReadFile(path(name).toStdString()); }

    /// Runs the open command with the dialog answering `chosen`.
    void open(const QString &chosen)
    {
        desktop.files.append(chosen);
        form.M_Files_Open->trigger();
    }
    /// Writes the fixture as name and opens it; returns the bytes written.
    Bytes openFixture(const fixture::Save &save, const QString &name = QStringLiteral("game.sav"))
    {
        const Bytes bytes = fixture::Build(save);
        open(write(name, bytes));
        return bytes;
    }
    void save(bool answer)
    {
        desktop.answers.append(answer);
        form.M_Files_Save->trigger();
    }

    Bytes image() const { return fixture::Vec(form.image()); }

    static QPoint center(QListWidget *list, int row) { return list->visualItemRect(list->item(row)).center(); }
    static void click(QListWidget *list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center(list, row));
    }
    /// A real double-click: a click, then the double-click event, as a mouse delivers them.
    static void doubleClick(QListWidget *list, int row)
    {
        list->scrollToItem(list->item(row));
        const QPoint at = center(list, row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    /// Replaces the text of an amount field by typing: select all, then the keys.
    static void retype(QLineEdit *edit, const QString &keys)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, keys);
    }

    QStringList rows(QListWidget *list) const
    {
        QStringList out;
        for (int k = 0; k < list->count(); ++k)
            out << list->item(k)->text();
        return out;
    }
};

/// Expected bytes: `bytes` with `replacement` written at offset.
inline Bytes With(Bytes bytes, std::int64_t offset, const Bytes &replacement)
{
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + offset);
    return bytes;
}
