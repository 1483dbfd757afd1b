#include "platform/mapping_fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

#include <atomic>

#include "framework/check.h"
#include "oqa/result.h"

namespace fc::storage {

namespace {

// Initial-exec TLS: the handler reads it, and the general-dynamic model may allocate on a
// thread's first access, which a signal handler must not do.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* t_faultTarget = nullptr;

// The SIGBUS disposition found when ours was installed; written once, before our handler
// can run.
struct sigaction& PreviousBusAction() noexcept {
    static struct sigaction previous {};
    return previous;
}

void ForwardToPreviousHandler(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = PreviousBusAction();
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN && info && info->si_code <= 0)
        return;  // sent by kill
    if (previous.sa_handler == SIG_IGN || previous.sa_handler == SIG_DFL) {
        // A real fault cannot be ignored: fall back to the default action, as the process
        // would have without us.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* target = t_faultTarget) {
        t_faultTarget = nullptr;
        siglongjmp(*target, 1);
    }
    ForwardToPreviousHandler(signal, info, context);
}

// Our SIGBUS handler for as long as this copy of the code is loaded. When the module that
// holds it is unloaded (its statics are destroyed at dlclose), the handler found before
// ours goes back in place: a disposition left pointing into unmapped code would turn the
// next SIGBUS of the process, guarded or not, into a jump to nowhere.
class BusHandlerInstallation {
public:
    BusHandlerInstallation() noexcept {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER keeps SIGBUS unblocked inside the handler, so leaving it by siglongjmp
        // without restoring the mask (which would cost a system call per copy) leaves the
        // thread's mask exactly as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        m_installed = ::sigaction(SIGBUS, &action, &PreviousBusAction()) == 0;
    }
    ~BusHandlerInstallation() {
        struct sigaction current {};
        // Only while ours is still the handler: one installed after it chains to ours.
        if (m_installed && ::sigaction(SIGBUS, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError)
            ::sigaction(SIGBUS, &PreviousBusAction(), nullptr);
    }
    BusHandlerInstallation(const BusHandlerInstallation&) = delete;
    BusHandlerInstallation& operator=(const BusHandlerInstallation&) = delete;

private:
    bool m_installed = false;
};

void InstallHandlerOnce() noexcept {
    static const BusHandlerInstallation installation;
}

}  // namespace

namespace detail {

bool GuardedCopy(void* destination, const void* source, std::size_t size) noexcept {
    InstallHandlerOnce();
    sigjmp_buf* const outer = t_faultTarget;
    sigjmp_buf target;
    if (sigsetjmp(target, 0) != 0) {
        t_faultTarget = outer;
        return false;
    }
    t_faultTarget = &target;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(destination, source, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_faultTarget = outer;
    return true;
}

}  // namespace detail

void CopyFromMappedMemory(void* destination, const void* mapped, std::size_t size) {
    if (size == 0)
        return;
    if (!detail::GuardedCopy(destination, mapped, size))
        OQA_THROW_CODE(oqa::eMemoryMappingFailed);
}

void CopyToMappedMemory(void* mapped, const void* source, std::size_t size) {
    if (size == 0)
        return;
    if (!detail::GuardedCopy(mapped, source, size))
        OQA_THROW_CODE(oqa::eMemoryMappingFailed);
}

}  // namespace fc::storage
