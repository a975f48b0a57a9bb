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
        QString text;           ///< message text, dialog title or address
        QString title;          ///< message title, or the dialog's filter
        bool defaultNo = false; ///< a question that starts on No
    };

    QList<Call> calls;
    QList<std::optional<QString>> files; ///< answers of chooseFile, in order; empty = cancel
    QList<bool> answers;                 ///< answers of ask, in order; none left = No
    /// Runs while a question is showing (before it is answered), with its text: what another
    /// program does while the user reads the question.
    std::function<void(const QString &text)> whileAsking;

    void warn(const QString &text, const QString &title) override { calls.append({Kind::Warning, text, title}); }
    using Desktop::ask;
    bool ask(const QString &text, const QString &title, Default initial) override
    {
        calls.append({Kind::Question, text, title, initial == Default::kNo});
        if (whileAsking)
            whileAsking(text);
        return !answers.isEmpty() && answers.takeFirst();
    }
    std::optional<QString> chooseFile(const QString &title, const QString &filterName, const QString &pattern) override
    {
        calls.append({Kind::ChooseFile, title, filterName + QLatin1Char('|') + pattern});
        return files.isEmpty() ? std::nullopt : files.takeFirst();
    }
    void openUrl(const QString &url) override { calls.append({Kind::OpenUrl, url, QString()}); }

    QList<Call> messages() const
    {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.kind == Kind::Warning || c.kind == Kind::Question)
                out.append(c);
        return out;
    }
};
