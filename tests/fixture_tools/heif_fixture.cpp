// Writes a HEIC fixture picture to standard output:
//   heif_fixture width height orientation transparentLeft noise
#include <cstdio>
#include <cstdlib>

#include "tests/support/picture_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: heif_fixture width height orientation transparentLeft noise\n");
    return 2;
  }
  const tavrin::Bytes bytes = tavrin::test::makePictureHere({.type = tavrin::PictureType::heic,
                                                             .width = std::atoi(argv[1]),
                                                             .height = std::atoi(argv[2]),
                                                             .orientation = std::atoi(argv[3]),
                                                             .transparentLeft = std::atoi(argv[4]) != 0,
                                                             .noise = std::atoi(argv[5]) != 0});
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
