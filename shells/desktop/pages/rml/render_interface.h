// What the page engine draws through: geometry compiled once and drawn by handle, textures
// loaded by name or generated from pixels, scissor and clip masks, transforms, a stack of
// layers composited through filters, and gradient shaders. The page raster implements it.
#pragma once

#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml {

class RenderInterface {
 public:
  virtual ~RenderInterface() = default;

  // Geometry: positions in pixels before translation; indices three to a triangle.
  virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices,
                                                 Span<const int> indices) = 0;
  virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                              TextureHandle texture) = 0;
  virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;

  // Textures: 0 when none could be made; `dimensions` is set for a loaded one.
  virtual TextureHandle LoadTexture(Vector2i& dimensions, const String& source) = 0;
  virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i dimensions) = 0;
  virtual void ReleaseTexture(TextureHandle texture) = 0;

  virtual void EnableScissorRegion(bool enable) = 0;
  virtual void SetScissorRegion(Rectanglei region) = 0;

  virtual void EnableClipMask(bool) {}
  virtual void RenderToClipMask(ClipMaskOperation, CompiledGeometryHandle, Vector2f) {}

  // Null for none; the matrix maps page pixels to page pixels before the divide by w.
  virtual void SetTransform(const Matrix4f*) {}

  // Layers: the base layer is 0; a push gives the new layer's handle.
  virtual LayerHandle PushLayer() { return 0; }
  virtual void CompositeLayers(LayerHandle, LayerHandle, BlendMode,
                               Span<const CompiledFilterHandle>) {}
  virtual void PopLayer() {}
  virtual TextureHandle SaveLayerAsTexture() { return 0; }
  virtual CompiledFilterHandle SaveLayerAsMaskImage() { return 0; }

  // Filters and shaders by name, with their parameters; 0 for a name not drawn.
  virtual CompiledFilterHandle CompileFilter(const String&, const Dictionary&) { return 0; }
  virtual void ReleaseFilter(CompiledFilterHandle) {}
  virtual CompiledShaderHandle CompileShader(const String&, const Dictionary&) { return 0; }
  virtual void RenderShader(CompiledShaderHandle, CompiledGeometryHandle, Vector2f, TextureHandle) {
  }
  virtual void ReleaseShader(CompiledShaderHandle) {}
};

}  // namespace Rml
