/*
 * Resolves names that users type, without regard to case, and uses the result for opening,
 * deleting, replacing and printing. ExistingFileName walks a path one component at a time and uses
 * ListDirectory, through MatchInDirectory, for any component that does not exist as spelled.
 * ReplaceFile writes a hidden temporary file beside the target, flushes it, renames it over the
 * target and then syncs the directory. An OutputFile holds either a stdio file or a pipe to a
 * spawned lp or lpr. Each one from OpenOutputFile must be ended with CloseOutputFile, which reaps
 * the spooler and frees the object.
 */
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// posix_spawnp takes the environment explicitly, so the spooler gets the program's own.
extern char **environ;

namespace {

// The pieces of text between the separators, empty ones included.
std::vector<std::string> SplitText(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        // A length of npos takes the rest of the text. For example, "a::b" split on ':' gives "a",
        // "" and "b", and empty text gives one empty piece.
        pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

// Examples: "f" gives "." and "f"; "d/f" gives "d" and "f"; "/x" gives "/" and "x".
void SplitPath(const std::string &path, std::string &dir, std::string &base)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

std::string JoinPath(const std::string &dir, const std::string &base)
{
    // Special-cases the root so that the result is "/x" and not "//x".
    return dir == "/" ? "/" + base : dir + "/" + base;
}

bool Exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// The real file behind a symbolic link, so that replacing keeps the link.
std::string FollowLinks(const std::string &path)
{
    struct stat st;
    // realpath resolves every link in the path. If it fails, for example on a dangling link, the
    // link path itself is returned and gets replaced.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return path;
    return real;
}

mode_t NewFileMode()
{
    // umask can only be read by setting it, so it is set and restored at once. A mask of 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const void *bytes, size_t size)
{
    const char *at = static_cast<const char *>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        // An interrupted write is retried, and a partial write moves on past the bytes already
        // sent. A result of 0 counts as failure so that the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The entry of `dir` named `base` in some case; several spellings of one name give the same
// one every time. Empty when there is none.
std::string MatchInDirectory(const std::string &dir, const std::string &base)
{
    std::vector<DirEntry> entries;
    if (!ListDirectory(dir.c_str(), entries))
        return {};
    std::string best;
    // Of several case-insensitive matches, the smallest in byte order wins, whatever order readdir
    // returns. For example, "README" beats "Readme" because 'E' sorts before 'e'.
    for (const DirEntry &e : entries)
        if (strcasecmp(e.name.c_str(), base.c_str()) == 0 && (best.empty() || e.name < best))
            best = e.name;
    return best;
}

void SyncDirectory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        // Makes the rename itself durable. Failures here are ignored because the data is already
        // in place.
        fsync(fd);
        close(fd);
    }
}

} // namespace

std::string ExistingFileName(const char *name)
{
    // A null name is treated as empty and returned as it is.
    std::string path = name ? name : "";
    if (path.empty() || Exists(path))
        return path;
    // Walk the path from its start: a component that exists as spelled is kept, one that
    // exists in another case is taken as the system spells it, and from the first one that
    // does not exist at all the rest is kept as the program spells it.
    std::string resolved = path[0] == '/' ? "/" : "";
    bool found = true;
    for (const std::string &part : SplitText(path, '/')) {
        // Empty components from doubled, leading or trailing slashes are dropped, so "a//b/" is
        // rebuilt as "a/b".
        if (part.empty())
            continue;
        std::string spelled = resolved.empty() ? part : JoinPath(resolved, part);
        // Example: "Data/new.txt" where only "data" exists. "Data" matches "data", then "new.txt"
        // has no match, so the result is "data/new.txt". After the first miss, no further
        // directories are searched.
        if (found && !Exists(spelled)) {
            std::string match = MatchInDirectory(resolved.empty() ? "." : resolved, part);
            found = !match.empty();
            if (found)
                spelled = resolved.empty() ? match : JoinPath(resolved, match);
        }
        resolved = spelled;
    }
    return resolved;
}

FILE *OpenExistingFile(const char *name, const char *mode)
{
    return std::fopen(ExistingFileName(name).c_str(), mode);
}

int DeleteExistingFile(const char *name)
{
    return unlink(ExistingFileName(name).c_str()) == 0 ? 1 : 0;
}

ReplaceResult ReplaceFile(const char *name, const void *bytes, size_t size)
{
    std::string target = FollowLinks(ExistingFileName(name));
    std::string dir, base;
    SplitPath(target, dir, base);
    // The temporary file is in the target's own directory, so the rename stays on one filesystem.
    // mkstemp fills in the X's with a unique name.
    std::string temp = JoinPath(dir, "." + base + ".XXXXXX");
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return REPLACE_CANT_OPEN;

    struct stat old;
    // Keeps all permission bits of the old file, including setuid, setgid and sticky. A new file
    // gets 0666 less the umask.
    mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    bool written = fchmod(fd, mode) == 0 && WriteAll(fd, bytes, size) && fsync(fd) == 0;
    // The close comes first in this expression, so the descriptor is closed even after an earlier
    // failure.
    written = close(fd) == 0 && written;
    // On any failure the temporary file is removed and the target has not been touched.
    if (!written || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return REPLACE_CANT_WRITE;
    }
    SyncDirectory(dir);
    return REPLACE_DONE;
}

bool ListDirectory(const char *dir, std::vector<DirEntry> &entries)
{
    // Cleared first, so a directory that cannot be opened leaves an empty list.
    entries.clear();
    DIR *d = opendir(dir);
    if (!d)
        return false;
    while (struct dirent *e = readdir(d)) {
        struct stat st;
        std::string path = JoinPath(dir, e->d_name);
        // stat follows links, so a link to a directory counts as a directory. An entry whose stat
        // fails counts as not a directory.
        bool isDirectory = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back({e->d_name, isDirectory});
    }
    closedir(d);
    return true;
}

int ChangeDirectory(const char *dir)
{
    return chdir(dir) == 0 ? 1 : 0;
}

bool IsPrinterName(const char *name)
{
    return name && (strcasecmp(name, "LPT1:") == 0 || strcasecmp(name, "LPT1") == 0 ||
                    strcasecmp(name, "PRN") == 0);
}

// Exactly one of file and pipe is in use. Once failed is set it stays set, and CloseOutputFile
// then reports failure.
struct OutputFile {
    FILE *file = nullptr; // a file
    int pipe = -1;        // or the spooler's input
    pid_t spooler = -1;
    bool failed = false;
};

namespace {

bool OnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    // If PATH is unset, "/usr/bin:/bin" is searched. An empty PATH component means the current
    // directory.
    for (const std::string &dir : SplitText(path ? path : "/usr/bin:/bin", ':'))
        if (access(JoinPath(dir.empty() ? "." : dir, program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Starts the spooler with its standard input on a pipe and its chatter ("request id is ...")
// kept off the screen.
OutputFile *OpenSpooler()
{
    // lp is tried before lpr.
    const char *program = OnPath("lp") ? "lp" : OnPath("lpr") ? "lpr" : nullptr;
    if (!program)
        return nullptr;
    int fds[2];
    // Both ends are close-on-exec, so the spooler keeps only its dup2'd copy as standard input. It
    // therefore sees end of input once the parent's write end is closed.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program), nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent never reads, so it drops the read end whether or not the spawn succeeded.
    close(fds[0]);
    if (failed) {
        close(fds[1]);
        return nullptr;
    }
    OutputFile *out = new OutputFile;
    out->pipe = fds[1];
    out->spooler = pid;
    return out;
}

// A spooler that quits early must not end the program with SIGPIPE: the signal is held back
// in this thread while writing, and one it raised is taken off again.
bool WriteToPipe(int fd, const void *bytes, size_t size)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool written = WriteAll(fd, bytes, size);
    // errno is read straight after WriteAll. A zero-timeout sigtimedwait takes the pending SIGPIPE
    // off, so restoring the mask does not deliver it.
    if (!written && errno == EPIPE) {
        struct timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

} // namespace

OutputFile *OpenOutputFile(const char *name)
{
    // A null or empty name gives nullptr, as does any failure to open.
    if (!name || !*name)
        return nullptr;
    if (IsPrinterName(name))
        return OpenSpooler();
    // "wb" truncates the existing file in place; it is not written through a temporary file.
    FILE *file = std::fopen(ExistingFileName(name).c_str(), "wb");
    if (!file)
        return nullptr;
    OutputFile *out = new OutputFile;
    out->file = file;
    return out;
}

int WriteOutput(OutputFile *out, const void *bytes, size_t size)
{
    if (!out)
        return 0;
    // fwrite is buffered, so some write errors only show up at fclose, which CloseOutputFile
    // checks.
    bool written = out->file ? std::fwrite(bytes, 1, size, out->file) == size
                             : WriteToPipe(out->pipe, bytes, size);
    if (!written)
        out->failed = true;
    return written ? 1 : 0;
}

int WriteOutputText(OutputFile *out, const char *text)
{
    std::string bytes;
    // Example: "a\nb" becomes "a\r\nb". A "\r\n" already in the text becomes "\r\r\n".
    for (const char *p = text; *p; p++) {
        if (*p == '\n')
            bytes += '\r';
        bytes += *p;
    }
    return WriteOutput(out, bytes.data(), bytes.size());
}

int CloseOutputFile(OutputFile *out)
{
    if (!out)
        return 0;
    // An earlier write failure makes the result 0 even when the close succeeds.
    bool ok = !out->failed;
    if (out->file) {
        ok = std::fclose(out->file) == 0 && ok;
    } else {
        // Closing the write end gives the spooler end of input. Without it, the waitpid below
        // would wait forever.
        close(out->pipe);
        int status = 0;
        while (waitpid(out->spooler, &status, 0) < 0 && errno == EINTR) {
        }
        // The result is 1 here only if no write failed and the spooler exited normally with status
        // 0.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    delete out;
    return ok ? 1 : 0;
}
