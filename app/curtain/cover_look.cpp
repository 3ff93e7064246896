#include "app/curtain/cover_look.h"

namespace qel::app {

CoverLook::Placement CoverLook::place(tavrin::Size window, tavrin::Size titleSize, tavrin::Size noteSize) {
  const double height = markSize.height + spacing + titleSize.height + spacing + noteSize.height;
  double top = (window.height - height) / 2;
  auto centred = [&](tavrin::Size size) {
    const tavrin::Rect placed{(window.width - size.width) / 2, top, size.width, size.height};
    top += size.height + spacing;
    return placed;
  };
  Placement placement;
  placement.mark = centred(markSize);
  placement.title = centred(titleSize);
  placement.note = centred(noteSize);
  return placement;
}

}  // namespace qel::app
