#include "hostkit/stream/cursor_shape_sender.h"

namespace qel {

CursorShapeMessage CursorShapeSender::message(const CursorShape& shape) {
  CursorShapeMessage message{shape.id, std::nullopt, shape.width, shape.height, shape.hotX, shape.hotY};
  if (sent_.insert(shape.id).second) message.png = tavrin::base64::encode(shape.png);
  return message;
}

}  // namespace qel
