// Micro-benchmarks of what the editor does for its user, through the window's own handlers, each
// beside the floor it cannot beat where there is one.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include "fixture.h"
#include "form1.h"
#include "savedata.h"
#include "scripted_desktop.h"

namespace {

struct Bench {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX")};
    ScriptedDesktop desktop;
    Form1 form{desktop};
    QString path = dir.filePath(QStringLiteral("real-size.sav"));
    std::vector<std::uint8_t> bytes = fixture::Build(fixture::Typical(4, 8));

    Bench()
    {
        fixture::WriteFile(path.toStdString(), bytes);
        form.OpenPath(path);
    }
};

Bench &Shared()
{
    static Bench bench;
    return bench;
}

void BM_OpenAndShow(benchmark::State &state)
{
    Bench &b = Shared();
    for (auto _ : state) {
        b.desktop.files = {b.path};
        b.form.M_Files_Open_Click();
        benchmark::DoNotOptimize(b.form.image().Size());
    }
    if (b.form.List1->count() != 4)
        state.SkipWithError("the file did not open");
}

void BM_ChangeHandlingT1(benchmark::State &state)
{
    Bench &b = Shared();
    b.form.OpenPath(b.path);
    const QString texts[] = {QStringLiteral("500"), QStringLiteral("5001")};
    int k = 0;
    for (auto _ : state)
        b.form.T1->setText(texts[k++ & 1]);
}

void BM_KeystrokeT1(benchmark::State &state)
{
    // A whole keystroke: key filter, the line edit's own handling and the change handling.
    Bench &b = Shared();
    b.form.OpenPath(b.path);
    b.form.T1->setText(QStringLiteral("5"));
    b.form.T1->setCursorPosition(1);
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    int k = 0;
    for (auto _ : state)
        QApplication::sendEvent(b.form.T1, (k++ & 1) ? &back : &digit);
}

void BM_StoreHand(benchmark::State &state)
{
    Bench &b = Shared();
    b.form.OpenPath(b.path);
    for (auto _ : state)
        b.form.StoreHand();
}

void BM_SaveImage(benchmark::State &state)
{
    const bool flush = state.range(0) != 0;
    Bench &b = Shared();
    b.form.OpenPath(b.path);
    const std::string path = b.path.toStdString();
    for (auto _ : state)
        b.form.image().StoreImage(path, nullptr, flush ? savedata::Sync::kFlush : savedata::Sync::kNone);
    state.SetLabel(flush ? "fsync" : "no fsync");
}

void BM_FirstSaveAfterOpen(benchmark::State &state)
{
    // The first save after an open, fsync included: the check of the file on disk, then either
    // the steps of a save without a history (the backup "<name>.bak", the write in place) or the
    // save as the editor makes it now, which keeps a copy in the history first. The history
    // holds its original and 20 copies, so every save also lets the oldest copy go. Each round
    // saves another content, so that every copy is new.
    const bool history = state.range(0) != 0;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX"));
    const std::string path = dir.filePath(QStringLiteral("game1.sav")).toStdString();
    const std::vector<std::uint8_t> bytes = fixture::Build(fixture::Typical(4, 8));
    fixture::WriteFile(path, bytes);
    std::uint8_t round = 0;
    auto save = [&] {
        savedata::SaveImage image;
        savedata::SaveFile file = savedata::SaveFile::Open(path, image);
        image.WriteByte(276, ++round);
        image.WriteByte(277, static_cast<std::uint8_t>(round >> 8));
        return std::pair{std::move(file), std::move(image)};
    };
    if (history)
        for (int k = 0; k < 21; ++k) {
            auto [file, image] = save();
            file.Store(image, file.Inspect());
        }
    for (auto _ : state) {
        state.PauseTiming();
        auto [file, image] = save();
        state.ResumeTiming();
        if (history) {
            file.Store(image, file.Inspect());
        } else {
            const savedata::Snapshot now = savedata::ReadSnapshot(path);
            savedata::CopyFile(path, path + ".bak");
            const savedata::FileInfo written = image.StoreImage(path, &now.info);
            benchmark::DoNotOptimize(image.SnapshotAfterStore(path, written));
        }
    }
    state.SetLabel(history ? "with the history" : "backup and write only");
}

void BM_FloorPwrite(benchmark::State &state)
{
    // The floor of a save: open, one pwrite of the whole image, close (and fsync).
    const bool flush = state.range(0) != 0;
    Bench &b = Shared();
    const std::string path = b.path.toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pwrite(fd, b.bytes.data(), b.bytes.size(), 0));
        if (flush)
            ::fsync(fd);
        ::close(fd);
    }
    state.SetLabel(flush ? "fsync" : "no fsync");
}

} // namespace

BENCHMARK(BM_OpenAndShow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeHandlingT1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeT1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreHand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSaveAfterOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
