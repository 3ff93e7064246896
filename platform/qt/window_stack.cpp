#include "platform/qt/window_stack.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "platform/qt/xcb_reply.h"

namespace platform::qt {

namespace {

bool overlaps(const tavrin::Rect& a, const tavrin::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

tavrin::Rect frameOf(const xcb_get_geometry_reply_t& geometry) {
  return {static_cast<double>(geometry.x), static_cast<double>(geometry.y), static_cast<double>(geometry.width),
          static_cast<double>(geometry.height)};
}

}  // namespace

// Sees the root window's substructure notices among Qt's events and tells
// the watchers once per turn of the loop, however many came.
class WindowStack::Filter final : public QAbstractNativeEventFilter {
 public:
  Filter(WindowStack& stack, xcb_window_t root) : stack_(stack), root_(root) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~Filter() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || stack_.watchers_->empty()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t parent = 0;
    switch (event->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        parent = reinterpret_cast<const xcb_map_notify_event_t*>(event)->event;
        break;
      case XCB_UNMAP_NOTIFY:
        parent = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->event;
        break;
      case XCB_CONFIGURE_NOTIFY:
        parent = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->event;
        break;
      case XCB_CIRCULATE_NOTIFY:
        parent = reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->event;
        break;
      case XCB_REPARENT_NOTIFY:
        parent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->event;
        break;
      case XCB_DESTROY_NOTIFY:
        parent = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->event;
        break;
      default:
        return false;
    }
    // Notices about the root's own children; Qt's windows get theirs too.
    if (parent == root_ && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, &context_, [this] {
        pending_ = false;
        stack_.tell();
      });
    }
    return false;
  }

 private:
  WindowStack& stack_;
  xcb_window_t root_;
  bool pending_ = false;
  QObject context_;
};

WindowStack::WindowStack() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  auto* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return;
  connection_ = connection;
  root_ = screen->root;
  // Added to what Qt already selects on the root.
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (XcbReply attributes{
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root_), nullptr)})
    mask |= attributes->your_event_mask;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  findOverlay();
  filter_ = std::make_unique<Filter>(*this, root_);
}

void WindowStack::findOverlay() {
  const auto* composite = xcb_get_extension_data(connection_, &xcb_composite_id);
  if (!composite || !composite->present) return;
  XcbReply version{
      xcb_composite_query_version_reply(connection_, xcb_composite_query_version(connection_, 0, 4), nullptr)};
  if (!version || (version->major_version == 0 && version->minor_version < 3)) return;
  // The server keeps one number for the overlay from its start; asking for
  // it makes the window when nobody holds it, and letting go at once ends
  // it again (its ground is none: nothing on the screen changes).
  XcbReply overlay{xcb_composite_get_overlay_window_reply(
      connection_, xcb_composite_get_overlay_window(connection_, root_), nullptr)};
  xcb_composite_release_overlay_window(connection_, root_);
  if (overlay) overlay_ = overlay->overlay_win;
  // Qt's connection is to the display's first screen, as root_ is.
  managerSelection_ = internAtom(connection_, "_NET_WM_CM_S0");
  xcb_flush(connection_);
}

bool WindowStack::overlaid() {
  if (!overlay_) return false;
  const auto attributesCookie = xcb_get_window_attributes(connection_, overlay_);
  const auto ownerCookie = xcb_get_selection_owner(connection_, managerSelection_);
  // Nobody holding the overlay is the usual case: the window does not exist.
  xcb_generic_error_t* error = nullptr;
  XcbReply attributes{xcb_get_window_attributes_reply(connection_, attributesCookie, &error)};
  std::free(error);
  XcbReply owner{xcb_get_selection_owner_reply(connection_, ownerCookie, nullptr)};
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  // A compositing manager draws every window through the overlay, covers too.
  return !managerSelection_ || !owner || owner->owner == XCB_NONE;
}

WindowStack::~WindowStack() = default;

namespace {

class Held final : public WindowStack::Watch {
 public:
  using Watchers = std::list<std::function<void()>>;
  Held(std::shared_ptr<Watchers> watchers, Watchers::iterator entry) : watchers_(std::move(watchers)), entry_(entry) {}
  ~Held() override { watchers_->erase(entry_); }

 private:
  std::shared_ptr<Watchers> watchers_;
  Watchers::iterator entry_;
};

}  // namespace

std::unique_ptr<WindowStack::Watch> WindowStack::watch(std::function<void()> changed) {
  return std::make_unique<Held>(watchers_, watchers_->insert(watchers_->end(), std::move(changed)));
}

void WindowStack::tell() {
  // A copy: a watcher may end its watch while it is told.
  const auto watchers = *watchers_;
  for (const auto& watcher : watchers) watcher();
}

std::optional<WindowStack::Standing> WindowStack::standing(uint32_t window, const std::set<uint32_t>& alongside) {
  if (!connection_) return std::nullopt;
  const auto attributesCookie = xcb_get_window_attributes(connection_, window);
  const auto geometryCookie = xcb_get_geometry(connection_, window);
  const auto treeCookie = xcb_query_tree(connection_, root_);
  XcbReply attributes{xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr)};
  XcbReply geometry{xcb_get_geometry_reply(connection_, geometryCookie, nullptr)};
  XcbReply tree{xcb_query_tree_reply(connection_, treeCookie, nullptr)};
  if (!attributes || !geometry || !tree) return std::nullopt;
  Standing standing;
  standing.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  standing.frame = frameOf(*geometry);
  standing.overlaid = standing.viewable && overlaid();

  // The root's children run from the bottom of the stack to the top: what
  // lies above the window is whatever follows it.
  const xcb_window_t* children = xcb_query_tree_children(tree.reply);
  const int count = xcb_query_tree_children_length(tree.reply);
  int at = 0;
  while (at < count && children[at] != window) ++at;
  if (at == count) return standing;  // not a top-level window (any more)
  struct Above {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Above> above;
  for (int i = at + 1; i < count; ++i) {
    if (alongside.count(children[i])) continue;
    above.push_back({xcb_get_window_attributes(connection_, children[i]), xcb_get_geometry(connection_, children[i])});
  }
  standing.uppermost = true;
  for (const auto& other : above) {
    XcbReply otherAttributes{xcb_get_window_attributes_reply(connection_, other.attributes, nullptr)};
    XcbReply otherGeometry{xcb_get_geometry_reply(connection_, other.geometry, nullptr)};
    if (!otherAttributes || !otherGeometry) continue;  // gone meanwhile
    if (otherAttributes->map_state != XCB_MAP_STATE_VIEWABLE || otherAttributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
      continue;
    if (overlaps(frameOf(*otherGeometry), standing.frame)) standing.uppermost = false;
  }
  return standing;
}

void WindowStack::map(uint32_t window) {
  if (!connection_) return;
  xcb_map_window(connection_, window);
  xcb_flush(connection_);
}

void WindowStack::place(uint32_t window, const tavrin::Rect& frame) {
  if (!connection_) return;
  const uint32_t values[] = {static_cast<uint32_t>(static_cast<int32_t>(frame.x)),
                             static_cast<uint32_t>(static_cast<int32_t>(frame.y)), static_cast<uint32_t>(frame.width),
                             static_cast<uint32_t>(frame.height)};
  xcb_configure_window(connection_, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(connection_);
}

void WindowStack::raise(uint32_t window) {
  if (!connection_) return;
  const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(connection_);
}

}  // namespace platform::qt
