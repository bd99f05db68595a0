#pragma once
// The virtual microphone's commands. `voice_open` (worker thread) creates "Ardeno voice" and
// reports on its `events` channel ("drained" {seq}, "ended" {detail}); `voice_play` and
// `voice_flush` (main thread, so that they keep the page's order) hand it the page's voice;
// `voice_own_voice` (worker thread) mixes my own microphone into it, quieter, or takes it out;
// `voice_close` (worker thread) removes it, my own voice first. One device at a time; it never outlives the page
// that opened it, nor the program. Registering removes what a crashed copy left, off the caller's
// thread.

#include <memory>

#include "app/command_table.h"
#include "audio/voice_backend.h"

namespace ardeno::audio {

void register_voice_commands(ardeno::CommandTable& table, std::shared_ptr<VoiceBackend> backend);

// The page's base64 text decoded into s16le samples; nothing when it is not base64 of whole samples.
std::optional<std::vector<std::int16_t>> decode_voice_samples(std::string_view base64);

}  // namespace ardeno::audio

namespace ardeno {
using audio::register_voice_commands;
}  // namespace ardeno
