#pragma once
// `audio_start` (main thread), `audio_stop` and `audio_microphones` (worker threads), and the
// app list: `audio_apps_watch` (main thread) sends the apps that play sound on its `apps` channel
// now and whenever they change, until `audio_apps_unwatch` (worker thread) or the page's end.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "audio/audio_state.h"
#include "audio/capture_backend.h"

namespace ardeno::audio {

// Looks icon names up and hands `done` the `data:` URL of each one found; `done` may run later
// and on another thread. Without one, apps are listed without icons.
using AppIconLookup = std::function<void(std::vector<std::string> icon_names,
                                         std::function<void(std::map<std::string, std::string> icons)> done)>;

void register_audio_commands(ardeno::CommandTable& table, std::shared_ptr<AudioState> state,
                             std::shared_ptr<CaptureBackend> backend, AppIconLookup icons = {});

}  // namespace ardeno::audio

namespace ardeno {
using audio::AppIconLookup;
using audio::AudioState;
using audio::CaptureBackend;
using audio::register_audio_commands;
}  // namespace ardeno
