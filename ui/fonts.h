#pragma once

#include <QFont>
#include <QStringList>

// The window's two fonts. Each asks for its face by a list of families in order of preference;
// the list is resolved once against the installed families, so the toolkit is asked for exactly
// the face it would have found, without searching (and sorting) its fallbacks for every family
// that is not installed.
namespace fonts {

/// The first of `wanted` that `installed` lists (without regard to case, and ignoring a foundry
/// given as " [Foundry]"), spelled as `wanted` spells it; empty when none of them is installed.
QString FirstInstalled(const QStringList &wanted, const QStringList &installed);

/// The interface font: `base` (the platform's font, its size kept) in the first installed of
/// Noto Sans CJK SC, Source Han Sans SC, WenQuanYi Micro Hei, Microsoft YaHei and SimSun, a face
/// that shows the Chinese texts and digits alike; `base` itself when none of them is installed.
QFont InterfaceFont(const QFont &base, const QStringList &installed);

/// The link label's font: 宋体 9 pt underlined, or where 宋体 is not installed the first installed
/// of SimSun, Noto Serif CJK SC and Noto Sans CJK SC; when none is, the whole list is left to the
/// toolkit's search.
QFont LinkFont(const QStringList &installed);

/// QFontDatabase::families(), asked once: the program installs no fonts of its own.
const QStringList &InstalledFamilies();

} // namespace fonts
