# The layers of the source tree, enforced by the compiler.
#
#   lf_library(lf_common STATIC FOLDERS common SOURCES GameSettings.cpp Rating.cpp
#              LINKS lf_platform lf_rules)
#
# A library owns one or more folders of the source root. Its headers are seen
# through <build>/include/<target>/<folder>/, a folder of links to them (only
# the folder's own headers, not its subfolders, which may be other layers).
# That folder is on the library's include path and, PUBLIC, on the path of
# whatever links it; the source root itself is on nobody's. So a file sees the
# folders of its own library and of what it links, and nothing else: an
# upward include is "No such file". Paths stay "rules/Board.h".
#
# SOURCES are named one by one, relative to the calling CMakeLists.txt. LINKS are PUBLIC
# (their headers are part of ours); PRIVATE_LINKS only reach the .cpp files.
function(lf_library target kind)
  cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(kind STREQUAL "INTERFACE")
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  else()
    add_library(${target} ${kind} ${L_SOURCES})
    set(scope PUBLIC)
  endif()
  lf_expose(${target} ${scope} ${L_FOLDERS})
  if(L_LINKS)
    target_link_libraries(${target} ${scope} ${L_LINKS})
  endif()
  if(L_PRIVATE_LINKS)
    target_link_libraries(${target} PRIVATE ${L_PRIVATE_LINKS})
  endif()
endfunction()

# The link folder of `target`: one link per header of each folder, made again
# at every configure (a header added or removed is picked up by the glob).
function(lf_expose target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS ARGN)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(h IN LISTS headers)
      get_filename_component(name ${h} NAME)
      file(CREATE_LINK ${h} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
