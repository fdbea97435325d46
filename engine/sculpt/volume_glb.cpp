// Binary glTF of a sculpture: a header, the JSON part built on a fixed buffer, then the
// positions, normals, colours and indices written straight from the pieces' own records.
// Nothing is allocated, and no floating-point arithmetic is done.
#include "engine/sculpt/volume_glb.h"

#include <cstring>

#include "engine/core/bytes.h"

namespace vk::volume {

namespace {

// A 128-bit integer, used only by mirrors.
__extension__ typedef __int128 i128;

// The file header keeps the total length in 32 bits, so no longer file can be written.
constexpr u64 kMostFile = 0xFFFFFFFF;  // the header's length field

// The bounded text writer of the JSON part: a text that does not fit marks it overflowed.
struct Out {
  char* buffer;
  u64 capacity;
  u64 length = 0;
  bool overflow = false;

  void text(const char* s) {
    for (; *s != 0; ++s) put(*s);
  }
  void put(char c) {
    // Once the buffer is full, later characters are dropped but overflow stays set; glb checks it
    // once, after all the text.
    if (length >= capacity) {
      overflow = true;
      return;
    }
    buffer[length++] = c;
  }
  // Digits are produced lowest first and then put out in reverse. Twenty places hold any u64.
  void number(u64 v) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
  }
  // A Num as its exact decimal.
  void q12(int value) {
    char digits[24];
    // The result is at most a sign, six whole digits, a point and twelve places, which fits the 24
    // bytes.
    const int n = glb_detail::decimal(value, digits);
    for (int i = 0; i < n; ++i) put(digits[i]);
  }
};

// Coordinates are scaled by 4 before the piece's placement is applied. The bounds and the binary
// both come from this one function, so min and max match the written positions.
Vec3 placed(const Part& p, const Vertex& v) {
  return apply(p.place, {wrapMul(v.x, 4), wrapMul(v.y, 4), wrapMul(v.z, 4)});
}

Vec3 normal(const Part& p, const Vertex& v) {
  // Normal bytes in ±127 are scaled to ±4096 and rotated without translation. When the component
  // magnitudes sum below a small threshold, the normal falls back to straight up instead of being
  // normalised.
  const Vec3 n = rotate(p.place, {v.nx * 4096 / 127, v.ny * 4096 / 127, v.nz * 4096 / 127});
  const i64 sum =
      (n.x < 0 ? -i64{n.x} : n.x) + (n.y < 0 ? -i64{n.y} : n.y) + (n.z < 0 ? -i64{n.z} : n.z);
  if (sum < 42) return {0, kOne, 0};
  return normalize(n);
}

// Below zero for a placement that mirrors.
bool mirrors(const Mat34& m) {
  // The product of two Num values, shifted back by 12 so it stays a Num.
  auto p = [](i64 a, i64 b) { return (a * b) >> 12; };
  const Num* r = m.m;
  // The minors can pass 32 bits on a placement that is not a rotation, so the outer products
  // are formed wider.
  const i128 a = (i128{r[0]} * (p(r[4], r[8]) - p(r[5], r[7]))) >> 12;
  const i128 b = (i128{r[3]} * (p(r[7], r[2]) - p(r[8], r[1]))) >> 12;
  const i128 c = (i128{r[6]} * (p(r[5], r[1]) - p(r[4], r[2]))) >> 12;
  return a + b + c < 0;
}

// Writes three floats and advances the cursor, which the callers use to fill the binary strictly
// in accessor order.
void vec3Floats(u8*& at, Vec3 v) {
  putU32(at, glb_detail::floatBits(v.x));
  putU32(at + 4, glb_detail::floatBits(v.y));
  putU32(at + 8, glb_detail::floatBits(v.z));
  at += 12;
}

void bufferView(Out& o, u64 offset, u64 length, u64 target, bool more) {
  o.text("{\"buffer\":0,\"byteOffset\":");
  o.number(offset);
  o.text(",\"byteLength\":");
  o.number(length);
  o.text(",\"target\":");
  o.number(target);
  o.text(more ? "}," : "}");
}

void triple(Out& o, const Num* v) {
  o.put('[');
  for (int i = 0; i < 3; ++i) {
    if (i > 0) o.put(',');
    o.q12(v[i]);
  }
  o.put(']');
}

}  // namespace

namespace glb_detail {

// Builds the float's bits with integer operations only. The leading bit gives the exponent top −
// 12, and the bits below it become the mantissa. For example, 6144 gives top 12, below 2048,
// fraction 2048<<11 and exponent 127, which is 1.5. Bits beyond the 23 kept are truncated.
u32 floatBits(Num n) {
  if (n == 0) return 0;
  const u32 sign = n < 0 ? 0x80000000u : 0;
  const u32 mag = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
  int top = 31;
  while ((mag >> top) == 0) --top;
  const u32 below = mag & ((u32{1} << top) - 1);  // top is at most 31
  const u32 fraction = top <= 23 ? below << (23 - top) : below >> (top - 23);
  return sign | static_cast<u32>(top - 12 + 127) << 23 | fraction;
}

// Writes the whole part, then mag % 4096 times 244140625 as exactly twelve decimal places, with
// trailing zeros trimmed. For example, 6144 gives 1 and 2048·244140625 = 500000000000, so the text
// is "1.5".
int decimal(Num n, char* text) {
  int length = 0;
  // The negation goes through u32 so that even the most negative Num has a magnitude.
  const u32 mag = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
  if (n < 0) text[length++] = '-';
  char digits[12];
  int count = 0;
  u32 whole = mag / 4096;
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  while (count > 0) text[length++] = digits[--count];
  const u64 fraction = u64{mag % 4096} * 244140625;  // twelve decimals, exactly
  if (fraction == 0) return length;
  text[length++] = '.';
  char places[12];
  u64 f = fraction;
  for (int i = 11; i >= 0; --i) {
    places[i] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  int last = 11;
  while (places[last] == '0') --last;
  for (int i = 0; i <= last; ++i) text[length++] = places[i];
  return length;
}

}  // namespace glb_detail

u64 glb(const Part* parts, int count, u8* out, u64 outLength) {
  if (parts == nullptr || count < 1) return 0;
  u64 vertices = 0, triangles = 0;
  for (int i = 0; i < count; ++i) {
    const Mesh& m = parts[i].mesh;
    if (m.vertexCount > 0 && m.vertices == nullptr) return 0;
    if (m.triangleCount > 0 && m.triangles == nullptr) return 0;
    vertices += m.vertexCount;
    triangles += m.triangleCount;
  }
  if (vertices == 0 || triangles == 0) return 0;
  const u64 V = vertices, T = triangles;
  // Each vertex takes 12 position, 12 normal and 4 colour bytes, and each triangle takes 12 bytes
  // of u32 indices.
  const u64 binary = 28 * V + 12 * T;
  // Too long whatever the text: refused before the vertices are read.
  if (28 + binary > kMostFile || outLength < 28 + binary) return 0;
  for (int i = 0; i < count; ++i) {
    const Mesh& m = parts[i].mesh;
    // An index past its own piece would name another piece's vertex, or none.
    for (u32 t = 0; t < m.triangleCount; ++t) {
      const Tri& tri = m.triangles[t];
      if (tri.a >= m.vertexCount || tri.b >= m.vertexCount || tri.c >= m.vertexCount) return 0;
    }
  }

  // The bounds of the placed positions, used for the position accessor's min and max.
  Num low[3] = {kNumMax, kNumMax, kNumMax};
  Num high[3] = {-kNumMax - 1, -kNumMax - 1, -kNumMax - 1};
  for (int i = 0; i < count; ++i) {
    const Mesh& m = parts[i].mesh;
    for (u32 v = 0; v < m.vertexCount; ++v) {
      const Vec3 p = placed(parts[i], m.vertices[v]);
      const Num at[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        if (at[a] < low[a]) low[a] = at[a];
        if (at[a] > high[a]) high[a] = at[a];
      }
    }
  }

  // The text is built in a fixed buffer first because its padded length sets where the binary
  // chunk begins.
  char json[kGlbTextBytes];
  Out o{json, kGlbTextBytes};
  o.text(
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Zoket sculpt\"},\"scene\":0,"
      "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"sculpture\"}],"
      "\"meshes\":[{\"name\":\"sculpture\",\"primitives\":[{\"attributes\":{\"POSITION\":0,"
      "\"NORMAL\":1,\"COLOR_0\":2},\"indices\":3,\"material\":0}]}],"
      "\"materials\":[{\"name\":\"clay\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],"
      "\"metallicFactor\":0,\"roughnessFactor\":1}}],\"buffers\":[{\"byteLength\":");
  o.number(binary);
  o.text("}],\"bufferViews\":[");
  // The four views lie end to end: positions at 0, normals at 12V, colours at 24V and indices at
  // 28V. For example, V = 10 puts the indices at 280.
  bufferView(o, 0, 12 * V, 34962, true);
  bufferView(o, 12 * V, 12 * V, 34962, true);
  bufferView(o, 24 * V, 4 * V, 34962, true);
  bufferView(o, 28 * V, 12 * T, 34963, false);
  o.text("],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":");
  o.number(V);
  o.text(",\"type\":\"VEC3\",\"min\":");
  triple(o, low);
  o.text(",\"max\":");
  triple(o, high);
  o.text("},{\"bufferView\":1,\"componentType\":5126,\"count\":");
  o.number(V);
  o.text(
      ",\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5121,\"normalized\":true,"
      "\"count\":");
  o.number(V);
  o.text(",\"type\":\"VEC4\"},{\"bufferView\":3,\"componentType\":5125,\"count\":");
  o.number(3 * T);
  o.text(",\"type\":\"SCALAR\"}]}");
  if (o.overflow) return 0;

  // The JSON chunk is rounded up to a multiple of 4, and the gap is filled with spaces.
  const u64 J = (o.length + 3) & ~u64{3};
  const u64 total = 28 + J + binary;
  if (total > kMostFile || out == nullptr || outLength < total) return 0;

  std::memcpy(out, "glTF", 4);
  putU32(out + 4, 2);
  putU32(out + 8, static_cast<u32>(total));
  putU32(out + 12, static_cast<u32>(J));
  std::memcpy(out + 16, "JSON", 4);
  std::memcpy(out + 20, json, o.length);
  std::memset(out + 20 + o.length, ' ', J - o.length);
  putU32(out + 20 + J, static_cast<u32>(binary));
  std::memcpy(out + 24 + J, "BIN", 4);  // with its zero byte

  u8* at = out + 28 + J;
  for (int i = 0; i < count; ++i) {
    for (u32 v = 0; v < parts[i].mesh.vertexCount; ++v) {
      vec3Floats(at, placed(parts[i], parts[i].mesh.vertices[v]));
    }
  }
  for (int i = 0; i < count; ++i) {
    for (u32 v = 0; v < parts[i].mesh.vertexCount; ++v) {
      vec3Floats(at, normal(parts[i], parts[i].mesh.vertices[v]));
    }
  }
  for (int i = 0; i < count; ++i) {
    for (u32 v = 0; v < parts[i].mesh.vertexCount; ++v) {
      const Vertex& x = parts[i].mesh.vertices[v];
      at[0] = x.r;
      at[1] = x.g;
      at[2] = x.b;
      // Every colour is written with full alpha.
      at[3] = 255;
      at += 4;
    }
  }
  // All pieces share one vertex array, so each piece's indices are offset by the vertices before
  // it. With pieces of 3 and 5 vertices, the second piece's index 0 becomes 3.
  u32 base = 0;
  for (int i = 0; i < count; ++i) {
    const Mesh& m = parts[i].mesh;
    // For a mirroring placement, b and c are swapped so each triangle keeps its facing after the
    // flip.
    const bool swap = mirrors(parts[i].place);
    for (u32 t = 0; t < m.triangleCount; ++t) {
      const Tri& tri = m.triangles[t];
      putU32(at, base + tri.a);
      putU32(at + 4, base + (swap ? tri.c : tri.b));
      putU32(at + 8, base + (swap ? tri.b : tri.c));
      at += 12;
    }
    base += m.vertexCount;
  }
  return total;
}

}  // namespace vk::volume
