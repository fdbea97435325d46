// Textures loaded once per source and released with the render manager.
#include "shells/desktop/pages/rml/render_manager.h"

namespace Rml {

RenderManager::~RenderManager() {
  for (auto& [source, texture] : textures_) interface_->ReleaseTexture(texture.handle_);
}

Texture RenderManager::LoadTexture(const String& source, const String& document_path) {
  (void)document_path;  // sources here are names, never paths relative to a document
  const auto at = textures_.find(source);
  if (at != textures_.end()) return at->second;
  Vector2i dimensions;
  const TextureHandle handle = interface_->LoadTexture(dimensions, source);
  if (handle == 0) return Texture();
  const Texture texture(handle, dimensions);
  textures_.emplace(source, texture);
  return texture;
}

}  // namespace Rml
