/*
 * Keeps helper processes, each a Python script driving one headless LibreOffice, and talks to each
 * over a socket pair in tab-separated lines. compute acquires an instance, either an idle one or a
 * newly started one within the limit, sends it the escaped path, and gathers SHEET and result
 * lines until END or FAIL. Afterwards the instance returns to idle, or is dropped, ending its
 * processes, on timeout, cancel, a closed socket or a malformed line. mutex_ guards idle_, lent_,
 * running_ and unavailable_, and released_ wakes threads waiting in acquire. The atomic shutDown_
 * is read without the lock by every readLine.
 */
#include "recalc/libreoffice_pool.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tallowin::recalc {

namespace {

using Clock = std::chrono::steady_clock;

// Debian's python3-uno is built for the system's Python.
constexpr const char* kPython = "/usr/bin/python3";

// Returns the first executable `program` in a PATH folder, or empty when PATH is unset or nothing
// matches. Empty entries are skipped: for "/usr/bin::/bin" only /usr/bin/soffice and /bin/soffice
// are checked.
std::string findOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        // The last entry has no colon, so find gives npos and min clamps it to the size.
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const std::string candidate = std::string(folders.substr(0, end)) + "/" + std::string(program);
        if (end > 0 && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Skips the colon; after the last entry the clamp empties the view and ends the loop.
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return {};
}

// Backslash-escapes tab, newline, carriage return and backslash, so any text fits in one field of
// one line.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '\\') {
            out += '\\';
            out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes escaped(); an unknown escape yields the character itself, and a lone trailing backslash
// is kept.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and a line without a
// tab gives one.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return out;
        line.remove_prefix(tab + 1);
    }
}

template <class Number> bool parse(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" and "" both fail.
    return error == std::errc() && end == text.data() + text.size();
}

// Parses one result line: row, column, kind, volatile mark, value, shown text.
bool parseResult(std::string_view line, engine::ComputedResult& result) {
    // For example "3\t4\tN\t\t2.5\t2.50" gives row 3, column 4, a number 2.5 that follows no
    // volatile cell, shown as "2.50".
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() != 6 || parts[2].size() != 1 || !parse(parts[0], result.row) ||
        !parse(parts[1], result.column))
        return false;
    // Any mark other than exactly "V" counts as not volatile.
    result.followsVolatile = parts[3] == "V";
    result.shown = unescaped(parts[5]);
    switch (parts[2][0]) {
    case 'N':
    // Booleans carry their value in `number`, like numbers; text and errors carry it in `text`.
    case 'B':
        result.kind =
            parts[2][0] == 'N' ? engine::ComputedResult::Kind::Number : engine::ComputedResult::Kind::Boolean;
        return parse(parts[4], result.number);
    case 'T':
        result.kind = engine::ComputedResult::Kind::Text;
        result.text = unescaped(parts[4]);
        return true;
    case 'E':
        result.kind = engine::ComputedResult::Kind::Error;
        result.text = unescaped(parts[4]);
        return true;
    default:
        return false;
    }
}

} // namespace

// One helper process and the LibreOffice it started.
struct LibreOfficePool::Instance {
    // Because of setpgid, this is also the helper's process group ID.
    pid_t helper = -1;
    // The process group that the helper reports in its READY line.
    pid_t officeGroup = -1;
    // This process's end of the socket pair; the helper has the other end as stdin and stdout.
    int socket = -1;
    std::string profile;
    std::string buffered; // read beyond the last line taken

    enum class Read { Line, Timeout, Closed, Cancelled };

    // Reads one line, waiting until `deadline`.
    Read readLine(std::string& line, Clock::time_point deadline, const std::atomic<bool>* cancel,
                  const std::atomic<bool>& shutDown) {
        for (;;) {
            // A line already buffered is returned before cancellation is checked.
            if (const std::size_t end = buffered.find('\n'); end != std::string::npos) {
                line.assign(buffered, 0, end);
                buffered.erase(0, end + 1);
                return Read::Line;
            }
            if ((cancel && cancel->load()) || shutDown.load())
                return Read::Cancelled;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return Read::Timeout;
            pollfd waiting{socket, POLLIN, 0};
            // Each wait is capped at 100 ms, so cancel and shutDown are seen soon. A poll timeout
            // or error just loops back to the deadline check.
            if (poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 100))) <= 0)
                continue;
            char chunk[65536];
            const ssize_t count = read(socket, chunk, sizeof chunk);
            // End of file or a real read error means the helper is gone; EINTR and EAGAIN retry.
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
                return Read::Closed;
            if (count > 0)
                buffered.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Whether the helper ended (and was reaped) within `wait`.
    bool exited(std::chrono::seconds wait) const {
        const auto deadline = Clock::now() + wait;
        // WNOHANG returns 0 while the helper runs. Any other result, including an error, counts as
        // ended.
        while (waitpid(helper, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool send(std::string_view text) const {
        while (!text.empty()) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. Partial sends
            // loop until all is sent.
            const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Ends the helper and LibreOffice. Gently: the helper, told that no more
    // files come, closes LibreOffice itself. Else, or when it does not end
    // soon, SIGTERM has it end LibreOffice (which it may have started without
    // saying so yet) and remove the profile; then both are killed by their
    // process groups whatever they do. The profile goes last.
    void end(bool gently) {
        // Closing the socket first gives the helper end of file, which is how it is told that no
        // more files come.
        if (socket >= 0) {
            close(socket);
            socket = -1;
        }
        if (helper > 0) {
            // A gentle end waits up to 8 s. Otherwise, or after that, SIGTERM and 3 s, then
            // SIGKILL to the helper's whole group and a blocking reap.
            if (!(gently && exited(std::chrono::seconds(8)))) {
                ::kill(helper, SIGTERM);
                if (!exited(std::chrono::seconds(3))) {
                    ::kill(-helper, SIGKILL);
                    waitpid(helper, nullptr, 0);
                }
            }
            helper = -1;
        }
        if (officeGroup > 0) {
            ::kill(-officeGroup, SIGKILL);
            // Not this process's children: wait until they are gone before removing their profile.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            // Signal 0 succeeds while any member of the group still exists; the wait is capped at
            // 5 s.
            while (::kill(-officeGroup, 0) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            officeGroup = -1;
        }
        if (!profile.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(profile, ignored);
            profile.clear();
        }
    }

    // Ends both at once, from any thread (the helper ends the LibreOffice it
    // started); the owner's end() reaps.
    void kill() const {
        // Only sends signals and never waits, so it can be called while another thread reads this
        // instance.
        if (helper > 0)
            ::kill(helper, SIGTERM);
        if (officeGroup > 0)
            ::kill(-officeGroup, SIGKILL);
    }

    // Ends ungently: runs when compute or start drops an instance that failed.
    ~Instance() { end(false); }
};

LibreOfficePool::LibreOfficePool(PoolSettings settings) : settings_(std::move(settings)) {}

// Only idle instances are ended here; lent ones belong to the threads that use them. Each jthread
// joins at the end of scope, so this returns once all have ended.
LibreOfficePool::~LibreOfficePool() {
    std::vector<std::unique_ptr<Instance>> idle;
    {
        std::lock_guard lock(mutex_);
        idle.swap(idle_);
    }
    // Every one at once: each may take a moment to close.
    std::vector<std::jthread> enders;
    for (auto& instance : idle)
        enders.emplace_back([&instance] { instance->end(true); });
}

void LibreOfficePool::shutdown() {
    // Set first, so readLine in every other thread returns Cancelled and release stops keeping
    // instances.
    shutDown_ = true;
    std::vector<std::unique_ptr<Instance>> idle;
    {
        std::lock_guard lock(mutex_);
        idle.swap(idle_);
        unavailable_ = "the run was interrupted";
        // The owners still use these, so they are only signalled; the owners' end() reaps them.
        for (const Instance* lent : lent_) {
            lent->kill();
            std::error_code ignored;
            std::filesystem::remove_all(lent->profile, ignored);
        }
    }
    released_.notify_all();
    // Destroyed outside the lock: each ends ungently, one after another.
    idle.clear();
}

// Each pass checks in order: cancel, an idle instance, a start that failed, room to start one,
// then a 100 ms wait. The timed wait lets cancel be noticed.
std::unique_ptr<LibreOfficePool::Instance> LibreOfficePool::acquire(std::string& failure,
                                                                    const std::atomic<bool>* cancel) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancel && cancel->load()) {
            failure = "the run was interrupted";
            return nullptr;
        }
        if (!idle_.empty()) {
            auto instance = std::move(idle_.back());
            idle_.pop_back();
            lent_.push_back(instance.get());
            return instance;
        }
        // After a failed start, no other is tried; the instances running
        // still serve the files that wait for them.
        if (!unavailable_.empty() && running_ == 0) {
            failure = unavailable_;
            return nullptr;
        }
        // The max lets one instance start even when `instances` is 0 or negative.
        if (unavailable_.empty() && running_ < std::max(settings_.instances, 1))
            break;
        released_.wait_for(lock, std::chrono::milliseconds(100));
    }
    // The slot is reserved before unlocking, so other threads cannot go past the limit while this
    // start runs. A start can take secondsPerFile + 5 seconds.
    ++running_;
    lock.unlock();
    auto instance = start(failure, cancel);
    lock.lock();
    if (!instance) {
        --running_;
        // Later files would fail the same way, each after as long a wait.
        if (unavailable_.empty() && !(cancel && cancel->load()))
            unavailable_ = failure;
        // Wakes every waiter so each can see unavailable_ or the freed slot.
        released_.notify_all();
    } else {
        lent_.push_back(instance.get());
    }
    return instance;
}

void LibreOfficePool::release(Instance* lent, std::unique_ptr<Instance> instance) {
    std::lock_guard lock(mutex_);
    // Removed first, so a later shutdown() no longer signals this instance.
    std::erase(lent_, lent);
    if (instance && !shutDown_)
        idle_.push_back(std::move(instance));
    else if (!instance)
        --running_;
    released_.notify_one();
}

std::unique_ptr<LibreOfficePool::Instance> LibreOfficePool::start(std::string& failure,
                                                                  const std::atomic<bool>* cancel) {
    const std::string office = findOnPath("soffice");
    if (office.empty() || access(kPython, X_OK) != 0) {
        failure = "LibreOffice is not installed (install " + std::string(kOfficePackages) + ")";
        return nullptr;
    }
    if (access(settings_.helperScript.c_str(), R_OK) != 0) {
        failure = "the program's LibreOffice helper " + settings_.helperScript + " is missing";
        return nullptr;
    }
    auto instance = std::make_unique<Instance>();
    std::error_code error;
    // mkdtemp replaces the XXXXXX in place, which is why `profile` is passed as writable data.
    std::string profile = (std::filesystem::temp_directory_path(error) / "tallowin-office-XXXXXX").string();
    if (error || !mkdtemp(profile.data())) {
        failure = "no temporary folder for LibreOffice's profile";
        return nullptr;
    }
    instance->profile = profile;
    int sockets[2];
    // SOCK_CLOEXEC keeps helpers started later from inheriting these ends. dup2 clears the flag on
    // the child's stdin and stdout copies.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = "LibreOffice could not be started";
        return nullptr;
    }
    // Shared by all pools; together with the PID it makes each pipe name unique.
    static std::atomic<int> started{0};
    const std::string pipeName = "tallowin-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    const std::string limit = std::to_string(settings_.secondsPerFile);
    // Built before fork, so the child only calls setpgid, dup2, open and exec.
    const char* argv[] = {kPython,         settings_.helperScript.c_str(),
                          "--soffice",     office.c_str(),
                          "--profile",     profile.c_str(),
                          "--pipe",        pipeName.c_str(),
                          "--start-limit", limit.c_str(),
                          nullptr};
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls here: the program may run threads.
        setpgid(0, 0);
        dup2(sockets[1], STDIN_FILENO);
        dup2(sockets[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2(devNull, STDERR_FILENO);
        execv(kPython, const_cast<char* const*>(argv));
        // When exec fails, the parent sees the socket close and reports "LibreOffice stopped as it
        // started".
        _exit(127);
    }
    // Without closing this end, the parent would never get end of file when the helper exits.
    close(sockets[1]);
    instance->socket = sockets[0];
    // Returning drops the instance; its destructor closes the socket and removes the profile.
    if (child < 0) {
        failure = "LibreOffice could not be started";
        return nullptr;
    }
    // Set from both sides, so the group exists whichever process runs first.
    setpgid(child, child);
    instance->helper = child;

    std::string line;
    // For example, 120 seconds per file allows 125 seconds for the READY line.
    const auto deadline = Clock::now() + std::chrono::seconds(settings_.secondsPerFile + 5);
    const auto read = instance->readLine(line, deadline, cancel, shutDown_);
    const std::vector<std::string_view> parts = fields(line);
    // Expects "READY\t<group>", where the group is LibreOffice's process group ID.
    if (read == Instance::Read::Line && parts.size() == 2 && parts[0] == "READY" &&
        parse(parts[1], instance->officeGroup))
        return instance;
    // For every other outcome, returning drops the instance, which ends it ungently.
    if (read == Instance::Read::Line && parts.size() == 2 && parts[0] == "FAIL") {
        failure = unescaped(parts[1]);
        // The helper ends what it started itself: its soffice is not known here yet.
        instance->end(true);
    } else if (read == Instance::Read::Timeout)
        failure = "LibreOffice did not start within " + std::to_string(settings_.secondsPerFile) + " seconds";
    else if (read == Instance::Read::Cancelled)
        failure = "the run was interrupted";
    else
        failure = "LibreOffice stopped as it started";
    return nullptr;
}

LibreOfficePool::Outcome LibreOfficePool::compute(const std::string& path, const std::atomic<bool>* cancel) {
    Outcome outcome;
    auto instance = acquire(outcome.failure, cancel);
    if (!instance)
        return outcome;
    Instance* const lent = instance.get();
    auto results = std::make_shared<engine::ComputedResults>();
    std::string sheetName;
    std::vector<engine::ComputedResult> sheet;
    // One deadline covers the whole reply, not each line.
    const auto deadline = Clock::now() + std::chrono::seconds(settings_.secondsPerFile);
    std::string line;
    // Escaping keeps a newline in the path from splitting the request.
    if (!instance->send(escaped(path) + "\n")) {
        outcome.failure = "LibreOffice stopped unexpectedly";
        release(lent, nullptr);
        return outcome;
    }
    for (;;) {
        const auto read = instance->readLine(line, deadline, cancel, shutDown_);
        if (read != Instance::Read::Line) {
            outcome.failure = read == Instance::Read::Timeout
                                  ? "LibreOffice did not finish within " +
                                        std::to_string(settings_.secondsPerFile) + " seconds"
                              : read == Instance::Read::Cancelled ? "the run was interrupted"
                                                                  : "LibreOffice stopped unexpectedly";
            release(lent, nullptr);
            return outcome;
        }
        // Results before the first SHEET line have no sheet name and are not added.
        if (line == "END") {
            if (!sheetName.empty())
                results->addSheet(std::move(sheetName), std::move(sheet));
            outcome.results = std::move(results);
            break;
        }
        if (line.starts_with("FAIL\t")) {
            // The results stay null, but the instance goes back to idle below.
            outcome.failure =
                "LibreOffice could not compute it: " + unescaped(std::string_view(line).substr(5));
            break;
        }
        if (line.starts_with("SHEET\t")) {
            // exchange leaves `sheet` empty for the next sheet.
            if (!sheetName.empty())
                results->addSheet(std::move(sheetName), std::exchange(sheet, {}));
            sheetName = unescaped(std::string_view(line).substr(6));
            continue;
        }
        engine::ComputedResult result;
        // The instance is dropped, since its later lines could be out of step.
        if (!parseResult(line, result)) {
            outcome.failure = "LibreOffice's helper answered what it should not";
            release(lent, nullptr);
            return outcome;
        }
        sheet.push_back(std::move(result));
    }
    release(lent, std::move(instance));
    return outcome;
}

} // namespace tallowin::recalc
