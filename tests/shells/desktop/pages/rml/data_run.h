// One binding text run through a page with a data model, under each of a few sets of hostile
// values (NaN, infinities, 1e308 either way, a 64 KiB string): as an expression in `{{ }}`, in
// data-if, data-class-*, data-style-width and data-attr-*, and as a whole text with its own
// `{{ }}`. What the random bindings test and the binding fuzz target both do to each text.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "shells/desktop/pages/fonts.h"
#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/core.h"
#include "tests/shells/desktop/pages/font_files.h"

namespace Rml::data_run {

inline std::vector<std::vector<Variant>> hostileValues() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {Variant(3), Variant("z"), Variant(true), Variant(2.5f)},
      {Variant(nan), Variant(inf), Variant(-inf), Variant(1e308)},
      {Variant(-1e308), Variant(std::string(64 << 10, 'x')), Variant(""), Variant(0)},
      {Variant("0"), Variant("false"), Variant(std::int64_t{-9223372036854775807 - 1}),
       Variant("<b press='x'>")},
  };
}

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

  // Whether every message had the "line L, column C: " form.
  bool run(const std::vector<std::string>& texts) {
    messages_ = 0;
    bad_ = false;
    std::string body;
    for (const std::string& t : texts) {
      std::string attribute = t;
      for (char& c : attribute) {
        if (c == '"') c = '\'';
      }
      body += "<p data-if=\"" + attribute + "\" data-class-c=\"" + attribute +
              "\" data-style-width=\"" + attribute + "\" data-attr-title=\"" + attribute +
              "\">{{ " + t + " }}</p><p>" + t + "</p>";
    }
    const std::string text =
        "<rml><head><style>.c{color:red}</style></head><body "
        "data-model=\"m\" style=\"font-family:Boxes\">" +
        body + "</body></rml>";
    for (const std::vector<Variant>& set : hostileValues()) {
      zoket::pages::Raster raster;
      Context* context = CreateContext("run", {64, 64}, &raster);
      if (context == nullptr) return false;
      std::vector<Variant> values = set;
      DataModelConstructor model = context->CreateDataModel("m");
      const char* const names[] = {"a", "b", "c", "d"};
      for (std::size_t i = 0; i < values.size(); ++i) {
        model.BindFunc(names[i], [&values, i](Variant& out) { out = values[i]; });
      }
      DataModelHandle handle = model.GetModelHandle();
      if (ElementDocument* document = context->LoadDocumentFromMemory(text, "page")) {
        document->Show();
        for (int frame = 0; frame < 2; ++frame) {
          context->Update();
          raster.begin(64, 64);
          context->Render();
          raster.end();
          std::rotate(values.begin(), values.begin() + 1, values.end());
          for (const char* name : names) handle.DirtyVariable(name);
        }
      }
      RemoveContext("run");
    }
    return !bad_;
  }

  bool LogMessage(Log::Type type, const String& message) override {
    if (type < Log::LT_INFO) {
      ++messages_;
      if (message.rfind("line ", 0) != 0 || message.find(", column ") == String::npos) bad_ = true;
    }
    return true;
  }
  FileHandle Open(const String&) override { return 0; }
  void Close(FileHandle) override {}
  std::size_t Read(void*, std::size_t, FileHandle) override { return 0; }
  bool Seek(FileHandle, long, int) override { return false; }
  std::size_t Tell(FileHandle) override { return 0; }

 private:
  zoket::pages::Fonts fonts_;
  int messages_ = 0;
  bool bad_ = false;
};

}  // namespace Rml::data_run
