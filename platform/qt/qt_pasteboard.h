#pragma once

#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

class QClipboard;
class QMimeData;

namespace platform::qt {

// The desktop's clipboard through QClipboard (the X11 CLIPBOARD selection,
// whose owner this process becomes while a copy of ours is on it). Needs a
// QGuiApplication; used from its thread only.
//
// Type words and MIME types:
//   "text/plain;charset=utf-8"  <-> "public.utf8-plain-text"
//   "text/plain"                <-> "public.plain-text"
//   "image/png", "image/jpeg"   <-> "public.png", "public.jpeg"
//   "image/tiff", "image/heic"  <-> "public.tiff", "public.heic"
//   "text/uri-list"             <-> "public.file-url"
//   "x-kde-passwordManagerHint" <-> "org.nspasteboard.ConcealedType"
//     (the desktop's password-manager hint; written with the value "secret")
// Any other name passes unchanged both ways.
//
// The change count is this object's own: raised by clear() (or by the first
// write over another program's copy), and by QClipboard::changed while
// another program owns the clipboard; several signals before the count is
// next read count once, so one copy never raises it twice.
//
// A picture is written under its own type and, when it is no PNG, also as
// "image/png" made through QImage only when a program asks for it (a PNG is
// what every X11 program takes). TIFF is not offered: no program here asks
// for it.
class QtPasteboard final : public platform::Pasteboard {
 public:
  QtPasteboard();
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  // The table above.
  static std::string wordFor(const QString& mime);
  static QString mimeFor(std::string_view word);
  static constexpr const char* passwordHint = "x-kde-passwordManagerHint";

  int64_t changeCount() override;
  std::vector<std::string> types() override;
  std::optional<std::string> string() override;
  std::optional<tavrin::Bytes> data(const std::string& type) override;
  void clear() override;
  bool setString(const std::string& text) override;
  bool setData(const std::string& type, const tavrin::Bytes& bytes) override;
  bool writePicture(const tavrin::Bytes& bytes, const std::string& type) override;
  bool writeFileURL(const std::filesystem::path& file) override;

 private:
  // Adds one MIME type to the copy of ours and hands the whole copy to the
  // clipboard again.
  bool add(const QString& mime, QByteArray bytes);
  void publish();
  void changed();

  QClipboard* clipboard_;
  QMetaObject::Connection connection_;
  int64_t count_ = 0;
  bool raisedSinceRead_ = false;
  // Our current copy (while ours_), in the order written.
  bool ours_ = false;
  bool publishing_ = false;
  std::vector<std::pair<QString, QByteArray>> written_;
  QString text_;
  bool hasText_ = false;
  // A picture that is no PNG, offered as PNG on request.
  QByteArray pngSource_;
};

}  // namespace platform::qt
