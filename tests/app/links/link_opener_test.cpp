// Copy links, reopen and the device's copy request, over the kit's shelf door
// on a real store in a temporary home and its clipboard bridge on the
// in-memory clipboard; every queue on one manual timeline.
#include "app/links/link_opener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/log.h"
#include "core/widget_snapshot.h"
#include "platform/fake/single_instance.h"
#include "tests/app/shelf_window/real_shelf_kit.h"
#include "tests/support/shelf_folder.h"

namespace qel::app {
namespace link_opener_test {

namespace fs = std::filesystem;
using tavrin::WidgetSnapshot;
using Lines = std::vector<std::string>;

struct LinkKit : testing::RealShelfKit {
  LinkKit() {
    copier = std::make_shared<ItemCopier>(rows);
    opener = LinkOpener::make({main, copier, [this] { ++beeps; }, [this] { return windowMade; }, [this] { ++opened; }});
  }
  std::string add(const std::string& text) { return store->intake()->putText(text, "Pixel", "phone").value().id; }
  std::string clipboard() { return pasteboard->string().value_or(""); }

  std::shared_ptr<ItemCopier> copier;
  std::shared_ptr<LinkOpener> opener;
  bool windowMade = false;
  int opened = 0;
};

TEST(LinkOpener, CopyLinksAreCopiedInOrderAndOnlyAnItemThatIsGoneBeeps) {
  struct Case {
    const char* what;
    // "{a}" and "{b}" stand for the two items' ids.
    Lines links;
    std::string clipboard;
    int beeps;
    Lines sent;
  };
  const Case cases[] = {
      {"a copy link", {"tavrin-link://copy?id={a}"}, "alpha", 0, {"text alpha"}},
      {"scheme and host in capitals", {"TAVRIN-LINK://COPY?id={a}"}, "alpha", 0, {"text alpha"}},
      {"the query item must be named exactly id", {"tavrin-link://copy?ID={a}"}, "", 0, {}},
      {"another host", {"tavrin-link://open?id={a}"}, "", 0, {}},
      {"another scheme", {"https://copy?id={a}"}, "", 0, {}},
      {"an empty id", {"tavrin-link://copy?id="}, "", 0, {}},
      {"an id is a key, not a path", {"tavrin-link://copy?id=../index.json"}, "", 1, {}},
      {"an item that is gone", {"tavrin-link://copy?id=gone", "tavrin-link://copy?id={b}"}, "beta", 1, {"text beta"}},
      {"two links, both copied in order",
       {"tavrin-link://copy?id={b}", "tavrin-link://copy?id={a}"},
       "alpha",
       0,
       {"text beta", "text alpha"}},
  };
  for (const auto& c : cases) {
    LinkKit kit;
    const auto a = kit.add("alpha");
    const auto b = kit.add("beta");
    Lines links;
    for (auto link : c.links) {
      if (auto at = link.find("{a}"); at != std::string::npos) link.replace(at, 3, a);
      if (auto at = link.find("{b}"); at != std::string::npos) link.replace(at, 3, b);
      links.push_back(link);
    }
    kit.opener->open(links);
    kit.settle();
    EXPECT_EQ(kit.clipboard(), c.clipboard) << c.what;
    EXPECT_EQ(kit.beeps, c.beeps) << c.what;
    EXPECT_EQ(kit.sent, c.sent) << c.what;
    EXPECT_EQ(kit.opened, 0) << c.what << ": a link never shows a window";
    EXPECT_TRUE(fs::exists(kit.paths.shelfFolder() / "index.json")) << c.what;
  }
}

TEST(LinkOpener, AnItemWhoseContentIsGoneBeepsAndTheLinkMadeByTheFeedIsOpened) {
  LinkKit kit;
  const auto id = kit.add("alpha");
  const auto item = kit.store->ledger()->items().front();
  fs::remove(kit.paths.shelfFolder() / tavrin::test::contentName(item));
  kit.opener->open({WidgetSnapshot::copyURL(id)});
  EXPECT_EQ(kit.beeps, 1);
  EXPECT_EQ(kit.clipboard(), "");
}

TEST(LinkOpener, AReopenShowsTheWindowOnlyOnceItWasMade) {
  LinkKit kit;
  platform::fake::SingleInstance instance;
  kit.opener->listen(instance);
  ASSERT_TRUE(instance.launch({platform::SingleInstance::reopenLine}));
  kit.settle();
  EXPECT_EQ(kit.opened, 0) << "before the window was made";
  kit.windowMade = true;
  instance.launch({platform::SingleInstance::reopenLine});
  EXPECT_EQ(kit.opened, 0) << "carried to the main queue first";
  kit.settle();
  EXPECT_EQ(kit.opened, 1);
}

TEST(LinkOpener, ALaunchsLinesAreLinksOrReopenAnythingElseIsRefusedAndLogged) {
  LinkKit kit;
  kit.windowMade = true;
  const auto id = kit.add("alpha");
  tavrin::LogCapture log;
  kit.opener->launched({"no link at all", WidgetSnapshot::copyURL(id), "reopen"});
  EXPECT_EQ(kit.clipboard(), "alpha");
  EXPECT_EQ(kit.opened, 1);
  EXPECT_EQ(kit.beeps, 0);
  EXPECT_TRUE(log.contains("links: a launch's line of 14 bytes is no link; refused"));
  EXPECT_FALSE(log.contains("no link at all"));
}

TEST(LinkOpener, TheDevicesCopyRequestCopiesSendingNothingToTheDevice) {
  LinkKit kit;
  const auto id = kit.add("alpha");
  const auto other = kit.add("beta");
  kit.copier->copyAsked(id);
  kit.copier->copyAsked("gone");
  kit.settle();
  EXPECT_EQ(kit.clipboard(), "alpha");
  EXPECT_EQ(kit.sent, Lines{});
  EXPECT_EQ(kit.beeps, 0) << "an item that went meanwhile does nothing";
  // The same copy from a notice goes to the device too.
  EXPECT_EQ(kit.copier->copy(other, true), ItemCopier::Outcome::copied);
  EXPECT_EQ(kit.sent, Lines{"text beta"});
}

// A launch's lines arrive on the single-instance listener's thread; taken
// there directly, they stop the process.
TEST(LinkOpenerDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LinkKit kit;
  EXPECT_DEATH(std::thread([&] { kit.opener->launched({"reopen"}); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&] { kit.opener->open({"tavrin-link://copy?id=x"}); }).join(), "runs off its queue main");
}

}  // namespace link_opener_test
}  // namespace qel::app
