#pragma once

#include <memory>

namespace qel {

class ShelfExport;
class ShelfIntake;
class ShelfLedger;
class ShelfSaving;

// The parts of one shelf, as a caller holds them: each keeps the whole shelf
// alive (ShelfStore builds and joins them), and a caller takes only the
// parts it uses. ShelfLedger is the list (reading, pinning, removing,
// pruning, observers), ShelfIntake everything that enters, ShelfSaving the
// copies that leave as the user's files, ShelfExport thumbnails and
// drag-out copies; each says what it keeps.
struct ShelfParts {
  std::shared_ptr<ShelfLedger> ledger;
  std::shared_ptr<ShelfIntake> intake;
  std::shared_ptr<ShelfSaving> saving;
  std::shared_ptr<ShelfExport> exporting;
};

}  // namespace qel
