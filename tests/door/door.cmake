# The program's door (jet/CMakeLists.txt, JET_PROGRAM_HEADERS): compiled
# with the include path of the program's libraries, a file that includes a
# program header and the facade's headers compiles, and one that includes
# any other engine header does not, for want of the header. Also checks that
# the list is what the facade includes, no more and no less.
#
# cmake -DCXX=compiler -DINCLUDES=dir|dir... -DDOOR=header|header...
#       -DSOURCE_DIR=project -DWORK=scratch folder -P door.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" door "${DOOR}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS includes)
  list(APPEND flags "-I${dir}")
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# The list is the closure of the facade's includes.
set(reached "")
set(pending database.h)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST reached)
    continue()
  endif()
  list(APPEND reached ${header})
  file(STRINGS ${SOURCE_DIR}/jet/${header} lines REGEX "^#include \"jet/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"jet/([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()
foreach(header IN LISTS reached)
  if(NOT header IN_LIST door)
    string(APPEND failures "jet/${header} is included by the facade but is not in JET_PROGRAM_HEADERS\n")
  endif()
endforeach()
foreach(header IN LISTS door)
  if(NOT header IN_LIST reached)
    string(APPEND failures "jet/${header} is in JET_PROGRAM_HEADERS but the facade does not include it\n")
  endif()
endforeach()

# A program file that includes every header of the door compiles.
set(probe ${WORK}/door_open.cpp)
set(text "#include \"jobs/purge.h\"\n")
foreach(header IN LISTS door)
  string(APPEND text "#include \"jet/${header}\"\n")
endforeach()
file(WRITE ${probe} "${text}")
execute_process(COMMAND ${CXX} ${flags} ${probe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "the facade's headers do not compile from the program:\n${out}\n")
endif()

# Each other engine header is out of its reach (the builder's, the write
# session's, the pager's, ...).
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/jet ${SOURCE_DIR}/jet/*.h)
set(closed 0)
foreach(header IN LISTS headers)
  if(header IN_LIST door)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER ${header} name)
  set(probe ${WORK}/${name}.cpp)
  file(WRITE ${probe} "#include \"jobs/purge.h\"\n#include \"jet/${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${probe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    string(APPEND failures "a program file that includes jet/${header} compiles\n")
  elseif(NOT out MATCHES "jet/${header}'? ?(: No such file|file not found)")
    string(APPEND failures "a program file that includes jet/${header} fails for another reason:\n${out}\n")
  else()
    math(EXPR closed "${closed} + 1")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH door open)
message(STATUS "the program sees ${open} engine headers; ${closed} others do not compile from it")
