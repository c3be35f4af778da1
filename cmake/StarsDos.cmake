# StarsDos.cmake: the DOS executables, in this tree and over the installed
# kit. The compiler makes 32-bit code that runs in real mode (-m16); ld lays
# it out with the start-up and the runtime in one 64 KiB segment and writes
# the MZ header (dos.ld); objcopy turns that into the .exe file.
#
# Set before it is included:
#   STARS_DOS_INCLUDE_DIR      the folder of platform.h
#   STARS_DOS_RUNTIME_OBJECTS  the start-up (first), the DOS backend and the runtime
#   STARS_DOS_LINKER_SCRIPT    dos.ld
#   STARS_DOS_RUNTIME_TARGET   the target that builds the objects (in this tree)
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/StarsFreestanding.cmake)

find_program(STARS_NASM nasm)
find_program(STARS_LD ld)
find_program(STARS_OBJCOPY objcopy)

# The only standard header a DOS program has: the compiler's own stdint.h,
# in a folder of its own so that -nostdinc leaves nothing else in reach.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE _stars_compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(STARS_DOS_STDINT_DIR ${CMAKE_BINARY_DIR}/dos/include)
file(CONFIGURE OUTPUT ${STARS_DOS_STDINT_DIR}/stdint.h
     CONTENT "#include \"${_stars_compiler_include}/stdint.h\"\n")

set(STARS_DOS_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -nostdinc
  -isystem ${STARS_DOS_STDINT_DIR} -mgeneral-regs-only
  -fno-pic -fno-pie -Os -fno-asynchronous-unwind-tables -fno-stack-protector
  -fcf-protection=none -fno-threadsafe-statics -ffunction-sections -fdata-sections
  ${STARS_WARNING_FLAGS})

# stars_add_dos_executable(<name> STACK <bytes> SOURCES <c++ files...>
#                          [ASM_SOURCES <nasm files...>] [INCLUDES <dirs...>]
#                          [OUTPUT_DIRECTORY <dir>])
# Builds <name>.exe from the sources and the backend; a target <name>_exe
# builds it as part of ALL. The stack size goes into the MZ header's memory
# request, which asks DOS for the image, its static storage and the stack.
# Each source compiles through dos-compile.sh, so that a rule broken
# after the configuration fails with the same line as at the configuration.
function(stars_add_dos_executable name)
  cmake_parse_arguments(ARG "" "STACK;OUTPUT_DIRECTORY" "SOURCES;ASM_SOURCES;INCLUDES" ${ARGN})
  if(NOT ARG_STACK)
    message(FATAL_ERROR "stars_add_dos_executable(${name}): STACK is required")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(work ${CMAKE_BINARY_DIR}/dos/${name})
  # Made now: a Makefile build (unlike Ninja) makes no folder for an output.
  file(MAKE_DIRECTORY ${work})
  set(flags ${STARS_DOS_CXX_FLAGS} -I${STARS_DOS_INCLUDE_DIR})
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND flags -I${dir})
  endforeach()

  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(base ${source} NAME_WE)
    set(object ${work}/${base}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND sh ${STARS_DOS_COMPILE} ${CMAKE_CXX_COMPILER} ${CMAKE_NM} ${source} ${object}
              ${object}.d ${flags}
      DEPENDS ${source} ${STARS_DOS_COMPILE}
      DEPFILE ${object}.d
      COMMENT "Compiling ${base}.cpp for DOS (${name}.exe)"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(asm_objects)
  foreach(source IN LISTS ARG_ASM_SOURCES)
    if(NOT STARS_NASM)
      message(FATAL_ERROR "${name}.exe: its assembly sources need nasm (Debian: nasm)")
    endif()
    get_filename_component(base ${source} NAME_WE)
    set(object ${work}/${base}.asm.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${STARS_NASM} -f elf32 ${source} -o ${object}
      DEPENDS ${source}
      COMMENT "Assembling ${base}.asm for DOS (${name}.exe)"
      VERBATIM)
    list(APPEND asm_objects ${object})
  endforeach()

  # The start-up goes first: it has to open the image at 100h; the backend
  # and the runtime follow the program.
  list(GET STARS_DOS_RUNTIME_OBJECTS 0 start)
  list(SUBLIST STARS_DOS_RUNTIME_OBJECTS 1 -1 backend)
  set(exe ${ARG_OUTPUT_DIRECTORY}/${name}.exe)
  set(elf ${work}/${name}.elf)
  add_custom_command(
    OUTPUT ${elf} ${exe}
    COMMAND ${STARS_LD} -m elf_i386 -nostdlib --no-dynamic-linker --no-warn-rwx-segments --gc-sections
            -T ${STARS_DOS_LINKER_SCRIPT} --defsym=__stack_size=${ARG_STACK} -Map=${work}/${name}.map
            -o ${elf} ${start} ${asm_objects} ${objects} ${backend}
    COMMAND ${STARS_OBJCOPY} -O binary ${elf} ${exe}
    DEPENDS ${STARS_DOS_RUNTIME_OBJECTS} ${asm_objects} ${objects} ${STARS_DOS_LINKER_SCRIPT}
    COMMENT "Linking ${name}.exe"
    VERBATIM)
  # Not DEPENDS on the .exe itself: CMake would take "stars.exe" for the
  # hosted target "stars".
  add_custom_target(${name}_exe ALL DEPENDS ${elf})
  if(STARS_DOS_RUNTIME_TARGET)
    add_dependencies(${name}_exe ${STARS_DOS_RUNTIME_TARGET})
  endif()
endfunction()
