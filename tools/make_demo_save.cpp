// Writes a demo save file for trying the editor: four players with amounts and hands, made by the
// fixture builder, never taken from the game. With --history the save gets a history first, as
// the editor keeps it before a save: one copy of an earlier content (other amounts and cards), kept
// at 2026-12-22 11:00:00 as "存档修改器备份/NAME 2026-12-22 110000.sav", to open and be asked
// whether to restore it.
#include <cstdio>
#include <cstring>

#include "fixture.h"
#include "storage.h"

namespace {

fixture::Save Demo()
{
    fixture::Save save = fixture::Typical(4, 5);
    save.players[1].handCount = 8;
    save.players[1].ids = {1, 11, 19, 21, 32, 36, 40, 48};
    save.players[3].cash = 99999999;
    save.players[3].points = 9999;
    return save;
}

// The demo as it was before a few edits.
fixture::Save Earlier()
{
    fixture::Save save = Demo();
    save.players[0].cash = 500;
    save.players[0].points = 50;
    save.players[1].handCount = 5;
    save.players[1].ids = {1, 11, 19, 21, 32};
    save.players[2].deposit = 0;
    save.players[2].ids[0] = 33;
    save.players[3].cash = 2000;
    save.players[3].points = 120;
    save.players[3].handCount = 2;
    return save;
}

void KeepInHistory(const char *path)
{
    quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 11, 0, 0}; });
    const quorvel::NativePath save(path);
    quorvel::History(save).Keep(quorvel::ReadSnapshot(save), 255);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool history = argc == 3 && std::strcmp(argv[2], "--history") == 0;
    if (argc != 2 && !history) {
        std::fprintf(stderr, "usage: %s OUTPUT.sav [--history]\n", argv[0]);
        return 2;
    }
    try {
        if (history) {
            fixture::WriteFile(argv[1], fixture::Build(Earlier()));
            KeepInHistory(argv[1]);
        }
        fixture::WriteFile(argv[1], fixture::Build(Demo()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
