// Adding to this machine's shelf by hand, saving, dragging out, icons and
// thumbnails: over a stand-in shelf where only the model's choice matters,
// over the kit's door on a real store where files do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/asio_queue.h"
#include "hostkit/kit_doors.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/fake/host_names.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard_owner.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace shelf_panel_adding_test {

namespace fs = std::filesystem;
using tavrin::ShelfItem;
using testing::listed;
using Kind = ShelfItem::Kind;
using Lines = std::vector<std::string>;

const std::string link = "corvane://desk.tail1234.ts.net:5290/#t=secret";

// Records what the model adds; every addition succeeds unless `refuse`.
// An alert window that is answered with one button as soon as it shows,
// keeping the question it was asked.
class AnsweringWindow final : public AlertWindow {
 public:
  AnsweringWindow(AlertContent content, size_t button, std::vector<AlertContent>* asked)
      : content_(std::move(content)), button_(button), asked_(asked) {}
  void present(Handlers handlers, uint64_t) override {
    asked_->push_back(content_);
    handlers.pressed(button_);
  }
  void bringToFront() override {}
  void orderOut() override {}

 private:
  AlertContent content_;
  size_t button_;
  std::vector<AlertContent>* asked_;
};

class AddingShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::optional<ShelfItem> addText(const std::string& text, bool secret) override {
    added.push_back((secret ? "secret " : "text ") + text);
    return made(Kind::text);
  }
  std::optional<ShelfItem> addPicture(std::span<const uint8_t> bytes) override {
    added.push_back("picture " + std::to_string(bytes.size()));
    return made(Kind::image);
  }
  std::optional<ShelfItem> addFile(const fs::path& source, const std::string& name) override {
    added.push_back("file " + source.string() + " as " + name);
    return made(Kind::file);
  }
  std::optional<ShelfItem> made(Kind kind) {
    if (refuse) return std::nullopt;
    return listed("added" + std::to_string(added.size()), 0, "p" + std::to_string(added.size()), kind);
  }
  Lines added;
  bool refuse = false;
};

tavrin::Bytes bytes(const std::string& text) { return tavrin::Bytes(text.begin(), text.end()); }

TEST(ShelfPanelAdding, TheClipboardGivesFilesThenAPictureThenATextElseNothing) {
  const std::string png(platform::Pasteboard::fileURL);
  const std::string text(platform::Pasteboard::utf8Text);
  const std::string concealed(platform::Pasteboard::concealed);
  using Contents = platform::fake::Pasteboard::Contents;
  const struct {
    const char* what;
    Contents contents;
    std::optional<int> answer;  // the confirmation's, when one is asked
    Lines added;
    const char* status;
    int beeps;
  } cases[] = {
      {"a file with its name as text",
       {{png, bytes("file:///tmp/Report%201.pdf\r\n")}, {text, bytes("Report 1.pdf")}},
       std::nullopt,
       {"file /tmp/Report 1.pdf as Report 1.pdf"},
       nullptr,
       0},
      {"a picture with text",
       {{"public.png", bytes("PNG")}, {text, bytes("caption")}},
       std::nullopt,
       {"picture 3"},
       "追加しました",
       0},
      {"a concealed picture with text: the text rule asks",
       {{"public.png", bytes("PNG")}, {text, bytes("pw")}, {concealed, {}}},
       1001,
       {"secret pw"},
       "追加しました",
       0},
      {"a password manager's picture alone",
       {{"public.png", bytes("PNG")}, {"com.agilebits.onepassword", {}}},
       std::nullopt,
       {},
       "クリップボードに追加できるものがありません",
       1},
      {"a concealed text, not added", {{text, bytes("pw")}, {concealed, {}}}, 1000, {}, "", 0},
      {"a connection link, even concealed",
       {{text, bytes(link)}, {concealed, {}}},
       std::nullopt,
       {"text " + link},
       "接続リンクを伏せ字で追加しました",
       0},
      {"a text", {{text, bytes("  hello ")}}, std::nullopt, {"text   hello "}, "追加しました", 0},
      {"white space only",
       {{text, bytes(" \n\t ")}},
       std::nullopt,
       {},
       "クリップボードに追加できるものがありません",
       1},
      {"non-file URLs only",
       {{png, bytes("https://example.com/x\r\n")}},
       std::nullopt,
       {},
       "クリップボードに追加できるものがありません",
       1},
  };
  for (const auto& c : cases) {
    testing::PanelKit kit;
    auto shelf = std::make_shared<AddingShelf>();
    std::vector<AlertContent> questions;
    auto services = kit.services(shelf);
    const size_t button = c.answer.value_or(ModelessAlerts::firstButton) - ModelessAlerts::firstButton;
    services.alerts = ModelessAlerts::make(kit.main, [&](const AlertContent& content) {
      return std::make_unique<AnsweringWindow>(content, button, &questions);
    });
    auto model = ShelfPanelModel::make(std::move(services));
    kit.pasteboard->copy(c.contents);
    model->addFromClipboard();
    kit.settle();
    EXPECT_EQ(shelf->added, c.added) << c.what;
    EXPECT_EQ(questions.size(), c.answer ? 1u : 0u) << c.what;
    for (const auto& question : questions) {
      EXPECT_EQ(question.message, "パスワードとしてコピーされたものです");
      EXPECT_EQ(question.buttons.size(), 2u);
    }
    if (c.status) {
      EXPECT_EQ(model->status(), c.status) << c.what;
    }
    EXPECT_EQ(kit.beeps, c.beeps) << c.what;
  }
}

TEST(ShelfPanelAdding, RefusedAdditionsSayNothingWasAddedAndBeep) {
  testing::PanelKit kit;
  auto shelf = std::make_shared<AddingShelf>();
  shelf->refuse = true;
  auto model = kit.make(shelf);
  for (const auto& text : {std::string("hello"), link}) {
    kit.pasteboard->copyText(text);
    model->addFromClipboard();
    EXPECT_EQ(model->status(), "追加できませんでした");
  }
  kit.pasteboard->copy({{"public.png", bytes("PNG")}});
  model->addFromClipboard();
  EXPECT_EQ(model->status(), "追加しています…");
  // The beep is heard even when the model is gone meanwhile.
  model.reset();
  kit.settle();
  EXPECT_EQ(kit.beeps, 3);
}

// Another program on a private X display holds the clipboard and answers
// (or not) the window's own reader, which runs on a worker while the
// window's queue goes on: each press ends with one clear line.
TEST(ShelfPanelAdding, TheClipboardIsReadOffTheWindowsQueueAndWithinTheShelfsBound) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(320, 240, &error);
  ASSERT_TRUE(xvfb) << error;
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  using Owner = tavrin::test::XClipboardOwner;
  const std::string utf8 = "UTF8_STRING";
  // The silent owner is given up on sooner than a real one; the others keep
  // the usual limits, which a loaded machine's pauses never reach.
  const struct {
    const char* what;
    double stepLimit;
    Owner::Script script;
    Lines added;
    std::string status;
    int beeps;
  } cases[] = {
      {"an owner that never answers",
       0.5,
       {.offers = {{utf8, "never"}}, .silent = true},
       {},
       "クリップボードのアプリが応答しません",
       1},
      {"a text past the bound, in steps",
       5,
       {.offers = {{utf8, std::string(1 << 20, 'x')}}, .step = 1 << 14, .announce = 100},
       {},
       "48000バイトを超えるテキストは追加できません",
       1},
      {"a text", 5, {.offers = {{utf8, "hello"}}}, {"text hello"}, "追加しました", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::PanelKit kit;
    auto shelf = std::make_shared<AddingShelf>();
    auto services = kit.services(shelf);
    services.reader = platform::linux::X11ClipboardReader::open(xvfb->display(), {.step = c.stepLimit});
    ASSERT_TRUE(services.reader);
    services.readQueue = tavrin::AsioQueue::make(pool, "clipboard read");
    auto model = ShelfPanelModel::make(std::move(services));
    Owner owner(xvfb->display(), c.script);
    ASSERT_TRUE(owner.owns());
    model->addFromClipboard();
    EXPECT_EQ(model->status(), "クリップボードを読み取っています…");
    // The window goes on meanwhile, and a second press asks nothing more.
    model->setSide(ShelfPanelModel::Side::files);
    EXPECT_EQ(model->side(), ShelfPanelModel::Side::files);
    model->addFromClipboard();
    ASSERT_TRUE(tavrin::test::waitUntil([&] {
      kit.settle();
      return model->status() != "クリップボードを読み取っています…";
    }));
    EXPECT_EQ(model->status(), c.status);
    EXPECT_EQ(shelf->added, c.added);
    EXPECT_EQ(kit.beeps, c.beeps);
    EXPECT_EQ(owner.asked("TARGETS"), 1);
    // Never more of a text in memory than the bound and a step.
    EXPECT_LE(owner.sent(), size_t{48000} + 2 * (1 << 14));
  }
  pool->stop();
}

struct ShelfPanelFiles : ::testing::Test, testing::PanelKit {
  void SetUp() override {
    store = std::make_shared<ShelfStore>(
        ShelfStore::Setup{paths.shelfFolder(), paths.downloads, paths.temporary, {}, clock, idle, idle, idle, codec});
    names->set("Studio", std::nullopt);
    door = std::make_shared<KitShelfAccess>(store->parts(), std::weak_ptr<ClipboardBridge>{}, names);
    shell.filesAdded = [this](const std::vector<ShelfItem>& items) {
      for (const auto& item : items) announced.push_back(*item.name);
    };
    model = make(door);
    fs::create_directories(home.root() / "in");
  }
  fs::path write(const std::string& name, const std::string& body) {
    const auto path = home.root() / "in" / name;
    tavrin::test::writeText(path, body);
    return path;
  }
  fs::path sparse(const std::string& name, off_t size) {
    const auto path = home.root() / "in" / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }
  static std::string url(const fs::path& path) { return "file://" + path.string(); }

  tavrin::test::TempHome home;
  platform::Paths paths = home.paths();
  std::shared_ptr<tavrin::ManualQueue> idle = tavrin::ManualQueue::make("idle");
  std::shared_ptr<platform::fake::HostNames> names = std::make_shared<platform::fake::HostNames>();
  std::shared_ptr<ShelfStore> store;
  std::shared_ptr<KitShelfAccess> door;
  std::shared_ptr<ShelfPanelModel> model;
  Lines announced;
};

TEST_F(ShelfPanelFiles, ADropAddsWhatFitsSaysWhatDidNotAndHighlightsTheNewRows) {
  fs::create_directories(home.root() / "in" / "folder");
  model->setFilter(ShelfPanelModel::Filter::phone());
  model->setDragArriving(true);
  model->addFiles({url(home.root() / "in" / "folder"), url(sparse("big.bin", int64_t(2) << 30)),
                   url(write("b.txt", "bee")), "https://example.com/a.txt", url(write("a.txt", "ay"))});
  EXPECT_EQ(model->drops(), 1);
  EXPECT_FALSE(model->dragArriving());
  settle();
  EXPECT_EQ(model->status(), ShelfPanelModel::dropWords(2, 1, 1, 0));
  EXPECT_EQ(model->status(), "2 件を追加しました。フォルダは入れられません。1GB を超えるファイルは入れられません");
  EXPECT_EQ(announced, (Lines{"b.txt", "a.txt"}));
  ASSERT_EQ(store->ledger()->items().size(), 2u);
  EXPECT_EQ(store->ledger()->items()[0].from, "Studio");
  EXPECT_EQ(store->ledger()->items()[0].fromKind, "mac");
  EXPECT_EQ(model->side(), ShelfPanelModel::Side::files);
  EXPECT_EQ(defaults->string("shelfPanelSide"), "files");
  EXPECT_EQ(model->filter(), ShelfPanelModel::Filter::all());
  const auto b = store->ledger()->items()[1].id;
  EXPECT_EQ(model->selected(), b);
  EXPECT_EQ(model->lit().size(), 2u);
  EXPECT_EQ(beeps, 0);

  // A later addition within the highlight keeps its own; the filter on this machine stays.
  model->setFilter(ShelfPanelModel::Filter::mac());
  timeline->advance(2);
  model->addFiles({url(write("c.txt", "sea"))});
  settle();
  EXPECT_EQ(model->filter(), ShelfPanelModel::Filter::mac());
  timeline->advance(0.5);
  EXPECT_EQ(model->lit().size(), 1u);
  timeline->advance(2);
  EXPECT_TRUE(model->lit().empty());

  // Nothing that is a file: an empty status and a beep.
  for (const auto& urls : {Lines{}, Lines{"https://example.com/a.txt"}}) {
    model->addFiles(urls);
    settle();
    EXPECT_EQ(model->status(), "");
  }
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(model->drops(), 4);
}

TEST_F(ShelfPanelFiles, OneGibibyteIsStillTriedAndAFileThatVanishedCountsAsFailed) {
  auto shelf = std::make_shared<AddingShelf>();
  auto stand = make(shelf);
  const auto exact = sparse("exact.bin", int64_t(1) << 30);
  stand->addFiles({url(exact), url(home.root() / "in" / "gone.txt")});
  settle();
  EXPECT_EQ(shelf->added, (Lines{"file " + exact.string() + " as exact.bin",
                                 "file " + (home.root() / "in" / "gone.txt").string() + " as gone.txt"}));
  // The real store refuses a vanished file; the rest still goes in.
  model->addFiles({url(home.root() / "in" / "gone.txt"), url(write("kept.txt", "k"))});
  settle();
  EXPECT_EQ(model->status(), ShelfPanelModel::dropWords(1, 0, 0, 1));
}

TEST_F(ShelfPanelFiles, SavingNamesTheFolderAndRevealingSavesAgainWhenTheCopyWentAway) {
  const auto file = door->addFile(write("report.txt", "body"), "report.txt");
  const auto text = door->addText("a note", false);
  ASSERT_TRUE(file && text);
  const auto target = home.root() / "out" / "final.txt";
  fs::create_directories(target.parent_path());
  tavrin::test::writeText(target, "old");
  workspace->setDisplayName(target.parent_path(), "Outbox");
  model->save(*file, target);
  settle();
  EXPECT_EQ(model->status(), "Outboxに保存しました：final.txt");
  EXPECT_EQ(model->statusKept(), "final.txt") << "the file's name stays whole when the line is cut";
  EXPECT_EQ(tavrin::test::readText(target), "body");

  model->saveToDownloads(*file);
  settle();
  EXPECT_EQ(model->status(), "ダウンロードに保存しました：report.txt") << "named as the settings name it";

  for (int i = 0; i < 2; ++i) {
    if (i == 0)
      model->saveToDownloads(*text);
    else
      model->save(*text, target);
    settle();
    EXPECT_EQ(model->status(), "保存できませんでした");
  }
  EXPECT_EQ(beeps, 2);

  model->setStatus("kept");
  model->revealInFinder(*file);
  settle();
  ASSERT_EQ(workspace->revealed().size(), 1u);
  const auto first = workspace->revealed()[0];
  EXPECT_TRUE(fs::exists(first));
  fs::remove(first);
  model->revealInFinder(*file);
  settle();
  ASSERT_EQ(workspace->revealed().size(), 2u);
  EXPECT_TRUE(fs::exists(workspace->revealed()[1]));
  EXPECT_EQ(model->status(), "kept");
}

TEST_F(ShelfPanelFiles, DragRecordsGiveOneThingOfTheItemsKindOrNothing) {
  const auto file = door->addFile(write("notes.md", "# notes"), "notes.md");
  const auto text = door->addText("dragged text", false);
  ASSERT_TRUE(file && text);
  const auto fileDrag = model->dragProvider(*file);
  ASSERT_TRUE(fileDrag.file);
  EXPECT_EQ(fileDrag.file->filename(), "notes.md");
  EXPECT_EQ(fileDrag.suggestedName, "notes.md");
  EXPECT_FALSE(fileDrag.text || fileDrag.pictureType);
  ShelfPanelModel::DragRecord textDrag;
  textDrag.text = "dragged text";
  EXPECT_EQ(model->dragProvider(*text), textDrag);

  // Content that is gone: a text falls back on its preview, the others are empty.
  auto missing = listed("missing", 0, "m");
  missing.preview = "preview";
  EXPECT_EQ(model->dragProvider(missing).text, "preview");
  EXPECT_TRUE(model->dragProvider(listed("missing", 0, "m", Kind::image)).empty());
  EXPECT_TRUE(model->dragProvider(listed("missing", 0, "m", Kind::file)).empty());
}

// A stored picture is dragged as exactly one type with its stored bytes.
class PictureShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::optional<tavrin::ClipPicture> picture(const std::string&) override { return stored; }
  tavrin::ClipPicture stored;
};

TEST(ShelfPanelDragging, APictureOffersOnlyItsOwnFormat) {
  for (auto format : {tavrin::ClipImageFormat::png, tavrin::ClipImageFormat::jpeg}) {
    testing::PanelKit kit;
    auto shelf = std::make_shared<PictureShelf>();
    shelf->stored = {bytes("picture"), format};
    auto model = kit.make(shelf);
    const auto record = model->dragProvider(listed("p", 0, "p", Kind::image));
    EXPECT_EQ(record.pictureType, format == tavrin::ClipImageFormat::png ? "image/png" : "image/jpeg");
    EXPECT_EQ(record.picture, bytes("picture"));
    EXPECT_EQ(record.suggestedName, "クリップボードの画像");
    EXPECT_FALSE(record.text || record.file);
  }
}

TEST(ShelfPanelDragging, RealFilesAreFoldersAndNonEmptyFiles) {
  tavrin::test::TempHome home;
  tavrin::test::writeText(home.root() / "full", "x");
  tavrin::test::writeText(home.root() / "empty", "");
  EXPECT_TRUE(ShelfPanelModel::isRealFile(home.root()));
  EXPECT_TRUE(ShelfPanelModel::isRealFile(home.root() / "full"));
  EXPECT_FALSE(ShelfPanelModel::isRealFile(home.root() / "empty"));
  EXPECT_FALSE(ShelfPanelModel::isRealFile(home.root() / "nothing" / "here"));
}

TEST(ShelfPanelIcons, TheWorkspaceIsAskedOncePerExtensionWhateverItsCase) {
  testing::PanelKit kit;
  kit.workspace->setMimeType("pdf", "application/pdf");
  auto model = kit.make();
  auto named = [](std::optional<std::string> name) {
    auto item = listed("f", 0, "f", Kind::file);
    item.name = std::move(name);
    return item;
  };
  EXPECT_EQ(model->icon(named("a.PDF")), "application/pdf");
  EXPECT_EQ(model->icon(named("b.pdf")), "application/pdf");
  EXPECT_EQ(model->icon(named("archive.tar.GZ")), "application/octet-stream");
  EXPECT_EQ(model->icon(named("README")), "application/octet-stream");
  EXPECT_EQ(model->icon(named(std::nullopt)), "application/octet-stream");
  EXPECT_EQ(kit.workspace->typesAsked(), (Lines{"pdf", "gz", ""}));
}

TEST(ShelfPanelThumbs, EachRowIsAskedOnceAndAnotherHostsIsCheckedBeforeDecoding) {
  const std::string peer = "33333333333333333333333333333333";
  testing::PanelKit kit;
  auto small = bytes("small"), huge = bytes("huge"), broken = bytes("broken");
  kit.codec->script(small, {tavrin::PictureHeader{tavrin::PictureType::jpeg, 480, 320}, {}, {}});
  kit.codec->script(huge, {tavrin::PictureHeader{tavrin::PictureType::png, 20000, 20000}, {}, {}});
  const auto a = listed("a", 0, "a", Kind::image), b = listed("b", 0, "b", Kind::image),
             c = listed("c", 0, "c", Kind::image), d = listed("d", 0, "d", Kind::image);
  kit.peers->remotes = {{peer, "Studio", true, {a, b, c}}, {"off", "Away", false, {d}}};
  kit.peers->thumbs = {{peer + "/a", small}, {peer + "/b", huge}, {peer + "/c", broken}};
  auto model = kit.make();
  kit.settle();
  for (const auto& item : {a, b, c}) model->wantThumb({item, peer, true});
  model->wantThumb({d, std::string("off"), false});
  model->wantThumb({d, std::string("off"), false});
  kit.peers->answerAll();
  EXPECT_EQ(model->thumbs().size(), 1u);
  EXPECT_EQ(model->thumbs().at(peer + "/a"), small);
  EXPECT_TRUE(kit.codec->requests().empty());  // nothing was decoded
  // Asked once, failed or not; the host that is not live is asked each time it is shown.
  for (const auto& item : {a, b, c}) model->wantThumb({item, peer, true});
  model->wantThumb({listed("t", 0, "t"), peer, true});
  EXPECT_EQ(kit.peers->answerAll(), 0u);
  EXPECT_FALSE(model->asked().contains("off/d"));
  kit.peers->setLive("off", true);
  model->wantThumb({d, std::string("off"), true});
  EXPECT_EQ(kit.peers->asked,
            (Lines{"thumb " + peer + "/a", "thumb " + peer + "/b", "thumb " + peer + "/c", "thumb off/d"}));
}

TEST(ShelfPanelAdding, WithNobodyToAskAConcealedTextIsNotAdded) {
  testing::PanelKit kit;
  auto shelf = std::make_shared<AddingShelf>();
  auto model = kit.make(shelf);  // no alerts: the question cannot be shown
  kit.pasteboard->copy(
      {{std::string(platform::Pasteboard::utf8Text), bytes("pw")}, {std::string(platform::Pasteboard::concealed), {}}});
  model->addFromClipboard();
  kit.settle();
  EXPECT_TRUE(shelf->added.empty());
  EXPECT_EQ(model->status(), "");
}

}  // namespace shelf_panel_adding_test
}  // namespace qel::app
