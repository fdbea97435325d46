/*
 * Tests the PNG encoder and the file writer. A one-pixel image is checked against fixed bytes, the
 * zlib stream is checked for its split into stored blocks, and larger images are checked against
 * their sizes and SHA-256 digests. The block test walks each file by fixed offsets: the 8-byte
 * signature, the 25-byte IHDR chunk, then IDAT's length and type, its 2-byte zlib header and the
 * blocks. hex and be32 are small helpers for comparing and reading those bytes.
 */
#include "shells/desktop/png.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zoket::png {
namespace {

// Writes each byte as two lowercase hex digits, for comparing against the expected strings; two
// holds the digits plus snprintf's terminator.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Reads a big-endian 32-bit field, as PNG stores chunk lengths, width and height.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Png, one_red_pixel_is_exactly_the_expected_file) {
  const std::uint8_t red[3] = {0xFF, 0x00, 0x00};
  EXPECT_EQ(hex(encode(red, 1, 1)),
            "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000f494441"
            "547801010400fbff00ff0000030101008d1de5820000000049454e44ae426082");
}

// The stored blocks of an image whose data is `rows` x (3 x width + 1) bytes.
TEST(Png, image_data_is_cut_into_stored_blocks_of_at_most_65535_bytes) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::size_t> blocks;  // their lengths, the last one final
  };
  // Each case sits at or just past one block. 28 * 3 + 1 = 85 bytes a row times 771 rows is
  // 65,535. 1 * 3 + 1 = 4 bytes times 16,384 rows is 65,536, one byte too many for a single block.
  const Case cases[] = {
      {"65,535 bytes: one final block", 28, 771, {65535}},  // 771 rows of 85 bytes
      {"65,536 bytes: two blocks", 1, 16384, {65535, 1}},   // 16384 rows of 4 bytes
      {"nothing: one empty final block", 0, 0, {0}},
  };
  for (const Case& c : cases) {
    const std::size_t dataBytes = static_cast<std::size_t>(c.height) * (c.width * 3 + 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 3, 0x5A);
    const std::vector<std::uint8_t> png = encode(pixels.data(), c.width, c.height);
    // Every read below goes past byte 25 and into the IDAT framing; the smallest file, with no
    // data, is 68 bytes.
    ASSERT_GT(png.size(), 45u) << c.name;
    EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(c.width)) << c.name;
    EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(c.height)) << c.name;
    EXPECT_EQ(png[25], 2) << c.name;  // colour type RGB
    // 8 signature bytes plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) put IDAT's
    // length at 33 and its type at 37.
    const std::size_t idat = 33;
    EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT") << c.name;
    std::size_t at = idat + 10;  // after the zlib header
    std::size_t total = 0;
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      const bool last = k + 1 == c.blocks.size();
      // A stored block is one header byte, 1 only on the last block, then LEN and its ones'
      // complement NLEN, both little-endian, then LEN bytes of data.
      EXPECT_EQ(png[at], last ? 1 : 0) << c.name << " block " << k;
      const std::size_t len = png[at + 1] | png[at + 2] << 8;
      const std::size_t nlen = png[at + 3] | png[at + 4] << 8;
      EXPECT_EQ(len, c.blocks[k]) << c.name << " block " << k;
      EXPECT_EQ(nlen, 0xFFFF ^ len) << c.name << " block " << k;
      total += len;
      at += 5 + len;
    }
    EXPECT_EQ(total, dataBytes) << c.name;
    EXPECT_EQ(png.size(), at + 4 + 4 + 12) << c.name;  // Adler-32, CRC, IEND
    // For 0 by 0 this is 8 + 25 + 12 + 2 + 5 + 0 + 4 + 12 = 68, where the 12 after IHDR is IDAT's
    // length, type and CRC.
    EXPECT_EQ(png.size(), 8 + 25 + 12 + 2 + 5 * c.blocks.size() + total + 4 + 12) << c.name;
  }
}

// The files these images made before the checksums and copies were sped up; the bytes written
// must not change.
TEST(Png, output_is_byte_identical_to_the_files_written_before) {
  struct Case {
    int width, height;
    std::size_t size;
    const char* sha256;
  };
  const Case cases[] = {
      {1280, 720, 2765798, "1a581765e521d86843b24ecfd9f64fcad63ce80a9aef306e4c6c6729b4cfc4b7"},
      {333, 211, 211083, "037e8360eb343533f43c3ccd5b2a3d2a7787e7891f46c6d4c126ba5297ba68fb"},
      {1, 16384, 65609, "3fefc7c4b0d3031e781d1ebd5324124c16a1f394e6b70f21937974df17134672"},
      {5, 0, 68, "8fd21835b4f67c342feb0d5017b6f059202a3c042ee6656e26aa61f14a950441"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>((i * i * 2654435761u) >> 13 ^ i);
    const std::vector<std::uint8_t> png = encode(pixels.data(), c.width, c.height);
    std::vector<std::uint8_t> digest(32);
    unsigned length = 0;
    // EVP_Digest returns 1 on success and writes the 32-byte SHA-256 digest into digest.
    ASSERT_EQ(EVP_Digest(png.data(), png.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(png.size(), c.size) << c.width << " x " << c.height;
    EXPECT_EQ(hex(digest), c.sha256) << c.width << " x " << c.height;
  }
}

TEST(Png, a_320_by_240_capture_has_the_size_tools_expect) {
  std::vector<std::uint8_t> pixels(320 * 240 * 3, 7);
  // 240 rows of 961 bytes make 230,640 bytes, cut into 4 stored blocks: 8 + 25 + 12 + 2 + 20 +
  // 230,640 + 4 + 12 = 230,723.
  EXPECT_EQ(encode(pixels.data(), 320, 240).size(), 230723u);
}

TEST(Png, write_reports_a_missing_folder_and_writes_every_byte) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  // The folder does not exist, so write must return false.
  EXPECT_FALSE(write(::testing::TempDir() + "no/such/folder/out.png", bytes));
  const std::string path = ::testing::TempDir() + "png_write_test.png";
  ASSERT_TRUE(write(path, bytes));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Reading into 8 bytes shows that the file holds the 5 bytes written and nothing more.
  std::uint8_t back[8] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, f), bytes.size());
  std::fclose(f);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5), bytes);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zoket::png
