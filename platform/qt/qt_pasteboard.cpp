#include "platform/qt/qt_pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "platform/pasteboard_mime.h"

namespace platform::qt {

namespace {

const QString pngMime = QStringLiteral("image/png");

// A copy of ours. A picture that is no PNG is also offered as PNG, made
// only when some program asks for it, and once.
class OwnCopy final : public QMimeData {
 public:
  explicit OwnCopy(QByteArray pngSource) : pngSource_(std::move(pngSource)) {}

  QStringList formats() const override {
    auto list = QMimeData::formats();
    if (!pngSource_.isEmpty() && !list.contains(pngMime)) list.append(pngMime);
    return list;
  }
  bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (mime == pngMime && !pngSource_.isEmpty() && !QMimeData::formats().contains(pngMime)) {
      if (png_.isNull()) {
        QImage image;
        if (image.loadFromData(pngSource_)) {
          QBuffer buffer(&png_);
          buffer.open(QIODevice::WriteOnly);
          image.save(&buffer, "PNG");
        }
        // A picture QImage cannot read gives an empty PNG, asked once.
        if (png_.isNull()) png_ = QByteArray("");
      }
      return png_;
    }
    return QMimeData::retrieveData(mime, type);
  }

 private:
  QByteArray pngSource_;
  mutable QByteArray png_;
};

QByteArray toQt(const tavrin::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::string QtPasteboard::wordFor(const QString& mime) { return pasteboardWordForMime(mime.toStdString()); }

QString QtPasteboard::mimeFor(std::string_view word) { return QString::fromStdString(mimeForPasteboardWord(word)); }

QtPasteboard::QtPasteboard() : clipboard_(QGuiApplication::clipboard()) {
  connection_ = QObject::connect(clipboard_, &QClipboard::changed, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) changed();
  });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(connection_); }

void QtPasteboard::changed() {
  // Our own writes were counted when they began.
  if (publishing_ || clipboard_->ownsClipboard()) return;
  ours_ = false;
  if (raisedSinceRead_) return;
  raisedSinceRead_ = true;
  ++count_;
}

int64_t QtPasteboard::changeCount() {
  raisedSinceRead_ = false;
  return count_;
}

std::vector<std::string> QtPasteboard::types() {
  std::vector<std::string> words;
  const auto* data = clipboard_->mimeData();
  if (!data) return words;
  for (const auto& mime : data->formats()) {
    auto word = wordFor(mime);
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> QtPasteboard::string() {
  const auto* data = clipboard_->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

std::optional<tavrin::Bytes> QtPasteboard::data(const std::string& type) {
  const auto* data = clipboard_->mimeData();
  const auto mime = mimeFor(type);
  if (!data || !data->hasFormat(mime)) return std::nullopt;
  const auto bytes = data->data(mime);
  return tavrin::Bytes(bytes.begin(), bytes.end());
}

void QtPasteboard::clear() {
  written_.clear();
  text_.clear();
  hasText_ = false;
  pngSource_.clear();
  ours_ = true;
  ++count_;
  publish();
}

bool QtPasteboard::add(const QString& mime, QByteArray bytes) {
  if (!ours_) clear();
  for (auto& entry : written_) {
    if (entry.first == mime) {
      entry.second = std::move(bytes);
      publish();
      return true;
    }
  }
  written_.emplace_back(mime, std::move(bytes));
  publish();
  return true;
}

void QtPasteboard::publish() {
  auto* copy = new OwnCopy(pngSource_);
  if (hasText_) copy->setText(text_);
  for (const auto& [mime, bytes] : written_) copy->setData(mime, bytes);
  publishing_ = true;
  // The clipboard takes the copy over.
  clipboard_->setMimeData(copy, QClipboard::Clipboard);
  publishing_ = false;
}

bool QtPasteboard::setString(const std::string& text) {
  if (!ours_) clear();
  text_ = QString::fromStdString(text);
  hasText_ = true;
  // Also under the UTF-8 name, for programs that ask for it by that name.
  return add(mimeFor(utf8Text), QByteArray::fromStdString(text));
}

bool QtPasteboard::setData(const std::string& type, const tavrin::Bytes& bytes) {
  const auto mime = mimeFor(type);
  // The hint means something only with its own value.
  if (mime == passwordHint) return add(mime, QByteArray("secret"));
  return add(mime, toQt(bytes));
}

bool QtPasteboard::writePicture(const tavrin::Bytes& bytes, const std::string& type) {
  if (!ours_) clear();
  const auto mime = mimeFor(type);
  auto data = toQt(bytes);
  if (mime != pngMime) {
    // Only the header is read here; the pixels when a program asks.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (QImageReader(&buffer).canRead()) pngSource_ = data;
  }
  return add(mime, std::move(data));
}

bool QtPasteboard::writeFileURL(const std::filesystem::path& file) {
  const auto url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
  return add(mimeFor(fileURL), url + "\r\n");
}

}  // namespace platform::qt
