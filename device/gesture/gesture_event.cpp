#include "device/gesture/gesture_event.h"

#include <sstream>

namespace tavrin {
namespace {

struct Describer {
  std::ostringstream& out;

  void operator()(const GestureEvent::Move& e) const { out << "move(" << e.dx << ", " << e.dy << ")"; }
  void operator()(const GestureEvent::Scroll& e) const { out << "scroll(" << e.dx << ", " << e.dy << ")"; }
  void operator()(const GestureEvent::ScrollEnded& e) const { out << "scrollEnded(" << e.vx << ", " << e.vy << ")"; }
  void operator()(const GestureEvent::Pinch& e) const {
    out << "pinch(" << e.ratio << ", at " << e.center.x << ", " << e.center.y << ")";
  }
  void operator()(const GestureEvent::Click& e) const { out << (e.right ? "click(right)" : "click(left)"); }
  void operator()(const GestureEvent::SwitchSpace& e) const {
    out << (e.toRight ? "switchSpace(toRight)" : "switchSpace(toLeft)");
  }
  void operator()(const GestureEvent::MoveEnded&) const { out << "moveEnded"; }
  void operator()(const GestureEvent::DragBegan&) const { out << "dragBegan"; }
  void operator()(const GestureEvent::DragEnded&) const { out << "dragEnded"; }
  void operator()(const GestureEvent::MissionControl&) const { out << "missionControl"; }
  void operator()(const GestureEvent::ShowApps&) const { out << "showApps"; }
  void operator()(const GestureEvent::ShowDesktop&) const { out << "showDesktop"; }
};

}  // namespace

std::string GestureEvent::description() const {
  std::ostringstream out;
  out.precision(6);
  std::visit(Describer{out}, value);
  return out.str();
}

}  // namespace tavrin
