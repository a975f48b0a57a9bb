#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "file_system.h"

class QWidget;

/// A path of the file layer as the window shows it: with the separators that Qt gives paths (as
/// the open dialog does), decoded from the system's encoding.
QString PathString(const quorvel::NativePath &path);

/// A path typed or chosen in the window as the file layer takes it; nothing for a name that it
/// cannot represent exactly on this system (one that would name another file).
std::optional<quorvel::NativePath> NativePathOf(const QString &path);

/// The window's way to the platform: message boxes, the file-open dialog and the web browser.
/// All of them are modal or leave the process, so tests put a scripted double in its place.
class Desktop {
public:
    virtual ~Desktop() = default;
    /// Whether the user can select a message's text with the mouse, to copy an address or a path.
    enum class Text { kFixed, kSelectable };
    /// Modal message with the warning icon and an OK button.
    virtual void warn(const QString &text, const QString &title, Text kind) = 0;
    void warn(const QString &text, const QString &title) { warn(text, title, Text::kFixed); }
    /// The button a question starts on (the one Enter presses).
    enum class Default { kYes, kNo };
    /// Modal question with Yes and No buttons and the question icon; true for Yes.
    virtual bool ask(const QString &text, const QString &title, Default initial) = 0;
    bool ask(const QString &text, const QString &title) { return ask(text, title, Default::kYes); }
    /// File-open dialog with one filter, starting in `folder` (empty: where the dialog starts by
    /// itself); the chosen full path, or nothing when cancelled. The chosen file need not exist,
    /// but its folder must. The dialog leaves no settings behind.
    virtual std::optional<QString> chooseFile(const QString &title, const QString &filterName, const QString &pattern,
                                              const QString &folder) = 0;
    /// Asks the system to open a web address or a local page with its default handler. `failed`
    /// runs, at once or later from the event loop, when no handler could open it.
    virtual void openUrl(const QString &url, std::function<void()> failed) = 0;
};

/// Desktop through QMessageBox, QFileDialog, and xdg-open (ShellExecute on Windows).
class RealDesktop final : public Desktop {
public:
    void setParent(QWidget *parent) { parent_ = parent; }
    using Desktop::warn;
    void warn(const QString &text, const QString &title, Text kind) override;
    using Desktop::ask;
    bool ask(const QString &text, const QString &title, Default initial) override;
    std::optional<QString> chooseFile(const QString &title, const QString &filterName, const QString &pattern,
                                      const QString &folder) override;
    void openUrl(const QString &url, std::function<void()> failed) override;

private:
    QWidget *parent_ = nullptr;
};

/// Writes `text` to the program's standard output, or to its standard error when `error`, as the
/// terminal takes it (UTF-16 to a Windows console, UTF-8 to a pipe or a file); false, with nothing
/// written, when the program has none to write to (a Windows program started from Explorer or a
/// shortcut).
bool WriteToTerminal(const QString &text, bool error);
