/*
 * Keeps one list of OpenGL functions from which both the pointers and the code that fills them are
 * generated, so the two cannot drift apart. The list takes a macro X and applies it to every pair:
 * here it declares the pointers as null, and load_entry_points expands it again to look each one
 * up through SDL. The order is to make a context current, call load_entry_points, check its
 * Status, and only then call through the pointers. Loading stops at the first function not found,
 * so after an error the pointers further down the list can still be null.
 */
#pragma once

// The OpenGL 3.3 core entry points the viewer calls, loaded at run time from the context's
// driver: Windows' opengl32 exports OpenGL 1.1 alone, so nothing newer can be linked to, and
// both systems load them the same way. Call them as gl::Name(...).
#include <GL/glcorearb.h>

#include "platform/error.hpp"

// Every entry point the viewer uses; add one here before calling it.
#define TAVREN_GL_ENTRY_POINTS(X)                                             \
  X(ActiveTexture, ACTIVETEXTURE)                                             \
  X(AttachShader, ATTACHSHADER)                                               \
  X(BindBuffer, BINDBUFFER)                                                   \
  X(BindFramebuffer, BINDFRAMEBUFFER)                                         \
  X(BindSampler, BINDSAMPLER)                                                 \
  X(BindTexture, BINDTEXTURE)                                                 \
  X(BindVertexArray, BINDVERTEXARRAY)                                         \
  X(BlendFuncSeparate, BLENDFUNCSEPARATE)                                     \
  X(BlitFramebuffer, BLITFRAMEBUFFER)                                         \
  X(BufferData, BUFFERDATA)                                                   \
  X(CheckFramebufferStatus, CHECKFRAMEBUFFERSTATUS)                           \
  X(Clear, CLEAR)                                                             \
  X(ClearColor, CLEARCOLOR)                                                   \
  X(ClientWaitSync, CLIENTWAITSYNC)                                           \
  X(CompileShader, COMPILESHADER)                                             \
  X(CreateProgram, CREATEPROGRAM)                                             \
  X(CreateShader, CREATESHADER)                                               \
  X(DeleteBuffers, DELETEBUFFERS)                                             \
  X(DeleteFramebuffers, DELETEFRAMEBUFFERS)                                   \
  X(DeleteProgram, DELETEPROGRAM)                                             \
  X(DeleteSamplers, DELETESAMPLERS)                                           \
  X(DeleteShader, DELETESHADER)                                               \
  X(DeleteSync, DELETESYNC)                                                   \
  X(DeleteTextures, DELETETEXTURES)                                           \
  X(DeleteVertexArrays, DELETEVERTEXARRAYS)                                   \
  X(DetachShader, DETACHSHADER)                                               \
  X(Disable, DISABLE)                                                         \
  X(DrawArrays, DRAWARRAYS)                                                   \
  X(Enable, ENABLE)                                                           \
  X(EnableVertexAttribArray, ENABLEVERTEXATTRIBARRAY)                         \
  X(FenceSync, FENCESYNC)                                                     \
  X(Finish, FINISH)                                                           \
  X(Flush, FLUSH)                                                             \
  X(FramebufferTexture2D, FRAMEBUFFERTEXTURE2D)                               \
  X(GenBuffers, GENBUFFERS)                                                   \
  X(GenFramebuffers, GENFRAMEBUFFERS)                                         \
  X(GenSamplers, GENSAMPLERS)                                                 \
  X(GenTextures, GENTEXTURES)                                                 \
  X(GenVertexArrays, GENVERTEXARRAYS)                                         \
  X(GetError, GETERROR)                                                       \
  X(GetFramebufferAttachmentParameteriv, GETFRAMEBUFFERATTACHMENTPARAMETERIV) \
  X(GetIntegerv, GETINTEGERV)                                                 \
  X(GetProgramInfoLog, GETPROGRAMINFOLOG)                                     \
  X(GetProgramiv, GETPROGRAMIV)                                               \
  X(GetShaderInfoLog, GETSHADERINFOLOG)                                       \
  X(GetShaderiv, GETSHADERIV)                                                 \
  X(GetString, GETSTRING)                                                     \
  X(GetUniformLocation, GETUNIFORMLOCATION)                                   \
  X(LinkProgram, LINKPROGRAM)                                                 \
  X(PixelStorei, PIXELSTOREI)                                                 \
  X(ReadBuffer, READBUFFER)                                                   \
  X(ReadPixels, READPIXELS)                                                   \
  X(SamplerParameterf, SAMPLERPARAMETERF)                                     \
  X(SamplerParameteri, SAMPLERPARAMETERI)                                     \
  X(Scissor, SCISSOR)                                                         \
  X(ShaderSource, SHADERSOURCE)                                               \
  X(TexImage2D, TEXIMAGE2D)                                                   \
  X(TexParameteri, TEXPARAMETERI)                                             \
  X(TexSubImage2D, TEXSUBIMAGE2D)                                             \
  X(Uniform1i, UNIFORM1I)                                                     \
  X(Uniform4f, UNIFORM4F)                                                     \
  X(UniformMatrix4fv, UNIFORMMATRIX4FV)                                       \
  X(UseProgram, USEPROGRAM)                                                   \
  X(VertexAttribPointer, VERTEXATTRIBPOINTER)                                 \
  X(Viewport, VIEWPORT)

namespace tavren::gl {

// X(BindBuffer, BINDBUFFER) becomes a variable BindBuffer of type PFNGLBINDBUFFERPROC, which
// load_all fills by looking up "glBindBuffer". Both spellings are given because the preprocessor
// cannot change case: the first names the pointer and the string looked up, the second picks the
// type from glcorearb.h. A wrong second spelling does not compile, while a slip in the first
// compiles and is looked up as written. The variables are inline so that every source file shares
// one set; with a static copy per file, loading would fill only the loader's own.
#define TAVREN_GL_DECLARE(name, upper) inline PFNGL##upper##PROC name = nullptr;
// Starting as null is constant initialisation, so the pointers hold a defined value before any
// constructor of a global object runs, but calling one before loading is a call through null.
// load_entry_points writes them under its mutex, while calls through them take no lock. A thread
// should therefore have had a success from load_entry_points itself, or be started or signalled
// after one, before it uses them. Once a load has succeeded, further calls return early and leave
// the pointers unchanged, so they can be read from several threads.
TAVREN_GL_ENTRY_POINTS(TAVREN_GL_DECLARE)
#undef TAVREN_GL_DECLARE

// Loads every entry point from the driver of the GL context current on this thread. The
// first call loads (the entry points are the process's, one driver serving every context
// made with the same attributes); later calls give its outcome. An error names the first
// entry point the driver lacks.
Status load_entry_points();

}  // namespace tavren::gl
