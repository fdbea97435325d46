// One text run through the whole page engine at 64 x 64: read, styled, laid out and drawn at
// a few page times,
// with the boxes face as its only font (nothing read from files). What the random pages test
// and the page fuzz target both do to each text.
#pragma once

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/core.h"
#include "tests/shells/desktop/pages/font_files.h"

namespace Rml::page_run {

class Runner final : public SystemInterface, public FileInterface {
 public:
  Runner() {
    fonts_.add("Boxes", zoket::pages::font_files::boxes(), false, false);
    SetFileInterface(this);
    SetSystemInterface(this);
    SetFontEngineInterface(&fonts_);
    Initialise();
  }
  ~Runner() override { Shutdown(); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Messages of the last run.
  std::vector<std::string> messages;

  // Whether every message had the "line L, column C: " form. A frame is drawn at each page
  // time of `times`.
  bool run(const std::string& text, const std::vector<double>& times = {0, 0}) {
    messages.clear();
    zoket::pages::Raster raster;
    {
      Context* context = CreateContext("run", {64, 64}, &raster);
      if (context == nullptr) return false;
      context->SetDensityIndependentPixelRatio(0.5f);
      if (ElementDocument* document = context->LoadDocumentFromMemory(text, "page")) {
        document->Show();
        for (const double time : times) {
          time_ = time;
          context->Update();
          raster.begin(64, 64);
          context->Render();
          raster.end();
        }
      }
      RemoveContext("run");
    }
    static const std::regex form("^line [0-9]+, column [0-9]+: .");
    for (const std::string& m : messages) {
      if (!std::regex_search(m, form)) return false;
    }
    return true;
  }

  double GetElapsedTime() override { return time_; }
  bool LogMessage(Log::Type type, const String& message) override {
    if (type < Log::LT_INFO) messages.push_back(message);
    return true;
  }
  FileHandle Open(const String&) override { return 0; }
  void Close(FileHandle) override {}
  std::size_t Read(void*, std::size_t, FileHandle) override { return 0; }
  bool Seek(FileHandle, long, int) override { return false; }
  std::size_t Tell(FileHandle) override { return 0; }

 private:
  zoket::pages::Fonts fonts_;
  double time_ = 0;
};

}  // namespace Rml::page_run
