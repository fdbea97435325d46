// Pages as the renderer asks for them: Clear Sans given once a process (fonts stay), a request
// holding its own text and properties, and every case starting from no kept pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/props.h"
#include "shells/desktop/pages/pages.h"
#include "tests/shells/desktop/pages/font_files.h"
#include "tools/writers/props_writer.h"

namespace zoket::pages::layer_fixture {

inline void giveFonts() {
  static const bool given = [] {
    addFont("Clear Sans", font_files::clearSans(false), false, false);
    addFont("Clear Sans", font_files::clearSans(true), true, false);
    return true;
  }();
  (void)given;
}

// A page request with its text and its entity's properties kept beside it. The text keeps its
// address until `setText` gives it a new one, as a scene's asset does.
struct Request {
  explicit Request(std::string page, std::uint32_t id = 1, const writers::Bytes& records = {}) {
    setText(std::move(page));
    request.id = id;
    request.width = 4096;
    request.height = 4096;
    request.pixels = 256;
    request.units = 256;
    request.on = 1;
    setProps(records);
  }
  // Every text is kept to the end, so no two have the same address.
  void setText(std::string page) {
    texts.push_back(std::make_unique<std::string>(std::move(page)));
    request.text = texts.back()->data();
    request.length = static_cast<std::uint32_t>(texts.back()->size());
  }
  void setProps(const writers::Bytes& records) {
    bytes.assign(records.begin(), records.end());
    bytes.resize(bytes.size() + 4);  // never an empty buffer
    props.bytes = bytes.data();
    props.used = static_cast<std::uint16_t>(records.size());
    props.capacity = static_cast<std::uint16_t>(bytes.size());
    props.keys = ~std::uint64_t{0};
    request.props = &props;
  }
  // Seconds as the page's clock.
  void at(double seconds) { request.time = static_cast<vk::Num>(seconds * 4096); }
  const Painted* paint() { return pages::paint(request); }

  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::uint8_t> bytes;
  vk::Props props;
  vk::Page request;
};

// Fonts given, no page kept before or after the case.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    giveFonts();
    reset();
  }
  void TearDown() override { reset(); }
};

// The premultiplied pixel at (x, y) of a picture.
inline std::vector<int> pixel(const Painted& p, int x, int y) {
  const std::uint8_t* at = p.pixels + (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {at[0], at[1], at[2], at[3]};
}

}  // namespace zoket::pages::layer_fixture
