// Times process start to first paint from outside: starts the program, finds its top-level
// window titled "Velquist" and polls its pixels until they are no longer one flat colour.
// The same probe measures our program and the floor program, so neither needs any hook.
//   bench_startup_measure <runs> <program> [args...]
// Prints one line per run and then: median_ms, min_ms, max_ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

static Window find_titled(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > 100) return w;
    }
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_titled(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

static bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long first = XGetPixel(img, 0, 0);
  bool varied = false;
  for (int y = 0; y < a.height && !varied; y += 3)
    for (int x = 0; x < a.width; x += 3)
      if (XGetPixel(img, x, y) != first) {
        varied = true;
        break;
      }
  XDestroyImage(img);
  return varied;
}

static int ignore_errors(Display*, XErrorEvent*) { return 0; }

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <runs> <program> [args...]\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    double ms = -1;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 30) {
      Window w = find_titled(d, DefaultRootWindow(d), "Velquist");
      if (w && painted(d, w)) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let child processes go
    if (ms < 0) {
      std::fprintf(stderr, "run %d: no paint within 30 s\n", r);
      return 1;
    }
    std::printf("run %d: %.1f ms\n", r, ms);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  double median = times.size() % 2 ? times[times.size() / 2]
                                    : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  std::printf("median_ms %.1f\nmin_ms %.1f\nmax_ms %.1f\n", median, times.front(), times.back());
  return 0;
}
