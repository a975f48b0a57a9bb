// What the program sets up as it starts: its two fonts, each resolved once against the installed
// families, the faces the window then shows, and the window icon.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QStyle>

#include "editor_harness.h"
#include "fonts.h"
#include "program_report.h"

namespace {

/// The first of `families` this machine has installed, empty when it has none of them.
QString FirstInstalledHere(const QStringList &families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return {};
}

const QStringList kLinkRequest{"宋体", "SimSun", "Noto Serif CJK SC", "Noto Sans CJK SC"};
const QStringList kInterfaceRequest{"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "Microsoft YaHei",
                                    "SimSun"};

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void linkFontAsksForFirstInstalled_data();
    void linkFontAsksForFirstInstalled();
    void interfaceFontAsksForFirstInstalled_data();
    void interfaceFontAsksForFirstInstalled();
    void linkLabelShowsTheFaceItAskedFor();
    void interfaceFaceFitsEveryCatalogueText();
    void runningProgramsFontIsTheInterfaceFace();
    void windowIconIsThe48PixelRendering();
};

void TestStartUp::linkFontAsksForFirstInstalled_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("requested");
    QTest::newRow("宋体 installed") << QStringList{"DejaVu Sans", "宋体", "SimSun", "Noto Serif CJK SC"}
                                    << QStringList{"宋体"};
    QTest::newRow("宋体 listed after SimSun")
        << QStringList{"SimSun", "Noto Serif CJK SC", "宋体"} << QStringList{"宋体"};
    QTest::newRow("only SimSun") << QStringList{"Noto Sans CJK SC", "SimSun"} << QStringList{"SimSun"};
    QTest::newRow("neither: the serif CJK face")
        << QStringList{"DejaVu Serif", "Noto Sans CJK SC", "Noto Serif CJK SC"} << QStringList{"Noto Serif CJK SC"};
    QTest::newRow("a name that only begins like SimSun")
        << QStringList{"SimSun-ExtB", "Noto Serif CJK SC"} << QStringList{"Noto Serif CJK SC"};
    QTest::newRow("other case, with a foundry")
        << QStringList{"DejaVu Sans", "noto serif cjk sc [GOOG]"} << QStringList{"Noto Serif CJK SC"};
    QTest::newRow("no serif CJK face") << QStringList{"DejaVu Sans", "Noto Sans CJK SC"}
                                       << QStringList{"Noto Sans CJK SC"};
    QTest::newRow("none installed: the whole list, for the toolkit's search")
        << QStringList{"DejaVu Sans"} << QStringList{"宋体", "SimSun", "Noto Serif CJK SC", "Noto Sans CJK SC"};
}

void TestStartUp::linkFontAsksForFirstInstalled()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, requested);
    const QFont font = fonts::LinkFont(installed);
    QCOMPARE(font.families(), requested);
    QCOMPARE(font.pointSize(), 9);
    QVERIFY(font.underline());
    QVERIFY(!font.bold());
    QVERIFY(!font.italic());
}

void TestStartUp::interfaceFontAsksForFirstInstalled_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("requested");
    QTest::newRow("Noto Sans CJK SC") << QStringList{"DejaVu Sans", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}
                                      << QStringList{"Noto Sans CJK SC"};
    QTest::newRow("only Source Han Sans SC")
        << QStringList{"DejaVu Sans", "Source Han Sans SC"} << QStringList{"Source Han Sans SC"};
    QTest::newRow("WenQuanYi before YaHei")
        << QStringList{"Microsoft YaHei", "WenQuanYi Micro Hei"} << QStringList{"WenQuanYi Micro Hei"};
    QTest::newRow("only Microsoft YaHei")
        << QStringList{"Segoe UI", "Microsoft YaHei"} << QStringList{"Microsoft YaHei"};
    QTest::newRow("YaHei before SimSun") << QStringList{"SimSun", "Microsoft YaHei"} << QStringList{"Microsoft YaHei"};
    QTest::newRow("only SimSun (Windows without YaHei)")
        << QStringList{"Tahoma", "SimSun", "SimSun-ExtB"} << QStringList{"SimSun"};
    QTest::newRow("none installed: the platform's font")
        << QStringList{"DejaVu Sans", "DejaVu Serif"} << QStringList{"DejaVu Sans"};
}

void TestStartUp::interfaceFontAsksForFirstInstalled()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, requested);
    QFont platform(QStringLiteral("DejaVu Sans"), 10);
    platform.setBold(true);
    const QFont font = fonts::InterfaceFont(platform, installed);
    QCOMPARE(font.families(), requested);
    // Only the family changes: the platform's size and weight stay.
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(font.bold());
}

void TestStartUp::linkLabelShowsTheFaceItAskedFor()
{
    Editor e;
    const QString expected = FirstInstalledHere(kLinkRequest);
    QVERIFY2(!expected.isEmpty(), "no CJK face installed (fonts-noto-cjk)");
    const QFontInfo shown(e.form.Label6->font());
    QCOMPARE(shown.family(), expected);
    QCOMPARE(shown.pointSize(), 9);
    QVERIFY(shown.underline());
    // The face the toolkit finds for the whole list, searching: resolving the list changes nothing.
    QFont searched;
    searched.setFamilies(kLinkRequest);
    QCOMPARE(shown.family(), QFontInfo(searched).family());
}

void TestStartUp::interfaceFaceFitsEveryCatalogueText()
{
    Editor e;
    const QString expected = FirstInstalledHere(kInterfaceRequest);
    QVERIFY2(!expected.isEmpty(), "no Chinese interface face installed (fonts-noto-cjk)");
    QCOMPARE(QFontInfo(e.form.font()).family(), expected);
    QListWidget *list = e.form.List3;
    QCOMPARE(QFontInfo(list->font()).family(), expected);
    // The item view draws the text inside a margin on either side of the row.
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    QCOMPARE(list->count(), 48);
    for (int row = 0; row < list->count(); ++row) {
        const QString text = list->item(row)->text();
        const int room = list->visualItemRect(list->item(row)).width() - margins;
        QVERIFY2(list->fontMetrics().horizontalAdvance(text) <= room,
                 qPrintable(QStringLiteral("%1 needs %2 px of %3")
                                .arg(text)
                                .arg(list->fontMetrics().horizontalAdvance(text))
                                .arg(room)));
    }
}

void TestStartUp::runningProgramsFontIsTheInterfaceFace()
{
    // The real program, as it starts: the interface face is the application's font, so that its
    // other windows (message boxes, menus, the file dialog), which do not take the main window's
    // font, show it too.
    const QString expected = FirstInstalledHere(kInterfaceRequest);
    QVERIFY2(!expected.isEmpty(), "no Chinese interface face installed (fonts-noto-cjk)");
    const ProgramReport report = RunReportingProgram({});
    QVERIFY2(report.ended, qPrintable(report.output));
    QCOMPARE(report.facts.value(QStringLiteral("file")), QString());
    QCOMPARE(report.facts.value(QStringLiteral("font")), expected);
    QCOMPARE(report.facts.value(QStringLiteral("message")), expected);
}

void TestStartUp::windowIconIsThe48PixelRendering()
{
    // The icon main() sets: the PNG the build renders from the SVG, readable without an SVG plugin.
    const QImage icon(QStringLiteral(":/icons/quorvel-editor.png"));
    QCOMPARE(icon.size(), QSize(48, 48));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
}

QTEST_MAIN(TestStartUp)
#include "test_start_up.moc"
