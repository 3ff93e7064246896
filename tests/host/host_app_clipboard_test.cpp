// The desktop's clipboard and a device's following each other through the
// host app: the host on 127.0.0.1 over the synthetic screen, a plain Beast
// client as the device, and the clipboard as the pasteboard stand-in or, on
// a private Xvfb, the Qt clipboard with xclip as the other program.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/client_message.h"
#include "core/clip_assembler.h"
#include "core/clip_image.h"
#include "core/server_message.h"
#include "host/host_app.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/pasteboard.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/support/listening_device.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard.h"

namespace qel::app {
namespace host_app_clipboard_test {

using tavrin::Bytes;
using tavrin::ClientMessage;
using tavrin::ServerMessage;
using tavrin::test::ListeningDevice;

// A display name no X server answers: the host shows the synthetic screen.
constexpr const char* noDisplay = ":65005";

// This machine's clipboard as the test drives it, and how the test waits.
struct HereClipboard {
  std::function<void(const std::string&)> copyText;
  std::function<void(const Bytes& png)> copyPicture;
  std::function<std::optional<std::string>()> text;
  std::function<std::optional<Bytes>()> png;
  std::function<bool(const std::function<bool()>&)> waitUntil;
  // Returns once the host has looked at its clipboard at least twice more.
  std::function<void()> letTheHostLook;
};

Bytes noisyPng(int width) {
  return tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = width, .height = 90, .noise = true});
}

std::string textOf(const ClientMessage& message) { return *message.encode(); }

// The clipboard texts the device received, in order.
std::vector<std::string> clipboardTexts(const ListeningDevice& device) {
  std::vector<std::string> texts;
  for (const auto& message : device.received()) {
    if (message.binary) continue;
    const auto decoded = ServerMessage::decode(message.data);
    if (const auto* clipboard = decoded ? decoded->as<ServerMessage::Clipboard>() : nullptr)
      texts.push_back(clipboard->text);
  }
  return texts;
}

// The picture pieces the device received.
std::vector<tavrin::ClipChunk> pieces(const ListeningDevice& device) {
  std::vector<tavrin::ClipChunk> out;
  for (const auto& message : device.received()) {
    if (!message.binary) continue;
    if (auto piece = tavrin::ClipChunk::decode(Bytes(message.data.begin(), message.data.end())))
      out.push_back(std::move(*piece));
  }
  return out;
}

bool hasPong(const ListeningDevice& device, double ts) {
  for (const auto& message : device.received()) {
    const auto decoded = message.binary ? std::nullopt : ServerMessage::decode(message.data);
    if (const auto* pong = decoded ? decoded->as<ServerMessage::Pong>() : nullptr; pong && pong->ts == ts) return true;
  }
  return false;
}

// Copies on both sides, in the order a user would make them; the device
// connects with the token and shares its clipboard, pictures later.
void followEachOther(const HereClipboard& here, uint16_t port, const std::string& token) {
  ListeningDevice device;
  // Video and sound are not looked at.
  device.keep = [](const ListeningDevice::Message& message) {
    return !message.binary || (!message.data.empty() && message.data[0] == tavrin::ClipChunk::tag);
  };
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  tavrin::ClientHello hello;
  hello.token = token;
  hello.config = {640, 1, 5};
  hello.name = "Ada's Pad";
  device.sendText(textOf(ClientMessage::Hello{hello}));
  device.sendText(textOf(ClientMessage::ClipboardSharing{true}));
  // Answered after the wish above was taken.
  device.sendText(textOf(ClientMessage::Ping{1}));
  ASSERT_TRUE(here.waitUntil([&] { return hasPong(device, 1); }));

  here.copyText("copied on the host");
  ASSERT_TRUE(here.waitUntil([&] { return clipboardTexts(device).size() == 1; }));
  // The device has not asked for pictures: this one stays here.
  here.copyPicture(noisyPng(100));
  here.letTheHostLook();
  here.copyText("after the first picture");
  ASSERT_TRUE(here.waitUntil([&] { return clipboardTexts(device).size() == 2; }));

  device.sendText(textOf(ClientMessage::ClipboardImages{true}));
  device.sendText(textOf(ClientMessage::Ping{2}));
  ASSERT_TRUE(here.waitUntil([&] { return hasPong(device, 2); }));
  const auto second = noisyPng(160);
  ASSERT_GT(second.size(), tavrin::ClipChunk::payloadBytes);
  here.copyPicture(second);
  const size_t count = tavrin::ClipImage::chunks(second, tavrin::ClipImageFormat::png, 1).size();
  ASSERT_TRUE(here.waitUntil([&] { return pieces(device).size() == count; }));
  tavrin::ClipAssembler assembler;
  std::optional<tavrin::ClipPicture> whole;
  for (auto& piece : pieces(device)) whole = assembler.add(std::move(piece));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, second);

  // What the device copies lands here and does not come back as a new copy.
  device.sendText(textOf(ClientMessage::Clipboard{"copied on the device"}));
  ASSERT_TRUE(here.waitUntil([&] { return here.text() == "copied on the device"; }));
  here.letTheHostLook();
  const auto theirs = noisyPng(110);
  for (const auto& piece : tavrin::ClipImage::chunks(theirs, tavrin::ClipImageFormat::png, 40))
    device.sendBinary(piece.encoded());
  ASSERT_TRUE(here.waitUntil([&] { return here.png() == theirs; }));
  here.letTheHostLook();
  here.copyText("copied last");
  ASSERT_TRUE(here.waitUntil([&] { return clipboardTexts(device).size() >= 3; }));
  EXPECT_EQ(clipboardTexts(device),
            (std::vector<std::string>{"copied on the host", "after the first picture", "copied last"}));
  EXPECT_EQ(pieces(device).size(), count);
}

std::string storedToken(const tavrin::test::TempHome& home) {
  return TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile())).token().value_or("");
}

uint16_t portOf(const std::string& link) {
  const std::string prefix = "corvane://127.0.0.1:";
  if (link.rfind(prefix, 0) != 0) return 0;
  return static_cast<uint16_t>(std::stoi(link.substr(prefix.size())));
}

TEST(HostAppClipboard, TheDesktopAndTheDeviceFollowEachOther) {
  tavrin::test::TempHome home;
  auto pasteboard = std::make_shared<platform::fake::Pasteboard>();
  HostApp::Setup setup{{0, true}, std::make_shared<platform::linux::Environment>(home.paths(), noDisplay), {}, 3};
  setup.desktop.pasteboard = pasteboard;
  HostApp app(std::move(setup));
  auto link = std::make_shared<std::promise<std::string>>();
  app.start([link](const std::string& text) { link->set_value(text); });
  auto announced = link->get_future();
  ASSERT_EQ(announced.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const uint16_t port = portOf(announced.get());
  ASSERT_NE(port, 0);

  HereClipboard here;
  here.copyText = [&](const std::string& text) { pasteboard->copyText(text); };
  here.copyPicture = [&](const Bytes& png) { pasteboard->copy({{"public.png", png}}); };
  here.text = [&] { return pasteboard->string(); };
  here.png = [&] { return pasteboard->data("public.png"); };
  here.waitUntil = [](const std::function<bool()>& done) { return tavrin::test::waitUntil(done, 20); };
  here.letTheHostLook = [&] {
    const auto looks = pasteboard->looks();
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return pasteboard->looks() >= looks + 2; }));
  };
  followEachOther(here, port, storedToken(home));
  app.stop();
}

TEST(HostAppClipboard, OverTheXClipboardUnderXvfb) {
  if (!tavrin::test::display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication";
  using tavrin::test::Xclip;
  tavrin::test::TempHome home;
  auto main = tavrin::QtMainQueue::make("main");
  HostApp::Setup setup{{0, true}, std::make_shared<platform::linux::Environment>(home.paths(), noDisplay), {}, 3};
  setup.desktop.pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  setup.main = main;
  setup.onMainThread = [thread = std::this_thread::get_id()] { return std::this_thread::get_id() == thread; };
  HostApp app(std::move(setup));
  std::string link;
  app.start([&](const std::string& text) { link = text; });
  ASSERT_TRUE(tavrin::test::spinUntil([&] { return !link.empty(); }));
  const uint16_t port = portOf(link);
  ASSERT_NE(port, 0);

  // The other program keeps serving its copy until the next one.
  std::unique_ptr<Xclip> copying;
  HereClipboard here;
  here.copyText = [&](const std::string& text) {
    copying = std::make_unique<Xclip>(std::vector<std::string>{"-i", "-quiet"});
    copying->write(text);
  };
  here.copyPicture = [&](const Bytes& png) {
    copying = std::make_unique<Xclip>(std::vector<std::string>{"-i", "-quiet", "-t", "image/png"});
    copying->write(std::string(png.begin(), png.end()));
  };
  here.text = [] { return Xclip({"-o", "-t", "UTF8_STRING"}).output(); };
  here.png = []() -> std::optional<Bytes> {
    auto out = Xclip({"-o", "-t", "image/png"}).output();
    if (!out) return std::nullopt;
    return Bytes(out->begin(), out->end());
  };
  here.waitUntil = [](const std::function<bool()>& done) { return tavrin::test::spinUntil(done, 20); };
  // The host polls twice a second: this is two polls and some.
  here.letTheHostLook = [] { tavrin::test::spinFor(1.25); };
  followEachOther(here, port, storedToken(home));
  copying.reset();
  app.stop();
  // As the tray application does: work still posted (a concealed copy's
  // clearing holds the clipboard) goes now, so the clipboard's own X
  // connection ends before this process's X server does.
  main->close();
}

}  // namespace host_app_clipboard_test
}  // namespace qel::app
