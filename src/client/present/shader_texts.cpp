/*
 * Builds GLSL source by joining text pieces, with the fragment pieces connected through local
 * variable names. A planar head leaves `y` and `uv` for the shared YUV maths; that maths, or an
 * RGB or overlay base, leaves `out_colour` for a tail, which writes `frag_colour` and closes
 * main(). A caller gets the tail from fit_tail or overlay_tail for its target and passes it to the
 * matching fragment function. Nothing is compiled here, so a renamed variable fails only when GL
 * compiles the joined text.
 */
#include "client/present/shader_texts.hpp"

namespace tavren::client {
namespace {

// GLSL 3.30 has no layout(binding=): samplers get their texture units from glUniform1i
// after linking, and the WGSL uniform buffers become plain uniforms of the program.

constexpr const char* kFitVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
uniform mat4 transform;
out vec2 tex_coord;
void main() {
  // GLSL 3.30 has no fma(): the compiler fuses this multiply-add where it can.
  tex_coord = position * vec2(0.5, -0.5) + vec2(0.5, 0.5);
  gl_Position = transform * vec4(position, 0.0, 1.0);
}
)";

// The source texture is sRGB, so the sample is already linear.
constexpr const char* kFitRgbBase = R"(#version 330 core
in vec2 tex_coord;
out vec4 frag_colour;
uniform sampler2D r_tex_color;
void main() {
  vec4 out_colour = texture(r_tex_color, tex_coord);
)";

// BT.709, limited range (luma 16..235, chroma 16..240 about 128). 16-bit P010 samples
// carry their 10 bits on top, so the same constants serve them. The two planar sources
// differ only in where the chroma pair is sampled from.
constexpr const char* kFitPlanarHead = R"(#version 330 core
in vec2 tex_coord;
out vec4 frag_colour;
uniform sampler2D y_tex;
uniform sampler2D uv_tex;
void main() {
  float y = texture(y_tex, tex_coord).r;
  vec2 uv = texture(uv_tex, tex_coord).rg;
)";

// Packs the separate U and V samples into one `uv`, in that order, so the same YUV maths follows
// either planar head.
constexpr const char* kFitThreePlaneHead = R"(#version 330 core
in vec2 tex_coord;
out vec4 frag_colour;
uniform sampler2D y_tex;
uniform sampler2D u_tex;
uniform sampler2D v_tex;
void main() {
  float y = texture(y_tex, tex_coord).r;
  vec2 uv = vec2(texture(u_tex, tex_coord).r, texture(v_tex, tex_coord).r);
)";

// White luma 235 samples as 0.9216, giving c = 1.0003, which the clamp brings back to 1.
constexpr const char* kFitYuvMaths = R"(  float c = (y - 0.0625) * 1.164383;
  float d = uv.x - 0.5;
  float e = uv.y - 0.5;
  float r = c + 1.792741 * e;
  float g = c - 0.213249 * d - 0.532909 * e;
  float b = c + 2.112402 * d;
  vec4 out_colour = vec4(clamp(vec3(r, g, b), 0.0, 1.0), 1.0);
)";

// The corners come from gl_VertexID, so the draw must cover six vertices starting at 0 and needs
// no vertex attributes. `rect` starts at the top left in clip space: (-1, 1, 2, 2) fills the
// target, its last corner landing at (1, -1).
constexpr const char* kOverlayVertex = R"(#version 330 core
uniform vec4 rect;  // origin x, origin y, size x, size y
out vec2 uv;
const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
  uv = corners[gl_VertexID];
  // Texture rows run downwards, clip-space y upwards.
  gl_Position = vec4(rect.x + uv.x * rect.z, rect.y - uv.y * rect.w, 0.0, 1.0);
}
)";

constexpr const char* kOverlayBase = R"(#version 330 core
in vec2 uv;
out vec4 frag_colour;
uniform sampler2D t;
void main() {
  vec4 out_colour = texture(t, uv);
)";

constexpr const char* kPassTail = R"(  frag_colour = out_colour;
}
)";

// Linear to sRGB for each channel: mix takes `lo` where the comparison is true. 0.002 becomes
// 0.0258 on the straight part, 0.5 becomes 0.735 on the curve. Alpha stays as it is.
constexpr const char* kEncodeTail = R"(  vec3 lo = out_colour.rgb * 12.92;
  vec3 hi = 1.055 * pow(out_colour.rgb, vec3(1.0 / 2.4)) - 0.055;
  frag_colour = vec4(mix(hi, lo, lessThanEqual(out_colour.rgb, vec3(0.0031308))), out_colour.a);
}
)";

// The inverse of the encode tail; its threshold 0.04045 is 0.0031308 * 12.92, the same point on
// the encoded side.
constexpr const char* kDecodeTail = R"(  vec3 lo = out_colour.rgb / 12.92;
  vec3 hi = pow((out_colour.rgb + 0.055) / 1.055, vec3(2.4));
  frag_colour = vec4(mix(hi, lo, lessThanEqual(out_colour.rgb, vec3(0.04045))), out_colour.a);
}
)";

const char* tail_text(ShaderTail tail) {
  switch (tail) {
    case ShaderTail::Encode:
      return kEncodeTail;
    case ShaderTail::Decode:
      return kDecodeTail;
    case ShaderTail::Pass:
      break;
  }
  return kPassTail;
}

}  // namespace

ShaderTail fit_tail(FitSource source, bool srgb_target) {
  if (source != FitSource::Rgb) return srgb_target ? ShaderTail::Decode : ShaderTail::Pass;
  return srgb_target ? ShaderTail::Pass : ShaderTail::Encode;
}

// The same choice as for an RGB fit: the overlay sample is taken as linear.
ShaderTail overlay_tail(bool srgb_target) {
  return srgb_target ? ShaderTail::Pass : ShaderTail::Encode;
}

std::string fit_vertex_shader() {
  return kFitVertex;
}

// The order is fixed: head, maths, tail. RGB skips the maths because its base already declares
// `out_colour`.
std::string fit_fragment_shader(FitSource source, ShaderTail tail) {
  switch (source) {
    case FitSource::Planar:
      return std::string(kFitPlanarHead) + kFitYuvMaths + tail_text(tail);
    case FitSource::ThreePlanes:
      return std::string(kFitThreePlaneHead) + kFitYuvMaths + tail_text(tail);
    case FitSource::Rgb:
      break;
  }
  return std::string(kFitRgbBase) + tail_text(tail);
}

std::string overlay_vertex_shader() {
  return kOverlayVertex;
}

std::string overlay_fragment_shader(ShaderTail tail) {
  return std::string(kOverlayBase) + tail_text(tail);
}

}  // namespace tavren::client
