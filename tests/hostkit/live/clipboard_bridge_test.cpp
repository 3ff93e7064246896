// The clipboard bridge over the in-memory clipboard, with manual queues and
// the real picture codec.
#include "hostkit/shelf/clipboard_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/asio_queue.h"
#include "core/manual_queue.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/fake/clipboard_reader.h"
#include "platform/fake/pasteboard.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"

namespace qel {
namespace clipboard_bridge_test {

using tavrin::Bytes;
using Contents = platform::fake::Pasteboard::Contents;

const std::string concealed = "org.nspasteboard.ConcealedType";
const std::string transient = "org.nspasteboard.TransientType";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A bridge on manual queues; what it sends and shelves, as short lines.
struct Harness {
  // With a `readQueue`, another program's pictures are read there, through
  // `reader`.
  explicit Harness(std::function<void(platform::fake::Pasteboard&)> atLaunch = {},
                   tavrin::QueuePtr readQueue = nullptr) {
    if (atLaunch) atLaunch(*pasteboard);
    ClipboardBridge::Services services{main, images, pasteboard, codec};
    if (readQueue) {
      services.imageQueue = std::move(readQueue);
      services.reader = reader;
    }
    bridge = ClipboardBridge::make(std::move(services));
    bridge->onCopy = [this](const std::string& text) { sent.push_back("text " + text); };
    bridge->onImage = [this](const Bytes& bytes, tavrin::ClipImageFormat format) {
      sent.push_back(std::string("picture ") + std::string(tavrin::uti(format)) + " " + std::to_string(bytes.size()));
    };
    bridge->wantsImages = [this] { return wants; };
    bridge->onShelfCopy = [this](ShelfCopy copy) { shelved.push_back("mac " + describe(copy)); };
    bridge->onShelfFromPhone = [this](ShelfCopy copy, const std::string& from) {
      shelved.push_back(from + " " + describe(copy));
    };
    bridge->start(ClipboardBridge::pollInterval);
  }
  static std::string describe(const ShelfCopy& copy) {
    if (const auto* text = std::get_if<CopiedText>(&copy)) return "text " + text->text;
    return "picture " + std::to_string(std::get<CopiedPicture>(copy).bytes.size());
  }
  // One poll, then the picture queue, then what it hands back.
  void tick() {
    main->advance(ClipboardBridge::pollInterval);
    images->runDue();
    main->runDue();
  }
  void copyPicture(const Bytes& picture, std::vector<std::string> markers = {}) {
    Contents contents{{"public.png", picture}};
    for (auto& marker : markers) contents.emplace_back(std::move(marker), Bytes{});
    pasteboard->copy(std::move(contents));
  }

  // The picture queue has a time of its own, so a test decides when it runs.
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<tavrin::ManualQueue> images = tavrin::ManualQueue::make(ClipboardBridge::imageQueueLabel);
  std::shared_ptr<platform::fake::Pasteboard> pasteboard = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  std::shared_ptr<platform::fake::ClipboardReader> reader =
      std::make_shared<platform::fake::ClipboardReader>(pasteboard);
  std::shared_ptr<ClipboardBridge> bridge;
  bool wants = false;
  std::vector<std::string> sent;
  std::vector<std::string> shelved;
};

const Bytes& picture() {
  static const Bytes bytes = tavrin::test::makePicture({});
  return bytes;
}
const Bytes& otherPicture() {
  static const Bytes bytes = tavrin::test::makePicture({tavrin::PictureType::png, 32, 32});
  return bytes;
}
std::string pictureLine(const Bytes& bytes) { return "picture public.png " + std::to_string(bytes.size()); }
std::string shelvedPicture(const Bytes& bytes) { return "picture " + std::to_string(bytes.size()); }

TEST(ClipboardBridge, WhatIsSentAndShelved) {
  const std::string large(48001, 'x');
  const std::string largest(48000, 'y');
  const struct Case {
    const char* name;
    std::function<void(platform::fake::Pasteboard&)> atLaunch;
    std::function<void(Harness&)> script;
    std::vector<std::string> sent;
    std::vector<std::string> shelved;
  } cases[] = {
      {"what was there at launch", [](auto& board) { board.copyText("old"); }, [](Harness& h) { h.tick(); }, {}, {}},
      {"the same text twice",
       {},
       [](Harness& h) {
         h.pasteboard->copyText("A");
         h.tick();
         h.pasteboard->copyText("A");
         h.tick();
       },
       {"text A"},
       {"mac text A"}},
      {"a text, a file, the text again",
       {},
       [](Harness& h) {
         h.pasteboard->copyText("A");
         h.tick();
         h.pasteboard->copy({{"public.file-url", bytesOf("file:///home/ada/a.pdf")}});
         h.tick();
         h.pasteboard->copyText("A");
         h.tick();
       },
       {"text A", "text A"},
       {"mac text A"}},
      {"too long, empty, ill-formed, longest",
       {},
       [&](Harness& h) {
         h.pasteboard->copyText(large);
         h.tick();
         h.pasteboard->copyText("");
         h.tick();
         h.pasteboard->copyText("bad \xff byte");
         h.tick();
         h.pasteboard->copyText(largest);
         h.tick();
       },
       {"text " + largest},
       {"mac text " + largest}},
      {"a concealed text",
       {},
       [](Harness& h) {
         h.pasteboard->copyText("hunter2", {concealed});
         h.tick();
       },
       {},
       {}},
      {"a transient text and a transient picture",
       {},
       [](Harness& h) {
         h.wants = true;
         h.pasteboard->copyText("one-time code", {transient});
         h.tick();
         h.copyPicture(picture(), {transient});
         h.tick();
       },
       {pictureLine(picture())},
       {}},
      {"a picture while unwanted, then again once wanted",
       {},
       [](Harness& h) {
         h.copyPicture(picture());
         h.tick();
         h.wants = true;
         h.copyPicture(picture());
         h.tick();
       },
       {pictureLine(picture())},
       {"mac " + shelvedPicture(picture())}},
      {"an unreadable picture is tried once",
       {},
       [](Harness& h) {
         h.wants = true;
         h.copyPicture(bytesOf("not a picture"));
         h.tick();
         h.copyPicture(bytesOf("not a picture"));
         h.tick();
       },
       {},
       {"mac picture 13"}},
      {"the device's text",
       {},
       [](Harness& h) {
         h.bridge->setFromPhone("from Ada", "Ada's iPad");
         h.tick();
         h.tick();
       },
       {},
       {"Ada's iPad text from Ada"}},
      {"the device's text without a device callback",
       {},
       [](Harness& h) {
         h.bridge->onShelfFromPhone = nullptr;
         h.bridge->setFromPhone("from Ada", "Ada's iPad");
         h.tick();
       },
       {},
       {"mac text from Ada"}},
      {"the device's picture",
       {},
       [](Harness& h) {
         h.wants = true;
         h.bridge->setFromPhone(picture(), "Ada's iPad");
         h.tick();
         h.bridge->setFromPhone(bytesOf("garbage"), "Ada's iPad");
         h.tick();
       },
       {},
       {"Ada's iPad " + shelvedPicture(picture())}},
      {"a long shelf text to the device",
       {},
       [&](Harness& h) {
         h.bridge->setFromShelf(large, true, false, false);
         h.tick();
       },
       {},
       {}},
      {"a shelf text kept and sent once",
       {},
       [](Harness& h) {
         h.bridge->setFromShelf("B", true, true, false);
         h.bridge->setFromShelf("B", true, true, false);
         h.tick();
       },
       {"text B"},
       {"mac text B"}},
      {"a shelf picture while unwanted, then wanted",
       {},
       [](Harness& h) {
         h.bridge->setFromShelf(picture(), tavrin::ClipImageFormat::png, true, false);
         h.wants = true;
         h.bridge->setFromShelf(picture(), tavrin::ClipImageFormat::png, true, false);
         h.tick();
       },
       {pictureLine(picture())},
       {}},
      {"a shelf file, then the last text again",
       {},
       [](Harness& h) {
         h.bridge->setFromShelf("C", true, false, false);
         h.bridge->setFromShelf(std::filesystem::path("/home/ada/c.pdf"));
         h.tick();
         h.pasteboard->copyText("C");
         h.tick();
       },
       {"text C", "text C"},
       {}},
      {"after stop",
       {},
       [](Harness& h) {
         h.bridge->stop();
         h.pasteboard->copyText("unseen");
         h.tick();
         h.tick();
       },
       {},
       {}},
      {"a picture superseded while it is prepared",
       {},
       [](Harness& h) {
         h.wants = true;
         h.copyPicture(picture());
         h.main->advance(ClipboardBridge::pollInterval);
         h.pasteboard->copyText("newer");
         h.tick();
       },
       {"text newer"},
       {"mac " + shelvedPicture(picture()), "mac text newer"}},
      {"the same picture copied again while the first copy is prepared",
       {},
       [](Harness& h) {
         h.wants = true;
         h.copyPicture(picture());
         h.main->advance(ClipboardBridge::pollInterval);
         h.copyPicture(picture());
         h.tick();
         h.tick();
       },
       {pictureLine(picture())},
       {"mac " + shelvedPicture(picture())}},
      {"a picture, a text, the picture again while the first is prepared",
       {},
       [](Harness& h) {
         h.wants = true;
         h.copyPicture(picture());
         h.main->advance(ClipboardBridge::pollInterval);
         h.pasteboard->copyText("between");
         h.main->advance(ClipboardBridge::pollInterval);
         h.copyPicture(picture());
         h.tick();
       },
       {"text between", pictureLine(picture())},
       {"mac " + shelvedPicture(picture()), "mac text between", "mac " + shelvedPicture(picture())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.atLaunch);
    c.script(h);
    EXPECT_EQ(h.sent, c.sent);
    EXPECT_EQ(h.shelved, c.shelved);
  }
}

TEST(ClipboardBridge, WritesWhatItIsGiven) {
  Harness h;
  h.bridge->setFromShelf("secret", false, false, true);
  EXPECT_EQ(h.pasteboard->contents(), (Contents{{"public.utf8-plain-text", bytesOf("secret")}, {concealed, {}}}));
  EXPECT_EQ(h.pasteboard->writes(), 1);

  h.bridge->setFromPhone(otherPicture(), "Ada's iPad");
  EXPECT_EQ(h.pasteboard->contents(), (Contents{{"public.png", otherPicture()}}));
  h.bridge->setFromShelf(std::filesystem::path("/home/ada/c d.pdf"));
  EXPECT_EQ(h.pasteboard->contents(), (Contents{{"public.file-url", bytesOf("file:///home/ada/c d.pdf")}}));
  EXPECT_EQ(h.pasteboard->writes(), 3);
  h.tick();
  EXPECT_TRUE(h.sent.empty());
}

// A backend may make a picture's other representations only when they are
// read (the desktop's PNG of a JPEG): the device's picture is not read back
// on the main queue, and the same picture taken over by another program
// still does not go back to the device.
TEST(ClipboardBridge, TheDevicesPictureIsNotReadBack) {
  Harness h;
  h.wants = true;
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  h.bridge->setFromPhone(jpeg, "Ada's iPad");
  EXPECT_EQ(h.pasteboard->reads(), 0);
  EXPECT_EQ(h.pasteboard->contents(), (Contents{{"public.jpeg", jpeg}}));
  h.pasteboard->copy({{"public.jpeg", jpeg}});
  h.tick();
  EXPECT_TRUE(h.sent.empty());
  EXPECT_EQ(h.shelved, std::vector<std::string>{"Ada's iPad " + shelvedPicture(jpeg)});
}

// Another program's picture may be made on request and arrive slowly: it
// crosses once for the shelf and the device together, and not at all when
// neither wants it.
TEST(ClipboardBridge, AnotherProgramsPictureIsReadOncePerCopy) {
  Harness h;
  h.wants = true;
  h.copyPicture(picture());
  const auto before = h.pasteboard->reads();
  h.tick();
  EXPECT_EQ(h.pasteboard->reads() - before, 1);
  EXPECT_EQ(h.shelved, std::vector<std::string>{"mac " + shelvedPicture(picture())});
  EXPECT_EQ(h.sent, std::vector<std::string>{pictureLine(picture())});

  h.bridge->onShelfCopy = nullptr;
  h.wants = false;
  h.copyPicture(otherPicture());
  const auto unwanted = h.pasteboard->reads();
  h.tick();
  EXPECT_EQ(h.pasteboard->reads(), unwanted);
  EXPECT_EQ(h.sent.size(), 1u);
}

// Another program may take seconds to answer, or never: its copy is read on
// the picture queue while the main queue goes on, and a newer copy, or a
// write of ours, made meanwhile wins over it (copies made while an older one
// is still read are never read at all, but the newest).
TEST(ClipboardBridge, AnotherProgramsPictureIsReadOffTheMainQueue) {
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  const auto readQueue = tavrin::AsioQueue::make(pool, ClipboardBridge::imageQueueLabel);
  Harness h({}, readQueue);
  h.wants = true;
  // Turns the main queue, as its thread would, until the picture queue has
  // run everything posted to it so far and handed back what it had.
  const auto settle = [&] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    readQueue->post([&h, done] { h.main->post([done] { *done = true; }); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!*done && std::chrono::steady_clock::now() < deadline) {
      h.main->runDue();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    h.main->runDue();
    return done->load();
  };
  const auto third = tavrin::test::makePicture({tavrin::PictureType::png, 24, 24});

  h.reader->hold();
  h.copyPicture(picture());
  h.main->advance(ClipboardBridge::pollInterval);
  ASSERT_TRUE(h.reader->waitForStarted(1));
  bool turned = false;
  h.main->post([&] { turned = true; });
  const auto looks = h.pasteboard->looks();
  h.main->advance(ClipboardBridge::pollInterval);
  EXPECT_TRUE(turned);
  EXPECT_GT(h.pasteboard->looks(), looks);
  EXPECT_TRUE(h.shelved.empty());

  // Newer copies while the first picture is held: a text and a picture
  // whose reads are never started, and the newest picture.
  h.pasteboard->copyText("newer");
  h.main->advance(ClipboardBridge::pollInterval);
  h.copyPicture(otherPicture());
  h.main->advance(ClipboardBridge::pollInterval);
  h.copyPicture(third);
  h.main->advance(ClipboardBridge::pollInterval);
  h.reader->release();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(settle());
  EXPECT_EQ(h.sent, (std::vector<std::string>{pictureLine(third)}));
  EXPECT_EQ(h.shelved, (std::vector<std::string>{"mac " + shelvedPicture(third)}));
  EXPECT_EQ(h.reader->started(), 2);

  // A write of ours while a read is held: the read's picture goes nowhere.
  h.reader->hold();
  h.copyPicture(picture());
  h.main->advance(ClipboardBridge::pollInterval);
  ASSERT_TRUE(h.reader->waitForStarted(3));
  h.bridge->setFromPhone("from the device", "Ada's iPad");
  h.reader->release();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(settle());
  EXPECT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.shelved.back(), "Ada's iPad text from the device");
  EXPECT_EQ(h.shelved.size(), 2u);
  h.bridge->stop();
  h.bridge.reset();
  pool->stop();
}

// The types decide whether a copy may be shared or kept; another copy made
// between its list and its bytes (a password manager's secret right after a
// plain text, or a concealed picture after a plain one) ends the read:
// nothing of either copy is sent or shelved, and a later plain copy is taken
// as usual.
TEST(ClipboardBridge, BytesOfAnotherCopyThanTheListedOneAreNeitherSentNorShelved) {
  const struct Case {
    const char* name;
    std::function<void(Harness&)> plain;
    std::function<void(Harness&)> secret;
  } cases[] = {
      {"text", [](Harness& h) { h.pasteboard->copyText("plain"); },
       [](Harness& h) { h.pasteboard->copyText("hunter2", {concealed}); }},
      {"picture", [](Harness& h) { h.copyPicture(picture()); },
       [](Harness& h) { h.copyPicture(otherPicture(), {concealed}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reads = tavrin::ManualQueue::make(ClipboardBridge::imageQueueLabel);
    Harness h({}, reads);
    h.wants = true;
    const auto tick = [&] {
      h.main->advance(ClipboardBridge::pollInterval);
      reads->runDue();
      h.main->runDue();
      h.images->runDue();
      h.main->runDue();
    };
    h.reader->afterTypes = [&] { c.secret(h); };
    c.plain(h);
    tick();
    h.reader->afterTypes = nullptr;
    // The secret copy, read as its own.
    tick();
    tick();
    EXPECT_EQ(h.reader->started(), 2);
    EXPECT_TRUE(h.sent.empty()) << ::testing::PrintToString(h.sent);
    EXPECT_TRUE(h.shelved.empty()) << ::testing::PrintToString(h.shelved);

    h.pasteboard->copyText("after");
    tick();
    EXPECT_EQ(h.sent, std::vector<std::string>{"text after"});
    EXPECT_EQ(h.shelved, std::vector<std::string>{"mac text after"});
  }
}

TEST(ClipboardBridge, AStartAfterStopSeesOnlyANewerCopy) {
  Harness h;
  h.pasteboard->copyText("first");
  h.tick();
  h.bridge->stop();
  h.bridge->start(ClipboardBridge::pollInterval);
  h.tick();
  h.pasteboard->copyText("second");
  h.tick();
  EXPECT_EQ(h.sent, (std::vector<std::string>{"text first", "text second"}));
}

TEST(ClipboardBridge, AGoneBridgeIsNotPolled) {
  Harness h;
  std::weak_ptr<ClipboardBridge> weak = h.bridge;
  h.wants = true;
  h.copyPicture(picture());
  h.main->advance(ClipboardBridge::pollInterval);
  h.bridge.reset();
  EXPECT_TRUE(weak.expired());
  h.tick();
  h.pasteboard->copyText("later");
  h.tick();
  EXPECT_TRUE(h.sent.empty());
}

TEST(ClipboardBridge, IsShareableFollowsThePolicy) {
  EXPECT_TRUE(ClipboardBridge::isShareable({"public.utf8-plain-text"}));
  EXPECT_FALSE(ClipboardBridge::isShareable({"public.utf8-plain-text", concealed}));
  EXPECT_FALSE(ClipboardBridge::isShareable({"public.png"}));
}

}  // namespace clipboard_bridge_test
}  // namespace qel
