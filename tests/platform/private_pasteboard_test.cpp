#include "platform/private_pasteboard.h"

#include <gtest/gtest.h>

namespace platform {
namespace private_pasteboard_test {

TEST(PrivatePasteboardTest, HoldsOneCopyOfOursAndCountsEachNewOne) {
  PrivatePasteboard board("tavrin.snapshot");
  EXPECT_EQ(board.name(), "tavrin.snapshot");
  EXPECT_TRUE(board.types().empty());
  EXPECT_EQ(board.string(), std::nullopt);
  const auto start = board.changeCount();

  board.clear();
  EXPECT_TRUE(board.setString("hello"));
  EXPECT_TRUE(board.setData(std::string(Pasteboard::concealed), {}));
  EXPECT_TRUE(board.setString("hello again"));  // the same type is replaced
  EXPECT_EQ(board.changeCount(), start + 1);
  EXPECT_EQ(board.types(),
            (std::vector<std::string>{std::string(Pasteboard::utf8Text), std::string(Pasteboard::concealed)}));
  EXPECT_EQ(board.string(), "hello again");

  board.clear();
  EXPECT_TRUE(board.writePicture({1, 2, 3}, "public.png"));
  EXPECT_TRUE(board.writeFileURL("/tmp/a b.txt"));
  EXPECT_EQ(board.changeCount(), start + 2);
  EXPECT_EQ(board.string(), std::nullopt);
  EXPECT_EQ(board.data("public.png"), (tavrin::Bytes{1, 2, 3}));
  const auto url = board.data(std::string(Pasteboard::fileURL));
  ASSERT_TRUE(url);
  EXPECT_EQ(std::string(url->begin(), url->end()), "file:///tmp/a b.txt");
}

}  // namespace private_pasteboard_test
}  // namespace platform
