/*
 * Decides by argument count first, then by leading dash; the first matching check wins.
 */
#include "command_line.h"

StartRequest ParseArguments(const QStringList &arguments)
{
    using Action = StartRequest::Action;
    if (arguments.isEmpty())
        return {};
    if (arguments.size() == 2 && arguments.at(0) == QLatin1String("--"))
        return {Action::kRun, arguments.at(1)};
    if (arguments.size() != 1)
        return {Action::kUsage, {}};
    const QString &only = arguments.at(0);
    if (only == QLatin1String("-h") || only == QLatin1String("--help"))
        return {Action::kHelp, {}};
    // Must follow the help check; a lone "-" or "--" also ends here.
    if (only.startsWith(QLatin1Char('-')))
        return {Action::kUsage, {}};
    return {Action::kRun, only};
}
