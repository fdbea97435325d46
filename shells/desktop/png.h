// A PNG writer for screenshots and capture replies: RGB rows into one file with the image
// data stored uncompressed inside a valid zlib stream, so nothing is compressed and encoding
// is one copy of the pixels with zlib's checksums over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoket::png {

constexpr std::size_t kMaxStored = 65535;  // bytes of one stored deflate block

// The PNG of `width` x `height` RGB pixels, rows back to back from the top.
std::vector<std::uint8_t> encode(const std::uint8_t* pixels, std::int32_t width,
                                 std::int32_t height);
// Writes the bytes to a file of that name, replacing it whole: through a temporary file beside
// it, flushed and renamed over it. True only when all were written and the file is in place.
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The CRC-32 that PNG chunks carry.
std::uint32_t crc(const std::uint8_t* bytes, std::size_t length, std::uint32_t start = 0);

}  // namespace zoket::png
