#pragma once

#include <vector>

#include "platform/dragged_item.h"

class QMimeData;

namespace platform::qt {

// Whether a drag offers what the host takes from drags: files of this
// machine or a picture. A web address alone is neither.
bool carriesFilesOrPicture(const QMimeData* data);

// The items of a drop, each read at once, so they finish in the drop's
// order: one per file URL; without any, the first picture type offered
// with its bytes (whatever else the drag carries), else a picture only the
// toolkit holds, as PNG; else none. GUI thread.
std::vector<DraggedItem> draggedItems(const QMimeData& data);

}  // namespace platform::qt
