# Installs the browser test's npm packages from the committed lock file
# into DIR (the build tree's copy of tests/browser), once per lock file:
#   cmake -DNPM=npm -DDIR=build/dev/tests/browser -P npm_ci.cmake
set(_stamp ${DIR}/node_modules/.installed-from-package-lock.json)
if(EXISTS ${_stamp})
  file(SHA256 ${DIR}/package-lock.json _lock)
  file(SHA256 ${_stamp} _installed)
  if(_lock STREQUAL _installed)
    message(STATUS "npm packages up to date in ${DIR}/node_modules")
    return()
  endif()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${DIR} (${_result}): the browser test needs the npm registry once")
endif()
file(COPY_FILE ${DIR}/package-lock.json ${_stamp})
