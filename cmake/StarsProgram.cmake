# StarsProgram.cmake: stars_add_program, the one way a program of this PC is
# declared, in this tree and in a project of its own over the installed kit
# (find_package(stars)). What it makes depends on the build it is called in.
include_guard(GLOBAL)

set(STARS_PROGRAM_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/StarsWeb.cmake)
elseif(STARS_DOS)
  include(${CMAKE_CURRENT_LIST_DIR}/StarsDos.cmake)
endif()

# stars_add_program(<name> <sources...>
#                   [STACK <bytes>]          DOS stack (default 4096)
#                   [MAN_SECTION <n>]        the man page's section (default 1)
#                   [SUMMARY <text>]         the man page's NAME line
#                   [MAN_INCLUDE <file>]     help2man sections to add to the page
#                   [CHILD]                  on the page, only run by another program
#                   [NO_DOS] [NO_INSTALL])
#
# Every program so declared is listed in the global property STARS_PROGRAMS.
#
# From one call:
# - a hosted build: the executable <name>, which runs in the window, the
#   terminal, headless or under pcrun; its man page made from its --help
#   (when help2man is there); its install rules;
# - with the DOS toolchain: <name>.exe beside it (target <name>_exe), when
#   the sources keep the freestanding rules;
# - an Emscripten build: the page's module <name>.wasm in the site folder.
function(stars_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "CHILD;NO_DOS;NO_INSTALL"
                        "STACK;MAN_SECTION;SUMMARY;MAN_INCLUDE" "")
  set(sources)
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND sources ${source})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "stars_add_program(${name}): no sources given")
  endif()
  if(NOT ARG_STACK)
    set(ARG_STACK 4096)
  endif()
  if(NOT ARG_MAN_SECTION)
    set(ARG_MAN_SECTION 1)
  endif()
  if(NOT ARG_SUMMARY)
    set(ARG_SUMMARY "a program for the stars PC")
  endif()

  if(EMSCRIPTEN)
    if(ARG_CHILD)
      set(role CHILD)
    else()
      set(role FIRST)
    endif()
    # Built without exceptions and RTTI where the sources allow it, as on DOS.
    set(flags ${STARS_FREESTANDING_FLAGS})
    foreach(source IN LISTS sources)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${STARS_FREESTANDING_FLAGS}
                              -I${CMAKE_CURRENT_SOURCE_DIR} -I${STARS_INCLUDE_DIR}
                              -fsyntax-only ${source}
                      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(flags)
        break()
      endif()
    endforeach()
    _stars_web_module(${name} ${role} ${STARS_SITE_DIR} "${flags}" ${sources})
    target_compile_features(${name} PRIVATE cxx_std_20)
    set_property(GLOBAL APPEND PROPERTY STARS_PROGRAMS ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # Over the installed web kit, the page and its files go into the site too.
    if(STARS_WEB_KIT_SITE_DIR AND NOT TARGET stars_site)
      add_custom_target(stars_site ALL
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${STARS_WEB_KIT_SITE_DIR} ${STARS_SITE_DIR}
        COMMENT "Copying the page into the site"
        VERBATIM)
    endif()
    return()
  endif()

  # A DOS build only of sources that keep the freestanding rules; the others
  # are built for the hosted PC as the C++ they are, and their DOS build is
  # refused here, with the rule they break.
  set(dos OFF)
  set(flags)
  if(STARS_DOS AND NOT ARG_NO_DOS)
    stars_freestanding_verdict(broken ${name}
                               "${STARS_DOS_CXX_FLAGS};-I${STARS_DOS_INCLUDE_DIR};-I${CMAKE_CURRENT_SOURCE_DIR}"
                               ${sources})
    if(broken)
      message(NOTICE "${name}: no ${name}.exe, as ${broken}")
    else()
      set(dos ON)
      set(flags ${STARS_FREESTANDING_FLAGS})
    endif()
  endif()

  add_executable(${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY STARS_PROGRAMS ${name})
  # Over the installed kit, the program is told the kit's module folder (the
  # window, the recorder), which is neither beside it nor beside its install.
  if(STARS_KIT_MODULE_DIR)
    set(kit_source ${CMAKE_BINARY_DIR}/stars_kit/module_folder.cpp)
    file(CONFIGURE OUTPUT ${kit_source} CONTENT [[
// Made by stars_add_program: where the program finds the kit's modules.
extern "C" const char *starsKitModuleFolder() { return "@STARS_KIT_MODULE_DIR@"; }
]] @ONLY)
    target_sources(${name} PRIVATE ${kit_source})
  endif()
  # C++20, as the DOS build and the page's module compile it.
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_compile_options(${name} PRIVATE ${flags})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE stars::platform_hosted)

  # The .exe goes beside the hosted program, where pcrun and the programs
  # themselves look for the programs they run.
  set(folder ${CMAKE_CURRENT_BINARY_DIR})
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
  if(dos)
    stars_add_dos_executable(${name} STACK ${ARG_STACK} SOURCES ${sources}
                             INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_DIRECTORY ${folder})
  endif()

  _stars_program_man_page(${name} ${ARG_MAN_SECTION} "${ARG_SUMMARY}" "${ARG_MAN_INCLUDE}"
                          ${ARG_NO_INSTALL})

  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(TARGET ${name}_exe)
      set(destination ${STARS_PROGRAM_DOS_DESTINATION})
      if(NOT destination)
        set(destination ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/dos)
      endif()
      install(FILES ${folder}/${name}.exe DESTINATION ${destination})
    endif()
  endif()
endfunction()

# The man page <name>.<section>.gz, made by help2man from the program's
# --help and --version, so that it says what the program says; installed
# unless no_install.
function(_stars_program_man_page name section summary include no_install)
  if(NOT STARS_MANPAGES)
    return()
  endif()
  find_program(STARS_HELP2MAN help2man)
  if(NOT STARS_HELP2MAN)
    message(STATUS "${name}: no man page, as help2man is not there (Debian: help2man)")
    return()
  endif()
  find_program(STARS_GZIP gzip REQUIRED)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.${section})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)  # a Makefile build makes no folder for it
  set(extra)
  set(depends)
  if(include)
    cmake_path(ABSOLUTE_PATH include BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(extra --include=${include})
    set(depends ${include})
  endif()
  if(PROJECT_VERSION)
    set(version ${PROJECT_VERSION})
  else()
    set(version ${STARS_VERSION})
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env DISPLAY= WAYLAND_DISPLAY= STARS_PC_FD=
            STARS_MAN_PROGRAM=$<TARGET_FILE:${name}>
            ${STARS_HELP2MAN} --no-info --no-discard-stderr --section=${section}
            "--name=${summary}" "--source=${PROJECT_NAME} ${version}" "--manual=${PROJECT_NAME}"
            ${extra} --output=${page} ${STARS_PROGRAM_CMAKE_DIR}/help-for-man.sh
    COMMAND ${STARS_GZIP} -9nf ${page}
    DEPENDS ${name} ${depends} ${STARS_PROGRAM_CMAKE_DIR}/help-for-man.sh
    COMMENT "Making the man page ${name}(${section})"
    VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${page}.gz)
  if(NOT no_install)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()
