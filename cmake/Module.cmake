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
# with one switch.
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
