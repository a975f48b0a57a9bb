// Whole-process measurements, each beside its floor in the same run: start-up to the first painted
// frame and peak RSS of the editor against a bare Qt Widgets window, and load plus store of a
// 256 MiB file against cp, with the peak memory of the editor holding that file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "savedata.h"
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
    double rssMb = 0; ///< peak resident set
};

/// Runs argv in a child with QT_QPA_PLATFORM=offscreen. With `probe`, the child prints the clock
/// at its first paint, and the time is measured to that moment.
Run Spawn(const std::vector<std::string> &args, bool probe)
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
    r.ms = ((probe ? std::atoll(text.c_str()) : end) - start) / 1e6;
    r.rssMb = usage.ru_maxrss / 1024.0;
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    double ms, rss, floorMs, floorRss;
};

/// Alternates the two commands `rounds` times and gives the medians of both.
Pair SideBySide(const std::vector<std::string> &a, const std::vector<std::string> &floor, bool probe, int rounds)
{
    std::vector<double> ams, arss, fms, frss;
    for (int k = 0; k < rounds; ++k) {
        const Run x = Spawn(a, probe);
        const Run y = Spawn(floor, probe);
        ams.push_back(x.ms);
        arss.push_back(x.rssMb);
        fms.push_back(y.ms);
        frss.push_back(y.rssMb);
    }
    return {Median(ams), Median(arss), Median(fms), Median(frss)};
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
    savedata::SaveImage image;
    image.LoadImage(path);
    image.StoreImage(path, nullptr, savedata::Sync::kNone);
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
    // The editor holding the big file: open, show 1P, save it back with its backup.
    QApplication app(argc, argv);
    ScriptedDesktop desktop;
    Form1 form(desktop);
    form.show();
    form.OpenPath(QString::fromLocal8Bit(argv[2]));
    desktop.answers = {true};
    form.M_Files_Save_Click();
    return form.image().HasData() ? 0 : 1;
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

    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string self = argv[0];
    const std::string bin = self.substr(0, self.rfind('/') + 1);

    const Pair start = SideBySide({bin + "startup-probe-editor"}, {bin + "startup-probe-bare"}, true, rounds);
    std::printf("start-up to first paint   editor %8.1f ms   bare window %8.1f ms   ratio %.2f\n", start.ms,
                start.floorMs, start.ms / start.floorMs);
    std::printf("start-up peak RSS         editor %8.1f MiB  bare window %8.1f MiB  ratio %.2f\n", start.rss,
                start.floorRss, start.rss / start.floorRss);
    const Pair cjk = SideBySide({bin + "startup-probe-editor"}, {bin + "startup-probe-label"}, true, rounds);
    std::printf("start-up to first paint   editor %8.1f ms   Chinese label %6.1f ms   ratio %.2f\n", cjk.ms,
                cjk.floorMs, cjk.ms / cjk.floorMs);
    std::printf("start-up peak RSS         editor %8.1f MiB  Chinese label %6.1f MiB  ratio %.2f\n", cjk.rss,
                cjk.floorRss, cjk.rss / cjk.floorRss);

    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp");
    const std::string big = dir + "/quorvel-bench-256.sav";
    const std::string copy = dir + "/quorvel-bench-256.copy";
    const std::size_t size = std::size_t(256) << 20;
    MakeBigFile(big, size);
    const Pair io = SideBySide({self, "--load-store", big}, {"/bin/cp", big, copy}, false, std::max(3, rounds / 3));
    std::printf("256 MiB load + store      editor %8.1f ms   cp          %8.1f ms   ratio %.2f\n", io.ms, io.floorMs,
                io.ms / io.floorMs);
    std::printf("256 MiB load + store RSS  editor %8.1f MiB  (file %zu MiB)\n", io.rss, size >> 20);
    const Pair fresh = SideBySide({self, "--populate", std::to_string(size)}, {"/bin/true"}, false, std::max(3, rounds / 3));
    const double memoryMs = fresh.ms - fresh.floorMs;
    std::printf("256 MiB of fresh memory   kernel %8.1f ms   editor / (cp + fresh memory)  ratio %.2f\n", memoryMs,
                io.ms / (io.floorMs + memoryMs));

    std::vector<double> rss;
    for (int k = 0; k < std::max(3, rounds / 3); ++k)
        rss.push_back(Spawn({self, "--window", big}, false).rssMb);
    const double windowRss = Median(rss);
    const double allowed = start.floorRss + 1.10 * static_cast<double>(size >> 20);
    std::printf("window holding 256 MiB    peak %8.1f MiB  bare window + 1.10 x file %8.1f MiB  ratio %.2f\n",
                windowRss, allowed, windowRss / allowed);
    unlink(big.c_str());
    unlink(copy.c_str());
    unlink((big + ".bak").c_str());
    return 0;
}
