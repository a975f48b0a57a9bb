// libFuzzer target: the input is a save file. Every action of the editor runs over it through the
// window's own handlers (EditorDriver), which checks that the image matches the window after each
// edit and that the saved file differs from the input only in the edited fields, length included.
// A failed check aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "editor_driver.h"
#include "form1.h"
#include "scripted_desktop.h"

namespace {

struct Harness {
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/quorvel-fuzz-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/quorvel-fuzz-XXXXXX")};
    ScriptedDesktop desktop;
    Form1 form{desktop};
    EditorDriver driver{form, desktop, dir.path()};
};

Harness *harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Application and window live until the process ends and are never torn down: libFuzzer leaves
    // through exit(), and Qt's objects must not be destroyed after its own globals are gone.
    new QApplication(*argc, *argv);
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::uint8_t> file(data, data + size);
    // The input chooses the values typed and the cards picked, too: its hash seeds them.
    const std::string failure = harness->driver.Run(file, EditorDriver::SeedOf(file));
    if (!failure.empty()) {
        std::fprintf(stderr, "editor check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
