// The page engine's entry points: the interfaces it works through, made known once, and the
// contexts pages are loaded into, by name.
#pragma once

#include "shells/desktop/pages/rml/context.h"
#include "shells/desktop/pages/rml/file_interface.h"
#include "shells/desktop/pages/rml/font_engine_interface.h"
#include "shells/desktop/pages/rml/render_interface.h"
#include "shells/desktop/pages/rml/system_interface.h"

namespace Rml {

void SetFileInterface(FileInterface* file_interface);
FileInterface* GetFileInterface();
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetFontEngineInterface(FontEngineInterface* font_interface);
FontEngineInterface* GetFontEngineInterface();

// False until a font engine is set; true again when already initialised.
bool Initialise();
// Removes every context and forgets the interfaces.
void Shutdown();

// Null when the name is taken or no render interface is given.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);

}  // namespace Rml
