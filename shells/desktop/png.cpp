// PNG encoding with stored deflate blocks, and writing it to a file.
#include "shells/desktop/png.h"

#include <array>
#include <cstdio>

namespace zoket::png {

namespace {

std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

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
  out.insert(out.end(), data, data + length);
  put32(out, crc(out.data() + typeAt, 4 + length));
}

}  // namespace

std::uint32_t crc(const std::uint8_t* bytes, std::size_t length, std::uint32_t start) {
  static const std::array<std::uint32_t, 256> table = makeTable();
  std::uint32_t c = start ^ 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> encode(const std::uint8_t* pixels, std::int32_t width,
                                 std::int32_t height) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
  const std::size_t row = w * 3;
  const std::size_t raw = h * (row + 1);  // each row behind its filter byte 0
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

  // The zlib stream, built in place inside the IDAT chunk.
  const std::size_t idatLength = 2 + blocks * 5 + raw + 4;
  put32(out, static_cast<std::uint32_t>(idatLength));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
  std::uint32_t a = 1, b = 0;  // Adler-32 of the image data
  std::size_t left = raw, inRow = row + 1;
  const std::uint8_t* p = pixels;
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t n = left < kMaxStored ? left : kMaxStored;
    left -= n;
    out.push_back(left == 0 ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t v = 0;
      if (inRow == row + 1) {
        inRow = 0;  // the row's filter byte
      } else {
        v = *p++;
      }
      ++inRow;
      out.push_back(v);
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
  }
  put32(out, (b << 16) | a);
  put32(out, crc(out.data() + typeAt, 4 + idatLength));

  chunk(out, "IEND", nullptr, 0);
  return out;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

}  // namespace zoket::png
