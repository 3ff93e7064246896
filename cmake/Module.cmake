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

# Precompiled headers: the outside libraries' headers that many files of a
# target include take seconds to parse in each of them; the target parses
# them once. Each set names what it is for:
#   json   the standard library's common headers and nlohmann/json (the wire
#          protocol's records and every stored file)
#   asio   Boost.Asio's queues and timers (core/asio_queue.h)
#   beast  Boost.Beast's WebSocket and HTTP
#   test   GoogleTest
#   bench  Google Benchmark
#   qt     the Qt classes of the windows and the event loop
# tavrin_precompile(<target> <set>...) gives a target its own; targets that
# need the same sets share one with tavrin_precompile_from(<target> <donor>):
# a program of one file gains nothing from its own. The donor must be compiled
# with the same flags; among them position-independent code, which differs
# between libraries (-fPIC) and programs (-fPIE), so libraries share a
# library's and programs a program's. tavrin_precompile_donor(<name> <set>...)
# makes a library that only holds precompiled headers for libraries to share;
# tavrin_precompile_group(<target> <group> <set>...) lets programs of one kind
# (the tests, the benchmarks) share the first one's.
# Off unless asked for (-DTAVRIN_PCH=ON): with GCC 12 the precompiled file of
# these sets is 100-300 MB, and loading it cost each file 4-6 s of processor
# time, as much as parsing the headers it spares, so a clean build took longer
# with them than without (measured on a busy 8-core machine). The sets and the
# sharing stay so that a new target, or another compiler, can be measured
# with one switch. tools/fuzz turns them on: clang loads them fast, and its
# fuzz build took 10-30 % less processor time with them.
option(TAVRIN_PCH "Precompile the outside libraries' headers" OFF)
set(TAVRIN_PCH_json <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <set>
    <string> <string_view> <unordered_map> <variant> <vector> <nlohmann/json.hpp>)
set(TAVRIN_PCH_asio <boost/asio/io_context.hpp> <boost/asio/strand.hpp> <boost/asio/steady_timer.hpp>
    <boost/asio/post.hpp>)
set(TAVRIN_PCH_beast <boost/asio/ip/tcp.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp>
    <boost/beast/websocket.hpp>)
set(TAVRIN_PCH_test <gtest/gtest.h>)
set(TAVRIN_PCH_bench <benchmark/benchmark.h>)
set(TAVRIN_PCH_qt <QObject> <QString> <QTimer> <QWidget> <QApplication>)

function(tavrin_precompile target)
  if(NOT TAVRIN_PCH)
    return()
  endif()
  set(headers)
  foreach(set ${ARGN})
    if(NOT DEFINED TAVRIN_PCH_${set})
      message(FATAL_ERROR "tavrin_precompile: no header set '${set}'")
    endif()
    list(APPEND headers ${TAVRIN_PCH_${set}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(tavrin_precompile_donor name)
  if(NOT TAVRIN_PCH)
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE Boost::headers nlohmann_json::nlohmann_json Threads::Threads)
  tavrin_precompile(${name} ${ARGN})
endfunction()

function(tavrin_precompile_from target donor)
  if(TAVRIN_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

function(tavrin_precompile_group target group)
  get_property(donor GLOBAL PROPERTY tavrin_pch_group_${group})
  if(donor)
    tavrin_precompile_from(${target} ${donor})
  else()
    tavrin_precompile(${target} ${ARGN})
    set_property(GLOBAL PROPERTY tavrin_pch_group_${group} ${target})
  endif()
endfunction()

# Unity builds: CMake compiles a target's .cpp files in batches, each batch one
# translation unit, so the headers every file includes (the standard library,
# nlohmann/json, GoogleTest, Qt) are parsed once a batch instead of once a
# file; a clean build takes far less processor time. -DTAVRIN_UNITY=OFF builds
# file by file (for example to check that a file includes what it uses).
# A file in a batch shares it with the files before it, so:
#  - helpers in an anonymous namespace (or static) must not clash with another
#    file's of the same target: the compiler reports a redefinition or an
#    ambiguous call. A test file keeps its helpers in a namespace named after
#    the file (tests/core/url_test.cpp: `namespace url_test {`), so that none
#    can see another's; in a library the clashing helper is renamed. Never
#    bridge a clash with `using`: an overload from another file's helpers
#    could then be chosen without a word. A configure with a batch larger
#    than any target (-DTAVRIN_UNITY_BATCH=1000) finds every clash at once;
#    files added later move the batches' borders, so keep them free of all.
#  - the Xlib headers define macros (None, Bool, Status, Success, ...) that
#    break later code. A file that includes <X11/...> or <xcb/...>, or one of
#    our headers that does (found here by the same rule), is compiled on its
#    own, outside the batches, without anyone listing it.
# Files with compile definitions or options of their own are left out of the
# batches by CMake itself.
option(TAVRIN_UNITY "Compile each target's files in batches (unity build)" ON)
# 24 files a batch: a clean build on two cores took 1,612 processor seconds
# against 2,083 with 12; fewer, larger batches leave a many-core machine a
# little less to run side by side, which it does not miss.
set(TAVRIN_UNITY_BATCH 24 CACHE STRING "Files a unity batch holds at most")
set(TAVRIN_UNITY_XLIB_REGEX "#include[ \t]*[<\"](X11/|xcb/)")

# Our headers that include the Xlib headers, found once per configure.
function(tavrin_xlib_headers out)
  get_property(known GLOBAL PROPERTY tavrin_xlib_headers SET)
  if(NOT known)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*.h ${PROJECT_SOURCE_DIR}/device/*.h
         ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/client/*.h ${PROJECT_SOURCE_DIR}/hostkit/*.h
         ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/host/*.h ${PROJECT_SOURCE_DIR}/widget/*.h
         ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.h)
    set(found)
    foreach(header ${headers})
      file(STRINGS ${header} lines REGEX "${TAVRIN_UNITY_XLIB_REGEX}")
      if(lines)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
        list(APPEND found ${relative})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY tavrin_xlib_headers "${found}")
  endif()
  get_property(result GLOBAL PROPERTY tavrin_xlib_headers)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The backends a batch must not mix: a program that calls one function of a
# batch links the whole batch, and with it every library the batch's files
# call. A batch holding the keychain beside the encoder made a program on the
# stand-ins that only read a keychain link x264. A file is of the backends
# whose headers it includes, an outside library's (the patterns below) or one
# of ours whose .cpp in the same target is of a backend (so the file that
# builds every backend is of them all); a target with such files is batched
# per set of backends, the others as before.
set(TAVRIN_UNITY_BACKENDS ffmpeg x264 vips pulse x11)
set(TAVRIN_UNITY_BACKEND_ffmpeg "<(libavcodec|libavutil|libavformat|libswscale|libswresample|vo-aacenc)/")
set(TAVRIN_UNITY_BACKEND_x264 "<x264(_config)?\\.h>")
set(TAVRIN_UNITY_BACKEND_vips "<vips/")
set(TAVRIN_UNITY_BACKEND_pulse "<pulse/")
set(TAVRIN_UNITY_BACKEND_x11 "<(X11|xcb)/")

# The backends a file's own includes name (outside headers only), and the
# project headers it includes: <out>_backends, <out>_headers.
function(tavrin_file_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  set(backends)
  foreach(backend ${TAVRIN_UNITY_BACKENDS})
    if(lines MATCHES "${TAVRIN_UNITY_BACKEND_${backend}}")
      list(APPEND backends ${backend})
    endif()
  endforeach()
  set(headers)
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+/[^\"]+)\"")
      list(APPEND headers ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out}_backends "${backends}" PARENT_SCOPE)
  set(${out}_headers "${headers}" PARENT_SCOPE)
endfunction()

# Sets the UNITY_GROUP of each batched .cpp of the target (`batched`, of
# all its .cpp files `sources`) when one of them is of a backend; leaves the
# target alone otherwise. A file is of the backends of everything it reaches:
# its own outside includes, the project headers it includes (and theirs, in
# turn), and the .cpp of the same target behind each of those headers.
function(tavrin_unity_backend_groups target sources batched_sources)
  set(nodes)
  set(batched)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND nodes ${path})
    string(MAKE_C_IDENTIFIER "${path}" id)
    set(cpp_${id} ON)
    if(source IN_LIST batched_sources)
      list(APPEND batched ${path})
    endif()
  endforeach()
  # Read every file reached once: its own backends and what it leads to.
  set(pending ${nodes})
  set(seen)
  while(pending)
    list(POP_FRONT pending path)
    if(path IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${path})
    string(MAKE_C_IDENTIFIER "${path}" id)
    tavrin_file_includes(${path} file)
    set(backends_${id} ${file_backends})
    set(edges_${id})
    foreach(header ${file_headers})
      if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
        list(APPEND edges_${id} ${PROJECT_SOURCE_DIR}/${header})
        list(APPEND pending ${PROJECT_SOURCE_DIR}/${header})
      endif()
    endforeach()
    string(REGEX REPLACE "\\.h$" ".cpp" twin "${path}")
    string(MAKE_C_IDENTIFIER "${twin}" twin_id)
    if(NOT twin STREQUAL path AND cpp_${twin_id})
      list(APPEND edges_${id} ${twin})
    endif()
  endwhile()
  # Spread the backends along the edges until nothing changes.
  set(changed ON)
  while(changed)
    set(changed OFF)
    foreach(path ${seen})
      string(MAKE_C_IDENTIFIER "${path}" id)
      set(before "${backends_${id}}")
      foreach(next ${edges_${id}})
        string(MAKE_C_IDENTIFIER "${next}" next_id)
        list(APPEND backends_${id} ${backends_${next_id}})
      endforeach()
      if(backends_${id})
        list(REMOVE_DUPLICATES backends_${id})
        list(SORT backends_${id})
      endif()
      if(NOT "${before}" STREQUAL "${backends_${id}}")
        set(changed ON)
      endif()
    endforeach()
  endwhile()
  foreach(path ${batched})
    string(MAKE_C_IDENTIFIER "${path}" id)
    set(own_${id} ${backends_${id}})
  endforeach()
  set(any OFF)
  foreach(path ${batched})
    string(MAKE_C_IDENTIFIER "${path}" id)
    if(own_${id})
      set(any ON)
    endif()
  endforeach()
  if(NOT any)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(path ${batched})
    string(MAKE_C_IDENTIFIER "${path}" id)
    if(own_${id})
      string(REPLACE ";" "_" kind "${own_${id}}")
    else()
      set(kind plain)
    endif()
    if(NOT DEFINED count_${kind})
      set(count_${kind} 0)
    endif()
    math(EXPR batch "${count_${kind}} / ${TAVRIN_UNITY_BATCH}")
    math(EXPR count_${kind} "${count_${kind}} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${kind}_${batch})
  endforeach()
endfunction()

# tavrin_unity(<target>): builds the target in batches, its Xlib files alone,
# no batch mixing backends.
function(tavrin_unity target)
  if(NOT TAVRIN_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVRIN_UNITY_BATCH})
  tavrin_xlib_headers(xlib_headers)
  set(pattern "${TAVRIN_UNITY_XLIB_REGEX}")
  foreach(header ${xlib_headers})
    string(REPLACE "." "\\." header "${header}")
    string(APPEND pattern "|#include[ \t]*\"${header}\"")
  endforeach()
  get_target_property(sources ${target} SOURCES)
  set(cpp)
  set(batched)
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
      file(STRINGS ${source} lines REGEX "${pattern}")
      if(lines)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        list(APPEND batched ${source})
      endif()
      list(APPEND cpp ${source})
    endif()
  endforeach()
  tavrin_unity_backend_groups(${target} "${cpp}" "${batched}")
endfunction()

# tavrin_https_setting(<NAME> <description> <what happens without one> <source>):
# a build setting that names an https:// address (empty by default), handed to
# one source file as the definition <NAME>; anything else is refused with a
# warning and builds as empty.
function(tavrin_https_setting name description without source)
  set(${name} "" CACHE STRING "${description}")
  set(address "${${name}}")
  if(address AND NOT address MATCHES "^https://[^\"\\\\ ]+$")
    message(WARNING "${name} is not an https:// address; ${without}")
    set(address "")
  endif()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS "${name}=\"${address}\"")
endfunction()
