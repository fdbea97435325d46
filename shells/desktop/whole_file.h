// Files replaced whole: the new bytes are written to a temporary file beside the one asked
// for, flushed to the disk, and renamed over it, so that a reader, a crash or a killed run
// finds the old file whole or the new one whole, never part of either. The save slots and the
// screenshots write this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zoket {

// Writes every byte to `fd`, an open file named `temporary` in the same folder as `path`,
// flushes it to the disk, closes it and renames it over `path`. On any failure the temporary
// file is removed and `path` keeps what it held.
bool replaceWhole(int fd, const std::string& temporary, const std::string& path,
                  const std::uint8_t* bytes, std::size_t length);
// The same through a temporary file of this run's own beside `path`, made new (never an
// existing file or a link left there), with the mode any new file gets.
bool writeWhole(const std::string& path, const std::uint8_t* bytes, std::size_t length);

}  // namespace zoket
