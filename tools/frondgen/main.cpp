// frondgen: writes the shipped picture, frond.pak, to the file named.
#include <stdio.h>
#include <string.h>

#include <cerrno>

#include "frond.h"

// Paints the picture in memory and writes it to the one path given, returning 0 on success or for
// help, 2 for wrong arguments and 1 when the write fails.
int main(int argc, char **argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf(
        "Usage: frondgen OUT\n"
        "Paints the fern picture behind the stars and writes it to OUT as an\n"
        "IFF ILBM (320 x 200, 256 colours). The same bytes on every run.\n");
    return 0;
  }
  // A leading dash is refused, so a mistyped option does not become a file name.
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "Usage: frondgen OUT (frondgen --help for more)\n");
    return 2;
  }
  const ilbm::Bytes bytes = frond::file();
  if (!ilbm::writeFile(argv[1], bytes)) {
    fprintf(stderr, "frondgen: cannot write %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  return 0;
}
