#include "platform/qt/qt_dragged_items.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace platform::qt {

bool carriesFilesOrPicture(const QMimeData* data) { return data && (data->hasUrls() || data->hasImage()); }

std::vector<DraggedItem> draggedItems(const QMimeData& data) {
  std::vector<DraggedItem> items;
  for (const QUrl& url : data.urls()) {
    DraggedItem item;
    if (url.isLocalFile()) item.file = std::filesystem::path(url.toLocalFile().toStdString());
    items.push_back(std::move(item));
  }
  if (!items.empty()) return items;
  // Content without a file: its first type that is neither a URL list nor
  // text (nor the toolkit's own), with its bytes.
  for (const QString& format : data.formats()) {
    if (format == "text/uri-list" || format.startsWith("text/") || format.startsWith("application/x-qt-")) continue;
    const QByteArray bytes = data.data(format);
    DraggedItem item;
    item.type = format.toStdString();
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
