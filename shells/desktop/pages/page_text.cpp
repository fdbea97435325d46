// Text preparation and the name scan of a page's text, byte by byte and case-sensitive.
#include "shells/desktop/pages/page_text.h"

#include <algorithm>

namespace zoket::pages {

namespace {

// The attribute that `prepared` inserts right after "<body". Its leading space keeps it apart from
// the tag name, so "<body>" becomes "<body data-model="zoket">".
constexpr std::string_view kModelAttribute = " data-model=\"zoket\"";

// These classes are ASCII only. A byte of a multibyte UTF-8 sequence falls in none of them, so a
// name scan stops there.
bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool word(char c) {
  return letter(c) || digit(c) || c == '_';
}
bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool quote(char c) {
  return c == '"' || c == '\'';
}

// The end of the attribute name that starts at `at`: letters, digits, "_" and "-".
std::size_t nameEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && (word(text[at]) || text[at] == '-')) ++at;
  return at;
}

// Strips the six bytes `space` accepts from both ends. A value of spaces only comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// True for one plain identifier such as "open" or "_x1". False for "a.b", "x > 0", "1st", "true",
// "false" or an empty text, so only a lone property name gets rewritten.
bool bareName(std::string_view text) {
  if (text.empty() || !(letter(text[0]) || text[0] == '_')) return false;
  return std::all_of(text.begin(), text.end(), word) && text != "true" && text != "false";
}

// Step 1: styles, in style attributes and style elements, through `dpFor`.
std::string withDp(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t at = 0;
  for (;;) {
    // Both searches start from `at`, and whichever match comes first is handled. Each branch moves
    // `at` on, so the loop ends when neither is found or a branch breaks.
    const std::size_t element = text.find("<style", at);
    const std::size_t attribute = text.find("style=", at);
    if (element == std::string_view::npos && attribute == std::string_view::npos) break;
    // A missing match is npos, which compares greater than any position, so when only one kind is
    // found that one is taken.
    if (attribute < element) {
      // 6 is the length of "style=". Everything up to and including "=" is copied unchanged.
      const std::size_t open = attribute + 6;
      out.append(text.substr(at, open - at));
      at = open;
      // An unquoted value is left as it is, and the scan resumes just after "=".
      if (open >= text.size() || !quote(text[open])) continue;
      // The value ends at the next copy of its own quote, so style="font: 'x'" keeps its inner
      // single quotes.
      const std::size_t close = text.find(text[open], open + 1);
      // With an unterminated value the scan stops, and the loop's tail copy keeps the rest
      // unchanged.
      if (close == std::string_view::npos) break;
      out += text[open];
      out += dpFor(text.substr(open + 1, close - open - 1));
      out += text[close];
      at = close + 1;
    } else {
      // The contents start after the first ">" that follows "<style", which steps over any
      // attributes on the element.
      const std::size_t open = text.find('>', element);
      if (open == std::string_view::npos) break;
      const std::size_t close = text.find("</style>", open + 1);
      if (close == std::string_view::npos) break;
      out.append(text.substr(at, open + 1 - at));
      out += dpFor(text.substr(open + 1, close - open - 1));
      // `at` stays on "</style>", so the closing tag goes out with the next copied chunk. "<style"
      // cannot match inside "</style>", so the search moves on.
      at = close;
    }
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// Step 4: a bare name in a condition becomes "name | truthy".
std::string withTruth(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t at = 0;
  // `at` marks how much of `text` is already in `out`. `from` is where the next "data-" search
  // begins, and it advances even past attributes that are left alone.
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = text.find("data-", from);
    if (start == std::string_view::npos) break;
    // The name includes "data-" itself, because its letters and "-" are all name bytes.
    const std::size_t end = nameEnd(text, start);
    from = end;
    const std::string_view name = text.substr(start, end - start);
    if (name != "data-if" && name != "data-visible" && name.rfind("data-class-", 0) != 0) continue;
    // Only name="..." or name='...' with nothing between the name, "=" and the quote is rewritten.
    if (end + 1 >= text.size() || text[end] != '=' || !quote(text[end + 1])) continue;
    const std::size_t close = text.find(text[end + 1], end + 2);
    if (close == std::string_view::npos) continue;
    std::string_view value = trimmed(text.substr(end + 2, close - end - 2));
    // A leading "!" stays outside: "!open" becomes "!(open | truthy)" and "open" becomes "open |
    // truthy". A value such as "a && b" fails `bareName` and is kept.
    const bool negated = !value.empty() && value[0] == '!';
    if (negated) value = trimmed(value.substr(1));
    if (!bareName(value)) continue;
    // Copies through the opening quote. The old value is dropped, and `at = close` leaves the
    // closing quote to be copied later.
    out.append(text.substr(at, end + 2 - at));
    const std::string truth = std::string(value) + " | truthy";
    out += negated ? "!(" + truth + ")" : truth;
    at = close;
    from = close;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

// "margin: 12px 1.5px" becomes "margin: 12dp 1.5dp". "apx" has no digit or "." before the "p", and
// "12pxs" runs on into a word byte, so both are copied unchanged.
std::string dpFor(std::string_view style) {
  std::string out;
  out.reserve(style.size());
  for (std::size_t i = 0; i < style.size(); ++i) {
    if (style[i] == 'p' && i > 0 && i + 1 < style.size() && style[i + 1] == 'x' &&
        (digit(style[i - 1]) || style[i - 1] == '.') &&
        (i + 2 == style.size() || !word(style[i + 2]))) {
      out += "dp";
      // Steps over the "x", which "dp" has already replaced.
      ++i;
    } else {
      out += style[i];
    }
  }
  return out;
}

const std::string& defaultSheet() {
  // A static local is built once, on the first call, even when callers race. Every later call
  // returns the same string.
  static const std::string sheet = [] {
    struct Rule {
      const char* selectors;
      const char* declarations;
    };
    static constexpr Rule kRules[] = {
        {"body",
         "display: block; margin: 0; padding: 0; width: 100%; height: 100%; font-family: \"Clear "
         "Sans\"; font-size: 16px; color: #fff; line-height: 1.25;"},
        {"div, p, h1, h2, h3, h4, h5, h6, header, footer, section, article, main, aside, nav, ul, "
         "ol, li, figure, figcaption, blockquote, address, hr, form, fieldset, legend, dl, dt, dd, "
         "center, pre",
         "display: block;"},
        {"span, a, b, strong, i, em, small, sub, sup, u, s, code, label, abbr, cite, q, mark, time",
         "display: inline;"},
        {"img", "display: inline-block;"},
        {"table", "display: table;"},
        {"tr", "display: table-row;"},
        {"td, th", "display: table-cell;"},
        {"th", "font-weight: bold;"},
        {"thead, tbody, tfoot", "display: table-row-group;"},
        {"col", "display: table-column;"},
        {"colgroup", "display: table-column-group;"},
        {"p", "margin: 1em 0;"},
        {"h1", "font-size: 2em; font-weight: bold; margin: 0.67em 0;"},
        {"h2", "font-size: 1.5em; font-weight: bold; margin: 0.83em 0;"},
        {"h3", "font-size: 1.17em; font-weight: bold; margin: 1em 0;"},
        {"h4", "font-weight: bold; margin: 1.33em 0;"},
        {"h5", "font-size: 0.83em; font-weight: bold; margin: 1.67em 0;"},
        {"h6", "font-size: 0.67em; font-weight: bold; margin: 2.33em 0;"},
        {"b, strong", "font-weight: bold;"},
        {"i, em, cite", "font-style: italic;"},
        {"small", "font-size: 0.83em;"},
        {"u", "text-decoration: underline;"},
        {"s", "text-decoration: line-through;"},
        {"center", "text-align: center;"},
        {"ul, ol", "margin: 1em 0; padding-left: 40px;"},
        {"blockquote", "margin: 1em 40px;"},
        {"pre", "white-space: pre;"},
        {"hr", "height: 1px; background-color: #888; margin: 0.5em 0;"},
        {"mark", "background-color: #ff0; color: #000;"},
    };
    std::string text;
    for (const Rule& rule : kRules) {
      // Each rule becomes one line of the form "selectors { declarations }", for example "p {
      // margin: 1em 0; }".
      text += std::string(rule.selectors) + " { " + rule.declarations + " }\n";
    }
    // The pixel sizes in the rules, such as 16px and 40px, come out as 16dp and 40dp.
    return dpFor(text);
  }();
  return sheet;
}

std::string prepared(std::string_view text) {
  // Only the page's own styles need `dpFor` here, because the sheet added next is already in dp.
  std::string out = withDp(text);
  const std::string style = "<style>" + defaultSheet() + "</style>";
  // The sheet goes right after "<head>" (6 bytes), ahead of the page's own styles. The page's
  // rules therefore come later and win ties.
  if (const std::size_t head = out.find("<head>"); head != std::string::npos) {
    out.insert(head + 6, style);
  } else if (const std::size_t rml = out.find("<rml>"); rml != std::string::npos) {
    out.insert(rml + 5, "<head>" + style + "</head>");
  }
  // "<body" (5 bytes) matches with or without attributes. Only the first match gets the model
  // attribute.
  if (const std::size_t body = out.find("<body"); body != std::string::npos) {
    out.insert(body + 5, kModelAttribute);
  }
  // The truth rewrite runs last, on text that already carries the sheet and the model attribute.
  return withTruth(out);
}

void namesIn(std::string_view expression, std::vector<std::string>& names) {
  // Set right after a single "|", so the following name is taken as a transform, as in "count |
  // truthy", and is not listed. "||" is a logical or and leaves it false.
  bool transform = false;
  std::size_t i = 0;
  const std::size_t n = expression.size();
  while (i < n) {
    const char c = expression[i];
    if (quote(c)) {
      const std::size_t close = expression.find(c, i + 1);
      // A quoted string is skipped whole. An unterminated one ends the scan.
      i = close == std::string_view::npos ? n : close + 1;
      transform = false;
    } else if (c == '|') {
      const bool both = i + 1 < n && expression[i + 1] == '|';
      transform = !both;
      i += both ? 2 : 1;
    } else if (space(c) || c == '(') {
      ++i;
    } else if (letter(c) || c == '_') {
      std::size_t end = i + 1;
      while (end < n && (word(expression[end]) || expression[end] == '.')) ++end;
      const std::string_view name = expression.substr(i, end - i);
      if (!transform && name != "true" && name != "false" &&
          name.find('.') == std::string_view::npos &&
          std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
      }
      transform = false;
      i = end;
    } else {
      transform = false;
      ++i;
    }
  }
}

std::vector<std::string> allNames(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t at = 0;;) {
    // First pass: each "{{" with its "}}". An unclosed "{{" ends this pass, and names found here
    // come first in the list.
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    namesIn(text.substr(open + 2, close - open - 2), names);
    at = close + 2;
  }
  for (std::size_t from = 0;;) {
    const std::size_t start = text.find("data-", from);
    if (start == std::string_view::npos) break;
    std::size_t at = nameEnd(text, start);
    from = at;
    // The name includes "data-", because `nameEnd` starts at the "d".
    const std::string_view name = text.substr(start, at - start);
    if (name == "data-for" || name == "data-model" || name == "data-alias" ||
        name.rfind("data-event-", 0) == 0) {
      continue;
    }
    while (at < text.size() && space(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') continue;
    ++at;
    while (at < text.size() && space(text[at])) ++at;
    if (at >= text.size() || !quote(text[at])) continue;
    const std::size_t close = text.find(text[at], at + 1);
    // An unterminated value is read to the end of the text.
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    namesIn(text.substr(at + 1, end - at - 1), names);
  }
  return names;
}

}  // namespace zoket::pages
