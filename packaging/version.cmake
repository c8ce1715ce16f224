# The one version of the three programs and their packages, computed when CMake configures:
#   - the project version alone ("0.1.0") for a release: the commit tagged v0.1.0, or a tree
#     without git (a source tarball);
#   - between releases, the project version with the commits since the last v* tag (or since
#     the start, when there is none) and the commit: "0.1.0~git111.gd50f16b" before the
#     release of 0.1.0, "0.1.0+git3.g1234abc" after it; ".dirty" for uncommitted changes.
# The form is a Debian version, so `zuzavadi-log --version` and `dpkg -l` show the same text, and
# dpkg orders builds as they were made (~ sorts before the release, + after it).
set(ZUZ_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --tags --long --match "v[0-9]*" --abbrev=7 --dirty
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE zuz_describe OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zuz_describe_status ERROR_QUIET)
  set(zuz_tag "")
  set(zuz_dirty "")
  if(zuz_describe_status EQUAL 0
     AND zuz_describe MATCHES "^v([0-9][0-9.]*)-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
    set(zuz_tag "${CMAKE_MATCH_1}")
    set(zuz_count "${CMAKE_MATCH_2}")
    set(zuz_hash "${CMAKE_MATCH_3}")
    set(zuz_dirty "${CMAKE_MATCH_4}")
  else()
    # No release tag yet: count every commit.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE zuz_count OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE zuz_count_status ERROR_QUIET)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" describe --always --abbrev=7 --dirty
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE zuz_always OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE zuz_always_status ERROR_QUIET)
    if(zuz_count_status EQUAL 0 AND zuz_always_status EQUAL 0
       AND zuz_always MATCHES "^([0-9a-f]+)(-dirty)?$")
      set(zuz_hash "${CMAKE_MATCH_1}")
      set(zuz_dirty "${CMAKE_MATCH_2}")
    else()
      set(zuz_count "")
    endif()
  endif()
  if(zuz_count STREQUAL "")
    # git is there but cannot read this tree (no commit yet, not a repository): the plain version.
  elseif(zuz_tag STREQUAL PROJECT_VERSION AND zuz_count EQUAL 0)
    set(ZUZ_VERSION "${PROJECT_VERSION}")
  elseif(zuz_tag STREQUAL PROJECT_VERSION)
    set(ZUZ_VERSION "${PROJECT_VERSION}+git${zuz_count}.g${zuz_hash}")
  else()
    set(ZUZ_VERSION "${PROJECT_VERSION}~git${zuz_count}.g${zuz_hash}")
  endif()
  if(zuz_dirty AND NOT zuz_count STREQUAL "")
    string(APPEND ZUZ_VERSION ".dirty")
  endif()
endif()
message(STATUS "ZuzavadI version ${ZUZ_VERSION}")
