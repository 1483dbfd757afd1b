/*
 * Answers fanotify permission events by judging the opened or executed file with an Engine built
 * from the policy. The thread in Run reads events and queues them, worker threads judge and answer
 * them, and the loop gives the fail decision when a deadline passes first; an atomic flag in the
 * event lets only one side respond. Reloads, from the watcher thread or the control socket, swap
 * the shared engine pointer under a mutex, while events keep the engine they were read with. On
 * shutdown the marks go first, then pending events are answered, and the group closes last.
 */
#include "fcatd/agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "fc/category_id_text.h"
#include "fcatd/control_socket.h"
#include "fcatd/descriptor_facts.h"
#include "fcatd/limits.h"

namespace fcatd {
namespace {

using Clock = std::chrono::steady_clock;
using Response = FanotifyGroup::Response;

// A reload compiles into the cache file the running engine does not map, so that neither
// reads the other's half-written file; the state beside each tells which one is current.
std::array<std::filesystem::path, 2> CacheSlots(const std::filesystem::path& cache) {
    return {cache, cache.string() + ".1"};
}

// Picks the slot whose ".state" file was written last. A slot without a readable state file is
// passed over, and the first slot is the answer when neither has one or both times are equal.
std::filesystem::path NewestSlot(const std::filesystem::path& cache) {
    std::filesystem::path newest = CacheSlots(cache)[0];
    std::optional<std::filesystem::file_time_type> newestTime;
    for (const auto& slot : CacheSlots(cache)) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(slot.string() + ".state", error);
        if (!error && (!newestTime || time > *newestTime)) {
            newest = slot;
            newestTime = time;
        }
    }
    return newest;
}

std::filesystem::path OtherSlot(const std::filesystem::path& cache,
                                const std::filesystem::path& running) {
    const auto slots = CacheSlots(cache);
    // When the running engine uses neither slot, as after a change of the cache path in the
    // policy, the first slot is taken.
    return slots[0] == running ? slots[1] : slots[0];
}

std::optional<std::filesystem::file_time_type> StatusTime(const std::filesystem::path& root) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(root / "status", error);
    // An unreadable status file is a value of its own: WatchReloads compares the optionals, so the
    // file's appearing or vanishing also counts as a change.
    if (error)
        return std::nullopt;
    return time;
}

std::string ExecutableOf(std::int32_t pid) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // The link cannot be read once the process is gone, so an empty string is a normal result
    // here.
    return error ? std::string() : path.string();
}

// Opens are judged only for ELF shared objects; a FIFO or a device is not even read.
bool IsSharedObject(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
           ProbeFormat(fd) == fc::host::FileFormat::ElfSharedObject;
}

nlohmann::json CategoriesJson(const Engine& engine, const std::vector<fc::CategoryId>& ids) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids)
        list.push_back({{"id", fc::FormatCategoryId(id)}, {"name", engine.Resolved().NameOf(id)}});
    return list;
}

nlohmann::json RuleJson(const Engine& engine, const Verdict& verdict) {
    // A verdict without a rule becomes JSON null. Rule indexes start at 0 but are shown from 1, so
    // index 0 is reported as number 1.
    if (!verdict.rule)
        return nullptr;
    return {{"number", *verdict.rule + 1},
            {"line", engine.Resolved().Source().rules[*verdict.rule].line}};
}

void Say(const std::string& text) {
    std::cerr << "fcatd: " << text << std::endl;
}

}  // namespace

// Owns the event's descriptor and closes it with the last shared pointer. A worker that still
// reads the file after the loop has answered therefore keeps a valid descriptor, and its number
// cannot be reused meanwhile.
struct Agent::PendingEvent {
    PendingEvent(int descriptor, std::int32_t processId, std::uint64_t eventMask,
                 Clock::time_point read, std::shared_ptr<Engine> judge)
        : fd(descriptor),
          pid(processId),
          mask(eventMask),
          readAt(read),
          deadlineAt(read + judge->Resolved().Source().deadline),
          engine(std::move(judge)) {}
    ~PendingEvent() { ::close(fd); }
    PendingEvent(const PendingEvent&) = delete;
    PendingEvent& operator=(const PendingEvent&) = delete;

    const int fd;
    const std::int32_t pid;
    const std::uint64_t mask;
    const Clock::time_point readAt;
    const Clock::time_point deadlineAt;
    // Must stay declared after deadlineAt: members are initialized in declaration order, and
    // deadlineAt reads the judge pointer that this member moves from.
    const std::shared_ptr<Engine> engine;
    // Set once, by Answer; whoever sets it sends the response.
    std::atomic<bool> answered{false};
};

Agent::Agent(AgentOptions options)
    : m_options(std::move(options)),
      m_pid(static_cast<std::int32_t>(::getpid())),
      m_started(Clock::now()),
      m_log(std::cout) {
    Policy policy = ReadPolicy(m_options.policyFile);
    // The socket and the cache slot are read from the policy before it is moved into the engine. A
    // socket given in the options wins over the policy's.
    m_socket = m_options.socket.value_or(policy.socket);
    const std::filesystem::path slot = NewestSlot(policy.cache);
    m_engine = std::make_shared<Engine>(std::move(policy), slot,
                                        fc::host::DpkgDatabase::Load(m_options.dpkgRoot));
}

Agent::~Agent() = default;

// Hands out a shared pointer, so the caller's engine outlives a swap. Keep the pointer for as long
// as a reference to its policy is in use.
std::shared_ptr<Engine> Agent::CurrentEngine() const {
    const std::lock_guard lock(m_engineMutex);
    return m_engine;
}

int Agent::Run() {
    sigset_t set;
    sigemptyset(&set);
    // A signalfd receives only signals that are not delivered in the usual way, so these three
    // must already be blocked in the process's threads when Run is called.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal);
    const fc::host::UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals)
        throw std::system_error(errno, std::generic_category(), "signalfd");

    // Held until Run returns, which keeps the policy reference valid across reloads. The number of
    // workers is taken from this first policy and stays fixed.
    const std::shared_ptr<Engine> engine = CurrentEngine();
    const Policy& policy = engine->Resolved().Source();
    CheckMountPoints(policy.watch);
    m_group.emplace();
    m_group->Mark(policy.watch, EventMask(policy));

    // The control socket first: when another agent answers there, nothing has started yet.
    m_control = std::make_unique<ControlServer>(
        m_socket, [this](const nlohmann::json& request) { return HandleRequest(request); });
    m_workerCount = policy.workers;
    for (unsigned i = 0; i < policy.workers; ++i)
        m_workers.emplace_back([this] { Work(); });
    m_watcher = std::thread([this] { WatchReloads(); });

    std::string watched;
    for (const auto& mount : policy.watch)
        watched += (watched.empty() ? "" : ", ") + mount.string();
    Say(std::string(ModeName(policy.mode)) + " mode, watching " + watched + "; " +
        std::to_string(engine->CategoryCount()) + " categories " +
        (engine->Restored() ? "restored from " : "compiled into ") + engine->CacheFile().string() +
        "; control socket " + m_socket.string());
    ::sd_notify(0, "READY=1");

    try {
        Loop(signals.Get());
    } catch (const std::exception& e) {
        // Threads may wait on events only the loop could answer: leave at once, and the
        // kernel allows every event of the closed group.
        Say(std::string("the event loop failed, exiting: ") + e.what());
        // Skips destructors and joins, which could wait for workers that are themselves blocked.
        std::_Exit(1);
    }

    ::sd_notify(0, "STOPPING=1");
    // The loop has closed the queue and has no unanswered event left, so the workers can finish.
    // The control server and the watcher stop next because both can start a reload that uses the
    // group; only then may the group go.
    for (auto& worker : m_workers)
        worker.join();
    m_control.reset();
    {
        // Setting the flag under the mutex keeps the watcher from checking it, missing the
        // notification and then sleeping through a whole poll interval.
        const std::lock_guard lock(m_watchMutex);
        m_stopping = true;
    }
    m_watchWake.notify_all();
    m_watcher.join();
    m_group.reset();
    Say("stopped");
    return 0;
}

void Agent::Loop(int signals) {
    PendingList pending;
    bool stopping = false;
    while (!stopping || !pending.empty()) {
        // Runs before each wait, so that overdue events are answered and the next deadline limits
        // how long poll may sleep.
        int timeout = ExpireDeadlines(pending);
        // ExpireDeadlines may just have removed the last entry; without this check the loop would
        // wait once more for nothing.
        if (stopping && pending.empty())
            break;
        // Stopping, the loop waits for the workers, which do not wake it: look often.
        if (stopping && (timeout < 0 || timeout > 20))
            timeout = 20;
        // The revents start at 0, so an interrupted poll leads into neither branch below. Once
        // stopping, only the group is polled and further signals stay unread.
        pollfd fds[2] = {{m_group->Fd(), POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, stopping ? 1 : 2, timeout) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (fds[0].revents & POLLIN)
            ReadEvents(pending);
        if (!stopping && (fds[1].revents & POLLIN)) {
            signalfd_siginfo info{};
            // The descriptor is non-blocking, so the read fails and ends the loop once no signal
            // is waiting.
            while (::read(signals, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGHUP) {
                    {
                        const std::lock_guard lock(m_watchMutex);
                        // Only a flag is set here, since loading an engine in this thread would
                        // hold up events and deadlines. Several requests made before the watcher
                        // wakes become one reload.
                        m_reloadRequested = true;
                    }
                    m_watchWake.notify_all();
                } else if (!stopping) {
                    // No new events once the marks are gone; those the kernel holds already
                    // are read and answered before the workers stop.
                    stopping = true;
                    // Set before the marks are flushed, so that a reload which checks the flag
                    // from now on gives up instead of adding marks again. The queue is closed
                    // after ReadEvents, which still pushes into it.
                    m_shuttingDown = true;
                    m_group->Flush();
                    ReadEvents(pending);
                    m_queue.Close();
                }
            }
        }
    }
}

// Reads until the kernel has nothing more, which relies on the group's descriptor being
// non-blocking: EAGAIN is what ends the loop.
void Agent::ReadEvents(PendingList& pending) {
    // The records are used in place through a cast, hence the alignment. Static storage keeps the
    // 64 KiB off the stack.
    alignas(fanotify_event_metadata) static thread_local std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(m_group->Fd(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                Say(std::string("cannot read events: ") + std::strerror(errno));
            return;
        }
        ssize_t left = got;
        for (auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer.data());
             FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->vers != FANOTIFY_METADATA_VERSION) {
                Say("fanotify metadata of an unknown version");
                // The record cannot be interpreted further, but a process may be waiting for it,
                // so it is allowed and its descriptor closed.
                if (event->fd >= 0) {
                    m_group->Respond(event->fd, Response::Allow);
                    ::close(event->fd);
                }
                continue;
            }
            // A negative descriptor means the record carries no file, for example when the
            // kernel's queue overflowed, so there is nothing to judge.
            if (event->fd >= 0)
                Dispatch(event->fd, event->pid, event->mask, pending);
        }
    }
}

void Agent::Dispatch(int fd, std::int32_t pid, std::uint64_t mask, PendingList& pending) {
    m_counters.events.fetch_add(1, std::memory_order_relaxed);
    // The agent's own opens must be allowed at once: waiting for a worker that is itself blocked
    // in such an open could leave nobody to answer.
    if (pid == m_pid || !(mask & (FAN_OPEN_EXEC_PERM | FAN_OPEN_PERM))) {
        // Adds the comparison as 0 or 1, so events that are here only because of their mask do not
        // count as the agent's own.
        m_counters.own.fetch_add(pid == m_pid, std::memory_order_relaxed);
        m_group->Respond(fd, Response::Allow);
        ::close(fd);
        return;
    }
    // From here the event object closes the descriptor. It also fixes the engine, and with it the
    // deadline and the fail decision, at the time of reading.
    auto event = std::make_shared<PendingEvent>(fd, pid, mask, Clock::now(), CurrentEngine());
    const Policy& policy = event->engine->Resolved().Source();
    // An event the queue refuses is answered right here and not added to pending, because no
    // deadline needs watching for it.
    if (!m_queue.TryPush(event, policy.queue)) {
        FailDecision(*event, "queue_full", m_counters.queueFull);
        return;
    }
    pending.push_back(event);
}

// Answers, with the fail decision, every event whose deadline has passed; returns the
// milliseconds until the next deadline (-1: none).
int Agent::ExpireDeadlines(PendingList& pending) {
    const auto now = Clock::now();
    const auto done = [](const std::weak_ptr<PendingEvent>& weak) {
        const EventPtr event = weak.lock();
        return !event || event->answered.load();
    };
    // The list holds weak pointers, so it does not keep descriptors open. Finished entries are
    // removed only from the front; those behind an unanswered one are skipped below.
    while (!pending.empty() && done(pending.front()))
        pending.pop_front();
    for (const auto& weak : pending) {
        const EventPtr event = weak.lock();
        if (!event || event->answered.load())
            continue;
        if (event->deadlineAt > now) {
            // Rounded up, so 0.4 ms left gives a wait of 1 ms. Rounding down would give 0 and make
            // the loop spin until the deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(event->deadlineAt - now);
            return static_cast<int>(wait.count());
        }
        FailDecision(*event, "deadline", m_counters.deadline);
    }
    return -1;
}

// Counted before the kernel has the answer, so that whoever sees the answer also sees the
// count.
bool Agent::Answer(PendingEvent& event, Response response, std::atomic<std::uint64_t>& counter) {
    // The exchange returns the old value: the first caller sees false and responds, a later one
    // sees true and leaves. The kernel thus gets a single response, and counters and latency are
    // recorded once per event.
    if (event.answered.exchange(true))
        return false;
    counter.fetch_add(1, std::memory_order_relaxed);
    m_counters.latency.Record(Clock::now() - event.readAt);
    m_group->Respond(event.fd, response);
    return true;
}

void Agent::Work() {
    // The shared pointer from the queue lives while Handle runs, so the descriptor stays open even
    // when the loop answers in between. The worker ends when Pop returns nothing.
    while (const auto event = m_queue.Pop())
        Handle(**event);
}

void Agent::Handle(PendingEvent& event) {
    if (m_options.evaluationDelay.count() > 0)
        std::this_thread::sleep_for(m_options.evaluationDelay);
    // The deadline may have passed while the event was queued or delayed. This only saves work;
    // the exchange in Answer settles who responds.
    if (event.answered.load())
        return;
    Engine& engine = *event.engine;
    const Policy& policy = engine.Resolved().Source();
    const bool audit = policy.mode == Mode::Audit;
    // Audit mode denies nothing: it only logs what it would deny.
    const Response deny = audit ? Response::Allow : Response::Deny;
    // Executions are judged whatever the file's format. Plain opens go on only for shared objects,
    // so other files cost no more than the format probe.
    if (!(event.mask & FAN_OPEN_EXEC_PERM) && !IsSharedObject(event.fd)) {
        Answer(event, Response::Allow, m_counters.notLibrary);
        return;
    }
    Judgement judgement;
    try {
        judgement = engine.Judge(event.fd, m_counters);
    } catch (const std::exception& e) {
        // The waiting process gets its answer before the message is written, and nothing is said
        // when the deadline was faster.
        if (FailDecision(event, "error", m_counters.errors))
            Say(std::string("cannot judge ") + DescriptorPath(event.fd) + ": " + e.what());
        return;
    }
    if (judgement.verdict.action == Action::Allow) {
        Answer(event, Response::Allow, m_counters.allowed);
        return;
    }
    // The line is made before the answer: a denied process may be gone right after it.
    const nlohmann::json line = DenyLine(event, &judgement, nullptr);
    // Logs only when this answer counted; otherwise the loop has already applied the fail
    // decision, and the line would describe a result that never took effect.
    if (Answer(event, deny, audit ? m_counters.auditDenied : m_counters.denied))
        m_log.Write(line);
}

// The configured fail decision (always allow in audit mode); a deny is logged. False when
// the event was answered already.
bool Agent::FailDecision(PendingEvent& event, const char* reason,
                         std::atomic<std::uint64_t>& counter) {
    // Called by the loop for a full queue or a passed deadline and by workers for a failed
    // judgement. The policy is the event's own, so a reload does not change how a waiting event
    // fails.
    const Policy& policy = event.engine->Resolved().Source();
    if (policy.failAction == Action::Allow)
        return Answer(event, Response::Allow, counter);
    const nlohmann::json line = DenyLine(event, nullptr, reason);
    if (!Answer(event, policy.mode == Mode::Audit ? Response::Allow : Response::Deny, counter))
        return false;
    m_log.Write(line);
    return true;
}

nlohmann::json Agent::DenyLine(const PendingEvent& event, const Judgement* judgement,
                               const char* reason) const {
    const Engine& engine = *event.engine;
    const Policy& policy = engine.Resolved().Source();
    // The decision is "deny" in audit mode as well, where the process was in fact allowed; the
    // mode field tells the two cases apart.
    nlohmann::json line = {
        {"pid", event.pid},
        {"exe", ExecutableOf(event.pid)},
        {"path", DescriptorPath(event.fd)},
        {"event", (event.mask & FAN_OPEN_EXEC_PERM) ? "exec" : "open"},
        {"decision", "deny"},
        {"mode", ModeName(policy.mode)},
        {"policy", policy.file.string()},
    };
    // Callers pass either a judgement or a reason. A missed deadline, for instance, gives no
    // categories, a null rule and "deadline" as the fail_decision.
    if (judgement) {
        line["categories"] = CategoriesJson(engine, judgement->categories);
        line["rule"] = RuleJson(engine, judgement->verdict);
        line["cached"] = judgement->cached;
    } else {
        line["categories"] = nlohmann::json::array();
        line["rule"] = nullptr;
        line["fail_decision"] = reason;
    }
    return line;
}

nlohmann::json Agent::Status() const {
    // One engine pointer serves the whole report, so its policy and engine values belong together
    // even if a reload happens meanwhile.
    const std::shared_ptr<Engine> engine = CurrentEngine();
    const Policy& policy = engine->Resolved().Source();
    nlohmann::json watch = nlohmann::json::array();
    for (const auto& mount : policy.watch)
        watch.push_back(mount.string());
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_started).count();
    // The workers value is the number of threads started, not the current policy's setting,
    // because a reload does not start or stop workers.
    return {
        {"pid", m_pid},
        {"uptime_s", uptime},
        {"policy", policy.file.string()},
        {"mode", ModeName(policy.mode)},
        {"default", ActionName(policy.defaultAction)},
        {"fail", ActionName(policy.failAction)},
        {"package", policy.package.string()},
        {"cache", engine->CacheFile().string()},
        {"restored", engine->Restored()},
        {"categories", engine->CategoryCount()},
        {"rules", policy.rules.size()},
        {"watch", watch},
        {"libraries", policy.libraries},
        {"workers", m_workerCount.load()},
        {"queue", policy.queue},
        {"deadline_ms", policy.deadline.count()},
        {"cached_decisions", engine->CachedDecisions()},
        {"counters", m_counters.ToJson()},
        {"log_lines_dropped", m_log.Dropped()},
    };
}

nlohmann::json Agent::Decide(const std::string& path) const {
    const std::shared_ptr<Engine> engine = CurrentEngine();
    const Policy& policy = engine->Resolved().Source();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const fc::host::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return {{"error", "cannot open " + path + ": " + std::strerror(errno)}};
    // Judge needs counters to write to; a local set keeps these queries out of the figures that
    // status reports.
    Counters scratch;
    const Judgement judgement = engine->Judge(fd.Get(), scratch);
    // The decision is what the policy says, the answer is what a process would get: a deny in
    // audit mode shows "deny" and "allow".
    const bool deny = judgement.verdict.action == Action::Deny;
    return {
        {"path", DescriptorPath(fd.Get())},
        {"categories", CategoriesJson(*engine, judgement.categories)},
        {"rule", RuleJson(*engine, judgement.verdict)},
        {"decision", ActionName(judgement.verdict.action)},
        {"mode", ModeName(policy.mode)},
        {"answer", deny && policy.mode == Mode::Enforce ? "deny" : "allow"},
        {"cached", judgement.cached},
    };
}

// Serves both the control socket and the watcher, so failures become a counted error reply instead
// of an exception.
nlohmann::json Agent::Reload() {
    try {
        return SwapIn(ReadPolicy(m_options.policyFile), "reloaded");
    } catch (const std::exception& e) {
        m_counters.failedReloads.fetch_add(1, std::memory_order_relaxed);
        Say(std::string("reload failed, the running policy stays: ") + e.what());
        return {{"error", e.what()}};
    }
}

// Loads the new engine while the running one decides, points the marks at the new
// policy's mounts, then swaps. Events already read finish with the engine they were read
// with. Throws; the running engine stays then.
nlohmann::json Agent::SwapIn(Policy policy, const char* why) {
    // Allows one reload at a time; two at once could choose the same slot and compile into the
    // same file. The engine mutex is taken only for the pointer swap, so events are not held up
    // while the engine loads.
    const std::lock_guard reloading(m_reloadMutex);
    const std::shared_ptr<Engine> running = CurrentEngine();
    const std::filesystem::path slot = OtherSlot(policy.cache, running->CacheFile());
    auto next = std::make_shared<Engine>(std::move(policy), slot,
                                         fc::host::DpkgDatabase::Load(m_options.dpkgRoot));
    const Policy& before = running->Resolved().Source();
    const Policy& after = next->Resolved().Source();
    // Checked after the slow load and before any mark is changed, since stopping may have begun in
    // the meantime.
    if (m_shuttingDown)
        throw std::runtime_error("the agent is stopping");
    if (m_group) {
        CheckMountPoints(after.watch);
        const std::uint64_t oldMask = EventMask(before), newMask = EventMask(after);
        // New marks are added before old ones are removed, so a mount named by both policies is
        // watched throughout.
        m_group->Mark(after.watch, newMask);
        for (const auto& mount : before.watch) {
            const bool kept =
                std::find(after.watch.begin(), after.watch.end(), mount) != after.watch.end();
            if (!kept)
                m_group->Unmark(mount, oldMask);
            else if (oldMask & ~newMask)
                m_group->Unmark(mount, oldMask & ~newMask);
        }
    }
    {
        const std::lock_guard lock(m_engineMutex);
        m_engine = next;
    }
    m_counters.reloads.fetch_add(1, std::memory_order_relaxed);
    Say(std::string(why) + " " + after.file.string() + ": " + std::string(ModeName(after.mode)) +
        " mode, " + std::to_string(after.rules.size()) + " rules, " +
        std::to_string(next->CategoryCount()) + " categories " +
        (next->Restored() ? "restored from " : "compiled into ") + next->CacheFile().string());
    return {{"reloaded", true},
            {"policy", after.file.string()},
            {"restored", next->Restored()},
            {"cache", next->CacheFile().string()}};
}

// Reloads on SIGHUP, and starts a new engine (with an empty decision cache) when the
// package database changed, so that ownership and checksum facts stay true.
void Agent::WatchReloads() {
    auto seen = StatusTime(m_options.dpkgRoot);
    std::unique_lock lock(m_watchMutex);
    while (!m_stopping) {
        // The predicate is checked under the lock before sleeping, so a request made during the
        // previous round is not lost. A timeout also wakes the thread, to look at the package
        // database.
        m_watchWake.wait_for(lock, limits::kPackageDatabasePoll,
                             [this] { return m_stopping || m_reloadRequested; });
        if (m_stopping)
            return;
        // Cleared before the reload starts, so a SIGHUP that arrives during it leads to another
        // round.
        const bool requested = std::exchange(m_reloadRequested, false);
        const auto now = StatusTime(m_options.dpkgRoot);
        if (!requested && now == seen)
            continue;
        // A reload can take long, and the event loop needs this mutex to pass on a SIGHUP.
        lock.unlock();
        // Remembered before the attempt, so a failed reload is not repeated at every poll, while a
        // change made during the load is still noticed next time.
        seen = now;
        if (requested) {
            Reload();
        } else {
            try {
                // Reuses the policy in memory: edits to the policy file take effect only through a
                // requested reload.
                SwapIn(CurrentEngine()->Resolved().Source(), "package database changed; reloaded");
            } catch (const std::exception& e) {
                m_counters.failedReloads.fetch_add(1, std::memory_order_relaxed);
                Say(std::string("cannot reload after a package database change: ") + e.what());
            }
        }
        lock.lock();
    }
}

nlohmann::json Agent::HandleRequest(const nlohmann::json& request) {
    // A missing command reads as an empty string and ends in the unknown command reply.
    const std::string command = request.value("command", "");
    if (command == "status")
        return Status();
    if (command == "decide") {
        // The key is tested first because indexing a const JSON object with a missing key is
        // undefined.
        if (!request.contains("path") || !request["path"].is_string())
            return {{"error", "decide needs a \"path\""}};
        return Decide(request["path"].get<std::string>());
    }
    if (command == "reload")
        return Reload();
    return {{"error", "unknown command \"" + command + "\""}};
}

}  // namespace fcatd
