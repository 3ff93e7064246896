#pragma once

#include <vector>

#include "platform/dragged_item.h"

class QMimeData;

namespace platform::qt {

// Whether a drag offers what the host takes from drags: URLs (files) or a
// picture.
bool carriesFilesOrPicture(const QMimeData* data);

// The items of a drop, each read at once, so they finish in the drop's
// order: one per URL (a local one as its file), else the first data type
// that is neither a URL list nor text with its bytes, else a picture only
// the toolkit holds, as PNG. GUI thread.
std::vector<DraggedItem> draggedItems(const QMimeData& data);

}  // namespace platform::qt
