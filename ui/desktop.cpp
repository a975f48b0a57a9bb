#include "desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

void RealDesktop::warn(const QString &text, const QString &title)
{
    QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
}

bool RealDesktop::ask(const QString &text, const QString &title, Default initial)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(initial == Default::kYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> RealDesktop::chooseFile(const QString &title, const QString &filterName, const QString &pattern)
{
    // Qt's own dialog: it returns a typed name of a file that does not exist as long as its folder
    // does, has no read-only box and leaves the working directory alone.
    QFileDialog dialog(parent_, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filterName + " (" + pattern + ")");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void RealDesktop::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
}
