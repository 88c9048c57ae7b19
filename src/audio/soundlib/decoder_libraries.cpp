// The functions of the MIDI synthesiser (fluidsynth) and of the tracker
// module player (libopenmpt) that the decoders call, as stand-ins under the
// libraries' own names: the executable is not linked against either
// library, which is opened the first time a program loads a song of its
// kind. Each stand-in has the library's signature (the library's header
// declares it, so a difference does not compile) and calls the library's
// function. Should a library be missing, the functions that make objects
// give none (the decoder then refuses the song, as for a damaged file) and
// the others do nothing, as they are never reached without an object.
#include <fluidsynth.h>
#include <libopenmpt/libopenmpt.h>

#include "audio/soundlib/lazy_library.h"

namespace {

using tarn::soundlib::LazyLibrary;

// The libraries' file names: the sonames the build was made against.
LazyLibrary& synthesiser() {
  static LazyLibrary library("libfluidsynth.so.3");
  return library;
}

LazyLibrary& modulePlayer() {
  static LazyLibrary library("libopenmpt.so.0");
  return library;
}

template <typename F>
F lookUp(LazyLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.function(name));
}

}  // namespace

// The function of the library, looked up once per name.
#define TARN_FORWARD(library, result, name, params, args, fallback) \
  extern "C" result name params {                                   \
    static const auto real = lookUp<decltype(&name)>(library(), #name); \
    if (!real) return fallback;                                     \
    return real args;                                               \
  }
#define TARN_FORWARD_VOID(library, name, params, args)              \
  extern "C" void name params {                                     \
    static const auto real = lookUp<decltype(&name)>(library(), #name); \
    if (real) real args;                                            \
  }

TARN_FORWARD(synthesiser, fluid_settings_t*, new_fluid_settings, (void), (), nullptr)
TARN_FORWARD_VOID(synthesiser, delete_fluid_settings, (fluid_settings_t * settings), (settings))
TARN_FORWARD(synthesiser, int, fluid_settings_setint, (fluid_settings_t * settings, const char* name, int val),
             (settings, name, val), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_settings_setnum, (fluid_settings_t * settings, const char* name, double val),
             (settings, name, val), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_settings_setstr,
             (fluid_settings_t * settings, const char* name, const char* str), (settings, name, str), FLUID_FAILED)
TARN_FORWARD(synthesiser, fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings), nullptr)
TARN_FORWARD_VOID(synthesiser, delete_fluid_synth, (fluid_synth_t * synth), (synth))
TARN_FORWARD(synthesiser, int, fluid_synth_sfload, (fluid_synth_t * synth, const char* filename, int reset_presets),
             (synth, filename, reset_presets), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_synth_system_reset, (fluid_synth_t * synth), (synth), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_synth_write_float,
             (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff, int rincr),
             (synth, len, lout, loff, lincr, rout, roff, rincr), FLUID_FAILED)
TARN_FORWARD(synthesiser, fluid_player_t*, new_fluid_player, (fluid_synth_t * synth), (synth), nullptr)
TARN_FORWARD_VOID(synthesiser, delete_fluid_player, (fluid_player_t * player), (player))
TARN_FORWARD(synthesiser, int, fluid_player_add_mem, (fluid_player_t * player, const void* buffer, size_t len),
             (player, buffer, len), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_player_play, (fluid_player_t * player), (player), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_player_stop, (fluid_player_t * player), (player), FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_player_set_loop, (fluid_player_t * player, int loop), (player, loop),
             FLUID_FAILED)
TARN_FORWARD(synthesiser, int, fluid_player_get_status, (fluid_player_t * player), (player), FLUID_PLAYER_DONE)
TARN_FORWARD(synthesiser, int, fluid_player_get_current_tick, (fluid_player_t * player), (player), 0)
TARN_FORWARD(synthesiser, int, fluid_player_get_total_ticks, (fluid_player_t * player), (player), 0)
TARN_FORWARD(synthesiser, fluid_log_function_t, fluid_set_log_function,
             (int level, fluid_log_function_t fun, void* data), (level, fun, data), nullptr)

TARN_FORWARD(modulePlayer, openmpt_module*, openmpt_module_create_from_memory2,
             (const void* filedata, size_t filesize, openmpt_log_func logfunc, void* loguser,
              openmpt_error_func errfunc, void* erruser, int* error, const char** error_message,
              const openmpt_module_initial_ctl* ctls),
             (filedata, filesize, logfunc, loguser, errfunc, erruser, error, error_message, ctls), nullptr)
TARN_FORWARD_VOID(modulePlayer, openmpt_module_destroy, (openmpt_module * mod), (mod))
TARN_FORWARD(modulePlayer, const char*, openmpt_module_get_metadata, (openmpt_module * mod, const char* key),
             (mod, key), nullptr)
TARN_FORWARD_VOID(modulePlayer, openmpt_free_string, (const char* str), (str))
TARN_FORWARD(modulePlayer, size_t, openmpt_module_read_interleaved_float_stereo,
             (openmpt_module * mod, int32_t samplerate, size_t count, float* interleaved_stereo),
             (mod, samplerate, count, interleaved_stereo), 0)
TARN_FORWARD(modulePlayer, double, openmpt_module_set_position_seconds, (openmpt_module * mod, double seconds),
             (mod, seconds), 0.0)
TARN_FORWARD(modulePlayer, int, openmpt_module_set_repeat_count, (openmpt_module * mod, int32_t repeat_count),
             (mod, repeat_count), 0)
TARN_FORWARD_VOID(modulePlayer, openmpt_log_func_silent, (const char* message, void* user), (message, user))
TARN_FORWARD(modulePlayer, int, openmpt_error_func_ignore, (int error, void* user), (error, user),
             OPENMPT_ERROR_FUNC_RESULT_NONE)
