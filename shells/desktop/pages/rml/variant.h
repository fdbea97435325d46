// A value of one of the engine's types: what data bindings hold and what filters and shaders
// are given as parameters. Values of different types never compare equal; reading converts
// between numbers, and from text through the engine's readers of numbers, vectors and
// colours, else gives the default.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

class Variant {
 public:
  enum Type : char {
    NONE = '-',
    BOOL = 'B',
    INT = 'i',
    INT64 = 'I',
    FLOAT = 'f',
    DOUBLE = 'd',
    STRING = 's',
    VECTOR2 = '2',
    COLOURB = 'c',
    COLORSTOPLIST = 'C',
  };

  Variant() = default;
  Variant(bool value) : type_(BOOL), number_(value ? 1 : 0) {}
  Variant(int value) : type_(INT), integer_(value) {}
  Variant(std::int64_t value) : type_(INT64), integer_(value) {}
  Variant(float value) : type_(FLOAT), number_(value) {}
  Variant(double value) : type_(DOUBLE), number_(value) {}
  Variant(String value) : type_(STRING), text_(std::move(value)) {}
  Variant(const char* value) : type_(STRING), text_(value != nullptr ? value : "") {}
  Variant(Vector2f value) : type_(VECTOR2), vector_(value) {}
  Variant(Colourb value) : type_(COLOURB), colour_(value) {}
  Variant(ColorStopList value) : type_(COLORSTOPLIST), stops_(std::move(value)) {}

  Type GetType() const { return type_; }

  // The value as T, or `fallback` when it cannot be read as one.
  template <typename T>
  T Get(T fallback = T()) const {
    T out = fallback;
    return GetInto(out) ? out : fallback;
  }
  // Reads the value into `out`; false (and `out` unchanged) when it cannot be read as T.
  bool GetInto(bool& out) const;
  bool GetInto(int& out) const;
  bool GetInto(std::int64_t& out) const;
  bool GetInto(float& out) const;
  bool GetInto(double& out) const;
  bool GetInto(String& out) const;
  bool GetInto(Vector2f& out) const;
  bool GetInto(Colourb& out) const;
  bool GetInto(ColorStopList& out) const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  bool number(double& out) const;

  Type type_ = NONE;
  double number_ = 0;  // bool, float and double
  std::int64_t integer_ = 0;
  String text_;
  Vector2f vector_;
  Colourb colour_;
  ColorStopList stops_;
};

using Dictionary = std::unordered_map<String, Variant>;

// The engine's readers of text: a number, two numbers ("x, y" or "x y"), and a colour
// ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb(r, g, b)", "rgba(r, g, b, a)"). Each reads
// the whole text, surrounding white space allowed, or fails.
bool ReadNumber(const String& text, double& out);
bool ReadVector2(const String& text, Vector2f& out);
bool ReadColour(const String& text, Colourb& out);

}  // namespace Rml
