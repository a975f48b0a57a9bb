#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "desktop.h"

/// A Desktop that answers from a script and records every call, for headless window tests.
class ScriptedDesktop final : public Desktop {
public:
    enum class Kind { Warning, Question, ChooseFile, OpenUrl };
    struct Call {
        Kind kind;
        QString text;            ///< message text, dialog title or address
        QString title;           ///< message title, or the dialog's filter
        bool defaultNo = false;  ///< a question that starts on No
        bool selectable = false; ///< a message whose text the user can select
        QString folder;          ///< the folder the file dialog starts in
    };

    QList<Call> calls;
    QList<std::optional<QString>> files; ///< answers of chooseFile, in order; empty = cancel
    QList<bool> answers;                 ///< answers of ask, in order; none left = No
    QList<bool> opens;                   ///< whether openUrl finds a browser, in order; none left = yes
    /// Runs while a question is showing (before it is answered), with its text: what another
    /// program does while the user reads the question.
    std::function<void(const QString &text)> whileAsking;

    using Desktop::warn;
    void warn(const QString &text, const QString &title, Text kind) override
    {
        calls.append({Kind::Warning, text, title, false, kind == Text::kSelectable, {}});
    }
    using Desktop::ask;
    bool ask(const QString &text, const QString &title, Default initial) override
    {
        calls.append({Kind::Question, text, title, initial == Default::kNo, false, {}});
        if (whileAsking)
            whileAsking(text);
        return !answers.isEmpty() && answers.takeFirst();
    }
    std::optional<QString> chooseFile(const QString &title, const QString &filterName, const QString &pattern,
                                      const QString &folder) override
    {
        calls.append({Kind::ChooseFile, title, filterName + QLatin1Char('|') + pattern, false, false, folder});
        return files.isEmpty() ? std::nullopt : files.takeFirst();
    }
    void openUrl(const QString &url, std::function<void()> failed) override
    {
        calls.append({Kind::OpenUrl, url, QString(), false, false, {}});
        if (!opens.isEmpty() && !opens.takeFirst())
            failed();
    }

    QList<Call> messages() const
    {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.kind == Kind::Warning || c.kind == Kind::Question)
                out.append(c);
        return out;
    }
};
