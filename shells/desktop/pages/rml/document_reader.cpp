// A page's text made into a document: cleaned (NUL bytes and broken UTF-8 become U+FFFD, since
// a NUL can end the HTML reader's work silently), read by libxml2's HTML parser, which goes on
// past every fault, then copied into the engine's elements within the engine's limits. Style
// sheets are gathered in document order; scripts are neither run nor kept.
#include "shells/desktop/pages/rml/document_reader.h"

#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>

#include "shells/desktop/pages/rml/core.h"
#include "shells/desktop/pages/rml/string_utilities.h"

namespace Rml {

namespace {

// The text with every NUL and every byte that starts no well-formed UTF-8 sequence replaced by
// U+FFFD.
String cleaned(const String& text) {
  // The output is reserved at the input's size and grows past it only where a replacement is
  // written, since U+FFFD takes three bytes in UTF-8.
  String out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // ToCharacter reads the character at p; a NUL, or a Replacement reported for bad input, takes
    // the first branch below.
    const Character c = StringUtilities::ToCharacter(p, end);
    const auto lead = static_cast<unsigned char>(*p);
    // A Replacement whose lead byte is 0xef may be a real U+FFFD in the text (EF BF BD), so it is
    // copied like any other sequence; any other Replacement marks a bad lead and a fresh U+FFFD is
    // written.
    if (c == Character::Null || (c == Character::Replacement && lead != 0xef)) {
      out += "\xef\xbf\xbd";
    } else {
      // A well-formed sequence (or U+FFFD itself) is copied as it stands.
      const char* next = p + 1;
      // The sequence length comes from the lead byte (0xf0 and up: 4, 0xe0: 3, 0xc0: 2, else 1),
      // and copying stops early at the first byte that is not a continuation (10xxxxxx); for
      // example C3 A9 copies two bytes and moves p past both.
      while (next < end && (static_cast<unsigned char>(*next) & 0xc0) == 0x80 &&
             next - p < (lead >= 0xf0   ? 4
                         : lead >= 0xe0 ? 3
                         : lead >= 0xc0 ? 2
                                        : 1)) {
        ++next;
      }
      out.append(p, next);
      p = next;
      continue;
    }
    // After the replacement is written, the UTF-8 iterator decides how many bytes the bad
    // character spans, and p resumes there.
    StringIteratorU8 it(p, end);
    ++it;
    p = it.get();
  }
  return out;
}

// Where the byte at `index` stands.
TextPosition positionOf(const String& text, std::size_t index,
                        const std::vector<std::size_t>& lines) {
  // upper_bound counts the line starts at or before index, which is the 1-based line number; it is
  // never 0 because lines[0] is 0, so lines[line - 1] is that line's start. With lines {0, 5} and
  // index 7 the line is 2.
  const auto line = std::upper_bound(lines.begin(), lines.end(), index) - lines.begin();
  TextPosition at;
  at.line = static_cast<std::int32_t>(line);
  std::int32_t column = 1;
  // Only bytes that are not UTF-8 continuations are counted, so the column counts characters: on a
  // line starting at 5, index 7 gives column 3, and a two-byte character before index adds one.
  for (std::size_t i = lines[static_cast<std::size_t>(line - 1)]; i < index && i < text.size();
       ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++column;
  }
  at.column = column;
  return at;
}

String prefix(TextPosition at) {
  return PositionPrefix(at);
}

// Holds the cleaned text and what ReadDocument learns about it; the style walk, the body copy and
// the warnings all share it, and the *Told flags make each limit warn only once.
struct Reader {
  String text;
  std::vector<std::size_t> lines;        // the index each line starts at; lines[0] = 0
  std::vector<std::size_t> styleStarts;  // where each <style>'s text starts
  // stylesSeen indexes styleStarts, so the k-th style element met in document order takes the k-th
  // start the text scan found; past the scan's count, the element's line start is used instead.
  std::size_t stylesSeen = 0;
  // Counts the elements and text nodes copied from the body, against kMaxElements.
  std::int32_t elements = 0;
  bool elementLimitTold = false, depthTold = false, runTold = false;

  void warn(TextPosition at, const String& message) {
    Log::Message(Log::LT_WARNING, prefix(at) + message);
  }
  // Counts one more element; false (told once) past the limit.
  bool counted(int line) {
    // The count keeps rising past the limit; only the first refusal logs, at that node's line.
    if (++elements <= kMaxElements) return true;
    if (!elementLimitTold) {
      warn(lineStart(line),
           "more than " + std::to_string(kMaxElements) + " elements (the rest are not read)");
      elementLimitTold = true;
    }
    return false;
  }
  // Lines below 1 become 1, so a node without a line still gets a valid position.
  TextPosition lineStart(int line) const { return {std::max(1, line), 1}; }
  // Where an attribute's value of an element starting on `line` is, found in the text.
  TextPosition attributeAt(int line, const String& name) const {
    // The line is clamped into 1..lines.size() so the index into lines stays in range; at most
    // 65536 bytes from that line's start are searched.
    const std::size_t from = lines[static_cast<std::size_t>(
        std::clamp<int>(line, 1, static_cast<int>(lines.size())) - 1)];
    const String lowered = StringUtilities::ToLower(
        text.substr(from, std::min<std::size_t>(text.size() - from, 1 << 16)));
    // The first "name=" from the line's start is taken, matched in lower case; an opening quote is
    // stepped over, so style="color:red" points at the c. With no match, the line start stands.
    std::size_t at = lowered.find(name + "=");
    if (at != String::npos) {
      at += name.size() + 1;
      if (at < lowered.size() && (lowered[at] == '"' || lowered[at] == '\'')) ++at;
      return positionOf(text, from + at, lines);
    }
    return lineStart(line);
  }
};

// Set as libxml2's structured handler for the parse; each error that reaches the end is logged at
// its line and at int2, where libxml2 puts the column for parser errors, both raised to at least
// 1.
void onError(void*, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  // Page element names are not HTML's, and a bare "&" is text as written.
  if (error->code == XML_HTML_UNKNOWN_TAG) return;
  // A bare & raises a name-required error from entity reference parsing; the function name in its
  // message picks it out.
  if (error->code == XML_ERR_NAME_REQUIRED &&
      std::strstr(error->message, "htmlParseEntityRef") != nullptr) {
    return;
  }
  // libxml2 messages end in a newline; trailing newlines and spaces are trimmed so the log line
  // ends with the message's text.
  String message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  Log::Message(Log::LT_WARNING,
               prefix({std::max(1, error->line), std::max(1, error->int2)}) + message);
}

// Messages without structure are not the page's: they are dropped.
void quiet(void*, const char*, ...) {}

// Joins only the node's direct text and CDATA children, so a style element's text is read as it
// was written.
String nodeText(xmlNodePtr node) {
  String out;
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
      out += reinterpret_cast<const char*>(c->content);
    }
  }
  return out;
}

// xmlGetProp returns a copy that must be released with xmlFree, so it is copied into a String
// first; an absent attribute gives an empty string, the same as an empty value.
String attributeOf(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return String();
  String out = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return out;
}

}  // namespace

String PositionPrefix(TextPosition at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": ";
}

std::unique_ptr<ElementDocument> ReadDocument(const String& source, const String& url,
                                              Context* context) {
  Reader reader;
  // Text past kMaxDocumentBytes (2 MiB) is cut off before cleaning.
  if (source.size() > kMaxDocumentBytes) {
    Log::Message(Log::LT_WARNING, prefix({1, 1}) + "the text is longer than " +
                                      std::to_string(kMaxDocumentBytes) +
                                      " bytes (the rest is not read)");
    reader.text = cleaned(source.substr(0, kMaxDocumentBytes));
  } else {
    reader.text = cleaned(source);
  }
  const String& text = reader.text;
  // lines[i] is where line i + 1 starts: "ab\ncd" gives {0, 3}.
  reader.lines.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') reader.lines.push_back(i + 1);
  }
  {
    // A raw scan in lower case, so <STYLE> also counts; each match records the index just past its
    // first '>', where the sheet's text starts, and a "<style" with no later '>' ends the scan.
    const String lowered = StringUtilities::ToLower(text);
    for (std::size_t at = lowered.find("<style"); at != String::npos;
         at = lowered.find("<style", at + 6)) {
      const std::size_t close = lowered.find('>', at);
      if (close == String::npos) break;
      reader.styleStarts.push_back(close + 1);
    }
  }

  htmlParserCtxtPtr parser = htmlNewParserCtxt();
  if (parser == nullptr) return nullptr;
  // The handler is set on the context and globally, and generic messages are silenced, so parse
  // faults reach the log only through onError.
  parser->sax->serror = onError;
  xmlSetStructuredErrorFunc(nullptr, onError);
  xmlSetGenericErrorFunc(nullptr, quiet);
  // RECOVER keeps reading past faults, NONET allows no network fetches, and NOIMPLIED adds no html
  // or body elements, so a page without a written body has none and null is returned below.
  htmlDocPtr doc =
      htmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), url.c_str(), "UTF-8",
                         HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
  // Both global handlers are reset right after the parse, so later libxml2 use does not log
  // through onError.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  htmlFreeParserCtxt(parser);
  if (doc == nullptr) return nullptr;

  // Style sheets and the body, in document order, without recursion.
  auto document = std::make_unique<ElementDocument>(context);
  document->SetSourceUrl(url);
  // The same order variable goes to every Parse call, in the order the sheets are met.
  std::uint32_t order = 0;
  // Sheet faults are logged through the reader at the positions the sheet parser reports.
  StyleReport report = [&](TextPosition at, const String& message) { reader.warn(at, message); };
  // Loads through the registered file interface, failing when none is registered; it serves link
  // hrefs and is also handed to Parse.
  auto import = [&](const String& target, String& out) {
    FileInterface* files = GetFileInterface();
    return files != nullptr && files->LoadFile(target, out);
  };
  xmlNodePtr body = nullptr;
  {
    std::vector<xmlNodePtr> stack;
    // The root and its following siblings are pushed in reverse so the first is popped first;
    // children are pushed in reverse too, giving a preorder walk in document order.
    for (xmlNodePtr n = xmlDocGetRootElement(doc); n != nullptr; n = n->next) stack.push_back(n);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      xmlNodePtr n = stack.back();
      stack.pop_back();
      if (n->type != XML_ELEMENT_NODE) continue;
      const String name = StringUtilities::ToLower(reinterpret_cast<const char*>(n->name));
      // A style element's text is parsed from the position just past its opening tag, and its
      // children are not walked.
      if (name == "style") {
        TextPosition at = reader.lineStart(n->line);
        if (reader.stylesSeen < reader.styleStarts.size()) {
          at = positionOf(text, reader.styleStarts[reader.stylesSeen], reader.lines);
        }
        ++reader.stylesSeen;
        document->Sheet().Parse(nodeText(n), at, order, report, import);
        continue;
      }
      if (name == "link") {
        const String href = attributeOf(n, "href");
        String loaded;
        // A link counts as a style sheet by its type, its rel, or an href ending in .rcss or .css;
        // any other link is passed over without a warning.
        if (StringUtilities::ToLower(attributeOf(n, "type")) == "text/rcss" ||
            StringUtilities::ToLower(attributeOf(n, "rel")) == "stylesheet" ||
            href.ends_with(".rcss") || href.ends_with(".css")) {
          if (!href.empty() && import(href, loaded)) {
            document->Sheet().Parse(loaded, {1, 1}, order, report, import);
          } else {
            // An empty href and a failed load both warn at the href value.
            reader.warn(reader.attributeAt(n->line, "href"),
                        "could not load \"" + href + "\" (style sheet skipped)");
          }
        }
        continue;
      }
      // Only the first body met in preorder is copied; the walk still goes into it, so style and
      // link elements inside it are gathered, while script subtrees are skipped.
      if (name == "body" && body == nullptr) body = n;
      if (name == "script") continue;
      std::vector<xmlNodePtr> children;
      for (xmlNodePtr c = n->children; c != nullptr; c = c->next) children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  if (body == nullptr) {
    xmlFreeDoc(doc);
    return nullptr;
  }

  // The body's tree, copied level by level with an explicit stack.
  document->position = reader.lineStart(body->line);
  // A libxml2 node to copy, the element its copy is appended to, and its depth, with the body's
  // children at 1.
  struct Step {
    xmlNodePtr node;
    Element* into;
    std::int32_t depth;
  };
  // Attribute names are lowered, and each value is read again by its name through attributeOf.
  auto copyAttributes = [&](xmlNodePtr n, Element& e) {
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
      const String name = StringUtilities::ToLower(reinterpret_cast<const char*>(a->name));
      const String value = attributeOf(n, reinterpret_cast<const char*>(a->name));
      e.SetAttribute(name, value);
      if (name == "style") {
        // Read again with its faults reported (SetAttribute reads it quietly).
        e.state.inline_style =
            ParseInlineStyle(value, reader.attributeAt(n->line, "style"), report);
      }
    }
  };
  // The body's own attributes go on the document element itself.
  copyAttributes(body, *document);
  std::vector<Step> stack;
  // Pushed last to first, so the first child is popped first and children keep their order.
  for (xmlNodePtr c = body->last; c != nullptr; c = c->prev)
    stack.push_back({c, document.get(), 1});
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    xmlNodePtr n = s.node;
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content == nullptr) continue;
      String content = reinterpret_cast<const char*>(n->content);
      if (content.size() > kMaxTextRun) {
        if (!reader.runTold) {
          reader.warn(reader.lineStart(n->line), "a text of more than " +
                                                     std::to_string(kMaxTextRun) +
                                                     " bytes (the rest is not shown)");
          reader.runTold = true;
        }
        // The cut steps back over continuation bytes so no character is split: if byte 65536 is
        // the second byte of a two-byte character, cut becomes 65535 and that character is dropped
        // whole.
        std::size_t cut = kMaxTextRun;
        while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xc0) == 0x80) --cut;
        content.resize(cut);
      }
      // Text nodes count toward kMaxElements just as elements do.
      if (!reader.counted(n->line)) continue;
      auto t = std::make_unique<ElementText>();
      t->SetText(content);
      t->position = reader.lineStart(n->line);
      s.into->AppendChild(std::move(t));
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const String name = StringUtilities::ToLower(reinterpret_cast<const char*>(n->name));
    // script, style and link inside the body are not copied, since style and link were already
    // read in the first walk.
    if (name == "script" || name == "style" || name == "link") continue;
    // An element at depth kMaxNesting or deeper is dropped with its whole subtree, because its
    // children are never pushed.
    if (s.depth >= kMaxNesting) {
      if (!reader.depthTold) {
        reader.warn(reader.lineStart(n->line), "elements nested more than " +
                                                   std::to_string(kMaxNesting) +
                                                   " deep (the deeper ones are not read)");
        reader.depthTold = true;
      }
      continue;
    }
    // An element refused by the limit is dropped with its subtree, and every later node still
    // raises the count and is refused.
    if (!reader.counted(n->line)) continue;
    auto e = std::make_unique<Element>(name);
    e->position = reader.lineStart(n->line);
    copyAttributes(n, *e);
    Element* made = s.into->AppendChild(std::move(e));
    // Children go on the stack last first, one level deeper, under the new element.
    for (xmlNodePtr c = n->last; c != nullptr; c = c->prev) stack.push_back({c, made, s.depth + 1});
  }
  // Both returns after a successful parse free the libxml2 tree, here and where no body was found.
  xmlFreeDoc(doc);
  return document;
}

}  // namespace Rml
