#pragma once

#include <optional>

#include <QString>

class QWidget;

/// The window's way to the platform: message boxes, the file-open dialog and the web browser.
/// All of them are modal or leave the process, so tests put a scripted double in its place.
class Desktop {
public:
    virtual ~Desktop() = default;
    /// Modal message with the warning icon and an OK button.
    virtual void warn(const QString &text, const QString &title) = 0;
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
    /// Opens a web address with the system's default handler; the result is ignored.
    virtual void openUrl(const QString &url) = 0;
};

/// Desktop through QMessageBox, QFileDialog and QDesktopServices.
class RealDesktop final : public Desktop {
public:
    void setParent(QWidget *parent) { parent_ = parent; }
    void warn(const QString &text, const QString &title) override;
    using Desktop::ask;
    bool ask(const QString &text, const QString &title, Default initial) override;
    std::optional<QString> chooseFile(const QString &title, const QString &filterName, const QString &pattern,
                                      const QString &folder) override;
    void openUrl(const QString &url) override;

private:
    QWidget *parent_ = nullptr;
};
