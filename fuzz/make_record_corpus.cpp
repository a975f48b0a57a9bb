// Writes the seed corpus of the record's fuzz target: records of the history as the editor writes
// them, made by keeping copies of a save at a fixed second: added to (pending, copy and gone lines),
// compacted, cut off in its last line, ending in a pending copy, and of the earlier format.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "storage.h"

namespace {

using Text = std::vector<std::uint8_t>;

// The record of game.sav in `dir` after keeping `keeps` contents, one copy besides the original.
Text RecordAfter(const std::string &dir, int keeps)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string save = dir + "/game.sav";
    quorvel::History history(save, quorvel::HistoryBounds{1, std::int64_t(1) << 20});
    for (int k = 0; k < keeps; ++k) {
        fixture::WriteFile(save, Text(100, static_cast<std::uint8_t>(0x41 + k)));
        history.Keep(quorvel::ReadSnapshot(save), 255);
    }
    return fixture::ReadFile(dir + "/" + quorvel::HistoryFolderName().string() + "/game.sav.txt");
}

std::string AsString(const Text &text)
{
    return std::string(text.begin(), text.end());
}

// The record without its last line.
Text WithoutLastLine(Text text)
{
    text.pop_back();
    while (!text.empty() && text.back() != '\n')
        text.pop_back();
    return text;
}

// A record written whole as the earlier format wrote it: its first line, no note for the player,
// and no change times.
Text Earlier(const Text &compacted)
{
    std::string out, line;
    for (const char c : AsString(compacted)) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "quorvel history 2")
            line = "quorvel history 1";
        else if (line.rfind("copy ", 0) == 0)
            line.erase(line.rfind(' '));
        if (line.rfind("# ", 0) != 0)
            out += line + "\n";
        line.clear();
    }
    return Text(out.begin(), out.end());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WORK-FOLDER CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1], corpus = argv[2];
    quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 11, 9, 2}; });
    const Text added = RecordAfter(work, 3);
    const Text compacted = RecordAfter(work, 4);
    fixture::WriteFile(corpus + "/added-to.txt", added);
    fixture::WriteFile(corpus + "/compacted.txt", compacted);
    fixture::WriteFile(corpus + "/cut-off.txt", Text(added.begin(), added.end() - 40));
    fixture::WriteFile(corpus + "/ends-pending.txt", WithoutLastLine(RecordAfter(work, 2)));
    fixture::WriteFile(corpus + "/earlier-format.txt", Earlier(compacted));
    std::filesystem::remove_all(work);
    return 0;
}
