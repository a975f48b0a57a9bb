#pragma once

#include <QString>

#include "failure.h"

/// Why a read or a save failed, in words: the reason a message gives, for each Cause. A folder that
/// needs administrator rights is named as a protected one when `file` lies in one: the game may
/// then be using its copy elsewhere. The reserved file has a message of its own; as a reason it is
/// told as an unknown one.
QString Why(const quorvel::Failure &failure, const quorvel::NativePath *file = nullptr);
