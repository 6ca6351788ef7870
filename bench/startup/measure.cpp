// Times process start to first paint and to the sign-in form from outside: starts the program,
// finds its top-level window titled "Velquist" and reads its pixels. The root is painted a colour
// neither page uses, so a window that has not drawn yet shows it through: first paint is the
// first moment no pixel of the window is that colour (all of it drawn by the program). The form
// is drawn once the sign-in button's own colour (the default accent) covers a button's area
// below the 52 px title bar; the loading ring or a title bar never does. The floor program shows
// the same kind of form, so the same probe measures both and neither needs any hook.
//   bench_startup_measure <runs> <program> [<floor program>]
// With a floor, each round starts our program and then the floor, so that a machine that grows
// busier or quieter during the run weighs on both alike. Prints one line per start and then:
// median_ms, min_ms, max_ms (first paint) and form_median_ms, form_min_ms, form_max_ms (the
// sign-in form drawn) of the program, and the same with "floor_" for the floor.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
// The sign-in button's colour: the default accent #0B1B3A.
constexpr int kFormRgb[3] = {0x0B, 0x1B, 0x3A};
// Samples (every second pixel each way) of that colour that make a drawn button: a full-width
// button is about 4,000 of them, the loading ring's 3 px circle under 200.
constexpr int kFormSamples = 1500;

static unsigned long show_through = 0;

// Paints the root the show-through colour (magenta) and keeps its pixel value.
static bool paint_root(Display* d) {
  XColor c{};
  c.red = 0xffff, c.green = 0, c.blue = 0xfe00;
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c)) return false;
  show_through = c.pixel;
  XSetWindowBackground(d, DefaultRootWindow(d), c.pixel);
  XClearWindow(d, DefaultRootWindow(d));
  XSync(d, False);
  return true;
}

static bool near_form_colour(const XImage* img, unsigned long px) {
  auto channel = [&](unsigned long mask) {
    int shift = __builtin_ctzl(mask);
    int bits = __builtin_popcountl(mask);
    return static_cast<int>(((px & mask) >> shift) * 255 / ((1ul << bits) - 1));
  };
  int rgb[3] = {channel(img->red_mask), channel(img->green_mask), channel(img->blue_mask)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(rgb[i] - kFormRgb[i]) > 3) return false;
  return true;
}

struct Look {
  bool painted = false;  // no pixel shows the root through
  bool form = false;     // the sign-in button is drawn below the title bar
};

static Look look(Display* d, Window w) {
  Look out;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.height <= kContentTop) return out;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return out;
  out.painted = true;
  int form = 0;
  for (int y = 0; y < a.height; y += 2)
    for (int x = 0; x < a.width; x += 2) {
      unsigned long px = XGetPixel(img, x, y);
      if (px == show_through) out.painted = false;
      else if (y >= kContentTop && near_form_colour(img, px)) ++form;
    }
  out.form = out.painted && form >= kFormSamples;
  XDestroyImage(img);
  return out;
}

static void print_summary(const char* prefix, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%smedian_ms %.1f\n%smin_ms %.1f\n%smax_ms %.1f\n", prefix, median, prefix, v.front(), prefix, v.back());
}

static int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Start {
  double paint;
  double form;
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
  double ms = -1, form = -1;
  Window w = 0;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  while (since() < 30000 && form < 0) {
    if (!w) w = find_titled(d, DefaultRootWindow(d), "Velquist");
    if (w) {
      Look l = look(d, w);
      double now = since();
      if (ms < 0 && l.painted) ms = now;
      if (l.form) form = now;
    }
    if (form < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let child processes go
  if (form < 0) {
    std::fprintf(stderr, "%s: no %s within 30 s\n", program, ms < 0 ? "paint" : "sign-in form");
    return false;
  }
  out = {ms, form};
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
  if (!paint_root(d)) {
    std::fprintf(stderr, "cannot paint the root\n");
    return 1;
  }
  std::vector<const char*> programs{argv[2]};
  if (argc == 4) programs.push_back(argv[3]);
  std::vector<std::vector<Start>> starts(programs.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Start s{};
      if (!start_once(d, programs[p], s)) return 1;
      std::printf("run %d %s: %.1f ms, sign-in form %.1f ms\n", r, p ? "floor" : "program", s.paint, s.form);
      starts[p].push_back(s);
    }
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> paints, forms;
    for (const Start& s : starts[p]) {
      paints.push_back(s.paint);
      forms.push_back(s.form);
    }
    std::string prefix = p ? "floor_" : "";
    print_summary(prefix.c_str(), paints);
    print_summary((prefix + "form_").c_str(), forms);
  }
  return 0;
}
