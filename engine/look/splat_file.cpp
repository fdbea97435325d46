// Capture files: the facts of a binary little-endian PLY or of a .splat file of whole records,
// and a PLY's vertices turned into splat records. Pure: nothing allocated, no library maths,
// every size formed in 64 bits so a count from the file cannot wrap a test past the bytes.
#include <cstring>
#include <limits>

#include "engine/look/splats.h"

namespace vk::splat {

// Spelled as PLY captures name their vertex properties, in the order of the Field enum, so a
// name's index is its slot in Facts::offsets and Facts::types.
const char* const kFieldNames[kFieldCount] = {
    "x",     "y",       "z",      "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2",
    "rot_3", "opacity", "f_dc_0", "f_dc_1",  "f_dc_2",  "red",     "green", "blue"};

const u8 kTypeSize[9] = {0, 1, 1, 2, 2, 4, 4, 4, 8};

namespace {

constexpr const char* kEmpty = "it's empty";
constexpr const char* kNotRecords = "not a .ply, nor whole .splat records (32 bytes each)";
constexpr const char* kNoEnd = "its header doesn't end";
constexpr const char* kText = "a text .ply: only binary little-endian ones are read";
constexpr const char* kBigEndian = "a big-endian .ply: only binary little-endian ones are read";
constexpr const char* kBadCount = "an element's count isn't a number";
constexpr const char* kListsFirst = "something with lists comes before its vertices";
constexpr const char* kVertexLists = "its vertices have lists";
constexpr const char* kBadType = "a property of a type it doesn't know";
constexpr const char* kNoFormat = "it doesn't say its format";
constexpr const char* kNoVertices = "it has no vertices";
constexpr const char* kNoPosition = "its vertices haven't x, y and z";
constexpr const char* kCut = "it's cut short: fewer vertices than it says";

constexpr int kMaxWords = 6;

struct Word {
  const char* text = nullptr;
  u32 length = 0;

  bool is(const char* word) const {
    const std::size_t n = std::strlen(word);
    return n == length && std::memcmp(text, word, n) == 0;
  }
};

// Splits a line on spaces into at most six words; the number found.
int split(const char* line, u32 length, Word (&words)[kMaxWords]) {
  int count = 0;
  u32 i = 0;
  // Only spaces separate words, so a tab stays inside a word. Example: "  element vertex 12" gives
  // the three words "element", "vertex" and "12".
  while (i < length && count < kMaxWords) {
    while (i < length && line[i] == ' ') ++i;
    if (i == length) break;
    const u32 start = i;
    while (i < length && line[i] != ' ') ++i;
    words[count++] = {line + start, i - start};
  }
  return count;
}

// Where the element being declared stands against the vertex element.
enum Place : u8 { kOutside, kBefore, kVertex, kAfter };

bool finite(float v) {
  return v - v == 0.0f;  // false for NaN and both infinities
}

// One property of a vertex as a float; a double beyond the floats is not finite.
float valueAt(const u8* p, u8 type) {
  // The bytes are copied with memcpy because a property's offset inside a vertex need not be
  // aligned for its type. Integers become floats as their plain values, without scaling.
  switch (type) {
    case kInt8:
      return static_cast<float>(static_cast<i8>(p[0]));
    case kUint8:
      return static_cast<float>(p[0]);
    case kInt16: {
      i16 v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v);
    }
    case kUint16: {
      u16 v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v);
    }
    case kInt32: {
      i32 v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v);
    }
    case kUint32: {
      u32 v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v);
    }
    case kFloat: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case kDouble: {
      double v;
      std::memcpy(&v, p, 8);
      // Converting a double past the floats' range is undefined; it stands for infinity.
      if (!(v >= -std::numeric_limits<float>::max() && v <= std::numeric_limits<float>::max())) {
        return std::numeric_limits<float>::infinity();
      }
      return static_cast<float>(v);
    }
    default:
      return 0.0f;
  }
}

// clamp(v, 0, 255) truncated, clamped in float so that no conversion is out of range.
u8 byteOf(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<u8>(v);
}

float clampf(float v, float lo, float hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

u8 typeOf(const char* word, u32 length) {
  const Word w{word, length};
  if (w.is("char") || w.is("int8")) return kInt8;
  if (w.is("uchar") || w.is("uint8")) return kUint8;
  if (w.is("short") || w.is("int16")) return kInt16;
  if (w.is("ushort") || w.is("uint16")) return kUint16;
  if (w.is("int") || w.is("int32")) return kInt32;
  if (w.is("uint") || w.is("uint32")) return kUint32;
  if (w.is("float") || w.is("float32")) return kFloat;
  if (w.is("double") || w.is("float64")) return kDouble;
  return kUnknown;
}

u64 decimal(const char* text, u32 length, bool& ok) {
  ok = false;
  // Ten digits at most keep v below 10^10, so the u64 cannot wrap. A sign, a space or an empty
  // word is refused. Example: "4294967295" passes and "4294967296" fails the 32-bit bound.
  if (text == nullptr || length < 1 || length > 10) return 0;
  u64 v = 0;
  for (u32 i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<u64>(text[i] - '0');
  }
  if (v > 0xffffffffu) return 0;
  ok = true;
  return v;
}

Facts read(const void* data, u64 length) {
  Facts f;
  const auto* bytes = static_cast<const char*>(data);
  if (bytes == nullptr || length == 0) {
    f.problem = kEmpty;
    return f;
  }
  // A PLY starts with "ply" and a line end, and anything else is taken for raw records. Example:
  // 96 bytes that don't start so are three 32-byte records, while 100 bytes are refused.
  const bool ply =
      length >= 4 && std::memcmp(bytes, "ply", 3) == 0 && (bytes[3] == '\n' || bytes[3] == '\r');
  if (!ply) {
    f.kind = kRecords;
    if (length % sizeof(Splat) != 0) {
      f.problem = kNotRecords;
    } else {
      const u64 records = length / sizeof(Splat);
      f.count = records > 0xffffffffu ? 0xffffffffu : static_cast<u32>(records);
    }
    return f;
  }

  f.kind = kPly;
  // Lines are looked for only in the first kHeaderBytes, so a header without end_header there
  // fails with kNoEnd instead of the whole file being scanned.
  const u64 end = length < kHeaderBytes ? length : kHeaderBytes;
  bool format = false;
  bool vertexSeen = false;
  bool listsFirst = false;
  Place place = kOutside;
  u64 elementCount = 0;   // of the element being declared
  u64 elementRecord = 0;  // its record size
  u64 before = 0;         // bytes of the elements before the vertices
  u64 at = 0;
  // Each pass takes one line, and at always moves past a newline, so the loop ends by returning at
  // end_header or at the first problem.
  while (true) {
    u64 stop = at;
    while (stop < end && bytes[stop] != '\n') ++stop;
    if (stop == end) {
      f.problem = kNoEnd;
      return f;
    }
    const u64 next = stop + 1;
    u64 lineEnd = stop;
    if (lineEnd > at && bytes[lineEnd - 1] == '\r') --lineEnd;
    Word w[kMaxWords];
    const int n = split(bytes + at, static_cast<u32>(lineEnd - at), w);
    at = next;
    if (n == 0) continue;

    if (w[0].is("format")) {
      if (n < 2) continue;
      // Only binary_little_endian is read. ascii gets its own message, and any other format word
      // is reported as big-endian.
      if (w[1].is("binary_little_endian")) {
        format = true;
      } else {
        f.problem = w[1].is("ascii") ? kText : kBigEndian;
        return f;
      }
    } else if (w[0].is("element")) {
      if (n < 3) continue;
      bool ok = false;
      const u64 count = decimal(w[2].text, w[2].length, ok);
      if (!ok) {
        f.problem = kBadCount;
        return f;
      }
      // A new element closes the previous one: if that one lay before the vertices, its count
      // times its record size is added to the bytes to skip. Example: 2 records of three floats
      // add 24 to before.
      if (place == kBefore) before += elementCount * elementRecord;
      elementCount = count;
      elementRecord = 0;
      if (w[1].is("vertex") && !vertexSeen) {
        // An earlier element with lists has no fixed record size, so the vertices' offset in the
        // file could not be found.
        if (listsFirst) {
          f.problem = kListsFirst;
          return f;
        }
        vertexSeen = true;
        place = kVertex;
        f.count = static_cast<u32>(count);
      } else {
        place = vertexSeen ? kAfter : kBefore;
      }
    } else if (w[0].is("property")) {
      if (n < 3) continue;
      if (w[1].is("list")) {
        if (place == kVertex) {
          f.problem = kVertexLists;
          return f;
        }
        if (place == kBefore) listsFirst = true;
        continue;
      }
      const u8 type = typeOf(w[1].text, w[1].length);
      if (type == kUnknown) {
        f.problem = kBadType;
        return f;
      }
      if (place == kVertex) {
        // The first property with a known name takes the slot, and a repeated name keeps the first
        // offset. Unknown names still widen the stride. Example: float x, y, z, nx, opacity give
        // x, y, z at 0, 4, 8, opacity at 16 and a stride of 20.
        for (int slot = 0; slot < kFieldCount; ++slot) {
          if (f.offsets[slot] < 0 && w[2].is(kFieldNames[slot])) {
            f.offsets[slot] = static_cast<i32>(f.stride);
            f.types[slot] = type;
            break;
          }
        }
        f.stride += kTypeSize[type];
      } else if (place == kBefore) {
        elementRecord += kTypeSize[type];
      }
    } else if (w[0].is("end_header")) {
      if (!format) {
        f.problem = kNoFormat;
        return f;
      }
      // A vertex element declared with count 0 is reported the same as no vertex element, with
      // count left at 0.
      if (!vertexSeen || f.count == 0) {
        f.count = 0;
        f.problem = kNoVertices;
        return f;
      }
      if (f.offsets[kX] < 0 || f.offsets[kY] < 0 || f.offsets[kZ] < 0) {
        f.problem = kNoPosition;
        return f;
      }
      // The vertices start right after the end_header line, plus the skipped bytes of the elements
      // declared before them.
      const u64 offset = next + before;
      // Both sizes are formed in u64, so a header's count times the stride is compared with the
      // real length without wrapping.
      if (offset > length || static_cast<u64>(f.count) * f.stride + offset > length) {
        f.problem = kCut;
        return f;
      }
      f.dataOffset = static_cast<u32>(offset);
      return f;
    }
  }
}

u32 convert(const void* data, u64 length, const Facts& facts, Splat* out, u32 capacity) {
  if (data == nullptr || out == nullptr || capacity == 0 || facts.kind != kPly ||
      facts.problem != nullptr || facts.count == 0) {
    return 0;
  }
  const auto* bytes = static_cast<const u8*>(data);
  const u32 n = facts.count < capacity ? facts.count : capacity;
  auto has = [&](int slot) { return facts.offsets[slot] >= 0; };
  const bool scales = has(kScale0) && has(kScale1) && has(kScale2);
  const bool harmonics = has(kDc0) && has(kDc1) && has(kDc2);
  const bool rgb = has(kRed) && has(kGreen) && has(kBlue);
  const bool turned = has(kRot0) && has(kRot1) && has(kRot2) && has(kRot3);

  u32 written = 0;
  for (u32 i = 0; i < n; ++i) {
    // Picks n of count vertices evenly. Example: count 10 and n 4 take vertices 0, 2, 5 and 7.
    const u64 w = static_cast<u64>(i) * facts.count / n;
    const u64 start = facts.dataOffset + w * facts.stride;
    // Stops early when the facts claim more than the data holds, so written can come out below n.
    if (start + facts.stride > length) break;
    const u8* vertex = bytes + start;
    float v[kFieldCount];
    for (int slot = 0; slot < kFieldCount; ++slot) {
      v[slot] = has(slot) ? valueAt(vertex + facts.offsets[slot], facts.types[slot]) : 0.0f;
    }

    Splat& s = out[written++];
    s = Splat{};
    s.x = finite(v[kX]) ? v[kX] : 0.0f;
    s.y = finite(v[kY]) ? v[kY] : 0.0f;
    s.z = finite(v[kZ]) ? v[kZ] : 0.0f;

    for (int a = 0; a < 3; ++a) {
      // Scales are stored as logs. A missing or non-finite one uses -4.6, whose exponential is
      // about 0.01, and the result is kept within 0.00001..100.
      const float log = scales && finite(v[kScale0 + a]) ? v[kScale0 + a] : -4.6f;
      s.scale[a] = clampf(expf(log), 0.00001f, 100.0f);
    }

    for (int c = 0; c < 3; ++c) {
      float colour = 0.8f;
      if (harmonics) {
        // A degree-zero harmonic coefficient times 0.28209478 plus 0.5 gives the colour. Example:
        // f_dc 0 gives 0.5, which becomes byte 128. Harmonics win over red, green and blue when a
        // file has both.
        colour = v[kDc0 + c] * 0.28209478f + 0.5f;
      } else if (rgb) {
        const u8 type = facts.types[kRed + c];
        // Float colours are taken as 0..1 and integer ones as 0..255. Example: a uchar of 200
        // becomes 0.784, then byte 200 again.
        colour = type == kFloat || type == kDouble ? v[kRed + c] : v[kRed + c] / 255.0f;
      }
      s.rgba[c] = finite(colour) ? byteOf(colour * 255.0f + 0.5f) : 0;
    }

    // Opacity is a logit, turned into alpha by the logistic function. A missing one uses 8, which
    // gives 255, and 0 gives 128.
    const float opacity = has(kOpacity) ? v[kOpacity] : 8.0f;
    s.rgba[3] = finite(opacity) ? byteOf(255.0f / (1.0f + expf(-opacity)) + 0.5f) : 0;

    s.rotation[0] = 255;
    s.rotation[1] = s.rotation[2] = s.rotation[3] = 128;
    if (turned) {
      const float q[4] = {v[kRot0], v[kRot1], v[kRot2], v[kRot3]};
      const float sum = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
      if (sum > 1e-12f) {
        const float norm = sqrtf(sum);
        for (int k = 0; k < 4; ++k) {
          const float unit = q[k] / norm;
          // Each unit component becomes the byte q*128+128, rounded: -1 gives 0, 0 gives 128, and
          // 1 gives 255 after byteOf's clamp.
          s.rotation[k] = finite(unit) ? byteOf(unit * 128.0f + 128.0f + 0.5f) : k == 0 ? 255 : 128;
        }
      }
    }
  }
  return written;
}

}  // namespace vk::splat
