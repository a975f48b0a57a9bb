// Writes a demo save file for trying the editor: four players with amounts and hands, made by the
// fixture builder, never taken from the game.
#include <cstdio>

#include "fixture.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.sav\n", argv[0]);
        return 2;
    }
    fixture::Save save = fixture::Typical(4, 5);
    save.players[1].handCount = 8;
    save.players[1].ids = {1, 11, 19, 21, 32, 36, 40, 48};
    save.players[3].cash = 99999999;
    save.players[3].points = 9999;
    try {
        fixture::WriteFile(argv[1], fixture::Build(save));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
