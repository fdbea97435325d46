// What the page engine asks of the program around it: the time, and where its messages go.
#pragma once

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

namespace Log {
// Below Info, a message tells of a fault: Always, Error, Assert and Warning.
enum Type : int { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };
// Sends `message` to the system interface (nothing when none is set).
void Message(Type type, const String& message);
}  // namespace Log

class SystemInterface {
 public:
  virtual ~SystemInterface() = default;
  // Seconds since some start.
  virtual double GetElapsedTime() { return 0; }
  // 0 when nothing was translated (`translated` is the input).
  virtual int TranslateString(String& translated, const String& input) {
    translated = input;
    return 0;
  }
  // `path` relative to `document_path`'s folder, unless it is absolute.
  virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
  // True to go on.
  virtual bool LogMessage(Log::Type /*type*/, const String& /*message*/) { return true; }
  virtual void SetMouseCursor(const String& /*cursor_name*/) {}
  virtual void SetClipboardText(const String& /*text*/) {}
  virtual void GetClipboardText(String& text) { text.clear(); }
  virtual void ActivateKeyboard(Vector2f /*caret_position*/, float /*line_height*/) {}
  virtual void DeactivateKeyboard() {}
};

}  // namespace Rml
