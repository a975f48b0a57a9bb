// Micro-benchmarks of what the editor does for its user, through the window's own handlers, each
// beside the floor it cannot beat where there is one.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include "fixture.h"
#include "form1.h"
#include "storage.h"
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
    const std::vector<std::uint8_t> hand{1, 6, 11, 16, 21, 26, 31, 36}; // 1P's eight cards, as they are
    for (auto _ : state)
        b.form.StoreHand(hand);
}

void BM_SaveImage(benchmark::State &state)
{
    const bool flush = state.range(0) != 0;
    Bench &b = Shared();
    b.form.OpenPath(b.path);
    const std::string path = b.path.toStdString();
    for (auto _ : state)
        quorvel::WriteImageInPlace(b.form.image(), path, nullptr, flush ? quorvel::Sync::kFlush : quorvel::Sync::kNone);
    state.SetLabel(flush ? "fsync" : "no fsync");
}

// The cheapest copy of a file that is complete or absent after a power cut at any moment (by what
// POSIX promises): read it, write a new file, flush it, rename it into place and flush the folder
// that holds the name; a first copy makes that folder and flushes the one that holds its name.
void CopyFlushed(const std::string &from, const std::string &folder, const std::string &to, bool first)
{
    if (first)
        ::mkdir(folder.c_str(), 0777);
    std::vector<std::uint8_t> bytes(1 << 16);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = ::read(in, bytes.data(), bytes.size());
    ::close(in);
    const std::string temp = to + ".tmp";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    benchmark::DoNotOptimize(::write(out, bytes.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))));
    ::fsync(out);
    ::close(out);
    ::rename(temp.c_str(), to.c_str());
    const std::string parent = folder.substr(0, folder.rfind('/'));
    for (const std::string &flushed : first ? std::vector{folder, parent} : std::vector{folder}) {
        const int held = ::open(flushed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(held);
        ::close(held);
    }
}

// A save a second after the one before, as a player's are: every copy gets its name at the first
// try (at hundreds of saves a second, each would try the counters of its second in turn).
void ClockOfSeconds()
{
    auto seconds = std::make_shared<int>(0);
    quorvel::SetHistoryClock([seconds] {
        const int s = (*seconds)++;
        return quorvel::LocalTime{2026, 12, 22, s / 3600 % 24, s / 60 % 60, s % 60};
    });
}

struct Opened {
    quorvel::SaveFile file;
    quorvel::SaveImage image;
};

// The save at `path` opened, its content changed to the `round`th one.
Opened OpenAndChange(const std::string &path, std::uint16_t round)
{
    quorvel::SaveImage image;
    quorvel::SaveFile file = quorvel::SaveFile::Open(path, image);
    image.WriteByte(276, static_cast<std::uint8_t>(round));
    image.WriteByte(277, static_cast<std::uint8_t>(round >> 8));
    return {std::move(file), std::move(image)};
}

// The floor's save: the check of the file on disk, its copy (CopyFlushed), then the write in place.
void FloorSave(Opened &opened, const std::string &path, const std::string &folder, const std::string &copy, bool first)
{
    const quorvel::Snapshot now = quorvel::ReadSnapshot(path);
    CopyFlushed(path, folder, copy, first);
    const quorvel::FileInfo written = quorvel::WriteImageInPlace(opened.image, path, &now.info);
    benchmark::DoNotOptimize(quorvel::SnapshotAfterWrite(opened.image, path, written));
}

void BM_FirstSaveAfterOpen(benchmark::State &state)
{
    // The first save of a file, fsync included: its history is made. The floor flushes what a
    // save that keeps what it overwrites must, for no power cut to lose it: the copy's bytes, its
    // name (the history folder), the history folder's name (the save's folder), then the save.
    // Every round starts from the file alone in its folder, the history removed untimed.
    const bool editor = state.range(0) != 0;
    ClockOfSeconds();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX"));
    const std::string path = dir.filePath(QStringLiteral("game1.sav")).toStdString();
    const std::string folder = dir.filePath(QStringLiteral("存档修改器备份")).toStdString();
    const std::vector<std::uint8_t> bytes = fixture::Build(fixture::Typical(4, 8));
    std::uint16_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        fixture::WriteFile(path, bytes);
        Opened opened = OpenAndChange(path, ++round);
        state.ResumeTiming();
        if (editor)
            opened.file.Store(opened.image, opened.file.Inspect());
        else
            FloorSave(opened, path, folder, folder + "/game1.sav copy", true);
    }
    quorvel::SetHistoryClock({});
    state.SetLabel(editor ? "the editor's first save, its history made" : "floor: 4 flushes");
}

void BM_LaterSaveAfterOpen(benchmark::State &state)
{
    // A later save after an open, fsync included. The floor: the check of the file on disk, a copy
    // of the file as it is (a new file, flushed, renamed over the previous copy, one of 21 names in
    // turn, the folder flushed), then the write in place: three flushes. The editor's save does the
    // same through its history, which holds its original and 20 copies, so that every save also
    // adds to the record, lets the oldest copy go and looks for leftovers. Each round saves another
    // content, so that every copy is new.
    const bool editor = state.range(0) != 0;
    ClockOfSeconds();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvel-bench-XXXXXX"));
    const std::string path = dir.filePath(QStringLiteral("game1.sav")).toStdString();
    const std::string folder = dir.filePath(QStringLiteral("存档修改器备份")).toStdString();
    fixture::WriteFile(path, fixture::Build(fixture::Typical(4, 8)));
    std::uint16_t round = 0;
    for (int k = 0; k < 21; ++k) {
        Opened opened = OpenAndChange(path, ++round);
        if (editor)
            opened.file.Store(opened.image, opened.file.Inspect());
        else
            FloorSave(opened, path, folder, folder + "/game1.sav copy " + std::to_string(k), k == 0);
    }
    int copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Opened opened = OpenAndChange(path, ++round);
        const std::string copy = folder + "/game1.sav copy " + std::to_string(copies++ % 21);
        state.ResumeTiming();
        if (editor)
            opened.file.Store(opened.image, opened.file.Inspect());
        else
            FloorSave(opened, path, folder, copy, false);
    }
    quorvel::SetHistoryClock({});
    state.SetLabel(editor ? "the editor's save, with the history" : "floor: 3 flushes");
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
BENCHMARK(BM_LaterSaveAfterOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
