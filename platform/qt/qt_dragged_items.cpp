#include "platform/qt/qt_dragged_items.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <optional>

namespace platform::qt {

namespace {

// The drag's URLs that name files of this machine; a web address is none.
QList<QUrl> fileUrls(const QMimeData& data) {
  QList<QUrl> files;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) files.push_back(url);
  return files;
}

// The first picture type the drag offers with bytes, whatever else it
// carries (a browser offers the page's address beside the picture).
std::optional<QString> pictureFormat(const QMimeData& data) {
  for (const QString& format : data.formats())
    if (format.startsWith("image/") && !data.data(format).isEmpty()) return format;
  return std::nullopt;
}

}  // namespace

bool carriesFilesOrPicture(const QMimeData* data) {
  return data && (!fileUrls(*data).isEmpty() || pictureFormat(*data) || data->hasImage());
}

std::vector<DraggedItem> draggedItems(const QMimeData& data) {
  std::vector<DraggedItem> items;
  for (const QUrl& url : fileUrls(data)) {
    DraggedItem item;
    item.file = std::filesystem::path(url.toLocalFile().toStdString());
    items.push_back(std::move(item));
  }
  if (!items.empty()) return items;
  if (const auto format = pictureFormat(data)) {
    const QByteArray bytes = data.data(*format);
    DraggedItem item;
    item.type = format->toStdString();
    item.data.assign(bytes.begin(), bytes.end());
    items.push_back(std::move(item));
    return items;
  }
  // A picture only this toolkit holds goes on as PNG.
  if (data.hasImage()) {
    DraggedItem item;
    const auto image = qvariant_cast<QImage>(data.imageData());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")) {
      item.type = "image/png";
      item.data.assign(bytes.begin(), bytes.end());
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace platform::qt
