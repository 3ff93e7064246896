// The QelHost executable stopped with every kind of connection open (a
// device, its shelf connection, another host's shelf connection and the
// host's own link to that host), headless and as the tray application.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/shelf_connection.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/widget_snapshot.h"
#include "hostkit/links/link_identity.h"
#include "hostkit/links/peer_vault.h"
#include "hostkit/links/vault_peer_store.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/host/tray_device.h"
#include "tests/host/tray_host_with_device.h"
#include "tests/support/lock_scripts.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/stop_bound.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard_flood.h"
#include "tests/support/x_clipboard_owner.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace host_stop_test {

using tavrin::client::ShelfConnection;
using tavrin::test::waitUntil;
using tavrin::test::XClipboardOwner;

// The peak resident memory of a process in KiB.
int64_t peakKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

std::shared_ptr<platform::linux::FileKeychain> keychainOf(const tavrin::test::TempHome& home) {
  return std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile());
}

// Two hosts on their own ports that share their shelves with each other,
// as a device would have paired them: each holds the other's address and
// pass.
struct PairedHomes {
  tavrin::test::TempHome a;
  tavrin::test::TempHome b;
  uint16_t portA = freeLoopbackPort();
  uint16_t portB = freeLoopbackPort();

  PairedHomes() {
    const auto clock = std::make_shared<tavrin::SystemClock>();
    const auto idA = LinkIdentity::load(LinkIdentity::defaultFile(a.paths()));
    const auto idB = LinkIdentity::load(LinkIdentity::defaultFile(b.paths()));
    VaultPeerStore storeA(std::make_shared<KeychainPeerVault>(keychainOf(a)), clock);
    VaultPeerStore storeB(std::make_shared<KeychainPeerVault>(keychainOf(b)), clock);
    const auto passForB = storeA.issuePass(*idB, "B");
    const auto passForA = storeB.issuePass(*idA, "A");
    storeA.add(*idB, "B", "127.0.0.1", portB, *passForA);
    storeB.add(*idA, "A", "127.0.0.1", portA, *passForB);
  }
};

// Long enough for a host's first two retries of a link to its peer.
constexpr double linkSeconds = 60;

TEST(HostStop, EveryKindOfConnectionOpenTheHostEndsCleanlyHeadlessAndAsTheTrayApplication) {
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "tray application" : "headless");
    std::string error;
    std::unique_ptr<tavrin::test::Xvfb> xvfb;
    if (tray) {
      xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
      ASSERT_TRUE(xvfb) << error;
    }
    // Each host must know the other's port before it starts (it reads its
    // peers once), so neither can take port 0 and print what it got: a
    // port picked free can be taken before the host listens on it, and
    // then both start again on new ones.
    std::unique_ptr<PairedHomes> paired;
    std::unique_ptr<HostProcess> startedA;
    std::unique_ptr<HostProcess> startedB;
    for (int attempt = 0; attempt < 3; ++attempt) {
      paired = std::make_unique<PairedHomes>();
      auto environment = noDesktopBuses;
      environment.push_back("TAVRIN_PORT=" + std::to_string(paired->portA));
      startedA = std::make_unique<HostProcess>(
          HostProcess::Setup{.home = paired->a.root(),
                             .stderrPipe = true,
                             .arguments = tray ? std::vector<std::string>{} : std::vector<std::string>{"--headless"},
                             .display = tray ? xvfb->display() : ":65002",
                             .environment = environment});
      startedB = std::make_unique<HostProcess>(
          HostProcess::Setup{.home = paired->b.root(),
                             .stderrPipe = true,
                             .arguments = {"--headless"},
                             .environment = {"TAVRIN_PORT=" + std::to_string(paired->portB)}});
      const bool listening = startedA->waitForLink(30) && startedB->waitForLink(30);
      if (listening) break;
      const auto said = startedA->readStderr(0.5) + startedB->readStderr(0.5);
      ASSERT_NE(said.find("could not listen"), std::string::npos) << said;
      startedA.reset();
      startedB.reset();
    }
    ASSERT_TRUE(startedA && startedB) << "no two free ports in three attempts";
    auto& homes = *paired;
    auto& a = *startedA;
    auto& b = *startedB;
    StderrSeen fromA{a};
    StderrSeen fromB{b};
    // B's link to A is another host's shelf connection on A, and A's link
    // to B is A's own outgoing connection. A host dials its peer at once
    // and again 5 s, then 15 s after a failed attempt: the peer may not
    // listen yet (the tray application starts slowly on a loaded machine),
    // so the deadline spans those retries.
    ASSERT_TRUE(fromA.waitFor("shelf connected: 127.0.0.1 (another Veru)", linkSeconds)) << fromA.text;
    ASSERT_TRUE(fromB.waitFor("shelf connected: 127.0.0.1 (another Veru)", linkSeconds)) << fromB.text;

    const std::string token = TokenStore(keychainOf(homes.a)).token().value_or("");
    tavrin::test::Device device;
    ASSERT_TRUE(helloAnswered(device, homes.portA, token, 30));
    auto pool = std::make_shared<tavrin::ThreadPool>(2);
    auto queue = tavrin::AsioQueue::make(pool, "device shelf");
    auto shelf = ShelfConnection::make(
        {queue, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastDialer>(pool)},
        tavrin::ConnectionTarget{"127.0.0.1", homes.portA, token});
    tavrin::test::runOn(*queue, [&] { shelf->start(); });
    ASSERT_TRUE(waitUntil(
        [&] { return tavrin::test::runOn(*queue, [&] { return shelf->state() == ShelfConnection::State::live; }); },
        30));
    ASSERT_TRUE(fromA.waitFor("(2 open)", 30)) << fromA.text;

    const auto status = a.terminate(SIGTERM, 20, &fromA.text);
    ASSERT_TRUE(status) << "still running 20 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status)) : "status " + std::to_string(*status))
        << "\n"
        << fromA.text;
    tavrin::test::runOn(*queue, [&] { shelf->stop(); });
    pool->stop();
  }
}

// A desktop tool that never answers (here xdg-mime, run at launch to
// register the copy links) holds no stop: SIGTERM ends the tray
// application with status 0 instead of leaving it waiting for the tool's
// time-out until the stop's own limit ends it with status 1.
TEST(HostStop, ADesktopToolThatHangsHoldsNoStop) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
  ASSERT_TRUE(xvfb) << error;
  tavrin::test::LockScripts scripts;
  scripts.write("xdg-mime", "exec sleep 60");
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .pathBefore = scripts.record().parent_path().string(),
                    .environment = noDesktopBuses});
  ASSERT_TRUE(host.waitForLink(30));
  ASSERT_TRUE(waitUntil([&] { return scripts.ran().find("xdg-mime query") != std::string::npos; }, 30));
  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << "still running 20 s after SIGTERM\n" << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_EQ(errors.find("still waiting for"), std::string::npos) << errors;
}

// A desktop service that never answers while the tray application starts
// (here the system bus: a socket of the test's own that takes the
// connection and says nothing) holds the start; a SIGTERM asked meanwhile,
// before the host listens, ends it at once with status 0.
TEST(HostStop, AStopAskedBeforeTheHostListensEndsItAtOnce) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  ASSERT_TRUE(xvfb) << error;
  tavrin::test::TempHome home;
  const auto bus = home.root() / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(bus.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, bus.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus.string()}});
  // The host is connected and waits for the bus's first word.
  int accepted = -1;
  ASSERT_TRUE(waitUntil([&] { return (accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }, 30));
  const auto asked = std::chrono::steady_clock::now();
  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  const double seconds = secondsFrom(asked);
  ::close(accepted);
  ::close(listener);
  ASSERT_TRUE(status) << "still running 20 s after SIGTERM\n" << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_TRUE(host.link().empty());
  EXPECT_NE(errors.find("stopping (terminated)"), std::string::npos) << errors;
  std::cerr << "ended " << seconds << " s after SIGTERM, while its start waited\n";
}

// The longest stop from SIGTERM to the exit while another program hangs on
// the clipboard. The host waits at most 1 s for a clipboard manager and ends
// the rest at once (about 0.15 s on a quiet machine), so 3.5 s leaves a
// loaded 2-core machine over 2 s of slack; Qt's own wait for a silent
// manager, 5 s, still fails it.
constexpr double stopSeconds = 3.5;
// The stop the host promises where it waits for no program but the
// clipboard manager, which it asks as the stop begins.
constexpr double promisedStopSeconds = 2.0;

// SIGTERM `seconds` after `since`: the seconds the host took to end, which
// it must do with status 0 and within the stop's promise.
double stopPromptly(HostProcess& host, std::string& errors, std::chrono::steady_clock::time_point since,
                    double seconds) {
  while (secondsFrom(since) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto stopAsked = std::chrono::steady_clock::now();
  const auto status = host.terminate(SIGTERM, 20, &errors);
  const double took = secondsFrom(stopAsked);
  EXPECT_TRUE(status) << "still running 20 s after SIGTERM\n" << errors;
  if (status) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "signal " + std::to_string(WTERMSIG(*status)) : "status " + std::to_string(*status))
        << "\n"
        << errors;
  }
  EXPECT_LT(took, tavrin::test::promised(promisedStopSeconds)) << errors;
  EXPECT_EQ(errors.find("still waiting for"), std::string::npos) << errors;
  return took;
}

// Other programs on the desktop that own the clipboard and never answer,
// offer a text far past the bound in steps, or hang in the middle of a read:
// the device's curtain is answered while the host's own request is held,
// the silent owner is asked once (not again at every poll), the flood costs
// the host no more than the bound, and SIGTERM ends it at once.
TEST(HostStop, ClipboardOwnersThatHangHoldNeitherTheDeviceNorTheStop) {
  TrayHostWithDevice desk;
  const auto started = desk.start();
  ASSERT_EQ(started, "");
  auto& xvfb = desk.xvfb;
  auto& host = *desk.host;
  auto& errors = *desk.errors;
  auto& device = desk.device;

  {
    XClipboardOwner silent(xvfb->display(), {.offers = {{"UTF8_STRING", "never"}}, .silent = true});
    ASSERT_TRUE(silent.owns());
    ASSERT_TRUE(waitUntil([&] { return silent.asked("TARGETS") > 0; }, 30));
    const auto asked = std::chrono::steady_clock::now();
    device.setCurtain(true, true);
    ASSERT_TRUE(waitUntil([&] { return device.lastCurtain().has_value(); }, 30));
    std::cerr << "curtain answered " << secondsFrom(asked) << " s after the host asked the silent owner\n";
    EXPECT_EQ(*device.lastCurtain(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
    ASSERT_TRUE(errors.waitFor("clipboard: the program holding the clipboard did not answer", 30)) << errors.text;
    EXPECT_EQ(silent.asked("TARGETS"), 1);
  }
  {
    const std::string large(64 << 20, 'x');
    XClipboardOwner flood(xvfb->display(), {.offers = {{"UTF8_STRING", large}}, .step = 1 << 16, .announce = 100});
    ASSERT_TRUE(flood.owns());
    ASSERT_TRUE(errors.waitFor("clipboard: a text of more than 48000 bytes", 30)) << errors.text;
    EXPECT_LE(flood.sent(), size_t{48000} + 2 * (1 << 16));
    std::cerr << "host's peak after the flood: " << peakKB(host.pid()) / 1024 << " MB\n";
  }
  XClipboardOwner holding(xvfb->display(), {.offers = {{"UTF8_STRING", "held"}}, .holding = true});
  ASSERT_TRUE(holding.owns());
  ASSERT_TRUE(waitUntil([&] { return holding.asked("UTF8_STRING") > 0; }, 30));
  const auto stopAsked = std::chrono::steady_clock::now();
  const auto status = host.terminate(SIGTERM, 20, &errors.text);
  ASSERT_TRUE(status) << "still running 20 s after SIGTERM\n" << errors.text;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
  EXPECT_EQ(errors.text.find("still waiting for"), std::string::npos) << errors.text;
  const double seconds = secondsFrom(stopAsked);
  EXPECT_LT(seconds, tavrin::test::promised(stopSeconds)) << errors.text;
  std::cerr << "ended " << seconds << " s after SIGTERM, in the middle of a clipboard read\n";
}

// The desktop's clipboard manager is asked to keep the host's copy (here
// the device's text) as the host ends, while three programs ask the host's
// clipboard for its types without pause. One that never answers is asked
// once and the copy given up after a short wait, where Qt would wait 5 s,
// and the rest of the stop runs meanwhile: the stop keeps its promise; one
// that answers (here it says it keeps nothing) is asked once too: the
// host's own clipboard thread hands the copy over, and Qt holds none of it.
TEST(HostStop, AClipboardManagerThatNeverAnswersHoldsNoStop) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent manager" : "answering manager");
    TrayHostWithDevice desk;
    const auto started = desk.start();
    ASSERT_EQ(started, "");
    auto& errors = *desk.errors;
    XClipboardOwner manager(desk.xvfb->display(), {.silent = silent, .selection = "CLIPBOARD_MANAGER"});
    ASSERT_TRUE(manager.owns());
    desk.device.sendClipboard("from the device");
    ASSERT_TRUE(errors.waitFor("clipboard text from phone", 30)) << errors.text;
    tavrin::test::XClipboardFlood flood(desk.xvfb->display(), {.programs = 3});
    ASSERT_TRUE(flood.running());
    ASSERT_TRUE(waitUntil([&] { return flood.answered() > 0; }, 30));
    const auto stopAsked = std::chrono::steady_clock::now();
    const auto status = desk.host->terminate(SIGTERM, 20, &errors.text);
    const double seconds = secondsFrom(stopAsked);
    ASSERT_TRUE(status) << "still running 20 s after SIGTERM\n" << errors.text;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
    EXPECT_LT(seconds, tavrin::test::promised(promisedStopSeconds)) << errors.text;
    // Counted as the manager's thread takes each request.
    EXPECT_TRUE(waitUntil([&] { return manager.asked("SAVE_TARGETS") >= 1; }, 10));
    EXPECT_EQ(manager.asked("SAVE_TARGETS"), 1);
    EXPECT_EQ(errors.text.find("clipboard: the clipboard manager did not answer") != std::string::npos, silent)
        << errors.text;
    std::cerr << "ended " << seconds << " s after SIGTERM, the clipboard manager " << (silent ? "silent" : "answering")
              << "\n";
  }
}

// A large JPEG from the shelf goes on the clipboard, and its PNG for programs
// that take no other kind takes a while to make: meanwhile another program's
// list is answered at once, its paste of the PNG gets the PNG once made (or
// a refusal), never an empty picture, within the reader's own limits, and
// SIGTERM 0.3 s after the copy ends the host within its bound, naming no
// clipboard manager where none runs.
TEST(HostStop, APictureFromTheShelfBeingEncodedHoldsNeitherAPasteNorTheStop) {
  TrayHost lone;
  const auto started = lone.start();
  ASSERT_EQ(started, "");
  const auto& xvfb = lone.xvfb;
  const auto& home = lone.home;
  auto& errors = *lone.errors;

  // Another program's copy of the picture lands on the shelf.
  const auto jpeg = tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = 5700, .height = 5700});
  std::string id;
  {
    XClipboardOwner copied(xvfb->display(), {.offers = {{"image/jpeg", std::string(jpeg.begin(), jpeg.end())}}});
    ASSERT_TRUE(copied.owns());
    ASSERT_TRUE(waitUntil([&] { return !(id = shelvedID(home, tavrin::ShelfItem::Kind::image)).empty(); }, 60))
        << errors.text;
  }
  // Copied back from the shelf, as the widget's link asks.
  std::string later;
  ASSERT_EQ(launchAgain(home, xvfb->display(), {tavrin::WidgetSnapshot::copyURL(id)}, later), 0) << later;
  auto reader = platform::linux::X11ClipboardReader::open(xvfb->display());
  ASSERT_TRUE(reader);
  const auto lists = [&](const std::vector<std::string>& types, const std::string& word) {
    return std::find(types.begin(), types.end(), word) != types.end();
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto types = reader->types();
        return types && lists(*types, "public.jpeg");
      },
      30))
      << errors.text;
  const auto copied = std::chrono::steady_clock::now();

  // Another program pastes: the list, then a PNG, each within the reader's
  // own limits.
  const auto types = reader->types();
  ASSERT_TRUE(types) << "the list waited for the picture's PNG";
  const auto png = reader->fetch("public.png", size_t{1} << 30);
  EXPECT_NE(png.outcome, platform::ClipboardReader::Outcome::noAnswer) << "the paste waited too long for the PNG";
  if (png.outcome == platform::ClipboardReader::Outcome::read) {
    const auto decoded = tavrin::test::decodePicture(png.bytes);
    ASSERT_TRUE(decoded) << png.bytes.size() << " bytes given as the PNG";
    EXPECT_EQ(decoded->width, 5700);
  } else {
    EXPECT_EQ(png.outcome, platform::ClipboardReader::Outcome::absent);
  }
  std::cerr << "pasted " << secondsFrom(copied) << " s after the copy, the PNG "
            << (png.outcome == platform::ClipboardReader::Outcome::read ? "given" : "refused") << " (listed "
            << lists(*types, "public.png") << ")\n";
  reader->close();

  const double seconds = stopPromptly(*lone.host, errors.text, copied, 0.3);
  EXPECT_EQ(errors.text.find("clipboard manager"), std::string::npos) << errors.text;
  std::cerr << "ended " << seconds << " s after SIGTERM, " << secondsFrom(copied) - seconds << " s after the copy\n";
}

// The device's user taps "copy" on photo after photo: 100 copy asks of two
// large photos in a row, as fast as the connection takes them. The host
// reads no picture on its main queue and joins the asks: the curtain is
// answered within its bound all the while, the clipboard ends with the
// newest photo, and SIGTERM half a second after another such burst ends the
// host within the stop's bound with status 0.
TEST(HostStop, ADevicesCopyAsksOfLargePhotosHoldNeitherTheCurtainNorTheStop) {
  TrayHostWithDevice desk;
  const auto started = desk.start();
  ASSERT_EQ(started, "");
  auto& errors = *desk.errors;
  auto& host = *desk.host;
  const std::string token = TokenStore(keychainOf(desk.home)).token().value_or("");
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto queue = tavrin::AsioQueue::make(pool, "device shelf");
  auto shelf = ShelfConnection::make(
      {queue, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastDialer>(pool)},
      tavrin::ConnectionTarget{"127.0.0.1", host.port(), token});
  const auto onShelf = [&](auto&& step) { return tavrin::test::runOn(*queue, step); };
  onShelf([&] { shelf->start(); });
  ASSERT_TRUE(waitUntil([&] { return onShelf([&] { return shelf->state() == ShelfConnection::State::live; }); }, 30));

  // Two photos of about 7 MB each (of noise, which no encoder makes small),
  // under the 10 MiB a device's picture may take.
  std::vector<std::string> ids;
  for (const auto& [width, height] : {std::pair{2400, 1600}, std::pair{1940, 1940}}) {
    const auto photo =
        tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = width, .height = height, .noise = true});
    onShelf([&] { shelf->putImage(photo, tavrin::ClipImageFormat::jpeg, "Phone", false); });
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto items = onShelf([&] { return shelf->items(); });
          for (const auto& item : items)
            if (item.kind == tavrin::ShelfItem::Kind::image && std::find(ids.begin(), ids.end(), item.id) == ids.end())
              return ids.push_back(item.id), true;
          return false;
        },
        60))
        << errors.text;
  }
  const auto stored = [&](const std::string& id) {
    std::ifstream in(desk.home.paths().shelfFolder() / (id + ".jpg"), std::ios::binary);
    return tavrin::Bytes(std::istreambuf_iterator<char>(in), {});
  };
  const auto newest = stored(ids[1]);
  ASSERT_GT(newest.size(), size_t{6} << 20);
  const auto burst = [&] {
    onShelf([&] {
      for (int i = 0; i < 100; ++i) shelf->copyHere(ids[i % 2]);
    });
  };

  // A lowering is the main queue's answer alone: within half a second while
  // the copies are worked off. A rise makes the covers and waits for the
  // capture to leave them out, which a machine busy with the suite and the
  // copies' decoding slows by itself: what it takes with no copy under way
  // is measured first, and the copies may add a second to it (a main queue
  // held by them made it take seconds or never come).
  const auto answerTo = [&](bool on) {
    const auto told = desk.device.curtainAnswers();
    const auto asked = std::chrono::steady_clock::now();
    desk.device.setCurtain(on, false);
    EXPECT_TRUE(waitUntil([&] { return desk.device.curtainAnswers() > told; }, 30)) << errors.text;
    return secondsFrom(asked);
  };
  double quietRise = 0;
  for (int i = 0; i < 3; ++i) {
    quietRise = std::max(quietRise, answerTo(true));
    answerTo(false);
  }
  burst();
  auto reader = platform::linux::X11ClipboardReader::open(desk.xvfb->display());
  ASSERT_TRUE(reader);
  const auto holdsNewest = [&] {
    const auto types = reader->types();
    if (!types || std::find(types->begin(), types->end(), "public.jpeg") == types->end()) return false;
    const auto read = reader->fetch("public.jpeg", size_t{16} << 20);
    return read.outcome == platform::ClipboardReader::Outcome::read && read.bytes == newest;
  };
  // The curtain goes on and off while the asks are worked off.
  std::vector<double> rises, lowerings;
  const auto burstAt = std::chrono::steady_clock::now();
  for (bool on = true; secondsFrom(burstAt) < 3 || lowerings.size() < 2; on = !on)
    (on ? rises : lowerings).push_back(answerTo(on));
  ASSERT_FALSE(HasFailure());
  const double longestRise = *std::max_element(rises.begin(), rises.end());
  const double longest = std::max(longestRise, *std::max_element(lowerings.begin(), lowerings.end()));
  EXPECT_LT(longestRise, quietRise + tavrin::test::promised(1.0))
      << quietRise << " s with no copy; " << ::testing::PrintToString(rises);
  EXPECT_LT(*std::max_element(lowerings.begin(), lowerings.end()), tavrin::test::promised(0.5))
      << ::testing::PrintToString(lowerings);
  ASSERT_TRUE(waitUntil(holdsNewest, 30)) << errors.text;
  reader->close();

  burst();
  const double seconds = stopPromptly(host, errors.text, std::chrono::steady_clock::now(), 0.5);
  std::cerr << rises.size() + lowerings.size() << " curtain answers during the copies, the longest " << longest
            << " s (a rise " << quietRise << " s with no copy); ended " << seconds << " s after SIGTERM\n";
  onShelf([&] { shelf->stop(); });
  pool->stop();
}

// Another program copies a picture of 16000 x 16000 pixels: the host takes
// it and decodes it whole for the shelf, which takes seconds; SIGTERM 0.3 s
// after the host took it ends the host within the stop's promise all the
// same, giving the picture up.
TEST(HostStop, AVeryLargePictureBeingDecodedHoldsNoStop) {
  TrayHost lone;
  const auto started = lone.start();
  ASSERT_EQ(started, "");
  auto& errors = *lone.errors;
  const auto png = tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 16000, .height = 16000});
  XClipboardOwner copied(lone.xvfb->display(), {.offers = {{"image/png", std::string(png.begin(), png.end())}}});
  ASSERT_TRUE(copied.owns());
  ASSERT_TRUE(waitUntil([&] { return copied.sent() >= png.size(); }, 60)) << errors.text;
  const double seconds = stopPromptly(*lone.host, errors.text, std::chrono::steady_clock::now(), 0.3);
  std::cerr << "a " << png.size() / 1024 << " KB picture taken; ended " << seconds << " s after SIGTERM\n";
}

// Three programs ask the host's clipboard (the device's copy) for its types
// without pause for 10 s: the host answers them from a thread of its own at
// its own pace, the device's curtain is answered all the while, and SIGTERM
// ends the host with the programs still asking. The figures against their
// goals are bench_clipboard_flood's.
TEST(HostStop, ProgramsAskingTheHostsClipboardWithoutPauseHoldNeitherTheCurtainNorTheStop) {
  TrayHostWithDevice desk;
  const auto started = desk.start();
  ASSERT_EQ(started, "");
  const auto run = floodTheHostsClipboard(desk, 10, 3);
  ASSERT_EQ(run.failure, "") << desk.errors->text;
  EXPECT_GT(run.answered, 0u);
  ASSERT_TRUE(run.status) << "still running 30 s after SIGTERM\n" << desk.errors->text;
  EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << desk.errors->text;
  EXPECT_EQ(desk.errors->text.find("still waiting for"), std::string::npos) << desk.errors->text;
  std::cerr << run.curtain.size() << " curtain answers, the longest " << run.longestCurtain() << " s; " << run.answered
            << " of " << run.asked << " requests answered; resident " << run.residentBeforeKB / 1024 << " -> "
            << run.residentAfterKB / 1024 << " MB; ended " << run.stopSeconds << " s after SIGTERM\n";
}

}  // namespace host_stop_test
}  // namespace qel::app
