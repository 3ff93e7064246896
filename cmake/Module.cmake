# A module is every .cpp file in its folder (and the listed subfolders), so a
# new file needs no edit of a CMakeLists.txt.
function(tavrin_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
