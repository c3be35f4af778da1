// cp437.cpp: the PC character set (code page 437) in Unicode, and a text
// screen as lines of host text.
#include "pc/text.h"

namespace pc {

namespace {

// 00h-1Fh show as the symbols a PC draws for them (00h, a blank cell, as a
// space), 7Fh as a house, FFh as the no-break space it is.
constexpr const char *kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

constexpr const char *kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",         // 80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",         // 90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",         // A0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",         // B0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",         // C0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",         // D0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",         // E0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",  // F0
};

// The printable ASCII characters, each its own one-byte string.
struct AsciiStrings {
  char text[96][2] = {};
  constexpr AsciiStrings() {
    for (int i = 0; i < 96; ++i) text[i][0] = static_cast<char>(0x20 + i);
  }
};
constexpr AsciiStrings kAscii;

}  // namespace

const char *cp437ToUtf8(uint8_t character) {
  if (character < 0x20) return kLow[character];
  if (character == 0x7F) return "⌂";
  if (character < 0x80) return kAscii.text[character - 0x20];
  return kHigh[character - 0x80];
}

std::string textScreenLines(const Frame &frame, bool crlf) {
  const int columns = frame.columns < kTextColumnsMax ? frame.columns : kTextColumnsMax;
  const int rows = frame.rows < kTextRowsMax ? frame.rows : kTextRowsMax;
  std::string out;
  size_t keep = 0;  // length of out up to the last line with text
  for (int row = 0; row < rows; ++row) {
    int end = columns;
    while (end > 0) {
      const uint8_t c = frame.text[row * columns + end - 1] & 0xFF;
      if (c != 0x00 && c != 0x20 && c != 0xFF) break;
      --end;
    }
    if (end == 0 && out.empty()) continue;  // blank lines above the text
    for (int column = 0; column < end; ++column) {
      out += cp437ToUtf8(frame.text[row * columns + column] & 0xFF);
    }
    out += crlf ? "\r\n" : "\n";
    if (end > 0) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace pc
