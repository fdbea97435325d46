// libFuzzer target for page texts as the pages layer takes them: the input is prepared and
// scanned for names, painted with properties its bytes choose, tapped, repainted later with
// other values, reloaded, swept and reset. Pictures must keep their size, problems stay at 20
// or fewer, and the names filled from properties never include "on" or "time".
// Fuzz runs in CI: 500
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/props.h"
#include "shells/desktop/pages/pages.h"
#include "tests/shells/desktop/pages/font_files.h"
#include "tools/writers/props_writer.h"

namespace {

using writers::operator+;

struct Page {
  std::string text;
  std::vector<std::uint8_t> bytes;
  vk::Props props;
  vk::Page request;
};

void give(Page& page, const writers::Bytes& records) {
  page.bytes.assign(records.begin(), records.end());
  page.bytes.resize(page.bytes.size() + 4);
  page.props.bytes = page.bytes.data();
  page.props.used = static_cast<std::uint16_t>(records.size());
  page.props.capacity = static_cast<std::uint16_t>(page.bytes.size());
  page.request.props = &page.props;
}

void paintChecked(Page& page) {
  const zoket::pages::Painted* painted = zoket::pages::paint(page.request);
  if (painted != nullptr &&
      (painted->pixels == nullptr || painted->width < 8 || painted->height < 8 ||
       painted->width > 2048 || painted->height > 2048 || painted->serial < 1)) {
    std::abort();
  }
  if (zoket::pages::problems(page.request.id).size() > 20) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fonts = [] {
    zoket::pages::addFont("Boxes", zoket::pages::font_files::boxes(), false, false);
    return true;
  }();
  (void)fonts;
  auto byte = [&](std::size_t i) { return size == 0 ? 0 : data[i % size]; };

  for (const std::string& name :
       zoket::pages::fields(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size))) {
    if (name == "on" || name == "time" || name.empty()) std::abort();
  }

  Page page;
  page.text.assign(reinterpret_cast<const char*>(data), size);
  page.request.id = 1u + byte(0) % 3;
  page.request.text = page.text.data();
  page.request.length = static_cast<std::uint32_t>(page.text.size());
  page.request.width = 4096 + byte(1) * 64;
  page.request.height = 4096 + byte(2) * 64;
  page.request.pixels = static_cast<std::uint16_t>(32 + byte(3) % 96);
  page.request.units = static_cast<std::uint16_t>(byte(4) * 4);
  page.request.on = byte(5) & 1;
  give(page, writers::nums("score", {byte(6) * 4096 / 7}) + writers::text("flag", "0") +
                 writers::nums("x", {}));
  paintChecked(page);

  for (int tap = 0; tap < 4; ++tap) {
    zoket::pages::pressAt(page.request.id, (byte(7 + tap) - 64) / 128.0f,
                          (byte(11 + tap) - 64) / 128.0f);
    page.request.time += static_cast<vk::Num>(byte(15 + tap) * 20);
    give(page, writers::nums("score", {byte(19 + tap) * 4096}) + writers::text("flag", "yes"));
    paintChecked(page);
    zoket::pages::sweep();
  }

  // A reload: the same text at a new address, at another size.
  const std::string copy = page.text;
  page.request.text = copy.data();
  page.request.pixels = static_cast<std::uint16_t>(byte(23));
  paintChecked(page);
  if (byte(24) % 8 == 0) zoket::pages::reset();
  return 0;
}
