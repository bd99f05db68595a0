// Level normalisation of the recognizer's input, on synthetic syllables and noise.
#include "speech/level_normalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace ardeno::speech {
namespace {

constexpr int kRate = 16000;

// Syllables: 200 ms of a warbling tone swelling and fading, at `level_db` (RMS over the syllable,
// dBFS), then 100 ms of silence. Like speech, most of its frames are far below its level.
std::vector<int16_t> syllables(double level_db, double seconds) {
  std::vector<int16_t> out(static_cast<std::size_t>(seconds * kRate));
  // The mean of sin^4 over a syllable is 3/8.
  const double amplitude = 32767 * std::sqrt(2.0) * std::pow(10.0, level_db / 20) / std::sqrt(3.0 / 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double in_syllable = std::fmod(t, 0.3);
    if (in_syllable >= 0.2) continue;
    const double swell = std::pow(std::sin(std::numbers::pi * in_syllable / 0.2), 2);
    const double hz = 180 + 40 * std::sin(2 * std::numbers::pi * 3 * t);
    out[i] = static_cast<int16_t>(
        std::clamp(std::lround(amplitude * swell * std::sin(2 * std::numbers::pi * hz * t)), -32767L, 32767L));
  }
  return out;
}

std::vector<int16_t> noise(double level_db, double seconds, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, 32767 * std::pow(10.0, level_db / 20));
  std::vector<int16_t> out(static_cast<std::size_t>(seconds * kRate));
  for (auto& s : out) s = static_cast<int16_t>(std::clamp(std::lround(gauss(random)), -32767L, 32767L));
  return out;
}

// RMS level of the samples that are not silent, in dBFS.
double speech_level_db(const std::vector<int16_t>& x, std::size_t from) {
  double sum = 0;
  long n = 0;
  for (std::size_t i = from; i < x.size(); ++i)
    if (x[i] != 0) {
      sum += static_cast<double>(x[i]) * x[i];
      ++n;
    }
  return 10 * std::log10(sum / static_cast<double>(n) / (32767.0 * 32767.0));
}

std::vector<int16_t> normalized(std::vector<int16_t> x, std::size_t block = 320) {
  LevelNormalizer normalizer;
  for (std::size_t at = 0; at < x.size(); at += block)
    normalizer.process(std::span(x).subspan(at, std::min(block, x.size() - at)));
  return x;
}

TEST(LevelNormalizerTest, LiftsQuietSpeechToTheTrainedLevelWithinBoundedGain) {
  struct Case {
    double in_db;
    double out_low_db;
    double out_high_db;
  };
  const Case cases[] = {
      // The most the gain gives is 30 dB.
      {-70, -40.75, -39.25},
      // Lifted to the trained level.
      {-55, -30.75, -29.25},
      {-40, -30.75, -29.25},
      // At or above it: untouched.
      {-28, -28.2, -27.8},
      {-16, -16.2, -15.8},
      {-10, -10.2, -9.8},
      // Quieter than any voice: left alone.
      {-85, -90, -80},
  };
  for (const auto& c : cases) {
    // The last second, after the gain has had two to settle.
    const auto in = syllables(c.in_db, 3);
    const auto out = normalized(in);
    const double level = speech_level_db(out, 2 * kRate);
    // Left alone means sample for sample.
    if (c.out_low_db < c.in_db && c.in_db < c.out_high_db) {
      EXPECT_EQ(out, in) << c.in_db << " dB in";
    }
    EXPECT_GE(level, c.out_low_db) << c.in_db << " dB in";
    EXPECT_LE(level, c.out_high_db) << c.in_db << " dB in";
  }
}

TEST(LevelNormalizerTest, LowersTheGainRatherThanClipWhenALoudVoiceFollowsAQuietOne) {
  auto audio = syllables(-55, 2);
  const auto loud = syllables(-8, 1);
  const std::size_t loud_from = audio.size();
  audio.insert(audio.end(), loud.begin(), loud.end());
  const auto out = normalized(audio, 320);
  // The gain moves only between 10 ms frames, so each frame is a scaled copy of its input: a
  // clipped sample would stand out of line.
  constexpr std::size_t kFrame = 160;
  int peak = 0;
  for (std::size_t frame = loud_from; frame < out.size(); frame += kFrame) {
    std::size_t loudest = frame;
    for (std::size_t i = frame; i < frame + kFrame; ++i)
      if (std::abs(audio[i]) > std::abs(audio[loudest])) loudest = i;
    if (audio[loudest] == 0) continue;
    const double gain = static_cast<double>(out[loudest]) / audio[loudest];
    for (std::size_t i = frame; i < frame + kFrame; ++i) ASSERT_NEAR(out[i], audio[i] * gain, 1.0) << "sample " << i;
    peak = std::max(peak, std::abs(static_cast<int>(out[loudest])));
  }
  EXPECT_GT(peak, 30000);
}

TEST(LevelNormalizerTest, KeepsSilenceAndSteadyNoiseAsTheyAre) {
  // After a quiet voice has raised the gain, digital silence stays zero.
  auto audio = syllables(-55, 2);
  const std::size_t pause_from = audio.size();
  audio.resize(audio.size() + kRate, 0);
  const auto out = normalized(audio);
  for (std::size_t i = pause_from; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;

  // A hum or hiss on its own never counts as a voice to lift.
  for (const double level_db : {-65.0, -45.0}) {
    const auto hiss = noise(level_db, 3);
    LevelNormalizer normalizer;
    auto copy = hiss;
    normalizer.process(copy);
    EXPECT_EQ(normalizer.gain_db(), 0) << level_db << " dB of noise";
    EXPECT_EQ(copy, hiss) << level_db << " dB of noise";
  }
}

TEST(LevelNormalizerTest, GivesTheSameResultHoweverTheStreamIsCut) {
  // A louder voice after a quiet one: the gain falls step by step, with no block to clip.
  auto audio = syllables(-50, 1.5);
  const auto loud = syllables(-32, 1);
  audio.insert(audio.end(), loud.begin(), loud.end());
  const auto whole = normalized(audio, audio.size());
  for (const std::size_t block : {1, 37, 160, 320, 1000}) EXPECT_EQ(normalized(audio, block), whole) << block;
}

}  // namespace
}  // namespace ardeno::speech
