#pragma once

namespace platform::qt {

// What became of the copies of ours (the clipboard, the selected text) as
// the application ends.
enum class ClipboardHandOver {
  // Nothing on the clipboard or in the selection is ours.
  nothingOwned,
  // No clipboard manager runs: the copies go with the application.
  noManager,
  // The clipboard manager answered (kept them, or said it would not).
  answered,
  // The clipboard manager did not answer in time: the copies were given up.
  noAnswer,
};

// The hand-over of our copies to the desktop's clipboard manager as the
// application ends, bounded by `seconds`. Qt makes that hand-over itself
// when the application object goes and waits for the manager's answer for
// seconds; a manager that never answers held every stop for that long. The
// manager is asked here while the loop still answers its requests for the
// copies; when it stays silent the copies are given up, so the application
// object goes at once. After the host stopped and its loop ended, before the
// application object goes; GUI thread.
ClipboardHandOver handClipboardOver(double seconds);

}  // namespace platform::qt
