#pragma once
// Level normalisation of the recognizer's input: a far or quiet speaker, or a source turned
// down, reaches the acoustic model near the level it was trained on.

#include <cstdint>
#include <span>

namespace ardeno::speech {

// Speech at or above the trained level passes unchanged; quieter speech is lifted to it, slowly
// and by at most a fixed gain. The gain follows speech only: pauses and steady noise never
// raise it, so silence stays silence. No sample clips: where the gain would push one past full
// scale it is lowered for the whole block.
class LevelNormalizer {
 public:
  // Scales 16 kHz mono `samples` in place; blocks may have any length. How the stream is cut
  // matters only where a block holds a peak the gain would clip.
  void process(std::span<int16_t> samples);

  double gain_db() const { return gain_db_; }

 private:
  void end_frame();

  double gain_db_ = 0;
  double noise_floor_db_ = 0;
  double speech_power_ = 0;  // relative to full scale
  long speech_frames_ = 0;
  bool any_frame_ = false;
  double frame_energy_ = 0;
  int frame_samples_ = 0;
};

}  // namespace ardeno::speech
