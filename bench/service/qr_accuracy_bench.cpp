// Accuracy and time of varnelle-service's decoder against the readers a user would pick instead:
// zbarimg (one process per picture, as from a shell, told to look for QR codes only) and a plain ZXing reader (ReadBarcodes with
// default hints). Over the decoding tests' corpus plus two 24-megapixel BMPs. Each picture is read
// by the three in turn, A B C A B C, and each keeps its median time.
//
// usage: qr_accuracy_bench [REPETITIONS]   (default 3)

#include <ZXing/ReadBarcode.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "qr_corpus.h"
#include "service/qr_decoder.h"

namespace varnelle::service::bench {
namespace {

using testing::CorpusPicture;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A named way of reading one corpus picture. `read` gets both the picture's bytes and the path of
// its copy on disk, so each reader takes whichever input it needs.
struct Reader {
  std::string name;
  std::function<Texts(const CorpusPicture&, const std::filesystem::path&)> read;
};

// The in-process service decoder works from the bytes in memory, so the time measured here
// includes no file access.
Texts read_with_varnelle(const CorpusPicture& picture, const std::filesystem::path&) {
  return decode_qr_codes(picture.file).texts;
}

// Decoding the file to RGBA falls inside the timed call, so this reader's time covers image
// decoding as well as ZXing. Only the first frame is searched, and RGBX makes ZXing ignore the
// alpha byte of each RGBA pixel.
Texts read_with_plain_zxing(const CorpusPicture& picture, const std::filesystem::path&) {
  const image::Image decoded = image::decode_image(picture.file);
  if (decoded.empty()) return {};
  const image::Frame& frame = decoded.frames.front();
  ZXing::ImageView view(frame.rgba.data(), frame.width, frame.height, ZXing::ImageFormat::RGBX);
  Texts texts;
  for (const ZXing::Result& code : ZXing::ReadBarcodes(view))
    if (code.isValid()) texts.push_back(code.text());
  return texts;
}

struct PipeClose {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

// The time measured here includes starting a zbarimg process. If popen fails, the pipe stays null,
// the read loop never runs, and the result is empty, which is judged as not read.
Texts read_with_zbarimg(const CorpusPicture&, const std::filesystem::path& file) {
  const std::string command = "/usr/bin/zbarimg -q --raw -Sdisable -Sqrcode.enable '" + file.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  Texts texts;
  std::istringstream lines(out);
  // With --raw, zbarimg prints each symbol's text on its own line, so each line becomes one text.
  for (std::string line; std::getline(lines, line);) texts.push_back(line);
  return texts;
}

// The enumerator order is used as an index into Tally::verdicts and fixes the order of the table's
// columns.
enum class Verdict { right, wrong, not_read };

// Both lists are sorted copies, so order does not count but duplicates do. For example, {"b","a"}
// against {"a","b"} is right. An empty result for a picture with no code is also right, while
// {"a"} against an empty expectation is wrong.
Verdict judge(Texts found, Texts expected) {
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  if (found == expected) return Verdict::right;
  return found.empty() ? Verdict::not_read : Verdict::wrong;
}

struct Tally {
  std::array<int, 3> verdicts{};
  // One entry per picture: that reader's median time over the repetitions.
  std::vector<double> ms;
  std::vector<std::string> misses;
};

// For an even count this takes the upper middle value: {1,2,3,4} gives 3. An empty list gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace
}  // namespace varnelle::service::bench

int main(int argc, char** argv) {
  using namespace varnelle::service::bench;
  namespace testing = varnelle::service::testing;
  // A non-numeric or negative argument gives 0 or less from atoi and is raised to 1.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (access("/usr/bin/zbarimg", X_OK) != 0) {
    std::cerr << "zbarimg is not installed (zbar-tools, from scripts/setup)\n";
    return 1;
  }

  std::vector<CorpusPicture> corpus;
  for (auto part : {testing::encoded_pictures, testing::distorted_pictures,
                    testing::pictures_without_code, testing::large_pictures}) {
    auto pictures = part();
    corpus.insert(corpus.end(), std::make_move_iterator(pictures.begin()),
                  std::make_move_iterator(pictures.end()));
  }
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the pattern is a
  // writable string.
  std::string pattern = std::filesystem::temp_directory_path() / "varnelle-accuracy-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern.data());

  const std::vector<Reader> readers = {{"varnelle-service", read_with_varnelle},
                                       {"zbarimg", read_with_zbarimg},
                                       {"plain ZXing", read_with_plain_zxing}};
  std::vector<Tally> tallies(readers.size());
  std::vector<std::array<double, 3>> large_ms;
  for (const CorpusPicture& picture : corpus) {
    const auto file = folder / (picture.name + "." + picture.extension);
    // The temporary stream is flushed and closed at the end of this statement, before zbarimg
    // opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.file.data()), picture.file.size());
    std::vector<std::vector<double>> times(readers.size());
    std::vector<Texts> found(readers.size());
    // Rounds interleave the readers (A B C A B C). Each round overwrites found[r], so only the
    // last round's texts are judged.
    for (int round = 0; round < repetitions; ++round) {
      for (std::size_t r = 0; r < readers.size(); ++r) {
        const auto start = Clock::now();
        found[r] = readers[r].read(picture, file);
        times[r].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
    std::array<double, 3> picture_ms{};
    for (std::size_t r = 0; r < readers.size(); ++r) {
      const Verdict verdict = judge(found[r], picture.texts);
      tallies[r].verdicts[static_cast<int>(verdict)]++;
      tallies[r].ms.push_back(picture_ms[r] = median(times[r]));
      if (verdict != Verdict::right)
        tallies[r].misses.push_back(picture.name +
                                    (verdict == Verdict::wrong ? " (wrong)" : " (not read)"));
    }
    // Times are kept in reader order for pictures whose names start with "24mp".
    if (picture.name.starts_with("24mp")) large_ms.push_back(picture_ms);
    std::filesystem::remove(file);
  }
  // The folder is empty by now, since each picture's file was removed after use.
  std::filesystem::remove(folder);

  std::printf("%zu pictures, median of %d runs each\n\n", corpus.size(), repetitions);
  std::printf("| reader | read right | read wrong | not read | median ms | max ms |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (std::size_t r = 0; r < readers.size(); ++r) {
    const Tally& t = tallies[r];
    std::printf("| %s | %d | %d | %d | %.1f | %.1f |\n", readers[r].name.c_str(), t.verdicts[0],
                t.verdicts[1], t.verdicts[2], median(t.ms),
                *std::max_element(t.ms.begin(), t.ms.end()));
  }
  std::printf("\n24-megapixel BMPs, ms (varnelle-service / zbarimg / plain ZXing, ratio to ZXing):\n");
  // The first collected entry is labelled "no code" and every later one "with a code". The last
  // figure divides the service's time by ZXing's.
  for (std::size_t i = 0; i < large_ms.size(); ++i)
    std::printf("  %s: %.0f / %.0f / %.0f, %.2f\n", i ? "with a code" : "no code", large_ms[i][0],
                large_ms[i][1], large_ms[i][2], large_ms[i][0] / large_ms[i][2]);
  for (std::size_t r = 0; r < readers.size(); ++r) {
    std::printf("\n%s misses:", readers[r].name.c_str());
    for (const std::string& miss : tallies[r].misses) std::printf(" %s;", miss.c_str());
  }
  std::printf("\n");
  return 0;
}
