# freestanding_rules.cmake: the DOS compile of a source names the one rule
# the source breaks, and takes a source that keeps them all. Run by ctest:
#   cmake -DSCRIPT=cmake/dos-compile.sh -DCOMPILER=... -DNM=...
#         -DFLAGS=a|b|c -DWORK=<folder> -P freestanding_rules.cmake

# A case: its name, the source, and what the line says of the file after
# "No DOS build: <file> " (nothing: the source is taken).
string(REPLACE "|" ";" flags "${FLAGS}")
set(index 0)
function(expect name text wanted)
  math(EXPR index "${index} + 1")
  set(index ${index} PARENT_SCOPE)
  set(source ${WORK}/case${index}.cpp)
  set(object ${WORK}/case${index}.o)
  file(REMOVE ${object})
  file(WRITE ${source} "${text}")
  execute_process(COMMAND sh ${SCRIPT} ${COMPILER} ${NM} ${source} ${object} "" ${flags}
                  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said)
  string(REGEX MATCH "No DOS build: [^\n]*" line "${said}")
  if(wanted STREQUAL "")
    if(NOT status EQUAL 0 OR NOT EXISTS ${object})
      message(SEND_ERROR "${name}: refused: ${said}")
    endif()
  elseif(status EQUAL 0 OR NOT line MATCHES "^No DOS build: case${index}\\.cpp ${wanted}")
    message(SEND_ERROR "${name}: wanted \"case${index}.cpp ${wanted}\", got (${status}): ${said}")
  elseif(EXISTS ${object})
    message(SEND_ERROR "${name}: refused, but left its object behind for the link")
  endif()
endfunction()

expect("static storage and integers" [[
#include <stdint.h>
#include "platform.h"
static uint8_t cells[64];
uint8_t at(int i) { return cells[i] + uint8_t(i / 3); }
]] "")
expect("new" [[int *grab() { return new int[8]; }]] "uses the heap")
expect("delete" [[struct A { int a; }; void drop(A *a) { delete a; }]] "uses the heap")
expect("malloc" [[extern "C" void *malloc(unsigned); void *grab() { return malloc(8); }]]
       "uses the heap")
expect("float" [[int half(int a) { float x = a; return int(x * 0.5f); }]] "uses floating point")
expect("double compared" [[bool over(double a) { return a > 1.0; }]] "uses floating point")
expect("throw" [[int check(int a) { if (a < 0) throw a; return a; }]] "uses exceptions")
expect("catch" [[int guard(int (*f)()) { try { return f(); } catch (...) { return 0; } }]]
       "uses exceptions")
expect("dynamic_cast" [[
struct A { virtual ~A(); };
struct B : A {};
bool isB(A *a) { return dynamic_cast<B *>(a); }
]] "uses RTTI")
expect("a header of the standard library" [[#include <vector>
int f() { return 0; }]] "includes <vector>")
expect("a header of the C library" [[#include <stdio.h>
int f() { return 0; }]] "includes <stdio.h>")
expect("a static object with a destructor" [[struct Held { ~Held(); }; Held held;]]
       "has a static object with a destructor")
