// Times process start to first paint from outside: starts the program, finds its top-level
// window titled "Velquist" and polls its pixels until they are no longer one flat colour.
// Then it waits for the first screen's content: the part below the 52 px title bar no longer
// flat. Our page draws its title bar from index.html before the bundle runs and leaves the
// rest empty until React's first commit; the floor page has no title bar, so both times are
// one. The same probe measures our program and the floor program, so neither needs any hook.
//   bench_startup_measure <runs> <program> [<floor program>]
// With a floor, each round starts our program and then the floor, so that a machine that grows
// busier or quieter during the run weighs on both alike. Prints one line per start and then:
// median_ms, min_ms, max_ms (first paint) and commit_median_ms, commit_min_ms, commit_max_ms
// (content below the title bar) of the program, and the same with "floor_" for the floor.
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

// Below the title bar of our main window.
constexpr int kContentTop = 60;

// Whether the rows from `top` down hold more than one colour. The step of 2 still meets the
// 3 px ring of the loading state.
static bool painted(Display* d, Window w, int top) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.height <= top) return false;
  XImage* img = XGetImage(d, w, 0, top, a.width, a.height - top, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long first = XGetPixel(img, 0, 0);
  bool varied = false;
  for (int y = 0; y < a.height - top && !varied; y += 2)
    for (int x = 0; x < a.width; x += 2)
      if (XGetPixel(img, x, y) != first) {
        varied = true;
        break;
      }
  XDestroyImage(img);
  return varied;
}

static void print_summary(const char* prefix, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%smedian_ms %.1f\n%smin_ms %.1f\n%smax_ms %.1f\n", prefix, median, prefix, v.front(), prefix, v.back());
}

static int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Start {
  double paint;
  double commit;
};

// One start of `program`, timed; false when it shows no content within 30 s.
static bool start_once(Display* d, const char* program, Start& out) {
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  double ms = -1, commit = -1;
  Window w = 0;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  while (since() < 30000 && commit < 0) {
    if (!w) w = find_titled(d, DefaultRootWindow(d), "Velquist");
    if (w && ms < 0 && painted(d, w, 0)) ms = since();
    if (w && ms >= 0 && painted(d, w, kContentTop)) commit = since();
    if (commit < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let child processes go
  if (commit < 0) {
    std::fprintf(stderr, "%s: no %s within 30 s\n", program, ms < 0 ? "paint" : "content below the title bar");
    return false;
  }
  out = {ms, commit};
  return true;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <runs> <program> [<floor program>]\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  std::vector<const char*> programs{argv[2]};
  if (argc == 4) programs.push_back(argv[3]);
  std::vector<std::vector<Start>> starts(programs.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Start s{};
      if (!start_once(d, programs[p], s)) return 1;
      std::printf("run %d %s: %.1f ms, content %.1f ms\n", r, p ? "floor" : "program", s.paint, s.commit);
      starts[p].push_back(s);
    }
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> paints, commits;
    for (const Start& s : starts[p]) {
      paints.push_back(s.paint);
      commits.push_back(s.commit);
    }
    std::string prefix = p ? "floor_" : "";
    print_summary(prefix.c_str(), paints);
    print_summary((prefix + "commit_").c_str(), commits);
  }
  return 0;
}
