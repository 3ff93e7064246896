#include "app/tray/qt_tray_view.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>
#include <cstring>

#include "app/look/qt_hand_mark.h"
#include "app/look/qt_look.h"
#include "platform/qt/qt_tray_icon.h"

namespace qel::app {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Outside texts reach action titles: a lone "&" would mark a shortcut.
QString actionText(const std::string& s) { return text(s).replace('&', "&&"); }

QFont menuFont() { return QApplication::font("QMenu"); }

QFont smallMenuFont() {
  QFont font = menuFont();
  font.setPixelSize(11);
  return font;
}

TrayMenu::Measure measureWith(QFont font) {
  return [metrics = QFontMetricsF(font)](std::string_view s) {
    return metrics.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
  };
}

QImage decoded(const tavrin::Bytes& bytes) {
  QImage image;
  image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
  return image;
}

QColor menuTextColour() { return QApplication::palette().color(QPalette::Text); }

QIcon rowIcon(const RowImage& image) {
  if (const auto* symbol = std::get_if<RowSymbol>(&image)) return symbolIcon(symbol->name, 16, menuTextColour());
  if (const auto* icon = std::get_if<RowFileIcon>(&image)) {
    const auto picture = decoded(icon->encoded);
    // No icon theme to give the file's: the look's document.
    if (picture.isNull()) return symbolIcon("doc", 16, menuTextColour());
    return QIcon(QPixmap::fromImage(picture.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  if (const auto* picture = std::get_if<RowPicture>(&image)) {
    const auto source = decoded(picture->encoded);
    if (source.isNull()) return symbolIcon("photo", 16, menuTextColour());
    const auto frame = RowCanvas::frameOf(source.width(), source.height());
    QImage canvas(RowCanvas::width, RowCanvas::height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF target(frame.x, frame.y, frame.width, frame.height);
    QPainterPath clip;
    clip.addRoundedRect(target, RowCanvas::radius, RowCanvas::radius);
    painter.setClipPath(clip);
    painter.drawImage(target, source);
    painter.end();
    return QIcon(QPixmap::fromImage(canvas));
  }
  return {};
}

QKeySequence keyOf(const std::string& key) {
  if (key.empty()) return {};
  return QKeySequence(QStringLiteral("Ctrl+") + text(key).toUpper());
}

// Editing in the window's text fields, as their own slots do it.
const char* editSlot(const std::string& action) {
  if (action == "undo") return "undo()";
  if (action == "cut") return "cut()";
  if (action == "copy") return "copy()";
  if (action == "selectAll") return "selectAll()";
  return nullptr;
}

// A window of ours with a frame that "隠す" hides and the keys reach: not a
// question (it waits for its answer), not the tray's icon, not a cover.
bool framedWindowOfOurs(QWidget* top) {
  if (!top || !top->isWindow() || top->windowType() != Qt::Window || qobject_cast<QMessageBox*>(top)) return false;
  if (top->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  return qstrcmp(top->metaObject()->className(), "QSystemTrayIconSys") != 0;
}

// A question or an alert of ours: it waits for its answer (Escape and
// Return keep theirs), yet quitting ends it as it ends every window.
bool questionOfOurs(QWidget* top) { return top && top->isWindow() && qobject_cast<QMessageBox*>(top); }

constexpr const char* windowKeyName = "tavrinWindowKey";

// A secondary text on the menu: the look's role made readable on the
// menu's panel, which styles draw in the window or the base colour.
QColor menuSecondary(const QWidget& line, double ratio = textContrast) {
  // The line is a disabled entry to the menu: read the active colours.
  QPalette palette = line.palette();
  palette.setCurrentColorGroup(QPalette::Active);
  const LookColours look = lookColours(palette);
  const Colour base = lookColour(palette.color(QPalette::Base));
  const Colour window = lookColour(palette.color(QPalette::Window));
  return qtColour(readableOn({look.textOn(ColourRole::secondary, window, ratio), 1.0}, base, ratio));
}

// A section's header ("クリップボード"): small and semibold.
QFont headerFont() {
  QFont font = menuFont();
  font.setPixelSize(std::max(font.pixelSize(), 11));
  font.setWeight(QFont::DemiBold);
  return font;
}

// The status line: its symbol, the heading in the semibold face, the first
// detail in the regular face, both in the menu's text colour, and a second
// detail in the secondary colour. A note is one line in the secondary
// colour; a section's header one in the secondary colour made readable at
// its small size (a disabled entry would take the desktop's faint, and
// with some styles etched, disabled text). It only shows: nothing to
// choose.
class StatusLineView final : public QWidget {
 public:
  StatusLineView(const MenuEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text(entry.title));
  }
  QSize sizeHint() const override {
    const QFontMetrics strong(headingFont());
    const QFontMetrics plain(menuFont());
    if (entry_.kind == MenuEntry::Kind::header) {
      const QFontMetrics small(headerFont());
      return {leftRoom() + small.horizontalAdvance(text(entry_.title)) + rightRoom, small.height() + 8};
    }
    if (entry_.note) return {leftRoom() + plain.horizontalAdvance(text(entry_.title)) + rightRoom, plain.height() + 8};
    int width = leftRoom() + strong.horizontalAdvance(text(entry_.heading)) + rightRoom;
    for (const auto& detail : entry_.details) width += plain.horizontalAdvance(QStringLiteral("  ") + text(detail));
    return {width, std::max(strong.height(), plain.height()) + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line is not choosable, yet reads as the menu's active text; the
    // secondary detail is the look's, readable on the menu.
    const QColor label = palette().color(QPalette::Active, QPalette::Text);
    const QColor secondary = menuSecondary(*this);
    if (!entry_.symbol.empty()) {
      const int side = 16;
      symbolIcon(entry_.symbol, side, label)
          .paint(&painter, QRect((leftRoom() - side) / 2, (height() - side) / 2, side, side));
    }
    int x = leftRoom();
    auto run = [&](const QString& words, const QFont& font, const QColor& colour) {
      painter.setFont(font);
      painter.setPen(colour);
      const QFontMetrics metrics(font);
      const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
      painter.drawText(x, baseline, words);
      x += metrics.horizontalAdvance(words);
    };
    if (entry_.kind == MenuEntry::Kind::header) {
      run(text(entry_.title), headerFont(), menuSecondary(*this, smallTextContrast));
      return;
    }
    if (entry_.note) {
      run(text(entry_.title), menuFont(), secondary);
      return;
    }
    run(text(entry_.heading), headingFont(), label);
    for (size_t i = 0; i < entry_.details.size(); ++i)
      run(QStringLiteral("  ") + text(entry_.details[i]), menuFont(), i == 0 ? label : secondary);
  }

 private:
  static QFont headingFont() {
    QFont font = menuFont();
    font.setWeight(QFont::DemiBold);
    return font;
  }
  // Where the menu's items start their text: after the room for an icon.
  int leftRoom() const { return 28; }
  static constexpr int rightRoom = 12;

  MenuEntry entry_;
};

}  // namespace

// The tray's menu: the key equivalents it shows work while it is open. Qt
// matches no shortcut of a menu that pops up on its own, so the keys are
// read here.
class QtTrayView::KeyedMenu final : public QMenu {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->modifiers() & Qt::ControlModifier) {
      const QKeySequence pressed(event->keyCombination());
      for (QAction* action : actions()) {
        if (action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
        if (!action->isVisible() || !action->isEnabled()) break;
        close();
        action->trigger();
        event->accept();
        return;
      }
    }
    QMenu::keyPressEvent(event);
  }
};

// The menu bar's window keys in every framed window of ours, given as the
// window first shows; the window that holds the bar has them from the bar.
class QtTrayView::WindowKeys final : public QObject {
 public:
  explicit WindowKeys(QtTrayView& view) : view_(view) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) return escapeCloses(watched, event);
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (window->property(windowKeyName).toBool()) return false;
    const bool question = questionOfOurs(window);
    if (!question && !framedWindowOfOurs(window)) return false;
    if (view_.bar_ && view_.bar_->window() == window) return false;
    window->setProperty(windowKeyName, true);
    const QPointer<QWidget> held(window);
    auto key = [window](const QKeySequence& sequence, std::function<void()> work) {
      auto* shortcut = new QShortcut(sequence, window);
      shortcut->setObjectName(windowKeyName);
      shortcut->setContext(Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, window, std::move(work));
    };
    if (!question) {
      key(QKeySequence(QStringLiteral("Ctrl+W")), [held] { closeByKey(held); });
      key(QKeySequence(QStringLiteral("Ctrl+H")), [this, held] {
        if (held) view_.doInWindow("hide", held);
      });
    }
    key(QKeySequence(QStringLiteral("Ctrl+Q")), [this] {
      MenuEntry quit;
      quit.name = "quitItem";
      quit.action = "terminate";
      if (view_.handlers_.chosen) view_.handlers_.chosen(quit);
    });
    return false;
  }

  // Escape closes the innermost thing open. Not a shortcut: one is matched
  // before any popup sees the key, so a list or a menu that closes on
  // Escape by itself closed and its window went with it. Here the window
  // sees only a press that nothing inside it took; a popup is a window of
  // its own and keeps its keys.
  static bool escapeCloses(QObject* watched, QEvent* event) {
    auto* window = static_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !window->isWindow()) return false;
    if (!window->property(closesOnEscapeProperty).toBool() || !window->property(windowKeyName).toBool()) return false;
    if (QApplication::activePopupWidget()) return false;
    closeByKey(window);
    return true;
  }

  // Closes the window as the person's own close, as its close button does.
  static void closeByKey(QPointer<QWidget> window) {
    if (!window) return;
    window->setProperty(closingByKeyProperty, true);
    window->close();
    if (window) window->setProperty(closingByKeyProperty, false);
  }

  // The window now holds the bar, whose keys are the same.
  static void dropKeys(QWidget* window) {
    if (!window) return;
    for (auto* shortcut : window->findChildren<QShortcut*>(windowKeyName, Qt::FindDirectChildrenOnly)) delete shortcut;
    window->setProperty(windowKeyName, true);
  }

 private:
  QtTrayView& view_;
};

TrayViewKit QtTrayView::kit(std::shared_ptr<platform::qt::QtTrayIcon> tray) {
  TrayViewKit kit;
  kit.makeView = [tray] { return std::make_unique<QtTrayView>(tray); };
  kit.measure = measureWith(menuFont());
  kit.measureSmall = measureWith(smallMenuFont());
  kit.pictureSize = [](const tavrin::Bytes& bytes) -> std::optional<std::pair<int, int>> {
    const auto image = decoded(bytes);
    if (image.isNull()) return std::nullopt;
    return std::pair<int, int>{image.width(), image.height()};
  };
  return kit;
}

QImage QtTrayView::paintIcon(const TrayIconLook& look, int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double unit = side / 22.0;
  const QPointF badgeCentre(17 * unit, 16 * unit);
  const double badgeRadius = 4.2 * unit;
  // Connected reads at a glance: the plate turns yamabuki.
  const bool connected = look.badge == TrayIconLook::Badge::none && !look.dimmed;
  // The plate and glyph in a layer of their own, so the room cut for the
  // badge clears only them.
  QImage glyph(side, side, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  {
    QPainter on(&glyph);
    on.setRenderHint(QPainter::Antialiasing);
    // A rim in the glyph's colour: the plate's edge shows on a panel as
    // light or as dark as the plate itself.
    on.setPen(QPen(qtColour(connected ? Palette::trayGlyphConnected : Palette::trayGlyph), unit));
    on.setBrush(qtColour(connected ? Palette::trayPlateConnected : Palette::trayPlate));
    const QRectF plate(1.5 * unit, 1.5 * unit, side - 3 * unit, side - 3 * unit);
    on.drawRoundedRect(plate, 5 * unit, 5 * unit);
    const double inset = 4 * unit;
    const auto place = MarkShapes::fitGlyph(side - 2 * inset, side - 2 * inset);
    on.translate(inset + place.x, inset + place.y);
    paintGlyph(on, QSizeF(place.width, place.height),
               qtColour(connected ? Palette::trayGlyphConnected : Palette::trayGlyph));
    if (look.badge != TrayIconLook::Badge::none) {
      // The cut: room around the badge so the two stay apart.
      on.resetTransform();
      on.setRenderHint(QPainter::Antialiasing);
      on.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      on.setPen(Qt::NoPen);
      on.setBrush(Qt::black);
      on.drawEllipse(badgeCentre, badgeRadius + 1.5 * unit, badgeRadius + 1.5 * unit);
    }
  }
  painter.drawImage(0, 0, glyph);
  if (look.badge != TrayIconLook::Badge::none) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(qtColour(look.badge == TrayIconLook::Badge::error ? Palette::badgeError : Palette::badgeUpdate));
    painter.drawEllipse(badgeCentre, badgeRadius, badgeRadius);
  }
  painter.end();
  return image;
}

QtTrayView::QtTrayView(std::shared_ptr<platform::qt::QtTrayIcon> tray)
    : tray_(std::move(tray)), menu_(std::make_unique<KeyedMenu>()) {
  menu_->setToolTipsVisible(true);
}

QtTrayView::~QtTrayView() {
  if (keys_) qApp->removeEventFilter(keys_.get());
  if (tray_) tray_->setMenu(nullptr);
  // A bar in a window goes with the window.
  if (bar_ && !bar_->parent()) delete bar_.data();
}

void QtTrayView::build(Handlers handlers) {
  handlers_ = std::move(handlers);
  QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
    if (handlers_.willOpen) handlers_.willOpen();
  });
  if (tray_) tray_->setMenu(menu_.get());
  keys_ = std::make_unique<WindowKeys>(*this);
  qApp->installEventFilter(keys_.get());
}

void QtTrayView::showIcon(const TrayIconLook& look) {
  if (!tray_) return;
  const int side = tray_->side();
  const auto image = paintIcon(look, side).convertToFormat(QImage::Format_RGBA8888);
  platform::TrayPicture picture{side, side, {}};
  picture.rgba.resize(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    std::copy_n(image.constScanLine(y), side * 4, picture.rgba.begin() + static_cast<ptrdiff_t>(y) * side * 4);
  tray_->setPicture(picture);
  tray_->setToolTip(look.toolTip);
  tray_->setAccessibleDescription(StatusPresenter::accessibleDescription(look));
}

QMenuBar* QtTrayView::menuBar() { return bar_.data(); }

void QtTrayView::popUp() {
  if (tray_) tray_->popUpMenu();
}

void QtTrayView::showMenu(const std::vector<MenuEntry>& entries) {
  // An action may be the one whose signal is running now: taken out of
  // the menu at once, deleted later.
  for (auto& object : made_) {
    if (!object) continue;
    if (auto* action = qobject_cast<QAction*>(object.data())) menu_->removeAction(action);
    object->deleteLater();
  }
  made_.clear();
  for (const auto& entry : entries) add(*menu_, entry, &made_);
}

void QtTrayView::add(QMenu& menu, const MenuEntry& entry, std::vector<QPointer<QObject>>* made) {
  auto keep = [made](QObject* object) {
    if (made) made->emplace_back(object);
  };
  if (entry.kind == MenuEntry::Kind::separator) {
    keep(menu.addSeparator());
    return;
  }
  if (entry.kind == MenuEntry::Kind::submenu) {
    auto* submenu = new QMenu(actionText(entry.title), &menu);
    for (const auto& item : entry.items) add(*submenu, item, made);
    menu.addMenu(submenu);
    keep(submenu->menuAction());
    keep(submenu);
    return;
  }
  if ((entry.strong && !entry.heading.empty()) || entry.note || entry.kind == MenuEntry::Kind::header) {
    // Drawn in its three parts; the plain title is its accessible text.
    auto* line = new QWidgetAction(&menu);
    line->setText(actionText(entry.title));
    line->setDefaultWidget(new StatusLineView(entry, nullptr));
    line->setVisible(!entry.hidden);
    line->setEnabled(false);
    keep(line);
    menu.addAction(line);
    return;
  }
  auto* action = new QAction(actionText(entry.title), &menu);
  keep(action);
  action->setEnabled(entry.enabled);
  action->setVisible(!entry.hidden);
  if (entry.strong) {
    QFont font = menuFont();
    font.setWeight(QFont::DemiBold);
    action->setFont(font);
  }
  if (!entry.symbol.empty()) action->setIcon(symbolIcon(entry.symbol, 16, menuTextColour()));
  if (entry.rowId) action->setIcon(rowIcon(entry.image));
  if (!entry.toolTip.empty()) action->setToolTip(text(entry.toolTip).toHtmlEscaped());
  if (!entry.keyEquivalent.empty()) {
    action->setShortcut(keyOf(entry.keyEquivalent));
    action->setShortcutVisibleInContextMenu(true);
  }
  if (!entry.action.empty())
    QObject::connect(action, &QAction::triggered, action, [this, entry] {
      if (handlers_.chosen) handlers_.chosen(entry);
    });
  menu.addAction(action);
}

void QtTrayView::installMainMenu(const std::vector<MenuEntry>& menus, uint64_t window) {
  if (bar_ && !bar_->actions().isEmpty()) return;
  QWidget* holder = window ? QWidget::find(static_cast<WId>(window)) : nullptr;
  if (holder) holder = holder->window();
  bar_ = new QMenuBar(holder);
  WindowKeys::dropKeys(holder);
  for (const auto& entry : menus) {
    auto* submenu = bar_->addMenu(actionText(entry.title));
    for (const auto& item : entry.items) {
      add(*submenu, item, nullptr);
      if (item.kind != MenuEntry::Kind::item || submenu->actions().isEmpty()) continue;
      // The window's own work is done on the window that holds the bar.
      QAction* action = submenu->actions().back();
      if (!editSlot(item.action) && item.action != "performMiniaturize" && item.action != "performClose" &&
          item.action != "hide")
        continue;
      QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
      QObject::connect(action, &QAction::triggered, action, [this, name = item.action, bar = QPointer<QMenuBar>(bar_)] {
        if (bar) doInWindow(name, bar->window());
      });
    }
  }
  // Its keys work while the window has the focus.
  if (holder && holder->layout()) holder->layout()->setMenuBar(bar_);
}

void QtTrayView::showHidden() {
  auto windows = std::move(hidden_);
  hidden_.clear();
  for (const auto& window : windows) {
    if (!window) continue;
    window->show();
    window->raise();
  }
  if (handlers_.hiddenChanged) handlers_.hiddenChanged(false);
}

bool QtTrayView::doInWindow(const std::string& action, QWidget* window) {
  if (const char* slot = editSlot(action)) {
    // Only a text field of that window takes it; elsewhere it does nothing.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window) return true;
    const auto* meta = focus->metaObject();
    if (meta->indexOfSlot(slot) < 0) return true;
    const QByteArray name(slot, static_cast<qsizetype>(std::strlen(slot)) - 2);
    QMetaObject::invokeMethod(focus, name.constData());
    return true;
  }
  if (action == "performMiniaturize") {
    window->showMinimized();
    return true;
  }
  if (action == "performClose") {
    window->close();
    return true;
  }
  if (action == "hide") {
    // Every framed window of ours goes off screen; the questions, which
    // wait for an answer, stay, and so do the tray's icon and the curtain's
    // covers (no frame). The tray's menu brings them back.
    bool hid = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || !framedWindowOfOurs(top)) continue;
      hidden_.emplace_back(top);
      top->hide();
      hid = true;
    }
    if (hid && handlers_.hiddenChanged) handlers_.hiddenChanged(true);
    return true;
  }
  return false;
}

}  // namespace qel::app
