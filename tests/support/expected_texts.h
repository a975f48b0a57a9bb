#pragma once

// The messages of saving and reading a file named game.sav, written out as the player reads them,
// for the window tests to compare with.
#include <QString>

inline const QString kConfirm = QStringLiteral("确定要保存所作的修改吗？");
inline const QString kChanged =
    QStringLiteral("“game.sav”在打开或上次保存之后已被其他程序修改。保存会用编辑器中的内容替换这些"
                   "修改，磁盘上现在的内容会先存入备份历史（文件夹“存档修改器备份”）。仍要保存吗？");
inline const QString kReplaced = QStringLiteral(
    "“game.sav”在打开或上次保存之后已被另一个文件替换：可能是游戏重新保存了它，也可能是有人在它的位置放了链接或"
    "别的文件。保存会在原处写入一个新文件来代替它，链接指向的文件不会被改动；磁盘上现在的内容会先存入备份历史"
    "（文件夹“存档修改器备份”）。仍要保存吗？");

inline QString ReadFailed(const QString &name, const QString &why)
{
    return QStringLiteral("“") + name + QStringLiteral("”读取失败，编辑器中的内容没有改变。原因：") + why +
           QStringLiteral("。");
}
inline QString SaveFailed(const QString &why)
{
    return QStringLiteral("“game.sav”保存失败，存档没有改动，修改仍保留在编辑器中，可以稍后重试。原因：") + why +
           QStringLiteral("。");
}
/// `copy`: the bare name of the history's copy that holds the content from before.
inline QString SaveIncomplete(const QString &copy, const QString &why)
{
    return QStringLiteral(
               "“game.sav”保存失败，磁盘上的存档可能已不完整，可以用备份历史（文件夹“存档修改器备份”）中的副本“") +
           copy + QStringLiteral("”恢复它。修改仍保留在编辑器中。原因：") + why + QStringLiteral("。");
}
inline QString HistoryFailed(const QString &why)
{
    return QStringLiteral("“game.sav”的备份历史（文件夹“存档修改器备份”）无法写入，存档没有保存。原因：") + why +
           QStringLiteral("。");
}
