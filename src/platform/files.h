// Files as the program's users name them: DOS-style names found without regard to case,
// whole-file replacement that never leaves half a file, directory listings for the picker, and
// output to a file or the print spooler.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The path of the existing file whose last component matches `name`'s without regard to case
// (an exact match first); `name` itself when nothing matches, so a new file gets the program's
// spelling.
std::string ExistingFileName(const char *name);

// fopen of ExistingFileName(name).
FILE *OpenExistingFile(const char *name, const char *mode);

// Deletes the file found as ExistingFileName(name); 1 when it was deleted.
int DeleteExistingFile(const char *name);

enum ReplaceResult {
    REPLACE_DONE = 0,
    REPLACE_CANT_OPEN,  // no new file could be made beside the old one
    REPLACE_CANT_WRITE, // writing, flushing or renaming failed
};

// Replaces the file (found as ExistingFileName) with `bytes`: a temporary file in the same
// directory is written, flushed to the disk and renamed over the old one, so a failure at any
// point leaves the old file whole. The old file's permissions are kept; a symbolic link is
// followed and the file it names is replaced.
ReplaceResult ReplaceFile(const char *name, const void *bytes, size_t size);

struct DirEntry {
    std::string name;
    bool isDirectory;
};

// Every entry of the directory, "." and ".." included; false when it cannot be read.
bool ListDirectory(const char *dir, std::vector<DirEntry> &entries);

// 1 when the working directory changed.
int ChangeDirectory(const char *dir);

// "LPT1:", "LPT1" or "PRN", in any case: the printer.
bool IsPrinterName(const char *name);

// Output for printing: the print spooler for a printer name, otherwise the file (an existing
// one, found without regard to case, is replaced).
struct OutputFile;
OutputFile *OpenOutputFile(const char *name);
// Writes the bytes as they are; 1 when all were written.
int WriteOutput(OutputFile *out, const void *bytes, size_t size);
// Writes text with each "\n" written as CR LF, the line end printers and DOS files use.
int WriteOutputText(OutputFile *out, const char *text);
// Closes the file or ends the spooler's input; 1 when everything reached it.
int CloseOutputFile(OutputFile *out);
