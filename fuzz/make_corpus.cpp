// Writes the seed corpus of the fuzz target: a few small save files from the fixture builder.
#include <cstdio>
#include <string>

#include "fixture.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    fixture::Save full = fixture::Typical(4, 8);
    fixture::Save mixed = fixture::Typical(3, 2);
    // One more than the eight slots, so PlayersView::Hand has to clamp it.
    mixed.players[0].handCount = 9;
    mixed.players[1].ids = {0, 49, 255, 1, 48, 0, 0, 0};
    mixed.players[1].handCount = 5;
    mixed.players[2].cash = 4294967295u;
    mixed.players[2].points = 65535;
    fixture::Save cut = fixture::Typical(2, 8);
    // Record 1 starts at 276 + 648 = 924; its first 200 bytes hold the count (184) and slot 0's ID
    // (188), but end just before slot 1's ID (200).
    cut.length = 924 + 200;
    fixture::Save none = fixture::Typical(0);
    none.playerCount = 255;
    fixture::WriteFile(dir + "/four-full-hands.sav", fixture::Build(full));
    fixture::WriteFile(dir + "/odd-values.sav", fixture::Build(mixed));
    fixture::WriteFile(dir + "/cut-in-second-hand.sav", fixture::Build(cut));
    fixture::WriteFile(dir + "/no-players.sav", fixture::Build(none));
    // Offset 116, the last byte, gives a count of 1, yet that player's record at 276 lies past the
    // end.
    fixture::WriteFile(dir + "/header-only.sav", std::vector<std::uint8_t>(117, 1));
    return 0;
}
