// The main window: its initial state, geometry, link label, help command and shortcuts.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QScreen>
#include <QUrl>

#include "build_settings.h"
#include "editor_harness.h"

// Drives a real Form1 and compares what it shows, and what it asks of the desktop, with fixed
// expectations. Each test builds its own form, through the Editor harness or directly on a
// ScriptedDesktop, so no test relies on state left by another. The desktop records requests such
// as file choosers, messages and opened addresses in `calls` instead of performing them, and a
// test acts on the form and then reads that list. Functions ending in `_data` fill a table first,
// and the test of the same name runs once for each row, reading it with QFETCH.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test and moves QStandardPaths' writable locations to test
    // directories, so that a run does not touch the user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void initialState();
    void catalogueListedInIdOrder();
    void clientAreaAndWindowFlags();
    void controlGeometry_data();
    void controlGeometry();
    void focusOrder_data();
    void focusOrder();
    void focusStartsOnPlayerList_data();
    void focusStartsOnPlayerList();
    void accessibleNames_data();
    void accessibleNames();
    void linkLabel();
    void helpOpensShippedPage();
    void noBrowserSaysWhereToLook_data();
    void noBrowserSaysWhereToLook();
    void shortcutsFollowEnabledFlags_data();
    void shortcutsFollowEnabledFlags();
};

void TestWindow::initialState()
{
    Editor e;
    Form1 &f = e.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Quorvel 存档修改器 v1.00"));
    // The action pointers are compared, so order and identity both count. The inner parentheses
    // keep the macro from splitting its argument at the commas in the braces.
    QCOMPARE(f.menuBar()->actions(), (QList<QAction *>{f.M_Files_Open, f.M_Files_Save, f.M_Ref, f.M_Help}));
    const QStringList captions{"打开(&O)", "保存(&S)", "刷新(&R)", "帮助(&H)"};
    for (int k = 0; k < captions.size(); ++k) {
        QCOMPARE(f.menuBar()->actions().at(k)->text(), captions.at(k));
        // An entry without a submenu acts as soon as it is chosen. The letter after & in each
        // caption gives the Alt key that the shortcut rows for Alt+O, Alt+S and Alt+H press.
        QVERIFY(f.menuBar()->actions().at(k)->menu() == nullptr);
    }
    QVERIFY(f.M_Files_Open->isEnabled());
    QVERIFY(!f.M_Files_Save->isEnabled());
    QVERIFY(!f.M_Ref->isEnabled());
    QVERIFY(f.M_Help->isEnabled());
    QVERIFY(!f.Frame1->isEnabled());
    QVERIFY(f.Frame1->title().isEmpty());
    QVERIFY(f.Label4->text().isEmpty());
    QVERIFY(f.currentPath().isEmpty());
    QVERIFY(f.suppressEdits());
    QVERIFY(!f.image().HasData());
    for (QLineEdit *edit : {f.T1, f.T2, f.T3})
        QVERIFY(edit->text().isEmpty());
    QCOMPARE(f.List1->count(), 0);
    QCOMPARE(f.List2->count(), 0);
    for (QListWidget *list : {f.List1, f.List2, f.List3}) {
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        // Without sorting, rows keep the order in which they were inserted, so a row number can
        // stand for a position in the data.
        QVERIFY(!list->isSortingEnabled());
    }
    const QStringList labels{f.Label1->text(), f.Label2->text(), f.Label5->text(), f.Label3->text()};
    QCOMPARE(labels, (QStringList{"现金：", "存款：", "点卷：", "卡片："}));
    QCOMPARE(f.Command2->text(), QStringLiteral("满"));
    QCOMPARE(f.Command5->text(), QStringLiteral("0"));
    QCOMPARE(f.Command8->text(), QStringLiteral("空"));
    // Every control is found by its name.
    for (const char *name : {"List1",    "List2",    "List3",    "T1",       "T2",       "T3",      "Frame1",
                             "Label1",   "Label2",   "Label3",   "Label4",   "Label5",   "Label6",  "Command2",
                             "Command3", "Command4", "Command5", "Command6", "Command7", "Command8"})
        QVERIFY2(f.findChild<QWidget *>(QString::fromLatin1(name)) != nullptr, name);
    // Nothing inside the disabled frame reacts before a player is shown.
    QTest::keyClicks(f.T1, QStringLiteral("12"));
    // The events go straight to the widgets, but Qt disables children together with their frame
    // and a disabled widget ignores key and mouse input. The field must therefore stay empty and
    // Save stay off.
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(f.T1->text().isEmpty());
    QVERIFY(!f.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.calls.isEmpty());
}

void TestWindow::catalogueListedInIdOrder()
{
    Editor e;
    const QStringList rows = e.rows(e.form.List3);
    QCOMPARE(rows.size(), 48);
    QCOMPARE(rows.first(), QStringLiteral("01 购地卡"));
    QCOMPARE(rows.at(10), QStringLiteral("11 遥控骰子"));
    QCOMPARE(rows.at(18), QStringLiteral("19 定时炸弹"));
    QCOMPARE(rows.at(32), QStringLiteral("33 黑卡"));
    QCOMPARE(rows.at(46), QStringLiteral("47 房地产公司"));
    QCOMPARE(rows.last(), QStringLiteral("48 公园"));
    // Row j must begin with j + 1 padded to two digits and a space: row 0 with "01 ", row 47 with
    // "48 ". This ties a row's position to its id, while the names above are only sampled.
    for (int j = 0; j < rows.size(); ++j)
        QVERIFY(rows.at(j).startsWith(QStringLiteral("%1 ").arg(j + 1, 2, 10, QLatin1Char('0'))));
    QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), 48);
}

void TestWindow::clientAreaAndWindowFlags()
{
    Editor e;
    Form1 &f = e.form;
    QCOMPARE(f.centralWidget()->size(), QSize(341, 261));
    QCOMPARE(f.centralWidget()->y(), f.menuBar()->height());
    // The menu bar's height depends on style and font, so it is read rather than fixed. The sum
    // leaves no room for anything else, such as a status bar.
    QCOMPARE(f.size(), QSize(341, 261 + f.menuBar()->height()));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    // The whole frame, the window manager's border included, is centred on the screen.
    const QPoint centre = f.screen()->availableGeometry().center();
    // Halving an odd width or height rounds to a whole pixel, so a total difference of one pixel
    // over both axes is accepted.
    QVERIFY2((f.frameGeometry().center() - centre).manhattanLength() <= 1,
             qPrintable(QStringLiteral("frame centre %1,%2")
                            .arg(f.frameGeometry().center().x())
                            .arg(f.frameGeometry().center().y())));
    QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    // Closing asks nothing, even with unsaved edits in the image.
    e.openFixture(fixture::Typical(1));
    Editor::retype(f.T1, QStringLiteral("5"));
    QVERIFY(f.M_Files_Save->isEnabled());
    // Calls made while opening and editing are dropped, so that whatever is in the list afterwards
    // came from closing.
    e.desktop.calls.clear();
    // close() returns false if the window refuses. A question to the user would be recorded as a
    // desktop call, so both results are needed to show a silent close.
    QVERIFY(f.close());
    QVERIFY(e.desktop.calls.isEmpty());
}

void TestWindow::controlGeometry_data()
{
    // Pixels at 96 dpi of the layout in twips (15 twips to the pixel).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("List1") << "List1" << QRect(6, 8, 63, 220);
    QTest::newRow("Frame1") << "Frame1" << QRect(75, 2, 260, 227);
    // geometry() counts from the parent's corner. T1 lies in Frame1, which starts at 75, 2, so its
    // place beside List1 is 75 + 52 = 127 across and 2 + 20 = 22 down.
    QTest::newRow("T1") << "T1" << QRect(52, 20, 133, 20);
    QTest::newRow("T2") << "T2" << QRect(52, 49, 133, 20);
    QTest::newRow("T3") << "T3" << QRect(52, 78, 133, 20);
    QTest::newRow("Command2") << "Command2" << QRect(191, 20, 28, 20);
    QTest::newRow("Command7") << "Command7" << QRect(218, 78, 27, 20);
    QTest::newRow("List2") << "List2" << QRect(53, 107, 88, 112);
    QTest::newRow("List3") << "List3" << QRect(143, 107, 102, 112);
    QTest::newRow("Command8") << "Command8" << QRect(23, 199, 27, 20);
}

void TestWindow::controlGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    Editor e;
    // The result is dereferenced at once, so each name in the table has to be the object name of
    // an existing child widget.
    QCOMPARE(e.form.findChild<QWidget *>(name)->geometry(), rect);
}

void TestWindow::focusOrder_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("forward");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << "\t" << true;
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with Shift. Its text may be empty or a
    // tab character, and both forms must move the focus back without the text being typed.
    QTest::newRow("Shift+Tab as X11 sends it") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "" << false;
    QTest::newRow("Shift+Tab with its text") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "\t" << false;
}

void TestWindow::focusOrder()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, forward);
    // The key as the focused widget receives it, through its filters.
    const auto press = [&] {
        // The focus widget is looked up at each press because the press before it may have moved
        // the focus.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        QTest::sendKeyEvent(QTest::Press, focused, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QTest::sendKeyEvent(QTest::Release, focused, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    };
    Editor e;
    Form1 &f = e.form;
    // QApplication::focusWidget() reports a widget only while the application has an active
    // window, so the checks below have to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // While the frame is disabled only the player list can take the focus.
    f.List1->setFocus();
    // setFocus() has no effect on a disabled widget, so this call and the next leave the focus on
    // List1.
    f.T1->setFocus();
    f.Command8->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.List1);
    press();
    QCOMPARE(QApplication::focusWidget(), f.List1);

    e.openFixture(fixture::Typical(2));
    // The order is a ring and not the layout's order: List1 comes third, between T2 and List2, and
    // T3 follows the lists.
    const QStringList order{"T1",       "T2",       "List1",    "List2",    "List3",    "T3",      "Command2",
                            "Command3", "Command4", "Command5", "Command6", "Command7", "Command8"};
    const qsizetype n = order.size();
    for (qsizetype start = 0; start < n; ++start) {
        // Each step sets its own starting point, so all 13 links of the ring are tested separately
        // and not as one long walk.
        f.findChild<QWidget *>(order.at(start))->setFocus();
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(start));
        press();
        // Wraps at both ends. With n = 13, forward from 12 gives 13 % 13 = 0, and back from 0
        // gives 12 % 13 = 12. Adding n - 1 instead of subtracting 1 keeps the index from becoming
        // negative.
        const qsizetype next = forward ? (start + 1) % n : (start + n - 1) % n;
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(next));
    }
    QCOMPARE(e.image(), fixture::Build(fixture::Typical(2))); // moving on types nothing
}

void TestWindow::focusStartsOnPlayerList_data()
{
    QTest::addColumn<bool>("fileGiven");
    QTest::newRow("no file") << false;
    QTest::newRow("a file given at start") << true;
}

// The window starts with the focus on the player list, not in an amount field, also when it opens
// the file it was started with before the system activates it (as on Windows).
void TestWindow::focusStartsOnPlayerList()
{
    QFETCH(bool, fileGiven);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("game1.sav"));
    fixture::WriteFile(path.toStdString(), fixture::Build(fixture::Typical(2)));
    // Declared before the form that refers to it, so it is destroyed after the form.
    ScriptedDesktop desktop;
    Form1 form(desktop);
    // As main() does: shown, then given its file.
    form.show();
    if (fileGiven)
        form.OpenPath(path);
    // Activation comes only after the file is open. Waiting for it before OpenPath() would miss
    // the case this test is for.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.List1);
    // The fixture has two players, so a count of 2 proves the file was loaded and that the focus
    // result is not just that of an empty window.
    QCOMPARE(form.List1->count(), fileGiven ? 2 : 0);
}

void TestWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessible");
    // The visible captions are too short to tell the buttons apart when read aloud: Command2 shows
    // just 满, so its accessible name adds which amount it fills, 现金满.
    const char *const names[][2] = {{"T1", "现金"},           {"T2", "存款"},           {"T3", "点卷"},
                                    {"List1", "玩家"},        {"List2", "卡片"},        {"List3", "可选卡片"},
                                    {"Command2", "现金满"},   {"Command3", "存款满"},   {"Command4", "点卷满"},
                                    {"Command5", "现金清零"}, {"Command6", "存款清零"}, {"Command7", "点卷清零"},
                                    {"Command8", "清空卡片"}};
    for (const auto &[name, accessible] : names)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(accessible);
}

void TestWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessible);
    Editor e;
    QCOMPARE(e.form.findChild<QWidget *>(name)->accessibleName(), accessible);
}

void TestWindow::linkLabel()
{
    Editor e;
    QLabel *link = e.form.Label6;
    QCOMPARE(link->text(), QString::fromUtf8(build_settings::kLinkText));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(link->font().underline());
    QCOMPARE(link->font().pointSize(), 9);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(link->alignment() & Qt::AlignRight);
    // Inside the link area (2235, 3555, 2790 twips wide), against its right edge.
    QCOMPARE(link->geometry().right(), 334);
    // The area starts at 2235 / 15 = 149 and is 2790 / 15 = 186 wide. QRect::right() is left +
    // width - 1, hence 149 + 186 - 1 = 334 above, and the top is 3555 / 15 = 237.
    QCOMPARE(link->geometry().top(), 237);
    // The label's left edge depends on its text and font, so only the limit is fixed: it must not
    // reach out of the area on the left.
    QVERIFY2(link->geometry().left() >= 149, qPrintable(QString::number(link->geometry().left())));

    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QCOMPARE(e.desktop.calls.size(), 1);
    QCOMPARE(e.desktop.calls.first().kind, ScriptedDesktop::Kind::OpenUrl);
    const QUrl url(e.desktop.calls.first().text);
    // A build with a link address must open exactly that address. Without one, the click must lead
    // to a local file that exists.
    if (qstrlen(build_settings::kLinkUrl) > 0)
        QCOMPARE(url.toString(), QString::fromUtf8(build_settings::kLinkUrl));
    else
        QVERIFY2(QFileInfo(url.toLocalFile()).isFile(), qPrintable(url.toString()));
}

void TestWindow::helpOpensShippedPage()
{
    Editor e;
    e.form.M_Help->trigger();
    QCOMPARE(e.desktop.calls.size(), 1);
    QCOMPARE(e.desktop.calls.first().kind, ScriptedDesktop::Kind::OpenUrl);
    const QUrl url(e.desktop.calls.first().text);
    if (qstrlen(build_settings::kHelpPageUrl) > 0) {
        QCOMPARE(url.toString(), QString::fromUtf8(build_settings::kHelpPageUrl));
    } else {
        QVERIFY(url.isLocalFile());
        QFile page(url.toLocalFile());
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(url.toLocalFile()));
        const QString html = QString::fromUtf8(page.readAll());
        // The two phrases show that the file opened is the real help text and that it decodes as
        // UTF-8, not merely that some file is there.
        QVERIFY(html.contains(QStringLiteral("保存")));
        QVERIFY(html.contains(QStringLiteral("record_10.sav")));
    }
}

void TestWindow::noBrowserSaysWhereToLook_data()
{
    QTest::addColumn<QString>("how");    // "help", "link" or a web address opened as they do
    QTest::addColumn<bool>("opens");     // whether a browser takes it
    QTest::addColumn<QString>("target"); // what the message gives: "page" for the shipped page
    // An empty target means that no message may appear.
    QTest::newRow("帮助, a browser takes it") << "help" << true << "";
    QTest::newRow("帮助, no browser") << "help" << false << "page";
    QTest::newRow("link label, no browser") << "link" << false << "page";
    QTest::newRow("web address, no browser")
        << "https://example.org/quorvel/帮助.html" << false << "https://example.org/quorvel/帮助.html";
}

// When no browser takes the address, a message gives it, or the help page's full path, as text
// that can be selected and copied.
void TestWindow::noBrowserSaysWhereToLook()
{
    QFETCH(QString, how);
    QFETCH(bool, opens);
    QFETCH(QString, target);
    // Rows that expect the shipped page make no sense when the build opens a web address for the
    // same control, so they are skipped. The web address row runs in every build.
    if ((how == QLatin1String("help") && qstrlen(build_settings::kHelpPageUrl) > 0) ||
        (how == QLatin1String("link") && qstrlen(build_settings::kLinkUrl) > 0))
        QSKIP("this build opens an address of its own instead of the shipped page");
    Editor e;
    // Scripts the desktop's answer before the action below makes its request.
    e.desktop.opens = {opens};
    if (how == QLatin1String("help"))
        e.form.M_Help->trigger();
    else if (how == QLatin1String("link"))
        QTest::mouseClick(e.form.Label6, Qt::LeftButton, {}, e.form.Label6->rect().center());
    else
        e.form.OpenAddress(how);

    // Only the messages are taken, because the request to open the address is itself recorded
    // among the calls.
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    if (target.isEmpty()) {
        QVERIFY(m.isEmpty());
        return;
    }
    QCOMPARE(m.size(), 1);
    // The page ships beside the program: help/ on Windows, share/quorvel-editor/ beside bin/ elsewhere.
#ifdef Q_OS_WIN
    const QString page = QStringLiteral("/help/help.html");
#else
    // The path goes up from the program's directory, and cleanPath() below folds the "..":
    // /opt/x/bin becomes /opt/x/share/quorvel-editor/help.html.
    const QString page = QStringLiteral("/../share/quorvel-editor/help.html");
#endif
    // The + binds tighter than ?:, so each branch joins its own wording with its own target, the
    // native file path or the address as given.
    const QString text =
        target == QLatin1String("page")
            ? QStringLiteral("无法打开浏览器来显示使用说明：可能没有安装浏览器，或者系统拒绝了打开请求。\n"
                             "使用说明是下面这个文件，可以选中并复制它的路径，再用浏览器打开它：\n") +
                  QDir::toNativeSeparators(QDir::cleanPath(QCoreApplication::applicationDirPath() + page))
            : QStringLiteral("无法打开浏览器来显示网页：可能没有安装浏览器，或者系统拒绝了打开请求。\n"
                             "可以选中并复制下面的网址，再用浏览器打开它：\n") +
                  target;
    QCOMPARE(m.at(0).text, text);
    QCOMPARE(m.at(0).title, QStringLiteral("提示"));
    QCOMPARE(m.at(0).kind, ScriptedDesktop::Kind::Warning);
    QVERIFY(m.at(0).selectable);
}

void TestWindow::shortcutsFollowEnabledFlags_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fileOpen");
    QTest::addColumn<int>("expectedKind"); // -1: nothing happens
    using K = ScriptedDesktop::Kind;
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false << int(K::ChooseFile);
    QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << false << int(K::ChooseFile);
    QTest::newRow("F1") << int(Qt::Key_F1) << 0 << false << int(K::OpenUrl);
    QTest::newRow("Alt+H") << int(Qt::Key_H) << int(Qt::AltModifier) << false << int(K::OpenUrl);
    // Save and Refresh are disabled until there is something to act on, and a disabled action's
    // shortcut must do nothing, hence -1.
    QTest::newRow("Ctrl+S, no file") << int(Qt::Key_S) << int(Qt::ControlModifier) << false << -1;
    QTest::newRow("F5, no file") << int(Qt::Key_F5) << 0 << false << -1;
    // Saving asks for confirmation first, so a Question is the sign that the shortcut reached
    // Save.
    QTest::newRow("Ctrl+S, unsaved edit") << int(Qt::Key_S) << int(Qt::ControlModifier) << true << int(K::Question);
    QTest::newRow("Alt+S, unsaved edit") << int(Qt::Key_S) << int(Qt::AltModifier) << true << int(K::Question);
    QTest::newRow("F5, file open") << int(Qt::Key_F5) << 0 << true << int(K::Warning);
}

void TestWindow::shortcutsFollowEnabledFlags()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, fileOpen);
    QFETCH(int, expectedKind);
    Editor e;
    // Qt delivers a window's shortcuts only while that window is active.
    QVERIFY(QTest::qWaitForWindowActive(&e.form));
    if (fileOpen) {
        e.openFixture(fixture::Typical(2));
        // Makes the unsaved edit the Save rows need. The check that follows makes sure Save is
        // enabled before its shortcut is tried.
        Editor::retype(e.form.T1, QStringLiteral("5"));
        QVERIFY(e.form.M_Files_Save->isEnabled());
        // Refresh of a file that has gone shows a warning, which tells that F5 ran it.
        if (key == Qt::Key_F5)
            QFile::remove(e.path(QStringLiteral("game.sav")));
        e.desktop.calls.clear();
    }
    // List1 lies outside Frame1, so it can take the focus with or without a file, and the keys are
    // not pressed inside a text field.
    e.form.List1->setFocus();
    QTest::keyClick(&e.form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (expectedKind < 0) {
        QVERIFY(e.desktop.calls.isEmpty());
    } else {
        // The count comes first: it shows that the shortcut fired once only, and a failure returns
        // before first() could be called on an empty list.
        QCOMPARE(e.desktop.calls.size(), 1);
        QCOMPARE(int(e.desktop.calls.first().kind), expectedKind);
    }
}

// Supplies main(), which creates the QApplication and runs the private slots. The .moc file is
// included below because a Q_OBJECT class defined in a source file needs its generated code in the
// same unit.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
