#include "platform/gtk/chmunpack.h"

#include <chm_lib.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace chmunpack {
namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, const char* suffix)
{
    const std::string t(suffix);
    return s.size() >= t.size() && lower(s.substr(s.size() - t.size())) == t;
}

// A path inside the archive, without its leading "/", that stays inside the directory
// it is unpacked into; "" for one that doesn't (empty, "..", "." or empty parts).
std::string safeRelative(const std::string& archivePath)
{
    std::string rel = archivePath;
    while (!rel.empty() && rel[0] == '/')
        rel.erase(0, 1);
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    if (rel.empty() || rel.back() == '/')
        return "";
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return "";
        start = end + 1;
    }
    return rel;
}

// Creates every directory of `rel` (a safe relative path of a file) below root.
bool makeParents(const std::string& root, const std::string& rel)
{
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        const std::string dir = root + "/" + rel.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0) {
            struct stat st;
            if (errno != EEXIST || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
    }
    return true;
}

struct Unpacking {
    std::string root;                 // the directory the files go into
    Limits limits;
    unsigned long long written = 0;   // bytes so far
    unsigned long listed = 0;         // entries the archive listed so far
    std::set<std::string> files;      // what was written, relative to root
    std::vector<std::string> pages;   // the .htm/.html files, in archive order
    std::string contents, index;      // the first .hhc and .hhk found
    bool failed = false;
};

// Copies an entry to `out` piece by piece: the entry's claimed length decides how much
// is read, never how much is allocated.
bool copyObject(chmFile* chm, chmUnitInfo* ui, FILE* out)
{
    std::vector<unsigned char> buffer(64 * 1024);
    LONGUINT64 done = 0;
    while (done < ui->length) {
        const LONGUINT64 want = std::min<LONGUINT64>(buffer.size(), ui->length - done);
        const LONGINT64 got = chm_retrieve_object(chm, ui, buffer.data(), done, static_cast<LONGINT64>(want));
        if (got <= 0 || static_cast<LONGUINT64>(got) > want)
            return false;
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
            return false;
        done += static_cast<LONGUINT64>(got);
    }
    return true;
}

int unpackOne(chmFile* chm, chmUnitInfo* ui, void* context)
{
    Unpacking& u = *static_cast<Unpacking*>(context);
    // An archive whose listing runs on and on (a chunk that names itself as the next)
    // is not a book.
    if (++u.listed > u.limits.entries) {
        u.failed = true;
        return CHM_ENUMERATOR_FAILURE;
    }
    const std::string path(ui->path, strnlen(ui->path, sizeof ui->path));
    const std::string rel = safeRelative(path);
    // The archive's own bookkeeping ("/#SYSTEM", "/$WWKeywordLinks/...") and names
    // that would land outside the directory are not unpacked.
    if (rel.empty() || rel[0] == '#' || rel[0] == '$' || path.compare(0, 2, "::") == 0)
        return CHM_ENUMERATOR_CONTINUE;

    if (ui->length > u.limits.entryBytes || ui->length > u.limits.totalBytes - u.written) {
        u.failed = true;
        return CHM_ENUMERATOR_FAILURE;
    }
    u.written += ui->length;

    const std::string target = u.root + "/" + rel;
    bool ok = makeParents(u.root, rel);
    if (ok) {
        FILE* f = std::fopen(target.c_str(), "wb");
        ok = f && copyObject(chm, ui, f);
        if (f && std::fclose(f) != 0)
            ok = false;
    }
    // A name listed twice: the listing runs in a circle.
    if (!ok || !u.files.insert(rel).second) {
        u.failed = true;
        return CHM_ENUMERATOR_FAILURE;
    }
    if (endsWith(rel, ".htm") || endsWith(rel, ".html"))
        u.pages.push_back(rel);
    else if (endsWith(rel, ".hhc") && u.contents.empty())
        u.contents = rel;
    else if (endsWith(rel, ".hhk") && u.index.empty())
        u.index = rel;
    return CHM_ENUMERATOR_CONTINUE;
}

// What the compiler recorded in the archive's "#SYSTEM" file: a version, then entries
// of a 16-bit code, a 16-bit length and that many bytes (a text ending in a null).
// Code 0 names the contents file, 1 the index, 2 the default topic, 3 the title.
struct BookInfo {
    std::string contents, index, topic, title;
};

BookInfo readSystem(chmFile* chm)
{
    BookInfo info;
    chmUnitInfo ui;
    if (chm_resolve_object(chm, "/#SYSTEM", &ui) != CHM_RESOLVE_SUCCESS || ui.length > (1u << 20))
        return info;
    std::vector<unsigned char> data(static_cast<size_t>(ui.length));
    size_t done = 0;
    while (done < data.size()) {
        const LONGINT64 got = chm_retrieve_object(chm, &ui, data.data() + done, done,
                                                  static_cast<LONGINT64>(data.size() - done));
        if (got <= 0 || static_cast<LONGUINT64>(got) > data.size() - done)
            return info;
        done += static_cast<size_t>(got);
    }
    size_t at = 4;
    while (at + 4 <= data.size()) {
        const unsigned code = data[at] | (data[at + 1] << 8);
        const size_t len = data[at + 2] | (data[at + 3] << 8);
        at += 4;
        if (len > data.size() - at)
            break;
        std::string text(reinterpret_cast<const char*>(data.data() + at), len);
        text = text.substr(0, text.find('\0'));
        switch (code) {
        case 0: info.contents = text; break;
        case 1: info.index = text; break;
        case 2: info.topic = text; break;
        case 3: info.title = text; break;
        default: break;
        }
        at += len;
    }
    return info;
}

// A name the archive recorded, if it is one of the files unpacked; else the fallback.
std::string pick(const std::string& recorded, const Unpacking& u, const std::string& fallback)
{
    std::string rel = recorded;
    const size_t hash = rel.find('#');   // a topic may name an anchor
    if (hash != std::string::npos)
        rel.erase(hash);
    rel = safeRelative(rel);
    return !rel.empty() && u.files.count(rel) ? safeRelative(recorded) : fallback;
}

std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// The file's name without directory and extension.
std::string stem(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The address space this process uses now, in bytes; 0 if unknown.
unsigned long long addressSpace()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    return std::strtoull(text, NULL, 10) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

struct CheckRun {
    const BookCheck* check;
    const std::string* root;
    const std::string* book;
    bool ok;
};

void* runCheck(void* context)
{
    CheckRun& run = *static_cast<CheckRun*>(context);
    run.ok = run.check->run(*run.root, *run.book);
    return NULL;
}

// The check on a thread with the stack it asks for. An overflow there hits a guard area
// far wider than any one frame, so it ends this process with SIGSEGV rather than
// writing into other memory.
bool checked(const BookCheck& check, const std::string& root, const std::string& book)
{
    CheckRun run = {&check, &root, &book, false};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const size_t least = static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN));
    bool ok = pthread_attr_setstacksize(&attr, std::max(check.stackBytes, least)) == 0 &&
              pthread_attr_setguardsize(&attr, 1u << 20) == 0;
    pthread_t thread;
    ok = ok && pthread_create(&thread, &attr, runCheck, &run) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return false;
    pthread_join(thread, NULL);
    return run.ok;
}

// The child's side: limits, the unpacking and the check, the book's name down the pipe.
[[noreturn]] void child(const std::string& chm, const std::string& root, int out, unsigned seconds,
                        unsigned long long memoryBytes, const BookCheck& check)
{
    // A crash here must end this process quietly, whatever handlers the program set.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGXFSZ, SIGPIPE})
        signal(sig, SIG_DFL);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, NULL);

    const Limits limits;
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit cpu = {seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit fileSize = {limits.entryBytes + (1u << 20), limits.entryBytes + (1u << 20)};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    const unsigned long long used = addressSpace();
    if (used) {
        const rlimit memory = {used + memoryBytes, used + memoryBytes};
        setrlimit(RLIMIT_AS, &memory);
    }

    std::string book;
    bool ok = unpackBook(chm, root, book, limits);
    if (ok && check.run)
        ok = checked(check, root, book);
    if (ok && !book.empty() && book.size() < 4096)
        ok = write(out, book.data(), book.size()) == static_cast<ssize_t>(book.size());
    _exit(ok ? 0 : 1);
}

}  // namespace

bool unpackBook(const std::string& chmPath, const std::string& root, std::string& book, const Limits& limits)
{
    chmFile* chm = chm_open(chmPath.c_str());
    if (!chm)
        return false;
    Unpacking u;
    u.root = root;
    u.limits = limits;
    const int walked = chm_enumerate(chm, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, unpackOne, &u);
    const BookInfo info = readSystem(chm);
    chm_close(chm);
    if (!walked || u.failed || u.pages.empty())
        return false;

    std::string start;
    for (const char* usual : {"index.html", "index.htm", "default.html", "default.htm"})
        if (start.empty() && u.files.count(usual))
            start = usual;
    if (start.empty())
        start = u.pages.front();

    const std::string title = info.title.empty() ? stem(chmPath) : info.title;
    std::string name = "book.hhp";
    for (int n = 1; u.files.count(name); ++n)
        name = "book-" + std::to_string(n) + ".hhp";

    const std::string text = "[OPTIONS]\n"
                             "Title=" + oneLine(title) + "\n"
                             "Default topic=" + oneLine(pick(info.topic, u, start)) + "\n"
                             "Contents file=" + oneLine(pick(info.contents, u, u.contents)) + "\n"
                             "Index file=" + oneLine(pick(info.index, u, u.index)) + "\n";
    FILE* f = std::fopen((root + "/" + name).c_str(), "w");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (ok)
        book = name;
    return ok;
}

bool unpackBookIsolated(const std::string& chm, const std::string& root, std::string& book, unsigned seconds,
                        unsigned long long memoryBytes, const BookCheck& check)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (pid == 0) {
        close(pipeEnds[0]);
        child(chm, root, pipeEnds[1], seconds, memoryBytes, check);
    }
    close(pipeEnds[1]);

    // Wait for the child, at most `seconds`; past that it is killed.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    bool ended = false;
    long pause = 1000000;   // 1 ms, growing to 20 ms
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            ended = true;
            break;
        }
        if (got < 0 && errno != EINTR)
            break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double spent = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (spent >= seconds)
            break;
        const timespec nap = {0, pause};
        nanosleep(&nap, NULL);
        pause = std::min(pause * 2, 20000000L);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The child wrote before it ended; a write end kept open elsewhere must not block.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    std::string name;
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                name.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (name.empty() || safeRelative(name) != name)
        return false;
    book = name;
    return true;
}

}  // namespace chmunpack
