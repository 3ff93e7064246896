// Copying over the kit's shelf door on a real store in a temporary home, its
// clipboard bridge on the in-memory clipboard, every queue on one manual
// timeline.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/text.h"
#include "tests/app/shelf_window/real_shelf_kit.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/shelf_folder.h"

namespace qel::app {
namespace shelf_panel_copying_test {

namespace fs = std::filesystem;
using tavrin::ShelfItem;
using tavrin::client::ShelfContent;
using testing::listed;
using Kind = ShelfItem::Kind;
using Lines = std::vector<std::string>;

const std::string peer = "33333333333333333333333333333333";
const std::string concealed(platform::Pasteboard::concealed);
const std::string transient(ShelfPanelModel::transientType);
const std::string link = "corvane://desk.tail1234.ts.net:5290/#t=secret";

struct CopyingTest : ::testing::Test, testing::RealShelfKit {
  // Another host's row, live, whose content a fetch will give.
  ShelfRow peerRow(ShelfItem item, std::optional<ShelfContent> content = std::nullopt) {
    peers->remotes = {{peer, "Studio", true, {item}}};
    if (content) peers->contents[peer + "/" + item.id] = *content;
    model->reload();
    return {item, peer, true};
  }
  ShelfRow own(const std::optional<ShelfItem>& item) { return {item.value(), std::nullopt, true}; }
  std::optional<std::string> clipboardText() { return pasteboard->string(); }
  bool marked(const std::string& type) {
    for (const auto& listed : pasteboard->types())
      if (listed == type) return true;
    return false;
  }
  bool onShelf(const std::string& id) {
    for (const auto& item : store->ledger()->items())
      if (item.id == id) return true;
    return false;
  }
};

TEST_F(CopyingTest, WhatReachesTheDevice) {
  const auto text = store->intake()->putText("hello", "Pixel", "phone");
  const auto secret = store->intake()->putText("pass", "Pixel", "phone", true);
  const auto picture = store->intake()->putImage(tavrin::test::makePicture({}), "Pixel", "phone");
  ASSERT_TRUE(text && secret && picture);
  int done = 0;
  auto count = [&] { ++done; };

  EXPECT_TRUE(model->put(own(picture), count));
  // A picture is read off the main queue.
  EXPECT_TRUE(sent.empty());
  settle();
  EXPECT_EQ(sent, Lines{"picture " + std::to_string(picture->bytes)});
  EXPECT_TRUE(model->put(*secret, false, count));
  EXPECT_EQ(clipboardText(), "pass");
  EXPECT_TRUE(marked(concealed));
  EXPECT_EQ(sent, Lines{"picture " + std::to_string(picture->bytes)}) << "the device's own request is not sent back";
  EXPECT_TRUE(model->put(*text, true, count));
  EXPECT_FALSE(marked(concealed));
  EXPECT_EQ(sent.back(), "text hello");
  EXPECT_EQ(done, 3);
  settle();
  EXPECT_EQ(store->ledger()->items().front().id, text->id) << "a copy from the shelf is offered to it again";

  // Another host's text and picture go on to the device, never onto this shelf.
  const auto before = store->ledger()->items().size();
  auto row = peerRow(listed("far", now(), "PF"), ShelfContent::text("from afar"));
  EXPECT_TRUE(model->put(row, count));
  EXPECT_EQ(peers->answerAll(), 1u);
  auto image =
      peerRow(listed("pic", now(), "PP", Kind::image), ShelfContent::image({1, 2, 3}, tavrin::ClipImageFormat::png));
  EXPECT_TRUE(model->put(image, count));
  peers->answerAll();
  settle();
  EXPECT_EQ(sent.back(), "picture 3");
  EXPECT_EQ(sent[sent.size() - 2], "text from afar");
  EXPECT_EQ(store->ledger()->items().size(), before);
  EXPECT_EQ(done, 5);
}

TEST_F(CopyingTest, AConnectionItemIsCopiedConcealedAndTransientRemovedAndNeverSent) {
  const auto item = store->intake()->putConnection(link, "Studio", "Pixel", "phone");
  ASSERT_TRUE(item);
  int done = 0;
  EXPECT_TRUE(model->put(*item, true, [&] { ++done; }));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(clipboardText(), link);
  EXPECT_TRUE(marked(concealed) && marked(transient));
  EXPECT_FALSE(onShelf(item->id));
  settle();
  EXPECT_EQ(sent, Lines{});
  EXPECT_TRUE(workspace->opened().empty());
}

TEST_F(CopyingTest, UsingAConnectionOpensItOnlyWithAnotherProgramThatTakesLinks) {
  // No program: copied concealed, and this machine's link is used up.
  auto first = own(store->intake()->putConnection(link, "Studio", "Pixel", "phone"));
  model->copy(first);
  settle();
  EXPECT_EQ(model->status(), "リンクをコピーしました（2 分で消えます）");
  EXPECT_TRUE(marked(concealed) && marked(transient));
  EXPECT_FALSE(onShelf(first.item.id));

  workspace->setLinkApplication("corvane", "viewer.desktop");
  auto second = own(store->intake()->putConnection(link + "2", "Studio", "Pixel", "phone"));
  model->useConnection(second);
  EXPECT_TRUE(workspace->opened().empty()) << "the program is looked up off the main queue first";
  settle();
  EXPECT_EQ(workspace->opened(), Lines{link + "2"});
  EXPECT_EQ(model->status(), "リンクを開くアプリに渡しました");
  EXPECT_FALSE(onShelf(second.item.id));

  // Another host's link opens too, and stays with that host; a web address
  // it holds instead is never opened, only copied.
  workspace->setLinkApplication("https", "browser.desktop");
  for (const auto& [text, opened] : std::vector<std::pair<std::string, bool>>{
           {"  " + link + "3\n", true}, {"https://example.com/", false}, {"corvane://not a link", false}}) {
    auto item = listed("far-" + std::to_string(workspace->opened().size()) + text.substr(0, 3), now(), "PL" + text);
    item.connection = "Studio";
    auto row = peerRow(item, ShelfContent::text(text));
    const auto openedBefore = workspace->opened().size();
    model->copy(row);
    peers->answerAll();
    settle();
    EXPECT_EQ(workspace->opened().size(), openedBefore + (opened ? 1 : 0)) << text;
    if (!opened) {
      EXPECT_EQ(clipboardText(), tavrin::text::trim(text));
    }
    EXPECT_EQ(peers->remotes.front().items.size(), 1u);
  }
  EXPECT_EQ(sent, Lines{});

  // A blank link is reported and the row stays.
  auto blank = peerRow(listed("blank", now(), "PB"), ShelfContent::text(" \n"));
  blank.item.connection = "Studio";
  model->useConnection(blank);
  peers->answerAll();
  EXPECT_EQ(model->status(), "受け取れませんでした");
  EXPECT_EQ(beeps, 1);
}

TEST_F(CopyingTest, RevealingAndHidingASecret) {
  const auto secret = own(store->intake()->putText("pass", "Pixel", "phone", true));
  model->toggleReveal(secret);
  EXPECT_EQ(model->revealed().at(secret.id()), "pass");
  model->toggleReveal(secret);
  EXPECT_FALSE(model->revealed().contains(secret.id()));

  // Hiding needs no fetch, even when the row is not live any more.
  auto row = peerRow(listed("far", now(), "PF"), ShelfContent::text("afar"));
  model->toggleReveal(row);
  peers->answerAll();
  EXPECT_EQ(model->revealed().at(row.id()), "afar");
  const auto asked = peers->asked.size();
  row.live = false;
  model->toggleReveal(row);
  EXPECT_FALSE(model->revealed().contains(row.id()));
  EXPECT_EQ(peers->asked.size(), asked);
  model->toggleReveal(row);
  EXPECT_EQ(peers->asked.size(), asked) << "not live: nothing is asked";

  // Nothing to be had: reported.
  auto gone = peerRow(listed("gone", now(), "PG"));
  model->toggleReveal(gone);
  peers->answerAll();
  EXPECT_EQ(model->status(), "受け取れませんでした");
  EXPECT_EQ(beeps, 1);
}

TEST_F(CopyingTest, CopyingAnotherHostsRowWaitsThenFlashesForASecond) {
  auto row = peerRow(listed("far", now(), "PF"), ShelfContent::text("afar"));
  model->copy(row);
  EXPECT_EQ(model->status(), "受け取っています…");
  peers->answerAll();
  EXPECT_EQ(model->status(), "");
  EXPECT_EQ(model->copied(), row.id());
  main->advance(0.9);
  EXPECT_EQ(model->copied(), row.id());
  main->advance(0.1);
  EXPECT_EQ(model->copied(), std::nullopt);

  // A host the door finds not live answers at once: the failure stands.
  peers->setLive(peer, false);
  model->copy(row);
  EXPECT_EQ(model->status(), "受け取れませんでした");
  EXPECT_EQ(beeps, 1);
  // A row that is not live is not copied at all; nor is anything in paste mode.
  row.live = false;
  EXPECT_FALSE(model->put(row));
  model->opened(true);
  row.live = true;
  model->copy(row);
  EXPECT_EQ(pasted.size(), 1u);
  EXPECT_EQ(peers->asked.size(), 2u);
}

// Another host's text, picture or file held back by a slow fetch while a
// copy of this machine's is asked: the clipboard and the device end with
// the local copy, the fetch's answer is dropped unreported, and the status
// line no longer says it is fetching.
TEST_F(CopyingTest, ALocalCopyAskedWhileAnotherHostsFetchRunsWinsOverIt) {
  const auto mine = store->intake()->putText("mine", "Desk", "mac");
  ASSERT_TRUE(mine);
  const auto farFile = home.root() / "far.txt";
  tavrin::test::writeText(farFile, "from afar");
  const struct {
    const char* what;
    ShelfItem item;
    std::optional<ShelfContent> content;
  } cases[] = {
      {"text", listed("fartext", now(), "PT"), ShelfContent::text("from afar")},
      {"picture", listed("farpic", now(), "PP", Kind::image),
       ShelfContent::image({1, 2, 3}, tavrin::ClipImageFormat::png)},
      {"file", listed("farfile", now(), "PF", Kind::file), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto far = peerRow(c.item, c.content);
    peers->files[peer + "/farfile"] = farFile;
    int done = 0;
    model->copy(far);
    EXPECT_EQ(model->status(), "受け取っています…");
    EXPECT_TRUE(model->put(own(mine), [&] { ++done; }));
    EXPECT_EQ(peers->answerAll(), 1u);
    settle();
    EXPECT_EQ(clipboardText(), "mine");
    EXPECT_FALSE(marked(std::string(platform::Pasteboard::fileURL)));
    EXPECT_EQ(sent.back(), "text mine");
    EXPECT_EQ(done, 1);
    EXPECT_EQ(model->status(), "");
    EXPECT_NE(model->copied(), far.id());
    EXPECT_EQ(beeps, 0);
  }
}

TEST_F(CopyingTest, AFileRowCopiesItsSavedCopyOrSaysItCannot) {
  const auto source = home.root() / "report.txt";
  tavrin::test::writeText(source, "numbers");
  const auto file = own(store->intake()->putFile(source, "report.txt", "Desk", "mac", false));
  int done = 0;
  EXPECT_TRUE(model->put(file, [&] { ++done; }));
  EXPECT_EQ(done, 0) << "saved on the file queue first";
  settle();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(marked(std::string(platform::Pasteboard::fileURL)));
  EXPECT_EQ(tavrin::test::readText(paths.downloads / "report.txt"), "numbers");
  EXPECT_EQ(sent, Lines{});

  // No saved copy to be had: the save folder cannot be made.
  fs::remove(paths.downloads / "report.txt");
  fs::remove_all(paths.downloads);
  tavrin::test::writeText(paths.downloads, "in the way");
  model->copy(file);
  settle();
  EXPECT_EQ(model->status(), "コピーできませんでした");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(done, 1);

  // Another host's file lands in the save folder.
  auto far = peerRow(listed("farfile", now(), "PFF", Kind::file));
  peers->files[peer + "/farfile"] = source;
  model->copy(far);
  peers->answerAll();
  EXPECT_EQ(peers->asked.back(), "file " + peer + "/farfile " + store->saving()->saveFolder().string());
  EXPECT_EQ(model->copied(), far.id());
}

TEST_F(CopyingTest, ATextWhoseFileWentGivesFalseAndLeavesTheClipboardAlone) {
  const auto text = store->intake()->putText("hello", "Pixel", "phone");
  fs::remove(paths.shelfFolder() / tavrin::test::contentName(*text));
  pasteboard->copyText("theirs");
  const auto count = pasteboard->changeCount();
  bool done = false;
  EXPECT_FALSE(model->put(*text, true, [&] { done = true; }));
  model->copy(own(text));
  EXPECT_EQ(pasteboard->changeCount(), count);
  EXPECT_FALSE(done);
  EXPECT_EQ(model->status(), "");
  EXPECT_TRUE(onShelf(text->id)) << "a failure never changes the shelf";
}

TEST_F(CopyingTest, AConcealedCopyIsClearedAfterTwoMinutesUnlessANewerOneCame) {
  ASSERT_TRUE(model->copyConcealed("first"));
  main->advance(ShelfPanelModel::concealedSeconds - 1);
  EXPECT_EQ(clipboardText(), "first");
  main->advance(1);
  EXPECT_EQ(clipboardText(), std::nullopt);

  ASSERT_TRUE(model->copyConcealed("second"));
  pasteboard->copyText("newer");
  main->advance(ShelfPanelModel::concealedSeconds);
  EXPECT_EQ(clipboardText(), "newer");
}

TEST_F(CopyingTest, OnceTheSharedRowsAreGoneAnswersDoNothingButAFilesFailureBeeps) {
  auto text = peerRow(listed("far", now(), "PF"), ShelfContent::text("afar"));
  auto file = peerRow(listed("farfile", now(), "PFF", Kind::file));
  peers->remotes = {{peer, "Studio", true, {text.item, file.item}}};
  model->copy(text);
  model->copy(file);
  model.reset();
  rows.reset();
  EXPECT_EQ(peers->answerAll(), 2u);
  settle();
  EXPECT_EQ(sent, Lines{});
  EXPECT_EQ(beeps, 1);
}

}  // namespace shelf_panel_copying_test
}  // namespace qel::app
