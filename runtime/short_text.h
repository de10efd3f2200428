// ShortText<N>: the kit's length-prefixed text of at most N bytes (N <= 255),
// bytes of code page 437. Assigning a longer text keeps its first N bytes, as
// the kit's string fields always did; nothing is allocated.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace runtime {

template <std::size_t N>
class ShortText {
  static_assert(N >= 1 && N <= 255, "a ShortText holds 1 to 255 bytes");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: implicit like the kit's strings
  ShortText(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  template <std::size_t M>
  ShortText(const ShortText<M>& other) {  // NOLINT
    Assign(other.view());
  }

  ShortText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  ShortText& operator=(const char* text) {
    Assign(std::string_view(text));
    return *this;
  }
  template <std::size_t M>
  ShortText& operator=(const ShortText<M>& other) {
    Assign(other.view());
    return *this;
  }

  void Assign(std::string_view text) {
    // The text may be a view of this very one (t = t.view().substr(1)).
    const std::size_t n = std::min(text.size(), N);
    if (n > 0) std::memmove(bytes_.data(), text.data(), n);
    length_ = static_cast<std::uint8_t>(n);
  }

  // Appends as much of text as still fits.
  ShortText& operator+=(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t n = std::min(room, text.size());
    if (n > 0) std::memmove(bytes_.data() + length_, text.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  ShortText& operator+=(char c) {
    if (length_ < N) bytes_[length_++] = c;
    return *this;
  }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  void clear() { length_ = 0; }
  // Cuts the text to at most n bytes.
  void Truncate(std::size_t n) {
    length_ = static_cast<std::uint8_t>(std::min<std::size_t>(n, length_));
  }

  // 0-based access to the bytes.
  char operator[](std::size_t i) const { return bytes_[i]; }
  char& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }

  std::string_view view() const { return std::string_view(bytes_.data(), length_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  const char* data() const { return bytes_.data(); }

  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const ShortText& a, const ShortText<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> bytes_{};
};

using Text255 = ShortText<255>;

}  // namespace runtime
