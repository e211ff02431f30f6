// The key test screen (varnsw --key-test): shows the code of every key the terminal sends, so
// that a technician can check a terminal's keyboard before using the program.
#pragma once

// The name of a key code ("K_DOWN", "Enter", "'a'"), for the key test screen.
const char *KeyName(int key);

// Runs the key test screen on an already started screen until Esc is pressed twice in a row.
void RunKeyTest();
