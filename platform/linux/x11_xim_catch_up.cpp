#include "platform/linux/x11_xim_catch_up.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_focus_ping.h"

namespace platform::linux {

namespace {

using Connection = X11XimCatchUp::Connection;
using Clock = std::chrono::steady_clock;

Clock::time_point in(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

struct X11XimCatchUp::Connection {
  Display* display = nullptr;
  Window window = None;
  Atom selection = None;
  Atom target = None;
  // Wakes the thread's wait when the object ends (the object's own).
  int wake = -1;
  std::unique_ptr<X11FocusPing> ping;
  bool stopping = false;  // the thread's copy, set when woken to end

  ~Connection() {
    ping.reset();
    if (display) XCloseDisplay(display);
  }

  // Reads events until `done` holds; false at `deadline` or when woken.
  template <typename Done>
  bool waitFor(Clock::time_point deadline, Done done) {
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage) ping->take(event.xclient);
        if (event.type == DestroyNotify) ping->gone(event.xdestroywindow.window);
        if (done(event)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
      ::poll(watched, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (watched[1].revents & POLLIN) {
        stopping = true;
        return false;
      }
    }
  }

  // One request to the server's selection and its answer; false when the
  // selection has no owner or no answer came.
  bool serverAnswers(Clock::time_point deadline) {
    if (XGetSelectionOwner(display, selection) == None) return false;
    XConvertSelection(display, selection, target, target, window, CurrentTime);
    XFlush(display);
    const bool answered = waitFor(deadline, [&](const XEvent& event) {
      return event.type == SelectionNotify && event.xselection.requestor == window &&
             event.xselection.selection == selection;
    });
    // What the server wrote is of no use.
    XDeleteProperty(display, window, target);
    return answered;
  }

  // A ping of the program in front and its answer; false when it takes none
  // or gave none in time (then it is not pinged again until the focus moves).
  bool programAnswers(Clock::time_point deadline) {
    if (!ping->send()) return false;
    if (waitFor(deadline, [&](const XEvent&) { return !ping->awaiting(); })) return true;
    ping->giveUp();
    return false;
  }
};

namespace {

std::unique_ptr<Connection> openConnection(const std::string& display, const std::string& server) {
  noteXErrors();
  auto connection = std::make_unique<X11XimCatchUp::Connection>();
  connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection->display) return nullptr;
  Display* d = connection->display;
  XSetWindowAttributes attributes{};
  connection->window =
      XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  connection->selection = XInternAtom(d, ("@server=" + server).c_str(), False);
  connection->target = XInternAtom(d, "TRANSPORT", False);
  connection->ping = std::make_unique<X11FocusPing>(d, NoEventMask);
  XSync(d, False);
  return connection;
}

}  // namespace

X11XimCatchUp::X11XimCatchUp(std::string display, std::string server)
    : display_(std::move(display)), server_(std::move(server)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11XimCatchUp::~X11XimCatchUp() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  asked_.notify_all();
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }
  if (worker_.joinable()) worker_.join();
  if (wake_ >= 0) ::close(wake_);
  // Whoever still waits goes on.
  for (auto& ask : asks_) ask.then();
}

void X11XimCatchUp::after(size_t steps, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && wake_ >= 0) {
      asks_.push_back({steps, std::move(then)});
      // The display is opened on the first ask, on the thread of its own.
      if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
      asked_.notify_all();
      return;
    }
  }
  then();
}

void X11XimCatchUp::run() {
  std::unique_ptr<Connection> connection;
  for (;;) {
    Ask ask;
    {
      std::unique_lock lock(mutex_);
      asked_.wait(lock, [this] { return stopping_ || !asks_.empty(); });
      if (stopping_) return;
      ask = std::move(asks_.front());
      asks_.pop_front();
    }
    // A display that cannot be opened is tried again at the next ask.
    if (!connection) connection = openConnection(display_, server_);
    if (connection) catchUp(*connection, ask.steps);
    ask.then();
  }
}

void X11XimCatchUp::catchUp(Connection& c, size_t steps) {
  c.wake = wake_;
  const auto end = in(overallPatience);
  for (size_t step = 0; step < std::max<size_t>(steps, 1) && !c.stopping; ++step) {
    if (!c.serverAnswers(std::min(end, in(patience)))) return;
    // Without the program's answers there is no telling how far the server
    // got beyond what it had read: the one step is all there is.
    if (!c.programAnswers(std::min(end, in(patience)))) return;
  }
}

}  // namespace platform::linux
