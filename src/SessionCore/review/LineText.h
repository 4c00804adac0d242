#pragma once
// The text of one diff line, in 16 bytes: a review holds up to millions of
// lines, most of them short, and std::string's 32 bytes were most of what a
// line of one or two characters cost. Text of up to four bytes sits inside;
// longer text has a buffer of its own. Compares and converts as a
// std::string_view. A value; any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class LineText {
 public:
  LineText() = default;
  LineText(std::string_view text);  // NOLINT: text converts as a std::string does
  LineText(const std::string& text) : LineText(std::string_view(text)) {}
  LineText(const char* text) : LineText(std::string_view(text)) {}
  LineText(const LineText& other) : LineText(other.view()) {}
  LineText(LineText&& other) noexcept;
  LineText& operator=(const LineText& other);
  LineText& operator=(LineText&& other) noexcept;
  ~LineText() = default;

  const char* data() const { return heap_ ? heap_.get() : small_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as text wherever text is read
  std::string str() const { return std::string(view()); }

  friend bool operator==(const LineText& a, const LineText& b) { return a.view() == b.view(); }
  friend bool operator==(const LineText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const LineText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const LineText& a, const char* b) { return a.view() == b; }

 private:
  std::unique_ptr<char[]> heap_;  // the text, when longer than small_ holds
  std::uint32_t size_ = 0;
  std::array<char, 4> small_{};
};

template <>
struct std::hash<LineText> {
  size_t operator()(const LineText& text) const noexcept { return std::hash<std::string_view>()(text.view()); }
};
