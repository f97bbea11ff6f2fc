#include "gpio/consumer_text.h"

namespace gpio {

namespace {

// The two-character escape of a byte that has one, or null.
const char* short_escape(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}

}  // namespace

shown_consumer show_consumer(std::string_view name) {
  shown_consumer shown{};
  char* out = shown.text;
  const std::size_t length = name.size() < consumer_field_size ? name.size() : consumer_field_size;
  for (std::size_t i = 0; i < length && name[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (const char* escape = short_escape(byte)) {
      *out++ = escape[0];
      *out++ = escape[1];
    } else if (byte < 0x20 || byte > 0x7e) {
      constexpr char hex[] = "0123456789abcdef";
      *out++ = '\\';
      *out++ = 'x';
      *out++ = hex[byte >> 4];
      *out++ = hex[byte & 0xf];
    } else {
      *out++ = static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace gpio
