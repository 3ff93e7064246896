// The memory a large tailnet's peer list leaves with the process: the
// status answer of `--peers` machines (85,000 by default, near the 16 MiB
// answer bound) read once, then answered `--lists` times (3 by default) as
// the host answers a device: read on one thread, encoded as the message on
// another, freed, and the heap trimmed as the host trims it from
// DeviceSession::trimAfterPeers on. After each, what the heap holds free and
// the resident size. Prints one line per figure; no timing.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/server_message.h"
#include "hostkit/links/tailnet_peers.h"
#include "hostkit/session/device_session.h"
#include "platform/fake/child_process.h"
#include "platform/large_blocks.h"

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::string status(int peers) {
  std::string text = R"({"Self":{"OS":"linux","HostName":"here","TailscaleIPs":["100.64.0.1"]},"Peer":{)";
  for (int i = 0; i < peers; ++i) {
    const std::string n = std::to_string(i);
    if (i) text += ',';
    text += R"("nodekey:)" + n + R"(":{"OS":"linux","HostName":"machine-)" + n + R"(","DNSName":"machine-)" + n +
            R"(.example.ts.net.","TailscaleIPs":["100.)" + std::to_string(64 + i / 65536 % 64) + "." +
            std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + R"(","fd7a::1"],"Online":true})";
  }
  return text + "}}";
}

}  // namespace

int main(int argc, char** argv) {
  int peers = 85000, lists = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peers=", 8) == 0) peers = std::stoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--lists=", 8) == 0) lists = std::stoi(argv[i] + 8);
  }
  // As the host's start sets its heap.
  platform::keepFewHeaps();
  platform::mapLargeBlocksApart();
  auto children = std::make_shared<platform::fake::ChildProcess>();
  {
    auto answer = status(peers);
    std::printf("answer: %zu bytes for %d peers\n", answer.size(), peers);
    children->answer(std::move(answer));
  }
  const long before = residentKiB();
  auto tell = [&](const char* what, size_t listed) {
    const auto info = mallinfo2();
    std::printf("%s: listed %zu; heap free %zu KiB, in use %zu KiB; resident %+ld KiB\n", what, listed,
                info.fordblks / 1024, (info.uordblks + info.hblkhd) / 1024, residentKiB() - before);
  };
  {
    const auto answer = status(peers);
    tell("parsed alone (nothing handed back)", qel::TailnetPeers::parse(answer).size());
  }
  // Any executable file stands for the tool: the fake runs nothing.
  qel::TailnetPeers reader(children, {"/bin/sh"});
  const auto listed = reader.read(10).size();
  tell("read as the host reads it", listed);
  for (int list = 1; list <= lists; ++list) {
    std::vector<tavrin::TailnetPeer> read;
    std::thread worker([&] { read = reader.read(10); });
    worker.join();
    const auto count = read.size();
    size_t bytes = 0;
    {
      const tavrin::ServerMessage message(tavrin::server_messages::TailnetPeers{std::move(read)});
      bytes = message.encode().value_or("").size();
    }
    const std::string which = "list " + std::to_string(list) + " (" + std::to_string(bytes) + " bytes) answered";
    tell((which + ", not trimmed").c_str(), count);
    if (count >= qel::DeviceSession::trimAfterPeers) {
      platform::giveBackFreedMemory();
      tell((which + ", trimmed as the host trims").c_str(), count);
    }
  }
  return 0;
}
