// Buffered writer for the datalog outputs: one large buffer per output FILE*, number cells
// formatted byte-for-byte as the C formats of the datalog layout, and CSV text escaping.
#ifndef VANTU_DATALOG_OUTPUT_BUFFER_H_
#define VANTU_DATALOG_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vantu {

// Formatting of single numbers into a caller's buffer. Each returns the number of characters
// written (no terminating zero). The output is identical to snprintf with the named format in
// the C locale, including glibc's "inf", "-inf", "nan" and "-nan" padded to the field width.
// `out` must hold at least kMaxNumberChars characters.
inline constexpr size_t kMaxNumberChars = 400;
size_t formatSci10(char* out, double value);            // "%10.10e"
size_t formatSci6(char* out, double value);             // "%8.6e"
size_t formatFixed6(char* out, double value);           // "%f" (a double; up to ~320 characters)
size_t formatSigned(char* out, long value);             // "%d" / "%ld"
size_t formatUnsigned(char* out, unsigned long value);  // "%lu"

// True when a text written as an unquoted CSV cell would break the row: it holds a comma, a
// double quote, a CR or a LF.
bool needsCsvQuoting(std::string_view text);

// Appends `text` to `out` with every double-quote character doubled.
void appendQuotesDoubled(std::string& out, std::string_view text);

// A text as printf's "%s" would take it from a std::string: up to its first zero byte.
inline std::string_view cText(const std::string& s) {
  return std::string_view(s.c_str(), std::strlen(s.c_str()));
}

// Collects output bytes in a large buffer and hands them to a FILE* in big blocks. The buffer
// starts small and doubles up to its capacity as the output proves large, so that a small
// datalog does not pay for a large buffer. The FILE* is not owned; the writer must be flushed
// before anything else writes to the same FILE* or closes it. Write failures (short fwrite, or the
// stream's error flag) are remembered and reported by failed(); the bytes of a failed write are
// dropped.
class OutputBuffer {
 public:
  static constexpr size_t kDefaultCapacity = 1 << 20;
  // The size the buffer starts at (or the capacity, when that is smaller).
  static constexpr size_t kInitialSize = 64 << 10;

  explicit OutputBuffer(size_t capacity = kDefaultCapacity);
  ~OutputBuffer();  // flushes
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Flushes pending bytes to the current file, then writes to `file` from now on (null: the
  // writer drops everything until bound again).
  void bind(FILE* file);
  FILE* file() const { return file_; }
  // Flushes pending bytes, then appends everything to `*text` from now on (null: drop). The
  // string must outlive the binding. Binding a FILE* again ends it.
  void bindString(std::string* text);

  // Hands the buffered bytes to the file (fwrite) and flushes the FILE* itself when `deep`.
  // Returns false when a write failed (now or earlier).
  bool flush(bool deep = false);
  bool failed() const { return failed_; }
  void clearFailure() { failed_ = false; }

  // Raw appends.
  void put(char c) {
    if (pos_ == size_) makeRoom(1);
    buffer_[pos_++] = c;
  }
  void append(const char* data, size_t size) {
    if (size > size_ - pos_) {
      appendSlow(data, size);
      return;
    }
    std::memcpy(buffer_.get() + pos_, data, size);
    pos_ += size;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  // A std::string as "%s" prints it (up to its first zero byte).
  void appendC(const std::string& text) { append(cText(text)); }

  // Number cells.
  void sci10(double v) { appendNumber(formatSci10, v); }
  void sci6(double v) { appendNumber(formatSci6, v); }
  void fixed6(double v) { appendNumber(formatFixed6, v); }
  void dec(long v) { appendNumber(formatSigned, v); }
  void udec(unsigned long v) { appendNumber(formatUnsigned, v); }
  // A "%10.10e" cell after `separator` (nothing when it is 0), with one room check for both.
  void sci10Cell(char separator, double v) {
    if (size_ - pos_ <= kMaxNumberChars) makeRoom(kMaxNumberChars + 1);
    if (size_ - pos_ > kMaxNumberChars) {
      buffer_[pos_] = separator;
      pos_ += separator != 0;
      pos_ += formatSci10(buffer_.get() + pos_, v);
    } else {
      if (separator != 0) put(separator);
      sci10(v);
    }
  }

  // Text cells. quoted(): '"', text with embedded quotes doubled, '"'. plainCell(): the text as
  // it is, or quoted as above when it holds a comma, a double quote, a CR or a LF.
  // Both take the text up to its first zero byte, as "%s" would.
  void quoted(std::string_view text);
  void quoted(const std::string& text) { quoted(cText(text)); }
  void plainCell(std::string_view text);
  void plainCell(const std::string& text) { plainCell(cText(text)); }

 private:
  template <typename F, typename V>
  void appendNumber(F format, V value) {
    if (size_ - pos_ < kMaxNumberChars) makeRoom(kMaxNumberChars);
    if (size_ - pos_ >= kMaxNumberChars) {
      pos_ += format(buffer_.get() + pos_, value);
    } else {
      char tmp[kMaxNumberChars];
      append(tmp, format(tmp, value));
    }
  }
  void appendSlow(const char* data, size_t size);
  // Room for `size` more bytes: the buffer grows (up to the capacity) while it lacks room, then
  // hands its bytes on when it still does. Afterwards the room may still be short only when
  // `size` exceeds the capacity.
  void makeRoom(size_t size);
  void drain();  // flush(false) without the return value
  void writeOut(const char* data, size_t size);

  std::unique_ptr<char[]> buffer_;
  size_t size_;      // bytes allocated in buffer_
  size_t capacity_;  // the most size_ may grow to
  size_t pos_ = 0;
  FILE* file_ = nullptr;
  std::string* text_ = nullptr;
  bool failed_ = false;
};

}  // namespace vantu

#endif  // VANTU_DATALOG_OUTPUT_BUFFER_H_
