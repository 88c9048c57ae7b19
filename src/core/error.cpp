// Errors and processor faults. A fault handler only classifies the fault and
// jumps to the recovery point; the report is made from there, outside the
// handler, on the run's own stack.
#include "core/error.h"

#include <signal.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "core/recovery.h"
#include "host/host.h"

namespace tarn {

std::uint8_t debugFlag = 0;
Recovery gRecovery;

ErrorContext gErrorContext;

void raiseError(const char* text) {
  if (text) {
    if (Host* host = currentHost()) host->reportError(text);
  }
  gErrorContext.hasHandle = false;
  throw tnEx{text};
}

void raiseMissing(const char* text, int handle) {
  gErrorContext.handle = handle;
  gErrorContext.hasHandle = true;
  raiseError(text);
}

void endQuietly() { throw tnEx{nullptr}; }

void escapeToRecovery(const char* message) {
  if (!gRecovery.active || !pthread_equal(pthread_self(), gRecovery.thread)) throw tnEx{message};
  gRecovery.message = message;
  gRecovery.faultCode = 0;
  gRecovery.active = false;
  freezeDebugFrames();
  siglongjmp(gRecovery.jump, 1);
}

const char* reportOutOfMemory() {
  const char* text = "Out of memory";
  if (Host* host = currentHost()) host->reportError(text);
  return text;
}

const char* reportUnexpectedException() {
  const char* text = faultText(kFaultUnknown);
  if (Host* host = currentHost()) host->reportError(text);
  return text;
}

const char* faultText(std::uint32_t faultCode) {
  switch (faultCode) {
    case kFaultAccessViolation: return "Illegal memory address";
    case kFaultIllegalInstruction: return "Illegal instruction";
    case kFaultIntegerDivideByZero: return "Integer divide by zero";
    case kFaultStackOverflow: return "Stack overflow!";
    default: return "Unknown runtime exception";
  }
}

void seTranslator(std::uint32_t faultCode) { raiseError(faultText(faultCode)); }

namespace {

// SIGTRAP too: a breakpoint (int3) left in compiled code is a fault of the
// program like any other, not a reason to kill the process.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
struct sigaction gPrevious[NSIG];
stack_t gPreviousStack{};
constexpr std::size_t kAltStackSize = 256 * 1024;
void* gAltStack = nullptr;

// The value of a general register by its x86 encoding number.
std::uint32_t registerValue(const mcontext_t& mc, int number) {
  static constexpr int kRegs[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                   REG_UESP, REG_EBP, REG_ESI, REG_EDI};
  return static_cast<std::uint32_t>(mc.gregs[kRegs[number & 7]]);
}

// A divide error is a division by zero or a quotient that does not fit (the
// minimum integer divided by -1). The processor reports both alike, so the
// faulting div/idiv is decoded and its divisor read back.
bool divisorIsZero(const ucontext_t* uc) {
  const mcontext_t& mc = uc->uc_mcontext;
  const auto* ip = reinterpret_cast<const std::uint8_t*>(mc.gregs[REG_EIP]);
  bool operand16 = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t b = *ip;
    if (b == 0x66) {
      operand16 = true;
    } else if (!(b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 || b == 0x3E ||
                 b == 0x26)) {
      break;
    }
    ++ip;
  }
  const std::uint8_t opcode = *ip++;
  if (opcode != 0xF6 && opcode != 0xF7) return true;
  const std::uint8_t modrm = *ip++;
  const int mod = modrm >> 6;
  const int rm = modrm & 7;
  std::uint32_t divisor;
  if (mod == 3) {
    divisor = registerValue(mc, rm);
  } else {
    std::uint32_t address = 0;
    if (rm == 4) {
      const std::uint8_t sib = *ip++;
      const int scale = sib >> 6;
      const int index = (sib >> 3) & 7;
      const int base = sib & 7;
      if (index != 4) address += registerValue(mc, index) << scale;
      if (base == 5 && mod == 0) {
        std::int32_t disp;
        std::memcpy(&disp, ip, 4);
        ip += 4;
        address += static_cast<std::uint32_t>(disp);
      } else {
        address += registerValue(mc, base);
      }
    } else if (rm == 5 && mod == 0) {
      std::int32_t disp;
      std::memcpy(&disp, ip, 4);
      ip += 4;
      address = static_cast<std::uint32_t>(disp);
    } else {
      address = registerValue(mc, rm);
    }
    if (mod == 1) {
      address += static_cast<std::uint32_t>(static_cast<std::int8_t>(*ip));
    } else if (mod == 2) {
      std::int32_t disp;
      std::memcpy(&disp, ip, 4);
      address += static_cast<std::uint32_t>(disp);
    }
    // The processor fetched this operand without a page fault, so it is readable.
    std::memcpy(&divisor, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), 4);
  }
  if (opcode == 0xF6) return (divisor & 0xFF) == 0;
  if (operand16) return (divisor & 0xFFFF) == 0;
  return divisor == 0;
}

bool isStackOverflow(std::uintptr_t address, const ucontext_t* uc) {
  const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_UESP]);
  const std::uintptr_t distance = address > sp ? address - sp : sp - address;
  if (distance < 64 * 1024) return true;
  // Beyond the lowest page the stack may grow to, within the guard gap.
  return gRecovery.stackLow != 0 && address < gRecovery.stackLow + 4096 &&
         address + 1024 * 1024 >= gRecovery.stackLow;
}

std::uint32_t classify(int sig, const siginfo_t* info, const ucontext_t* uc) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      // Only a fault on an address is an access violation. The kernel sends
      // SIGSEGV with SI_KERNEL and no address for a general-protection fault
      // (hlt and other privileged instructions, a software interrupt the
      // program may not raise) and for the overflow trap of into.
      if (info->si_code <= 0 || info->si_code == SI_KERNEL) return kFaultUnknown;
      return isStackOverflow(reinterpret_cast<std::uintptr_t>(info->si_addr), uc)
                 ? kFaultStackOverflow
                 : kFaultAccessViolation;
    case SIGILL:
      return kFaultIllegalInstruction;
    case SIGFPE:
      if (info->si_code == FPE_INTDIV) {
        return divisorIsZero(uc) ? kFaultIntegerDivideByZero : kFaultIntegerOverflow;
      }
      if (info->si_code == FPE_INTOVF) return kFaultIntegerOverflow;
      return kFaultUnknown;
    default:
      return kFaultUnknown;
  }
}

void faultHandler(int sig, siginfo_t* info, void* context) {
  if (!gRecovery.active || !pthread_equal(pthread_self(), gRecovery.thread)) {
    // Not a fault of the running program: let the previous disposition have
    // it when the instruction faults again. A trap (int3, into) has already
    // stepped past its instruction and would not come again, so it is
    // raised anew; it arrives once this handler returns.
    sigaction(sig, &gPrevious[sig], nullptr);
    if (sig == SIGTRAP || info->si_code == SI_KERNEL) raise(sig);
    return;
  }
  gRecovery.active = false;
  gRecovery.message = nullptr;
  gRecovery.faultCode = classify(sig, info, static_cast<const ucontext_t*>(context));
  freezeDebugFrames();
  siglongjmp(gRecovery.jump, 2);
}

}  // namespace

void installFaultHandlers() {
  // A write to a pipe whose reader has gone (standard error of a debug host
  // that is piped into a launcher which exited) must fail like any other
  // write, not end the process with the program's files unwritten. It stays
  // ignored after the run: the host's own last writes are just as exposed.
  signal(SIGPIPE, SIG_IGN);

  if (!gAltStack) gAltStack = std::malloc(kAltStackSize);
  stack_t altStack{};
  altStack.ss_sp = gAltStack;
  altStack.ss_size = kAltStackSize;
  altStack.ss_flags = 0;
  sigaltstack(&altStack, &gPreviousStack);

  struct sigaction action {};
  action.sa_sigaction = faultHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, &gPrevious[sig]);

  gRecovery.thread = pthread_self();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
      gRecovery.stackLow = reinterpret_cast<std::uintptr_t>(address);
      gRecovery.stackHigh = gRecovery.stackLow + size;
    }
    pthread_attr_destroy(&attr);
  }
}

void uninstallFaultHandlers() {
  for (int sig : kSignals) sigaction(sig, &gPrevious[sig], nullptr);
  sigaltstack(&gPreviousStack, nullptr);
}

}  // namespace tarn
