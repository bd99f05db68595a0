// Level normalisation of the recognizer's input.
#include "speech/level_normalizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ardeno::speech {

namespace {

constexpr int kFrameSamples = 160;  // 10 ms at 16 kHz
constexpr double kFullScale = 32767;
// The clean voices the recognizer hears best average -28 to -18 dBFS over their speech frames.
// Louder speech is left as it is: turning it down changed what reverberant rooms were heard as.
constexpr double kLowestTrainedDb = -30;
// A whisper across the room is still lifted to the range; a hiss is never mistaken for a voice.
constexpr double kMaxGainDb = 30;
constexpr double kQuietestSpeechDb = -75;
// Speech rises this far above the noise floor; steady noise wanders a few dB around it.
constexpr double kSpeechAboveFloorDb = 12;
// The floor follows a quieter frame at once and creeps up after a louder room.
constexpr double kFloorRiseDbPerFrame = 0.02;
// About a second of speech sets the level; the first words count in full, and the gain waits
// for a few syllables' worth.
constexpr long kLevelFrames = 100;
constexpr long kFirstSpeechFrames = 30;
// 50 dB a second: a new speaker settles within the first word, a syllable does not pump.
constexpr double kGainStepDbPerFrame = 0.5;
constexpr double kSilentDb = -120;

double to_db(double energy_per_sample) {
  return energy_per_sample <= 0 ? kSilentDb
                                : std::max(kSilentDb, 10 * std::log10(energy_per_sample / (kFullScale * kFullScale)));
}

}  // namespace

void LevelNormalizer::process(std::span<int16_t> samples) {
  double gain = 0;
  // Looks ahead to the end of the block: a peak lowers the gain from the block's start, so the
  // waveform is scaled, never flattened.
  const auto limit = [&](std::size_t from) {
    int peak = 0;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    gain = std::pow(10.0, gain_db_ / 20);
    if (gain > 1 && peak * gain > kFullScale) {
      gain = kFullScale / peak;
      gain_db_ = 20 * std::log10(gain);
    }
  };
  limit(0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double in = samples[i];
    frame_energy_ += in * in;
    samples[i] = static_cast<int16_t>(std::clamp(std::lround(in * gain), -32767L, 32767L));
    if (++frame_samples_ == kFrameSamples) {
      end_frame();
      limit(i + 1);
    }
  }
}

void LevelNormalizer::end_frame() {
  const double level_db = to_db(frame_energy_ / frame_samples_);
  frame_energy_ = 0;
  frame_samples_ = 0;
  if (!any_frame_ || level_db < noise_floor_db_) {
    noise_floor_db_ = level_db;
    any_frame_ = true;
  } else {
    noise_floor_db_ += kFloorRiseDbPerFrame;
  }
  if (level_db < kQuietestSpeechDb || level_db < noise_floor_db_ + kSpeechAboveFloorDb) return;
  ++speech_frames_;
  // Averaged as power, not as decibels: the vowels carry a voice's level, and its quiet
  // consonants and fading ends would otherwise pull it tens of decibels down.
  const double power = std::pow(10.0, level_db / 10);
  speech_power_ += (power - speech_power_) / static_cast<double>(std::min(speech_frames_, kLevelFrames));
  if (speech_frames_ < kFirstSpeechFrames) return;
  const double target_db = std::clamp(kLowestTrainedDb - 10 * std::log10(speech_power_), 0.0, kMaxGainDb);
  gain_db_ += std::clamp(target_db - gain_db_, -kGainStepDbPerFrame, kGainStepDbPerFrame);
}

}  // namespace ardeno::speech
