// Shared pieces of the fuzz targets: this process's scratch folder, whole-file writes, the checks
// that abort with a message (libFuzzer then keeps the input), and small decoders that the targets'
// own reference readers use.
#ifndef PRICEEXPORT_FUZZ_FUZZSUPPORT_H_
#define PRICEEXPORT_FUZZ_FUZZSUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// A folder of this process under the system's temporary folder, made on first use (empty) and
// removed when the process ends normally. Every input of a target overwrites the same files in it,
// so no input pays for making folders.
const std::string& ScratchFolder();
// A subfolder of the scratch folder, made when missing.
std::string ScratchSub(const std::string& name);
// Joins with the platform's separator.
std::string Join(const std::string& folder, const std::string& name);

// Writes the bytes to the file, replacing it. Aborts when it cannot: a target that cannot set its
// files up must not pass as if it had tested something.
void WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size);
void WriteWholeFile(const std::string& path, const std::string& text);
void RemoveFileIfPresent(const std::string& path);
// The bytes of the file; aborts when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// True when this process can take the file with exclusive sharing in one attempt (and lets it go
// again at once): no file number of the program still holds it. With bCreate a missing file is
// created (busy flags); without, it is opened for reading only.
bool CanTakeAtOnce(const std::string& path, bool bCreate);

// Prints the failed condition with its place and aborts, so that the input is kept as a crash.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

// Little-endian fields of a byte buffer whose length the caller has checked.
std::int16_t I16At(const unsigned char* p);
std::int32_t I32At(const unsigned char* p);
double F64At(const unsigned char* p);

// Round half to even of numerator / denominator (denominator > 0), in exact integers.
std::int64_t RoundHalfEvenQuotient(std::int64_t numerator, std::int64_t denominator);

// The text cut at its first NUL, then without its trailing spaces.
std::string CutAndTrim(const std::string& text);

// Reads a sequence of fields from a fuzz input; past its end every read gives zeros or empty texts.
class InputReader {
 public:
  InputReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte();
  std::int32_t Int32();
  double Double();
  // A length byte (at most maxLength), then that many bytes (fewer at the end of the input).
  std::string ShortText(std::size_t maxLength);
  // Everything not read yet.
  std::string Rest();
  const unsigned char* RestData() const { return data_ + pos_; }
  std::size_t RestSize() const { return size_ - pos_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition, what)                                               \
  do {                                                                            \
    if (!(condition)) ::fuzzsupport::Fail(__FILE__, __LINE__, std::string(what)); \
  } while (0)

#endif  // PRICEEXPORT_FUZZ_FUZZSUPPORT_H_
