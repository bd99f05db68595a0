#pragma once
// `audio_start` (main thread), `audio_stop` and `audio_microphones` (worker threads).

#include <memory>

#include "app/command_table.h"
#include "audio/audio_state.h"
#include "audio/capture_backend.h"

namespace ardeno::audio {

void register_audio_commands(ardeno::CommandTable& table, std::shared_ptr<AudioState> state,
                             std::shared_ptr<CaptureBackend> backend);

}  // namespace ardeno::audio

namespace ardeno {
using audio::AudioState;
using audio::CaptureBackend;
using audio::register_audio_commands;
}  // namespace ardeno
