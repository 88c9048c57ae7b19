// tarn-mod: links gcc -m32 relocatable objects into a Tarn module image.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "embedded.h"
#include "module_builder.h"

namespace {

// Exit status 2 marks a command line that was refused, 1 any failure after the arguments were
// accepted.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: tarn-mod [--entry NAME] OBJECT... -o MODULE\n"
    "       tarn-mod --dump MODULE\n"
    "\n"
    "Links i386 ELF relocatable objects (gcc -m32 -c) into a module image.\n"
    "Names the objects use but do not define must be runtime commands or\n"
    "support routines, or routines gcc calls on its own (memcpy, memset,\n"
    "64-bit division, the stack protector's), which tarn-mod adds as needed.\n"
    "  -o MODULE      write the module image to MODULE\n"
    "  --entry NAME   start execution at global function NAME (default: main)\n"
    "  --keep-unresolved\n"
    "                 leave any other name for the runtime to resolve at start\n"
    "  --dump MODULE  print the tables of an existing module image\n"
    "  -h, --help     show this text\n";

// Every failure in reading, building or writing ends up as one of these; main prints what() after
// the "tarn-mod: " prefix, one prefix per line of the message.
class ToolError : public std::exception {
public:
    explicit ToolError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Reads errno, so it has to run straight after the failing call and before any close or unlink
// that could change errno; the callers below build their message first for that reason.
std::string systemError(const std::string& action, const std::string& path) {
    return "cannot " + action + " '" + path + "': " + std::strerror(errno);
}

// Reads the whole file in 64 KiB pieces until read returns 0, and retries when a signal interrupts
// a read. The descriptor is closed on success and on failure; any error is thrown as a ToolError
// naming the path.
std::vector<std::uint8_t> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ToolError(systemError("open", path));
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Built before close, so the message reports the read's errno and not the close's.
            const std::string message = systemError("read", path);
            ::close(fd);
            throw ToolError(message);
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

// write may take fewer bytes than asked, so this loops on what is left and retries on EINTR. It
// returns false on any other error and leaves errno set for systemError; an empty vector returns
// true without writing anything.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes through a temporary file and renames it into place, so a failure
// never leaves a truncated module that a later step could mistake for good.
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    struct stat info {};
    // A path that does not exist yet makes stat fail, which leads to the temporary-file route
    // below.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Devices and pipes (e.g. /dev/null) cannot be replaced by rename.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            throw ToolError(systemError("open", path));
        }
        const bool ok = writeAll(fd, bytes);
        const std::string message = ok ? "" : systemError("write", path);
        ::close(fd);
        if (!ok) {
            throw ToolError(message);
        }
        return;
    }
    // The pid keeps two runs that write the same output apart, and O_EXCL makes an existing file
    // of that name an error ("cannot create") rather than something to overwrite.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw ToolError(systemError("create", path));
    }
    if (!writeAll(fd, bytes)) {
        const std::string message = systemError("write", path);
        ::close(fd);
        ::unlink(temporary.c_str());
        throw ToolError(message);
    }
    // close can report a write error that write itself did not, so its result decides whether the
    // module is kept.
    if (::close(fd) != 0) {
        const std::string message = systemError("write", path);
        ::unlink(temporary.c_str());
        throw ToolError(message);
    }
    // The temporary file sits in the same directory as the target, so rename puts the complete
    // module in place in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string message = systemError("create", path);
        ::unlink(temporary.c_str());
        throw ToolError(message);
    }
}

struct Arguments {
    std::vector<std::string> objects;
    std::string output;
    // Kept apart from output so that "-o" followed by "-ofile" is caught as a duplicate, and an
    // empty "-o" value is told apart from no -o at all.
    bool hasOutput = false;
    std::string dump;
    bool hasDump = false;
    bool help = false;
    bool keepUnresolved = false;
    tarn::mod::BuildOptions options;
};

class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

// Arguments that do not start with '-', a bare "-", and everything after "--" are objects.
// "-oPATH" and "--entry=NAME" are the attached forms. Checks run in order: help, then --dump
// alone, then objects, output and entry. So "a.o -o" throws "option -o needs a value", and "--dump
// m a.o" is refused.
Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    auto valueOf = [&](int& i, std::string_view option) -> std::string {
        if (i + 1 >= argc) {
            throw UsageError("option " + std::string(option) + " needs a value");
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            args.objects.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "-o") {
            if (args.hasOutput) {
                throw UsageError("-o given more than once");
            }
            args.output = valueOf(i, arg);
            args.hasOutput = true;
        } else if (arg.starts_with("-o")) {
            if (args.hasOutput) {
                throw UsageError("-o given more than once");
            }
            args.output = arg.substr(2);
            args.hasOutput = true;
        } else if (arg == "--entry") {
            args.options.entry = valueOf(i, arg);
        } else if (arg.starts_with("--entry=")) {
            args.options.entry = arg.substr(8);
        } else if (arg == "--keep-unresolved") {
            args.keepUnresolved = true;
        } else if (arg == "--dump") {
            args.dump = valueOf(i, arg);
            args.hasDump = true;
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (args.help) {
        return args;
    }
    if (args.hasDump) {
        if (!args.objects.empty() || args.hasOutput) {
            throw UsageError("--dump takes only the module to print");
        }
        return args;
    }
    if (args.objects.empty()) {
        throw UsageError("no object files given");
    }
    if (!args.hasOutput || args.output.empty()) {
        throw UsageError("no output file given (use -o MODULE)");
    }
    // Only an explicit "--entry=" with nothing after it or "--entry ''" leaves the name empty
    // here.
    if (args.options.entry.empty()) {
        throw UsageError("--entry needs a symbol name");
    }
    return args;
}

// For --dump, parses and prints an existing image. Otherwise every object is read before anything
// is built, so an unreadable path fails early. Errors are thrown, and no output file is touched
// until buildModule has succeeded.
int run(const Arguments& args) {
    if (args.hasDump) {
        const std::vector<std::uint8_t> bytes = readFile(args.dump);
        const tarn::mod::ModuleImage image = tarn::mod::parseModule(bytes);
        std::fputs(tarn::mod::describeModule(image).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitError;
    }
    std::vector<tarn::mod::ObjectFile> objects;
    objects.reserve(args.objects.size());
    for (const std::string& path : args.objects) {
        objects.push_back({path, readFile(path)});
    }
    // The routines gcc calls on its own come from the helpers; every other
    // name must be the runtime's.
    tarn::mod::BuildOptions options = args.options;
    for (const tarn::mod::EmbeddedObject& helper : tarn::mod::helperObjects()) {
        // The "helper " prefix tells embedded objects apart from the user's files in any message
        // that names an object.
        options.helpers.push_back(
            {std::string("helper ") + helper.name,
             std::vector<std::uint8_t>(helper.bytes, helper.bytes + helper.size)});
    }
    // An engaged set lists what the runtime resolves; with --keep-unresolved the optional stays
    // empty, and any other name is left for the runtime at start.
    if (!args.keepUnresolved) {
        options.runtimeNames.emplace();
        for (const char* name : tarn::mod::runtimeLinkNames()) {
            options.runtimeNames->insert(name);
        }
    }
    const tarn::mod::ModuleImage image = tarn::mod::buildModule(objects, options);
    writeFileAtomically(args.output, tarn::mod::serializeModule(image));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    try {
        // An unknown option throws before help is checked, so "-h --bogus" exits with 2 and does
        // not show the help text.
        args = parseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tarn-mod: %s\n%s", error.what(), kUsage);
        return kExitUsage;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Any other std::exception also lands here with its message, including one thrown by the
    // standard library.
    try {
        return run(args);
    } catch (const std::exception& error) {
        // A message of several lines (one per unresolved name) gets the
        // prefix on each.
        std::string_view text = error.what();
        // Prints each line of the message with the prefix: "a\nb" gives two prefixed lines. A
        // message that ends in '\n' gives a last line holding only the prefix.
        for (;;) {
            const std::size_t end = text.find('\n');
            std::fprintf(stderr, "tarn-mod: %.*s\n", static_cast<int>(text.substr(0, end).size()),
                         text.data());
            if (end == std::string_view::npos) {
                break;
            }
            text.remove_prefix(end + 1);
        }
        return kExitError;
    }
}
