# StarsSite.cmake: what the page knows of its site: the programs that may run
# first (the chooser's, program='s), those that only another runs, and the
# files of its DOS folder. Each module and file of the site is declared here
# as it is added; once every folder has declared its own, the list is
# written into the site as site.js, which the page reads before its script.
# Over an installed web kit, the kit's own site (its list included) is the
# start, and the program's build adds to it.
include_guard(GLOBAL)

set(STARS_SITE_LIST ${CMAKE_BINARY_DIR}/stars_site/site.js)

# _stars_site_add(FIRST|CHILD|FILES <name>)
function(_stars_site_add kind name)
  set_property(GLOBAL APPEND PROPERTY STARS_SITE_${kind} ${name})
endfunction()

# stars_add_web_files(<files...>): files of the page's DOS folder, fetched
# with the page, for the programs to open by name.
function(stars_add_web_files)
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET file FILENAME name)
    add_custom_command(
      OUTPUT ${STARS_SITE_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${STARS_SITE_DIR}/${name}
      DEPENDS ${file}
      COMMENT "Copying ${name} into the site"
      VERBATIM)
    add_custom_target(stars_site_file_${name} ALL DEPENDS ${STARS_SITE_DIR}/${name})
    _stars_site_add(FILES ${name})
  endforeach()
endfunction()

# The list as the page reads it: one JavaScript object, whose JSON CMake
# reads back from a kit's site.
function(_stars_write_site_list)
  set(json "{}")
  foreach(kind IN ITEMS FIRST CHILD FILES)
    set(names)
    if(STARS_WEB_KIT_SITE_DIR AND EXISTS ${STARS_WEB_KIT_SITE_DIR}/site.js)
      file(READ ${STARS_WEB_KIT_SITE_DIR}/site.js kit)
      string(REGEX REPLACE "^[^{]*({.*})[^}]*$" "\\1" kit "${kit}")
      string(JSON count LENGTH "${kit}" ${kind})
      if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
          string(JSON name GET "${kit}" ${kind} ${i})
          list(APPEND names ${name})
        endforeach()
      endif()
    endif()
    get_property(own GLOBAL PROPERTY STARS_SITE_${kind})
    list(APPEND names ${own})
    list(REMOVE_DUPLICATES names)
    set(array "[]")
    set(i 0)
    foreach(name IN LISTS names)
      string(JSON array SET "${array}" ${i} "\"${name}\"")
      math(EXPR i "${i} + 1")
    endforeach()
    string(JSON json SET "${json}" ${kind} "${array}")
  endforeach()
  file(CONFIGURE OUTPUT ${STARS_SITE_LIST} CONTENT
       "// The site's programs and its DOS folder's files, as its build declared them.\nvar starsSite = ${json};\n")
  # Over a kit, what this build puts into the site goes in after the kit's site.
  if(TARGET stars_site)
    get_property(files GLOBAL PROPERTY STARS_SITE_FILES)
    foreach(name IN LISTS files)
      add_dependencies(stars_site_file_${name} stars_site)
    endforeach()
    add_dependencies(stars_site_list stars_site)
  endif()
endfunction()

# Written at the end of the configuration, and copied into the site at every
# build: over a kit, after the kit's own site, whose list it replaces (a
# copy that only followed the dates would find the kit's newer).
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _stars_write_site_list)
add_custom_target(stars_site_list ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${STARS_SITE_LIST} ${STARS_SITE_DIR}/site.js
  BYPRODUCTS ${STARS_SITE_DIR}/site.js
  COMMENT "Writing the site's list"
  VERBATIM)
