// Helpers of the PLY tests: a hand encoder of binary PLY bodies (bytes put
// together by shifts, in the chosen byte order, independently of the reader)
// and a stream buffer that cannot seek, as a pipe.
#pragma once

#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>

namespace plytest {

class Bytes {
public:
  explicit Bytes(bool bigEndian) : m_bigEndian(bigEndian) {}

  template <class T>
  Bytes& put(T value) {
    std::uint64_t bits = 0;
    if constexpr (std::is_same_v<T, float>) {
      std::uint32_t b;
      std::memcpy(&b, &value, 4);
      bits = b;
    } else if constexpr (std::is_same_v<T, double>) {
      std::memcpy(&bits, &value, 8);
    } else {
      bits = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::size_t shift = 8 * (m_bigEndian ? sizeof(T) - 1 - i : i);
      m_bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
    return *this;
  }

  const std::string& str() const { return m_bytes; }

private:
  bool m_bigEndian;
  std::string m_bytes;
};

// Serves a string but, like a pipe, cannot tell its size or seek.
class PipeBuffer : public std::streambuf {
public:
  explicit PipeBuffer(std::string data) : m_data(std::move(data)) {
    char* begin = m_data.data();
    setg(begin, begin, begin + m_data.size());
  }

private:
  std::string m_data;
};

} // namespace plytest
