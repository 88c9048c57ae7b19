// A run's worth of state for the storage tests: a host on the null platform,
// the string pools, the stream, filesystem and bank modules, and a fresh
// temporary directory. Commands are called through their registered entries,
// as compiled code calls them; an error comes back as tnEx.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "core/modules.h"
#include "host/host.h"
#include "support/recording_debugger.h"
#include "support/registered_commands.h"

namespace tarn::testing {

// Each test gets newly created modules and a directory named after the process id and the test, so
// concurrent runs and different tests never share files.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Selected before Host::make so the host is built on the null platform; TearDown resets the
    // selection to empty.
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    // Clears the string pools before the modules are created, so a test's count of outstanding
    // strings starts from zero.
    resetStrings();
    // Debug checks start off; tests of the handle and size checks set debugFlag to 1 themselves.
    debugFlag = 0;
    // Created stream, filesystem, bank; TearDown destroys them in the reverse order.
    ASSERT_TRUE(stream_create());
    ASSERT_TRUE(filesystem_create());
    ASSERT_TRUE(bank_create());
    dir_ = std::filesystem::temp_directory_path() /
           ("tarn-storage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a previous run left under the same pid and test name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Saved so TearDown can restore it after a test changes directory with ChangeDir.
    savedCwd_ = std::filesystem::current_path();
  }

  void TearDown() override {
    // Reset before the modules are destroyed, so their teardown runs with debug checks off.
    debugFlag = 0;
    bank_destroy();
    filesystem_destroy();
    stream_destroy();
    // Strings go after the modules and before the host, which is destroyed last.
    freeAllStrings();
    Host::destroy(host_);
    selectHostPlatform("");
    // The working directory is restored before dir_ is removed, since a test may have left it
    // inside dir_.
    std::filesystem::current_path(savedCwd_);
    std::filesystem::remove_all(dir_);
  }

  // A path inside the test's directory.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The command given this string is expected to release it, as the WriteLayout tests check with
  // activeStrings.
  static tnStr* str(const std::string& text) { return newString(text); }
  // Applied to each string a command returns, so the outstanding count can end at zero.
  static std::string take(tnStr* s) { return takeString(s); }

  static Bytes fileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as binary; a file that cannot be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void writeBytes(const std::string& file, const Bytes& bytes) {
    // trunc discards earlier content, so a test can rewrite the same path each round.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  std::filesystem::path dir_;
  std::filesystem::path savedCwd_;
};

// The commands by signature, as tests use them.
struct Commands {
  // Each entry is looked up by its registered signature: a leading % marks an int result, # a
  // float and $ a string, with none for void; parameters carry the same marks, and =N gives a
  // default.
  int (*Eof)(int) = command<int (*)(int)>("%Eof%stream");
  int (*ReadAvail)(int) = command<int (*)(int)>("%ReadAvail%stream");
  int (*ReadByte)(int) = command<int (*)(int)>("%ReadByte%stream");
  int (*ReadShort)(int) = command<int (*)(int)>("%ReadShort%stream");
  int (*ReadInt)(int) = command<int (*)(int)>("%ReadInt%stream");
  float (*ReadFloat)(int) = command<float (*)(int)>("#ReadFloat%stream");
  tnStr* (*ReadString)(int) = command<tnStr* (*)(int)>("$ReadString%stream");
  tnStr* (*ReadLine)(int) = command<tnStr* (*)(int)>("$ReadLine%stream");
  void (*WriteByte)(int, int) = command<void (*)(int, int)>("WriteByte%stream%byte");
  void (*WriteShort)(int, int) = command<void (*)(int, int)>("WriteShort%stream%short");
  void (*WriteInt)(int, int) = command<void (*)(int, int)>("WriteInt%stream%int");
  void (*WriteFloat)(int, float) = command<void (*)(int, float)>("WriteFloat%stream#float");
  void (*WriteString)(int, tnStr*) = command<void (*)(int, tnStr*)>("WriteString%stream$string");
  void (*WriteLine)(int, tnStr*) = command<void (*)(int, tnStr*)>("WriteLine%stream$string");
  // The =16384 default exists only in the signature; a call through this pointer always passes all
  // three arguments.
  void (*CopyStream)(int, int, int) =
      command<void (*)(int, int, int)>("CopyStream%src_stream%dest_stream%buffer_size=16384");

  int (*OpenFile)(tnStr*) = command<int (*)(tnStr*)>("%OpenFile$filename");
  int (*ReadFile)(tnStr*) = command<int (*)(tnStr*)>("%ReadFile$filename");
  int (*WriteFile)(tnStr*) = command<int (*)(tnStr*)>("%WriteFile$filename");
  void (*CloseFile)(int) = command<void (*)(int)>("CloseFile%file_stream");
  int (*FilePos)(int) = command<int (*)(int)>("%FilePos%file_stream");
  int (*SeekFile)(int, int) = command<int (*)(int, int)>("%SeekFile%file_stream%pos");
  int (*ReadDir)(tnStr*) = command<int (*)(tnStr*)>("%ReadDir$dirname");
  void (*CloseDir)(int) = command<void (*)(int)>("CloseDir%dir");
  tnStr* (*NextFile)(int) = command<tnStr* (*)(int)>("$NextFile%dir");
  tnStr* (*CurrentDir)() = command<tnStr* (*)()>("$CurrentDir");
  void (*ChangeDir)(tnStr*) = command<void (*)(tnStr*)>("ChangeDir$dir");
  void (*CreateDir)(tnStr*) = command<void (*)(tnStr*)>("CreateDir$dir");
  void (*DeleteDir)(tnStr*) = command<void (*)(tnStr*)>("DeleteDir$dir");
  int (*FileSize)(tnStr*) = command<int (*)(tnStr*)>("%FileSize$file");
  int (*FileType)(tnStr*) = command<int (*)(tnStr*)>("%FileType$file");
  void (*CopyFile)(tnStr*, tnStr*) = command<void (*)(tnStr*, tnStr*)>("CopyFile$file$to");
  void (*DeleteFile)(tnStr*) = command<void (*)(tnStr*)>("DeleteFile$file");

  // The size defaults to 0 in the signature; calls here always pass one.
  int (*CreateBank)(int) = command<int (*)(int)>("%CreateBank%size=0");
  void (*FreeBank)(int) = command<void (*)(int)>("FreeBank%bank");
  int (*BankSize)(int) = command<int (*)(int)>("%BankSize%bank");
  void (*ResizeBank)(int, int) = command<void (*)(int, int)>("ResizeBank%bank%size");
  void (*CopyBank)(int, int, int, int, int) =
      command<void (*)(int, int, int, int, int)>("CopyBank%src_bank%src_offset%dest_bank%dest_offset%count");
  int (*PeekByte)(int, int) = command<int (*)(int, int)>("%PeekByte%bank%offset");
  int (*PeekShort)(int, int) = command<int (*)(int, int)>("%PeekShort%bank%offset");
  int (*PeekInt)(int, int) = command<int (*)(int, int)>("%PeekInt%bank%offset");
  float (*PeekFloat)(int, int) = command<float (*)(int, int)>("#PeekFloat%bank%offset");
  void (*PokeByte)(int, int, int) = command<void (*)(int, int, int)>("PokeByte%bank%offset%value");
  void (*PokeShort)(int, int, int) = command<void (*)(int, int, int)>("PokeShort%bank%offset%value");
  void (*PokeInt)(int, int, int) = command<void (*)(int, int, int)>("PokeInt%bank%offset%value");
  void (*PokeFloat)(int, int, float) = command<void (*)(int, int, float)>("PokeFloat%bank%offset#value");
  // ReadBytes and WriteBytes move count bytes between a bank at offset and a stream, returning an
  // int that the fuzz test compares between file and memory streams.
  int (*ReadBytes)(int, int, int, int) = command<int (*)(int, int, int, int)>("%ReadBytes%bank%file%offset%count");
  int (*WriteBytes)(int, int, int, int) =
      command<int (*)(int, int, int, int)>("%WriteBytes%bank%file%offset%count");
};

}  // namespace tarn::testing
