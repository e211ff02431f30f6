// Print screen: F1 writes the 80 x 25 text screen to the printer or a file.
#pragma once
#include <cstdint>
#include <string>

constexpr int PRINT_ROWS = 25;
constexpr int PRINT_COLUMNS = 80;
constexpr int PRINT_SHADOW_COLUMNS = 132;

// The bytes printed for a screen: per row its 80 characters (double-line frames as "+", "-"
// and "|", other bytes outside 0x20..0x7F as "."), a bare CR, then 80 marks ("_" under every
// cell whose colour code is neither 0 nor `highlightCode`, so a printer underlines emphasised
// text by overprinting), then CR LF; a form feed after the last row.
std::string RenderScreenPrint(const uint8_t chars[][PRINT_SHADOW_COLUMNS],
                              const uint8_t attrs[][PRINT_SHADOW_COLUMNS], int highlightCode);

// The F1 hot key: asks for the output ("LPT1:", the print spooler, or a file name) and prints
// the screen there. Its arguments are not used.
int PrintScreen(int key, int position);

// Binds F1 to PrintScreen, once: a second registration replaces the first.
void RegisterPrintScreen();
