#include "devio/terminal/keys.h"

#include <array>
#include <cstdint>
#include <optional>

#include "devio/screen/model.h"
#include "devio/terminal/glyphs.h"

namespace devio::term {
namespace {

// ---- the PC side: scan codes of the extended keys ----

// Scan codes of one key plain and with a modifier; 0 where the PC keyboard
// gave the plain key.
struct ScanCodes {
  int plain, shift, ctrl, alt;
};

enum class Pc {
  up, down, left, right, home, end, page_up, page_down, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, none
};

constexpr std::array<ScanCodes, 22> scan_codes = {{
    {72, 0, 141, 152},   // up
    {80, 0, 145, 160},   // down
    {75, 0, 115, 155},   // left
    {77, 0, 116, 157},   // right
    {71, 0, 119, 151},   // home
    {79, 0, 117, 159},   // end
    {73, 0, 132, 153},   // page up
    {81, 0, 118, 161},   // page down
    {82, 0, 146, 162},   // insert
    {83, 0, 147, 163},   // delete
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
}};

struct Mods {
  bool shift = false, alt = false, ctrl = false;
};

// xterm's modifier parameter: 1 plus shift 1, alt 2, ctrl 4, meta 8.
Mods mods_of(int param) {
  Mods m;
  if (param < 2) return m;
  int bits = param - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 10) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

// Alt has the say over Ctrl, Ctrl over Shift, as on the PC.
std::string pc_key(Pc k, Mods m) {
  const ScanCodes& s = scan_codes[static_cast<std::size_t>(k)];
  int scan = s.plain;
  if (m.alt && s.alt != 0) {
    scan = s.alt;
  } else if (m.ctrl && s.ctrl != 0) {
    scan = s.ctrl;
  } else if (m.shift && s.shift != 0) {
    scan = s.shift;
  }
  return key::extended(scan);
}

// ---- the terminal side: the sequences ----

struct FinalKey {
  char final;
  Pc key;
};

// CSI and SS3 sequences that end in a letter.
constexpr std::array<FinalKey, 10> letter_keys = {{
    {'A', Pc::up}, {'B', Pc::down}, {'C', Pc::right}, {'D', Pc::left}, {'H', Pc::home},
    {'F', Pc::end}, {'P', Pc::f1}, {'Q', Pc::f2}, {'R', Pc::f3}, {'S', Pc::f4},
}};

// rxvt: CSI a..d are Shift+arrows, SS3 a..d Ctrl+arrows.
constexpr std::array<FinalKey, 4> rxvt_arrows = {{
    {'a', Pc::up}, {'b', Pc::down}, {'c', Pc::right}, {'d', Pc::left},
}};

// The Linux console's F1 to F5: CSI [ A..E.
constexpr std::array<FinalKey, 5> linux_fkeys = {{
    {'A', Pc::f1}, {'B', Pc::f2}, {'C', Pc::f3}, {'D', Pc::f4}, {'E', Pc::f5},
}};

struct NumberKey {
  int number;
  Pc key;
};

// CSI n ~ (and rxvt's n ^, n $, n @).
constexpr std::array<NumberKey, 20> tilde_keys = {{
    {1, Pc::home},    {2, Pc::insert},  {3, Pc::del},     {4, Pc::end},   {5, Pc::page_up},
    {6, Pc::page_down}, {7, Pc::home},  {8, Pc::end},     {11, Pc::f1},   {12, Pc::f2},
    {13, Pc::f3},     {14, Pc::f4},     {15, Pc::f5},     {17, Pc::f6},   {18, Pc::f7},
    {19, Pc::f8},     {20, Pc::f9},     {21, Pc::f10},    {23, Pc::f11},  {24, Pc::f12},
}};

struct FinalChar {
  char final;
  char c;
};

// SS3 forms of the keypad in application mode.
constexpr std::array<FinalChar, 18> keypad_chars = {{
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},
    {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
}};

struct CodeKey {
  int number;
  char c;  // the character the key types, or 0 for a cursor-block key
  Pc key;
};

// The keyboard protocol's own numbers for the keys of the numeric keypad.
constexpr std::array<CodeKey, 28> keypad_codes = {{
    {57399, '0', Pc::none},   {57400, '1', Pc::none},      {57401, '2', Pc::none},     {57402, '3', Pc::none},
    {57403, '4', Pc::none},   {57404, '5', Pc::none},      {57405, '6', Pc::none},     {57406, '7', Pc::none},
    {57407, '8', Pc::none},   {57408, '9', Pc::none},      {57409, '.', Pc::none},     {57410, '/', Pc::none},
    {57411, '*', Pc::none},   {57412, '-', Pc::none},      {57413, '+', Pc::none},     {57414, '\r', Pc::none},
    {57415, '=', Pc::none},   {57416, ',', Pc::none},      {57417, 0, Pc::left},       {57418, 0, Pc::right},
    {57419, 0, Pc::up},       {57420, 0, Pc::down},        {57421, 0, Pc::page_up},    {57422, 0, Pc::page_down},
    {57423, 0, Pc::home},     {57424, 0, Pc::end},         {57425, 0, Pc::insert},     {57426, 0, Pc::del},
}};

struct CharScan {
  char c;
  int scan;
};

// Alt with a character key: code 0 and the key's scan code.
constexpr std::array<CharScan, 53> alt_chars = {{
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35},
    {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48},
    {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'[', 26}, {']', 27}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {',', 51},
    {'.', 52}, {'/', 53}, {'\r', 28}, {'\x7f', 14}, {'\b', 14}, {'\t', 165}, {'\x1b', 1},
    {'\n', 28},
}};

constexpr std::string_view shift_tab{"\0\x0f", 2};
constexpr std::string_view ctrl_at{"\0\x03", 2};

struct ByteKey {
  char byte;
  std::string_view key;
};

// Control bytes that are not their own key.
constexpr std::array<ByteKey, 3> control_keys = {{
    {'\x7f', "\b"}, {'\0', ctrl_at}, {'\n', "\n"},
}};

constexpr char esc = '\x1b';
constexpr char ctrl_c = '\x03';
constexpr char ctrl_z = '\x1a';

// Ctrl+C and Ctrl+Z, as bytes or as the keyboard protocol sends them, are
// requests to the program, not keys.
std::optional<KeyEvent> request_of(std::string_view key) {
  if (key == std::string_view(&ctrl_c, 1)) return KeyEvent{true, {}};
  if (key == std::string_view(&ctrl_z, 1)) return KeyEvent{false, {}, false, true};
  return std::nullopt;
}

template <class Table, class Key>
auto find(const Table& table, Key k) -> const typename Table::value_type* {
  for (const auto& row : table) {
    if constexpr (requires { row.final; }) {
      if (row.final == k) return &row;
    } else if constexpr (requires { row.number; }) {
      if (row.number == k) return &row;
    } else if constexpr (requires { row.byte; }) {
      if (row.byte == k) return &row;
    } else {
      if (row.c == k) return &row;
    }
  }
  return nullptr;
}

// Alt with a key the PC gave no Alt code for is that key: so also Alt with
// a character code page 437 lacks, which comes as its UTF-8 bytes.
std::string alt_key(std::string key) {
  if (key.size() != 1) return key;
  char c = key[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (const CharScan* row = find(alt_chars, c)) return key::extended(row->scan);
  return key;
}

// ---- parsing ----

enum class Status { done, incomplete };

struct Parsed {
  Status status;
  std::size_t length = 0;              // bytes taken when done
  std::optional<KeyEvent> event;       // none when the bytes are dropped
};

Parsed need_more() { return Parsed{Status::incomplete, 0, std::nullopt}; }
Parsed drop(std::size_t n) { return Parsed{Status::done, n, std::nullopt}; }
Parsed key_of(std::size_t n, std::string key) { return Parsed{Status::done, n, KeyEvent{false, std::move(key)}}; }

std::vector<int> numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 100000) value = 100000;
      any = true;
    } else if (c == ';' || c == ':') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
      if (c == ':') break;  // sub-parameters carry nothing we use
    } else {
      return {};
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

// What a CSI sequence means, given its parameter bytes and final byte.
std::optional<std::string> csi_key(std::string_view params, char final, bool alt) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return std::nullopt;  // private
  std::vector<int> p = numbers(params);
  if (p.empty()) return std::nullopt;
  Mods m = p.size() >= 2 ? mods_of(p[1]) : Mods{};
  m.alt = m.alt || alt;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    const NumberKey* row = find(tilde_keys, p[0]);
    if (row == nullptr) return std::nullopt;
    if (final == '^' || final == '@') m.ctrl = true;
    if (final == '$' || final == '@') m.shift = true;
    return pc_key(row->key, m);
  }
  if (final == 'Z') return std::string(shift_tab);
  if (const FinalKey* row = find(letter_keys, final)) {
    if (p.size() == 1 && p[0] > 1) m = mods_of(p[0]);  // the old "CSI 5 A" form
    m.alt = m.alt || alt;
    return pc_key(row->key, m);
  }
  if (const FinalKey* row = find(rxvt_arrows, final)) return pc_key(row->key, Mods{true, alt, false});
  if (final == 'u') {  // CSI code ; modifiers u
    int code = p[0];
    if (const CodeKey* row = find(keypad_codes, code)) {
      if (row->c != 0) {
        std::string key(1, row->c);
        return m.alt ? alt_key(key) : key;
      }
      return pc_key(row->key, m);
    }
    if (code == 9 && m.shift && !m.alt && !m.ctrl) return std::string(shift_tab);
    if (code == 27 || code == 13 || code == 9 || code == 127 || (code >= 32 && code < 127)) {
      std::string key(1, static_cast<char>(code == 127 ? 8 : code));
      if (m.ctrl && (code == ' ' || code == '@')) return std::string(ctrl_at);
      if (m.ctrl && code >= 64 && code < 127) key = std::string(1, static_cast<char>(code & 0x1f));
      return m.alt ? alt_key(key) : key;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ss3_key(std::string_view params, char final, bool alt) {
  std::vector<int> p = numbers(params);
  Mods m = !p.empty() ? mods_of(p.back()) : Mods{};
  m.alt = m.alt || alt;
  if (const FinalKey* row = find(letter_keys, final)) return pc_key(row->key, m);
  if (const FinalKey* row = find(rxvt_arrows, final)) return pc_key(row->key, Mods{false, m.alt, true});
  if (const FinalChar* row = find(keypad_chars, final)) {
    std::string key(1, row->c);
    return m.alt ? alt_key(key) : key;
  }
  return std::nullopt;
}

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool is_param(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }

// A CSI (`ss3` false) or SS3 sequence whose body starts at `at`.
Parsed parse_sequence(std::string_view buf, std::size_t at, bool ss3, bool alt) {
  if (!ss3 && at < buf.size() && buf[at] == '[') {  // Linux console F1..F5
    if (at + 1 >= buf.size()) return need_more();
    const FinalKey* row = find(linux_fkeys, buf[at + 1]);
    if (row == nullptr) return drop(at + 2);
    return key_of(at + 2, pc_key(row->key, Mods{false, alt, false}));
  }
  std::size_t i = at;
  while (i < buf.size() && is_param(static_cast<unsigned char>(buf[i]))) ++i;
  std::size_t params_end = i;
  // rxvt ends Shift+key with "$", which is an intermediate byte elsewhere.
  bool private_params = i > at && (buf[at] < '0' || buf[at] > ';');
  bool dollar_final = !ss3 && !private_params && i < buf.size() && buf[i] == '$';
  while (!dollar_final && i < buf.size() && is_intermediate(static_cast<unsigned char>(buf[i]))) ++i;
  if (i >= buf.size()) return need_more();
  unsigned char b = static_cast<unsigned char>(buf[i]);
  if (!is_final(b) && !(!ss3 && (b == '~' || b == '^' || b == '$' || b == '@'))) {
    return drop(i);  // broken off: drop it, the byte starts something new
  }
  if (i != params_end) return drop(i + 1);  // intermediates: nothing we know
  std::string_view params = buf.substr(at, params_end - at);
  char final = static_cast<char>(b);
  if (!ss3 && final == 'u' && params.starts_with('?')) {
    return Parsed{Status::done, i + 1, KeyEvent{false, {}, true}};  // the keyboard protocol's answer
  }
  std::optional<std::string> key = ss3 ? ss3_key(params, final, alt) : csi_key(params, final, alt);
  if (!key) return drop(i + 1);
  if (std::optional<KeyEvent> request = request_of(*key)) return Parsed{Status::done, i + 1, *request};
  return key_of(i + 1, std::move(*key));
}

// A typed character: its code page 437 code, or, where code page 437 has
// none, its own UTF-8 bytes for the layer to take as they are. A C1 control
// is no character anyone types: dropped.
std::optional<std::string> typed_char(char32_t c) {
  if (c >= 0x80 && c < 0xa0) return std::nullopt;
  int code = code_of(c);
  if (code >= 0) return std::string(1, static_cast<char>(code));
  std::string bytes;
  append_utf8(bytes, c);
  return bytes;
}

// One UTF-8 character at `at`. Only the shortest form of a character
// counts: an overlong form, a surrogate or a code past U+10FFFF is broken,
// and a broken character is dropped up to the byte that breaks it.
Parsed parse_utf8(std::string_view buf, std::size_t at) {
  unsigned char b = static_cast<unsigned char>(buf[at]);
  int extra;
  char32_t c;
  unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
  if (b >= 0xc2 && b <= 0xdf) {
    extra = 1;
    c = b & 0x1f;
  } else if (b >= 0xe0 && b <= 0xef) {
    extra = 2;
    c = b & 0x0f;
    if (b == 0xe0) low = 0xa0;
    if (b == 0xed) high = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    extra = 3;
    c = b & 0x07;
    if (b == 0xf0) low = 0x90;
    if (b == 0xf4) high = 0x8f;
  } else {
    return drop(at + 1);
  }
  for (int k = 1; k <= extra; ++k) {
    if (at + k >= buf.size()) return need_more();
    unsigned char cb = static_cast<unsigned char>(buf[at + k]);
    if (k == 1 ? cb < low || cb > high : (cb & 0xc0) != 0x80) return drop(at + k);
    c = (c << 6) | (cb & 0x3f);
  }
  std::optional<std::string> key = typed_char(c);
  if (!key) return drop(at + extra + 1);
  return key_of(at + extra + 1, std::move(*key));
}

// One key at the start of `buf`.
Parsed parse(std::string_view buf, bool utf8) {
  unsigned char b = static_cast<unsigned char>(buf[0]);
  if (b == static_cast<unsigned char>(esc)) {
    if (buf.size() < 2) return need_more();
    char b1 = buf[1];
    if (b1 == '[') return parse_sequence(buf, 2, false, false);
    if (b1 == 'O') return parse_sequence(buf, 2, true, false);
    if (b1 == esc) {
      if (buf.size() < 3) return need_more();
      if (buf[2] == '[') return parse_sequence(buf, 3, false, true);
      if (buf[2] == 'O') return parse_sequence(buf, 3, true, true);
      return key_of(1, std::string(1, esc));  // Esc typed twice
    }
    if (b1 == ctrl_c) return key_of(1, std::string(1, esc));
    // Esc then a key: the terminal's way of sending Alt with that key.
    Parsed rest = parse(buf.substr(1), utf8);
    if (rest.status == Status::incomplete) return rest;
    rest.length += 1;
    if (rest.event && !rest.event->is_break && !rest.event->is_suspend) rest.event->key = alt_key(rest.event->key);
    return rest;
  }
  if (std::optional<KeyEvent> request = request_of(buf.substr(0, 1))) return Parsed{Status::done, 1, *request};
  if (b < 0x20 || b == 0x7f) {
    if (const ByteKey* row = find(control_keys, static_cast<char>(b))) return key_of(1, std::string(row->key));
    return key_of(1, std::string(1, static_cast<char>(b)));
  }
  if (b < 0x80) return key_of(1, std::string(1, static_cast<char>(b)));
  if (utf8) return parse_utf8(buf, 0);
  std::optional<std::string> key = typed_char(b);  // Latin-1
  if (!key) return drop(1);
  return key_of(1, std::move(*key));
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<KeyEvent>& out) {
  pending_.append(bytes);
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    Parsed p = parse(std::string_view(pending_).substr(pos), utf8_);
    if (p.status == Status::incomplete) break;
    if (p.event) out.push_back(std::move(*p.event));
    pos += p.length;
  }
  pending_.erase(0, pos);
}

void KeyDecoder::expire(std::vector<KeyEvent>& out) {
  std::string left = std::move(pending_);
  pending_.clear();
  while (!left.empty()) {
    if (left[0] != esc) {
      // A broken UTF-8 character or the tail of a sequence: dropped whole.
      return;
    }
    if (left.size() == 1) {
      out.push_back(KeyEvent{false, std::string(1, esc)});
      return;
    }
    if (left.size() == 2 && (left[1] == '[' || left[1] == 'O')) {
      out.push_back(KeyEvent{false, alt_key(std::string(1, left[1]))});
      return;
    }
    if (left[1] == esc) {
      out.push_back(KeyEvent{false, std::string(1, esc)});
      left.erase(0, 1);
      continue;
    }
    return;  // an unfinished sequence
  }
}

std::vector<KeyEvent> decode_all(std::string_view bytes, bool utf8) {
  KeyDecoder d(utf8);
  std::vector<KeyEvent> out;
  d.feed(bytes, out);
  d.expire(out);
  return out;
}

}  // namespace devio::term
