#pragma once

// The save data core: the image of a save file, its layout, the amounts and the item catalogue.
// Standard C++ and the platform's file calls only; nothing here shows anything to a user.
#include "amount.h"
#include "catalogue.h"
#include "history.h"
#include "layout.h"
#include "save_file.h"
#include "save_image.h"
#include "snapshot.h"
