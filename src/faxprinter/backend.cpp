// SPDX-License-Identifier: GPL-3.0-or-later
// CUPS backend of the fax printer: stores each print job in its owner's
// print-job folder, where the owner's session picks it up and opens the send
// dialog with it.
//
// CUPS runs this program as root (the file is mode 0700) with
//   argv: job-id user title copies options [file]
// It refuses owners that are not local users with a login, then forks; the
// child drops to the owner (groups, gid, uid, and checks that root cannot be
// regained) before it opens anything below the owner's home. Folders are
// walked and created relative to open descriptors without following links;
// the job is written under a temporary name with O_EXCL, synced and renamed,
// so the folder only ever holds complete jobs; the jobs waiting there are
// capped in number and bytes, and temporary files a killed child left behind
// are removed once they are an hour old. Success is reported only once
// the job is stored; every refusal holds the job in CUPS with an ERROR: line
// in the CUPS log.
//
// Plain C++ on the C library, so that all of it can be read in one sitting.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit codes documented in backend(7).
constexpr int CUPS_BACKEND_OK = 0;
constexpr int CUPS_BACKEND_FAILED = 1;
constexpr int CUPS_BACKEND_HOLD = 3;

constexpr unsigned long long DEFAULT_LIMIT_MB = 200;
// What may wait in one user's folder until their session takes it: without
// a cap, anyone who may print could fill the owner's home.
constexpr unsigned long long DEFAULT_WAITING_JOBS = 20;
constexpr unsigned long long DEFAULT_WAITING_MB = 500;
constexpr unsigned long long MB = 1024ULL * 1024ULL;
// A storing child that was killed leaves its temporary files; whatever is
// this old can belong to no job still being written.
constexpr time_t STALE_INCOMING_SECONDS = 60 * 60;
constexpr char INCOMING_PREFIX[] = ".incoming-";

// <home>/.local/state/tolvex/printjobs: the XDG state folder's default. The
// owner's own XDG_STATE_HOME cannot be seen from the print system, so the
// session side uses this same fixed place.
const char* const FOLDER_PATH[] = {".local", "state", "tolvex", "printjobs"};
// The last two are ours and must be private; the first two may be shared
// with other programs and only need to belong to the owner.
constexpr int FIRST_PRIVATE_FOLDER = 2;

volatile sig_atomic_t g_terminated = 0;
volatile pid_t g_child = 0;

void message(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));

void message(const char* level, const char* format, ...)
{
    std::fprintf(stderr, "%s: ", level);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// At most `limit` characters of text, each control character replaced.
std::string withoutControls(const char* text, size_t limit, char replacement)
{
    std::string out;
    for (const char* p = text; *p && out.size() < limit; ++p)
        out += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? replacement : *p;
    return out;
}

// A name CUPS handed over, fit for a log line: control characters become '?'.
std::string printable(const char* text)
{
    return withoutControls(text, 200, '?');
}

bool parseNumber(const char* text, unsigned long long& value)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && (*end == '\0' || *end == '&');
}

// A whole number from the device URI's query (tolvex:/?max-mb=N&max-jobs=N),
// or `fallback`. Only an administrator sets the device URI, so a job cannot
// raise a limit.
unsigned long long uriNumber(const char* uri, const char* key, unsigned long long fallback,
                             unsigned long long ceiling)
{
    if (!uri)
        return fallback;
    const char* query = std::strchr(uri, '?');
    if (!query)
        return fallback;
    const size_t keyLength = std::strlen(key);
    for (const char* p = query + 1; *p;) {
        unsigned long long value = 0;
        if (std::strncmp(p, key, keyLength) == 0 && p[keyLength] == '=' &&
            parseNumber(p + keyLength + 1, value) && value > 0 && value < ceiling)
            return value;
        p = std::strchr(p, '&');
        if (!p)
            break;
        ++p;
    }
    return fallback;
}

struct Limits
{
    unsigned long long jobBytes = DEFAULT_LIMIT_MB * MB;
    unsigned long long waitingJobs = DEFAULT_WAITING_JOBS;
    unsigned long long waitingBytes = DEFAULT_WAITING_MB * MB;
};

Limits limitsOf(const char* uri)
{
    constexpr unsigned long long maxMb = (1ULL << 40) / MB;
    Limits limits;
    limits.jobBytes = uriNumber(uri, "max-mb", DEFAULT_LIMIT_MB, maxMb) * MB;
    limits.waitingJobs = uriNumber(uri, "max-jobs", DEFAULT_WAITING_JOBS, 1000000);
    limits.waitingBytes = uriNumber(uri, "max-waiting-mb", DEFAULT_WAITING_MB, maxMb) * MB;
    return limits;
}

// UID_MIN and UID_MAX of /etc/login.defs: the range of ordinary users.
void loginUidRange(unsigned long long& low, unsigned long long& high)
{
    low = 1000;
    high = 60000;
    FILE* defs = std::fopen("/etc/login.defs", "re");
    if (!defs)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, defs)) {
        char key[32];
        unsigned long long value = 0;
        if (std::sscanf(line, " %31s %llu", key, &value) != 2)
            continue;
        if (std::strcmp(key, "UID_MIN") == 0)
            low = value;
        else if (std::strcmp(key, "UID_MAX") == 0)
            high = value;
    }
    std::fclose(defs);
}

bool hasLoginShell(const char* shell)
{
    if (!shell || *shell != '/')
        return false;
    const char* base = std::strrchr(shell, '/') + 1;
    if (std::strcmp(base, "nologin") == 0 || std::strcmp(base, "false") == 0)
        return false;
    bool listed = false;
    setusershell();
    while (const char* entry = getusershell()) {
        if (std::strcmp(entry, shell) == 0) {
            listed = true;
            break;
        }
    }
    endusershell();
    return listed;
}

struct Owner
{
    std::string name;
    std::string home;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The job's owner, when it is an ordinary local user who can log in.
bool lookUpOwner(const char* name, Owner& owner)
{
    if (!name || !*name) {
        message("ERROR", "The print job has no owner; it is held.");
        return false;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found) {
        message("ERROR", "The job owner \"%s\" is not a local user; the job is held.",
                printable(name).c_str());
        return false;
    }
    unsigned long long low = 0;
    unsigned long long high = 0;
    loginUidRange(low, high);
    if (found->pw_uid == 0 || found->pw_uid < low || found->pw_uid > high) {
        message("ERROR",
                "The job owner \"%s\" is a system user, not a person who can log in; the job is "
                "held.",
                printable(name).c_str());
        return false;
    }
    if (!hasLoginShell(found->pw_shell)) {
        message("ERROR", "The job owner \"%s\" has no login shell; the job is held.",
                printable(name).c_str());
        return false;
    }
    if (!found->pw_dir || found->pw_dir[0] != '/') {
        message("ERROR", "The job owner \"%s\" has no home folder; the job is held.",
                printable(name).c_str());
        return false;
    }
    owner.name = found->pw_name;
    owner.home = found->pw_dir;
    owner.uid = found->pw_uid;
    owner.gid = found->pw_gid;
    return true;
}

// Groups, then gid, then uid; afterwards neither root's uid nor its gid may
// come back.
bool dropPrivileges(const Owner& owner)
{
    if (initgroups(owner.name.c_str(), owner.gid) != 0 ||
        setresgid(owner.gid, owner.gid, owner.gid) != 0 ||
        setresuid(owner.uid, owner.uid, owner.uid) != 0) {
        message("ERROR", "Could not switch to the job owner \"%s\": %s", owner.name.c_str(),
                std::strerror(errno));
        return false;
    }
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0 ||
        ruid != owner.uid || euid != owner.uid || suid != owner.uid || rgid != owner.gid ||
        egid != owner.gid || sgid != owner.gid || setuid(0) == 0 || seteuid(0) == 0 ||
        (owner.gid != 0 && (setgid(0) == 0 || setegid(0) == 0))) {
        message("ERROR", "Switching to the job owner \"%s\" did not take hold.",
                owner.name.c_str());
        return false;
    }
    return true;
}

// Opens (creating when missing, mode 0700) the folder `name` below `parent`
// without following a link, and checks that it belongs to the owner (and,
// when `private_`, that nobody else may enter it).
int openFolder(int parent, const char* name, const Owner& owner, bool private_)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
            return -1;
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || st.st_uid != owner.uid || (private_ && (st.st_mode & 077) != 0)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int openJobFolder(const Owner& owner, std::string& shown)
{
    int fd = open(owner.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != owner.uid)) {
        close(fd);
        fd = -1;
        errno = EPERM;
    }
    shown = owner.home;
    int i = 0;
    for (const char* name : FOLDER_PATH) {
        if (fd < 0)
            break;
        shown += '/';
        shown += name;
        const int next = openFolder(fd, name, owner, i++ >= FIRST_PRIVATE_FOLDER);
        const int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR && !g_terminated)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Counts DSC "%%Page:" lines as the bytes go by.
class PageCounter
{
public:
    void feed(const char* data, size_t size)
    {
        static const char pattern[] = "%%Page:";
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                m_matched = 0;
            } else if (m_matched >= 0) {
                if (c == pattern[m_matched]) {
                    if (++m_matched == 7) {
                        ++m_pages;
                        m_matched = -1;
                    }
                } else {
                    m_matched = -1;
                }
            }
        }
    }
    unsigned long long pages() const { return m_pages; }

private:
    int m_matched = 0;
    unsigned long long m_pages = 0;
};

// Closed when it goes out of scope, after the files that use it.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct Job
{
    int input = 0;
    std::string id;
    std::string title;
    Limits limits;
};

// Writes a new file under a temporary name; false (and nothing left behind)
// on any failure.
class TempFile
{
public:
    TempFile(int folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    ~TempFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_kept)
            unlinkat(m_folder, m_name.c_str(), 0);
    }
    bool create()
    {
        m_fd = openat(m_folder, m_name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return m_fd >= 0;
    }
    int fd() const { return m_fd; }
    bool finish()
    {
        const bool ok = fsync(m_fd) == 0;
        const bool closed = close(m_fd) == 0;
        m_fd = -1;
        return ok && closed;
    }
    // Renames to `final`, never replacing a file already there.
    bool moveTo(const std::string& final)
    {
        if (renameat2(m_folder, m_name.c_str(), m_folder, final.c_str(), RENAME_NOREPLACE) != 0)
            return false;
        m_kept = true;
        return true;
    }

private:
    int m_folder;
    std::string m_name;
    int m_fd = -1;
    bool m_kept = false;
};

std::string baseName(const std::string& jobId)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.%09ld-", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec);
    return stamp + jobId;
}

struct Waiting
{
    unsigned long long jobs = 0;
    unsigned long long bytes = 0;
};

// Counts the jobs waiting in the folder and removes temporary files that a
// killed storing child left behind.
Waiting scanFolder(int folder)
{
    Waiting waiting;
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return waiting;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return waiting;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        struct stat st
        {
        };
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::strncmp(name, INCOMING_PREFIX, sizeof INCOMING_PREFIX - 1) == 0) {
            if (now - st.st_mtime > STALE_INCOMING_SECONDS)
                unlinkat(folder, name, 0);
            continue;
        }
        if (name[0] == '.')
            continue;
        waiting.bytes += static_cast<unsigned long long>(st.st_size);
        const size_t length = std::strlen(name);
        if (length > 4 && std::strcmp(name + length - 4, ".job") == 0)
            ++waiting.jobs;
    }
    closedir(dir);
    return waiting;
}

// Runs as the owner: stores the job and says how it went as a CUPS code.
int storeJob(const Job& job, const Owner& owner)
{
    std::string shown;
    const Descriptor folderFd{openJobFolder(owner, shown)};
    const int folder = folderFd.fd;
    if (folder < 0) {
        message("ERROR", "Cannot use the print-job folder %s: %s; the job is held.", shown.c_str(),
                std::strerror(errno));
        return CUPS_BACKEND_HOLD;
    }
    const Waiting waiting = scanFolder(folder);
    if (waiting.jobs >= job.limits.waitingJobs) {
        message("ERROR",
                "%llu print jobs already wait for %s, the fax printer's limit; the job is held.",
                waiting.jobs, owner.name.c_str());
        return CUPS_BACKEND_HOLD;
    }
    const std::string temp = INCOMING_PREFIX + job.id + "-" + std::to_string(getpid());
    TempFile data(folder, temp + ".job");
    if (!data.create()) {
        message("ERROR", "Cannot create a file in %s: %s; the job is held.", shown.c_str(),
                std::strerror(errno));
        return CUPS_BACKEND_HOLD;
    }

    PageCounter pages;
    unsigned long long total = 0;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(job.input, buffer.data(), buffer.size());
        if (g_terminated) {
            message("INFO", "The print job was stopped.");
            return CUPS_BACKEND_FAILED;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message("ERROR", "Cannot read the print job: %s; the job is held.",
                    std::strerror(errno));
            return CUPS_BACKEND_HOLD;
        }
        if (n == 0)
            break;
        total += static_cast<unsigned long long>(n);
        if (total > job.limits.jobBytes) {
            message("ERROR",
                    "The print job is larger than the fax printer's limit of %llu MB; the job is "
                    "held.",
                    job.limits.jobBytes / MB);
            return CUPS_BACKEND_HOLD;
        }
        if (waiting.bytes + total > job.limits.waitingBytes) {
            message("ERROR",
                    "The print jobs waiting for %s would pass the fax printer's limit of %llu MB; "
                    "the job is held.",
                    owner.name.c_str(), job.limits.waitingBytes / MB);
            return CUPS_BACKEND_HOLD;
        }
        pages.feed(buffer.data(), static_cast<size_t>(n));
        if (!writeAll(data.fd(), buffer.data(), static_cast<size_t>(n))) {
            message("ERROR", "Cannot write the print job to %s: %s; the job is held.",
                    shown.c_str(), std::strerror(errno));
            return CUPS_BACKEND_HOLD;
        }
    }

    // Title and pages beside the job, one "key=value" a line; in place
    // before the job itself appears.
    TempFile info(folder, temp + ".info");
    const std::string text = "title=" + job.title + "\npages=" + std::to_string(pages.pages()) +
                             "\njob-id=" + job.id + "\nbytes=" + std::to_string(total) + "\n";
    const std::string base = baseName(job.id);
    const bool stored = info.create() && writeAll(info.fd(), text.data(), text.size()) &&
                        info.finish() && data.finish() && info.moveTo(base + ".info") &&
                        data.moveTo(base + ".job") && fsync(folder) == 0;
    if (!stored) {
        const int saved = errno;
        unlinkat(folder, (base + ".info").c_str(), 0);
        message("ERROR", "Cannot store the print job in %s: %s; the job is held.", shown.c_str(),
                std::strerror(saved));
        return CUPS_BACKEND_HOLD;
    }
    message("INFO", "Stored the print job (%llu pages) for %s.", pages.pages(), owner.name.c_str());
    return CUPS_BACKEND_OK;
}

void onTerminate(int)
{
    g_terminated = 1;
    if (g_child > 0)
        kill(g_child, SIGTERM);
}

void catchTerminate()
{
    struct sigaction action
    {
    };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns
    sigaction(SIGTERM, &action, nullptr);
}

// The job title as one line of text.
std::string oneLine(const char* text)
{
    return withoutControls(text, 1000, ' ');
}

bool isJobId(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 12)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        // Device discovery (lpinfo -v).
        std::printf("direct tolvex:/ \"tolvex\" \"Fax (tolvex)\" \"\" \"\"\n");
        return CUPS_BACKEND_OK;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    if (!isJobId(argv[1])) {
        message("ERROR", "Unexpected job id \"%s\"; the job is held.", printable(argv[1]).c_str());
        return CUPS_BACKEND_HOLD;
    }
    catchTerminate();

    Job job;
    job.id = argv[1];
    job.title = oneLine(argv[3]);
    job.limits = limitsOf(std::getenv("DEVICE_URI") ? std::getenv("DEVICE_URI") : argv[0]);
    if (argc == 7) {
        // The spool file is readable only by the print system: open it before
        // becoming the owner.
        job.input = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (job.input < 0) {
            message("ERROR", "Cannot open the print file: %s; the job is held.",
                    std::strerror(errno));
            return CUPS_BACKEND_HOLD;
        }
    }

    Owner owner;
    if (!lookUpOwner(argv[2], owner))
        return CUPS_BACKEND_HOLD;
    if (geteuid() != 0) {
        message("ERROR", "The fax printer's backend must run as root (file mode 0700, owner "
                         "root); the job is held.");
        return CUPS_BACKEND_HOLD;
    }

    const pid_t child = fork();
    if (child < 0) {
        message("ERROR", "Cannot start: %s; the job is held.", std::strerror(errno));
        return CUPS_BACKEND_HOLD;
    }
    if (child == 0) {
        umask(077);
        if (!dropPrivileges(owner))
            _exit(CUPS_BACKEND_HOLD);
        _exit(storeJob(job, owner));
    }
    g_child = child;
    if (g_terminated)
        kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            message("ERROR", "Lost the storing process: %s; the job is held.",
                    std::strerror(errno));
            return CUPS_BACKEND_HOLD;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (g_terminated)
        return CUPS_BACKEND_FAILED;
    message("ERROR", "The storing process ended by signal %d; the job is held.", WTERMSIG(status));
    return CUPS_BACKEND_HOLD;
}
