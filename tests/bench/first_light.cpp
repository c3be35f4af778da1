// first_light.cpp: how a program that opens a window costs, seen from
// outside, the same way for any program (ours under pcrun, DOSBox running
// the DOS build): starts the command, watches the X screen until a coloured
// picture shows, lets it run for the given seconds, ends it with SIGTERM,
// and prints the time to the picture, the CPU time and the peak resident
// size of the command and everything it waited for.
// Usage: first_light SECONDS COMMAND [ARGUMENTS...]   (DISPLAY set)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// A picture is up when this many sampled pixels are coloured: the text of a
// prompt (grey, white) is not, the frond and the moon's sky are.
constexpr int kColouredNeeded = 200;
constexpr int kColourSpread = 40;  // max - min of the channels
constexpr int kSampleStep = 4;     // every 4th pixel across and down
constexpr long kPollNs = 2000000;  // 2 ms between looks

double nowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

bool pictureShown(Display *x) {
  const Window root = DefaultRootWindow(x);
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, root, &a)) return false;
  XImage *image = XGetImage(x, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  int coloured = 0;
  for (int y = 0; y < a.height && coloured < kColouredNeeded; y += kSampleStep) {
    for (int x0 = 0; x0 < a.width; x0 += kSampleStep) {
      const unsigned long p = XGetPixel(image, x0, y);
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      const int most = r > g ? (r > b ? r : b) : (g > b ? g : b);
      const int least = r < g ? (r < b ? r : b) : (g < b ? g : b);
      coloured += most - least > kColourSpread;
    }
  }
  XDestroyImage(image);
  return coloured >= kColouredNeeded;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: first_light SECONDS COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  const double seconds = atof(argv[1]);
  Display *x = XOpenDisplay(nullptr);
  if (!x) {
    fprintf(stderr, "first_light: no X display\n");
    return 1;
  }
  const double start = nowSeconds();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double shown = -1;
  int status = 0;
  bool ended = false;
  while (nowSeconds() - start < seconds) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    if (shown < 0 && pictureShown(x)) shown = nowSeconds() - start;
    const timespec pause{0, kPollNs};
    nanosleep(&pause, nullptr);
  }
  const double wall = nowSeconds() - start;
  if (!ended) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) != child; ++i) usleep(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  printf("first_picture_ms %.1f cpu_s %.3f wall_s %.3f cpu_share %.2f%% max_rss_kb %ld\n",
         shown * 1000, cpu, wall, 100 * cpu / wall, usage.ru_maxrss);
  XCloseDisplay(x);
  return 0;
}
