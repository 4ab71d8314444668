# The layering the build enforces. Each layer's library compiles against an include tree of its own,
# made of links into src/: a header that is not in a layer's tree cannot be included by that layer's
# code, so the program cannot reach host/ or the machine's internals, and pc/ sees nothing above it.
# Libraries export no include paths; whoever links them (main, tests, benchmarks) names src/ itself.

# The headers of pc/ that the program may include: the PC as a program sees it.
set(zx_pc_program_view pc/pc.h pc/bios.h pc/dos.h pc/clock.h pc/dos/dos_errors.h pc/dos/dos_types.h)

# zx_include_tree(name entry...): build/include/<name>/<entry> links to src/<entry> (a folder or a file).
function(zx_include_tree name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ARGN)
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
endfunction()

# zx_layer_library(target tree FOLDERS folder...): a static library of the folders' sources, compiled
# against the include tree `tree` only.
function(zx_layer_library target tree)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${tree})
endfunction()
