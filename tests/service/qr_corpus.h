#pragma once
// The decoding corpus: QR pictures with the texts they hold, made here by two encoders
// (libqrencode and, through qr_corpus.py, segno), a distortion set, and pictures with no code.
// Shared by the decoding tests and the accuracy benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace varnelle::service::testing {

struct CorpusPicture {
  std::string name;
  std::string extension;           // png, jpg, gif or bmp
  std::vector<std::uint8_t> file;
  std::vector<std::string> texts;  // UTF-8, in any order; empty when there is no code
};

// Every character-set, mode and symbol category, each drawn clean.
std::vector<CorpusPicture> encoded_pictures();

// Codes made hard to read: inversion, low contrast, noise, blur, rotation, perspective,
// transparency, an animated GIF with the code in its second frame.
std::vector<CorpusPicture> distorted_pictures();

// No code anywhere, including things that look a little like one.
std::vector<CorpusPicture> pictures_without_code();

// 24-megapixel BMP pictures, with and without a code: for the benchmark.
std::vector<CorpusPicture> large_pictures();

}  // namespace varnelle::service::testing
