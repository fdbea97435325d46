// What the page engine reads files through: opened by path, read, sought. A page's <link> and
// @import ask here; an interface that finds nothing leaves a page with only its own text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shells/desktop/pages/rml/types.h"

namespace Rml {

using FileHandle = std::uintptr_t;  // 0: none

class FileInterface {
 public:
  virtual ~FileInterface() = default;
  virtual FileHandle Open(const String& path) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual std::size_t Read(void* buffer, std::size_t size, FileHandle file) = 0;
  virtual bool Seek(FileHandle file, long offset, int origin) = 0;
  virtual std::size_t Tell(FileHandle file) = 0;
  // Through Seek and Tell.
  virtual std::size_t Length(FileHandle file);
  // The whole file through Open, Length, Read and Close; false when it does not open.
  virtual bool LoadFile(const String& path, String& out_data);
};

}  // namespace Rml
