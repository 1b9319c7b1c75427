// The 256 glyphs of code page 437, written out from its chart: what the
// suites expect the console to show for each code.
#pragma once

#include <string>

namespace testing_support {

// Code page 437 as its chart shows it, sixteen codes to a row; codes 0 and
// 255 (a blank and a non-breaking blank) show as blanks.
inline const std::u32string code_page_437 =
      U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  // 00
      U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  // 10
      U" !\"#$%&'()*+,-./"  // 20
      U"0123456789:;<=>?"  // 30
      U"@ABCDEFGHIJKLMNO"  // 40
      U"PQRSTUVWXYZ[\\]^_"  // 50
      U"`abcdefghijklmno"  // 60
      U"pqrstuvwxyz{|}~⌂"  // 70
      U"ÇüéâäàåçêëèïîìÄÅ"  // 80
      U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  // 90
      U"áíóúñÑªº¿⌐¬½¼¡«»"  // A0
      U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  // B0
      U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  // C0
      U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  // D0
      U"αßΓπΣσµτΦΘΩδ∞φε∩"  // E0
      U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";  // F0

}  // namespace testing_support
