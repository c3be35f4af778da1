# cpack_config.cmake: read by cpack (CPACK_PROJECT_CONFIG_FILE), once the
# binaries are built. The stars package's Depends from the programs'
# binaries, and its Recommends from the modules' (the window's SDL2, the
# recorder's FFmpeg), by dpkg-shlibdeps, which leaves out of Recommends what
# Depends already has.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# Each package's description opens with its own synopsis: CPack's summary,
# which it would put in front of both, is left at its default, which it does not.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
if(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS)
  return()
endif()
find_program(STARS_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps reads the package's name from a debian/control of its own.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
if(NOT CPACK_TOPLEVEL_DIRECTORY)
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
endif()
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "Source: stars\n\nPackage: stars\nArchitecture: any\n")
set(args)
foreach(file IN LISTS CPACK_STARS_DEPENDS_FILES)
  list(APPEND args -e${file})
endforeach()
if(CPACK_STARS_RECOMMENDS_FILES)
  list(APPEND args -dRecommends)
  foreach(file IN LISTS CPACK_STARS_RECOMMENDS_FILES)
    list(APPEND args -e${file})
  endforeach()
endif()
execute_process(COMMAND ${STARS_DPKG_SHLIBDEPS} -O ${args} WORKING_DIRECTORY ${work}
                RESULT_VARIABLE status OUTPUT_VARIABLE fields ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
if(fields MATCHES "shlibs:Depends=([^\n]*)")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
if(fields MATCHES "shlibs:Recommends=([^\n]*)")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
endif()
