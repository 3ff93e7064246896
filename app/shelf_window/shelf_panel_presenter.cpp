#include "app/shelf_window/shelf_panel_presenter.h"

#include "app/look/desktop_words.h"
#include "core/localized.h"

namespace qel::app {

std::string ShelfPanelPresenter::emptyText(const EmptyFacts& facts) {
  using tavrin::localized;
  using Filter = EmptyFacts::Filter;
  if (facts.filesSide)
    return localized("届いたファイルはまだありません。") + "\n" +
           localized("ファイルをここにドロップすると、iPhone などから取れます。");
  switch (facts.filter) {
    case Filter::all:
    case Filter::mac:
      return localized("クリップボードは空です。") + "\n" +
             localized(joined(DesktopWords::thisComputer, "でコピーするか、ファイルをここにドロップすると並びます。"));
    case Filter::phone:
      return localized("iPhone から追加したものはまだありません。");
    case Filter::peer:
      break;
  }
  return facts.filterTitle + localized(facts.peerLive ? " のクリップボードは空です。" : " とつながっていません。");
}

ShelfPanelPresenter::EmptyFacts ShelfPanelPresenter::emptyFacts(const ShelfPanelModel& model) {
  using Kind = ShelfPanelModel::Filter::Kind;
  EmptyFacts facts;
  facts.filesSide = model.side() == ShelfPanelModel::Side::files;
  switch (model.filter().kind) {
    case Kind::all:
      facts.filter = EmptyFacts::Filter::all;
      break;
    case Kind::mac:
      facts.filter = EmptyFacts::Filter::mac;
      break;
    case Kind::phone:
      facts.filter = EmptyFacts::Filter::phone;
      break;
    case Kind::peer:
      facts.filter = EmptyFacts::Filter::peer;
      break;
  }
  if (facts.filter == EmptyFacts::Filter::peer) {
    facts.filterTitle = model.title(model.filter());
    for (const auto& remote : model.remotes())
      if (remote.id == model.filter().peer) facts.peerLive = remote.live;
  }
  return facts;
}

}  // namespace qel::app
