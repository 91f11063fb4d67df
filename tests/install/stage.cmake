# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh staging folder: cmake -DSTAGE=... -DBUILD=... -P stage.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "staging install failed: ${rc}")
endif()
