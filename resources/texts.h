#pragma once

// Every text the user sees, once, UTF-8. The punctuation is full-width where the program's
// messages use it.
namespace texts {

inline constexpr char kCaption[] = "Quorvel 存档修改器 v1.00";

inline constexpr char kMenuOpen[] = "打开(&O)";
inline constexpr char kMenuSave[] = "保存(&S)";
inline constexpr char kMenuRefresh[] = "刷新(&R)";
inline constexpr char kMenuHelp[] = "帮助(&H)";

inline constexpr char kCashLabel[] = "现金：";
inline constexpr char kDepositLabel[] = "存款：";
inline constexpr char kPointsLabel[] = "点卷：";
inline constexpr char kCardsLabel[] = "卡片：";
inline constexpr char kFill[] = "满";
inline constexpr char kZero[] = "0";
inline constexpr char kEmptyHand[] = "空";

// Accessible names of controls whose label does not name them.
inline constexpr char kPlayersName[] = "玩家";
inline constexpr char kCatalogueName[] = "可选卡片";
inline constexpr char kFillCashName[] = "现金满";
inline constexpr char kFillDepositName[] = "存款满";
inline constexpr char kFillPointsName[] = "点卷满";
inline constexpr char kZeroCashName[] = "现金清零";
inline constexpr char kZeroDepositName[] = "存款清零";
inline constexpr char kZeroPointsName[] = "点卷清零";
inline constexpr char kEmptyHandName[] = "清空卡片";

/// Colon after a player row's text in the frame caption: 1P：
inline constexpr char kPlayerCaptionSuffix[] = "：";
/// Row text of player r + 1 is the number followed by this.
inline constexpr char kPlayerRowSuffix[] = "P";
/// A hand slot whose ID the catalogue lacks: the ID follows the marker. "??" never begins an entry.
inline constexpr char kUnknownItem[] = "?? 未知 #";

/// Tooltip of the catalogue while it is disabled because the hand holds its eight cards.
inline constexpr char kHandFull[] =
    "手中已有 8 张卡片，不能再加入了。\n"
    "双击左边手中的一张卡片可以把它移除，或者按“空”清空所有卡片，之后就能再加入新卡片。";

/// Tooltip of the catalogue while it is disabled because the file ends before this player's hand.
inline constexpr char kHandPastEnd[] = "这个存档文件太短，放不下这位玩家的手中卡片，所以不能加入或移除卡片。";

inline constexpr char kTitleError[] = "错误";
inline constexpr char kTitleNotice[] = "提示";
inline constexpr char kTitleChoose[] = "选择";

inline constexpr char kCashTooLarge[] = "现金不能超过99999999。";
inline constexpr char kDepositTooLarge[] = "存款不能超过99999999。";
inline constexpr char kPointsTooLarge[] = "点券不能超过9999。";

inline constexpr char kOpenTitle[] = "打开存档文件";
inline constexpr char kOpenFilterName[] = "存档文件";
inline constexpr char kOpenFilterPattern[] = "*.sav";
/// The open dialog's type name of a folder (Windows and Wine give it in English otherwise).
inline constexpr char kFolderType[] = "文件夹";
inline constexpr char kReservedRefused[] = "不允许修改record_10.sav，请选择其他存档文件。";
/// %1 the file's name.
inline constexpr char kMissing[] = "“%1”文件不存在，请检查后重试。";
inline constexpr char kConfirmSave[] = "确定要保存所作的修改吗？";
/// The open dialog keeps a name in a folder that does not exist: %1 the folder.
inline constexpr char kFolderMissing[] = "“%1”文件夹不存在，请检查后重试。";

/// A save that failed before writing: %1 the name, %2 the reason.
inline constexpr char kSaveFailed[] = "“%1”保存失败，存档没有改动，修改仍保留在编辑器中，可以稍后重试。原因：%2。";
/// A write that failed after it began: %1 the name, %2 the history folder's name, %3 the bare name
/// of the copy there that holds the content from before, %4 the reason.
inline constexpr char kSaveIncomplete[] =
    "“%1”保存失败，磁盘上的存档可能已不完整，可以用备份历史（文件夹“%2”）中的副本“%3”恢复它。修改仍保留在编辑器中。"
    "原因：%4。";
/// The file changed outside the editor: %1 the name, %2 the history folder's name. Asked with the
/// default answer No.
inline constexpr char kChangedOutside[] = "“%1”在打开或上次保存之后已被其他程序修改。保存会用编辑器中的内容替换这些"
                                          "修改，磁盘上现在的内容会先存入备份历史（文件夹“%2”）。仍要保存吗？";
/// The path leads to another file than the one read or last written: %1 the name, %2 the history
/// folder's name. Asked with the default answer No.
inline constexpr char kReplacedOutside[] =
    "“%1”在打开或上次保存之后已被另一个文件替换：可能是游戏重新保存了它，也可能是有人在它的位置放了链接或"
    "别的文件。保存会在原处写入一个新文件来代替它，链接指向的文件不会被改动；磁盘上现在的内容会先存入备份历史"
    "（文件夹“%2”）。仍要保存吗？";
/// The history could not keep its copy: %1 the save's name, %2 the history folder's name, %3 the
/// reason.
inline constexpr char kHistoryFailed[] = "“%1”的备份历史（文件夹“%2”）无法写入，存档没有保存。原因：%3。";
/// A copy from the history was opened: %1 the copy's name, %2 the save's name. Asked with the
/// default answer No.
inline constexpr char kRestoreQuestion[] =
    "“%1”是存档“%2”的备份历史中的一份副本。要用它恢复“%2”吗？选“是”会打开“%2”，并把这份副本的内容作为"
    "尚未保存的修改，保存之后才会写入存档（存档现在的内容会先保存到备份历史中）；选“否”只打开这份副本查看，副本本身"
    "不会被修改。";

// Below the restore question, a sentence a line: what the copy holds against the save as it is
// now (存档 is the save, 副本 the copy).
/// The copy is the save byte for byte.
inline constexpr char kRestoreSame[] = "这份副本和存档现在的内容完全相同，恢复不会改变任何内容。";
/// Before the lines that tell the differences.
inline constexpr char kRestoreDiffers[] = "这份副本和存档现在的内容有这些不同：";
/// No file at the save's path (a removed save): %1 the save's name.
inline constexpr char kRestoreSaveMissing[] = "存档“%1”现在不存在，无法和这份副本比较；恢复后保存时会重新创建它。";
/// The save cannot be read: %1 its name, %2 the reason.
inline constexpr char kRestoreSaveUnreadable[] = "存档“%1”无法读取，无法和这份副本比较。原因：%2。";
inline constexpr char kRestoreSaveEmpty[] = "存档是空文件，没有任何内容。";
inline constexpr char kRestoreCopyEmpty[] = "副本是空文件，没有任何内容。";
/// The file ends before the player count.
inline constexpr char kRestoreSaveNoCount[] = "存档太短，连玩家人数都放不下，没有列出玩家。";
inline constexpr char kRestoreCopyNoCount[] = "副本太短，连玩家人数都放不下，没有列出玩家。";
/// The player count is 0 or 5 to 255.
inline constexpr char kRestoreSaveNoPlayers[] = "存档中的玩家人数不在 1 到 4 之间，没有列出玩家。";
inline constexpr char kRestoreCopyNoPlayers[] = "副本中的玩家人数不在 1 到 4 之间，没有列出玩家。";
/// %1 the players listed in the save, %2 those in the copy.
inline constexpr char kRestoreCounts[] = "存档中有 %1 位玩家，副本中有 %2 位玩家。";
/// %1 the save's length in bytes, %2 the copy's.
inline constexpr char kRestoreSizes[] = "存档有 %1 字节，副本有 %2 字节。";
/// %1 the players (as 2P、3P) whose amounts or hand the file does not hold whole.
inline constexpr char kRestoreSaveShort[] = "存档太短，放不下 %1 的全部数据。";
inline constexpr char kRestoreCopyShort[] = "副本太短，放不下 %1 的全部数据。";
/// %1 the player (1P), %2 the save's value, %3 the copy's.
inline constexpr char kRestoreCash[] = "%1 的现金：存档中是 %2，副本中是 %3。";
inline constexpr char kRestoreDeposit[] = "%1 的存款：存档中是 %2，副本中是 %3。";
inline constexpr char kRestorePoints[] = "%1 的点卷：存档中是 %2，副本中是 %3。";
/// %1 the player, %2 the cards as the hand list shows them, kListSeparator between them.
inline constexpr char kRestoreCardsAdded[] = "%1 的手中会加入：%2。";
inline constexpr char kRestoreCardsRemoved[] = "%1 的手中会移除：%2。";
/// %1 the player.
inline constexpr char kRestoreCardsReordered[] = "%1 手中的卡片相同，只是顺序不同。";
/// %1 how many lines of the players' differences were left out.
inline constexpr char kRestoreMore[] = "还有 %1 处不同，这里没有列出。";
inline constexpr char kRestoreHiddenToo[] = "此外，编辑器不显示的其他字节也不同。";
/// Nothing the window shows differs.
inline constexpr char kRestoreOnlyHidden[] = "玩家的数据都相同，只有编辑器不显示的其他字节不同。";
/// Between the items of a list in a sentence: 2P、3P.
inline constexpr char kListSeparator[] = "、";
/// 保存 on a file in a history folder, which the editor never writes: %1 the file's name, %2 the
/// history folder's name.
inline constexpr char kKeptCopyNotSaved[] =
    "“%1”是备份历史（文件夹“%2”）中保存的一份副本，编辑器不会改写它，所以什么都没有保存：要用它恢复存档，请重新"
    "打开它并在询问时选“是”；要保留修改后的版本，请先把它复制到“%2”文件夹之外，再打开那份复制品修改和保存。";
/// A file at the history record's name that the editor did not write: %1 the save's name, %2 the
/// history folder's name, %3 that file's name.
inline constexpr char kHistoryRecordForeign[] =
    "“%1”没有保存：备份历史文件夹“%2”中的“%3”不是编辑器自己写的记录文件，编辑器不会改动、移动或删除它，请把它移到"
    "别处后重试。";
/// The note at the top of the history's record, "<save name>.txt" in the history folder, below its
/// first line, for a player who opens the file: what it is, what the editor needs it for, and to
/// leave it alone. Whole lines of the record, each with its line break: the record's reader skips
/// exactly these lines there. (Read by storage/, which takes no Qt: plain UTF-8.)
inline constexpr char kHistoryRecordNote[] =
    "# 这是 Quorvel 存档修改器的备份历史记录文件。\n"
    "# 编辑器用它来认出这个文件夹中哪些副本是它自己保存的。\n"
    "# 请不要修改或删除这个文件，否则编辑器将认不出以前保存的副本，也不会再自动删除多余的旧副本。\n";
/// Another window (or another copy of the editor) kept a copy in the same history for longer than
/// a save waits for it: %1 the save's name, %2 the history folder's.
inline constexpr char kHistoryLocked[] =
    "“%1”没有保存：另一个编辑器窗口正在往这个存档的备份历史（文件夹“%2”）里保存副本，等了 10 秒还没有结束。修改仍保留在"
    "编辑器中，请稍后再保存。";
/// The path leads to another file now, which cannot be read: %1 the name, %2 the reason.
inline constexpr char kReplacedUnreadable[] =
    "“%1”在打开或上次保存之后已被另一个文件替换（可能是有人在它的位置放了链接或别的文件），而编辑器无法读取这个新"
    "文件，存档没有保存。原因：%2。";
/// The chosen file lies in a protected folder and Windows keeps the game's own copy of it
/// elsewhere (VirtualStore): %1 the chosen file's full path, %2 the copy's. Asked before reading,
/// with the default answer Yes (open the copy).
inline constexpr char kGameCopyOpen[] =
    "“%1”在受系统保护的文件夹中。游戏读取和写入的其实是 Windows 为它另存的副本“%2”，对原文件的修改在游戏中"
    "看不到。要打开这个副本吗？选“否”则打开你选择的文件。";
/// The same, found at a save of the chosen file: %1 the file, %2 the copy. Default Yes.
inline constexpr char kGameCopySave[] =
    "“%1”在受系统保护的文件夹中。游戏读取和写入的其实是 Windows 为它另存的副本“%2”，保存到原文件的修改在游戏中"
    "看不到。要改为打开这个副本吗？选“是”会打开副本，编辑器中未保存的修改会被放弃，什么都不会保存；选“否”则照常"
    "保存原文件。";
/// A name the file system cannot be given exactly: %1 the name.
inline constexpr char kNameNotExact[] =
    "“%1”的文件名中有无法准确识别的字符，无法打开。请把文件改成只含普通字符的名字后重试。";
/// Open or refresh could not read: %1 the name, %2 the reason.
inline constexpr char kReadFailed[] = "“%1”读取失败，编辑器中的内容没有改变。原因：%2。";

// Reasons for the errno values a user can meet and act on.
inline constexpr char kReasonAccess[] = "没有访问权限";
inline constexpr char kReasonNoSpace[] = "磁盘空间不足";
inline constexpr char kReasonTooBig[] = "文件大小超过了系统限制";
inline constexpr char kReasonReadOnly[] = "文件位于只读的磁盘上";
inline constexpr char kReasonIsFolder[] = "这是一个文件夹";
inline constexpr char kReasonMissing[] = "文件或文件夹不存在";
inline constexpr char kReasonBusy[] = "文件正被其他程序占用";
inline constexpr char kReasonSharing[] = "文件正被其他程序使用";
inline constexpr char kReasonExists[] = "同名的文件已经存在";
inline constexpr char kReasonNameTooLong[] = "文件名太长，超出了文件系统的限制，请把存档改成较短的名字";
inline constexpr char kReasonNotYours[] = "存档所在的文件夹只允许文件的主人替换文件，而现在的文件属于其他用户";
/// A file or a link where a folder should be (the history folder, the save's folder).
inline constexpr char kReasonNotAFolder[] = "那里有一个同名的文件或链接，而不是文件夹";
inline constexpr char kReasonRecordNotOurs[] = "备份历史中的记录文件不是编辑器自己写的";
inline constexpr char kReasonKeptCopy[] = "这是备份历史中的副本，编辑器不会改写它";
/// Access denied to a file that is not read-only (Windows): the folder's rights.
inline constexpr char kReasonAdminOnly[] = "存档所在的文件夹需要管理员权限才能写入";
/// The same for a file in a protected folder (Program Files, the Windows folder, the drive's root).
inline constexpr char kReasonAdminOnlyProtected[] =
    "存档所在的文件夹受系统保护，需要管理员权限才能写入；游戏读写的可能是 Windows 为这个存档另存在别处的副本";
inline constexpr char kReasonNoMemory[] = "内存不足";
inline constexpr char kReasonChangedNow[] = "文件刚刚又被其他程序修改";
/// %1 the file's size, %2 the largest save, in bytes.
inline constexpr char kReasonTooLarge[] = "文件有 %1 字节，存档文件最多 %2 字节";
inline constexpr char kReasonOther[] = "输入输出错误";

/// No browser could be started for the help page (none installed, or the system refused): %1 is
/// the page's full path, which the message lets the user select and copy.
inline constexpr char kHelpPageNotOpened[] =
    "无法打开浏览器来显示使用说明：可能没有安装浏览器，或者系统拒绝了打开请求。\n"
    "使用说明是下面这个文件，可以选中并复制它的路径，再用浏览器打开它：\n%1";
/// The same for a web address: %1 is the address.
inline constexpr char kAddressNotOpened[] = "无法打开浏览器来显示网页：可能没有安装浏览器，或者系统拒绝了打开请求。\n"
                                            "可以选中并复制下面的网址，再用浏览器打开它：\n%1";

/// The program was started with arguments it does not take (several files, an unknown option).
inline constexpr char kUsage[] = "用法：quorvel-editor [存档文件]\n给出一个存档文件时，程序启动后立即打开它。";

} // namespace texts
