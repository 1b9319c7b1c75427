// The terminal key decoder over arbitrary byte streams and splits of them.
//
// Checked, in UTF-8 and in Latin-1 mode:
// - every key is a key string: one character, or code 0 and a scan code,
//   or the UTF-8 of one character that code page 437 lacks (no C1
//   control), which the stream holds: in Latin-1 mode one of U+00A0 to
//   U+00FF, as its byte;
//   Break carries no key and comes only from Ctrl+C (or the keyboard
//   protocol's form of it), the suspend request likewise only from Ctrl+Z,
//   the protocol's answer only from CSI ? ... u;
// - a stream fed in pieces gives the same keys as the whole stream fed at
//   once (no timeout in between), and once the wait is over nothing is
//   left pending;
// - a stream built of whole keys as terminals send them (plain characters,
//   UTF-8 characters, Alt with a character, complete CSI and SS3 sequences)
//   gives, key for key, what each piece gives on its own, and no sequence
//   gives more than one key: no byte of a sequence leaks out as a key.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devio/text/codepage.h"
#include "devio/terminal/glyphs.h"
#include "devio/terminal/keys.h"
#include "fuzz/fuzz_support.h"

using devio::term::KeyDecoder;
using devio::term::KeyEvent;
using fuzz_support::shown;

namespace {

std::string shown_keys(const std::vector<KeyEvent>& keys) {
  std::string out = "[";
  for (const KeyEvent& k : keys)
    out += (k.is_break ? std::string("Break") : k.is_suspend ? std::string("Suspend") : shown(k.key)) + " ";
  return out + "]";
}

// The character `key` is the shortest UTF-8 of, or -1.
long utf8_char(const std::string& key) {
  if (key.size() < 2 || key.size() > 4) return -1;
  const auto lead = static_cast<unsigned char>(key[0]);
  const std::size_t size = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  if (size != key.size()) return -1;
  char32_t c = lead & (0x7f >> size);
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    if ((b & 0xc0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3f);
  }
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return -1;
  std::string again;
  devio::append_utf8(again, c);
  return again == key ? static_cast<long>(c) : -1;
}

// Whether `key` is a character code page 437 lacks, typed in `stream`.
bool character_without_code(const std::string& key, const std::string& stream, bool utf8) {
  const long c = utf8_char(key);
  if (c < 0xa0 || devio::term::code_of(static_cast<char32_t>(c)) >= 0) return false;
  if (utf8) return stream.find(key) != std::string::npos;
  return c <= 0xff && stream.find(static_cast<char>(c)) != std::string::npos;
}

void check_keys(const std::vector<KeyEvent>& keys, const std::string& stream, bool utf8) {
  for (const KeyEvent& k : keys) {
    if (k.is_break) {
      FUZZ_REQUIRE(k.key.empty() && !k.protocol_reply, "a Break with a key from " + shown(stream));
      // Ctrl+C, or the keyboard protocol's form of it.
      FUZZ_REQUIRE(stream.find('\x03') != std::string::npos || stream.find('u') != std::string::npos,
                   "a Break without Ctrl+C in " + shown(stream));
    } else if (k.is_suspend) {
      FUZZ_REQUIRE(k.key.empty() && !k.protocol_reply, "a suspend request with a key from " + shown(stream));
      // Ctrl+Z, or the keyboard protocol's form of it.
      FUZZ_REQUIRE(stream.find('\x1a') != std::string::npos || stream.find('u') != std::string::npos,
                   "a suspend request without Ctrl+Z in " + shown(stream));
    } else if (k.protocol_reply) {
      FUZZ_REQUIRE(k.key.empty(), "the keyboard protocol's answer with a key from " + shown(stream));
      FUZZ_REQUIRE(stream.find("[?") != std::string::npos, "an answer of the keyboard protocol from " + shown(stream));
    } else {
      bool ok = k.key.size() == 1 || (k.key.size() == 2 && k.key[0] == '\0') ||
                character_without_code(k.key, stream, utf8);
      FUZZ_REQUIRE(ok, "key " + shown(k.key) + " is no key string, from " + shown(stream));
    }
  }
}

// The keys of `stream` fed in the pieces `cuts` marks, then the wait over.
std::vector<KeyEvent> decode_in_pieces(const std::string& stream, const std::vector<std::size_t>& cuts, bool utf8) {
  KeyDecoder d(utf8);
  std::vector<KeyEvent> out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    if (cut <= at || cut >= stream.size()) continue;
    d.feed(std::string_view(stream).substr(at, cut - at), out);
    at = cut;
  }
  d.feed(std::string_view(stream).substr(at), out);
  d.expire(out);
  FUZZ_REQUIRE(!d.pending(), "still pending after the wait, for " + shown(stream));
  return out;
}

// One character key: ASCII, or in UTF-8 mode a whole UTF-8 character, in
// Latin-1 mode any byte; never Esc.
std::string plain(FuzzedDataProvider& in, bool utf8) {
  if (!utf8) {
    auto b = in.ConsumeIntegral<std::uint8_t>();
    return std::string(1, b == 0x1b ? 'x' : static_cast<char>(b));
  }
  auto c = in.ConsumeIntegralInRange<char32_t>(0, 0x10ffff);
  if (c == 0x1b || (c >= 0xd800 && c <= 0xdfff)) c = 'x';
  std::string s;
  devio::append_utf8(s, c);
  return s;
}

// A complete sequence: CSI or SS3 (perhaps after one more Esc: Alt),
// parameter bytes, intermediate bytes and a final byte.
std::string sequence(FuzzedDataProvider& in) {
  std::string s = "\x1b";
  if (in.ConsumeBool()) s += '\x1b';
  bool ss3 = in.ConsumeBool();
  s += ss3 ? 'O' : '[';
  if (!ss3 && in.ConsumeIntegralInRange(0, 7) == 0) {  // the Linux console's F1 to F5
    s += '[';
    s += static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7e));
    return s;
  }
  std::string params;
  for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) params += static_cast<char>(in.ConsumeIntegralInRange(0x30, 0x3f));
  std::string inter;
  for (int n = in.ConsumeIntegralInRange(0, 2) - 1; n > 0; --n) inter += static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x2f));
  // rxvt ends Shift+key with "$" right after plain parameters: such a "$"
  // is the end, so it is not an intermediate byte here.
  bool plain_params = !params.empty() && params[0] >= '0' && params[0] <= ';';
  if (!ss3 && plain_params && !inter.empty() && inter[0] == '$') inter[0] = ' ';
  auto final = static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7e));
  // "CSI [" with nothing between is the Linux form above.
  if (!ss3 && params.empty() && inter.empty() && final == '[') final = 'A';
  return s + params + inter + final;
}

// Alt with a character: Esc, then a character that starts no sequence.
std::string alt(FuzzedDataProvider& in, bool utf8) {
  std::string c = plain(in, utf8);
  if (c == "[" || c == "O") c = "a";
  return "\x1b" + c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bool utf8 = in.ConsumeBool();
  std::vector<std::size_t> cuts;
  for (int n = in.ConsumeIntegralInRange(0, 16); n > 0; --n) cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  for (std::size_t i = 1; i < cuts.size(); ++i) cuts[i] += cuts[i - 1];

  // Arbitrary bytes.
  std::string raw = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 256));
  std::vector<KeyEvent> whole = devio::term::decode_all(raw, utf8);
  check_keys(whole, raw, utf8);
  std::vector<KeyEvent> pieces = decode_in_pieces(raw, cuts, utf8);
  FUZZ_REQUIRE(pieces == whole, "in pieces " + shown(raw) + " gives " + shown_keys(pieces) + ", whole " + shown_keys(whole));

  // Whole keys one after another.
  std::string stream;
  std::vector<KeyEvent> expected;
  while (in.remaining_bytes() > 0) {
    std::string piece;
    bool is_sequence = false;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: piece = plain(in, utf8); break;
      case 1: piece = alt(in, utf8); break;
      default: piece = sequence(in), is_sequence = true; break;
    }
    std::vector<KeyEvent> alone = devio::term::decode_all(piece, utf8);
    FUZZ_REQUIRE(!is_sequence || alone.size() <= 1, "sequence " + shown(piece) + " gives " + shown_keys(alone));
    expected.insert(expected.end(), alone.begin(), alone.end());
    stream += piece;
  }
  std::vector<KeyEvent> got = decode_in_pieces(stream, cuts, utf8);
  check_keys(got, stream, utf8);
  FUZZ_REQUIRE(got == expected, "keys of " + shown(stream) + " are " + shown_keys(got) + ", key by key " + shown_keys(expected));
  return 0;
}
