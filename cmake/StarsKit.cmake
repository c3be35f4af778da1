# StarsKit.cmake: what the hosted build and the Emscripten build install
# alike for the kit (component dev): platform.h, the CMake package and
# stars_add_program. Both builds may install into one prefix: the package's
# files are the same from either, and each adds the targets of its own
# (starsTargets.cmake from the hosted build, packaging/; starsWebTargets.cmake
# from the web build, platform/web/).
install(FILES ${CMAKE_SOURCE_DIR}/platform/platform.h DESTINATION ${STARS_KIT_INCLUDE_DIR}
        COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/starsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/starsConfig.cmake INSTALL_DESTINATION ${STARS_KIT_CMAKE_DIR}
  PATH_VARS STARS_KIT_INCLUDE_DIR STARS_KIT_DOS_DIR STARS_KIT_WEB_DATA_DIR STARS_INSTALL_MODULE_DIR)
# Not tied to the size of a pointer, which differs between the two builds.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/starsConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/kit/starsConfig.cmake ${CMAKE_BINARY_DIR}/kit/starsConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/StarsProgram.cmake ${CMAKE_SOURCE_DIR}/cmake/StarsDos.cmake
              ${CMAKE_SOURCE_DIR}/cmake/StarsFreestanding.cmake ${CMAKE_SOURCE_DIR}/cmake/StarsWeb.cmake
              ${CMAKE_SOURCE_DIR}/cmake/StarsSite.cmake
        DESTINATION ${STARS_KIT_CMAKE_DIR} COMPONENT dev)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/cmake/dos-compile.sh ${CMAKE_SOURCE_DIR}/cmake/help-for-man.sh
        DESTINATION ${STARS_KIT_CMAKE_DIR} COMPONENT dev)
