// What text generation hands to the renderer: meshes of vertices and triangles, each with the
// texture it samples, and the render manager that loads those textures through the render
// interface once per source and releases them when it goes.
#pragma once

#include <unordered_map>
#include <utility>

#include "shells/desktop/pages/rml/render_interface.h"
#include "shells/desktop/pages/rml/types.h"

namespace Rml {

struct Mesh {
  Vector<Vertex> vertices;
  Vector<int> indices;  // three a triangle
  explicit operator bool() const { return !indices.empty(); }
};

class RenderManager;

// A texture loaded by a render manager: its interface's handle and its size; empty (false)
// when none could be loaded.
class Texture {
 public:
  Texture() = default;
  explicit operator bool() const { return handle_ != 0; }
  TextureHandle GetHandle() const { return handle_; }
  Vector2i GetDimensions() const { return dimensions_; }

 private:
  friend class RenderManager;
  Texture(TextureHandle handle, Vector2i dimensions) : handle_(handle), dimensions_(dimensions) {}
  TextureHandle handle_ = 0;
  Vector2i dimensions_;
};

struct TexturedMesh {
  Mesh mesh;
  Texture texture;
};
using TexturedMeshList = Vector<TexturedMesh>;

class RenderManager {
 public:
  explicit RenderManager(RenderInterface& render_interface) : interface_(&render_interface) {}
  RenderManager(const RenderManager&) = delete;
  RenderManager& operator=(const RenderManager&) = delete;
  ~RenderManager();

  // The texture named `source`, loaded on its first request and kept; an empty texture when
  // the interface loads none (asked again next time).
  Texture LoadTexture(const String& source, const String& document_path = String());
  RenderInterface& GetRenderInterface() { return *interface_; }

 private:
  RenderInterface* interface_;
  std::unordered_map<String, Texture> textures_;
};

// A texture named by its source: whatever asks for it through a render manager gets that
// manager's copy.
class TextureSource {
 public:
  TextureSource(String source, String document_path)
      : source_(std::move(source)), document_path_(std::move(document_path)) {}
  Texture GetTexture(RenderManager& render_manager) const {
    return render_manager.LoadTexture(source_, document_path_);
  }
  const String& GetSource() const { return source_; }
  const String& GetDefinitionSource() const { return document_path_; }

 private:
  String source_;
  String document_path_;
};

}  // namespace Rml
