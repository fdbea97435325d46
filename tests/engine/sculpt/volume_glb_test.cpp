// Binary glTF of a sculpture, byte by byte: the header and chunks, the JSON text, floats made
// from integers, exact decimals, index bases, mirrored placements, normals and every refusal.
#include "engine/sculpt/volume_glb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/writers/volume_writer.h"

namespace zoket::volume_glb_tests {

using namespace vk;
using volume::Part;

// Reads a little-endian u32, the byte order glTF uses for its header and chunk lengths, so the
// checks do not depend on the host.
u32 u32At(const std::vector<u8>& b, u64 at) {
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// Reinterprets four little-endian bytes as a float through memcpy, which keeps within aliasing
// rules.
float floatAt(const std::vector<u8>& b, u64 at) {
  const u32 bits = u32At(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The fixed colour 10, 20, 30 with alpha 7 lets tests see that the written colour ignores the
// vertex alpha; the default normal points along +z.
Vertex vertex(i16 x, i16 y, i16 z, i8 nx = 0, i8 ny = 0, i8 nz = 127) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.nx = nx;
  v.ny = ny;
  v.nz = nz;
  v.r = 10;
  v.g = 20;
  v.b = 30;
  v.a = 7;
  return v;
}

// A written file with its JSON text (padding kept) and where its binary chunk starts.
struct File {
  std::vector<u8> bytes;
  std::string json;
  // Offset of the binary chunk's data: a 12-byte file header, an 8-byte JSON chunk header and j
  // JSON bytes, then the 8-byte BIN chunk header.
  u64 bin = 0;
};

File write(const std::vector<Part>& parts) {
  File f;
  // The buffer is filled with 0xEE so bytes glb leaves alone stand out. The buffer is then cut to
  // the returned length, where 0 means refused.
  f.bytes.assign(1 << 20, 0xEE);
  const u64 n =
      volume::glb(parts.data(), static_cast<int>(parts.size()), f.bytes.data(), f.bytes.size());
  f.bytes.resize(n);
  if (n == 0) return f;
  // The JSON chunk's length sits at byte 12, and its text starts at byte 20.
  const u32 j = u32At(f.bytes, 12);
  f.json.assign(f.bytes.begin() + 20, f.bytes.begin() + 20 + j);
  f.bin = 28 + j;
  return f;
}

// The Part points into v and t without copying them, so both vectors must outlive it; counts are
// cut to u16.
Part part(const std::vector<Vertex>& v, const std::vector<Tri>& t, Mat34 place = {}) {
  Part p;
  p.mesh.vertices = v.data();
  p.mesh.triangles = t.data();
  p.mesh.vertexCount = static_cast<u16>(v.size());
  p.mesh.triangleCount = static_cast<u16>(t.size());
  p.place = place;
  return p;
}

// Vertex units are 1/1024 m, so 1024 is 1 m: this is a unit right triangle in the z = 0 plane.
const std::vector<Vertex> kTriangle = {vertex(0, 0, 0), vertex(1024, 0, 0), vertex(0, 1024, 0)};
const std::vector<Tri> kOneTri = {{0, 1, 2, 0}};

TEST(VolumeGlb, OneTriangleIsWrittenByteForByte) {
  const File f = write({part(kTriangle, kOneTri)});
  // 1096 = 12 header + 8 + 972 JSON bytes (971 characters padded with one space to a multiple of
  // 4) + 8 + 96 binary bytes.
  ASSERT_EQ(f.bytes.size(), 1096u);
  const std::string text =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Zoket sculpt\"},\"scene\":0,\"scenes\":[{"
      "\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"sculpture\"}],\"meshes\":[{\"name\":"
      "\"sculpture\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"COLOR_0\":2},"
      "\"indices\":3,\"material\":0}]}],\"materials\":[{\"name\":\"clay\",\"pbrMetallicRoughness\""
      ":{\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":0,\"roughnessFactor\":1}}],\"buffers\":[{"
      "\"byteLength\":96}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36,"
      "\"target\":34962},{\"buffer\":0,\"byteOffset\":36,\"byteLength\":36,\"target\":34962},{"
      "\"buffer\":0,\"byteOffset\":72,\"byteLength\":12,\"target\":34962},{\"buffer\":0,"
      "\"byteOffset\":84,\"byteLength\":12,\"target\":34963}],\"accessors\":[{\"bufferView\":0,"
      "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},{"
      "\"bufferView\":1,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},{\"bufferView\":2,"
      "\"componentType\":5121,\"normalized\":true,\"count\":3,\"type\":\"VEC4\"},{\"bufferView\":3,"
      "\"componentType\":5125,\"count\":3,\"type\":\"SCALAR\"}]}";
  ASSERT_EQ(text.size(), 971u);
  EXPECT_EQ(f.json, text + " ");
  const std::vector<u8>& b = f.bytes;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "glTF");
  EXPECT_EQ(u32At(b, 4), 2u);
  EXPECT_EQ(u32At(b, 8), 1096u);
  EXPECT_EQ(u32At(b, 12), 972u);
  EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "JSON");
  // The binary part is one block per attribute: positions at 1000 (3 x 12 bytes), normals at 1036
  // (3 x 12), colours at 1072 (3 x 4) and u32 indices at 1084 (3 x 4), 96 bytes in all.
  EXPECT_EQ(u32At(b, 992), 96u);
  EXPECT_EQ(std::vector<u8>(b.begin() + 996, b.begin() + 1000),
            (std::vector<u8>{'B', 'I', 'N', 0}));
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(floatAt(b, 1000 + 4 * i), positions[i]) << i;
    // The normal (0, 0, 127) is made unit, giving 1 in z.
    EXPECT_EQ(floatAt(b, 1036 + 4 * i), i % 3 == 2 ? 1.0f : 0.0f) << i;
  }
  for (int v = 0; v < 3; ++v) {
    // The vertex's own alpha is not used.
    EXPECT_EQ(std::vector<u8>(b.begin() + 1072 + 4 * v, b.begin() + 1076 + 4 * v),
              (std::vector<u8>{10, 20, 30, 255}));
  }
  EXPECT_EQ(u32At(b, 1084), 0u);
  EXPECT_EQ(u32At(b, 1088), 1u);
  EXPECT_EQ(u32At(b, 1092), 2u);
}

TEST(VolumeGlb, DecimalsAreExact) {
  // Num counts in 1/4096 m, and each such fraction ends as a finite decimal, so the text is exact:
  // 1 unit is 0.000244140625 and 6144 / 4096 = 1.5. kNumMax and -kNumMax - 1 give the widest
  // values.
  const std::pair<Num, std::string> cases[] = {
      {6144, "1.5"},
      {-1024, "-0.25"},
      {1, "0.000244140625"},
      {8192, "2"},
      {0, "0"},
      {-1, "-0.000244140625"},
      {4095, "0.999755859375"},
      {kNumMax, "524287.999755859375"},
      {-kNumMax - 1, "-524288"},
  };
  for (const auto& [n, text] : cases) {
    char out[24];
    const int length = volume::glb_detail::decimal(n, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), text) << n;
  }
}

TEST(VolumeGlb, FloatsAreMadeFromTheIntegers) {
  // A float holds 24 significant bits, so each Num up to (1 << 24) - 1 units converts exactly.
  const std::pair<Num, float> exact[] = {
      {0, 0.0f},
      {4096, 1.0f},
      {-4096, -1.0f},
      {1, 1.0f / 4096},
      {6144, 1.5f},
      {-1024, -0.25f},
      {(1 << 24) - 1, 16777215.0f / 4096},
      {-kNumMax - 1, -524288.0f},
  };
  for (const auto& [n, value] : exact) {
    const u32 bits = volume::glb_detail::floatBits(n);
    float f;
    std::memcpy(&f, &bits, 4);
    EXPECT_EQ(f, value) << n;
  }
  // Past 2^24 units the bits below the float's are cut, toward zero.
  EXPECT_EQ(volume::glb_detail::floatBits((1 << 24) + 1), 0x45800000u);
  // kNumMax has 31 significant bits, so its low bits are dropped; its negation gives the same bits
  // with only the sign bit set.
  EXPECT_EQ(volume::glb_detail::floatBits(kNumMax), 0x48FFFFFFu);
  EXPECT_EQ(volume::glb_detail::floatBits(-kNumMax), 0xC8FFFFFFu);
}

TEST(VolumeGlb, PartsShareOneMeshWithShiftedIndices) {
  const std::vector<Vertex> four = {vertex(0, 0, 0), vertex(512, 0, 0), vertex(512, 512, 0),
                                    vertex(0, 512, 0)};
  const std::vector<Tri> two = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  // away moves the second part 2 m along x, so its vertex at 0.5 m lands at 2.5 m, the max x.
  Mat34 away;
  away.t = {2 * kOne, 0, 0};
  const File f = write({part(kTriangle, kOneTri), part(four, two, away)});
  ASSERT_FALSE(f.bytes.empty());
  EXPECT_NE(f.json.find("\"count\":7,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[2.5,1,0]"),
            std::string::npos)
      << f.json;
  EXPECT_NE(f.json.find("\"count\":9,\"type\":\"SCALAR\""), std::string::npos);
  // Indices follow 7 vertices of 28 bytes each (12 position, 12 normal, 4 colour). The second
  // part's indices 0..3 come out as 3..6 because three vertices precede them.
  const u64 indices = f.bin + 28 * 7;
  const u32 want[9] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(u32At(f.bytes, indices + 4 * i), want[i]) << i;
  // The second part stands 2 m along x.
  EXPECT_EQ(floatAt(f.bytes, f.bin + 12 * 4), 2.5f);

  // A part with vertices and no triangles still moves the base.
  const File g = write({part(four, {}), part(kTriangle, kOneTri)});
  ASSERT_FALSE(g.bytes.empty());
  // The triangle's indices 0, 1, 2 are offset by the four vertices before them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u32At(g.bytes, g.bin + 28 * 7 + 4 * i), 4u + i);
}

TEST(VolumeGlb, AMirroringPlacementSwapsTheLastTwoIndices) {
  // Negating x alone gives a negative determinant, which turns faces inside out, so the second and
  // third indices swap to keep the winding. Negating both x and z keeps the determinant positive.
  Mat34 mirror;
  mirror.m[0] = -kOne;
  Mat34 turned;  // a half turn about y: not mirrored
  turned.m[0] = -kOne;
  turned.m[8] = -kOne;
  const struct {
    const char* name;
    Mat34 place;
    u32 second, third;
  } cases[] = {{"plain", Mat34{}, 1, 2}, {"mirrored", mirror, 2, 1}, {"turned", turned, 1, 2}};
  for (const auto& c : cases) {
    const File f = write({part(kTriangle, kOneTri, c.place)});
    ASSERT_FALSE(f.bytes.empty()) << c.name;
    // Indices start after 3 vertices of 28 bytes.
    const u64 at = f.bin + 28 * 3;
    EXPECT_EQ(u32At(f.bytes, at), 0u) << c.name;
    EXPECT_EQ(u32At(f.bytes, at + 4), c.second) << c.name;
    EXPECT_EQ(u32At(f.bytes, at + 8), c.third) << c.name;
  }
  // The mirrored copy's smallest x is -1 m.
  const File f = write({part(kTriangle, kOneTri, mirror)});
  EXPECT_NE(f.json.find("\"min\":[-1,0,0],\"max\":[0,1,0]"), std::string::npos) << f.json;
}

TEST(VolumeGlb, NormalsAreTurnedAndMadeUnit) {
  struct Case {
    const char* name;
    i8 n[3];
    Mat34 place;
    float want[3];
  };
  Mat34 quarter;  // a quarter turn about z: x goes to y
  quarter.m[0] = 0;
  quarter.m[1] = -kOne;
  quarter.m[3] = kOne;
  quarter.m[4] = 0;
  // Zero and length 1 both fall back to (0, 1, 0), while length 2 already gives a unit normal. The
  // quarter turn carries +x to +y.
  const Case cases[] = {
      {"zero", {0, 0, 0}, Mat34{}, {0, 1, 0}},
      {"too short to point", {1, 0, 0}, Mat34{}, {0, 1, 0}},
      {"just long enough", {2, 0, 0}, Mat34{}, {1, 0, 0}},
      {"turned", {127, 0, 0}, quarter, {0, 1, 0}},
      {"down", {0, -127, 0}, Mat34{}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Vertex> v = kTriangle;
    for (Vertex& x : v) {
      x.nx = c.n[0];
      x.ny = c.n[1];
      x.nz = c.n[2];
    }
    const File f = write({part(v, kOneTri, c.place)});
    ASSERT_FALSE(f.bytes.empty()) << c.name;
    // bin + 36 is the first vertex's normal, just past three 12-byte positions.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(floatAt(f.bytes, f.bin + 36 + 4 * i), c.want[i]) << c.name;
  }
}

TEST(VolumeGlb, MinAndMaxAreTheExactDecimalsOfThePlacedCorners) {
  std::vector<Vertex> v = kTriangle;
  // -256 is -0.25 m and 1 is 1/1024 m, so min and max are written as those exact decimals.
  v[1].x = -256;  // -0.25 m
  v[2].z = 1;     // 1/1024 m
  const File f = write({part(v, kOneTri)});
  EXPECT_NE(f.json.find("\"min\":[-0.25,0,0],\"max\":[0,1,0.0009765625]"), std::string::npos)
      << f.json;
  // Vertex 1's x sits at bin + 12.
  EXPECT_EQ(floatAt(f.bytes, f.bin + 12), -0.25f);
}

TEST(VolumeGlb, RefusesWhatItCannotWriteWhole) {
  const std::vector<Part> one = {part(kTriangle, kOneTri)};
  std::vector<u8> out(1096, 0xEE);
  // 1096 bytes are needed; one fewer gives 0 and leaves the buffer untouched, so glb measures
  // before it writes.
  EXPECT_EQ(volume::glb(one.data(), 1, out.data(), 1095), 0u);
  EXPECT_EQ(out, std::vector<u8>(1096, 0xEE));  // nothing written
  EXPECT_EQ(volume::glb(one.data(), 1, out.data(), 1096), 1096u);
  // Zero parts, null parts and a null output are each refused.
  EXPECT_EQ(volume::glb(one.data(), 0, out.data(), out.size()), 0u);
  EXPECT_EQ(volume::glb(nullptr, 1, out.data(), out.size()), 0u);
  EXPECT_EQ(volume::glb(one.data(), 1, nullptr, 0), 0u);

  const struct {
    const char* name;
    std::vector<Tri> tris;
  } bad[] = {
      {"no triangles", {}},
      {"an index equal to the vertex count", {{0, 1, 3, 0}}},
      {"an index far past", {{0, 65535, 1, 0}}},
  };
  for (const auto& c : bad) {
    // The second part has no triangles, so the first part decides each case. No triangles at all
    // is refused, and so is an index equal to or past the part's own vertex count.
    const std::vector<Part> parts = {part(kTriangle, c.tris), part(kTriangle, {})};
    std::vector<u8> o(4096, 0xEE);
    EXPECT_EQ(volume::glb(parts.data(), 2, o.data(), o.size()), 0u) << c.name;
    EXPECT_EQ(o, std::vector<u8>(4096, 0xEE)) << c.name;
  }
  // An index in range of all the parts together but past its own part's still refuses.
  const std::vector<Tri> pastOwn = {{0, 1, 4, 0}};
  const std::vector<Part> pair = {part(kTriangle, pastOwn), part(kTriangle, kOneTri)};
  // Index 4 would fit the 6 vertices of both parts, but it is checked against its own part's 3.
  EXPECT_EQ(volume::glb(pair.data(), 2, out.data(), out.size()), 0u);
}

TEST(VolumeGlb, TheTextStaysShortForLargeSculpturesAndTheFileWithin32Bits) {
  // The JSON grows only with its numbers' digits, never with the number of parts.
  const writers::CubeMesh cube = writers::cubeMesh(kOne, 1, 2, 3);
  std::vector<Part> parts(3000);
  for (Part& p : parts) p.mesh = cube.mesh();
  // 28 bytes of headers plus 2048 for the JSON, which must fit for all 3000 parts.
  std::vector<u8> out(28 + 2048 + 3000 * (28 * 24 + 12 * 12));
  ASSERT_GT(volume::glb(parts.data(), 3000, out.data(), out.size()), 0u);
  // The BIN chunk's length sits just past the JSON chunk, at 20 plus the JSON length.
  EXPECT_EQ(u32At(out, 20 + u32At(out, 12)), 3000u * (28 * 24 + 12 * 12));

  // 1700 parts of 65535 vertices and triangles pass the u32 length field.
  std::vector<Vertex> many(65535);
  std::vector<Tri> tris(65535);
  // 1700 x 65535 x (28 + 12) = 4,456,380,000 binary bytes, above 2^32 = 4,294,967,296, so glb
  // refuses even with unlimited output room.
  std::vector<Part> big(1700, part(many, tris));
  EXPECT_EQ(volume::glb(big.data(), 1700, out.data(), ~u64{0}), 0u);
}

}  // namespace zoket::volume_glb_tests
