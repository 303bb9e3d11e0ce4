#pragma once

#include <string>

namespace tavren::client {

// GLSL 3.30 core stands in for the WGSL modules: each module becomes a vertex text and a
// fragment text, and the fragment text is a base that stops inside main() right after
// `out_colour` is computed, finished by one of the colour tails.

enum class ShaderTail { Pass, Encode, Decode };
// Planar: luma and interleaved chroma (Nv12, P010); ThreePlanes: luma, U and V (I420).
enum class FitSource { Rgb, Planar, ThreePlanes };

// Fit RGB: pass on an sRGB target (the target encodes), encode otherwise. Fit planar: the
// YUV maths yields sRGB-encoded values, so decode on an sRGB target, pass otherwise.
ShaderTail fit_tail(FitSource source, bool srgb_target);
ShaderTail overlay_tail(bool srgb_target);

std::string fit_vertex_shader();
std::string fit_fragment_shader(FitSource source, ShaderTail tail);
std::string overlay_vertex_shader();
std::string overlay_fragment_shader(ShaderTail tail);

}  // namespace tavren::client
