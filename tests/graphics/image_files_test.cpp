// Image files made by ImageMagick and netpbm, read back through LoadImage:
// every format with the right pixels, alpha dropped, the type found from the
// name when the contents show none, and cut or random files refused. BMP
// files written by SaveBuffer, read by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "graphics/bmp_file.h"
#include "graphics/image_file.h"
#include "graphics/image_format.h"
#include "image_fixture.h"
#include "platform/sdl/sdl_image.h"

namespace tarn::testing {
namespace {

// A 7 x 5 picture of distinct colours (odd sizes, so that rows are padded).
constexpr int kWidth = 7;
constexpr int kHeight = 5;
std::uint32_t sourcePixel(int x, int y) {
  return static_cast<std::uint32_t>((x * 36) << 16 | (y * 60) << 8 | ((x + y) * 20 + 3));
}

std::string ppmText() {
  std::ostringstream out;
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t p = sourcePixel(x, y);
      out << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
    }
  }
  return out.str();
}

// The RGB values of a binary PPM (as ImageMagick writes one), row by row.
std::vector<std::uint32_t> readPpm(const std::string& path, int& width, int& height) {
  const auto bytes = readBytes(path);
  std::string header(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  std::istringstream in(header);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  std::size_t pos = static_cast<std::size_t>(in.tellg()) + 1;
  std::vector<std::uint32_t> out;
  for (int i = 0; i < width * height && pos + 2 < bytes.size() + 1; ++i, pos += 3) {
    out.push_back(static_cast<std::uint32_t>(bytes[pos] << 16 | bytes[pos + 1] << 8 | bytes[pos + 2]));
  }
  return out;
}

struct FileCase {
  const char* name;
  const char* file;       // written as this name in the temporary directory
  const char* command;    // {in} the PPM, {out} the file
  const char* reference;  // a standard decoder writing {out} as the PPM {ref}; null: the source itself
  int tolerance;          // per channel
};

const FileCase kFileCases[] = {
    {"bmp_windows_24", "p.bmp", "{convert} {in} BMP3:{out}", nullptr, 0},
    {"bmp_windows_8_rle", "p.bmp", "{convert} {in} -type Palette -compress RLE BMP3:{out}", nullptr, 0},
    {"bmp_os2", "p.bmp", "ppmtobmp -os2 {in} > {out}", nullptr, 0},
    {"bmp_v5_32", "p.bmp", "{convert} {in} -alpha on BMP:{out}", nullptr, 0},
    {"jpeg", "p.jpg", "pnmtojpeg -quality=95 {in} > {out}", "jpegtopnm {out} > {ref}", 4},
    {"jpeg_progressive", "p.jpg", "{convert} {in} -quality 90 -interlace Plane {out}", "jpegtopnm {out} > {ref}", 4},
    {"png_rgb", "p.png", "pnmtopng {in} > {out}", nullptr, 0},
    {"png_palette", "p.png", "{convert} {in} PNG8:{out}", nullptr, 0},
    {"targa_rgb", "p.tga", "pamtotga -rgb -norle {in} > {out}", nullptr, 0},
    {"targa_rle_rgb", "p.tga", "pamtotga -rgb {in} > {out}", nullptr, 0},
    {"targa_rle_colour_map", "p.tga", "pamtotga {in} > {out}", nullptr, 0},
    {"pcx_24", "p.pcx", "ppmtopcx -24bit {in} > {out}", nullptr, 0},
    {"pcx_8", "p.pcx", "ppmtopcx -8bit {in} > {out}", nullptr, 0},
    {"pcx_4_planes", "p.pcx", "pnmquant 16 {in} | ppmtopcx -planes=4 > {out}", "pcxtoppm {out} > {ref}", 0},
    {"pcx_2_planes", "p.pcx", "pnmquant 4 {in} | ppmtopcx -planes=2 > {out}", "pcxtoppm {out} > {ref}", 0},
    // One bit in one plane is black and white whatever the header's colour
    // map holds, as netpbm reads it with its standard palette.
    {"pcx_1_plane", "p.pcx", "pnmquant 2 {in} | ppmtopcx > {out}", "pcxtoppm -stdpalette {out} > {ref}", 0},
    {"pcx_packed_4_bits", "p.pcx", "pnmquant 16 {in} | ppmtopcx -packed > {out}", "pcxtoppm {out} > {ref}", 0},
    {"pcx_packed_2_bits", "p.pcx", "pnmquant 4 {in} | ppmtopcx -packed > {out}", "pcxtoppm {out} > {ref}", 0},
    {"ilbm_24", "p.lbm", "ppmtoilbm -24force {in} > {out}", nullptr, 0},
    {"ilbm_planes", "p.lbm", "pnmquant 16 {in} | ppmtoilbm > {out}", "ilbmtoppm {out} > {ref}", 0},
};

std::string expand(std::string text, const std::string& in, const std::string& out, const std::string& ref = "") {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  };
  replace("{convert}", convertTool());
  replace("{in}", in);
  replace("{out}", out);
  replace("{ref}", ref);
  return text;
}

class ImageFilesTest : public ImageFixture {
 protected:
  // Makes the file of a case; its path.
  std::string make(const FileCase& c) {
    const std::string ppm = dir_.file("source.ppm");
    const std::string text = ppmText();
    writeBytes(ppm, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string out = dir_.file(c.file);
    const std::string command = expand(c.command, ppm, out);
    EXPECT_TRUE(run(command)) << command;
    return out;
  }

  TempDir dir_;
};

class ImageFormatsTest : public ImageFilesTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ImageFormatsTest, LoadsWithTheRightPixels) {
  const FileCase& c = GetParam();
  const std::string path = make(c);
  std::vector<std::uint32_t> expected;
  if (c.reference) {
    const std::string ref = dir_.file("reference.ppm");
    ASSERT_TRUE(run(expand(c.reference, "", path, ref)));
    int w = 0, h = 0;
    expected = readPpm(ref, w, h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
  } else {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) expected.push_back(sourcePixel(x, y));
  }
  const int image = gfx::LoadImage(str(path));
  ASSERT_NE(image, 0) << c.name;
  Buffer& b = frame(image);
  ASSERT_EQ(b.width(), kWidth);
  ASSERT_EQ(b.height(), kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t got = b.readPixelFast(x, y) & 0xFFFFFF;
      const std::uint32_t want = expected[static_cast<std::size_t>(y * kWidth + x)];
      for (int shift : {0, 8, 16}) {
        const int delta = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        ASSERT_LE(std::abs(delta), c.tolerance) << c.name << " at " << x << "," << y << std::hex << " got " << got
                                                << " want " << want;
      }
    }
  }
}

// Cut anywhere before its end, or made of noise, a file gives no image.
TEST_P(ImageFormatsTest, CutFilesGiveNoImage) {
  const FileCase& c = GetParam();
  const std::string path = make(c);
  const auto whole = readBytes(path);
  ASSERT_GT(whole.size(), 20u);
  std::vector<std::size_t> cuts = {0, 1, 2, 8, 17, 30, whole.size() / 3, whole.size() / 2, whole.size() - 8,
                                   whole.size() - 2, whole.size() - 1};
  const std::string cutPath = dir_.file(std::string("cut_") + c.file);
  for (std::size_t n : cuts) {
    if (n >= whole.size()) continue;
    // IFF chunks of odd length are followed by a pad byte: without it the
    // file still holds all of its data.
    if (imageTypeFromName(c.file) == ImageType::iff && n == whole.size() - 1 && whole.size() % 2 == 0) continue;
    writeBytes(cutPath, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(gfx::LoadImage(str(cutPath)), 0) << c.name << " cut to " << n << " of " << whole.size();
  }
}

TEST_P(ImageFormatsTest, NoiseAfterTheHeaderGivesNoImageOrAPictureOfTheHeadersSize) {
  const FileCase& c = GetParam();
  const auto whole = readBytes(make(c));
  std::mt19937 rng(1234);
  const std::string noisyPath = dir_.file(std::string("noisy_") + c.file);
  for (int round = 0; round < 40; ++round) {
    auto bytes = whole;
    // Keep a prefix (often the whole header), scramble some bytes after it.
    const std::size_t keep = rng() % bytes.size();
    for (std::size_t i = keep; i < bytes.size(); ++i) {
      if (rng() % 4 == 0) bytes[i] = static_cast<std::uint8_t>(rng());
    }
    writeBytes(noisyPath, bytes);
    const int image = gfx::LoadImage(str(noisyPath));
    if (image != 0) {
      int w = 0, h = 0;
      ASSERT_TRUE(readPictureSize(detectImageType(bytes.data(), bytes.size()) == ImageType::none
                                      ? imageTypeFromName(c.file)
                                      : detectImageType(bytes.data(), bytes.size()),
                                  bytes.data(), bytes.size(), w, h));
      EXPECT_EQ(gfx::ImageWidth(image), w);
      EXPECT_EQ(gfx::ImageHeight(image), h);
      gfx::FreeImage(image);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ImageFiles, ImageFormatsTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFilesTest, RandomBytesUnderEveryNameGiveNoImage) {
  std::mt19937 rng(99);
  for (const char* name : {"r.bmp", "r.jpg", "r.png", "r.tga", "r.pcx", "r.lbm", "r.iff", "r"}) {
    for (int round = 0; round < 25; ++round) {
      std::vector<std::uint8_t> bytes(1 + rng() % 3000);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      writeBytes(dir_.file(name), bytes);
      EXPECT_EQ(gfx::LoadImage(str(dir_.file(name))), 0) << name;
    }
  }
  EXPECT_EQ(gfx::LoadImage(str(dir_.file("missing.png"))), 0);
  EXPECT_EQ(gfx::LoadImage(str(dir_.file(""))), 0);  // a directory
  EXPECT_EQ(gfx::LoadImage(str("")), 0);
}

// PNG files of every colour type (grey, RGB, palette, grey with alpha, RGBA),
// bit depth and form of transparency, written by make_pngs.py with the true
// colours each must load as: a transparent grey or RGB value or palette
// alpha only makes pixels transparent, and they keep their colour.
const char* const kPngCases[] = {
    "grey_1",         "grey_1_trns",     "grey_2",           "grey_2_trns",     "grey_2_trns_interlaced",
    "grey_4",         "grey_4_trns",     "grey_8",           "grey_8_trns",     "grey_16",
    "grey_16_trns",   "grey_16_trns_interlaced",             "rgb_8",           "rgb_8_trns",
    "rgb_8_interlaced", "rgb_16",        "rgb_16_trns",      "rgb_16_interlaced", "palette_1",
    "palette_1_trns", "palette_2",       "palette_2_trns",   "palette_4",       "palette_4_trns",
    "palette_4_trns_interlaced",         "palette_8",        "palette_8_trns",  "grey_alpha_8",
    "rgba_8",         "rgba_8_interlaced", "grey_alpha_16",  "rgba_16",
};

class PngColoursTest : public ImageFilesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PngColoursTest, LoadInTheirTrueColours) {
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "make_pngs.py").string();
  ASSERT_TRUE(run("python3 " + script + " " + dir_.file("") + " > /dev/null"));
  const std::string name = GetParam();
  const auto expected = readBytes(dir_.file(name + ".rgb"));
  ASSERT_EQ(expected.size(), 7u * 5u * 3u) << name;
  const int image = gfx::LoadImage(str(dir_.file(name + ".png")));
  ASSERT_NE(image, 0) << name;
  Buffer& b = frame(image);
  ASSERT_EQ(b.width(), 7);
  ASSERT_EQ(b.height(), 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const std::uint8_t* rgb = expected.data() + (y * 7 + x) * 3;
      const std::uint32_t want = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
      EXPECT_EQ(b.readPixelFast(x, y) & 0xFFFFFF, want) << name << " at " << x << "," << y << std::hex;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Png, PngColoursTest, ::testing::ValuesIn(kPngCases),
                         [](const auto& info) { return std::string(info.param); });

// A PCX of one bit a pixel in one plane is black and white (index 0 black,
// 1 white), whatever its header's colour map holds: nothing, or two colours.
TEST_F(ImageFilesTest, OneBitPcxIsBlackAndWhite) {
  constexpr int kPcxWidth = 11, kPcxHeight = 3;
  auto bit = [](int x, int y) { return (x * 5 + y * 3) % 7 < 3; };
  for (bool colourMap : {false, true}) {
    std::vector<std::uint8_t> file(128, 0);
    file[0] = 0x0A, file[1] = 5, file[2] = 1, file[3] = 1;
    file[8] = kPcxWidth - 1, file[10] = kPcxHeight - 1;
    if (colourMap) {
      const std::uint8_t map[6] = {200, 30, 30, 20, 40, 220};  // red, blue
      std::copy(map, map + 6, file.begin() + 16);
    }
    file[65] = 1, file[66] = 2, file[68] = 1;
    for (int y = 0; y < kPcxHeight; ++y) {
      for (int byte = 0; byte < 2; ++byte) {
        std::uint8_t value = 0;
        for (int i = 0; i < 8; ++i) {
          const int x = byte * 8 + i;
          if (x < kPcxWidth && bit(x, y)) value = static_cast<std::uint8_t>(value | (0x80 >> i));
        }
        if (value >= 0xC0) file.push_back(0xC1);
        file.push_back(value);
      }
    }
    writeBytes(dir_.file("mono.pcx"), file);
    const int image = gfx::LoadImage(str(dir_.file("mono.pcx")));
    ASSERT_NE(image, 0) << colourMap;
    Buffer& b = frame(image);
    ASSERT_EQ(b.width(), kPcxWidth);
    for (int y = 0; y < kPcxHeight; ++y)
      for (int x = 0; x < kPcxWidth; ++x)
        EXPECT_EQ(b.readPixelFast(x, y) & 0xFFFFFF, bit(x, y) ? 0xFFFFFFu : 0u)
            << "colour map " << colourMap << " at " << x << "," << y;
  }
}

// Targa files without the optional footer carry no signature: they are read
// as Targa by name only, the text after the first "." taken as a name's
// extension is (its last "." part), letter case ignored.
TEST_F(ImageFilesTest, TargaWithoutSignatureIsFoundByName) {
  const std::string path = make(FileCase{"targa", "picture.tga", "pamtotga {in} > {out}", nullptr, 0});
  const auto bytes = readBytes(path);
  ASSERT_EQ(detectImageType(bytes.data(), bytes.size()), ImageType::none);
  struct Named {
    const char* name;
    bool loads;
  };
  for (const Named& n : {Named{"picture.tga", true}, Named{"PICTURE.TGA", true}, Named{"my.picture.Tga", true},
                         Named{"picture.targa", true}, Named{"picture.dat", false}, Named{"picture", false},
                         Named{"picture.png", false}}) {
    writeBytes(dir_.file(n.name), bytes);
    const int image = gfx::LoadImage(str(dir_.file(n.name)));
    EXPECT_EQ(image != 0, n.loads) << n.name;
    if (image) {
      EXPECT_EQ(gfx::ImageWidth(image), kWidth);
      EXPECT_EQ(frame(image).readPixelFast(3, 2) & 0xFFFFFF, sourcePixel(3, 2));
    }
  }
}

TEST(ImageTypeNames, LookUpTheTextAfterTheFirstDotAsAnExtension) {
  struct Case {
    const char* name;
    ImageType type;
  };
  for (const Case& c : {Case{"a.png", ImageType::png}, Case{"a.b/c.png", ImageType::png},
                        Case{"./gfx/ship.TGA", ImageType::targa}, Case{"x.jpeg", ImageType::jpeg},
                        Case{"x.JPG", ImageType::jpeg}, Case{"x.pcx", ImageType::pcx}, Case{"x.lbm", ImageType::iff},
                        Case{"x.iff", ImageType::iff}, Case{"x.bmp", ImageType::bmp}, Case{"tga", ImageType::none},
                        Case{"x.", ImageType::none}, Case{"x.gif", ImageType::none}, Case{"a.b/c", ImageType::none}}) {
    EXPECT_EQ(imageTypeFromName(c.name), c.type) << c.name;
  }
}

// Found by the fuzz target: an ILBM header with 204 bit planes made the
// decoder write past its buffers. Headers outside the format are refused.
TEST_F(ImageFilesTest, IlbmHeadersOutsideTheFormatAreRefused) {
  const auto bytes = readBytes(make(FileCase{"ilbm", "p.lbm", "ppmtoilbm -24force {in} > {out}", nullptr, 0}));
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "BMHD");
  struct Patch {
    std::size_t at;
    std::uint8_t value;
    bool loads;
  };
  for (const Patch& p : {Patch{28, 24, true}, Patch{28, 204, false}, Patch{28, 0, false}, Patch{28, 9, false},
                         Patch{29, 7, false}, Patch{30, 2, false}}) {
    auto patched = bytes;
    patched[p.at] = p.value;
    writeBytes(dir_.file("patched.lbm"), patched);
    EXPECT_EQ(gfx::LoadImage(str(dir_.file("patched.lbm"))) != 0, p.loads) << p.at << " = " << int{p.value};
  }
}

TEST_F(ImageFilesTest, TheContentsWinOverTheName) {
  const std::string png = make(FileCase{"png", "p.png", "pnmtopng {in} > {out}", nullptr, 0});
  const auto bytes = readBytes(png);
  writeBytes(dir_.file("misnamed.bmp"), bytes);
  const int image = gfx::LoadImage(str(dir_.file("misnamed.bmp")));
  ASSERT_NE(image, 0);
  EXPECT_EQ(frame(image).readPixelFast(6, 4) & 0xFFFFFF, sourcePixel(6, 4));
}

TEST_F(ImageFilesTest, ProgramPathsUseEitherSeparatorAndAnyLetterCase) {
  std::filesystem::create_directories(dir_.file("Gfx"));
  const auto bytes = readBytes(make(FileCase{"png", "p.png", "pnmtopng {in} > {out}", nullptr, 0}));
  writeBytes(dir_.file("Gfx/Ship.PNG"), bytes);
  EXPECT_NE(gfx::LoadImage(str(dir_.file("gfx\\ship.png"))), 0);
}

// A decoder that records the calls it gets, passing them to SDL2_image.
class RecordingDecoder final : public ImageDecoder {
 public:
  explicit RecordingDecoder(std::vector<ImageType>* calls) : calls_(calls) {}
  std::unique_ptr<DecodedPicture> decode(ImageType type, const std::uint8_t* data, std::size_t size) override {
    calls_->push_back(type);
    return real_->decode(type, data, size);
  }

 private:
  std::vector<ImageType>* calls_;
  std::unique_ptr<ImageDecoder> real_ = makeSdlImageDecoder();
};

// Headers that promise more than the limits allow are refused before any
// decoder runs: the decoder would allocate the picture first.
TEST_F(ImageFilesTest, OversizedHeadersNeverReachTheDecoder) {
  std::vector<ImageType> calls;
  setImageDecoder(std::make_unique<RecordingDecoder>(&calls));
  const auto bmp = readBytes(make(FileCase{"bmp", "p.bmp", "{convert} {in} BMP3:{out}", nullptr, 0}));
  const auto png = readBytes(make(FileCase{"png", "p.png", "pnmtopng {in} > {out}", nullptr, 0}));
  const auto tga = readBytes(make(FileCase{"tga", "p.tga", "pamtotga {in} > {out}", nullptr, 0}));

  auto put32le = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  auto put32be = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    return b;
  };
  struct Oversized {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Oversized cases[] = {
      {"wide.bmp", put32le(bmp, 18, 16385)},
      {"tall.bmp", put32le(bmp, 22, 0xFFFF0000u)},  // -65536: top-down, 65536 rows
      {"many.png", put32be(put32be(png, 16, 9000), 20, 9000)},
      {"wide.png", put32be(png, 16, 0x80000000u)},
  };
  for (const auto& c : cases) {
    writeBytes(dir_.file(c.name), c.bytes);
    EXPECT_EQ(gfx::LoadImage(str(dir_.file(c.name))), 0) << c.name;
  }
  EXPECT_TRUE(calls.empty());
  // The same files as made load, each through its own type's decoder only.
  writeBytes(dir_.file("ok.bmp"), bmp);
  writeBytes(dir_.file("ok.png"), png);
  writeBytes(dir_.file("ok.tga"), tga);
  EXPECT_NE(gfx::LoadImage(str(dir_.file("ok.bmp"))), 0);
  EXPECT_NE(gfx::LoadImage(str(dir_.file("ok.png"))), 0);
  EXPECT_NE(gfx::LoadImage(str(dir_.file("ok.tga"))), 0);
  EXPECT_EQ(calls, (std::vector<ImageType>{ImageType::bmp, ImageType::png, ImageType::targa}));
}

// PNG transparency is dropped: every pixel loads opaque, in the colour it
// carries in the file (ImageMagick reads those colours back with -alpha off).
class ImageAlphaTest : public ImageFilesTest {
 protected:
  display::PixelLayout layout() const override { return display::kArgb8888; }
};

TEST_F(ImageAlphaTest, APngWithAlphaLoadsOpaque) {
  const std::string png = dir_.file("alpha.png");
  ASSERT_TRUE(run(convertTool() + " -size 4x2 xc:'#C04020' -alpha set -channel A -fx 'i<2?0:(i<3?0.5:1)' +channel " +
                  "-define png:color-type=6 PNG32:" + png));
  ASSERT_TRUE(run(convertTool() + " " + png + " -alpha off " + dir_.file("colours.ppm")));
  int w = 0, h = 0;
  const auto colours = readPpm(dir_.file("colours.ppm"), w, h);
  ASSERT_EQ(colours.size(), 8u);
  const int image = gfx::LoadImage(str(png));
  ASSERT_NE(image, 0);
  Buffer& b = frame(image);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t argb = b.readPixelFast(x, y);
      EXPECT_EQ(argb >> 24, 0xFFu) << x;
      EXPECT_EQ(argb & 0xFFFFFF, colours[static_cast<std::size_t>(y * 4 + x)]) << x;
    }
  }
}

TEST_F(ImageFilesTest, ATwoByOneBufferSavesAsSixtyTwoBytes) {
  const int image = gfx::CreateImage(2, 1, 1);
  Buffer& b = frame(image);
  b.writePixelFast(0, 0, 0x102030);
  b.writePixelFast(1, 0, 0xA0B0C0);
  const std::string path = dir_.file("two.bmp");
  ASSERT_EQ(gfx::SaveImage(image, str(path), 0), 1);
  const auto bytes = readBytes(path);
  const std::vector<std::uint8_t> expected = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                      // file header
      40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,                    // size, width, height, planes, bits
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // the rest of the header
      0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0, 0, 0};                           // blue, green, red; padding
  EXPECT_EQ(bytes, expected);
}

// ImageMagick reads what SaveBuffer wrote with the same pixels.
TEST_F(ImageFilesTest, SavedFilesReadBackInImageMagick) {
  const int image = gfx::CreateImage(kWidth, kHeight, 1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) frame(image).writePixelFast(x, y, sourcePixel(x, y));
  gfx::SetBuffer(gfx::ImageBuffer(image, 0));
  const std::string bmp = dir_.file("saved.bmp");
  ASSERT_EQ(gfx::SaveBuffer(gfx::GraphicsBuffer(), str(bmp)), 1);
  ASSERT_TRUE(run(convertTool() + " " + bmp + " " + dir_.file("saved.ppm")));
  int w = 0, h = 0;
  const auto pixels = readPpm(dir_.file("saved.ppm"), w, h);
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(pixels[static_cast<std::size_t>(y * kWidth + x)], sourcePixel(x, y));
}

TEST_F(ImageFilesTest, SaveFailsWhereNoFileCanBeMade) {
  const int image = gfx::CreateImage(3, 3, 1);
  EXPECT_EQ(gfx::SaveImage(image, str(dir_.file("no/such/dir/x.bmp")), 0), 0);
  EXPECT_EQ(gfx::SaveBuffer(gfx::FrontBuffer(), str(dir_.file("no/such/dir/x.bmp"))), 0);
}

// Saving and loading back keeps every pixel, in 32 and in 16 bits; in 16
// bits white is written as 248, 252, 248.
template <class Fixture>
class RoundTrip : public Fixture {
 protected:
  TempDir dir_;
};
using RoundTripFixtures = ::testing::Types<ImageFixture, ImageFixture16>;
TYPED_TEST_SUITE(RoundTrip, RoundTripFixtures);

TYPED_TEST(RoundTrip, SavingAndLoadingKeepsThePixels) {
  std::mt19937 rng(5);
  const int image = gfx::CreateImage(33, 9, 1);
  Buffer& b = this->frame(image);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 33; ++x) b.writePixelFast(x, y, rng() & 0xFFFFFF);
  b.writePixelFast(0, 0, 0xFFFFFF);
  const std::string path = this->dir_.file("round.bmp");
  ASSERT_EQ(gfx::SaveImage(image, this->str(path), 0), 1);
  const auto bytes = readBytes(path);
  const std::uint8_t* bottomLeftRow = bytes.data() + 54 + 8 * ((3 * 33 + 3) & ~3);  // row 0 is written last
  if (b.format().bitsPerPixel() == 16) {
    EXPECT_EQ(std::vector<int>(bottomLeftRow, bottomLeftRow + 3), (std::vector<int>{248, 252, 248}));
  } else {
    EXPECT_EQ(std::vector<int>(bottomLeftRow, bottomLeftRow + 3), (std::vector<int>{255, 255, 255}));
  }
  const int loaded = gfx::LoadImage(this->str(path));
  ASSERT_NE(loaded, 0);
  EXPECT_EQ(this->pixelsOf(this->frame(loaded)), this->pixelsOf(b));
}

// LoadBuffer stretches the picture over the whole buffer and leaves the
// buffer's origin as it was.
TEST_F(ImageFilesTest, LoadBufferStretchesThePictureOntoTheBuffer) {
  const int source = gfx::CreateImage(100, 50, 1);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) frame(source).writePixelFast(x, y, static_cast<std::uint32_t>(x << 16 | y << 8));
  ASSERT_EQ(gfx::SaveImage(source, str(dir_.file("wide.bmp")), 0), 1);
  const int target = gfx::CreateImage(200, 200, 1);
  Buffer& t = frame(target);
  t.setOrigin(7, 9);
  gfx::TFormFilter(0);
  EXPECT_EQ(gfx::LoadBuffer(gfx::ImageBuffer(target, 0), str(dir_.file("wide.bmp"))), 1);
  EXPECT_EQ(t.originX(), 7);
  EXPECT_EQ(t.originY(), 9);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 5)
      ASSERT_EQ(t.readPixelFast(x, y) & 0xFFFFFF, static_cast<std::uint32_t>((x / 2) << 16 | (y / 4) << 8)) << x << "," << y;
  EXPECT_EQ(gfx::LoadBuffer(gfx::ImageBuffer(target, 0), str(dir_.file("none.bmp"))), 0);
  EXPECT_EQ(errorOf([&] { gfx::LoadBuffer(12345, str(dir_.file("wide.bmp"))); }), "Buffer does not exist");
}

}  // namespace
}  // namespace tarn::testing
