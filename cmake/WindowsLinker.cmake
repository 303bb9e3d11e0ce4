# GNU ld takes two to three minutes for each Windows program that links the cross-built
# libraries (most of the Windows stage's build on two cores); LLVM's linker takes under a
# second. Links go through clang's MinGW driver pointed at the mingw-w64 GCC's own runtime, so
# the objects, libraries and runtime linked are the same. Without clang and lld, GNU ld links.
find_program(TAVREN_WINDOWS_CLANGXX NAMES clang++-14 clang++)
find_program(TAVREN_WINDOWS_LLD NAMES ld.lld-14 ld.lld)
if(TAVREN_WINDOWS_CLANGXX AND TAVREN_WINDOWS_LLD)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(gcc_runtime ${libgcc} DIRECTORY)
  # GCC's POSIX-thread driver adds winpthread by itself; clang's does not.
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${TAVREN_WINDOWS_CLANGXX} --target=x86_64-w64-mingw32 -fuse-ld=lld -L${gcc_runtime} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -lpthread")
  message(STATUS "Windows programs link with ${TAVREN_WINDOWS_LLD}")
endif()
