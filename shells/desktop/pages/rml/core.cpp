// The engine's interfaces, its contexts by name, and messages to the system interface.
#include "shells/desktop/pages/rml/core.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace Rml {

namespace {

struct Globals {
  FileInterface* files = nullptr;
  SystemInterface* system = nullptr;
  FontEngineInterface* fonts = nullptr;
  bool initialised = false;
  std::vector<std::unique_ptr<Context>> contexts;
};

Globals& globals() {
  static Globals* g = new Globals();  // lives as long as the process, like the engine's callers
  return *g;
}

}  // namespace

std::size_t FileInterface::Length(FileHandle file) {
  // The read position is saved and restored, so measuring the length does not disturb a caller
  // that is reading the file.
  const std::size_t at = Tell(file);
  // A failed seek to the end gives length 0.
  if (!Seek(file, 0, SEEK_END)) return 0;
  const std::size_t length = Tell(file);
  Seek(file, static_cast<long>(at), SEEK_SET);
  return length;
}

bool FileInterface::LoadFile(const String& path, String& out_data) {
  const FileHandle file = Open(path);
  // Open signals failure with handle 0.
  if (file == 0) return false;
  const std::size_t length = Length(file);
  out_data.assign(length, '\0');
  const std::size_t read = Read(out_data.data(), length, file);
  // The string is shrunk to the bytes actually read, so a short read leaves no trailing zero
  // bytes.
  out_data.resize(read);
  Close(file);
  return true;
}

void SystemInterface::JoinPath(String& translated_path, const String& document_path,
                               const String& path) {
  // A path that starts with "/" is taken as it is; any other is joined to the document's
  // directory. For example, document "pages/main.rml" with path "img/a.png" gives
  // "pages/img/a.png", and a document path with no "/" gives "img/a.png".
  if (!path.empty() && path[0] == '/') {
    translated_path = path;
    return;
  }
  const std::size_t slash = document_path.rfind('/');
  translated_path = (slash == String::npos ? String() : document_path.substr(0, slash + 1)) + path;
}

void Log::Message(Type type, const String& message) {
  // Messages are dropped while no system interface is set.
  if (SystemInterface* system = globals().system) system->LogMessage(type, message);
}

void SetFileInterface(FileInterface* file_interface) {
  globals().files = file_interface;
}
FileInterface* GetFileInterface() {
  return globals().files;
}
void SetSystemInterface(SystemInterface* system_interface) {
  globals().system = system_interface;
}
SystemInterface* GetSystemInterface() {
  return globals().system;
}
void SetFontEngineInterface(FontEngineInterface* font_interface) {
  globals().fonts = font_interface;
}
FontEngineInterface* GetFontEngineInterface() {
  return globals().fonts;
}

bool Initialise() {
  Globals& g = globals();
  if (g.fonts == nullptr) return false;
  // The font engine is initialised only once; later calls return true without initialising it
  // again.
  if (!g.initialised) g.fonts->Initialize();
  g.initialised = true;
  return true;
}

void Shutdown() {
  Globals& g = globals();
  // Contexts are destroyed first, while the font engine and the other interfaces are still set.
  g.contexts.clear();
  if (g.initialised && g.fonts != nullptr) g.fonts->Shutdown();
  g.initialised = false;
  g.files = nullptr;
  g.system = nullptr;
  g.fonts = nullptr;
}

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
  Globals& g = globals();
  // Context names are unique, checked by GetContext's linear search. A null render interface is
  // refused because the Context constructor dereferences it.
  if (render_interface == nullptr || GetContext(name) != nullptr) return nullptr;
  g.contexts.push_back(std::make_unique<Context>(name, dimensions, render_interface));
  return g.contexts.back().get();
}

bool RemoveContext(const String& name) {
  auto& contexts = globals().contexts;
  for (auto it = contexts.begin(); it != contexts.end(); ++it) {
    if ((*it)->GetName() == name) {
      // Erasing destroys the context and the documents it owns, so pointers to them become
      // invalid.
      contexts.erase(it);
      return true;
    }
  }
  return false;
}

Context* GetContext(const String& name) {
  for (const auto& context : globals().contexts) {
    if (context->GetName() == name) return context.get();
  }
  return nullptr;
}

}  // namespace Rml
