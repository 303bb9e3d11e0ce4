# Fixes the build identity at build time: the commit's first twelve hex digits and its
# commit time, rewritten only when they change so that unchanged builds stay cached.
set(TAVREN_IDENTITY_HEADER ${CMAKE_BINARY_DIR}/generated/build_identity_values.hpp)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(TAVREN_RELEASE_BUILD true)
else()
  set(TAVREN_RELEASE_BUILD false)
endif()
add_custom_target(tavren_build_identity
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${TAVREN_IDENTITY_HEADER}
          -DVERSION=${PROJECT_VERSION}
          -DRELEASE=${TAVREN_RELEASE_BUILD}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_build_identity.cmake
  BYPRODUCTS ${TAVREN_IDENTITY_HEADER}
  COMMENT "Reading the build identity from git")
