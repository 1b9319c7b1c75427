// The terminal console's pure parts: key decoding, glyphs, frames.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "devio/screen.h"
#include "devio/terminal/bell_queue.h"
#include "devio/terminal/control.h"
#include "devio/terminal/frame_pacing.h"
#include "devio/terminal/glyphs.h"
#include "devio/terminal/goodbye.h"
#include "devio/terminal/hangup.h"
#include "devio/terminal/key_input.h"
#include "devio/terminal/keys.h"
#include "devio/terminal/render.h"
#include "tests/code_page_437.h"
#include "tests/e2e/emulator.h"

namespace {

using devio::term::KeyDecoder;
using devio::term::KeyEvent;

}  // namespace
namespace devio::term {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of KeyEvent. The flags are looked at before the key, since the flagged events these tests build
// carry an empty key string. An ordinary key prints as its byte values, because many key strings
// start with a NUL: the up arrow shows as key(0,72).
void PrintTo(const KeyEvent& e, std::ostream* os) {
  if (e.is_break) {
    *os << "Break";
    return;
  }
  if (e.is_suspend) {
    *os << "Suspend";
    return;
  }
  if (e.protocol_reply) {
    *os << "the keyboard protocol's answer";
    return;
  }
  *os << "key(";
  // The step through unsigned char keeps bytes from 0x80 up positive where char is signed (130,
  // not -126), and the one to int prints a number in place of a raw character.
  for (std::size_t i = 0; i < e.key.size(); ++i) *os << (i ? "," : "") << static_cast<int>(static_cast<unsigned char>(e.key[i]));
  *os << ")";
}
}  // namespace devio::term
namespace {

// An ordinary key: the fields after the string keep their defaults, so neither the protocol flag
// nor the suspend flag is set.
KeyEvent k(std::string key) { return KeyEvent{false, std::move(key)}; }
// A PC extended key is two bytes, NUL and the scan code. The braces build the string from single
// characters, so the NUL does not end it as it would in a plain literal: ext(72) is NUL and 'H'.
// Scan codes above 127, such as 133, go through the cast to char.
KeyEvent ext(int scan) { return k(std::string{'\0', static_cast<char>(scan)}); }
const KeyEvent brk{true, {}};
// The flags are set by position: break first, then the key, the protocol's answer third and
// suspend fourth. They are all plain flags, so a changed field order in KeyEvent could still
// compile and give these constants another meaning.
const KeyEvent suspend{false, {}, false, true};

// One row of the decoding table. The name also becomes the last part of the test's name, so it
// must be unique and made of letters, digits and underscores. Input with a NUL in it needs an
// explicit length, as ctrl_space has.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
  bool utf8 = true;
};
// Failures and test listings show the row's name instead of a dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoding : public testing::TestWithParam<DecodeCase> {};

// The whole input goes through in one call, so the expected keys include what is decided at the
// end of input: a last Esc is the Esc key, "Esc [" is Alt+[, and a sequence that has already begun
// its parameters is dropped.
TEST_P(KeyDecoding, GivesThePcKeyStrings) {
  EXPECT_EQ(devio::term::decode_all(GetParam().bytes, GetParam().utf8), GetParam().keys);
}

// The modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is Ctrl, 6
// is Ctrl+Shift and reads as Ctrl, and 13 is Meta+Ctrl and reads as Alt: "CSI 1;13B" gives 160,
// Alt+Down. Literals such as "a\x1a" "b" are split because a hex escape takes in all hex digits
// that follow, and "\x1ab" would be a single escape.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyDecoding,
    testing::Values(
        DecodeCase{"plain_keys", "aZ 1~", {k("a"), k("Z"), k(" "), k("1"), k("~")}},
        DecodeCase{"enter_backspace_tab", "\r\x7f\b\t", {k("\r"), k("\b"), k("\b"), k("\t")}},
        DecodeCase{"ctrl_letters_are_their_codes", "\x01\x19\x11", {k("\x01"), k("\x19"), k("\x11")}},
        DecodeCase{"ctrl_z_is_the_suspend_key", "a\x1a" "b", {k("a"), suspend, k("b")}},
        DecodeCase{"alt_ctrl_z_is_the_suspend_key", "\x1b\x1a", {suspend}},
        DecodeCase{"ctrl_space", std::string("\0", 1), {ext(3)}},
        DecodeCase{"ctrl_c_is_break", "a\x03" "b", {k("a"), brk, k("b")}},
        DecodeCase{"lone_esc", "\x1b", {k("\x1b")}},
        DecodeCase{"esc_twice", "\x1b\x1b", {k("\x1b"), k("\x1b")}},
        DecodeCase{"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        DecodeCase{"arrows_ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
        DecodeCase{"home_forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {ext(71), ext(71), ext(71), ext(71)}},
        DecodeCase{"end_forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {ext(79), ext(79), ext(79), ext(79)}},
        DecodeCase{"page_insert_delete", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {ext(73), ext(81), ext(82), ext(83)}},
        DecodeCase{"f1_to_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~\x1b[14~", {ext(59), ext(60), ext(61), ext(62), ext(59), ext(62)}},
        DecodeCase{"f5_to_f12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                   {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
        DecodeCase{"linux_console_f_keys", "\x1b[[A\x1b[[E", {ext(59), ext(63)}},
        DecodeCase{"ctrl_cursor_block", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
                   {ext(115), ext(116), ext(119), ext(117), ext(132), ext(118)}},
        DecodeCase{"ctrl_up_down_insert_delete", "\x1b[1;5A\x1b[1;5B\x1b[2;5~\x1b[3;5~", {ext(141), ext(145), ext(146), ext(147)}},
        DecodeCase{"alt_cursor_block", "\x1b[1;3A\x1b[1;3D\x1b[5;3~", {ext(152), ext(155), ext(153)}},
        // Meta (8 in the modifier bits) is Alt, with or without Alt itself.
        DecodeCase{"meta_is_alt", "\x1b[1;9A\x1b[1;11D\x1b[5;9~\x1b[1;9P\x1b[1;13B", {ext(152), ext(155), ext(153), ext(104), ext(160)}},
        DecodeCase{"shift_arrows_are_plain", "\x1b[1;2A\x1b[1;2D\x1b[a", {ext(72), ext(75), ext(72)}},
        DecodeCase{"modified_f_keys", "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[23;2~", {ext(84), ext(98), ext(140), ext(135)}},
        DecodeCase{"ctrl_shift_is_ctrl", "\x1b[1;6D", {ext(115)}},
        DecodeCase{"rxvt_modifiers", "\x1b[5^\x1b[3$\x1bOd\x1bOc", {ext(132), ext(83), ext(115), ext(116)}},
        DecodeCase{"rxvt_home_end_with_ctrl_or_shift", "\x1b[7^\x1b[8^\x1b[7$\x1b[8$",
                   {ext(119), ext(117), ext(71), ext(79)}},
        // Ctrl+Shift ends in '@': read as Ctrl, as on the PC.
        DecodeCase{"rxvt_ctrl_shift_is_ctrl", "\x1b[7@\x1b[8@\x1b[1@\x1b[4@\x1b[5@\x1b[6@\x1b[2@\x1b[3@\x1b[11@\x1b[24@",
                   {ext(119), ext(117), ext(119), ext(117), ext(132), ext(118), ext(146), ext(147), ext(94), ext(138)}},
        DecodeCase{"rxvt_alt_ctrl_shift_is_alt", "\x1b\x1b[7@\x1b\x1b[8@", {ext(151), ext(159)}},
        DecodeCase{"old_modifier_form", "\x1b[5D\x1bO5C", {ext(115), ext(116)}},
        DecodeCase{"esc_prefix_is_alt", "\x1b\x1b[A\x1b" "a\x1bZ\x1b" "5", {ext(152), ext(30), ext(44), ext(124)}},
        DecodeCase{"alt_enter_backspace", "\x1b\r\x1b\x7f", {ext(28), ext(14)}},
        DecodeCase{"alt_without_pc_key_is_plain", "\x1b!", {k("!")}},
        DecodeCase{"esc_bracket_alone_is_alt_bracket", "\x1b[", {ext(26)}},
        DecodeCase{"esc_o_alone_is_alt_o", "\x1bO", {ext(24)}},
        DecodeCase{"shift_tab", "\x1b[Z", {ext(15)}},
        DecodeCase{"keypad_application_mode", "\x1bOM\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOp\x1bOq"
                   "\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOX",
                   {k("\r"), k("*"), k("+"), k(","), k("-"), k("."), k("/"), k("0"), k("1"), k("2"), k("3"), k("4"),
                    k("5"), k("6"), k("7"), k("8"), k("9"), k("=")}},
        DecodeCase{"csi_u", "\x1b[97;5u\x1b[13u\x1b[120;3u", {k("\x01"), k("\r"), ext(45)}},
        DecodeCase{"unknown_sequences_are_dropped_whole", "\x1b[99~x\x1b[?1;2cy\x1b[<0;10;5Mz\x1b[1 Aw\x1bO~v",
                   {k("x"), k("y"), k("z"), k("w"), k("v")}},
        DecodeCase{"unfinished_sequence_is_dropped", "\x1b[1;5", {}},
        DecodeCase{"broken_sequence_gives_the_byte_after", "\x1b[1\x03", {brk}},
        DecodeCase{"burst_of_keys", "ab\x1b[Ac\x1b[6~\r", {k("a"), k("b"), ext(72), k("c"), ext(81), k("\r")}},
        DecodeCase{"utf8_to_code_page", "\xc3\xa9\xe2\x96\x91\xc3\x9f\xe2\x95\x94\xc2\xbd", {k("\x82"), k("\xb0"), k("\xe1"), k("\xc9"), k("\xab")}},
        DecodeCase{"utf8_pictures_of_low_codes", "\xe2\x98\xba\xe2\x8c\x82", {k("\x01"), k("\x7f")}},
        // A character code page 437 lacks comes as its own UTF-8 bytes.
        DecodeCase{"utf8_without_code_comes_as_its_bytes", "\xe2\x82\xac" "a\xf0\x9f\x98\x80" "b",
                   {k("\xe2\x82\xac"), k("a"), k("\xf0\x9f\x98\x80"), k("b")}},
        DecodeCase{"cyrillic_pe", "\xd0\xbf", {k("\xd0\xbf")}},
        DecodeCase{"greek_lambda", "\xce\xbb", {k("\xce\xbb")}},
        DecodeCase{"cjk_sun", "\xe6\x97\xa5", {k("\xe6\x97\xa5")}},
        DecodeCase{"emoji_of_four_bytes", "\xf0\x9f\x8d\x95", {k("\xf0\x9f\x8d\x95")}},
        DecodeCase{"code_page_characters_among_others", "\xc3\xa9\xd0\xbf\xcf\x80\xce\xbb",
                   {k("\x82"), k("\xd0\xbf"), k("\xe3"), k("\xce\xbb")}},
        DecodeCase{"highest_character", "\xf4\x8f\xbf\xbf", {k("\xf4\x8f\xbf\xbf")}},
        // Alt with such a character is the character: the PC had no Alt code for it.
        DecodeCase{"alt_with_a_character_without_code", "\x1b\xd0\xbf\x1b\xe2\x82\xac", {k("\xd0\xbf"), k("\xe2\x82\xac")}},
        DecodeCase{"alt_with_e_acute", "\x1b\xc3\xa9", {k("\x82")}},
        DecodeCase{"c1_controls_are_dropped", "\xc2\x80" "a\xc2\x85\xc2\x9b" "b\xc2\x9f", {k("a"), k("b")}},
        DecodeCase{"broken_utf8_is_dropped", "\xff" "a\xc3" "b\xe2\x96", {k("a"), k("b")}},
        // Only the shortest form is a character: overlong forms ("A", "/",
        // U+FFFF), surrogates and codes past U+10FFFF are broken.
        DecodeCase{"overlong_and_out_of_range_forms_are_dropped",
                   "\xc1\x81" "a\xe0\x81\x81" "b\xe0\x80\xaf" "c\xf0\x8f\xbf\xbf" "d\xed\xa0\x80" "e\xf4\x90\x80\x80" "f",
                   {k("a"), k("b"), k("c"), k("d"), k("e"), k("f")}},
        DecodeCase{"broken_character_gives_the_byte_that_broke_it", "\xd0" "a\xe6\x97" "b", {k("a"), k("b")}},
        DecodeCase{"latin1_without_utf8", "\xe9\xa3\x80", {k("\x82"), k("\x9c")}, false},
        // Latin-1 that code page 437 lacks comes in UTF-8 all the same; C1 bytes not at all.
        DecodeCase{"latin1_without_code", "\xa4\xc0\xd7\xfe", {k("\xc2\xa4"), k("\xc3\x80"), k("\xc3\x97"), k("\xc3\xbe")}, false},
        DecodeCase{"latin1_c1_bytes_are_dropped", "\x85" "a\x9b" "b\x9f", {k("a"), k("b")}, false},
        DecodeCase{"latin1_alt_with_a_character_without_code", "\x1b\xa4", {k("\xc2\xa4")}, false}),
    [](const testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

// The keys the programs use, as a terminal sends them in its legacy form and
// with the keyboard protocol's "disambiguate escape codes" mode pushed: the
// same key strings either way.
TEST(KeyDecoder, TheKeyboardProtocolGivesTheSameKeysAsTheLegacyForms) {
  // The two byte strings are what the same key presses send without the protocol and with it; both
  // are held against one list of keys.
  struct Case {
    const char* name;
    std::string legacy, protocol;
    std::vector<KeyEvent> keys;
  };
  // In "CSI code;modifiers u" the code is that of the unshifted key: 97;5 is 'a' with Ctrl (5 - 1
  // = 4), hence code 1, and Alt+Shift+Q is 113;4. The lock keys add 64 and 128 to the modifier
  // bits and must be ignored: 133 - 1 = 128 + 4 and 69 - 1 = 64 + 4 are both plain Ctrl. F3 has
  // the form "CSI 13~", as "CSI R" is also a terminal's cursor position report.
  const std::vector<Case> cases = {
      {"esc", "\x1b", "\x1b[27u", {k("\x1b")}},
      {"enter_tab_backspace", "\r\t\x7f", "\r\t\x7f", {k("\r"), k("\t"), k("\b")}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
      {"home_end_pages", "\x1b[H\x1b[F\x1b[5~\x1b[6~", "\x1b[H\x1b[F\x1b[5~\x1b[6~", {ext(71), ext(79), ext(73), ext(81)}},
      {"f1_to_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", "\x1b[P\x1b[Q\x1b[13~\x1b[S", {ext(59), ext(60), ext(61), ext(62)}},
      {"f5_f10_f12", "\x1b[15~\x1b[21~\x1b[24~", "\x1b[15~\x1b[21~\x1b[24~", {ext(63), ext(68), ext(134)}},
      {"ctrl_letters", "\x01\x19\x11", "\x1b[97;5u\x1b[121;5u\x1b[113;5u", {k("\x01"), k("\x19"), k("\x11")}},
      {"ctrl_c_is_break", "\x03", "\x1b[99;5u", {brk}},
      {"ctrl_z_is_the_suspend_key", "\x1a", "\x1b[122;5u", {suspend}},
      {"ctrl_space", std::string("\0", 1), "\x1b[32;5u", {ext(3)}},
      {"ctrl_arrows", "\x1b[1;5D\x1b[1;5C", "\x1b[1;5D\x1b[1;5C", {ext(115), ext(116)}},
      {"alt_letters", "\x1bx\x1bq\x1bQ", "\x1b[120;3u\x1b[113;3u\x1b[113;4u", {ext(45), ext(16), ext(16)}},
      {"alt_digit_enter_backspace", "\x1b" "5\x1b\r\x1b\x7f", "\x1b[53;3u\x1b[13;3u\x1b[127;3u", {ext(124), ext(28), ext(14)}},
      {"alt_arrow", "\x1b[1;3A", "\x1b[1;3A", {ext(152)}},
      {"shift_tab", "\x1b[Z", "\x1b[9;2u", {ext(15)}},
      {"keypad_digits_and_enter", "\x1bOq\x1bOk\x1bOM", "\x1b[57400u\x1b[57413u\x1b[57414u", {k("1"), k("+"), k("\r")}},
      {"keypad_cursor_keys", "\x1b[A\x1b[6~\x1b[H\x1b[3~", "\x1b[57419u\x1b[57422u\x1b[57423u\x1b[57426u",
       {ext(72), ext(81), ext(71), ext(83)}},
      {"text", "aZ\xc3\xa9", "aZ\xc3\xa9", {k("a"), k("Z"), k("\x82")}},
      {"lock_keys_change_nothing", "\x01\x1b[1;5D", "\x1b[97;133u\x1b[1;69D", {k("\x01"), ext(115)}},
  };
  // These calls leave the second argument of decode_all to its default, which has to mean UTF-8:
  // the "text" row expects C3 A9 to come back as code 0x82.
  for (const Case& c : cases) {
    EXPECT_EQ(devio::term::decode_all(c.legacy), c.keys) << c.name << ", legacy";
    EXPECT_EQ(devio::term::decode_all(c.protocol), c.keys) << c.name << ", with the protocol";
  }
}

TEST(KeyDecoder, TheProtocolsAnswerIsNoKey) {
  // The third field marks the answer. The inputs below carry the flag numbers 0 and 31 and expect
  // this same event, so the number is not passed on.
  const KeyEvent answer{false, {}, true};
  EXPECT_EQ(devio::term::decode_all("\x1b[?0u"), std::vector<KeyEvent>{answer});
  // The answer keeps its place between the keys typed around it, and both of those keys survive.
  EXPECT_EQ(devio::term::decode_all("a\x1b[?31ub"), (std::vector<KeyEvent>{k("a"), answer, k("b")}));
}

TEST(KeyDecoder, WaitsForTheRestOfASplitSequence) {
  // The pieces stand for separate reads of the terminal, fed in order to one decoder.
  struct Split {
    std::vector<std::string> pieces;
    std::vector<KeyEvent> keys;
  };
  // The cuts fall after the Esc, inside the parameters, inside characters of two, three and four
  // bytes, and between an Alt prefix and its character. Some pieces also hold a finished key
  // before or after the cut part.
  for (const Split& s : {Split{{"\x1b", "[", "1;5", "D"}, {ext(115)}},
                         Split{{"\x1b", "OP"}, {ext(59)}},
                         Split{{"\xe2", "\x96", "\x91"}, {k("\xb0")}},
                         Split{{"\xd0", "\xbf"}, {k("\xd0\xbf")}},
                         Split{{"a\xf0\x9f", "\x8d", "\x95" "b"}, {k("a"), k("\xf0\x9f\x8d\x95"), k("b")}},
                         Split{{"\x1b\xe6", "\x97\xa5"}, {k("\xe6\x97\xa5")}},
                         Split{{"x\x1b", "[A"}, {k("x"), ext(72)}}}) {
    KeyDecoder d(true);
    std::vector<KeyEvent> out;
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
      d.feed(s.pieces[i], out);
      // The decoder must report unfinished input after each piece but the last. With "x\x1b" and
      // "[A" it has already given out 'x' and still holds the Esc; after the second piece nothing
      // is held.
      EXPECT_EQ(d.pending(), i + 1 < s.pieces.size()) << "after piece " << i;
    }
    EXPECT_EQ(out, s.keys);
  }
}

// feed cannot tell an Esc key from the start of a sequence, so it holds the byte and says so
// through pending. The caller decides that no more is coming and calls expire, which turns the
// held byte into a key.
TEST(KeyDecoder, ExpiryMakesALoneEscAnEsc) {
  KeyDecoder d(true);
  std::vector<KeyEvent> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.expire(out);
  EXPECT_EQ(out, std::vector<KeyEvent>{k("\x1b")});
  EXPECT_FALSE(d.pending());
  // Expiry must leave the decoder as new, or this sequence would be read as the continuation of
  // the old Esc. The events gather in the same vector, so the new one is at its back.
  d.feed("\x1b[B", out);
  EXPECT_EQ(out.back(), ext(80));
}

// ---- glyphs ----

using testing_support::code_page_437;

TEST(Glyphs, MatchTheCodePageChart) {
  // The lookups below, here and in later tests, index the chart by code, so a wrong size stops
  // this test before the loop.
  ASSERT_EQ(code_page_437.size(), 256u);
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never reach the
  // limit.
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(devio::term::glyph_unicode(static_cast<std::uint8_t>(code)), code_page_437[static_cast<std::size_t>(code)])
        << "code " << code;
  }
}

TEST(Glyphs, AsciiStandInsLookLikeTheGlyph) {
  struct Known {
    int code;
    char ascii;
  };
  for (Known g : {Known{0, ' '}, Known{1, 'o'}, Known{3, '*'}, Known{9, 'o'}, Known{13, 'd'}, Known{24, '^'},
                  Known{26, '>'}, Known{32, ' '}, Known{65, 'A'}, Known{126, '~'}, Known{127, '^'}, Known{128, 'C'},
                  Known{155, 'c'}, Known{158, 'P'}, Known{171, '%'}, Known{176, '#'}, Known{179, '|'}, Known{186, '|'},
                  Known{196, '-'}, Known{205, '='}, Known{201, '+'}, Known{219, '#'}, Known{223, '#'}, Known{224, 'a'},
                  Known{227, 'p'}, Known{236, '8'}, Known{241, '+'}, Known{253, '2'}, Known{254, '#'}, Known{255, ' '}}) {
    EXPECT_EQ(devio::term::glyph_ascii(static_cast<std::uint8_t>(g.code)), g.ascii) << g.code;
  }
}

TEST(Glyphs, EveryCodeHasOneGlyphThatTypesBackAsItself) {
  for (int code = 1; code < 255; ++code) {
    EXPECT_EQ(devio::term::code_of(code_page_437[static_cast<std::size_t>(code)]), code) << code;
    char a = devio::term::glyph_ascii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(a >= 0x20 && a < 0x7f) << code;
  }
  // -1 is the answer for a character that has no code in the page; 0 could not serve, being a code
  // itself.
  EXPECT_EQ(devio::term::code_of(U'\u20AC'), -1);
  EXPECT_EQ(devio::term::code_of(U'\u03B2'), 0xE1);  // beta typed for sharp s
}

TEST(Glyphs, Utf8Encoding) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  // One character for each length of UTF-8, from one byte to four.
  for (const Case& c : {Case{U'A', "A"}, Case{U'\u00E9', "\xc3\xa9"}, Case{U'\u2591', "\xe2\x96\x91"},
                        Case{U'\U0001F600', "\xf0\x9f\x98\x80"}}) {
    std::string out;
    devio::term::append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Glyphs, LocaleDecidesUtf8InItsOrder) {
  // The three settings in the order they are looked at. An empty string in this table means that
  // the variable is unset.
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  // The environment belongs to the whole process, so the old values are kept for the tests that
  // run after this one. They are copied into strings, as the pointer from getenv may not outlive a
  // later setenv, and had tells an unset variable from one set to an empty value.
  std::string saved[3];
  const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  // The first variable that is set decides, even when it decides against UTF-8: LC_ALL=C wins over
  // a UTF-8 LANG, and a UTF-8 LC_CTYPE wins over LANG=C. Both spellings, "UTF-8" and "utf8",
  // count.
  for (const Case& c : {Case{"", "", "en_US.UTF-8", true}, Case{"", "", "C", false},
                        Case{"C", "", "en_US.UTF-8", false}, Case{"", "de_DE.utf8", "C", true},
                        Case{"", "", "", false}, Case{"C.UTF-8", "", "", true}}) {
    const char* values[3] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (*values[i] == '\0') {
        unsetenv(names[i]);
      } else {
        setenv(names[i], values[i], 1);
      }
    }
    // A failed EXPECT does not leave the function, so the old environment below is restored in
    // that case too.
    EXPECT_EQ(devio::term::locale_is_utf8(), c.utf8) << c.all << "|" << c.ctype << "|" << c.lang;
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// ---- colours ----

TEST(Colours, DepthComesFromTheEnvironment) {
  using devio::term::Depth;
  struct Case {
    const char* colorterm;
    const char* term;
    Depth depth;
  };
  // COLORTERM is looked at first, and "truecolor" or "24bit" settles it. When it is empty or null
  // the name in TERM decides, with "256color" in it giving 256 colours. Anything else, and null
  // for both, falls back to sixteen.
  for (const Case& c : {Case{"truecolor", "xterm", Depth::truecolor}, Case{"24bit", nullptr, Depth::truecolor},
                        Case{nullptr, "xterm-256color", Depth::xterm256}, Case{"", "screen-256color", Depth::xterm256},
                        Case{nullptr, "xterm", Depth::ansi16}, Case{nullptr, nullptr, Depth::ansi16}}) {
    EXPECT_EQ(devio::term::depth_from(c.colorterm, c.term), c.depth);
  }
}

TEST(Colours, PcColoursInEachDepth) {
  struct Case {
    int pc;
    std::uint32_t rgb;
    int xterm;
    int ansi;
  };
  // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so 1 becomes 4 and 4
  // becomes 1; the ANSI number also drops the brightness, so 9 becomes 4 as well. In 256 colours a
  // PC colour takes the nearest entry: red 0xAA is level 3 of the 6 x 6 x 6 cube, 16 + 36 * 3 =
  // 124, while the greys 7 and 8 come from the grey ramp, 248 and 240.
  for (const Case& c : {Case{0, 0x000000, 16, 0}, Case{1, 0x0000AA, 19, 4}, Case{4, 0xAA0000, 124, 1},
                        Case{6, 0xAA5500, 130, 3}, Case{7, 0xAAAAAA, 248, 7}, Case{8, 0x555555, 240, 0},
                        Case{9, 0x5555FF, 63, 4}, Case{14, 0xFFFF55, 227, 3}, Case{15, 0xFFFFFF, 231, 7}}) {
    EXPECT_EQ(devio::term::pc_rgb(c.pc), c.rgb) << c.pc;
    EXPECT_EQ(devio::term::pc_xterm256(c.pc), c.xterm) << c.pc;
    EXPECT_EQ(devio::term::pc_ansi(c.pc), c.ansi) << c.pc;
  }
}

// ---- frames ----

using devio::Cell;
using devio::Colour;
using devio::Screen;
using devio::term::Depth;
using devio::term::Renderer;

// A terminal that takes the frames in, as a user's terminal would, set up
// as the console sets it up at the start: no autowrap.
struct Terminal : e2e::Emulator {
  // The default size is that of the grid. With autowrap off a glyph in the last column leaves the
  // cursor there, so painting the bottom right cell cannot scroll the screen.
  explicit Terminal(int cols = devio::columns, int rows = devio::rows) : Emulator(cols, rows) {
    feed(devio::term::ctl::autowrap_off);
  }
};

// The PC text palette as 0xRRGGBB.
constexpr std::uint32_t pc_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::uint32_t rgb_of(const VTermColor& c) {
  // An RGB colour fits in 24 bits, so this value equals no entry of the palette and an indexed
  // colour always counts as a mismatch.
  if (!VTERM_COLOR_IS_RGB(&c)) return 0xFF000000;  // not a colour the console sends
  return (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

// Every cell of the grid shows its code page 437 glyph in its PC colours.
void expect_shows(const e2e::Emulator& e, const devio::Screen& s) {
  // The number of wrong cells found so far. Details are printed for the first five, as a badly
  // placed frame could otherwise report up to 2000 cells.
  int wrong = 0;
  for (int r = 1; r <= devio::rows; ++r) {
    for (int c = 1; c <= devio::columns; ++c) {
      const devio::Cell& m = s.at(r, c);
      VTermScreenCell got = e.cell(r, c);
      // Bold must be off: the bright colours 8 to 15 have to arrive as colours of their own, not
      // as bold versions of the dark ones.
      bool ok = e.glyph(r, c) == code_page_437[m.code] && rgb_of(got.fg) == pc_palette[m.colour.foreground()] &&
                rgb_of(got.bg) == pc_palette[m.colour.background()] && (got.attrs.blink != 0) == m.colour.blink() &&
                got.attrs.bold == 0;
      // The count goes up inside the condition, and for wrong cells alone, as && stops at a good
      // one. Wrong cells after the fifth are thus still counted for the check at the end.
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "row " << r << ", column " << c << ": code " << int(m.code) << " in " << m.colour.foreground()
                      << " on " << m.colour.background() << (m.colour.blink() ? " blinking" : "")
                      << " shows U+" << std::hex << static_cast<std::uint32_t>(e.glyph(r, c)) << " in "
                      << rgb_of(got.fg) << " on " << rgb_of(got.bg) << (got.attrs.blink ? " blinking" : "");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Every code, every colour pair and blink, spread over the whole grid.
void fill_mixed(devio::Screen& s) {
  for (int r = 1; r <= devio::rows; ++r) {
    for (int c = 1; c <= devio::columns; ++c) {
      // r * 80 + c runs without a gap from 81 to 2080 over the grid, so each code comes up at
      // least seven times. The colours follow other periods than the codes, which changes the
      // pairing from row to row. Row 1, column 7, for example, gets code 87 in colour 8 on 4,
      // blinking, as 7 % 7 is 0.
      s.at(r, c) = devio::Cell{static_cast<std::uint8_t>((r * 80 + c) % 256),
                               devio::Colour::of((r + c) % 16, (r * 3 + c / 5) % 8, c % 7 == 0)};
    }
  }
}

// The renderer remembers what it has sent, so a test's result depends on the frames before it.
// GoogleTest makes a new fixture for each test, which therefore starts with nothing painted; many
// tests call frame() once and drop the result to get the full first paint out of the way.
struct Frames : testing::Test {
  Renderer r{Depth::truecolor, true};
  Screen s;
  std::string frame() {
    // The renderer appends to the string it is given, so a new one here makes the result the bytes
    // of this frame alone.
    std::string out;
    r.frame(s, out);
    return out;
  }
};

TEST_F(Frames, FirstPaintsEverythingThenOnlyWhatChanged) {
  fill_mixed(s);
  Terminal e;
  e.feed(frame());
  expect_shows(e, s);
  // A screen that has not changed since the last frame costs no bytes at all, not even a cursor
  // move.
  EXPECT_EQ(frame(), "");

  s.at(5, 10) = Cell{'X', Colour::of(7, 0)};
  s.at(5, 11) = Cell{'Y', Colour::of(7, 0)};
  s.at(5, 12) = Cell{'Z', Colour::of(7, 0)};
  // The bottom right cell is drawn last, and it leaves the pen at 14 on 4, blinking, which the
  // next frame starts from.
  s.at(25, 80) = Cell{0xDB, Colour::of(14, 4, true)};
  e.feed(frame());
  expect_shows(e, s);

  s.at(5, 10).code = 'x';  // the pen is still that of the last cell drawn
  // Foreground, background and blink all differ from the corner cell's, so the sequence carries
  // all three, with 25 turning the blink off.
  EXPECT_EQ(frame(), "\x1b[5;10H\x1b[38;2;170;170;170;48;2;0;0;0;25mx");
  s.at(5, 11).code = 'y';
  s.at(5, 12).code = 'z';
  EXPECT_EQ(frame(), "yz");  // the cursor stands there already
}

TEST_F(Frames, TakesTheShortestWayBetweenChangedCells) {
  // This frame's bytes are dropped: it paints the whole grid and leaves the pen at the default
  // colours, so the next one holds moves and letters only.
  frame();
  s.at(3, 1).code = 'a';
  s.at(3, 3).code = 'b';   // one unchanged blank between: written again
  s.at(3, 20).code = 'c';  // far along the row: a forward move
  s.at(4, 1).code = 'd';   // the next row's start: CR LF
  // Column 1 is left out of "CSI 3H". After "a b" the cursor is in column 4, and 20 - 4 = 16
  // columns forward reach the 'c'. CR LF takes two bytes, where "CSI 4H" would take four.
  EXPECT_EQ(frame(), "\x1b[3Ha b\x1b[16Cc\r\nd");
}

TEST_F(Frames, ChangesOnlyThePartsOfTheColourThatDiffer) {
  frame();
  // The pen stands at 7 on 0. The first three cells each change one part, foreground, background,
  // then blink, and the fourth takes all three back in a single sequence.
  s.at(2, 1) = Cell{'A', Colour::of(15, 0)};
  s.at(2, 2) = Cell{'B', Colour::of(15, 1)};
  s.at(2, 3) = Cell{'C', Colour::of(15, 1, true)};
  s.at(2, 4) = Cell{'D', Colour::of(7, 0)};
  EXPECT_EQ(frame(),
            "\x1b[2H\x1b[38;2;255;255;255mA\x1b[48;2;0;0;170mB\x1b[5mC"
            "\x1b[38;2;170;170;170;48;2;0;0;0;25mD");
}

TEST_F(Frames, CodesAreGlyphsNeverControls) {
  frame();
  // Sent raw, 27 would start a control sequence and 13 would move the cursor. They are sent as the
  // pictures the PC shows for these codes, a left arrow and a music note, and code 0 as a blank.
  s.at(1, 1).code = 27;
  s.at(1, 2).code = 13;
  s.at(1, 3).code = 0;
  EXPECT_EQ(frame(), "\x1b[H\xe2\x86\x90\xe2\x99\xaa ");
}

TEST(FrameColours, SixteenColourTerminalsGetBrightColoursAsColours) {
  Renderer r{Depth::ansi16, false};
  Screen s;
  std::string out;
  r.frame(s, out);
  s.at(1, 1) = Cell{0xC9, Colour::of(15, 1)};
  // Renderer::frame appends, so the first paint is cleared away before the frame under test.
  out.clear();
  r.frame(s, out);
  EXPECT_EQ(out, "\x1b[H\x1b[97;44m+");
}

TEST_F(Frames, ShowsTheCursorWhereTheModelHasIt) {
  frame();
  s.place(7, 12);
  s.set_visible(true);
  EXPECT_EQ(frame(), "\x1b[7;12H\x1b[?25h");
  s.at(1, 1).code = 'q';
  // The cursor is hidden while cells are drawn and put back after.
  EXPECT_EQ(frame(), "\x1b[?25l\x1b[Hq\x1b[7;12H\x1b[?25h");
  s.set_visible(false);
  // Hiding needs no move: where a hidden cursor stands makes no difference to the display.
  EXPECT_EQ(frame(), "\x1b[?25l");
}

TEST_F(Frames, PaintsTheBorderAroundTheGrid) {
  // Ten columns and two rows more than the grid, so that there is a border to paint on the right
  // and below.
  r.resize(90, 27);
  s.set_border(4);
  // The first frame paints the grid as well, so this looks for the red background anywhere in it.
  std::string out = frame();
  std::string red_bg = "48;2;170;0;0";
  EXPECT_NE(out.find(red_bg), std::string::npos);
  // The border is the sole change here, so the exact count of blanks also shows that the blank
  // cells of the grid are not sent again: 250 + 180 = 430.
  s.set_border(0);
  out = frame();
  // Ten cells right of each of 25 rows and two whole rows below.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 25 * 10 + 2 * 90);
}

// The view follows the cursor only while it is shown (typed input); a
// hidden one is where the program last wrote, and the top rows show, where
// the viewers keep their key line.
TEST_F(Frames, AShorterTerminalShowsTheLowestRowsThatHoldAShownCursor) {
  // The size of the terminal and the cursor, then the grid row and column expected in the
  // terminal's top left corner.
  struct Step {
    int width, height;
    int cursor_row, cursor_col;
    bool shown;
    int top, left;
  };
  // Rows 1 to 24 until the cursor goes below row 24, then the rows ending at it.
  const Step steps[] = {
      {80, 24, 1, 1, true, 1, 1},   {80, 24, 24, 1, true, 1, 1}, {80, 24, 25, 1, true, 2, 1},
      {80, 24, 10, 1, true, 1, 1},  {80, 24, 25, 1, true, 2, 1}, {80, 24, 2, 1, true, 1, 1},
      {80, 10, 17, 1, true, 8, 1},  {80, 10, 17, 1, false, 1, 1}, {80, 10, 25, 1, false, 1, 1},
      {80, 10, 25, 1, true, 16, 1}, {60, 20, 24, 70, false, 1, 1}, {60, 20, 24, 70, true, 5, 11},
  };
  // One renderer goes through all the steps. A shown cursor below the first screenful gives top =
  // row - height + 1: 17 - 10 + 1 = 8, and 25 - 10 + 1 = 16. The rows go back to 1 as soon as the
  // cursor fits there, so row 10 after row 25 gives 1. Columns work alike for this first move: 70
  // - 60 + 1 = 11.
  for (const Step& step : steps) {
    r.resize(step.width, step.height);
    s.place(step.cursor_row, step.cursor_col);
    s.set_visible(step.shown);
    frame();
    EXPECT_EQ(r.top(), step.top) << step.width << " x " << step.height << ", cursor on row " << step.cursor_row
                                 << (step.shown ? ", shown" : ", hidden");
    EXPECT_EQ(r.left(), step.left) << step.width << " x " << step.height << ", cursor in column "
                                   << step.cursor_col << (step.shown ? ", shown" : ", hidden");
  }
}

TEST(Goodbye, KeepsEveryRowAndPutsThePromptBelowTheTextAndTheCursor) {
  struct Case {
    const char* name;
    int width, height;
    std::function<void(Screen&)> draw;
    int prompt_row;                                 // the terminal's row, 1-based
    std::vector<std::pair<int, std::string>> rows;  // terminal rows that must show their text
  };
  // Leaves the cursor on the row it wrote, behind the text. A case that needs the cursor elsewhere
  // places it again afterwards, as the prompt's row depends on both.
  auto write_at = [](Screen& s, int row, const char* text) {
    s.place(row, 1);
    s.write(text);
  };
  // On a terminal no taller than the grid the prompt goes below the lower of the last text row and
  // the cursor: text on 3 and cursor on 1 give row 4. With no row left below, the screen scrolls
  // once. A terminal with rows below the grid has the prompt there, on row 26, however high up the
  // text ends.
  const std::vector<Case> cases = {
      {"text below the cursor", 80, 25,
       [&](Screen& s) {
         write_at(s, 3, "last words");
         s.place(1, 1);
       },
       4, {{3, "last words"}}},
      {"cursor below the text", 80, 25,
       [&](Screen& s) {
         write_at(s, 5, "text");
         s.place(12, 1);
       },
       13, {{5, "text"}}},
      {"blue screen, text on row 1", 80, 25,
       [&](Screen& s) {
         // A coloured background is not text: the whole screen is blue, yet the prompt goes right
         // below row 1.
         s.set_colour(Colour::of(15, 1));
         s.clear();
         s.write("the first row");
       },
       2, {{1, "the first row"}}},
      {"blank screen", 80, 25, [](Screen& s) { s.clear(); }, 2, {}},
      {"text on the last row scrolls once", 80, 25,
       [&](Screen& s) {
         // The text fills the terminal to row 25, so the prompt's new line pushes all of it up by
         // one: "bottom" ends on row 24 and "top" leaves the screen.
         write_at(s, 1, "top");
         write_at(s, 25, "bottom");
       },
       25, {{24, "bottom"}}},
      {"shorter terminal, a shown cursor on row 25", 80, 24,
       [&](Screen& s) {
         write_at(s, 3, "third");  // shown on row 2, then scrolled up with the rest
         write_at(s, 25, "last");
         // With the cursor shown on row 25 the view starts at grid row 2, so "last" is on terminal
         // row 24 until the prompt scrolls it to 23.
         s.set_visible(true);
       },
       24, {{23, "last"}, {1, "third"}}},
      {"shorter terminal, a hidden cursor on row 25: the top rows", 80, 24,
       [&](Screen& s) {
         write_at(s, 3, "third");  // shown on row 3, then scrolled up once for the prompt
         write_at(s, 24, "next to last");
         // Grid row 25 is outside the view here, as the cursor is hidden and the top 24 rows show.
         // The goodbye keeps what was on the terminal, so this text is not among the rows
         // expected.
         write_at(s, 25, "last");
       },
       24, {{23, "next to last"}, {2, "third"}}},
      {"shorter terminal, cleared", 80, 24,
       [&](Screen& s) {
         s.place(25, 1);
         // Clearing brings the cursor back to row 1 from row 25, so end_line leads to row 2 and
         // the prompt to row 3.
         s.clear();
         s.end_line();
         s.write("question");
       },
       3, {{2, "question"}}},
      {"taller terminal: below the grid", 100, 30, [&](Screen& s) { write_at(s, 3, "text"); }, 26, {{3, "text"}}},
      {"wider terminal", 90, 25, [&](Screen& s) { write_at(s, 7, "text"); }, 8, {{7, "text"}}},
      {"Linux text, and a mark alone below it", 80, 25,
       [&](Screen& s) {
         std::vector<Cell> cells;
         for (char32_t c : U"\u043F\u0440") devio::append_cells(cells, c, Colour::of(7, 0));
         s.place(5, 1);
         s.write_cells(cells);
         cells.clear();
         devio::append_cells(cells, U'\u0301', Colour::of(7, 0));  // rides on a blank
         s.place(6, 1);
         s.write_cells(cells);
         // Back to the top, so that it is the lone mark on row 6 that puts the prompt on row 7: a
         // blank that carries a mark counts as text.
         s.place(1, 1);
       },
       7, {{5, "\u043F\u0440"}, {6, " \u0301"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r{Depth::truecolor, true};
    r.resize(c.width, c.height);
    Screen s;
    c.draw(s);
    std::string out;
    r.frame(s, out);
    Terminal e(c.width, c.height);
    e.feed(out);
    // The goodbye gets the view of the last frame, since the same grid row can be at another
    // terminal row. The false says that no keyboard protocol has to be popped.
    e.feed(devio::term::goodbye(&s, r.view(), false));
    e.feed("$ ");  // the shell's prompt
    // The blank typed after the '$' is missing here because row() leaves out trailing blanks.
    EXPECT_EQ(e.row(c.prompt_row), "$") << "prompt row";
    for (const auto& [row, text] : c.rows) EXPECT_EQ(e.row(row), text) << "row " << row;
    // Checks the pen the goodbye leaves behind: even after a blue screen the shell must not write
    // in the program's colours.
    VTermScreenCell prompt = e.cell(c.prompt_row, 1);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&prompt.fg) && VTERM_COLOR_IS_DEFAULT_BG(&prompt.bg))
        << "the prompt in the terminal's own colours";
  }
}

TEST_F(Frames, InvalidateRepaintsAll) {
  fill_mixed(s);
  Terminal e;
  e.feed(frame());
  // The emulator is now blank with a red pen, while the renderer still takes its last frame to be
  // on display. Without invalidate() the next frame would be empty.
  e.feed("\x1b[H\x1b[2J\x1b[31m");  // another program drew over it
  r.invalidate();
  std::string out = frame();
  // Nothing is known of the terminal any more, so the repaint hides the cursor, goes to the top
  // left and begins its first colour with a 0, which resets whatever pen was left.
  EXPECT_TRUE(out.starts_with("\x1b[?25l\x1b[H\x1b[0;"));
  e.feed(out);
  expect_shows(e, s);
}

TEST(Goodbye, PopsTheKeyboardProtocolFirstAndEndsACutSequence) {
  Screen s;
  s.write("text");
  std::string g = devio::term::goodbye(&s, devio::term::View{}, true);
  // CAN (0x18) comes first to end any control sequence that was cut off halfway; otherwise the pop
  // behind it could be swallowed as part of that sequence.
  EXPECT_TRUE(g.starts_with("\x18\x1b[<u\x1b[0m")) << g;
  EXPECT_EQ(devio::term::goodbye(&s, devio::term::View{}, false).find("\x1b[<u"), std::string::npos);
  // Before any frame: the pen reset, and a fresh line below where the cursor is.
  EXPECT_EQ(devio::term::goodbye(nullptr, devio::term::View{}, false), "\x18\x1b[0m\x1b[?7h\x1b[?25h\r\n");
}

// ---- the terminal console's parts ----

TEST(FramePacing, AFrameAnIntervalUnlessARedrawIsAsked) {
  // Times are seconds on a clock the caller passes in, so the test needs no waiting. After a frame
  // at 1.0 the next is due from 1.02 on.
  devio::term::FramePacing pacing(0.02);
  EXPECT_TRUE(pacing.due(0)) << "the first frame at once";
  pacing.drawn(1.0);
  EXPECT_FALSE(pacing.due(1.0));
  EXPECT_FALSE(pacing.due(1.019));
  EXPECT_TRUE(pacing.due(1.02));
  pacing.ask_redraw();
  EXPECT_TRUE(pacing.due(1.0)) << "a redraw does not wait";
  // Drawing takes the request back, and the interval counts again from this frame.
  pacing.drawn(1.0);
  EXPECT_FALSE(pacing.redraw_asked());
  EXPECT_FALSE(pacing.due(1.01));
}

TEST(FramePacing, APauseCountsAsTheTimeOfTheFrameItShowed) {
  devio::term::FramePacing pacing(0.02);
  pacing.drawn(1.0);
  // The pause moves the start of the interval from 1.0 to 1.5. Without that, the first change
  // after a long pause would be drawn at once, as more than 0.02 seconds had gone by.
  pacing.paused(1.5);
  EXPECT_FALSE(pacing.due(1.5)) << "the first change after the pause waits for what follows it";
  EXPECT_FALSE(pacing.due(1.519));
  EXPECT_TRUE(pacing.due(1.52)) << "an interval after the pause";
  pacing.ask_redraw();
  // A pause moves the time but does not take a request back, unlike drawn().
  pacing.paused(2.0);
  EXPECT_TRUE(pacing.due(2.0)) << "a redraw asked during the pause does not wait";

  devio::term::FramePacing fresh(0.02);
  // A pause before any frame must not count as one, or the first picture would be held back.
  fresh.paused(1.0);
  EXPECT_TRUE(fresh.due(1.0)) << "nothing shown yet: the first frame at once";
}

TEST(BellQueue, RingsWhenTheToneStartsAndTheDueOnesAsOne) {
  devio::term::BellQueue bells;
  // The second argument is the wait to return when the queue is empty, so a caller can pass its
  // own limit.
  EXPECT_EQ(bells.until_next(0, 99), 99) << "nothing queued";
  bells.add(1.0);
  bells.add(1.5);
  bells.add(3.0);
  // The times are sums of powers of two, which a double holds exactly, so the differences can be
  // compared with EXPECT_EQ.
  EXPECT_EQ(bells.until_next(0.25, 99), 0.75);
  EXPECT_FALSE(bells.take_due(0.9));
  // Takes out all bells up to the given time and tells whether there was one. The bell at 3.0
  // stays, 1.0 second away.
  EXPECT_TRUE(bells.take_due(2.0)) << "1.0 and 1.5 ring as one";
  EXPECT_FALSE(bells.take_due(2.0));
  EXPECT_EQ(bells.until_next(2.0, 99), 1.0);
  // The bell at 3.0 would be due by 10; clearing must have dropped it.
  bells.clear();
  EXPECT_FALSE(bells.take_due(10));
}

// HangupState asks a function for the signal that has arrived, with 0 for none. These two stand in
// for it, so no signal has to be raised in the test process.
int no_signal() { return 0; }
int sigterm() { return 15; }

TEST(HangupState, EndsOnALostTerminalOrASignalAndTellsTheLayerOnce) {
  devio::term::HangupState quiet(no_signal);
  EXPECT_FALSE(quiet.ending());
  quiet.lose_terminal();
  EXPECT_TRUE(quiet.ending());
  EXPECT_TRUE(quiet.terminal_lost());
  // The first call throws and notes that the layer has been told; from then on hang_up_once is
  // silent, so that closing down can still use the console. hang_up goes on throwing.
  EXPECT_THROW(quiet.hang_up_once(), devio::Hangup);
  EXPECT_NO_THROW(quiet.hang_up_once()) << "the end sequence goes on";
  EXPECT_THROW(quiet.hang_up(), devio::Hangup) << "a wait for a key never returns a key";

  devio::term::HangupState asked(sigterm);
  EXPECT_TRUE(asked.ending());
  EXPECT_FALSE(asked.terminal_lost()) << "the goodbye is still written";
  // told() records the notice without a throw, so the first hang_up_once after it is already
  // silent.
  asked.told();
  EXPECT_NO_THROW(asked.hang_up_once());
}

TEST(KeyInput, QueuesKeysTakesBreakAndTheProtocolsAnswerApart) {
  devio::term::KeyInput input(true);
  // One read with a key, Ctrl+C, another key and the protocol's answer. Break and the answer are
  // kept apart as flags that taking them clears, and neither one holds up the 'b' behind it.
  input.take("a\x03" "b\x1b[?1u", 0);
  std::string key;
  ASSERT_TRUE(input.next(key));
  EXPECT_EQ(key, "a");
  ASSERT_TRUE(input.next(key));
  EXPECT_EQ(key, "b");
  EXPECT_FALSE(input.next(key)) << "Break is not a key, nor is the answer";
  EXPECT_TRUE(input.take_break());
  EXPECT_FALSE(input.take_break());
  EXPECT_TRUE(input.take_protocol_answer());
  EXPECT_FALSE(input.take_protocol_answer());
  input.take("xy", 0);
  // Drops keys that are decoded but not yet taken, as when a program empties its keyboard buffer.
  input.clear();
  EXPECT_FALSE(input.has_key());
}

TEST(KeyInput, ALoneEscIsDecidedAfterATenthOfASecond) {
  devio::term::KeyInput input(true);
  input.take("\x1b", 2.0);
  // Compared with a tolerance, since 0.1 has no exact form in a double.
  EXPECT_NEAR(input.until_decided(2.0, 99), 0.1, 1e-9);
  input.expire(2.06);
  EXPECT_FALSE(input.has_key()) << "60 ms: the rest may still come";
  // New bytes start the tenth of a second again. At 2.12 the Esc is 0.12 seconds old but the '['
  // only 0.06, so the sequence is still open and the 'A' completes it.
  input.take("[", 2.06);
  input.expire(2.12);
  input.take("A", 2.12);
  std::string key;
  ASSERT_TRUE(input.next(key));
  // The length is given because the string starts with a NUL; 'H' is 72, the scan code of the up
  // arrow.
  EXPECT_EQ(key, std::string("\0H", 2)) << "an arrow";
  input.take("\x1b", 3.0);
  // 90 ms after the Esc it is still undecided; at 110 ms it is a key.
  input.expire(3.09);
  EXPECT_FALSE(input.has_key());
  input.expire(3.11);
  ASSERT_TRUE(input.next(key));
  EXPECT_EQ(key, "\x1b");
  EXPECT_EQ(input.until_decided(3.11, 99), 99) << "nothing left to decide";
}

// ---- rarer key forms ----

// Older xterms and some emulators send a modified F1 to F4 with the
// modifier as the only parameter ("CSI 2 P"), or inside SS3 ("SS3 2 P").
TEST(KeyDecoder, TheOldModifierFormsOfF1ToF4) {
  struct Case {
    const char* bytes;
    int scan;
  };
  // The lone parameter is the modifier, and each modifier has its own run of four scan codes:
  // Shift from 84, Ctrl from 94, Alt from 104. So "CSI 5S" is Ctrl+F4, 94 + 3 = 97, and "SS3 3R"
  // is Alt+F3, 104 + 2 = 106.
  for (Case c : {Case{"\x1b[2P", 84}, Case{"\x1b[2Q", 85}, Case{"\x1b[2R", 86}, Case{"\x1b[2S", 87},
                 Case{"\x1b[5P", 94}, Case{"\x1b[5S", 97}, Case{"\x1b[3P", 104}, Case{"\x1b[3S", 107},
                 Case{"\x1bO2P", 84}, Case{"\x1bO2S", 87}, Case{"\x1bO5Q", 95}, Case{"\x1bO3R", 106}}) {
    // The message starts behind the Esc, which keeps a control character out of the test's report.
    EXPECT_EQ(devio::term::decode_all(c.bytes), std::vector<KeyEvent>{ext(c.scan)}) << &c.bytes[1];
  }
}

// Esc followed by Ctrl+C in one read is two keys the user pressed, not
// Alt with Break: the Esc is kept and Break still comes.
TEST(KeyDecoder, EscAndCtrlCInOneReadAreEscThenBreak) {
  EXPECT_EQ(devio::term::decode_all("\x1b\x03"), (std::vector<KeyEvent>{k("\x1b"), brk}));
  EXPECT_EQ(devio::term::decode_all("a\x1b\x03" "b"), (std::vector<KeyEvent>{k("a"), k("\x1b"), brk, k("b")}));
  // Two Esc keys before the Ctrl+C both come through, neither being taken as an Alt prefix.
  EXPECT_EQ(devio::term::decode_all("\x1b\x1b\x03"), (std::vector<KeyEvent>{k("\x1b"), k("\x1b"), brk}));
  KeyDecoder d(true);
  std::vector<KeyEvent> out;
  d.feed("\x1b", out);
  // No expire() is called in between: the Ctrl+C itself settles the held Esc.
  d.feed("\x03", out);
  EXPECT_EQ(out, (std::vector<KeyEvent>{k("\x1b"), brk})) << "split over two reads";
}

// ---- the renderer's shortcuts ----

// Between two changed cells an unchanged one may be written again in
// place of a cursor move, but only when the pen already has its colours.
TEST_F(Frames, AnUnchangedCellBetweenChangedOnesKeepsItsOwnColour) {
  const Colour red = Colour::of(12, 0), green = Colour::of(10, 1);
  s.at(4, 1) = Cell{'a', red};
  s.at(4, 2) = Cell{'b', green};
  s.at(4, 3) = Cell{'c', red};
  s.at(4, 5) = Cell{'d', green};
  s.at(4, 6) = Cell{'e', green};
  s.at(4, 7) = Cell{'f', green};
  Terminal e;
  e.feed(frame());
  // Only the codes change, in columns 1, 3, 5 and 7, so the cells between them are the ones that
  // may be written again or moved over. The blank in column 4 has the default colours, not the red
  // pen's, and is moved over like 'b'.
  s.at(4, 1).code = 'A';
  s.at(4, 3).code = 'C';
  s.at(4, 5).code = 'D';
  s.at(4, 7).code = 'F';
  std::string out = frame();
  e.feed(out);
  expect_shows(e, s);
  // 'b' is green under a red pen: moved over. 'e' is green under a green
  // pen: written again, one byte against a three-byte move.
  EXPECT_EQ(out, "\x1b[4H\x1b[38;2;255;85;85mA\x1b[CC\x1b[C\x1b[38;2;85;255;85;48;2;0;0;170mDeF");
}

// A terminal narrower than the grid keeps its columns still while the
// cursor stays in view and moves just enough to bring it back, up to the
// grid's last column.
TEST(NarrowTerminal, TheViewFollowsTheCursorToTheLastColumn) {
  struct Step {
    int width;
    int cursor_col;
    int left;
  };
  // Each run keeps one renderer, so a step starts from the view of the one before. At width 40,
  // column 41 gives left = 41 - 40 + 1 = 2 and column 80 gives 41; column 60 is still in view and
  // changes nothing; column 30 lies to the left and becomes the first column itself.
  const std::vector<std::vector<Step>> runs = {
      {{79, 1, 1}, {79, 79, 1}, {79, 80, 2}, {79, 2, 2}, {79, 1, 1}},
      {{40, 40, 1}, {40, 41, 2}, {40, 80, 41}, {40, 60, 41}, {40, 30, 30}},
      {{1, 80, 80}, {1, 1, 1}},
  };
  for (const auto& run : runs) {
    Renderer r{Depth::truecolor, true};
    Screen s;
    // Column c shows the last digit of its number, so a view off by one is seen at once. The
    // digits repeat every ten columns, and the 'Z' in column 80 marks the grid's end.
    for (int c = 1; c <= devio::columns; ++c) s.at(1, c) = Cell{static_cast<std::uint8_t>('0' + c % 10), Colour::of(7, 0)};
    s.at(1, 80).code = 'Z';
    s.set_visible(true);
    r.resize(run[0].width, devio::rows);
    Terminal e(run[0].width, devio::rows);
    for (Step step : run) {
      SCOPED_TRACE("width " + std::to_string(step.width) + ", cursor in column " + std::to_string(step.cursor_col));
      s.place(1, step.cursor_col);
      std::string out;
      r.frame(s, out);
      // The emulator lives through the whole run, so a cell the renderer wrongly takes to be on
      // display already shows up as a mismatch.
      e.feed(out);
      EXPECT_EQ(r.left(), step.left);
      // The terminal's columns show the grid's from `left` on.
      for (int x = 1; x <= step.width; ++x) {
        // The inverse of the view: with left = 41, terminal column 40 shows grid column 80.
        int c = step.left + x - 1;
        char32_t want = c == 80 ? U'Z' : static_cast<char32_t>(U'0' + c % 10);
        ASSERT_EQ(e.glyph(1, x), want) << "terminal column " << x;
      }
      VTermPos cursor = e.cursor();
      // The emulator counts columns from 0, hence the + 1. With left = 2, grid column 80 is
      // expected in terminal column 79.
      EXPECT_EQ(cursor.col + 1, step.cursor_col - step.left + 1) << "the cursor in its cell";
    }
  }
}


// ---- Linux text: any character, wide ones, marks ----

const Colour grey = Colour::of(7, 0);
const Colour yellow_on_blue = Colour::of(14, 1);
// Both colours differ between this pair and grey, so a switch in either direction sends foreground
// and background together, as these two strings spell out.
const std::string yellow_on_blue_pen = "\x1b[38;2;255;255;85;48;2;0;0;170m";
const std::string grey_pen = "\x1b[38;2;170;170;170;48;2;0;0;0m";

// Gives cells, not characters: a wide character takes two, so "a日b" makes four cells with the 'b'
// in the fourth.
std::vector<Cell> cells_of(std::u32string_view chars, Colour colour = grey) {
  std::vector<Cell> out;
  for (char32_t c : chars) devio::append_cells(out, c, colour);
  return out;
}

// Row 1: Cyrillic pe, 日 in yellow on blue, e with an acute accent.
void draw_linux_text(Screen& s) {
  // A cell with a character of its own still has a code, 0xFE here, which is shown where the
  // character cannot be. A wide character needs a left cell holding it and a right cell with a
  // blank in the same colours. The 'e' has 0 as its character, so its code is what shows, with the
  // accent among its marks.
  s.at(1, 1) = Cell{0xFE, grey, devio::Half::whole, U'\u043F'};
  s.at(1, 2) = Cell{0xFE, yellow_on_blue, devio::Half::left, U'\u65E5'};
  s.at(1, 3) = Cell{' ', yellow_on_blue, devio::Half::right};
  s.at(1, 4) = Cell{'e', grey, devio::Half::whole, 0, {U'\u0301', 0}};
}

TEST_F(Frames, LinuxTextOnAUtf8Terminal) {
  Terminal e;
  e.feed(frame());
  draw_linux_text(s);
  std::string out = frame();
  // 日 covers two columns: the cell after it follows with no move.
  EXPECT_EQ(out, "\x1b[H\xD0\xBF" + yellow_on_blue_pen + "\xE6\x97\xA5" + grey_pen + "e\xCC\x81");
  e.feed(out);
  EXPECT_EQ(e.row(1), "\u043F\u65E5e\u0301");
  EXPECT_EQ(e.cell(1, 2).width, 2);
  EXPECT_EQ(e.cell(1, 4).chars[0], U'e');
  EXPECT_EQ(e.cell(1, 4).chars[1], U'\u0301');
  EXPECT_EQ(rgb_of(e.cell(1, 2).fg), 0xFFFF55u);
  EXPECT_EQ(rgb_of(e.cell(1, 2).bg), 0x0000AAu);
  EXPECT_EQ(rgb_of(e.cell(1, 4).fg), 0xAAAAAAu);
  // The terminal's cursor is where the renderer thinks: after the accent.
  s.at(1, 5).code = '!';
  // Widths of 1, 2 and 1 put the cursor in column 5, the accent adding nothing. Were the renderer
  // to count characters or bytes, it would send a move first or write in the wrong place.
  EXPECT_EQ(frame(), "!");
}

TEST(FrameLinuxText, WithoutUtf8TheStandInsAsciiAndNoMarks) {
  Renderer r{Depth::truecolor, false};
  Screen s;
  std::string out;
  r.frame(s, out);
  draw_linux_text(s);
  out.clear();
  r.frame(s, out);
  EXPECT_EQ(out, "\x1b[H#" + yellow_on_blue_pen + "# " + grey_pen + "e");
}

TEST_F(Frames, OverwritingHalfAWideCharacterRedrawsItsOtherHalf) {
  s.write_cells(cells_of(U"a\u65E5\u672Cb"));
  Terminal e;
  e.feed(frame());
  ASSERT_EQ(e.row(1), "a\u65E5\u672Cb");
  s.place(1, 3);
  // The characters take columns 2 and 3, and 4 and 5. Writing on one half leaves the other without
  // its partner, so columns 2 and 5 must become blanks and be sent again: "a xy b".
  s.write_raw("x");  // the right half of 日
  s.place(1, 4);
  s.write_raw("y");  // the left half of 本
  e.feed(frame());
  EXPECT_EQ(e.row(1), "a xy b");
  for (int col = 1; col <= 6; ++col) EXPECT_EQ(e.cell(1, col).width, 1) << "column " << col;
  // And back: wide characters again where the narrow ones were.
  s.place(1, 2);
  s.write_cells(cells_of(U"\u672C\u65E5"));
  e.feed(frame());
  EXPECT_EQ(e.row(1), "a\u672C\u65E5b");
  EXPECT_EQ(e.cell(1, 2).width, 2);
  EXPECT_EQ(e.cell(1, 4).width, 2);
}

// The cursor shown on the right half of a wide character: the way on to
// the next cell is a move, as writing the half again would send nothing.
TEST_F(Frames, FromACursorOnARightHalfTheWayOnIsAMove) {
  s.write_cells(cells_of(U"\u65E5"));
  s.place(1, 2);
  s.set_visible(true);
  Terminal e;
  e.feed(frame());
  // The renderer's cursor is in column 2 when this cell changes. If it relied on writing column 2
  // again, no byte would go out for it and the 'b' would land on the right half, breaking up the
  // wide character.
  s.at(1, 3).code = 'b';
  e.feed(frame());
  EXPECT_EQ(e.glyph(1, 3), U'b');
  EXPECT_EQ(e.cell(1, 1).width, 2);
  EXPECT_EQ(e.row(1), "\u65E5b");
}

// Between two changed cells an unchanged wide character is written again
// when that is shorter than a move, counted in its bytes and its columns.
TEST_F(Frames, AnUnchangedWideCharacterMayBeWrittenAgainInPlaceOfAMove) {
  s.write_cells(cells_of(U"a\u65E5b"));
  Terminal e;
  e.feed(frame());
  s.at(1, 1).code = 'A';
  s.at(1, 4).code = 'B';
  std::string out = frame();
  // Three bytes for the character against four for a move of two columns, "CSI 2C".
  EXPECT_EQ(out, "\x1b[HA\xE6\x97\xA5" "B");
  e.feed(out);
  EXPECT_EQ(e.row(1), "A\u65E5B");
}

TEST(FrameLinuxText, AWideCharacterTheViewCutsShowsAsABlank) {
  Renderer r{Depth::truecolor, true};
  r.resize(40, devio::rows);
  Terminal e(40, devio::rows);
  Screen s;
  s.place(1, 39);
  // Fills the last two visible columns, so that the 'z' in column 40 must be painted over when the
  // cut character takes its place.
  s.write_raw("xz");
  std::string out;
  r.frame(s, out);
  e.feed(out);
  s.place(1, 40);
  s.write_cells(cells_of(U"\u672Cy"));  // 本 in grid columns 40 and 41
  out.clear();
  r.frame(s, out);
  e.feed(out);
  EXPECT_EQ(out.find("\xE6\x9C\xAC"), std::string::npos) << "本 sent";
  // No 'z' is left behind the 'x'; row() leaves out the trailing blank that replaced it.
  EXPECT_EQ(e.row(1), std::string(38, ' ') + "x");  // its left half in the terminal's last column: a blank
  EXPECT_EQ(e.cell(1, 40).width, 1);
  s.place(1, 80);
  // Shown in column 80, the cursor pulls the view to left = 80 - 40 + 1 = 41, so the cut now falls
  // on the other side of the same character.
  s.set_visible(true);  // the view follows: grid columns 41 to 80
  out.clear();
  r.frame(s, out);
  e.feed(out);
  ASSERT_EQ(r.left(), 41);
  EXPECT_EQ(e.row(1), " y");  // its right half in the terminal's first column: a blank
}

// Whatever a cell holds, the terminal gets no control, no change of
// direction and nothing that is not shown as such: the stand-in's glyph.
TEST_F(Frames, NoCellSendsAControlOrADirectionChange) {
  struct Case {
    const char* name;
    Cell cell;
    std::string bytes;  // what the cell sends
  };
  const std::string stand_in = "\xE2\x96\xA0";
  auto holding = [](char32_t c, devio::Half half = devio::Half::whole) { return Cell{0xFE, grey, half, c}; };
  // Rejected marks are dropped while the character under them stays, and a good mark next to a
  // rejected one is kept, as the accent behind the variation selector shows. An ordinary letter is
  // no mark either.
  const std::vector<Case> cases = {
      {"right-to-left override", holding(U'\u202E'), stand_in},
      {"CSI as a C1 control", holding(U'\u009B'), stand_in},
      {"ESC", holding(U'\x1B'), stand_in},
      {"BEL", holding(U'\a'), stand_in},
      {"CR", holding(U'\r'), stand_in},
      {"DEL", holding(U'\x7F'), stand_in},
      {"next line", holding(U'\u0085'), stand_in},
      {"left-to-right mark", holding(U'\u200E'), stand_in},
      {"Arabic letter mark", holding(U'\u061C'), stand_in},
      {"a direction isolate", holding(U'\u2067'), stand_in},
      {"the line separator", holding(U'\u2028'), stand_in},
      {"private use", holding(U'\uE000'), stand_in},
      {"a noncharacter", holding(U'\uFFFF'), stand_in},
      {"past Unicode", holding(static_cast<char32_t>(0x110000)), stand_in},
      {"zero width space", holding(U'\u200B'), stand_in},
      {"a wide character in one cell", holding(U'\u65E5'), stand_in},
      {"a narrow one in two (the blank after it shows already)", holding(U'\u043F', devio::Half::left), stand_in},
      {"a mark as the character", holding(U'\u0301'), stand_in},
      {"marks that are none", Cell{'a', grey, devio::Half::whole, 0, {U'\u202E', U'\x1B'}}, "a"},
      {"a C1 control and a letter as marks", Cell{'a', grey, devio::Half::whole, 0, {U'\u009B', U'x'}}, "a"},
      {"a variation selector as a mark", Cell{'a', grey, devio::Half::whole, 0, {U'\uFE0F', U'\u0301'}}, "a\xCC\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new renderer with a blank screen already painted, so the second frame holds the one cell
    // and the move to it.
    Renderer fresh{Depth::truecolor, true};
    Screen blank;
    std::string out;
    fresh.frame(blank, out);
    blank.at(1, 1) = c.cell;
    // Gives the left half a right half to go with it, so the case is about the character's width
    // and not a missing partner. The blank shows already and adds no bytes.
    if (c.cell.half == devio::Half::left) blank.at(1, 2) = Cell{' ', grey, devio::Half::right};
    out.clear();
    fresh.frame(blank, out);
    EXPECT_EQ(out, "\x1b[H" + c.bytes);
  }

  // All of them on one screen, painted whole: only the renderer's own
  // control sequences and line ends.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Down the rows first, then three columns to the right, which leaves room for a cell that
    // covers two: a 26th case would go to row 1, column 4.
    s.at(static_cast<int>(i % 25) + 1, static_cast<int>(i / 25) * 3 + 1) = cases[i].cell;
  }
  std::string out = frame();
  // The byte check below lets through everything from 0x20 up, so the UTF-8 forms of the forbidden
  // characters, and DEL, are searched for here.
  for (std::string_view bad : {"\xE2\x80\xAE", "\xC2\x9B", "\xC2\x85", "\xE2\x80\x8E", "\xD8\x9C", "\xE2\x81\xA7",
                               "\xE2\x80\xA8", "\xEE\x80\x80", "\xE2\x80\x8B", "\x7F"}) {
    EXPECT_EQ(out.find(bad), std::string::npos) << "sends " << testing::PrintToString(std::string(bad));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      // CSI, then parameters, then one final letter.
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[') << "an ESC that starts no control sequence at byte " << i;
      // Steps over the parameters to the final byte, which must be one of the renderer's own:
      // moves, colours, modes and erasing. Setting i to it lets the outer loop go on behind the
      // sequence. This k hides the helper of the same name.
      std::size_t k = i + 2;
      while (k < out.size() && ((out[k] >= '0' && out[k] <= '9') || out[k] == ';' || out[k] == '?')) ++k;
      ASSERT_LT(k, out.size());
      EXPECT_NE(std::string_view("HCDmlhK").find(out[k]), std::string_view::npos) << "final byte " << out[k];
      i = k;
    } else {
      EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "control " << int(b) << " at byte " << i;
    }
  }
}

// Down on a page of CJK text: every row of the window changes, and its
// characters are sent once each with a line end between rows.
TEST_F(Frames, ADownRepaintOfAPageOfCjkTextIsSmall) {
  // 39 wide characters cover 78 of the 80 columns. Each line starts 39 code points after the one
  // before, so no two lines share a character.
  auto line = [](int n) {
    std::u32string chars;
    for (int k = 0; k < 39; ++k) chars += static_cast<char32_t>(0x4E00 + n * 39 + k);
    return chars;
  };
  // Puts 23 lines on rows 2 to 24, beginning with line number first on row 2.
  auto show_from = [&](int first) {
    for (int row = 2; row <= 24; ++row) {
      s.place(row, 1);
      s.write_cells(cells_of(line(first + row - 2)));
    }
  };
  show_from(0);
  Terminal e;
  e.feed(frame());
  // One line further down: every row now shows what was below it, and each cell with text changes.
  show_from(1);
  std::string out = frame();
  // The characters alone are 23 * 39 * 3 = 2691 bytes. The rest leaves room for a line end on each
  // row, but not for a colour sequence or a move with each character.
  EXPECT_LT(out.size(), 4096u);
  e.feed(out);
  for (int row = 2; row <= 24; ++row) {
    // Each of 0x4E00 to 0x5FFF in UTF-8: E4 to E5, then two continuation bytes.
    std::string want;
    for (char32_t c : line(row - 1)) {
      want += static_cast<char>(0xE0 | (c >> 12));
      want += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      want += static_cast<char>(0x80 | (c & 0x3F));
    }
    EXPECT_EQ(e.row(row), want) << "row " << row;
  }
}

}  // namespace
