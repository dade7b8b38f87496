# Checks that every file of src/ includes headers of its own room and of the rooms the
# layer table allows it, and nothing else. Run as a script:
#   cmake -DSOURCE_DIR=<checkout> -DSTAMP=<file> -P check_layers.cmake
# It fails, and with it the build, naming each include that reaches where it may not.
# It also fails on any use of long double outside the two headers of the extended type
# (and the deep views' library, see below):
# long double is the x87's 80-bit format only on x86, so every extended evaluation
# must go through kernel::Extended, which is the software model of that format where
# long double is something else.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/layers.cmake)
set(violations "")
file(GLOB rooms RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(room ${rooms})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${room})
    continue()
  endif()
  if(NOT room IN_LIST VEXAPLOT_LAYERS)
    string(APPEND violations "  src/${room}/ is a room the layer table does not know\n")
    continue()
  endif()
  set(allowed ${room} ${VEXAPLOT_LAYER_${room}})
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${room}/*.h ${SOURCE_DIR}/src/${room}/*.cpp
       ${SOURCE_DIR}/src/${room}/*.inc)
  foreach(path ${files})
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a file of the same folder
      endif()
      string(REGEX REPLACE "/.*" "" target_room "${header}")
      if(NOT target_room IN_LIST allowed)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${path})
        string(APPEND violations "  ${shown} includes ${header}: room ${room} may include only: ${allowed}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that reach outside their layer:\n${violations}")
endif()

set(extended_headers kernel/portable_extended.h kernel/x87_float.h)
set(long_doubles "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/src/*.inc)
foreach(file ${files})
  if(file IN_LIST extended_headers)
    continue()
  endif()
  # The deep views' library computes with MPFR and uses long double for its wide
  # exponent range in error bounds, not as the program's x87 arithmetic; it is built
  # only natively, where MPFR is.
  if(file MATCHES "^deep/")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "long[ \t]+double")
  foreach(line ${lines})
    # A mention in a comment is no use of the type.
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "long[ \t]+double")
      string(STRIP "${line}" shown)
      string(APPEND long_doubles "  src/${file}: ${shown}\n")
    endif()
  endforeach()
endforeach()
if(long_doubles)
  message(FATAL_ERROR "long double outside the extended type (use kernel::Extended):\n"
                      "${long_doubles}")
endif()
file(WRITE ${STAMP} "layers checked\n")
