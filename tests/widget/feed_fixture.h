#pragma once

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/widget_snapshot.h"

namespace widget::test {

using tavrin::WidgetSnapshot;

// A feed row of the writer's shape; its thumbnail name is the writer's.
inline WidgetSnapshot::Row feedRow(const std::string& id, WidgetSnapshot::Row::Kind kind, const std::string& title,
                                   double at, bool withThumb = false) {
  WidgetSnapshot::Row row;
  row.id = id;
  row.kind = kind;
  row.title = title;
  row.from = "Pixel 8";
  row.fromKind = "phone";
  row.at = at;
  if (withThumb) row.thumb = WidgetSnapshot::thumbName(id);
  return row;
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the feed as the host does: a new file renamed over the old one.
inline void writeFeed(const std::filesystem::path& container, const std::vector<WidgetSnapshot::Row>& rows) {
  const auto text = WidgetSnapshot{rows}.encode();
  const auto next = container / "widget.json.next";
  writeFile(next, text.value());
  std::filesystem::rename(next, container / WidgetSnapshot::fileName);
}

// A small JPEG thumbnail of one colour in the container's thumbnail folder.
inline std::filesystem::path writeThumb(const std::filesystem::path& container, const std::string& name,
                                        QColor colour = Qt::red, int side = 64) {
  const auto file = container / WidgetSnapshot::thumbFolder / name;
  std::filesystem::create_directories(file.parent_path());
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString(file.string()), "JPEG");
  return file;
}

}  // namespace widget::test
