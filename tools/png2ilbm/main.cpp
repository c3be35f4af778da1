// png2ilbm: makes a picture for the demo from a PNG, written as an IFF ILBM
// that the loader shows.
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "convert.h"
#include "hosted/base/whole_file.h"

namespace {

// Printed both after an error and after the long help, so it has to end with a newline.
constexpr const char kUsage[] =
    "Usage: png2ilbm [--background=WHICH] [--fit=HOW] [--sky-at=X,Y] [--not-sky-at=X,Y]\n"
    "                [--no-dither] IN.png OUT.iff\n";

// The limits are written out as text here: 8192, 191, 128 and 16 have to follow kMaxSide,
// kMaxColours, kOpaque and kBlackBelow in convert.h when those change.
constexpr const char kHelp[] =
    "Turns a PNG into a picture for the stars demo: an IFF ILBM of 320 x 200\n"
    "pixels in 256 colours (8 planes, ByteRun1) that picdraw shows. Name the\n"
    "result frond.pak and put it beside stars to fly the stars past it.\n"
    "\n"
    "Size: a 320 x 200 PNG is taken pixel for pixel. Any other size (up to\n"
    "8192 a side) is taken to have square pixels and fitted to the 4:3\n"
    "screen, keeping its shape and centred, as --fit says. Each screen pixel\n"
    "is the average of the area of the PNG it covers (a palette PNG whose\n"
    "colours are kept takes the PNG pixel at its centre instead).\n"
    "  --fit=contain  all of the picture, with colour-0 bands beside it or\n"
    "                 above and below it (the default, but with sky)\n"
    "  --fit=cover    the whole screen, the picture's overflow cut off\n"
    "                 equally on both sides (the default with\n"
    "                 --background=sky, where bands would be night under\n"
    "                 the ground)\n"
    "\n"
    "Colour 0 is the sky: the stars are drawn only on colour 0 and pass behind\n"
    "everything else. Transparent pixels (alpha below 128) always become\n"
    "colour 0, and so do the bands; --background adds more:\n"
    "  --background=transparent  nothing more (the default)\n"
    "  --background=black        pixels whose red, green and blue are all\n"
    "                            below 16\n"
    "  --background=sky          the sky of a photo, found on the fitted screen\n"
    "                            pixels: regions of smoothly changing colour\n"
    "                            from the top, judged whole (bright, flat,\n"
    "                            blue, ending at a horizon), with the pieces\n"
    "                            and clouds they enclose; a photo without sky\n"
    "                            keeps its pixels (\"no sky found\" on\n"
    "                            standard error)\n"
    "  --background=RRGGBB       pixels of exactly that colour, in hex, such\n"
    "                            as 000000 or 102040\n"
    "  --sky-at=X,Y              with --background=sky: the region under pixel\n"
    "                            X,Y of the PNG is sky, whatever was found\n"
    "  --not-sky-at=X,Y          ... is picture; both may be given many times,\n"
    "                            a later one winning where they meet\n"
    "\n"
    "Colours: the picture gets entries 1 to 191; 192 to 255 belong to the\n"
    "stars. A palette PNG keeps its colours, in their order, when it uses at\n"
    "most 191 besides its background; so does any other PNG whose screen\n"
    "pixels have at most 191 colours, in the order they first appear. The\n"
    "rest are reduced to at most 191 colours with libimagequant, dithered\n"
    "unless --no-dither is given. The screen shows 6 bits of each 8-bit\n"
    "intensity.\n"
    "\n"
    "Every PNG type gives the same colours: samples are taken as stored (no\n"
    "gamma or colour profile is applied; 16-bit samples keep their high\n"
    "byte), and a pixel of alpha 128 or more is made opaque as it looks over\n"
    "black (each channel times alpha / 255), a palette's entries too.\n"
    "\n"
    "  --no-dither  map each pixel to its nearest colour, without dithering\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "IN.png is read once, from its start: - reads standard input, and a FIFO,\n"
    "/dev/stdin or a shell's <(...) read as a file does.\n"
    "OUT.iff is written whole or not at all: under a temporary name in its\n"
    "folder, renamed over OUT.iff once complete, so that a failure (a full\n"
    "disk) leaves an existing OUT.iff as it was and no part of a new one.\n"
    "\n"
    "Exit status: 0 on success, 1 when the PNG cannot be read or the file\n"
    "cannot be written, 2 for a wrong command line.\n";

// Hands back exit status 2, so that main can report and leave in one return statement.
int usageError(const std::string &message) {
  fprintf(stderr, "png2ilbm: %s\n%s(png2ilbm --help for more)\n", message.c_str(), kUsage);
  return 2;
}

}  // namespace

// The whole command line is checked before the input is opened, so a wrong one ends with 2 and
// touches no file. Arguments are taken from left to right: --help before an unknown option prints
// the help and gives 0, after it the unknown option is reported first.
int main(int argc, char **argv) {
  png2ilbm::Options options;
  const char *paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  // Set by a bare --, after which every argument is a path; this is how a file whose name starts
  // with a dash, such as -a.png, can be given.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      fputs(kHelp, stdout);
      fputs(kUsage, stdout);
      return 0;
    }
    if (!optionsEnded && arg == "--version") {
      // STARS_VERSION is joined to the text by the preprocessor, so the build has to define it as
      // a string literal.
      puts("png2ilbm " STARS_VERSION);
      return 0;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.rfind("--background=", 0) == 0) {
      // rfind with position 0 can match only at the start, which makes it a prefix test. The = is
      // part of the prefix, so a plain --background ends up as an unknown option.
      const std::string value = arg.substr(strlen("--background="));
      if (value.empty() || !png2ilbm::parseBackground(value, options)) {
        return usageError("--background takes transparent, black, sky or RRGGBB, not '" + value +
                          "'");
      }
    } else if (!optionsEnded && arg.rfind("--fit=", 0) == 0) {
      const std::string value = arg.substr(strlen("--fit="));
      if (!png2ilbm::parseFit(value, options)) {
        return usageError("--fit takes contain or cover, not '" + value + "'");
      }
    } else if (!optionsEnded &&
               (arg.rfind("--sky-at=", 0) == 0 || arg.rfind("--not-sky-at=", 0) == 0)) {
      // Character 2 is the first after the dashes: s in --sky-at, n in --not-sky-at.
      const bool sky = arg[2] == 's';
      const std::string value = arg.substr(arg.find('=') + 1);
      int x = -1, y = -1, used = 0;
      // %n stores how many characters were read and is not counted in the result, hence 2 for two
      // numbers. Comparing it with the length refuses trailing text: 12,34 reads 5 of 5, but
      // 12,34x reads 5 of 6. The picture's size is not known yet, so the numbers are held only to
      // 0 to 8191.
      if (sscanf(value.c_str(), "%d,%d%n", &x, &y, &used) != 2 || used != int(value.size()) ||
          x < 0 || y < 0 || x >= png2ilbm::kMaxSide || y >= png2ilbm::kMaxSide) {
        return usageError(arg.substr(0, arg.find('=')) +
                          " takes X,Y, two pixel numbers from 0, not '" + value + "'");
      }
      // Appended in command-line order, which decides the winner where seeds overlap.
      options.skySeeds.push_back({x, y, sky});
    } else if (!optionsEnded && arg == "--no-dither") {
      options.dither = false;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // A lone - has size 1 and so does not come here; it counts as a path, which readPng takes as
      // standard input.
      return usageError("unknown option " + arg);
    } else if (pathCount < 2) {
      // The first path is the PNG and the second the output; options may stand before, between or
      // after them.
      paths[pathCount++] = argv[i];
    } else {
      return usageError("one PNG and one output file, please");
    }
  }
  if (pathCount != 2) return usageError("need the PNG to read and the file to write");
  // Checked only after the loop, so that --sky-at may come before --background=sky.
  if (!options.skySeeds.empty() && options.background != png2ilbm::Background::kSky)
    return usageError("--sky-at and --not-sky-at go with --background=sky");

  std::string error;
  png2ilbm::Source source;
  png2ilbm::Result result;
  // The || stops at the first failure, so convert sees only a picture that was read, and error
  // holds the message of the step that failed.
  if (!png2ilbm::readPng(paths[0], source, error) ||
      !png2ilbm::convert(source, options, png2ilbm::quantizeWithLibimagequant, result, error)) {
    fprintf(stderr, "png2ilbm: %s\n", error.c_str());
    return 1;
  }
  // Only a notice: the picture is still written and the exit status can still be 0.
  if (result.noSky) fputs("png2ilbm: no sky found\n", stderr);
  const ilbm::Bytes file = ilbm::picture(result.pixels, result.colours);
  // The view owns nothing, so file has to outlive it. The size is passed explicitly because the
  // data is binary and may contain zero bytes.
  const std::string_view bytes(reinterpret_cast<const char *>(file.data()), file.size());
  if (!hosted::writeWholeFile(paths[1], bytes, error)) {
    fprintf(stderr, "png2ilbm: cannot write %s\n", error.c_str());
    return 1;
  }
  return 0;
}
