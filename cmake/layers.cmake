# Each source folder is one static library made of every .cpp in it, so adding a file needs no
# edit here. vemo_layer(NAME DIR [RECURSE] DEPS ...)
function(vemo_layer name dir)
  cmake_parse_arguments(L "RECURSE" "" "DEPS" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# Fails the configuration when a source file under src/<dir> (sub-folders included) includes a
# header of one of the FORBID folders: the link order alone does not stop an include from reaching
# a layer above, since every layer sees the whole src/ tree. A string literal that begins with one
# of the NAMES fails it too: a layer below the program's configuration is handed those names, and
# a literal copy of one would go stale unnoticed when the program is renamed.
function(check_layer_includes dir)
  cmake_parse_arguments(L "" "" "FORBID;NAMES" ${ARGN})
  list(JOIN L_FORBID "|" forbidden)
  list(JOIN L_NAMES "|" names)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} hits REGEX "^#include \"(${forbidden})/")
    if(hits)
      message(FATAL_ERROR "${file} reaches above its layer: ${hits}")
    endif()
    if(names)
      file(STRINGS ${file} hits REGEX "\"(${names})")
      if(hits)
        message(FATAL_ERROR "${file} names what the program's configuration names: ${hits}")
      endif()
    endif()
  endforeach()
endfunction()
