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
  // Wakes the thread's wait when the object ends.
  int wake = -1;
  std::unique_ptr<X11FocusPing> ping;
  bool stopping = false;  // the thread's copy, set when woken to end

  ~Connection() {
    ping.reset();
    if (display) XCloseDisplay(display);
    if (wake >= 0) ::close(wake);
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

std::unique_ptr<X11XimCatchUp> X11XimCatchUp::open(const std::string& display, const std::string& server) {
  noteXErrors();
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection->display) return nullptr;
  connection->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (connection->wake < 0) return nullptr;
  Display* d = connection->display;
  XSetWindowAttributes attributes{};
  connection->window =
      XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  connection->selection = XInternAtom(d, ("@server=" + server).c_str(), False);
  connection->target = XInternAtom(d, "TRANSPORT", False);
  connection->ping = std::make_unique<X11FocusPing>(d, NoEventMask);
  XSync(d, False);
  return std::unique_ptr<X11XimCatchUp>(new X11XimCatchUp(std::move(connection)));
}

X11XimCatchUp::X11XimCatchUp(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
  worker_ = std::thread([this] { run(); });
}

X11XimCatchUp::~X11XimCatchUp() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(connection_->wake, &one, sizeof one);
  if (worker_.joinable()) worker_.join();
  // Whoever still waits goes on.
  for (auto& ask : asks_) ask.then();
}

void X11XimCatchUp::after(size_t steps, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      asks_.push_back({steps, std::move(then)});
      wake_.notify_all();
      return;
    }
  }
  then();
}

void X11XimCatchUp::run() {
  Connection& c = *connection_;
  for (;;) {
    Ask ask;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !asks_.empty(); });
      if (stopping_) return;
      ask = std::move(asks_.front());
      asks_.pop_front();
    }
    const auto end = in(overallPatience);
    for (size_t step = 0; step < std::max<size_t>(ask.steps, 1) && !c.stopping; ++step) {
      const auto deadline = std::min(end, in(patience));
      if (!c.serverAnswers(deadline)) break;
      // Without the program's answers there is no telling how far the
      // server got beyond what it had read: the one step is all there is.
      if (!c.programAnswers(std::min(end, in(patience)))) break;
    }
    ask.then();
  }
}

}  // namespace platform::linux
