#pragma once

// The rules of reading and writing a save, and the format they read and write: what the tests, the
// tools and the benchmarks take in one include. The editor itself includes what it uses.
#include "amount.h"
#include "catalogue.h"
#include "failure.h"
#include "history.h"
#include "image_file.h"
#include "layout.h"
#include "save_file.h"
#include "save_image.h"
#include "snapshot.h"
