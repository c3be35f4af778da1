# StarsWeb.cmake: the page's modules, in this tree's Emscripten build and over
# an installed web kit. Each program is a wasm module of its own with the PC
# inside (stars::platform_web), built standalone: it imports just what the
# page's script gives (STARS_WEB_IMPORTS, imports.js) and exports what the
# page calls.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/StarsSite.cmake)

# What the page calls. The waits are Asyncify imports, so that a program
# waiting for a retrace or a key gives the browser its turn. Asyncify
# instruments the functions that can reach them through direct calls; the
# PC's calls to its Host are direct after link-time optimisation (one Host
# in the program). The only indirect calls left are to interrupt handlers,
# which may not wait, so Asyncify is told to ignore indirect calls.
#
# Every program runs as a child; the page's first program also sets the
# machine up and reports the run's end.
set(STARS_WEB_CHILD_EXPORTS
  web_buffer web_buffer_size web_async_buffer web_async_buffer_size web_set_tail web_main
  web_machine web_machine_size web_key web_frame web_presented web_divide_handler web_bell)
set(STARS_WEB_FIRST_EXPORTS ${STARS_WEB_CHILD_EXPORTS} web_configure web_text web_end_run
                            web_frames web_frame_span_ns web_display_figure)
foreach(role IN ITEMS CHILD FIRST)
  list(TRANSFORM STARS_WEB_${role}_EXPORTS PREPEND _ OUTPUT_VARIABLE exports)
  list(JOIN exports "," STARS_WEB_${role}_EXPORT_LIST)
endforeach()

# _stars_web_module(<name> FIRST|CHILD <output folder> <compile flags> <sources...>)
function(_stars_web_module name role folder flags)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${flags} ${STARS_WEB_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE stars::platform_web)
  target_link_options(${name} PRIVATE ${STARS_WEB_COMPILE_OPTIONS}
    -sSTANDALONE_WASM --no-entry -sFILESYSTEM=0 -sMALLOC=emmalloc -sINITIAL_MEMORY=8388608
    -sTOTAL_STACK=65536
    # host.h's functions are the module's imports; anything else undefined is
    # an error of the link.
    --js-library=${STARS_WEB_IMPORTS}
    # The C library's routines that link-time code generation may call anew
    # (memcmp for a comparison of a few bytes) are taken in before it runs.
    -Wl,-u,memcmp
    -sASYNCIFY -sASYNCIFY_IMPORTS=[web_host_sleep,web_host_wait_key,web_host_yield,web_host_exec]
    -sASYNCIFY_IGNORE_INDIRECT
    -sEXPORTED_FUNCTIONS=${STARS_WEB_${role}_EXPORT_LIST})
  set_target_properties(${name} PROPERTIES SUFFIX .wasm RUNTIME_OUTPUT_DIRECTORY ${folder}
                                           LINK_DEPENDS ${STARS_WEB_IMPORTS})
  if(folder STREQUAL STARS_SITE_DIR)
    _stars_site_add(${role} ${name})
  endif()
endfunction()

# stars_add_web_program(<name> FIRST|CHILD <output folder> <sources...>): the
# module <name>.wasm of freestanding sources (no exceptions, no RTTI). FIRST:
# one the page may run first (it has every export a child has too).
function(stars_add_web_program name role folder)
  _stars_web_module(${name} ${role} ${folder} "${STARS_FREESTANDING_FLAGS}" ${ARGN})
endfunction()
