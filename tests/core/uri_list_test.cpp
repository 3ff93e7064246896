// The files a dropped or copied list of URIs names.
#include "core/uri_list.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace uri_list_test {

using Paths = std::vector<std::string>;

TEST(UriList, OnlyLocalFileUrlsCountPercentDecodedInListOrder) {
  const struct {
    const char* list;
    Paths paths;
  } cases[] = {
      {"", {}},
      {"file:///tmp/a.txt", {"/tmp/a.txt"}},
      {"file:///tmp/a.txt\r\nfile:///tmp/b%20c.pdf\r\n", {"/tmp/a.txt", "/tmp/b c.pdf"}},
      {"file:///b\nfile:///a\n", {"/b", "/a"}},
      {"# a comment\r\nfile:///x\r\n\r\n", {"/x"}},
      {"FILE://localhost/home/u/%C3%A4.png", {"/home/u/\xC3\xA4.png"}},
      {"file:/no/authority", {"/no/authority"}},
      // A name in another encoding is still a name on this system.
      {"file:///tmp/caf%E9", {"/tmp/caf\xE9"}},
      {"  file:///tmp/spaced \r\n", {"/tmp/spaced"}},
      // Not a local file: other schemes, other hosts, ports, users.
      {"https://example.com/a.txt\r\nfile:///kept", {"/kept"}},
      {"file://server/share/a.txt", {}},
      {"file://localhost:8080/a", {}},
      {"file://me@localhost/a", {}},
      {"/tmp/plain-path", {}},
      {"a.txt", {}},
      // Broken escapes, a NUL that would cut the path, a relative path.
      {"file:///tmp/bad%2", {}},
      {"file:///tmp/bad%zz", {}},
      {"file:///tmp/a%00b", {}},
      {"file:relative/x", {}},
      {"file://", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fileURLPaths(c.list), c.paths) << c.list;
}

}  // namespace uri_list_test
}  // namespace tavrin
