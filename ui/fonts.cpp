/*
 * Turns a preference list of families into a font naming one installed face. Both font builders
 * take the installed list as an argument, which InstalledFamilies can supply, and pass it to
 * FirstInstalled. That match is by name only, so no font is loaded to test it.
 */
#include "fonts.h"

#include <QFontDatabase>

namespace fonts {

namespace {

QStringList InterfaceFamilies()
{
    // Windows has Microsoft YaHei (Vista and later) and SimSun (every version).
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
}

QStringList LinkFamilies()
{
    return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Noto Sans CJK SC")};
}

// A family the database lists once per foundry reads "Family [Foundry]".
QStringView WithoutFoundry(const QString &family)
{
    if (family.endsWith(QLatin1Char(']'))) {
        // "SimSun [Misc]" gives open = 6 and so "SimSun"; the view returned points into `family`,
        // which must outlive it.
        const qsizetype open = family.lastIndexOf(QLatin1String(" ["));
        if (open > 0)
            return QStringView(family).left(open);
    }
    return family;
}

} // namespace

QString FirstInstalled(const QStringList &wanted, const QStringList &installed)
{
    // The outer loop runs over `wanted`, so preference decides, not the order of `installed`.
    for (const QString &family : wanted)
        for (const QString &present : installed)
            if (WithoutFoundry(present).compare(family, Qt::CaseInsensitive) == 0)
                return family;
    return {};
}

QFont InterfaceFont(const QFont &base, const QStringList &installed)
{
    const QString family = FirstInstalled(InterfaceFamilies(), installed);
    if (family.isEmpty())
        return base;
    QFont font = base;
    font.setFamilies({family});
    return font;
}

QFont LinkFont(const QStringList &installed)
{
    const QString family = FirstInstalled(LinkFamilies(), installed);
    QFont font;
    font.setFamilies(family.isEmpty() ? LinkFamilies() : QStringList{family});
    font.setPointSize(9);
    font.setUnderline(true);
    return font;
}

const QStringList &InstalledFamilies()
{
    // Filled on the first call, which needs the QGuiApplication to exist already.
    static const QStringList families = QFontDatabase::families();
    return families;
}

} // namespace fonts
