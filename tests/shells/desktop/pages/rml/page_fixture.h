// A page engine set up as the program sets it up: Clear Sans in the font engine, a file
// interface that finds nothing, messages collected, and a context drawing into a raster.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/core.h"
#include "tests/shells/desktop/pages/font_files.h"

namespace Rml::page_fixture {

// The sheet the pages layer puts first in every page's head, with its pixels written as dp.
inline std::string defaultSheet() {
  return "body{display:block;margin:0;padding:0;width:100%;height:100%;font-family:\"Clear Sans\";"
         "font-size:16dp;color:#fff;line-height:1.25;}"
         "div,p,h1,h2,h3,h4,h5,h6,header,footer,section,article,main,aside,nav,ul,ol,li,figure,"
         "figcaption,blockquote,address,hr,form,fieldset,legend,dl,dt,dd,center,pre{display:block;}"
         "span,a,b,strong,i,em,small,sub,sup,u,s,code,label,abbr,cite,q,mark,time{display:inline;}"
         "img{display:inline-block;}table{display:table;}tr{display:table-row;}"
         "td,th{display:table-cell;}th{font-weight:bold;}"
         "thead,tbody,tfoot{display:table-row-group;}col{display:table-column;}"
         "colgroup{display:table-column-group;}p{margin:1em 0;}"
         "h1{font-size:2em;font-weight:bold;margin:0.67em 0;}"
         "b,strong{font-weight:bold;}i,em,cite{font-style:italic;}u{text-decoration:underline;}"
         "s{text-decoration:line-through;}center{text-align:center;}pre{white-space:pre;}";
}

// A whole page: the default sheet in its head, `style` after it, `body` as the body's content.
inline std::string page(const std::string& body, const std::string& style = "") {
  return "<rml><head><style>" + defaultSheet() + "</style><style>" + style +
         "</style></head><body>" + body + "</body></rml>";
}

class NoFiles final : public FileInterface {
 public:
  FileHandle Open(const String& path) override {
    opened.push_back(path);
    return 0;
  }
  void Close(FileHandle) override {}
  std::size_t Read(void*, std::size_t, FileHandle) override { return 0; }
  bool Seek(FileHandle, long, int) override { return false; }
  std::size_t Tell(FileHandle) override { return 0; }
  std::vector<std::string> opened;
};

class Messages final : public SystemInterface {
 public:
  bool LogMessage(Log::Type type, const String& message) override {
    if (type < Log::LT_INFO) messages.push_back(message);
    return true;
  }
  std::vector<std::string> messages;
};

// One engine with one context of the given size and ratio.
class Engine {
 public:
  explicit Engine(int width = 512, int height = 512, float ratio = 1) {
    fonts_.add("Clear Sans", zoket::pages::font_files::clearSans(false), false, false);
    fonts_.add("Clear Sans", zoket::pages::font_files::clearSans(true), true, false);
    SetFileInterface(&files);
    SetSystemInterface(&system);
    SetFontEngineInterface(&fonts_);
    Initialise();
    context = CreateContext("test", {width, height}, &raster);
    context->SetDensityIndependentPixelRatio(ratio);
  }
  ~Engine() {
    RemoveContext("test");
    fonts_.ReleaseFontResources();
    Shutdown();
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ElementDocument* load(const std::string& text) {
    ElementDocument* document = context->LoadDocumentFromMemory(text, "page");
    if (document != nullptr) document->Show();
    return document;
  }
  // Update, render and end the raster's frame; whether the picture changed.
  bool frame() {
    context->Update();
    const Vector2i d = context->GetDimensions();
    raster.begin(d.x, d.y);
    context->Render();
    return raster.end();
  }
  // The premultiplied pixel at (x, y).
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p =
        raster.pixels() + (static_cast<std::size_t>(y) * raster.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  NoFiles files;
  Messages system;
  zoket::pages::Raster raster;
  Context* context = nullptr;

 private:
  zoket::pages::Fonts fonts_;
};

}  // namespace Rml::page_fixture
