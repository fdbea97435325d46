// Shaders of the graphics layer: GLSL 330 compiled and linked, then their uniform blocks and
// textures bound to slots by name, since GLSL 330 has no binding qualifiers.
#include "shells/desktop/render/gfx_state.h"

namespace zoket::gfx {

using detail::state;

namespace {

// Compiles vertex and fragment GLSL and links them. On success the program is stored in a pool
// slot whose id is the handle; on failure the driver's log is kept for lastShaderLog and a zero
// handle is returned. After linking, each named uniform block is bound to the binding point equal
// to its array index, and its size is recorded. Each named sampler uniform is set to the texture
// unit of its index and marked in textureMask.
std::string shaderInfo(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string programInfo(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

GLuint compile(GLenum stage, const char* source, std::string& failure) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    failure = shaderInfo(shader);
    // A placeholder keeps lastShaderLog non-empty on every failure.
    if (failure.empty()) failure = "(the driver gave no log)";
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

Shader makeShader(const ShaderDesc& desc) {
  auto& s = state();
  if (!s.setUp || !desc.vertex || !desc.fragment) return {};
  std::string failure;
  const GLuint vs = compile(GL_VERTEX_SHADER, desc.vertex, failure);
  // The fragment stage is compiled only when the vertex stage succeeded, so failure holds the
  // first error.
  const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, desc.fragment, failure) : 0;
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      failure = programInfo(program);
      if (failure.empty()) failure = "(the driver gave no log)";
      glDeleteProgram(program);
      program = 0;
    }
  }
  // The stage objects are deleted on success and failure alike, since the linked program no longer
  // needs them.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!program) {
    s.shaderLog = failure;
    return {};
  }

  // A slot is taken only after a good link, so failed compiles use none. With no room left, the
  // program is deleted.
  const std::uint32_t id = s.shaders.take();
  if (!id) {
    glDeleteProgram(program);
    log("renderer: no room for another shader (%s)", desc.label ? desc.label : "");
    return {};
  }
  auto* slot = s.shaders.find(id);
  slot->program = program;
  for (int i = 0; i < kMaxUniformBlocks; i++) {
    if (!desc.blocks[i]) continue;
    const GLuint index = glGetUniformBlockIndex(program, desc.blocks[i]);
    // Names the program lacks are skipped, so their size stays 0, which makePipeline reads as no
    // block.
    if (index == GL_INVALID_INDEX) continue;
    // The block named in blocks[2] uses binding point 2.
    glUniformBlockBinding(program, index, static_cast<GLuint>(i));
    GLint size = 0;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    slot->blockSizes[i] = size;
  }
  // glUniform1i applies to the program in use, so it is bound only for these calls.
  glUseProgram(program);
  for (int i = 0; i < kMaxTextures; i++) {
    if (!desc.textures[i]) continue;
    const GLint location = glGetUniformLocation(program, desc.textures[i]);
    if (location < 0) continue;
    // The sampler named in textures[3] reads texture unit 3.
    glUniform1i(location, i);
    slot->textureMask |= 1u << i;
  }
  glUseProgram(0);
  // The program binding changed here, so the current pipeline record is cleared.
  s.pipeline = 0;
  return {id};
}

void destroyShader(Shader shader) {
  auto& s = state();
  auto* slot = s.shaders.find(shader.id);
  if (!slot) return;
  glDeleteProgram(slot->program);
  s.shaders.give(shader.id);
}

bool valid(Shader shader) {
  return state().shaders.find(shader.id) != nullptr;
}

// Holds the latest failure only; a later successful makeShader leaves it unchanged.
const std::string& lastShaderLog() {
  return state().shaderLog;
}

int uniformBlockSize(Shader shader, int slot) {
  auto* s = state().shaders.find(shader.id);
  // A stale handle or an out-of-range slot gives 0.
  if (!s || slot < 0 || slot >= kMaxUniformBlocks) return 0;
  return s->blockSizes[slot];
}

unsigned glName(Shader shader) {
  auto* slot = state().shaders.find(shader.id);
  return slot ? slot->program : 0;
}

}  // namespace zoket::gfx
