// PNG encoding with stored deflate blocks, and writing it to a file.
#include "shells/desktop/png.h"

#include <zlib.h>

#include "shells/desktop/whole_file.h"

namespace zoket::png {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
           std::size_t length) {
  put32(out, static_cast<std::uint32_t>(length));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  put32(out, crc(out.data() + typeAt, 4 + length));
}

}  // namespace

std::uint32_t crc(const std::uint8_t* bytes, std::size_t length, std::uint32_t start) {
  // zlib's CRC-32 is PNG's (same polynomial, same inversions) and runs a word at a time.
  return static_cast<std::uint32_t>(crc32_z(start, bytes, length));
}

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, std::int32_t width,
                                 std::int32_t height) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
  const std::size_t row = w * 3;
  const std::size_t stride = row + 1;  // each row behind its filter byte 0
  const std::size_t raw = h * stride;
  const std::size_t blocks = raw == 0 ? 1 : (raw + kMaxStored - 1) / kMaxStored;

  std::vector<std::uint8_t> out;
  out.reserve(raw + blocks * 5 + 64);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), kSignature, kSignature + 8);

  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(w));
  put32(header, static_cast<std::uint32_t>(h));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(out, "IHDR", header.data(), header.size());

  // The zlib stream, built in place inside the IDAT chunk. Each block is copied a row piece
  // at a time and its checksums taken while it is still in the cache.
  const std::size_t idatLength = 2 + blocks * 5 + raw + 4;
  put32(out, static_cast<std::uint32_t>(idatLength));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
  uLong chunkCrc = crc32_z(0, out.data() + typeAt, 6);
  uLong adler = adler32_z(0, nullptr, 0);
  std::size_t at = 0;  // where in the image data (filter bytes and rows) the next block starts
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t n = raw - at < kMaxStored ? raw - at : kMaxStored;
    const std::size_t blockAt = out.size();
    out.push_back(at + n == raw ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    for (const std::size_t end = at + n; at < end;) {
      const std::size_t inRow = at % stride;
      if (inRow == 0) {
        out.push_back(0);  // the row's filter byte
        ++at;
        continue;
      }
      const std::size_t take = stride - inRow < end - at ? stride - inRow : end - at;
      const std::uint8_t* from = pixels + (at / stride) * row + (inRow - 1);
      out.insert(out.end(), from, from + take);
      at += take;
    }
    adler = adler32_z(adler, out.data() + blockAt + 5, n);
    chunkCrc = crc32_z(chunkCrc, out.data() + blockAt, 5 + n);
  }
  const std::size_t adlerAt = out.size();
  put32(out, static_cast<std::uint32_t>(adler));
  chunkCrc = crc32_z(chunkCrc, out.data() + adlerAt, 4);
  put32(out, static_cast<std::uint32_t>(chunkCrc));

  chunk(out, "IEND", nullptr, 0);
  return out;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Never in place: a run killed while writing leaves the older picture of the name whole.
  return writeWhole(path, bytes.data(), bytes.size());
}

}  // namespace zoket::png
