#include "core/shelf_print.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/shelf_item.h"
#include "core/text.h"

namespace tavrin {
namespace {

class Fnv1a {
 public:
  explicit Fnv1a(char kind) { add(static_cast<uint8_t>(kind)); }

  void add(uint8_t byte) { state_ = (state_ ^ byte) * prime; }
  void add(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) add(byte);
  }
  void add(std::string_view bytes) {
    for (char c : bytes) add(static_cast<uint8_t>(c));
  }

  std::string printed() const {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(state_));
    return digits;
  }

 private:
  static constexpr uint64_t prime = 1099511628211ull;
  uint64_t state_ = 14695981039346656037ull;
};

// Reads up to `count` bytes at `offset`; an empty buffer when reading fails.
Bytes readSample(int fd, off_t offset, size_t count) {
  Bytes sample(count);
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::pread(fd, sample.data() + filled, count - filled, offset + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  sample.resize(filled);
  return sample;
}

}  // namespace

std::string ShelfPrint::text(std::string_view text) {
  Fnv1a hash('t');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    hash.add(static_cast<uint8_t>(text[i]));
  }
  return hash.printed();
}

std::string ShelfPrint::image(std::span<const uint8_t> bytes) {
  Fnv1a hash('i');
  hash.add(bytes);
  return hash.printed();
}

std::string ShelfPrint::file(std::string_view name, int64_t size, std::span<const uint8_t> head,
                             std::optional<std::span<const uint8_t>> tail) {
  Fnv1a hash('f');
  hash.add(name);
  hash.add(0);
  hash.add(std::to_string(size));
  hash.add(0);
  hash.add(head);
  if (tail) hash.add(*tail);
  return hash.printed();
}

std::optional<std::string> ShelfPrint::fileAt(const std::filesystem::path& location, std::string_view name) {
  // Non-blocking so that a FIFO put where a file was expected cannot hang the
  // caller; it is refused below as not a regular file.
  const int fd = ::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const int64_t size = info.st_size;
  const Bytes head = readSample(fd, 0, fileSample);
  std::optional<Bytes> tail;
  if (size > static_cast<int64_t>(fileSample))
    tail = readSample(fd, static_cast<off_t>(size - static_cast<int64_t>(fileSample)), fileSample);
  ::close(fd);
  return file(name, size, head, tail ? std::optional<std::span<const uint8_t>>(*tail) : std::nullopt);
}

std::string ShelfPrint::preview(std::string_view text) { return text::graphemePrefix(text, ShelfItem::previewLength); }

}  // namespace tavrin
