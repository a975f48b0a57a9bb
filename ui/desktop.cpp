#include "desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "texts.h"

namespace {

// Qt's own dialog returns a typed name of a file that does not exist, as the open command wants,
// but also one in a folder that does not exist: this one keeps such a name and says why.
class OpenDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.constFirst());
            if (!file.isDir() && !file.dir().exists()) {
                QMessageBox::warning(this, QString::fromUtf8(texts::kTitleError),
                                     QString::fromUtf8(texts::kFolderMissing).arg(QDir::toNativeSeparators(file.path())),
                                     QMessageBox::Ok);
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

void RealDesktop::warn(const QString &text, const QString &title)
{
    QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
}

bool RealDesktop::ask(const QString &text, const QString &title, Default initial)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(initial == Default::kYes ? QMessageBox::Yes : QMessageBox::No);
    box.exec();
    // Escape and closing the box answer No, as the No button does.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

std::optional<QString> RealDesktop::chooseFile(const QString &title, const QString &filterName, const QString &pattern)
{
    // Qt's own dialog: it returns a typed name of a file that does not exist as long as its folder
    // does, has no read-only box and leaves the working directory alone.
    OpenDialog dialog(parent_, title);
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
