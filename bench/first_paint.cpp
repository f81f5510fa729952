// reader-first-paint [--timeout SECONDS] [--record PPM | --until PPM] COMMAND [ARGS...]
//
// Starts COMMAND on the X display in $DISPLAY and measures the time from just
// before the process is started until its window is on the screen (viewable)
// and until it has painted it. The root window is filled with magenta first;
// an X window that has not painted yet shows what lies beneath it, so the
// window counts as painted once almost none of its pixels are magenta. The
// window is the first viewable one, at least 100 x 100, whose _NET_WM_PID is
// the started process. The process is then ended with SIGTERM.
//
// Prints "mapped_ms M painted_ms P" on success; exits 1 when the window does
// not appear and paint within the timeout or the program ends first.
//
// A window that paints more than once on its way to what it shows for good
// (a file read at the start) is measured against a record of that end:
//   --record PPM  once painted, waits until the window's pixels have stayed
//                 the same for a second and writes them to PPM (binary
//                 portable pixmap); prints "settled_ms S" too, the time of
//                 the last change;
//   --until PPM   waits until the window shows exactly the pixels in PPM and
//                 prints "shown_ms S" too, the time it first did.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagenta = 0xFF00FF;
// Painted: fewer than this share of the window's pixels still magenta.
constexpr double kUnpaintedShare = 0.01;
constexpr int kMinSide = 100;
constexpr int kSearchDepth = 3;
// A recorded window has stayed unchanged this long.
constexpr double kSettledMs = 1000;
// Waiting for recorded pixels, the window's last rows (where a status line
// sits) are read first, and the whole window only once they match or show
// a first paint: the server copies less for each look, and the measured
// program competes less with the measurement.
constexpr int kStripRows = 32;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Nap() {
  const timespec pause{0, 200 * 1000};
  nanosleep(&pause, nullptr);
}

// A window's pixels, 0xRRGGBB each, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Image&) const = default;
};

bool WritePpm(const std::string& path, const Image& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  std::string bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const std::uint32_t pixel : image.pixels) {
    bytes += static_cast<char>(pixel >> 16 & 0xFF);
    bytes += static_cast<char>(pixel >> 8 & 0xFF);
    bytes += static_cast<char>(pixel & 0xFF);
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// Reads what WritePpm wrote.
std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int depth = 0;
  Image image;
  if (!(in >> magic >> image.width >> image.height >> depth) || magic != "P6" || depth != 255 ||
      image.width <= 0 || image.height <= 0 || in.get() != '\n') {
    return std::nullopt;
  }
  const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
  std::string bytes(pixels * 3, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  image.pixels.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto byte = [&](std::size_t at) {
      return std::uint32_t(std::uint8_t(bytes[i * 3 + at]));
    };
    image.pixels[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
  }
  return image;
}

class Display {
 public:
  Display() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool Open() {
    if (xcb_connection_has_error(connection_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    pid_atom_ = Atom("_NET_WM_PID");
    wm_check_atom_ = Atom("_NET_SUPPORTING_WM_CHECK");
    return pid_atom_ != XCB_ATOM_NONE;
  }

  // Waits up to `seconds` for a window manager to announce itself.
  bool WaitForWindowManager(double seconds) {
    const Clock::time_point start = Clock::now();
    while (MsSince(start) < seconds * 1000) {
      auto reply = Own(xcb_get_property_reply(
          connection_,
          xcb_get_property(connection_, 0, root_, wm_check_atom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
      if (reply && xcb_get_property_value_length(reply.get()) == 4) return true;
      usleep(20 * 1000);
    }
    return false;
  }

  void FillRootWithMagenta() {
    const std::uint32_t pixel = kMagenta;
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
    Sync();
  }

  // The viewable window of process `pid`, or XCB_WINDOW_NONE.
  xcb_window_t FindWindow(pid_t pid) {
    std::vector<xcb_window_t> level{root_};
    for (int depth = 0; depth < kSearchDepth && !level.empty(); ++depth) {
      std::vector<xcb_window_t> next;
      std::vector<xcb_query_tree_cookie_t> trees;
      for (xcb_window_t window : level) trees.push_back(xcb_query_tree(connection_, window));
      for (xcb_query_tree_cookie_t cookie : trees) {
        auto tree = Own(xcb_query_tree_reply(connection_, cookie, nullptr));
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
      }
      std::vector<xcb_get_property_cookie_t> pids;
      for (xcb_window_t window : next)
        pids.push_back(
            xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1));
      for (std::size_t i = 0; i < next.size(); ++i) {
        auto reply = Own(xcb_get_property_reply(connection_, pids[i], nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) continue;
        std::uint32_t owner;
        std::memcpy(&owner, xcb_get_property_value(reply.get()), 4);
        if (owner == static_cast<std::uint32_t>(pid) && Viewable(next[i])) return next[i];
      }
      level = std::move(next);
    }
    return XCB_WINDOW_NONE;
  }

  bool Viewable(xcb_window_t window) {
    auto attributes = Own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    auto geometry =
        Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    return geometry && geometry->width >= kMinSide && geometry->height >= kMinSide;
  }

  // The window's pixels as they are now, or only its last `last_rows` rows
  // when it has more; nothing on failure.
  std::optional<Image> Capture(xcb_window_t window, int last_rows = 0) {
    auto geometry =
        Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return std::nullopt;
    const int height =
        last_rows > 0 ? std::min<int>(last_rows, geometry->height) : geometry->height;
    const auto top = static_cast<std::int16_t>(geometry->height - height);
    auto reply = Own(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, top,
                                          geometry->width, static_cast<std::uint16_t>(height), ~0u),
                            nullptr));
    if (!reply) return std::nullopt;
    Image image{geometry->width, height, {}};
    const std::size_t pixels = std::size_t{geometry->width} * static_cast<std::size_t>(height);
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != pixels * 4) {
      return std::nullopt;
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    image.pixels.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + i * 4, 4);
      image.pixels[i] = pixel & 0xFFFFFF;
    }
    return image;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto reply = Own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  // A round trip: everything sent before has been handled by the server.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
  xcb_atom_t wm_check_atom_ = XCB_ATOM_NONE;
};

int Usage() {
  std::fputs(
      "usage: reader-first-paint [--timeout SECONDS] [--record PPM | --until PPM] COMMAND "
      "[ARGS...]\n",
      stderr);
  return 2;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  const Clock::time_point start = Clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (MsSince(start) > 5000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    usleep(1000);
  }
}

// The last `rows` rows of `image` (all of them when it has fewer).
Image LastRows(const Image& image, int rows) {
  const int height = std::min(rows, image.height);
  Image strip{image.width, height, {}};
  strip.pixels.assign(image.pixels.end() - std::ptrdiff_t{image.width} * height,
                      image.pixels.end());
  return strip;
}

// Whether the window's pixels are (almost) all its own.
bool Painted(const Image& image) {
  const auto magenta = std::count(image.pixels.begin(), image.pixels.end(), kMagenta);
  return static_cast<double>(magenta) < kUnpaintedShare * static_cast<double>(image.pixels.size());
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 30;
  std::string record;
  std::optional<Image> until;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-') {
    const std::string option = argv[first];
    const char* value = argv[first + 1];
    if (option == "--timeout") {
      timeout = std::atof(value);
    } else if (option == "--record") {
      record = value;
    } else if (option == "--until") {
      until = ReadPpm(value);
      if (!until) {
        std::fprintf(stderr, "reader-first-paint: cannot read the pixmap %s\n", value);
        return 2;
      }
    } else {
      return Usage();
    }
    first += 2;
  }
  if (first >= argc || timeout <= 0 || (!record.empty() && until)) return Usage();
  const std::optional<Image> until_strip =
      until ? std::optional<Image>(LastRows(*until, kStripRows)) : std::nullopt;

  Display display;
  if (!display.Open()) {
    std::fputs("reader-first-paint: cannot open the display\n", stderr);
    return 1;
  }
  if (!display.WaitForWindowManager(10))
    std::fputs("reader-first-paint: no window manager; measuring without one\n", stderr);
  display.FillRootWithMagenta();

  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
    std::fprintf(stderr, "reader-first-paint: cannot start %s\n", argv[first]);
    return 1;
  }

  xcb_window_t window = XCB_WINDOW_NONE;
  double mapped_ms = -1;
  double painted_ms = -1;
  // The last thing seen and when it was first seen (--record); the time the
  // awaited pixels showed (--until).
  std::optional<Image> last;
  double changed_ms = -1;
  double done_ms = -1;
  while (MsSince(start) < timeout * 1000) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "reader-first-paint: %s ended before painting\n", argv[first]);
      return 1;
    }
    if (window == XCB_WINDOW_NONE) {
      window = display.FindWindow(pid);
      if (window != XCB_WINDOW_NONE) mapped_ms = MsSince(start);
    }
    if (window != XCB_WINDOW_NONE) {
      if (until) {
        const std::optional<Image> strip = display.Capture(window, kStripRows);
        const bool look = strip && (*strip == *until_strip || (painted_ms < 0 && Painted(*strip)));
        if (!look) {
          Nap();
          continue;
        }
      }
      std::optional<Image> image = display.Capture(window);
      const double now = MsSince(start);
      if (image && painted_ms < 0 && Painted(*image)) painted_ms = now;
      if (image && painted_ms >= 0) {
        if (until) {
          if (*image == *until) done_ms = now;
        } else if (!record.empty()) {
          if (!last || !(*image == *last)) {
            last = std::move(image);
            changed_ms = now;
          } else if (now - changed_ms >= kSettledMs) {
            done_ms = changed_ms;
          }
        } else {
          done_ms = now;
        }
      }
      if (done_ms >= 0) break;
    }
    Nap();
  }
  Stop(pid);
  if (done_ms < 0) {
    const char* what = until            ? "window showing the recorded pixels"
                       : record.empty() ? "painted window"
                                        : "settled window";
    std::fprintf(stderr, "reader-first-paint: no %s of %s within %g s\n", what, argv[first],
                 timeout);
    return 1;
  }
  if (!record.empty() && !WritePpm(record, *last)) {
    std::fprintf(stderr, "reader-first-paint: cannot write %s\n", record.c_str());
    return 1;
  }
  std::printf("mapped_ms %.2f painted_ms %.2f", mapped_ms, painted_ms);
  if (until) std::printf(" shown_ms %.2f", done_ms);
  if (!record.empty()) std::printf(" settled_ms %.2f", done_ms);
  std::printf("\n");
  return 0;
}
