// Whole-process measurements, each beside its floor in the same run: start-up to the first painted
// frame and peak RSS of the editor against the window its first frame cannot do without (and, for
// scale, a window with one Chinese label and a bare window), and load plus store of a 256 MiB file
// against cp, with the peak memory of the editor holding that file. The programs of one
// comparison run alternately, one of each per round, so that a slow moment of the machine falls on
// all of them; every figure is given with its spread over the rounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>

#include "form1.h"
#include "storage.h"
#include "scripted_desktop.h"

namespace {

long long NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Run {
    double ms = 0;    ///< wall time from fork to the end (or to the first paint)
    double cpuMs = 0; ///< with a probe: the child's CPU time up to its first paint
    double rssMb = 0; ///< peak resident set
};

using Command = std::vector<std::string>;

/// Runs argv in a child with QT_QPA_PLATFORM=offscreen. With `probe`, the child prints the clock
/// at its first paint, and the time is measured to that moment.
Run Spawn(const Command &args, bool probe)
{
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    const long long start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const long long end = NowNs();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    Run r;
    long long painted = 0, cpu = 0;
    if (probe && std::sscanf(text.c_str(), "%lld %lld", &painted, &cpu) != 2) {
        std::fprintf(stderr, "%s printed no first paint\n", args[0].c_str());
        std::exit(1);
    }
    r.ms = static_cast<double>((probe ? painted : end) - start) / 1e6;
    r.cpuMs = static_cast<double>(cpu) / 1e6;
    r.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

struct Spread {
    double median, p25, p75, min, max;
};

double Quantile(const std::vector<double> &sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

Spread Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), v.front(), v.back()};
}

void Print(const char *what, const char *unit, const Spread &s)
{
    std::printf("  %-44s %8.2f %-4s [%8.2f – %8.2f]  %8.2f – %8.2f\n", what, s.median, unit, s.p25, s.p75, s.min,
                s.max);
}

void Header(const char *title, int rounds)
{
    std::printf("\n%s, %d rounds%*s median      [p25 – p75]            min – max\n", title, rounds,
                std::max(1, 44 - static_cast<int>(std::string(title).size())), "");
}

void Goal(const char *what, double ratio, double goal)
{
    std::printf("  goal: %s <= %.2f: %.3f, %s\n", what, goal, ratio, ratio <= goal ? "met" : "MISSED");
}

/// Runs the commands alternately, one of each per round; `before(c)` runs untimed before each run
/// of command c.
std::vector<std::vector<Run>> Alternate(const std::vector<Command> &commands, bool probe, int rounds,
                                        const std::function<void(std::size_t)> &before = {})
{
    std::vector<std::vector<Run>> runs(commands.size());
    for (int k = 0; k < rounds; ++k)
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (before)
                before(c);
            runs[c].push_back(Spawn(commands[c], probe));
        }
    return runs;
}

std::vector<double> Times(const std::vector<Run> &runs)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.ms);
    return v;
}

std::vector<double> CpuTimes(const std::vector<Run> &runs)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.cpuMs);
    return v;
}

std::vector<double> Rss(const std::vector<Run> &runs)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.rssMb);
    return v;
}

/// Per round: a[k] / b[k].
std::vector<double> Ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> v;
    for (std::size_t k = 0; k < a.size(); ++k)
        v.push_back(a[k] / b[k]);
    return v;
}

void MakeBigFile(const std::string &path, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::size_t k = 0; k < chunk.size(); ++k)
        chunk[k] = static_cast<std::uint8_t>(k * 131 + 7);
    for (std::size_t done = 0; done < size; done += chunk.size())
        if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            std::exit(1);
    close(fd);
}

int ChildLoadStore(const char *path)
{
    quorvel::SaveImage image;
    quorvel::ReadImageFile(path, image);
    quorvel::WriteImageInPlace(image, path, nullptr, quorvel::Sync::kNone);
    return image.Size() > 0 ? 0 : 1;
}

int ChildPopulate(std::size_t size)
{
    // What the kernel charges for handing out `size` bytes of fresh memory, which any program that
    // holds a file in its own memory pays and cp does not.
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? 1 : 0;
}

int ChildWindow(int argc, char **argv)
{
    // The editor holding the big file: open, show 1P, save it back with its copy in the history.
    QApplication app(argc, argv);
    ScriptedDesktop desktop;
    Form1 form(desktop);
    form.show();
    form.OpenPath(QString::fromLocal8Bit(argv[2]));
    desktop.answers = {true};
    form.M_Files_Save_Click();
    return form.image().HasData() ? 0 : 1;
}

void StartUp(const std::string &bin, int rounds)
{
    const auto runs = Alternate({{bin + "startup-probe-editor"},
                                 {bin + "startup-probe-floor"},
                                 {bin + "startup-probe-label"},
                                 {bin + "startup-probe-bare"}},
                                true, rounds);
    const char *names[] = {"editor", "floor: menu bar, Chinese label, link label", "window with one Chinese label",
                           "bare window"};
    Header("start-up to first paint (ms)", rounds);
    for (std::size_t c = 0; c < runs.size(); ++c)
        Print(names[c], "ms", Summarise(Times(runs[c])));
    const Spread timeRatio = Summarise(Ratios(Times(runs[0]), Times(runs[1])));
    Print("editor / floor, per round", "", timeRatio);
    Goal("median start-up / median floor", Summarise(Times(runs[0])).median / Summarise(Times(runs[1])).median, 1.10);

    Header("CPU time to first paint (ms)", rounds);
    for (std::size_t c = 0; c < runs.size(); ++c)
        Print(names[c], "ms", Summarise(CpuTimes(runs[c])));
    Print("editor / floor, per round", "", Summarise(Ratios(CpuTimes(runs[0]), CpuTimes(runs[1]))));

    Header("start-up peak RSS (MiB)", rounds);
    for (std::size_t c = 0; c < runs.size(); ++c)
        Print(names[c], "MiB", Summarise(Rss(runs[c])));
    Print("editor / floor, per round", "", Summarise(Ratios(Rss(runs[0]), Rss(runs[1]))));
    Goal("median peak RSS / median floor", Summarise(Rss(runs[0])).median / Summarise(Rss(runs[1])).median, 1.10);
}

void BigFile(const std::string &self, const std::string &bin, int rounds)
{
    // A folder of its own, since the window's save keeps a copy in the history folder beside the
    // file; all of it goes at the end.
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp ? tmp : "/tmp") + "/quorvel-bench-XXXXXX";
    if (!mkdtemp(templ.data()))
        std::exit(1);
    const std::string dir = templ;
    const std::string big = dir + "/quorvel-bench-256.sav";
    const std::string copy = dir + "/quorvel-bench-256.copy";
    const std::size_t size = std::size_t(256) << 20;
    MakeBigFile(big, size);

    const auto runs = Alternate({{self, "--load-store", big},
                                 {"/bin/cp", big, copy},
                                 {self, "--populate", std::to_string(size)},
                                 {"/bin/true"}},
                                false, rounds, [&](std::size_t c) {
                                    // cp writes a new file, as it does when the copy does not
                                    // exist yet; and no run pays for the writes of the one before.
                                    if (c == 1)
                                        unlink(copy.c_str());
                                    sync();
                                });
    const std::vector<double> editor = Times(runs[0]), cp = Times(runs[1]);
    std::vector<double> fresh, floor;
    for (int k = 0; k < rounds; ++k) {
        fresh.push_back(runs[2][k].ms - runs[3][k].ms);
        floor.push_back(cp[k] + fresh.back());
    }
    Header("256 MiB file, whole process (ms)", rounds);
    Print("editor: ReadImageFile + WriteImageInPlace, no fsync", "ms", Summarise(editor));
    Print("cp of the file", "ms", Summarise(cp));
    Print("kernel: 256 MiB of fresh memory", "ms", Summarise(fresh));
    Print("editor / cp, per round", "", Summarise(Ratios(editor, cp)));
    Print("editor / (cp + fresh memory), per round", "", Summarise(Ratios(editor, floor)));
    Goal("median editor / median cp", Summarise(editor).median / Summarise(cp).median, 1.5);
    Print("peak RSS of the load + store process", "MiB", Summarise(Rss(runs[0])));

    const int windowRounds = std::max(3, rounds / 3);
    std::vector<Run> window;
    for (int k = 0; k < windowRounds; ++k) {
        sync();
        window.push_back(Spawn({self, "--window", big}, false));
    }
    const auto bare = Alternate({{bin + "startup-probe-bare"}}, true, windowRounds);
    const double allowed = Summarise(Rss(bare[0])).median + 1.10 * static_cast<double>(size >> 20);
    Header("window that opens, shows and saves the 256 MiB file", windowRounds);
    Print("peak RSS", "MiB", Summarise(Rss(window)));
    std::printf("  %-44s %8.2f MiB\n", "allowed: bare window + 1.10 x file", allowed);
    Goal("median peak RSS / allowed", Summarise(Rss(window)).median / allowed, 1.00);
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--load-store")
        return ChildLoadStore(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--populate")
        return ChildPopulate(std::strtoull(argv[2], nullptr, 10));
    if (argc == 3 && std::string(argv[1]) == "--window")
        return ChildWindow(argc, argv);

    const int rounds = std::max(15, argc > 1 ? std::atoi(argv[1]) : 21);
    const std::string self = argv[0];
    const std::string bin = self.substr(0, self.rfind('/') + 1);
    StartUp(bin, rounds);
    BigFile(self, bin, rounds);
    return 0;
}
