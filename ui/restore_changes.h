#pragma once

#include <QString>

#include "comparison.h"

/// The lines below the restore question, from the comparison of the save as it is now (before)
/// with the copy from its history (after): the players' values that differ, with the save's and
/// the copy's, the cards that would be added or removed, the counts and files too short, and
/// whether bytes the window does not show differ too; or that the two are the same.
QString RestoreChanges(const quorvel::Comparison &comparison);
