// The little language of data bindings: names, quoted strings, numbers, true and false,
// `|` transforms with arguments, `||`, `&&`, `!`, the comparisons, `+ - * /` and `? :`.
// An expression is read once into a flat list of nodes and evaluated as often as its
// variables change; reading and evaluating both stay within fixed limits, so no page text
// or value can exhaust the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml {

using VariantList = std::vector<Variant>;

constexpr std::size_t kMaxExpressionBytes = 4 << 10;
constexpr int kMaxExpressionNesting = 64;
constexpr std::size_t kMaxExpressionString = 64 << 10;

// What an expression reads while it is evaluated: its variables and its transforms. Each
// gives false when the name is not known.
class DataScope {
 public:
  virtual ~DataScope() = default;
  virtual bool Variable(const String& name, Variant& out) = 0;
  // `arguments` holds the value first, then the transform's own arguments.
  virtual bool Transform(const String& name, const VariantList& arguments, Variant& out) = 0;
};

class DataExpression {
 public:
  // Reads `text`; false, with `error` saying why, when it is not an expression.
  bool Parse(const String& text, String& error);
  // The value, or an empty value with `error` set when evaluation failed (an unknown name or
  // transform, or a string past the limit).
  Variant Evaluate(DataScope& scope, String& error) const;
  // The variables the expression reads, each once, in order of first appearance.
  const std::vector<String>& Names() const { return names_; }

 private:
  enum class Kind : std::uint8_t { Literal, Name, Not, Negate, Chain, Ternary, Pipe };
  enum class Op : std::uint8_t { Or, And, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div };
  struct Node {
    Kind kind = Kind::Literal;
    Variant value;
    String name;
    // Chain: the operands, with ops[i] between kids[i] and kids[i + 1]. Ternary: condition,
    // then, else. Pipe: the input, then the arguments of each transform in turn. Not and
    // Negate: the operand.
    std::vector<int> kids;
    std::vector<Op> ops;
    std::vector<std::pair<String, int>> transforms;  // Pipe: name and argument count
  };
  struct Parser;

  Variant evaluate(int node, DataScope& scope, String& error) const;

  std::vector<Node> nodes_;
  int root_ = -1;
  std::vector<String> names_;
};

// A value as text: strings as they are, booleans "true" and "false", integers in decimal,
// other numbers shortest with at most 6 significant digits ("NaN", "Infinity", "-Infinity").
String DataText(const Variant& value);
// A value as a condition: booleans as they are, numbers other than 0 and NaN, and the texts
// "true" and numbers other than 0.
bool DataTruth(const Variant& value);
// The transforms every model has: format(digits, drop_zeros), round, to_upper, to_lower.
bool BuiltInTransform(const String& name, const VariantList& arguments, Variant& out);

}  // namespace Rml
