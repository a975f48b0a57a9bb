#pragma once

// The history record's reader and writer over any bytes, for the record's fuzz target and its
// corpus run in every build: the bytes are put at a record's name, read as the editor reads a
// record, written whole and read back, and changed by the writer as a keep changes it and read back.
#include <cstdint>
#include <string>

#include "file_system.h"

namespace record_check {

/// Checks the record `bytes` in `folder` (a folder of its own, left empty again): what the reader
/// makes of it has only bare names and unique orders within their ranges; written whole it reads
/// back the same; the writer, asked to tell some of its copies, a new one and a pending one, and
/// then the pending one as a copy, leaves a record that reads back as exactly that, and no
/// temporary. Gives what went wrong; empty when nothing did.
std::string Check(const std::uint8_t *bytes, std::size_t size, const quorvel::NativePath &folder);

} // namespace record_check
