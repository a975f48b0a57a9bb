#pragma once

// Runs the tests' copy of the program, quorvel-editor-report (main.cpp with the probe of
// start_report/startup_probe.h), and reads what it reported as it started.
#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramReport {
    bool ended = false; ///< ended by itself with status 0
    QMap<QString, QString> facts;
    QString output; ///< everything it printed, to show when a check fails
};

/// Starts the program with `arguments` after its platform option (offscreen, so that it needs no
/// display, as its window tests) and waits for it to report and end; in `environment` when one is
/// given, else in the test's own.
inline ProgramReport RunReportingProgram(const QStringList &arguments,
                                         const QProcessEnvironment &environment = QProcessEnvironment())
{
#ifdef Q_OS_WIN
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-editor-report.exe");
#else
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-editor-report");
#endif
    QProcess editor;
    if (!environment.isEmpty())
        editor.setProcessEnvironment(environment);
    editor.start(program, QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + arguments);
    ProgramReport report;
    report.ended =
        editor.waitForFinished(120000) && editor.exitStatus() == QProcess::NormalExit && editor.exitCode() == 0;
    const QString out = QString::fromUtf8(editor.readAllStandardOutput()).remove(QLatin1Char('\r'));
    report.output = editor.errorString() + QLatin1Char('\n') + out +
                    QString::fromUtf8(editor.readAllStandardError()).remove(QLatin1Char('\r'));
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon > 0)
            report.facts.insert(line.left(colon), line.mid(colon + 2));
    }
    return report;
}
