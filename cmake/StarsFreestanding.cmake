# StarsFreestanding.cmake: whether a program's sources keep the rules of a
# DOS program (no heap, no exceptions, no RTTI, no floating point, no header
# beyond <stdint.h> and platform.h), decided by dos-compile.sh, which compiles
# each as the DOS build does. The configuration asks here, so that a program
# that breaks a rule gets no DOS build and one line that says why; the DOS
# build compiles through the same script, so that a rule broken after the
# configuration fails with the same line rather than at the link.
include_guard(GLOBAL)
set(STARS_DOS_COMPILE ${CMAKE_CURRENT_LIST_DIR}/dos-compile.sh)

# What a verdict was reached on: the compiler, the flags and the content of
# every file the compile read (the list in depfile, as the compiler wrote it).
function(_stars_freestanding_fingerprint out depfile flags)
  file(READ ${depfile} deps)
  string(REGEX REPLACE "^[^:]*:" "" deps "${deps}")
  string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
  string(REGEX REPLACE "[ \t\n]+" ";" deps "${deps}")
  set(fingerprint "${CMAKE_CXX_COMPILER}|${flags}")
  foreach(dep IN LISTS deps)
    if(dep AND EXISTS ${dep})
      file(SHA256 ${dep} hash)
      string(APPEND fingerprint "|${dep}=${hash}")
    elseif(dep)
      string(APPEND fingerprint "|${dep}=gone")
    endif()
  endforeach()
  string(SHA256 fingerprint "${fingerprint}")
  set(${out} ${fingerprint} PARENT_SCOPE)
endfunction()

# Sets out to the first rule that the sources (absolute paths) break, as one
# line, or to nothing. A verdict is kept in the build folder with the files
# its compile read, and taken again while none of them has changed.
function(stars_freestanding_verdict out name flags)
  set(work ${CMAKE_BINARY_DIR}/freestanding/${name})
  file(MAKE_DIRECTORY ${work})
  foreach(source IN LISTS ARGN)
    string(SHA256 id "${source}")
    string(SUBSTRING ${id} 0 16 id)
    set(stamp ${work}/${id})
    if(EXISTS ${stamp}.d AND EXISTS ${stamp}.verdict)
      _stars_freestanding_fingerprint(fingerprint ${stamp}.d "${flags}")
      file(STRINGS ${stamp}.verdict kept)
      list(GET kept 0 kept_fingerprint)
      if(kept_fingerprint STREQUAL fingerprint)
        list(LENGTH kept length)
        if(length GREATER 1)
          list(GET kept 1 rule)
          set(${out} "${rule}" PARENT_SCOPE)
          return()
        endif()
        continue()
      endif()
    endif()
    file(REMOVE ${stamp}.d)
    execute_process(COMMAND sh ${STARS_DOS_COMPILE} ${CMAKE_CXX_COMPILER} ${CMAKE_NM} ${source}
                            ${stamp}.o ${stamp}.d ${flags}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE said)
    # Only a broken rule refuses the DOS build: a source that does not compile
    # for another reason keeps it, so that the build shows the compiler's errors.
    set(rule "")
    if(NOT status EQUAL 0 AND said MATCHES "No DOS build: ([^\n]*)\\.")
      set(rule "${CMAKE_MATCH_1}")
    endif()
    # A failed compile may leave no list of what it read: the source alone then.
    if(NOT EXISTS ${stamp}.d)
      file(WRITE ${stamp}.d "${stamp}.o: ${source}\n")
    endif()
    _stars_freestanding_fingerprint(fingerprint ${stamp}.d "${flags}")
    file(WRITE ${stamp}.verdict "${fingerprint}\n${rule}\n")
    if(rule)
      set(${out} "${rule}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
