// The device's clipboard watcher over the in-memory pasteboard and defaults,
// with manual queues and the real picture codec.
#include "client/mac_clipboard.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/pasteboard.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"

namespace tavrin::client {
namespace mac_clipboard_test {

using Contents = platform::fake::Pasteboard::Contents;

const std::string utf8Text(platform::Pasteboard::utf8Text);
const std::string concealed(platform::Pasteboard::concealed);

Uuid window(uint8_t n) {
  Uuid id;
  id.bytes[15] = n;
  return id;
}

// Records which queue each picture was read on.
class WatchedCodec final : public platform::ImageCodec {
 public:
  explicit WatchedCodec(QueuePtr main) : main_(std::move(main)) {}
  std::optional<PictureHeader> header(std::span<const uint8_t> bytes) override {
    onMain.push_back(main_->isCurrent());
    return inner_->header(bytes);
  }
  std::optional<Bytes> jpeg(std::span<const uint8_t> bytes, int64_t side, double quality) override {
    return inner_->jpeg(bytes, side, quality);
  }
  std::optional<Bytes> tiff(std::span<const uint8_t> bytes) override { return inner_->tiff(bytes); }
  std::vector<bool> onMain;

 private:
  QueuePtr main_;
  std::shared_ptr<platform::ImageCodec> inner_ = platform::linux::VipsImageCodec::make();
};

// A watcher and what its sender was handed, as short lines.
struct Harness {
  Harness() { watcher = make(); }
  std::shared_ptr<MacClipboard> make() { return MacClipboard::make({main, images, pasteboard, defaults, codec}); }
  MacClipboard::Sender sender() {
    return {[this](const std::string& text) { offered.push_back("text " + std::to_string(text.size())); },
            [this](const Bytes& bytes, ClipImageFormat format) {
              offered.push_back(std::string(uti(format)) + " " + std::to_string(bytes.size()));
              return accepts;
            },
            [this] { offered.push_back("sent"); }};
  }
  // One look, then the picture queue, then what it hands back.
  void offer() {
    watcher->offerLocalCopy(sender());
    images->runDue();
    main->runDue();
  }
  std::optional<int64_t> handled() const { return defaults->integer(MacClipboard::handledChangeKey); }
  std::vector<std::string> types() const { return pasteboard->types(); }

  // The picture queue has a time of its own, so a test decides when it runs.
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main");
  std::shared_ptr<ManualQueue> images = ManualQueue::make(MacClipboard::imageQueueLabel);
  std::shared_ptr<platform::fake::Pasteboard> pasteboard = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<WatchedCodec> codec = std::make_shared<WatchedCodec>(main);
  std::shared_ptr<MacClipboard> watcher;
  std::vector<std::string> offered;
  bool accepts = true;
};

const Bytes png = test::makePicture({.type = PictureType::png, .width = 60, .height = 40});

TEST(MacClipboard, FollowsTheSessionsAndTheUsersCopies) {
  const struct {
    const char* name;
    std::function<void(Harness&)> run;
  } cases[] = {
      {"a text from a window not in front, or with none in front, is not written",
       [](Harness& h) {
         EXPECT_FALSE(h.watcher->received("hello", window(1)));
         h.watcher->cameToFront(window(2));
         EXPECT_FALSE(h.watcher->received("hello", window(1)));
         EXPECT_FALSE(h.watcher->received(png, ClipImageFormat::png, window(1)));
         EXPECT_FALSE(h.watcher->received("", window(2)));
         EXPECT_EQ(h.pasteboard->writes(), 0);
         EXPECT_TRUE(h.watcher->received("hello", window(2)));
         EXPECT_EQ(h.pasteboard->text(utf8Text), "hello");
       }},
      {"closing another window leaves the one in front; closing it leaves none",
       [](Harness& h) {
         h.watcher->cameToFront(window(1));
         h.watcher->closed(window(2));
         EXPECT_EQ(h.watcher->front(), window(1));
         EXPECT_TRUE(h.watcher->received("a", window(1)));
         h.watcher->closed(window(1));
         EXPECT_FALSE(h.watcher->front());
         EXPECT_FALSE(h.watcher->received("b", window(1)));
       }},
      {"the same text twice is written once; again after the user copied something else",
       [](Harness& h) {
         h.watcher->cameToFront(window(1));
         EXPECT_TRUE(h.watcher->received("same", window(1)));
         EXPECT_FALSE(h.watcher->received("same", window(1)));
         EXPECT_EQ(h.pasteboard->writes(), 1);
         h.pasteboard->copyText("mine");
         EXPECT_TRUE(h.watcher->received("same", window(1)));
         EXPECT_EQ(h.pasteboard->text(utf8Text), "same");
         EXPECT_TRUE(h.pasteboard->ours());
       }},
      {"a received picture is written as itself with its TIFF, once",
       [](Harness& h) {
         h.watcher->cameToFront(window(1));
         EXPECT_TRUE(h.watcher->received(png, ClipImageFormat::png, window(1)));
         EXPECT_FALSE(h.watcher->received(png, ClipImageFormat::png, window(1)));
         EXPECT_EQ(h.types(), (std::vector<std::string>{"public.png", "public.tiff"}));
         EXPECT_EQ(*h.pasteboard->data("public.png"), png);
         const auto tiff = test::decodePicture(*h.pasteboard->data("public.tiff"));
         ASSERT_TRUE(tiff);
         EXPECT_EQ(tiff->pixels, test::decodePicture(png)->pixels);
         // Bytes that are no picture carry their own type only.
         EXPECT_TRUE(h.watcher->received(Bytes(50, 7), ClipImageFormat::jpeg, window(1)));
         EXPECT_EQ(h.types(), std::vector<std::string>{"public.jpeg"});
       }},
      {"the watcher's own writes are never offered",
       [](Harness& h) {
         h.watcher->cameToFront(window(1));
         h.watcher->received("remote", window(1));
         h.offer();
         h.watcher->put(ClipPicture{png, ClipImageFormat::png}, false);
         h.offer();
         h.watcher->put("shelf", true);
         h.offer();
         EXPECT_EQ(h.offered, std::vector<std::string>{});
         EXPECT_EQ(h.handled(), h.pasteboard->changeCount());
       }},
      {"put marks a concealed text, never a picture",
       [](Harness& h) {
         h.watcher->put("secret", true);
         EXPECT_EQ(h.types(), (std::vector<std::string>{utf8Text, concealed}));
         h.watcher->put("plain", false);
         EXPECT_EQ(h.types(), std::vector<std::string>{utf8Text});
         h.watcher->put(ShelfContent::image(png, ClipImageFormat::png), true);
         EXPECT_EQ(h.types(), (std::vector<std::string>{"public.png", "public.tiff"}));
         h.watcher->put(ShelfContent::text("shelf"), true);
         EXPECT_EQ(h.types(), (std::vector<std::string>{utf8Text, concealed}));
       }},
      {"a local text is offered up to 48,000 bytes; a longer one is not, nor looked at again",
       [](Harness& h) {
         h.pasteboard->copyText(std::string(47999, 'a') + "\xC3\xA9");  // 48,001 bytes, 48,000 characters
         h.offer();
         EXPECT_EQ(h.handled(), h.pasteboard->changeCount());
         h.offer();
         EXPECT_EQ(h.offered, std::vector<std::string>{});
         h.pasteboard->copyText(std::string(47998, 'a') + "\xC3\xA9");
         h.offer();
         h.offer();
         EXPECT_EQ(h.offered, (std::vector<std::string>{"text 48000", "sent"}));
         // The same text copied again is what was last offered.
         h.pasteboard->copyText(std::string(47998, 'a') + "\xC3\xA9");
         h.offer();
         EXPECT_EQ(h.offered.size(), 2u);
       }},
      {"a copy with a password type is never offered as a picture",
       [](Harness& h) {
         h.pasteboard->copy({{"public.png", png}, {"com.example.PassWord", {}}});
         h.offer();
         h.pasteboard->copy({{"public.png", png}, {"org.nspasteboard.TransientType", {}}});
         h.offer();
         h.pasteboard->copy({{"public.png", png}, {"com.apple.is-remote-clipboard", {}}});
         h.offer();
         EXPECT_EQ(h.offered, std::vector<std::string>{});
         EXPECT_EQ(h.handled(), h.pasteboard->changeCount());
       }},
      {"an empty pasteboard is looked at again",
       [](Harness& h) {
         h.pasteboard->copy({});
         h.offer();
         EXPECT_FALSE(h.handled());
         h.pasteboard->copyText("later");
         h.offer();
         EXPECT_EQ(h.offered, (std::vector<std::string>{"text 5", "sent"}));
       }},
      {"a local picture is prepared off the main queue and handed over once",
       [](Harness& h) {
         h.pasteboard->copy({{"public.png", png}});
         h.watcher->offerLocalCopy(h.sender());
         EXPECT_EQ(h.offered, std::vector<std::string>{});
         h.images->runDue();
         EXPECT_EQ(h.offered, std::vector<std::string>{});
         h.main->runDue();
         EXPECT_EQ(h.offered, (std::vector<std::string>{"public.png " + std::to_string(png.size()), "sent"}));
         EXPECT_EQ(h.codec->onMain, std::vector<bool>{false});
         // The same picture copied anew is what was last offered.
         h.pasteboard->copy({{"public.png", png}});
         h.offer();
         EXPECT_EQ(h.offered.size(), 2u);
       }},
      {"a TIFF is offered as a JPEG; a picture that cannot be prepared is dropped",
       [](Harness& h) {
         const Bytes tiff = test::makePicture({.type = PictureType::tiff, .width = 30, .height = 20});
         h.pasteboard->copy({{"public.tiff", tiff}});
         h.offer();
         ASSERT_EQ(h.offered.size(), 2u);
         EXPECT_EQ(h.offered[0].rfind("public.jpeg ", 0), 0u);
         h.pasteboard->copy({{"public.png", Bytes(64, 1)}});
         h.offer();
         EXPECT_EQ(h.offered.size(), 2u);
       }},
      {"a declined picture is not offered again, nor remembered",
       [](Harness& h) {
         h.accepts = false;
         h.pasteboard->copy({{"public.png", png}});
         h.offer();
         h.offer();
         EXPECT_EQ(h.offered, std::vector<std::string>{"public.png " + std::to_string(png.size())});
         h.accepts = true;
         h.pasteboard->copy({{"public.png", png}});
         h.offer();
         EXPECT_EQ(h.offered.back(), "sent");
       }},
      {"a watcher gone while its picture is prepared does nothing",
       [](Harness& h) {
         h.pasteboard->copy({{"public.png", png}});
         h.watcher->offerLocalCopy(h.sender());
         h.watcher.reset();
         h.images->runDue();
         h.main->runDue();
         EXPECT_EQ(h.offered, std::vector<std::string>{});
       }},
      {"the handled change outlives the watcher",
       [](Harness& h) {
         h.pasteboard->copyText("before");
         h.offer();
         h.watcher = h.make();
         h.offer();
         EXPECT_EQ(h.offered, (std::vector<std::string>{"text 6", "sent"}));
         // Without its memory a new watcher writes a received text once more.
         h.watcher->cameToFront(window(1));
         h.watcher->received("before", window(1));
         EXPECT_EQ(h.pasteboard->writes(), 1);
         h.offer();
         EXPECT_EQ(h.offered.size(), 2u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    c.run(harness);
  }
}

TEST(MacClipboard, PrivateTypes) {
  EXPECT_FALSE(MacClipboard::isPrivate({}));
  EXPECT_FALSE(MacClipboard::isPrivate({"public.utf8-plain-text", "public.png"}));
  for (const char* type : {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                           "ORG.NSPASTEBOARD.AUTOGENERATEDTYPE", "com.agilebits.onepassword", "x.PassWord.y"}) {
    EXPECT_TRUE(MacClipboard::isPrivate({"public.utf8-plain-text", type})) << type;
  }
}

}  // namespace mac_clipboard_test
}  // namespace tavrin::client
