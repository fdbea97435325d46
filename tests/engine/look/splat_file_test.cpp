// Capture files: what a PLY header or a .splat file says, each refusal, and a PLY's vertices
// converted into splat records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/look/splats.h"
#include "tools/writers/splat_writer.h"

namespace vk {
namespace splat_file_tests {

using splat::kHeaderBytes;
using splat::kNothing;
using splat::kPly;
using splat::kRecords;
using writers::Bytes;
using writers::plyFile;

// The one format line these cases accept; the "text" and "big-endian" cases show the ascii and
// big-endian words refused with their own messages.
constexpr const char* kFormat = "format binary_little_endian 1.0";

// A file of `length` bytes that does not begin "ply".
Bytes records(std::size_t length) {
  // Every byte is 7, so the file never starts "ply" and is judged as 32-byte records: 64 bytes
  // reads as 2 records, while 65 leaves a partial record and is refused.
  return Bytes(length, 7);
}

TEST(SplatRead, each_problem_of_a_file) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* problem;  // null: none
    // The kind the reader settles on, set even when the file is refused: kNothing for empty input,
    // kRecords for non-PLY bytes, kPly once "ply" is seen.
    u8 kind;
    // The vertex count the reader had parsed when it stopped. "no end at all" still reports 3
    // because the element line came before the missing end, and "vertices with a list" reports 1.
    u32 count;
  };
  // Twelve bytes of body: one vertex of three little-endian floats.
  const Bytes xyz = writers::floats({1, 2, 3});
  // A header whose end lies past the first 64 KiB, though the file goes on.
  std::string padding = "comment " + std::string(kHeaderBytes, 'p');
  // Refusals are matched by exact message. Two cases show the limits. "count of eleven digits" is
  // refused though its value is 1, so the check counts digits rather than value. "faces with lists
  // after the vertices" shows that lists are accepted once they follow the vertex element.
  const Case cases[] = {
      {"no bytes", {}, "it's empty", kNothing, 0},
      {"65 bytes", records(65), "not a .ply, nor whole .splat records (32 bytes each)", kRecords,
       0},
      {"64 bytes", records(64), nullptr, kRecords, 2},
      {"text", plyFile({"ply", "format ascii 1.0", "element vertex 1", "end_header"}),
       "a text .ply: only binary little-endian ones are read", kPly, 0},
      {"big-endian", plyFile({"ply", "format binary_big_endian 1.0", "end_header"}),
       "a big-endian .ply: only binary little-endian ones are read", kPly, 0},
      {"end past the header's room",
       plyFile({"ply", kFormat, padding, "element vertex 1", "property float x", "property float y",
                "property float z", "end_header"},
               xyz),
       "its header doesn't end", kPly, 0},
      {"no end at all", plyFile({"ply", kFormat, "element vertex 3"}), "its header doesn't end",
       kPly, 3},
      {"count not a number", plyFile({"ply", kFormat, "element vertex 12x", "end_header"}),
       "an element's count isn't a number", kPly, 0},
      {"count of eleven digits",
       plyFile({"ply", kFormat, "element vertex 00000000001", "end_header"}),
       "an element's count isn't a number", kPly, 0},
      {"faces with lists first",
       plyFile({"ply", kFormat, "element face 1", "property list uchar int vertex_indices",
                "element vertex 1", "property float x", "end_header"}),
       "something with lists comes before its vertices", kPly, 0},
      {"vertices with a list",
       plyFile({"ply", kFormat, "element vertex 1", "property float x",
                "property list uchar float extra", "end_header"}),
       "its vertices have lists", kPly, 1},
      {"a half", plyFile({"ply", kFormat, "element vertex 1", "property half x", "end_header"}),
       "a property of a type it doesn't know", kPly, 1},
      {"no format", plyFile({"ply", "element vertex 1", "property float x", "end_header"}),
       "it doesn't say its format", kPly, 1},
      {"no vertex element", plyFile({"ply", kFormat, "end_header"}), "it has no vertices", kPly, 0},
      {"count 0", plyFile({"ply", kFormat, "element vertex 0", "property float x", "end_header"}),
       "it has no vertices", kPly, 0},
      {"no z",
       plyFile({"ply", kFormat, "element vertex 1", "property float x", "property float y",
                "end_header"},
               xyz),
       "its vertices haven't x, y and z", kPly, 1},
      {"most vertices in 200 bytes",
       plyFile({"ply", kFormat, "element vertex 4294967295", "property float x", "property float y",
                "property float z", "end_header"},
               Bytes(120, 0)),
       "it's cut short: fewer vertices than it says", kPly, 4294967295u},
      {"most one-byte records before the vertices",
       plyFile(
           {"ply", kFormat, "element face 4294967295", "property uchar flag", "element vertex 1",
            "property float x", "property float y", "property float z", "end_header"},
           xyz),
       "it's cut short: fewer vertices than it says", kPly, 1},
      {"faces with lists after the vertices",
       plyFile({"ply", kFormat, "comment made by hand", "element vertex 1", "property float x",
                "property float y", "property float z", "element face 1",
                "property list uchar int vertex_indices", "end_header"},
               xyz),
       nullptr, kPly, 1},
  };
  // Each case goes through read alone, and the returned Facts are checked whether or not a problem
  // was found.
  for (const Case& c : cases) {
    const splat::Facts f = splat::read(c.bytes.data(), c.bytes.size());
    if (c.problem == nullptr) {
      EXPECT_EQ(f.problem, nullptr) << c.name << ": " << f.problem;
    } else {
      // An ASSERT here ends the whole test before EXPECT_STREQ could compare against a null
      // message.
      ASSERT_NE(f.problem, nullptr) << c.name;
      EXPECT_STREQ(f.problem, c.problem) << c.name;
    }
    EXPECT_EQ(f.kind, c.kind) << c.name;
    // In "most vertices in 200 bytes" the count 4294967295 is kept as read, though the 120 body
    // bytes hold only 10 twelve-byte vertices.
    EXPECT_EQ(f.count, c.count) << c.name;
  }
  // A null pointer with a nonzero size is reported as empty, the same as zero bytes.
  EXPECT_STREQ(splat::read(nullptr, 10).problem, "it's empty");
}

TEST(SplatRead, a_header_places_the_vertices_the_same_with_either_line_end) {
  // A one-byte record of 2 before the vertices, then vertices of a double and three floats,
  // a second "x" taking no slot.
  const std::vector<std::string_view> lines = {"ply",
                                               kFormat,
                                               "element camera 2",
                                               "property uchar id",
                                               "element vertex 3",
                                               "property double opacity",
                                               "property float x",
                                               "property float y",
                                               "property float z",
                                               "property float x",
                                               "end_header"};
  // The body is 2 + 3 * 24 zero bytes: two one-byte camera records, then three vertices of 8
  // (double) + 4 + 4 + 4 + 4 (the repeated x) = 24 bytes.
  Bytes lf = plyFile(lines, Bytes(2 + 3 * 24, 0));
  std::string crlf;
  // The same header rebuilt with "\r\n" line ends, followed by the same zero body, so the two
  // files differ only in header length.
  for (std::string_view line : lines) crlf += std::string(line) + "\r\n";
  Bytes cr(crlf.begin(), crlf.end());
  cr.insert(cr.end(), 2 + 3 * 24, 0);

  for (const Bytes* b : {&lf, &cr}) {
    const splat::Facts f = splat::read(b->data(), b->size());
    ASSERT_EQ(f.problem, nullptr);
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(f.stride, 24u);
    // The camera records are skipped: vertex data starts 2 bytes after the header. That leaves
    // exactly 72 bytes for the three vertices to the end of either file.
    EXPECT_EQ(f.dataOffset, b->size() - 3 * 24);
    EXPECT_EQ(f.offsets[splat::kOpacity], 0);
    EXPECT_EQ(f.types[splat::kOpacity], splat::kDouble);
    // The second "x" adds 4 bytes to the stride but leaves this offset at the first x, 8.
    EXPECT_EQ(f.offsets[splat::kX], 8);
    EXPECT_EQ(f.offsets[splat::kZ], 16);
    // A property the header does not name has offset -1.
    EXPECT_EQ(f.offsets[splat::kRed], -1);
  }
  // One byte fewer and the last vertex is cut short.
  lf.pop_back();
  // With 73 body bytes, the 74 needed (2 + 72) no longer fit.
  EXPECT_STREQ(splat::read(lf.data(), lf.size()).problem,
               "it's cut short: fewer vertices than it says");
}

TEST(SplatRead, decimal_counts_and_type_words) {
  struct Case {
    const char* text;
    bool ok;
    u64 value;
  };
  // 4294967295 is the largest count accepted, and one more is refused. The empty text, a sign and
  // eleven digits are refused as well.
  const Case cases[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                        {"4294967296", false, 0}, {"", false, 0},
                        {"-1", false, 0},         {"12345678901", false, 0}};
  for (const Case& c : cases) {
    // ok starts opposite to the expected answer, so a passing check shows that decimal set it
    // rather than left it alone.
    bool ok = !c.ok;
    const u64 v = splat::decimal(c.text, static_cast<u32>(std::strlen(c.text)), ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  const char* words[] = {"half", "char",   "uchar", "int16",  "ushort",
                         "int",  "uint32", "float", "float64"};
  // Each word's index in the list is its code. "half", which the read table refuses as an unknown
  // type, maps to 0, and the eight known words map to 1 to 8 in this order.
  for (u8 code = 0; code < 9; ++code) {
    EXPECT_EQ(splat::typeOf(words[code], static_cast<u32>(std::strlen(words[code]))), code)
        << words[code];
  }
}

// Converts a PLY written from names and values into as many records as it has vertices.
std::vector<Splat> converted(const Bytes& file, u32 capacity = 0) {
  const splat::Facts f = splat::read(file.data(), file.size());
  EXPECT_EQ(f.problem, nullptr) << f.problem;
  // A capacity of 0 means one record per vertex. After convert runs, the vector is cut to the
  // number of records it reports writing.
  std::vector<Splat> out(capacity != 0 ? capacity : f.count);
  out.resize(splat::convert(file.data(), file.size(), f, out.data(), static_cast<u32>(out.size())));
  return out;
}

TEST(SplatConvert, missing_properties_take_their_defaults) {
  // The scale every axis gets when the scales are missing or not all three are given, about 0.01.
  const float kSmall = std::exp(-4.6f);
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<float> values;
    u8 rgba[4];
    u8 rotation[4];
    float scale0;
  };
  // Missing colour is 204 grey with alpha 255, and the rotation bytes use 128 for 0 and 255 for 1.
  // Rotation (0,0,2,0) is normalised to bytes 128,128,255,128. Log-scales of 0 become scale 1. The
  // f_dc values 0 and ±1.7724539 land on 128, 255 and 0, and opacity 0 gives alpha 128. A lone
  // f_dc_0 is ignored for red, green and blue; with blue missing too the colour stays grey.
  const Case cases[] = {
      {"position alone",
       {"x", "y", "z"},
       {1, 2, 3},
       {204, 204, 204, 255},
       {255, 128, 128, 128},
       kSmall},
      {"a half turn about y, even scales",
       {"x", "y", "z", "rot_0", "rot_1", "rot_2", "rot_3", "scale_0", "scale_1", "scale_2"},
       {1, 2, 3, 0, 0, 2, 0, 0, 0, 0},
       {204, 204, 204, 255},
       {128, 128, 255, 128},
       1},
      {"two scales are none",
       {"x", "y", "z", "scale_0", "scale_1"},
       {1, 2, 3, 0, 0},
       {204, 204, 204, 255},
       {255, 128, 128, 128},
       kSmall},
      {"harmonics and opacity 0",
       {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity"},
       {1, 2, 3, 0, 1.7724539f, -1.7724539f, 0},
       {128, 255, 0, 128},
       {255, 128, 128, 128},
       kSmall},
      {"first harmonic without the second takes red, green and blue",
       {"x", "y", "z", "f_dc_0", "red", "green", "blue"},
       {1, 2, 3, 5, 0.5f, 1, 0},
       {128, 255, 0, 255},
       {255, 128, 128, 128},
       kSmall},
      {"first harmonic alone is grey",
       {"x", "y", "z", "f_dc_0", "red", "green"},
       {1, 2, 3, 5, 1, 1},
       {204, 204, 204, 255},
       {255, 128, 128, 128},
       kSmall},
  };
  for (const Case& c : cases) {
    const std::vector<Splat> s = converted(writers::writePly(c.names, c.values));
    ASSERT_EQ(s.size(), 1u) << c.name;
    EXPECT_EQ(s[0].x, 1) << c.name;
    EXPECT_EQ(s[0].z, 3) << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s[0].rgba[i], c.rgba[i]) << c.name << " colour " << i;
      EXPECT_EQ(s[0].rotation[i], c.rotation[i]) << c.name << " rotation " << i;
    }
    EXPECT_NEAR(s[0].scale[0], c.scale0, 1e-5f) << c.name;
    // The scale axes fall back together, so z always matches x in these cases.
    EXPECT_EQ(s[0].scale[2], s[0].scale[0]) << c.name;
  }

  // Whole-number colours are read as bytes.
  Bytes body = writers::floats({1, 2, 3});
  // Three uchar colour bytes follow the 12 float bytes. They are copied as they stand, whereas
  // float red 0.5 and green 1 were scaled to 128 and 255.
  body.insert(body.end(), {255, 0, 51});
  const std::vector<Splat> bytes =
      converted(plyFile({"ply", kFormat, "element vertex 1", "property float x", "property float y",
                         "property float z", "property uchar red", "property uchar green",
                         "property uchar blue", "end_header"},
                        body));
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].rgba[0], 255);
  EXPECT_EQ(bytes[0].rgba[1], 0);
  EXPECT_EQ(bytes[0].rgba[2], 51);
}

TEST(SplatConvert, values_that_are_not_finite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::string> names = {"x",       "y",      "z",      "scale_0", "scale_1",
                                          "scale_2", "f_dc_0", "f_dc_1", "f_dc_2",  "opacity",
                                          "rot_0",   "rot_1",  "rot_2",  "rot_3"};
  // Every property of the one vertex is given the same bad value in turn.
  for (float bad : {nan, inf, -inf}) {
    const std::vector<float> values(names.size(), bad);
    const std::vector<Splat> s = converted(writers::writePly(names, values));
    ASSERT_EQ(s.size(), 1u) << bad;
    EXPECT_EQ(s[0].x, 0) << bad;
    EXPECT_EQ(s[0].y, 0) << bad;
    EXPECT_NEAR(s[0].scale[1], std::exp(-4.6f), 1e-6f) << bad;
    // A colour that is not finite gives 0 in all four bytes, unlike a missing one, which gives 204
    // grey.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[0].rgba[i], 0) << bad << " " << i;
    // The rotation falls back to the identity bytes 255,128,128,128.
    EXPECT_EQ(s[0].rotation[0], 255) << bad;
    EXPECT_EQ(s[0].rotation[1], 128) << bad;
  }
  // A double beyond the floats is not finite either.
  Bytes body = writers::floats({1, 2, 3});
  const double huge = 1e300;
  body.resize(body.size() + 8);
  // The double opacity is written at byte 12, right after x, y and z. At 1e300 it is outside float
  // range and is treated as not finite, so alpha is 0.
  std::memcpy(body.data() + 12, &huge, 8);
  const std::vector<Splat> d =
      converted(plyFile({"ply", kFormat, "element vertex 1", "property float x", "property float y",
                         "property float z", "property double opacity", "end_header"},
                        body));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].rgba[3], 0);
}

TEST(SplatConvert, fewer_records_than_vertices_are_spread_evenly) {
  std::vector<float> values;
  // 4000 vertices at x = 0 to 3999.
  for (int i = 0; i < 4000; ++i) values.insert(values.end(), {static_cast<float>(i), 0, 0});
  // With room for 1000 records, record i takes vertex 4i, so every fourth vertex is kept from the
  // start.
  const std::vector<Splat> s = converted(writers::writePly({"x", "y", "z"}, values), 1000);
  ASSERT_EQ(s.size(), 1000u);
  for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(s[i].x, 4.0f * i) << i;

  const Bytes file = writers::writePly({"x", "y", "z"}, values);
  const splat::Facts f = splat::read(file.data(), file.size());
  Splat one;
  // A null output or a capacity of 0 converts nothing.
  EXPECT_EQ(splat::convert(file.data(), file.size(), f, nullptr, 10), 0u);
  EXPECT_EQ(splat::convert(file.data(), file.size(), f, &one, 0), 0u);
  const Bytes recordsFile = records(64);
  const splat::Facts r = splat::read(recordsFile.data(), recordsFile.size());
  // Facts from a .splat records file give 0 records: convert only reads PLY vertices.
  EXPECT_EQ(splat::convert(recordsFile.data(), recordsFile.size(), r, &one, 1), 0u);
}

TEST(SplatConvert, a_fixed_capture_converts_to_the_same_bytes_in_every_build) {
  const std::vector<std::string> names = {"x",       "y",      "z",      "scale_0", "scale_1",
                                          "scale_2", "rot_0",  "rot_1",  "rot_2",   "rot_3",
                                          "opacity", "f_dc_0", "f_dc_1", "f_dc_2"};
  std::vector<float> values;
  u32 state = 12345;
  for (int v = 0; v < 64; ++v) {
    for (std::size_t p = 0; p < names.size(); ++p) {
      // A fixed linear congruential step makes the 64 * 14 inputs the same on every run.
      state = state * 1664525u + 1013904223u;
      // The top 24 bits minus 2^23 give a signed value in [-2^23, 2^23), and dividing by 2^20 puts
      // it in [-8, 8). That range reaches the exponential, logistic and normalising paths.
      values.push_back(static_cast<float>(static_cast<i32>(state >> 8) - (1 << 23)) / 1048576.0f);
    }
  }
  const std::vector<Splat> s = converted(writers::writePly(names, values));
  ASSERT_EQ(s.size(), 64u);
  // The hash covers every byte of the 64 records, so any change in the conversion arithmetic
  // changes it.
  EXPECT_EQ(fnv1a(s.data(), s.size() * sizeof(Splat)), 1321326488u);
}

}  // namespace splat_file_tests
}  // namespace vk
