# Version-control facts of the build, fixed at configure time.
find_package(Git QUIET)
set(ZANTIC_GIT_COMMIT "0000000000000000000000000000000000000000")
set(ZANTIC_GIT_REFSPEC "refs/heads/unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _commit MATCHES "^[0-9a-f]+$")
    set(ZANTIC_GIT_COMMIT "${_commit}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _ref OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _ref)
    set(ZANTIC_GIT_REFSPEC "${_ref}")
  endif()
endif()
set(ZANTIC_GIT_DESCRIBE "${PROJECT_VERSION}")
configure_file(${CMAKE_SOURCE_DIR}/core/src/utils/BuildConfig.h.in
  ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
